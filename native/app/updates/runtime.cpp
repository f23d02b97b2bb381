#include "app/updates/runtime.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <utility>

#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"
#include "app/updates/texts.h"

using nlohmann::json;

namespace tavonel::updates {

namespace {

constexpr double kCheckEvery = 14400;  // s
constexpr const char* kStopFirst = "Stop streaming and recording first; the update installs when Tavonel closes.";

bool checksOn(const json& settings) {
  if (!settings.is_object()) return true;
  const auto it = settings.find("license");
  if (it == settings.end() || !it->is_object()) return true;
  const auto c = it->find("checkUpdates");
  return c == it->end() || !c->is_boolean() || c->get<bool>();
}

// The notes of a version from assets/whats-new.json: a text as it is, or lines of a list as bullets.
std::string shippedNotes(const std::string& exeFolder, const std::string& version) {
  std::ifstream in(exeFolder + "/assets/whats-new.json", std::ios::binary);
  if (!in) return "";
  const json doc = json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
  if (!doc.is_object() || !doc.contains(version)) return "";
  const json& v = doc[version];
  if (v.is_string()) return v.get<std::string>();
  std::string out;
  if (v.is_array())
    for (const json& line : v)
      if (line.is_string()) out += "- " + line.get<std::string>() + "\n";
  return out;
}

bool install(Runtime& r, Updater& u, FrameIO& io, bool relaunch, bool interactive) {
  if (!u.install(relaunch, interactive)) return false;
  r.installStarted = true;
  if (io.quit) io.quit();
  return true;
}

void installAsked(Runtime& r, Updater& u, FrameIO& io, bool onAir) {
  if (onAir) {
    postNotice(io.app.notices, {"", 2, kStopFirst, "", 8, -1, ""});
    return;
  }
  install(r, u, io, true, !r.status.lastInstallFailure.empty());
}

// 4. What changed in this version, once per run: its page opens after an update (with the notes shipped
// with it, else those kept from the offer), and a sample of it when a test asks.
void showWhatsNewOnce(Runtime& r, FrameIO& io) {
  AppState& app = io.app;
  r.whatsNewDone = true;
  const std::string seen = jsonStr(io.settings, "whatsNewSeen");
  if (seen != io.version) {
    if (!seen.empty()) {
      std::string notes = shippedNotes(io.exeFolder, io.version);
      if (notes.empty() && io.settings.contains("updateNotes") && io.settings["updateNotes"].is_object())
        notes = jsonStr(io.settings["updateNotes"], io.version);
      app.whatsNew = {"new", io.version, notes, "", "", 0, false};
      io.openPage("whatsnew");
    }
    io.settings["whatsNewSeen"] = io.version;
    io.save();
  }
  if (!io.sampleWhatsNew.empty()) {
    app.whatsNew = {"update", "3.0.1",
                    "# New\n- A sample line about a new feature.\n- Another one.\n\n# Fixed\n- A sample fix.", "", "",
                    0, false};
    io.openPage("whatsnew");
  }
}

// 5. A newer release the answer offers: its notes kept, and its page opened once (not on air, not when
// skipped, not over what's new).
void offerRelease(Runtime& r, FrameIO& io, const json& latestObject, bool onAir) {
  AppState& app = io.app;
  const bool offered = jsonIsTrue(r.answer, "ok") && jsonIsTrue(r.answer, "update_available") && latestObject.is_object();
  const std::string offeredVersion = offered ? jsonStr(latestObject, "version") : "";
  if (!offeredVersion.empty() && compareVersions(offeredVersion, io.version) > 0 && io.settings.is_object()) {
    const std::string notes = jsonStr(latestObject, "notes");
    const json& kept = io.settings.contains("updateNotes") ? io.settings["updateNotes"] : json();
    if (!notes.empty() && notes != jsonStr(kept, offeredVersion)) {
      io.settings["updateNotes"] = json{{offeredVersion, notes}};
      io.save();
    }
    if (offeredVersion != r.lastOffered && !onAir && jsonStr(io.settings, "updateSkipped") != offeredVersion &&
        app.whatsNew.mode != "new" && !io.testCopy && io.windowShown) {
      r.lastOffered = offeredVersion;
      app.whatsNew = {"update", offeredVersion, notes, "", "", 0, false};
      io.openPage("whatsnew");
    }
  }
}

// 8. The page's word: download, install, the release's page, or skip this version.
void takePageCommand(Runtime& r, Updater& u, FrameIO& io, const Updater::Status& s, const std::string& latestUrl,
                     bool onAir) {
  AppState& app = io.app;
  const std::string command = app.updateCommand;
  app.updateCommand.clear();
  if (command == "download" && s.installAllowed && s.state != "error") {
    u.downloadLatest();
  } else if (command == "install") {
    installAsked(r, u, io, onAir);
  } else if (command == "page") {
    if (isHttpsOrLocalUrl(latestUrl)) io.request("url:" + latestUrl);
  } else if (command == "skip") {
    io.settings["updateSkipped"] = app.whatsNew.version;
    io.save();
    io.closePage("whatsnew");
    io.logInfo("[update] Tavonel " + app.whatsNew.version +
               " skipped (it is not offered again; Settings > About still has it)");
  }
}

// 11-12. A required update, looked at once in the first frame with an answer, and the operator's answer
// to it: update now (installing once ready) or quit.
void requiredUpdate(Runtime& r, Updater& u, FrameIO& io, const Updater::Status& s, const json& latestObject) {
  AppState& app = io.app;
  if (!r.requiredHandled && !r.answer.is_null()) {
    r.requiredHandled = true;
    if (isUpdateRequired(r.answer, io.version) && latestObject.is_object()) {
      r.installWhenReady = true;
      app.prompts.reset();
      app.prompts.title = "Update required";
      app.prompts.text = "Tavonel " + jsonStr(latestObject, "version") + " is required.";
      app.prompts.detail = "This version (" + io.version +
                           ") is no longer supported. Update now to keep using Tavonel; it restarts when the update is "
                           "installed.";
      app.prompts.buttons = {"Update now", "Quit"};
      app.prompts.id = "upd-required";
    }
  }


  // 12. its answer
  if (const auto it = app.promptAnswers.find("upd-required"); it != app.promptAnswers.end()) {
    const int answer = it->second;
    app.promptAnswers.erase(it);
    if (answer != 0) {
      if (io.quit) io.quit();
    } else if (s.installAllowed) {
      if (s.state == "ready") install(r, u, io, true, false);
      else {
        u.downloadLatest();
        r.installWhenReady = true;
      }
    } else {
      io.logError("[update] Tavonel " + jsonStr(latestObject, "version") +
                  " is required, but this build cannot install updates (development copy).");
    }
  }
}

}  // namespace

void serveUpdates(Runtime& r, Updater& u, FrameIO& io) {
  AppState& app = io.app;
  const bool onAir = app.onAir || app.recording;
  const bool checkAsked = std::exchange(r.checkAsked, false);
  const bool downloadAsked = std::exchange(r.downloadAsked, false);
  // 1. the show's state and the retry clock
  u.setOnAir(onAir);
  u.tick(io.now);

  // 2. checks; a fetch that failed is offered again only through a new check (which fetches again by
  // itself while the release is still offered), so a package refused by its checks is not fetched
  // again and again by the same button
  const bool retryByCheck = downloadAsked && r.status.state == "error";
  const bool asked = checkAsked || retryByCheck || app.updateCommand == "check";
  if (asked || (io.autoChecks && checksOn(io.settings) && io.now >= r.nextCheck)) {
    r.nextCheck = io.now + kCheckEvery;
    u.startCheck(true);
  }
  if (app.updateCommand == "check") app.updateCommand.clear();

  // The copies of the updater's state, taken only when it changed.
  const uint32_t revision = u.revision();
  const bool checking = u.checkStarted();
  const bool changed = revision != r.seenRevision || checking != r.seenChecking;
  if (changed) {
    r.seenRevision = revision;
    r.seenChecking = checking;
    r.status = u.status();
    r.answer = u.releaseAnswer();
  }
  const Updater::Status& s = r.status;
  const json& latestObject = latestRelease(r.answer);
  const std::string latestUrl = jsonStr(latestObject, "url");

  // 3. the settings page's update button
  if (downloadAsked && !retryByCheck) {
    if (s.state == "ready") promptUpdateInstall(s, app.prompts, app.notices);
    else if (s.installAllowed && s.state == "available") u.downloadLatest();
    else if (isHttpsOrLocalUrl(latestUrl)) io.request("url:" + latestUrl);
  }

  // 4. what changed in this version, once per run
  if (!r.whatsNewDone && io.settings.is_object() && io.windowShown) showWhatsNewOnce(r, io);

  // 5. the offer
  offerRelease(r, io, latestObject, onAir);

  // 6. what's new was seen once its page closed
  if (app.whatsNew.mode == "new" && !io.pageOpen("whatsnew")) app.whatsNew.mode.clear();

  // 7. the update record follows the updater
  if (app.whatsNew.mode == "update") {
    app.whatsNew.currentVersion = io.version;
    app.whatsNew.updateState = s.state;
    app.whatsNew.progress = s.percent;
    app.whatsNew.canInstall = s.installAllowed;
    app.whatsNew.error = s.state == "error" ? s.error : "";
  }

  // 8. the page's word
  takePageCommand(r, u, io, s, latestUrl, onAir);

  // 9. the header's update button (and the About section's status line when it acts)
  if (app.updateClicked) {
    if (s.state == "ready") promptUpdateInstall(s, app.prompts, app.notices);
    else if (s.version.empty() || s.installAllowed) io.request("settings:about");
    else promptUpdateInstall(s, app.prompts, app.notices);
  }
  app.updateClicked = false;

  // 10. the restart question
  if (const auto it = app.promptAnswers.find("upd-install"); it != app.promptAnswers.end()) {
    const int answer = it->second;
    app.promptAnswers.erase(it);
    if (answer == 0) installAsked(r, u, io, onAir);
  }

  // 11. a required update, looked at once, in the first frame with an answer
  requiredUpdate(r, u, io, s, latestObject);

  // 13. install once ready
  if (r.installWhenReady && s.updateRequired && s.state == "ready" && s.installAllowed && !onAir && !r.installStarted) {
    r.installWhenReady = false;
    install(r, u, io, true, false);
  }

  // 14. the header's texts and the About section follow every change
  app.updateChecking = checking;
  if (changed) {
    const NoticeTexts notice = updateNotice(r.answer, s);
    app.updateLabel = notice.title;
    app.updateTooltip = notice.body;
    app.updateReady = s.state == "ready";
    app.aboutUpdate = aboutUpdateFor(s, r.answer, checking, io.version);
    if (s.state == "error") io.logWarn("[update] " + s.error);
  }
}

AppState::AboutUpdate aboutUpdateFor(const Updater::Status& s, const json& answer, bool checking,
                                     const std::string& version) {
  AppState::AboutUpdate a;
  a.version = version;
  a.checking = checking;
  const TwoTexts fromAnswer = answer.is_null() ? TwoTexts{} : readReleaseAnswer(answer);
  const TwoTexts fromStatus = updateStatusLine(s);
  a.title = !fromStatus.first.empty() ? fromStatus.first : fromAnswer.second;
  a.detail = fromAnswer.first;
  a.button = fromStatus.second;
  const json& latest = latestRelease(answer);
  if (a.button.empty() && jsonIsTrue(answer, "ok") && jsonIsTrue(answer, "update_available") && latest.is_object() &&
      !jsonStr(latest, "url").empty() && (s.state == "available" || s.state == "idle"))
    a.button = "Download update";
  const NoticeTexts line = updateNotice(answer, s);
  a.line = line.title;
  a.lineDetail = line.body;
  a.lineActs = line.actionable;
  return a;
}

void serveManual(Runtime& r, FrameIO& io, const std::string& topic, platform::manual::Options options) {
  (void)io;
  if (r.manual.valid()) return;
  std::string t = topic;
  if (t == "mixer") t = "mixer-window";
  else if (t == "outputs") t = "outputs-window";
  else if (t == "buses") t = "audio-buses";
  r.manual = std::async(std::launch::async, [t, options] { return platform::manual::open(t, options); });
}

void takeManual(Runtime& r, FrameIO& io) {
  if (!r.manual.valid() || r.manual.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  const platform::manual::Result result = r.manual.get();
  if (result.opened) io.logInfo("owner's manual opened (" + result.where + ")");
  else postNotice(io.app.notices, {"", 2, "The manual could not be opened", result.error, 8, -1, ""});
}

}  // namespace tavonel::updates
