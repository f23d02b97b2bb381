// The updater's words: status line, release check summary, notice, the restart question, the last
// install's result, and the release notes' lines.
#include "app/updates/texts.h"

#include <cmath>
#include <cstdio>

#include "app/shell/json_read.h"
#include "app/shell/text.h"

namespace tavonel::updates {

using nlohmann::json;

namespace {

const char* const kEllipsis = "\u2026";

}  // namespace

// Divides by 1048576, so a megabyte here is 1024 * 1024 bytes. The cut at 104857600 bytes is
// exactly 100 of them: 5242880 gives "5.0 MB" with one decimal, while 157286400 gives "150 MB"
// with none.
std::string formatMegabytes(int64_t bytes) {
  char out[48];
  const double mb = static_cast<double>(bytes) / 1048576.0;
  std::snprintf(out, sizeof out, bytes >= 104857600 ? "%.0f MB" : "%.1f MB", mb);
  return out;
}

// Returns the status text first and the button's text second; an empty second string means there
// is no button text. Without a version both are empty, whatever the state says, and so they are
// for a state not listed here.
TwoTexts updateStatusLine(const Updater::Status& s) {
  if (s.version.empty()) return {};
  const std::string p = s.updateRequired ? "Required update. " : "";
  const std::string& v = s.version;
  if (s.state == "waiting") return {p + "Tavonel " + v + " will download when streaming and recording have stopped.", ""};
  if (s.state == "downloading")
    return {p + "Downloading Tavonel " + v + kEllipsis + " " + std::to_string(s.percent) + "% (" +
                formatMegabytes(s.bytesDone) + " of " + formatMegabytes(s.bytesTotal) + ").",
            ""};
  if (s.state == "verifying") return {p + "Checking the size, checksum and signature of Tavonel " + v + kEllipsis, ""};
  // Must stand before the plain "ready" test below, which would match too and hide why the last
  // install failed.
  if (s.state == "ready" && !s.lastInstallFailure.empty())
    return {p + "Tavonel " + v + " did not install last time. " + s.lastInstallFailure +
                " Restart and update to install it again.",
            "Restart and update"};
  if (s.state == "ready")
    return {p + "Tavonel " + v +
                " is downloaded and verified. It installs when you close Tavonel, or restart now.",
            "Restart and update"};
  if (s.state == "installing") return {"Installing Tavonel " + v + kEllipsis, ""};
  if (s.state == "error") return {p + "The update could not be downloaded: " + s.error, "Try again"};
  // Here the text stays empty and only the button speaks, and only where this copy may install.
  if (s.state == "available") return {"", s.installAllowed ? "Download update" : ""};
  return {};
}

// Returns a reference into the caller's answer when "latest" is an object, so that answer must
// outlive the result. A missing or non-object "latest" and a non-object answer all yield the
// shared null, which callers can test with is_null().
const json& latestRelease(const json& answer) {
  static const json none;  // a function-local static: made once, also when two threads arrive together
  if (answer.is_object()) {
    const auto it = answer.find("latest");
    if (it != answer.end() && it->is_object()) return *it;
  }
  return none;
}

TwoTexts readReleaseAnswer(const json& answer) {
  // Anything but an object, such as the null of a default-constructed json, gets no message and
  // only a dash as its label.
  if (!answer.is_object()) return {"", "\u2014"};
  if (!jsonIsTrue(answer, "ok")) {
    if (jsonStr(answer, "code") == "E_NETWORK")
      return {"Could not reach the release service. Check your internet connection.", "Unavailable"};
    return {"Could not check for updates right now.", "Unavailable"};
  }
  const json& latest = latestRelease(answer);
  // A successful answer can still lack a usable release; this comes before the label is built,
  // which needs the version from it.
  if (latest.is_null()) return {"No published release is available for this platform yet.", "No release"};
  const std::string label = "Latest " + jsonStr(latest, "version");
  if (jsonIsTrue(answer, "update_available")) return {"A newer version is available.", label};
  return {"You are up to date. Minimum supported version: " + jsonStr(answer, "min_supported_version") + ".", label};
}

// The updater's own progress wins over the release answer. A state without a branch in the first
// block, such as "error" or "available", falls through to the answer, as does a status without a
// version.
NoticeTexts updateNotice(const json& answer, const Updater::Status& s) {
  const std::string& v = s.version;
  if (!v.empty()) {
    if (s.state == "waiting")
      return {"Update " + v + " waits for the show to end",
              "The download starts when streaming and recording have stopped.", false};
    if (s.state == "downloading")
      return {"Downloading " + v + " \u00b7 " + std::to_string(s.percent) + "%",
              "Tavonel is downloading the update in the background.", false};
    if (s.state == "verifying") return {"Checking update " + v + kEllipsis, "Verifying size, checksum and signature.", false};
    if (s.state == "ready" && !s.lastInstallFailure.empty())
      return {"Update " + v + " did not install",
              s.lastInstallFailure + " Click to install it again.", true};
    if (s.state == "ready")
      return {"Restart to update to " + v,
              "Tavonel " + v +
                  " is downloaded and verified. Click to restart and install now; otherwise it installs when you close "
                  "Tavonel.",
              true};
    if (s.state == "installing") return {"Installing " + v + kEllipsis, "Tavonel will close and restart.", false};
  }
  if (jsonIsTrue(answer, "ok") && jsonIsTrue(answer, "update_available")) {
    const std::string latest = jsonStr(latestRelease(answer), "version");
    if (!latest.empty())
      return {"Update " + latest + " available",
              "Tavonel " + latest + " is available: click to see what changed and download it.", false};
  }
  return {};
}

bool isUpdateRequired(const json& answer, const std::string& runningVersion) {
  if (!answer.is_object() || !jsonIsTrue(answer, "ok")) return false;
  const std::string minimum = jsonStr(answer, "min_supported_version");
  // Only a version strictly below the minimum counts: running 3.0.2 against a minimum of 3.1.0 is
  // true, and an equal version is false. An answer that names no minimum requires nothing.
  return !minimum.empty() && compareVersions(runningVersion, minimum) == -1;
}

bool isHttpsOrLocalUrl(const std::string& input) {
  // Lower-casing first lets the scheme and host comparisons below ignore case.
  const std::string url = lowerAscii(input);
  if (url.size() < 3) return false;
  const size_t sep = url.find("://");
  if (sep == std::string::npos) return false;
  const std::string scheme = url.substr(0, sep);
  const size_t start = sep + 3;
  // The authority ends at the first slash, question mark or hash, so text in the path or query
  // can't pass for the host.
  const size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (authority.empty()) return false;
  // Drops user information up to the last '@'. In "localhost@other" the host is therefore "other",
  // and plain http to it is refused.
  if (const size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  if (authority.empty()) return false;
  std::string host;
  // An IPv6 host contains colons itself, so it is taken up to its bracket: "[::1]:8080" gives
  // "[::1]", where a cut at the first colon would leave "[". With no closing bracket the host
  // stays empty and matches none of the local names.
  if (authority[0] == '[') {
    const size_t close = authority.find(']');
    host = close == std::string::npos ? std::string() : authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (scheme == "https") return true;
  return scheme == "http" && (host == "localhost" || host == "127.0.0.1" || host == "[::1]");
}

void promptUpdateInstall(const Updater::Status& s, Prompt& prompt, Notices& notices) {
  // Where installing isn't allowed, a notice replaces the question and the prompt is left
  // untouched.
  if (!s.installAllowed) {
    Notice n;
    n.level = 2;
    n.title = "This copy runs from the source folder, so it cannot install updates itself. Install the new version "
              "from ";
    n.title.append(kMakerSite).append(".");
    n.seconds = 10;
    postNotice(notices, std::move(n));
    return;
  }
  // Clears what an earlier question left, before either branch fills in its own texts.
  prompt.reset();
  if (s.lastInstallFailure.empty()) {
    prompt.title = "Restart and update?";
    prompt.text = "Install Tavonel " + s.version + " now?";
    prompt.detail = "Tavonel closes, installs the update and starts again.";
    prompt.buttons = {"Restart and update", "Later"};
  } else {
    prompt.title = "Update did not install";
    prompt.text = "Tavonel " + s.version + " was not installed last time.";
    // No installer window or permission prompt here: the package is unpacked again and taken at the
    // next start.
    prompt.detail = s.lastInstallFailure + " Tavonel will close, install the update again and start again.";
    prompt.buttons = {"Restart and update", "Later"};
  }
  prompt.id = "upd-install";
}

std::string installResultText(const json& result, const std::string& pendingVersion, const std::string& runningVersion) {
  // A pending version at or below the running one means the update is in, so there is nothing to
  // report.
  if (pendingVersion.empty() || compareVersions(pendingVersion, runningVersion) <= 0 || !result.is_object()) return "";
  const std::string recorded = jsonStr(result, "version");
  // A result recorded for another version says nothing about this one; a result without a version
  // is still taken as belonging to it.
  if (!recorded.empty() && recorded != pendingVersion) return "";
  const std::string e = jsonStr(result, "error");
  if (e.size() >= 6 && lowerAscii(e).find("cancel") != std::string::npos) return "Permission to install was declined.";
  if (!e.empty()) return "The update could not be installed (" + e + ").";
  // Stays "null" when the exit code is missing or not a number. With pending 3.1.0, running 3.0.2
  // and exitCode 0, the text becomes "Installation ended with code 0 and Tavonel 3.0.2 is still
  // installed."
  std::string code = "null";
  if (const auto it = result.find("exitCode"); it != result.end() && it->is_number()) {
    if (it->is_number_float()) {
      const double d = it->get<double>();
      // Converting a double outside the range of long long is undefined, hence the finite check
      // and the 9e18 bound, just under that type's maximum. The fraction is cut off: 3.7 prints as
      // 3.
      code = std::isfinite(d) && std::fabs(d) < 9e18 ? std::to_string(static_cast<long long>(d)) : "null";
    } else if (it->is_number_unsigned()) {
      code = std::to_string(it->get<unsigned long long>());
    } else {
      code = std::to_string(it->get<long long>());
    }
  }
  return "Installation ended with code " + code + " and Tavonel " + runningVersion + " is still installed.";
}

// Trims each line, then sorts it by its first characters. "# New", "- One", "", "# Fixed" become
// Heading "New", Bullet "One", Blank and Heading "Fixed".
std::vector<NoteEntry> parseReleaseNotes(const std::string& notes) {
  std::vector<NoteEntry> out;
  size_t start = 0;
  while (start <= notes.size()) {
    const size_t nl = notes.find('\n', start);
    std::string line = notes.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
    line.erase(0, lead);
    if (line.empty()) {
      // Leading blank lines are dropped and a run of them shrinks to one entry; the loop after
      // this one removes those at the end.
      if (!out.empty() && out.back().kind != NoteKind::Blank) out.push_back({NoteKind::Blank, ""});
    } else if (line.rfind("- ", 0) == 0 || line.rfind("* ", 0) == 0) {
      out.push_back({NoteKind::Bullet, line.substr(2)});
    } else if (line.rfind("\u2022 ", 0) == 0) {
      // The bullet sign takes several bytes in UTF-8, so the prefix is measured rather than
      // assumed to be two bytes long.
      out.push_back({NoteKind::Bullet, line.substr(std::string("\u2022 ").size())});
    } else if (line[0] == '#') {
      size_t i = 0;
      while (i < line.size() && (line[i] == '#' || line[i] == ' ')) ++i;
      out.push_back({NoteKind::Heading, line.substr(i)});
    } else {
      out.push_back({NoteKind::Paragraph, line});
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  while (!out.empty() && out.back().kind == NoteKind::Blank) out.pop_back();
  // Bold marks go only after the lines are sorted, so a line opening with "**" is a paragraph, not
  // a bullet. "A **sample** fix." becomes "A sample fix."; a single asterisk stays. Each pass
  // shortens the text by two, so the search ends.
  for (NoteEntry& e : out)
    for (size_t at; (at = e.text.find("**")) != std::string::npos;) e.text.erase(at, 2);
  return out;
}

}  // namespace tavonel::updates
