#include "app/frame/requests.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/frame/add_inputs.h"
#include "app/frame/interface_requests.h"
#include "app/host/host.h"
#include "app/pages/tours.h"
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

// Web addresses open in the desktop's browser and existing folders (given whole) in its file manager.
// Nothing else is handed to the desktop's opener, which would just as well start a program named by
// the text.
void openAddress(AppState& app, const std::string& address) {
  const bool web = address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0;
  std::error_code ec;
  const bool folder = !web && fs::path(address).is_absolute() && fs::is_directory(address, ec);
  if (!web && !folder) {
    logWarn("not opened: \"" + address + "\" is not a web address or a folder");
    return;
  }
  const std::string opener = sys::findProgram("xdg-open");
  if (opener.empty()) {
    logWarn(web ? "no web browser to open " + address : "no file manager to open " + address);
    if (folder) postNotice(app.notices, "open-folder", 2, "No file manager to open " + address + ".", "", 8);
    return;
  }
  sys::SpawnOptions o;
  o.err = sys::Stdio::Null;
  auto child = sys::spawn({opener, address}, o);
  if (child) std::thread([c = std::move(*child)]() mutable { c->wait(); }).detach();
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

void squeezeDesigner(AppState& app, std::string id, host::FeatureHost& host) {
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
  host.openPage("squeeze-designer");
}

void inputSettingsPage(AppState& app, int32_t index, host::FeatureHost& host) {
  if (index < 0 || static_cast<size_t>(index) >= app.inputs.size()) return;
  app.pages.inputSettingsId = app.inputs[static_cast<size_t>(index)].id;
  host.openPage("input-settings");
}

void languageChosen(Settings& settings) {
  if (!settings.document.is_object()) settings.document = json::object();
  const auto it = settings.document.find("language");
  if (it == settings.document.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    settings.document["language"] = "en";
  settings.save();
}

void pickImage(AppState& app, const std::string& key, host::FeatureHost& host) {
  const auto chosen =
      host.pickFilesModal("Choose a picture", {{"Pictures", "*.png;*.jpg;*.jpeg;*.webp;*.bmp;*.gif"}}, false);
  if (chosen.empty() || chosen.front().empty()) return;
  app.pages.pickedImage = {{"for", key}, {"path", chosen.front()}};
}

void pickMedia(AppState& app, host::FeatureHost& host) {
  const auto chosen = host.pickFilesModal("Add Input: media file", platform::mediaFileTypes(), false);
  if (!chosen.empty() && !chosen.front().empty()) app.pages.pickedMediaPath = chosen.front();
}

}  // namespace

void dispatchPageRequest(AppState& app, host::FrameView& view) {
  if (!app.pendingRequest.empty()) {
    // Taken out first, so a handler may leave a request for the next frame.
    const std::string r = std::move(app.pendingRequest);
    app.pendingRequest.clear();
    view.host.dispatch(r, view);
  }
  view.host.dispatchQueued(view);
}

void installPageRequests(host::FeatureHost& host) {
  using host::FrameView;
  const auto page = [&host](const std::string& key, const std::string& target) {
    host.request(key, [target](const std::string&, FrameView& v) { v.host.openPage(target); });
  };
  host.request("tour:", [](const std::string& id, FrameView& v) {
    // A window's tour shows over that window: open it first, or the tour would wait for it unseen and
    // hold back every window's Escape and the switcher's shortcuts. A tour of no window never starts.
    if (id != "index" && !v.host.pages().open(id)) {
      logWarn("no window for the tour \"" + id + "\"");
      return;
    }
    ui::startTour(id);
  });
  host.request("url:", [](const std::string& address, FrameView& v) { openAddress(v.app, address); });
  host.request("action:sc:", [](const std::string& x, FrameView& v) { systemCheckRequest(v.app, x); });
  for (const char* key : {"action:plAdd:", "action:plImport:"})
    host.request(key, [key = std::string(key)](const std::string& rest, FrameView& v) {
      pickPlaylistFiles(v.app, key + rest, v.host);
    });
  for (const char* key : {"action:plAddInput:", "action:plPreview:", "action:plTake:"})
    host.request(key, [key = std::string(key)](const std::string& rest, FrameView& v) {
      playlistAsInput(v.app, key + rest);
    });
  const auto squeeze = [](const std::string& id, FrameView& v) { squeezeDesigner(v.app, id, v.host); };
  host.request("squeeze-designer", squeeze);
  host.request("squeeze-designer:", squeeze);
  host.request("action:pickImage:", [](const std::string& key, FrameView& v) { pickImage(v.app, key, v.host); });
  host.request("playlists:create", [](const std::string&, FrameView& v) {
    v.app.pages.createKind = "playlist";
    v.host.openPage("playlists:playlists");
  });
  host.request("graphics:new", [](const std::string&, FrameView& v) {
    v.app.pages.createKind = "workspace";
    v.host.openPage("graphics");
  });
  host.request("webpage:", [](const std::string& target, FrameView& v) {
    v.app.pages.webPageTarget = target;
    v.host.openPage("webpage");
  });
  host.request("layers", [](const std::string&, FrameView& v) { newLayersInput(v.app, v.host); });
  host.request("layers:new", [](const std::string&, FrameView& v) { newLayersInput(v.app, v.host); });
  host.request("audio-fx:id:", [](const std::string& channel, FrameView& v) {
    v.app.pages.audioFxChannel = channel;
    v.host.openPage("audio-fx");
  });
  host.request("input-settings:", [](const std::string& n, FrameView& v) {
    inputSettingsPage(v.app, std::atoi(n.c_str()) - 1, v.host);
  });
  host.request("layers:edit:", [](const std::string& id, FrameView& v) {
    v.app.pages.layersEditId = id;
    v.app.pages.layersNew = false;
    v.host.openPage("layers");
  });
  host.request("action:layersDiscard", [](const std::string&, FrameView& v) {
    AppState& app = v.app;
    const int32_t i = app.findInput(app.pages.layersEditId);
    if (i >= 0) app.removeInput(i);
    app.pages.layersEditId.clear();
    app.pages.layersNew = false;
    v.host.closePage("layers");
  });
  host.request("action:layersSlot:", [](const std::string& slot, FrameView& v) { layersOnSlot(v.app, slot); });
  host.request("action:pickMedia", [](const std::string&, FrameView& v) { pickMedia(v.app, v.host); });
  host.request("action:addMedia:", [](const std::string& doc, FrameView& v) { addMedia(v.app, doc); });
  host.request("action:addInputDoc:", [](const std::string& doc, FrameView& v) { addInputDoc(v.app, doc, v); });
  host.request("action:addFile", [](const std::string&, FrameView& v) { v.app.addFileRequested = true; });
  host.request("action:languageChosen", [](const std::string&, FrameView& v) {
    languageChosen(v.settings);
    v.host.closePage("language");
  });
  page("settings:portrait", "portrait:portrait");
  page("settings:portrait-dialog", "portrait:portrait");
  page("syscheck", "syscheck");
  page("settings:syscheck", "syscheck");
  page("destinations", "settings:destinations");
  host.request("playlists:", [](const std::string& tab, FrameView& v) {
    v.app.pages.playlistsTab = tab;
    v.host.openPage("playlists");
  });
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
  if (app.stingerPageRequested) st.view.host.openPage("stingers");
  if (app.inputSettingsRequest >= 0 && project.pendingPrompt == 0)
    inputSettingsPage(app, app.inputSettingsRequest, st.view.host);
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
    addFileFromDialog(app, st.view.host);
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

  for (const auto& drop : st.drop.takeDrops())
    if (!dropOnPlaylist(app, drop, st.drop.cursorX, st.drop.cursorY)) addDroppedFiles(app, drop);
  app.pages.dropTarget.clear();
}

void runRequestSteps(RequestStep& st) {
  dispatchPageRequest(st.app, st.view);
  runProjectStep(st);
  runTbarSteps(st.app, st.memory.take, st.memory.switcher, st.engine);
  runTakeSteps(st.app, st.memory.take, st.memory.switcher, st.engine, st.clips, st.now);
}

}  // namespace tavonel
