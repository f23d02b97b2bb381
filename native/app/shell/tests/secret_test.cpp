/*
 * Checks protected strings from sealing to opening: within this process, between processes that
 * share or do not share a home folder, and after damage to the text or the key file. SecretHome
 * redirects the configuration folder for calls made here, while probe() hands a child process its
 * own HOME and reads back one line. The home has to be set before the first protectSecret call,
 * because the key file is created under it and later calls read it there. A refusal shows as an
 * empty string.
 */
#include "app/shell/secret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "sys/tests/environment.h"
#include "sys/tests/temp_folder.h"
#include "sys/lines.h"
#include "sys/process.h"

namespace tavonel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Each case runs as a user whose configuration folder is a fresh folder of its own.
struct SecretHome {
  systest::TempFolder dir;
  // Built before the constructor body runs, so it sees both variables as they were before the body
  // changes them.
  systest::ScopedEnv env{"HOME", "XDG_CONFIG_HOME"};
  SecretHome() {
    ::setenv("HOME", dir.path.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  std::filesystem::path keyFile() const { return dir.path / ".config" / "Tavonel" / "protected-strings.key"; }
};

// Runs the probe as another process with the given home folder and returns its one line.
std::string probe(const std::filesystem::path& home, const std::string& verb, const std::string& text) {
  sys::SpawnOptions o{.out = sys::Stdio::Pipe, .env = {{"HOME", home.string()}}};
  o.unsetEnv = {"XDG_CONFIG_HOME"};
  auto c = sys::spawn({sys::exeFolder() + "/shell_secret_probe", verb, text}, o);
  EXPECT_TRUE(c) << c.error;
  if (!c) return "<no probe>";
  sys::LineReader out((*c)->stdoutFd());
  std::string line;
  // An empty result still prints a newline, so a refused text comes back as "" and stays distinct
  // from "<end>", which means the probe printed no line.
  if (out.next(line) != sys::LineReader::Status::Line) line = "<end>";
  EXPECT_TRUE((*c)->waitFor(30s));
  EXPECT_EQ((*c)->exitCode(), 0);
  return line;
}

TEST(ProtectedStrings, Base64IsStandardAndDecodingIsLenient) {
  const std::pair<std::string, std::string> table[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xff\x00\xfe", 3), "/wD+"}};
  for (const auto& [plain, coded] : table) {
    EXPECT_EQ(base64Encode(plain), coded);
    std::vector<uint8_t> bytes(plain.begin(), plain.end());
    EXPECT_EQ(base64Decode(coded), bytes) << coded;
  }
  // Seven bytes despite the name: the trailing "eA" carries 12 bits, which give 'x' and four bits
  // that are dropped.
  const std::vector<uint8_t> foobar = {'f', 'o', 'o', 'b', 'a', 'r', 'x'};
  EXPECT_EQ(base64Decode("Zm9v\r\nYm Fy\teA"), foobar);  // blanks, line breaks and no padding
  // The explicit length of 17 keeps the NUL and the "junk" behind it; the NUL has to be skipped
  // like a blank, not end the text.
  EXPECT_EQ(base64Decode(std::string("Zm9vYmFyeA==\0junk", 17)), base64Decode("Zm9vYmFyeA==junk"));
}

TEST(ProtectedStrings, RoundTripsAndPassesOtherTextsThrough) {
  SecretHome home;
  const std::string key = "live_8812_h3k9-Ünïcode";
  const std::string a = protectSecret(key);
  const std::string b = protectSecret(key);
  ASSERT_TRUE(isProtectedSecret(a)) << lastSecretKeyProblem();
  EXPECT_NE(a, b);  // every value has its own nonce
  EXPECT_EQ(a.find(key), std::string::npos);
  EXPECT_EQ(unprotectSecret(a), key);
  EXPECT_EQ(unprotectSecret(b), key);
  EXPECT_EQ(unprotectSecret(protectSecret(std::string("a\0b", 3))), std::string("a\0b", 3));

  EXPECT_EQ(protectSecret(""), "");
  // Text that already has the prefix comes back unchanged, so protecting a value twice does not
  // wrap it twice.
  EXPECT_EQ(protectSecret("dpapi1:anything at all"), "dpapi1:anything at all");
  EXPECT_EQ(unprotectSecret("rtmp://plain.example/live"), "rtmp://plain.example/live");
  // With the prefix present, undecodable content gives an empty string; only text without the
  // prefix passes through as it is.
  EXPECT_EQ(unprotectSecret("dpapi1:"), "");
  EXPECT_EQ(unprotectSecret("dpapi1:not base64 at all!!"), "");

  struct stat st {};
  ASSERT_EQ(::stat(home.keyFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(home.keyFile().parent_path().c_str(), &st), 0);
  // Only the group and other bits are checked here, whereas the key file must be exactly 0600.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(ProtectedStrings, TamperedTextsFailInsteadOfReturningGarbage) {
  SecretHome home;
  const std::string sealed = protectSecret("stream-key-123");
  std::vector<uint8_t> bytes = base64Decode(sealed.substr(kProtectedPrefix.size()));
  // Keeps the indexes 0, 5, 14 and the last one inside the buffer and different from each other.
  ASSERT_GT(bytes.size(), 30u);
  // Every byte counts: the version, the nonce, the cipher text and the tag.
  for (size_t at : {size_t(0), size_t(5), size_t(14), bytes.size() - 1}) {
    std::vector<uint8_t> bad = bytes;
    bad[at] ^= 0x01;
    EXPECT_EQ(unprotectSecret(std::string(kProtectedPrefix) + base64Encode(bad)), "") << "byte " << at;
  }
  bytes.pop_back();
  EXPECT_EQ(unprotectSecret(std::string(kProtectedPrefix) + base64Encode(bytes)), "");
}

TEST(ProtectedStrings, AnotherProcessOfTheSameUserReadsThemAndAnotherHomeDoesNot) {
  systest::TempFolder dir;
  // The test creates neither folder, so the first protect under each home has to make the whole
  // path to its key file.
  const std::filesystem::path a = dir.path / "a", b = dir.path / "b";
  const std::string sealed = probe(a, "protect", "srt-passphrase-0042");
  ASSERT_TRUE(isProtectedSecret(sealed)) << sealed;
  EXPECT_EQ(probe(a, "unprotect", sealed), "srt-passphrase-0042");
  EXPECT_EQ(probe(b, "unprotect", sealed), "");
  // The other home now has a key of its own, which still does not open the first one's texts.
  EXPECT_TRUE(isProtectedSecret(probe(b, "protect", "x")));
  EXPECT_EQ(probe(b, "unprotect", sealed), "");
}

// All four probes are started before any output is read, so they can race to create the key file.
// Each line is then opened by a further process: had one probe sealed with a key that another then
// replaced, its value would not come back.
TEST(ProtectedStrings, TwoFirstProtectsAtOnceAgreeOnOneKey) {
  systest::TempFolder home;
  std::vector<std::unique_ptr<sys::Child>> kids;
  std::vector<std::unique_ptr<sys::LineReader>> outs;
  for (int i = 0; i < 4; ++i) {
    sys::SpawnOptions o{.out = sys::Stdio::Pipe, .env = {{"HOME", home.path.string()}}};
    o.unsetEnv = {"XDG_CONFIG_HOME"};
    auto c = sys::spawn({sys::exeFolder() + "/shell_secret_probe", "protect", "value" + std::to_string(i)}, o);
    ASSERT_TRUE(c) << c.error;
    outs.push_back(std::make_unique<sys::LineReader>((*c)->stdoutFd()));
    // Moving the pointer leaves the Child where it is, so the reader's descriptor stays open for
    // as long as kids holds it.
    kids.push_back(std::move(*c));
  }
  for (int i = 0; i < 4; ++i) {
    std::string line;
    ASSERT_EQ(outs[i]->next(line), sys::LineReader::Status::Line);
    EXPECT_EQ(probe(home.path, "unprotect", line), "value" + std::to_string(i));
  }
}

TEST(ProtectedStrings, AKeyFileOthersCanReadIsRefused) {
  SecretHome home;
  const std::string sealed = protectSecret("token-abc");
  ASSERT_TRUE(isProtectedSecret(sealed));
  ASSERT_EQ(::chmod(home.keyFile().c_str(), 0644), 0);
  EXPECT_EQ(protectSecret("token-def"), "");
  EXPECT_NE(lastSecretKeyProblem().find("mode 0644"), std::string::npos) << lastSecretKeyProblem();
  EXPECT_EQ(unprotectSecret(sealed), "");
  ASSERT_EQ(::chmod(home.keyFile().c_str(), 0600), 0);
  // The same text opens again once the mode is back, so the refusals above neither replaced nor
  // altered the key.
  EXPECT_EQ(unprotectSecret(sealed), "token-abc");

  // A key file that is a link elsewhere is not followed.
  std::filesystem::rename(home.keyFile(), home.dir.path / "elsewhere.key");
  // The link leads to the same key with mode 0600, so being a link is the only reason left for
  // refusing it.
  std::filesystem::create_symlink(home.dir.path / "elsewhere.key", home.keyFile());
  EXPECT_EQ(unprotectSecret(sealed), "");
  EXPECT_EQ(protectSecret("x"), "");
}

TEST(ProtectedStrings, RevealDestinationSecretsTouchesOnlyTheFiveStringMembers) {
  SecretHome home;
  // Anything but an array at the top level gives an empty array.
  EXPECT_EQ(revealDestinationSecrets(json::object({{"key", "x"}})), json::array());
  const json stored = json::array({
      {{"server", protectSecret("rtmp://u:p@host/app")},
       {"key", 1234},
       {"passphrase", protectSecret("pass-phrase-long")},
       {"streamid", "plain-id"},
       {"sctvPass", protectSecret("pw")},
       {"sctvUser", protectSecret("user")}},
      "not an object",
  });
  const json revealed = revealDestinationSecrets(stored);
  EXPECT_EQ(revealed[0]["server"], "rtmp://u:p@host/app");
  EXPECT_EQ(revealed[0]["key"], 1234);
  EXPECT_EQ(revealed[0]["passphrase"], "pass-phrase-long");
  EXPECT_EQ(revealed[0]["streamid"], "plain-id");
  EXPECT_EQ(revealed[0]["sctvPass"], "pw");
  // sctvUser is not among the five members, so it stays sealed even though it holds a valid
  // protected text.
  EXPECT_EQ(revealed[0]["sctvUser"], stored[0]["sctvUser"]);
  EXPECT_EQ(revealed[1], "not an object");
  EXPECT_TRUE(isProtectedSecret(stored[0]["server"].get<std::string>()));  // the argument is unchanged
}

}  // namespace
}  // namespace tavonel
