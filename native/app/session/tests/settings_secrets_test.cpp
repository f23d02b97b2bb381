// Secrets in the settings are stored protected, never in the clear.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/session/settings.h"
#include "app/shell/log.h"
#include "app/shell/secret.h"
#include "sys/tests/temp_folder.h"

using nlohmann::json;
using systest::readFile;
using systest::TempFolder;
using systest::writeFile;

namespace {

// A user of its own (home folder with the key) and a data folder with the log open.
struct SecretsFixture : ::testing::Test {
  TempFolder home, data;
  std::string oldHome;
  void SetUp() override {
    if (const char* h = std::getenv("HOME")) oldHome = h;
    ::setenv("HOME", home.path.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    tavonel::openLog(data.path / "logs" / "tavonel.log");
  }
  void TearDown() override {
    tavonel::closeLog();
    ::setenv("HOME", oldHome.c_str(), 1);
  }
  std::filesystem::path file() const { return data.path / "settings.json"; }
};

const char* const kClearTexts[] = {"rtmp://user:hunter2@live.example/app", "sk_live_8812", "srt-pass-phrase-1",
                                   "streamid-xyz", "church-pw", "yt-client-secret", "481516", "svc-account-token",
                                   "phonelinkcd", "0123456789abcdef0123456789abcdef"};

json withSecrets() {
  json d = tavonel::defaultSettings();
  d["destinations"] = json::array({{{"id", "d1"},
                                    {"name", "Main"},
                                    {"server", kClearTexts[0]},
                                    {"key", kClearTexts[1]},
                                    {"passphrase", kClearTexts[2]},
                                    {"streamid", kClearTexts[3]},
                                    {"sctvPass", kClearTexts[4]},
                                    {"sctvUser", "visible-user"}}});
  d["youtube"] = {{"clientId", "1234.apps"}, {"clientSecret", kClearTexts[5]}};
  d["webRemote"] = {{"enabled", true}, {"pin", kClearTexts[6]}, {"port", 7788}};
  d["service"] = {{"token", kClearTexts[7]}};
  d["inputs"] = json::array({{{"id", "p1"}, {"kind", "phone"}, {"name", "Phone 1"}, {"code", kClearTexts[8]},
                              {"token", kClearTexts[9]}},
                             {{"id", "v1"}, {"kind", "video"}, {"name", "Clip"}, {"code", "not-a-secret"}}});
  return d;
}

TEST_F(SecretsFixture, SavedSettingsHoldNoSecretInTheClearAndReadBack) {
  tavonel::Settings s;
  s.path = file();
  s.document = withSecrets();
  ASSERT_TRUE(s.save()) << s.lastError;
  const std::string text = readFile(file());
  for (const char* clear : kClearTexts) EXPECT_EQ(text.find(clear), std::string::npos) << clear;
  EXPECT_NE(text.find("visible-user"), std::string::npos);  // not a secret
  EXPECT_NE(text.find("not-a-secret"), std::string::npos);  // only a phone input's link is one
  EXPECT_NE(text.find("\"dpapi1:"), std::string::npos);

  // The document in memory is left as the program had it.
  EXPECT_EQ(s.document["youtube"]["clientSecret"], kClearTexts[5]);

  tavonel::Settings again;
  ASSERT_EQ(again.load(file()), 0);
  // Destinations stay protected in the document; their readers reveal them.
  const json& dest = again.document["destinations"][0];
  EXPECT_TRUE(tavonel::isProtectedSecret(dest["key"].get<std::string>()));
  EXPECT_EQ(tavonel::revealDestinationSecrets(again.document["destinations"])[0]["key"], kClearTexts[1]);
  // The pages of these two read them plain.
  EXPECT_EQ(again.document["youtube"]["clientSecret"], kClearTexts[5]);
  EXPECT_EQ(again.document["webRemote"]["pin"], kClearTexts[6]);
  EXPECT_EQ(again.document["service"]["token"], kClearTexts[7]);
  // The phone camera service reads the link as it is.
  EXPECT_EQ(again.document["inputs"][0]["code"], kClearTexts[8]);
  EXPECT_EQ(again.document["inputs"][0]["token"], kClearTexts[9]);
}

TEST_F(SecretsFixture, HandEditedPlainSecretsAreProtectedOnTheNextSaveAndInTheBackup) {
  writeFile(file(), withSecrets().dump(2));
  tavonel::Settings s;
  ASSERT_EQ(s.load(file()), 0);
  EXPECT_EQ(tavonel::revealDestinationSecrets(s.document["destinations"])[0]["server"], kClearTexts[0]);
  ASSERT_TRUE(s.save()) << s.lastError;
  for (const auto& f : {file(), data.path / "settings.bak.json"}) {
    const std::string text = readFile(f);
    ASSERT_FALSE(text.empty()) << f;
    for (const char* clear : kClearTexts) EXPECT_EQ(text.find(clear), std::string::npos) << f << ": " << clear;
  }
  tavonel::Settings fromBackup;
  std::filesystem::remove(file());
  ASSERT_EQ(fromBackup.load(file()), 1);
  EXPECT_EQ(fromBackup.document["webRemote"]["pin"], kClearTexts[6]);
  EXPECT_EQ(fromBackup.document["inputs"][0]["token"], kClearTexts[9]);
}

// The settings, their backup and the copy kept of a file that could not be read are the owner's
// alone, also when an earlier version left settings.json readable by others.
TEST_F(SecretsFixture, SettingsTheirBackupAndKeptCopiesAreTheOwnersAlone) {
  namespace fs = std::filesystem;
  const mode_t umaskWas = ::umask(022);
  writeFile(file(), withSecrets().dump(2));
  fs::permissions(file(), fs::perms(0644));
  tavonel::Settings s;
  ASSERT_EQ(s.load(file()), 0);
  ASSERT_TRUE(s.save()) << s.lastError;
  EXPECT_EQ(fs::status(file()).permissions(), fs::perms(0600));
  ASSERT_TRUE(fs::exists(data.path / "settings.bak.json"));
  EXPECT_EQ(fs::status(data.path / "settings.bak.json").permissions(), fs::perms(0600));

  writeFile(file(), "{\"destinations\": [{\"key\": \"sk_live_8812\"");  // cut short
  fs::permissions(file(), fs::perms(0644));
  tavonel::keepUnreadableSettings(file());
  size_t copies = 0;
  for (const auto& e : fs::directory_iterator(data.path)) {
    if (e.path().filename().string().rfind("settings.unreadable-", 0) != 0) continue;
    ++copies;
    EXPECT_EQ(e.status().permissions(), fs::perms(0600)) << e.path();
  }
  EXPECT_EQ(copies, 1u);
  ::umask(umaskWas);
}

TEST_F(SecretsFixture, ASaveThatCannotProtectKeepsTheLastFile) {
  tavonel::Settings s;
  s.path = file();
  s.document = withSecrets();
  ASSERT_TRUE(s.save());
  const std::string before = readFile(file());
  ASSERT_EQ(::chmod(tavonel::secretKeyFile().c_str(), 0640), 0);
  s.document["destinations"][0]["key"] = "a-new-key-typed-in";
  EXPECT_FALSE(s.save());
  EXPECT_NE(s.lastError.find("could not be protected"), std::string::npos) << s.lastError;
  EXPECT_EQ(readFile(file()), before);
  EXPECT_NE(readFile(data.path / "logs" / "tavonel.log").find("settings not saved: "), std::string::npos);
}

}  // namespace
