#pragma once
// What the operator reads of the updater, and the small tests on release answers and addresses that
// the updater and the frame share. Every function here is pure: it reads copies and returns values.
//
//   updateStatusLine (status)          the status text and the text of the button beside it
//   readReleaseAnswer (answer)         the message and the short label of the last release check
//   updateNotice (answer, status)      the update notice: title (empty: none), body, actionable
//   isUpdateRequired (answer, version) the running version is below the service's minimum
//   latestRelease (answer)             the answer's "latest" object, else a shared null
//   formatMegabytes (bytes)            "5.0 MB", "150 MB"
//   isHttpsOrLocalUrl (url)            https always; plain http only to localhost, 127.0.0.1 or [::1]
//   promptUpdateInstall (status, prompt, notices)  the question before a restart to update
//   installResultText (result, pending, running)   why the last install did not finish ("" = it did)
//   parseReleaseNotes (notes)          the release notes' lines as headings, bullets and paragraphs
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/session/prompt.h"
#include "app/shell/notice.h"
#include "app/updates/updater.h"


namespace tavonel::updates {

inline constexpr const char* kMakerSite = "https://tavonel.tv";

struct TwoTexts {
  std::string first, second;
};
struct NoticeTexts {
  std::string title, body;
  bool actionable = false;
};

TwoTexts updateStatusLine(const Updater::Status& status);
TwoTexts readReleaseAnswer(const nlohmann::json& answer);
NoticeTexts updateNotice(const nlohmann::json& answer, const Updater::Status& status);
bool isUpdateRequired(const nlohmann::json& answer, const std::string& runningVersion);
const nlohmann::json& latestRelease(const nlohmann::json& answer);
std::string formatMegabytes(int64_t bytes);
bool isHttpsOrLocalUrl(const std::string& url);

void promptUpdateInstall(const Updater::Status& status, Prompt& prompt, Notices& notices);

std::string installResultText(const nlohmann::json& result, const std::string& pendingVersion,
                              const std::string& runningVersion);

enum class NoteKind { Blank, Heading, Bullet, Paragraph };
struct NoteEntry {
  NoteKind kind;
  std::string text;
  bool operator==(const NoteEntry&) const = default;
};
std::vector<NoteEntry> parseReleaseNotes(const std::string& notes);

}  // namespace tavonel::updates
