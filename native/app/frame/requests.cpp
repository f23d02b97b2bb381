#include "app/frame/requests.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/frame/add_inputs.h"
#include "app/frame/interface_requests.h"
#include "app/session/app_state.h"
#include "app/session/project_host/project_host.h"
#include "app/session/settings.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/text.h"
#include "app/window/file_drop.h"
#include "app/window/pickers.h"
#include "sys/process.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tavonel {

namespace {

constexpr double kDropTestAfter = 8;      // s into the run
constexpr double kMonitorRefresh = 2;     // s

void openPage(const RequestHooks& hooks, const std::string& request) {
  if (hooks.openPage && hooks.openPage(request)) return;
  logWarn("no window for \"" + request + "\"");
}

void notInThisBuild(const std::string& request) { logInfo("request " + request + ": not in this build"); }

// Web addresses open in the desktop's browser. Nothing else is handed to the desktop's opener, which
// would just as well start a program named by the text.
void openAddress(const RequestHooks& hooks, const std::string& address) {
  if (hooks.openUrl) {
    hooks.openUrl(address);
    return;
  }
  if (address.rfind("https://", 0) != 0 && address.rfind("http://", 0) != 0) {
    logWarn("not opened: \"" + address + "\" is not a web address");
    return;
  }
  const std::string opener = sys::findProgram("xdg-open");
  if (opener.empty()) {
    logWarn("no web browser to open " + address);
    return;
  }
  sys::SpawnOptions o;
  o.err = sys::Stdio::Null;
  auto child = sys::spawn({opener, address}, o);
  if (child) std::thread([c = std::move(*child)]() mutable { c->wait(); }).detach();
}

std::string manualSectionOf(const std::string& topic) {
  if (topic == "mixer") return "mixer-window";
  if (topic == "outputs") return "outputs-window";
  if (topic == "buses") return "audio-buses";
  return topic;
}

void systemCheckRequest(AppState& app, const std::string& x) {
  auto& sc = app.systemCheck;
  if (x == "run") sc.run = true;
  else if (x == "upload") sc.upload = true;
  else if (x == "copy") sc.copy = true;
  else if (x == "fix:power") sc.fixPower = true;
  else if (x == "fix:gpuSched") sc.fixGpuScheduling = true;
  else if (x.rfind("apply", 0) == 0) {
    sc.apply = true;
    sc.applyPayload = x.size() < 7 ? json(nullptr) : json::parse(x.substr(6), nullptr, false);
    if (sc.applyPayload.is_discarded()) sc.applyPayload = nullptr;
  }
}

void squeezeDesigner(AppState& app, std::string id, const RequestHooks& hooks) {
  if (id.empty() && app.setup.is_object() && app.setup.contains("breaks") && app.setup["breaks"].is_object()) {
    const json& breaks = app.setup["breaks"];
    if (breaks.contains("squeezes") && breaks["squeezes"].is_array() && !breaks["squeezes"].empty())
      id = jsonStr(breaks["squeezes"][0], "id");
  }
  if (id.empty()) {
    Notice n;
    n.title = "Make a squeezeback first (Playlists & Breaks \u2192 Squeezebacks).";
    n.seconds = 5;
    postNotice(app.notices, std::move(n));
    return;
  }
  app.pages.squeezeId = id;
  openPage(hooks, "squeeze-designer");
}

// "id:" + input id or a 1-based number, each optionally followed by ":" + tab.
void feedRequest(AppState& app, const std::string& spec, const RequestHooks& hooks) {
  std::string who = spec, tab;
  bool byId = false;
  if (who.rfind("id:", 0) == 0) {
    who = who.substr(3);
    byId = true;
  }
  const size_t colon = who.find(':');
  const bool hasTab = colon != std::string::npos;
  if (hasTab) {
    tab = who.substr(colon + 1);
    who = who.substr(0, colon);
  }
  int32_t index = -1;
  if (byId) index = app.findInput(who);
  else {
    const int n = std::atoi(who.c_str());
    if (n >= 1 && static_cast<size_t>(n) <= app.inputs.size()) index = n - 1;
  }
  if (index < 0) return;
  app.pages.feedInputId = app.inputs[static_cast<size_t>(index)].id;
  if (hasTab) app.pages.feedTab = tab;
  openPage(hooks, "feed");
}

void inputSettingsPage(AppState& app, int32_t index, const RequestHooks& hooks) {
  if (index < 0 || static_cast<size_t>(index) >= app.inputs.size()) return;
  app.pages.inputSettingsId = app.inputs[static_cast<size_t>(index)].id;
  openPage(hooks, "input-settings");
}

void languageChosen(Settings& settings, const RequestHooks& hooks) {
  if (!settings.document.is_object()) settings.document = json::object();
  const auto it = settings.document.find("language");
  if (it == settings.document.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    settings.document["language"] = "en";
  if (hooks.saveSettings) hooks.saveSettings();
  else settings.save();
}

void pickImage(AppState& app, const std::string& key, const RequestHooks& hooks) {
  const auto chosen =
      pickFilesModal(hooks, "Choose a picture", {{"Pictures", "*.png;*.jpg;*.jpeg;*.webp;*.bmp;*.gif"}}, false);
  if (chosen.empty() || chosen.front().empty()) return;
  app.pages.pickedImage = {{"for", key}, {"path", chosen.front()}};
}

void pickMedia(AppState& app, const RequestHooks& hooks) {
  const auto chosen = pickFilesModal(hooks, "Add Input: media file", platform::mediaFileTypes(), false);
  if (!chosen.empty() && !chosen.front().empty()) app.pages.pickedMediaPath = chosen.front();
}

}  // namespace

void dispatchPageRequest(AppState& app, Settings& settings, const RequestHooks& hooks) {
  if (app.pendingRequest.empty()) return;
  // Taken out first, so a handler may leave a request for the next frame.
  const std::string r = std::move(app.pendingRequest);
  app.pendingRequest.clear();
  const auto starts = [&](const char* prefix) { return startsWith(r, prefix); };
  const auto after = [&](const char* prefix) { return r.substr(std::strlen(prefix)); };

  if (starts("tour:")) {
    if (hooks.startTour) hooks.startTour(after("tour:"));
    else notInThisBuild(r);
  } else if (starts("manual:")) {
    if (!hooks.startManual) notInThisBuild(r);
    else if (!(hooks.manualPending && hooks.manualPending())) hooks.startManual(manualSectionOf(after("manual:")));
  } else if (starts("url:")) {
    openAddress(hooks, after("url:"));
  } else if (r == "bible") {
    if (hooks.setBibleDockOpen) hooks.setBibleDockOpen(true);
    else notInThisBuild(r);
  } else if (starts("action:sc:")) {
    systemCheckRequest(app, after("action:sc:"));
  } else if (r == "action:gfxlib:load" || r == "action:gfxlib:reload") {
    if (hooks.graphicsLibrary) hooks.graphicsLibrary(r.substr(14), "");
    else notInThisBuild(r);
  } else if (starts("action:plAdd:") || starts("action:plImport:")) {
    pickPlaylistFiles(app, r, hooks);
  } else if (starts("action:plAddInput:") || starts("action:plPreview:") || starts("action:plTake:")) {
    playlistAsInput(app, r, hooks);
  } else if (r == "squeeze-designer" || starts("squeeze-designer:")) {
    squeezeDesigner(app, r.size() > 17 ? r.substr(17) : std::string(), hooks);
  } else if (starts("action:pickImage:")) {
    pickImage(app, after("action:pickImage:"), hooks);
  } else if (r == "action:gfxlib:import" || starts("action:gfxlib:importFile:")) {
    if (!hooks.graphicsLibrary) notInThisBuild(r);
    else if (r == "action:gfxlib:import") hooks.graphicsLibrary("import", "");
    else hooks.graphicsLibrary("importFile", after("action:gfxlib:importFile:"));
  } else if (r == "playlists:create") {
    app.pages.createKind = "playlist";
    openPage(hooks, "playlists:playlists");
  } else if (r == "graphics:new") {
    app.pages.createKind = "workspace";
    openPage(hooks, "graphics");
  } else if (starts("webpage:")) {
    app.pages.webPageTarget = after("webpage:");
    openPage(hooks, "webpage");
  } else if (r == "layers" || r == "layers:new") {
    newLayersInput(app, hooks);
  } else if (starts("audio-fx:id:")) {
    app.pages.audioFxChannel = after("audio-fx:id:");
    openPage(hooks, "audio-fx");
  } else if (starts("feed:")) {
    feedRequest(app, after("feed:"), hooks);
  } else if (starts("input-settings:")) {
    inputSettingsPage(app, std::atoi(after("input-settings:").c_str()) - 1, hooks);
  } else if (starts("layers:edit:")) {
    app.pages.layersInputId = after("layers:edit:");
    app.pages.layersCreatedForEdit = false;
    openPage(hooks, "layers");
  } else if (r == "action:layersDiscard") {
    const int32_t i = app.findInput(app.pages.layersInputId);
    if (i >= 0) app.removeInput(i);
    app.pages.layersInputId.clear();
    app.pages.layersCreatedForEdit = false;
    if (hooks.closePage) hooks.closePage("layers");
  } else if (starts("action:layersSlot:")) {
    layersOnSlot(app, after("action:layersSlot:"));
  } else if (r == "action:pickMedia") {
    pickMedia(app, hooks);
  } else if (starts("action:addMedia:")) {
    addMedia(app, after("action:addMedia:"));
  } else if (starts("action:addInputDoc:")) {
    addInputDoc(app, after("action:addInputDoc:"), hooks);
  } else if (r == "action:addFile") {
    app.addFileRequested = true;
  } else if (r == "action:extList") {
    if (hooks.startOutputCardScan) hooks.startOutputCardScan();
    else notInThisBuild(r);
  } else if (r == "action:languageChosen") {
    languageChosen(settings, hooks);
  } else if (r == "settings:portrait" || r == "settings:portrait-dialog") {
    openPage(hooks, "portrait:portrait");
  } else if (r == "syscheck" || r == "settings:syscheck") {
    openPage(hooks, "syscheck");
  } else if (r == "destinations") {
    openPage(hooks, "settings:destinations");
  } else if (starts("playlists:")) {
    app.pages.playlistsTab = after("playlists:");
    openPage(hooks, "playlists");
  } else {
    openPage(hooks, r);
  }
  if (r == "action:languageChosen" && hooks.closePage) hooks.closePage("language");
}

void addDroppedFiles(AppState& app, const std::vector<std::string>& paths) {
  size_t added = 0;
  std::vector<std::string> refused;
  for (const std::string& path : paths) {
    if (app.inputs.size() >= kMaxInputs) {
      postNotice(app.notices, "", 2, "Up to 64 inputs are supported", "", 6);
      break;
    }
    std::error_code ec;
    if (fs::is_regular_file(fs::path(path), ec) && app.addMediaFile(path)) {
      ++added;
      logInfo("input added (dropped): " + path);
      continue;
    }
    std::string name = fs::path(path).filename().string();
    if (name.empty()) name = fs::path(path).parent_path().filename().string();  // "folder/"
    refused.push_back(name.empty() ? path : name);
  }
  if (added > 0) app.previewIndex = static_cast<int32_t>(app.inputs.size()) - 1;
  if (!refused.empty()) {
    std::string names;
    for (const std::string& n : refused) names += (names.empty() ? "" : ", ") + n;
    postNotice(app.notices, "", 2, "Not a supported video, audio file or photo", names, 6);
  }
}

void runProjectStep(RequestStep& st) {
  AppState& app = st.app;
  ProjectHost& project = st.project;
  project.answer();
  platform::runPendingPickers();
  if (project.pendingPrompt == 0) {
    if (app.newProjectRequested && !project.canSwitchProject())
      project.confirmSave("starting a new project", [&project] { project.newProject(); });
    if (app.openProjectRequested && !project.canSwitchProject())
      project.confirmSave("opening another project", [&project] { project.openDialog(); });
    // A project to open waits while a prompt is up, so a file handed over by a second start is not lost.
    serveOpenProjectPath(app, project);
    if (app.saveRequested || app.saveAsRequested) project.save(app.saveAsRequested);
    if (app.removeInputRequest >= 0) project.askRemoveInput(app.removeInputRequest);
    if (!app.deleteGraphicRequest.empty()) project.askDeleteGraphic(app.deleteGraphicRequest);
    if (app.undoRequested) project.undoRedo(true);
    else if (app.redoRequested) project.undoRedo(false);
  }
  if (app.stingerPageRequested) openPage(st.hooks, "stingers");
  if (app.inputSettingsRequest >= 0 && project.pendingPrompt == 0)
    inputSettingsPage(app, app.inputSettingsRequest, st.hooks);
  // Served or not, a request lives one frame: one raised under a prompt is dropped.
  app.newProjectRequested = app.openProjectRequested = false;
  app.saveRequested = app.saveAsRequested = false;
  app.removeInputRequest = -1;
  app.deleteGraphicRequest.clear();
  app.undoRequested = app.redoRequested = false;
  app.stingerPageRequested = false;
  app.inputSettingsRequest = -1;

  if (app.addFileRequested) {
    app.addFileRequested = false;
    addFileFromDialog(app, st.hooks);
  }

  if (!st.memory.dropTestDone && st.now > kDropTestAfter && !st.dropTest.empty()) {
    st.memory.dropTestDone = true;
    std::vector<std::string> paths;
    size_t from = 0;
    while (from <= st.dropTest.size()) {
      const size_t bar = std::min(st.dropTest.find('|', from), st.dropTest.size());
      if (bar > from) paths.push_back(st.dropTest.substr(from, bar - from));
      from = bar + 1;
    }
    if (!paths.empty()) st.drop.pushDrop(paths);
  }

  app.dropHover = st.drop.isDragOver();
  if (st.now - st.memory.lastMonitorCount >= kMonitorRefresh) {
    st.memory.lastMonitorCount = st.now;
    app.monitorCount = std::max(st.monitors ? st.monitors() : 1, 1);
  }

  if (!app.removeRecentPath.empty()) {
    removeRecentProject(st.settings.document, app.removeRecentPath);
    if (!st.settings.save()) logWarn("settings not saved: " + st.settings.lastError);
    project.loadRecentProjects();
    app.removeRecentPath.clear();
  }

  for (const auto& drop : st.drop.takeDrops()) addDroppedFiles(app, drop);
}

void runRequestSteps(RequestStep& st) {
  dispatchPageRequest(st.app, st.settings, st.hooks);
  runProjectStep(st);
  runTbarSteps(st.app, st.memory.take, st.memory.switcher, st.engine);
  runTakeSteps(st.app, st.memory.take, st.memory.switcher, st.engine, st.clips, st.now);
}

}  // namespace tavonel
