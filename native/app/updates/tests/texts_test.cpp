// The updater's pure parts as tables: version order, query form, the status, answer and notice texts,
// the minimum-version test, megabytes, the address rule, the restart question, the last install's
// result, the release notes and the checksum forms.
#include <gtest/gtest.h>

#include "app/updates/texts.h"
#include "app/updates/verify.h"

namespace tavonel::updates {
namespace {

using nlohmann::json;

// Feeds fixed inputs to the updater's text, version and checksum functions and compares the exact
// results, so a changed word, separator or rounding fails here. Most tests walk a table of cases
// and name the failing row in the message. statusOf() supplies the Status records that the status
// line, notice and restart question are built from, with numbers chosen so that each text can be
// checked by hand. Nothing here needs a server, a file or a particular order of tests.
TEST(UpdateVersions, CompareAndFormEncode) {
  // `order` is the sign of a against b. Parts compare as numbers (3.0.10 is above 3.0.9), a
  // missing part counts as 0, and text after "+" is ignored. A "-" suffix sorts below the plain
  // version, and what follows a second "-" does not count, so beta-2 equals beta-7. A leading
  // space is skipped, a capital V is not.
  struct Case {
    const char *a, *b;
    int order;
  } cases[] = {{"3.0.10", "3.0.9", 1},          {"3.1.0-beta", "3.1.0", -1}, {"3.1.0-beta-2", "3.1.0-beta-7", 0},
               {"3.1", "3.1.0", 0},              {"3.1.0+build5", "3.1.0", 0}, {"", "0.0.0", 0},
               {"V3.2", "3.2", -1},              {"3.1.0-alpha", "3.1.0-beta", -1}, {"3.1.0-rc", "3.1.0-rc1", -1},
               {" 3.2", "3.2", 0},               {"3.0.2", "3.1.0", -1},      {"4", "3.99.99", 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // Swapping the two must flip the sign, and equal pairs must stay 0; this catches a rule that
    // is applied to one side only.
    EXPECT_EQ(compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
  // Form encoding: a space becomes "+", and other bytes outside letters, digits and "*-._" become
  // %XX one by one, so the two UTF-8 bytes of one accented letter give two groups.
  EXPECT_EQ(formEncode("3.0 beta"), "3.0+beta");
  EXPECT_EQ(formEncode("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(formEncode("a*b-c._d/&="), "a*b-c._d%2F%26%3D");
  // Characters that do not belong are dropped, not replaced. The version comes from the service's
  // answer and goes into a file name, where a slash would otherwise start a new folder.
  EXPECT_EQ(safeVersion("3.1.0 beta/2"), "3.1.0beta2");
  EXPECT_EQ(packageName("3.1.0 beta/2", false), "Tavonel-Setup-3.1.0beta2.tar.gz");
  // The second argument marks a patch, which gets a name of its own beside the full package.
  EXPECT_EQ(packageName("3.1.0", true), "Tavonel-Update-3.1.0.tar.gz");
}

// 12582912 / 1048576 = 12.0 MB and 99614720 / 1048576 = 95.0 MB. The 42 percent does not follow
// from these, so a text showing it must have read the field. The error is filled in for all
// states, which exposes a state that shows it by mistake.
Updater::Status statusOf(const std::string& state, const std::string& version = "2.1.0") {
  Updater::Status s;
  s.state = state;
  s.version = version;
  s.percent = 42;
  s.bytesDone = 12582912;
  s.bytesTotal = 99614720;
  s.error = "the download stopped";
  s.installAllowed = true;
  return s;
}

TEST(UpdateTexts, StatusLineByState) {
  // `text` is the line and `button` its label, empty for no button. The "Required update." prefix
  // belongs to the downloading row; "installing" is required as well and goes without it.
  struct Case {
    std::string state;
    bool required;
    std::string text, button;
  } cases[] = {
      {"downloading", false, "Downloading Tavonel 2.1.0\u2026 42% (12.0 MB of 95.0 MB).", ""},
      {"downloading", true, "Required update. Downloading Tavonel 2.1.0\u2026 42% (12.0 MB of 95.0 MB).", ""},
      {"waiting", false, "Tavonel 2.1.0 will download when streaming and recording have stopped.", ""},
      {"verifying", false, "Checking the size, checksum and signature of Tavonel 2.1.0\u2026", ""},
      {"ready", false,
       "Tavonel 2.1.0 is downloaded and verified. It installs when you close Tavonel, or restart now.",
       "Restart and update"},
      {"installing", true, "Installing Tavonel 2.1.0\u2026", ""},
      {"error", false, "The update could not be downloaded: the download stopped", "Try again"},
      {"available", false, "", "Download update"},
      {"idle", false, "", ""},
  };
  for (const Case& c : cases) {
    Updater::Status s = statusOf(c.state);
    s.updateRequired = c.required;
    const TwoTexts t = updateStatusLine(s);
    EXPECT_EQ(t.first, c.text) << c.state;
    EXPECT_EQ(t.second, c.button) << c.state;
  }
  Updater::Status failed = statusOf("ready");
  // A failed earlier install changes the wording of "ready" but not the button, since the verified
  // package is still there to be installed again.
  failed.lastInstallFailure = "The update could not be installed (the folder of version 2.1.0 is missing).";
  EXPECT_EQ(updateStatusLine(failed).first,
            "Tavonel 2.1.0 did not install last time. The update could not be installed (the folder of version 2.1.0 "
            "is missing). Restart and update to install it again.");
  EXPECT_EQ(updateStatusLine(failed).second, "Restart and update");
  // The empty answer holds no offer, so this notice comes from the status alone.
  EXPECT_EQ(updateNotice(json::object(), failed).body,
            "The update could not be installed (the folder of version 2.1.0 is missing). Click to install it again.");
  Updater::Status offered = statusOf("available");
  // A copy that may not install gets no button, even though a release is available.
  offered.installAllowed = false;
  EXPECT_EQ(updateStatusLine(offered).second, "");
  // Without a version there is nothing to name, so "ready" yields no line at all.
  EXPECT_EQ(updateStatusLine(statusOf("ready", "")).first, "");
}

TEST(UpdateTexts, ReleaseAnswerAndNotice) {
  const json newer = {{"ok", true}, {"update_available", true}, {"latest", {{"version", "3.1.0"}}}};
  // Rows run from no answer yet (only a dash as label) through failures to a usable release.
  // E_NETWORK gets a message of its own, and a `latest` that is missing or not an object counts as
  // no release.
  struct Case {
    json answer;
    std::string message, label;
  } cases[] = {
      {json(), "", "\u2014"},
      {json{{"ok", false}}, "Could not check for updates right now.", "Unavailable"},
      {json{{"ok", false}, {"code", "E_NETWORK"}}, "Could not reach the release service. Check your internet connection.",
       "Unavailable"},
      {json{{"ok", true}, {"update_available", true}}, "No published release is available for this platform yet.",
       "No release"},
      {json{{"ok", true}, {"latest", "3.1"}}, "No published release is available for this platform yet.", "No release"},
      {newer, "A newer version is available.", "Latest 3.1.0"},
      {json{{"ok", true}, {"min_supported_version", "3.0.0"}, {"latest", {{"version", "3.0.2"}}}},
       "You are up to date. Minimum supported version: 3.0.0.", "Latest 3.0.2"},
  };
  for (const Case& c : cases) {
    const TwoTexts t = readReleaseAnswer(c.answer);
    EXPECT_EQ(t.first, c.message) << c.answer.dump();
    EXPECT_EQ(t.second, c.label) << c.answer.dump();
  }
  // The status wins over the answer while a download runs: the title names 2.1.0 from the status,
  // not 3.1.0 from the answer.
  EXPECT_EQ(updateNotice(newer, statusOf("downloading")).title, "Downloading 2.1.0 \u00b7 42%");
  const NoticeTexts ready = updateNotice(newer, statusOf("ready"));
  EXPECT_EQ(ready.title, "Restart to update to 2.1.0");
  EXPECT_TRUE(ready.actionable);
  // An error, or a ready state without a version, falls back to the answer's offer.
  for (const Updater::Status& s : {statusOf("error"), statusOf("ready", "")}) {
    const NoticeTexts n = updateNotice(newer, s);
    EXPECT_EQ(n.title, "Update 3.1.0 available");
    EXPECT_FALSE(n.actionable);
  }
  // An answer without an offer and an idle updater give an empty title, which means no notice.
  EXPECT_EQ(updateNotice(json{{"ok", true}}, statusOf("idle")).title, "");
}

TEST(UpdateTexts, RequiredMegabytesAndAddresses) {
  const json answer = {{"ok", true}, {"min_supported_version", "3.0.2"}};
  EXPECT_TRUE(isUpdateRequired(answer, "3.0.1"));
  EXPECT_FALSE(isUpdateRequired(answer, "3.0.2"));
  // An empty minimum requires nothing, and in the next line a failed answer is ignored even though
  // its minimum is far above the running version.
  EXPECT_FALSE(isUpdateRequired(json{{"ok", true}, {"min_supported_version", ""}}, "1.0"));
  EXPECT_FALSE(isUpdateRequired(json{{"ok", false}, {"min_supported_version", "9"}}, "1.0"));
  EXPECT_FALSE(isUpdateRequired(json{{"ok", true}}, "1.0"));

  EXPECT_EQ(formatMegabytes(5242880), "5.0 MB");
  EXPECT_EQ(formatMegabytes(157286400), "150 MB");
  // One byte below 100 MB still gets a decimal and rounds up to "100.0 MB"; from exactly 104857600
  // bytes the decimal is gone. The size picks the form, not the rounded number.
  EXPECT_EQ(formatMegabytes(104857599), "100.0 MB");
  EXPECT_EQ(formatMegabytes(104857600), "100 MB");
  EXPECT_EQ(formatMegabytes(0), "0.0 MB");

  // HTTPS passes for a named host, with the scheme in either case; plain HTTP passes only for this
  // machine. The host is what counts: a part before "@" is a user name, "#" ends the host, and
  // "localhost" must be the whole name and not just its beginning. An address in a private network
  // is not local.
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {{"HTTPS://Example.com/x", true},       {"http://localhost:8080/path", true},
               {"http://127.0.0.1:9/a", true},        {"http://[::1]:9/a", true},
               {"http://user@localhost/x", true},     {"http://192.168.1.5/x", false},
               {"ftp://localhost/x", false},          {"https://", false},
               {"localhost/x", false},                {"http://localhost.evil.com/x", false},
               {"http://127.0.0.1@evil.com/", false}, {"http://evil.com#@127.0.0.1", false},
               {"ht", false},                         {"http://[::1", false}};
  for (const Case& c : cases) EXPECT_EQ(isHttpsOrLocalUrl(c.url), c.ok) << c.url;
}

TEST(UpdateTexts, RestartQuestionAndTheLastInstall) {
  Prompt prompt;
  Notices notices;
  // An answer left over from an earlier question. It must be reset to -1, or the new question
  // would count as answered before it is shown.
  prompt.answer = 1;
  promptUpdateInstall(statusOf("ready"), prompt, notices);
  EXPECT_EQ(prompt.title, "Restart and update?");
  EXPECT_EQ(prompt.text, "Install Tavonel 2.1.0 now?");
  EXPECT_EQ(prompt.buttons, (std::vector<std::string>{"Restart and update", "Later"}));
  EXPECT_EQ(prompt.id, "upd-install");
  EXPECT_EQ(prompt.answer, -1);
  Updater::Status failed = statusOf("ready");
  failed.lastInstallFailure = "The update could not be installed (disk gone).";
  promptUpdateInstall(failed, prompt, notices);
  EXPECT_EQ(prompt.title, "Update did not install");
  EXPECT_EQ(prompt.text, "Tavonel 2.1.0 was not installed last time.");
  EXPECT_EQ(prompt.detail,
            "The update could not be installed (disk gone). Tavonel will close, install the update again and start again.");
  EXPECT_EQ(prompt.buttons, (std::vector<std::string>{"Restart and update", "Later"}));
  EXPECT_TRUE(notices.empty());
  Updater::Status devCopy = statusOf("ready");
  // No question for a copy that cannot install: the prompt stays empty and a notice says so
  // instead.
  devCopy.installAllowed = false;
  Prompt untouched;
  promptUpdateInstall(devCopy, untouched, notices);
  EXPECT_TRUE(untouched.title.empty());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].seconds, 10);
  EXPECT_EQ(notices[0].level, 2);

  // A filled `error` decides before the exit code, while a null one is ignored. The code is cut to
  // a whole number (2.7 gives 2) and a null code is printed as "null". The text stays empty when
  // there is no result, when the result is for a version other than the pending one, or when the
  // pending version is the one now running, which means the install worked.
  struct Case {
    json result;
    std::string pending, text;
  } cases[] = {
      {json{{"version", "3.1.0"}, {"exitCode", 2}, {"error", nullptr}}, "3.1.0",
       "Installation ended with code 2 and Tavonel 3.0.2 is still installed."},
      {json{{"version", "3.1.0"}, {"exitCode", nullptr}}, "3.1.0",
       "Installation ended with code null and Tavonel 3.0.2 is still installed."},
      {json{{"exitCode", 2.7}}, "3.1.0", "Installation ended with code 2 and Tavonel 3.0.2 is still installed."},
      {json{{"error", "The operation was canceled by the user."}}, "3.1.0", "Permission to install was declined."},
      {json{{"error", "disk gone"}}, "3.1.0", "The update could not be installed (disk gone)."},
      {json{{"version", "3.2.0"}, {"exitCode", 2}}, "3.1.0", ""},
      {json{{"exitCode", 2}}, "3.0.2", ""},
      {json(), "3.1.0", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(installResultText(c.result, c.pending, "3.0.2"), c.text) << c.result.dump();
}

TEST(UpdateTexts, ReleaseNotes) {
  using K = NoteKind;
  EXPECT_EQ(parseReleaseNotes("# New\n- A sample line about a new feature.\n- Another one.\n\n# Fixed\n- A sample fix."),
            (std::vector<NoteEntry>{{K::Heading, "New"},
                                    {K::Bullet, "A sample line about a new feature."},
                                    {K::Bullet, "Another one."},
                                    {K::Blank, ""},
                                    {K::Heading, "Fixed"},
                                    {K::Bullet, "A sample fix."}}));
  // Untidy input: blank lines at both ends vanish and a run of them inside becomes one,
  // indentation and the carriage return are trimmed, repeated "#" signs and bold marks are
  // removed, and "-", "*" and the dot all make bullets.
  EXPECT_EQ(parseReleaseNotes("\n\n  ## # Title  \r\n\n\n\t- **bold** word\n* star\n\u2022 dot\nplain\n\n\n"),
            (std::vector<NoteEntry>{{K::Heading, "Title"},
                                    {K::Blank, ""},
                                    {K::Bullet, "bold word"},
                                    {K::Bullet, "star"},
                                    {K::Bullet, "dot"},
                                    {K::Paragraph, "plain"}}));
  EXPECT_TRUE(parseReleaseNotes("").empty());
}

TEST(UpdateChecks, Sha512Forms) {
  Sha512 h;
  h.add("abc", 3);
  const Digest d = h.finish();
  const std::string hex =
      "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a"
      "9ac94fa54ca49f";
  std::string upper = hex;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string b64 = base64Encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
  // 64 bytes make 22 groups of up to three bytes, each written as four characters: 22 x 4 = 88.
  EXPECT_EQ(b64.size(), 88u);
  std::string b64lower = b64;
  for (char& c : b64lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(sha512Matches(d, hex));
  // Hex is compared without regard to case or surrounding white space.
  EXPECT_TRUE(sha512Matches(d, "  " + upper + "\n"));
  EXPECT_TRUE(sha512Matches(d, b64));
  // In base64 the case of a letter is part of its value, so the lowered text is another digest.
  EXPECT_FALSE(sha512Matches(d, b64lower));
  // A blank checksum must not match, or a release without one would pass the check.
  EXPECT_FALSE(sha512Matches(d, " \t"));
  // One digit short, 127 instead of 128: a partial match is no match.
  EXPECT_FALSE(sha512Matches(d, hex.substr(1)));
  EXPECT_EQ(base64Encode("ab"), "YWI=");
}

}  // namespace
}  // namespace tavonel::updates
