#include "app/frame/requests.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "app/services/add_inputs/add_inputs.h"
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

// The sentences of openers that ended in failure, handed over by their waiting threads.
struct RevealFailures {
  struct Box {
    std::mutex lock;
    std::vector<std::string> sentences;
  };
  std::shared_ptr<Box> box = std::make_shared<Box>();
};

// Every folder button ends here: what stands in the way is said, also when it is only known once the
// desktop's opener has ended (nothing on this desktop opens folders), which a later frame tells.
void reveal(RevealFailures& late, AppState& app, const fs::path& path) {
  const std::string why = revealInFileManager(path, [box = late.box](const std::string& text) {
    std::lock_guard<std::mutex> hold(box->lock);
    box->sentences.push_back(text);
  });
  if (!why.empty()) postNotice(app.notices, "reveal-file", 2, why, "", 8);
}

constexpr double kDropTestAfter = 8;      // s into the run
constexpr double kMonitorRefresh = 2;     // s

// Web addresses open in the desktop's browser and existing folders (given whole) in its file manager.
// Nothing else is handed to the desktop's opener, which would just as well start a program named by
// the text.
void openAddress(RevealFailures& late, AppState& app, const std::string& address) {
  const bool web = address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0;
  std::error_code ec;
  const bool folder = !web && fs::path(address).is_absolute() && fs::is_directory(address, ec);
  if (!web && !folder) {
    logWarn("not opened: \"" + address + "\" is not a web address or a folder");
    return;
  }
  // The file manager is shown the parent of what it is given.
  if (folder) {
    reveal(late, app, fs::path(address) / ".");
    return;
  }
  const std::string opener = sys::findProgram("xdg-open");
  if (opener.empty()) {
    logWarn("no web browser to open " + address);
    return;
  }
  sys::SpawnOptions o{.err = sys::Stdio::Null};
  auto child = sys::spawn({opener, address}, o);
  if (child) std::thread([c = std::move(*child)]() mutable { c->wait(); }).detach();
}

void pickImage(AppState& app, const std::string& key, host::FeatureHost& host) {
  const auto chosen =
      host.pickFilesModal("Choose a picture", {{"Pictures", "*.png;*.jpg;*.jpeg;*.webp;*.bmp;*.gif"}}, false);
  if (chosen.empty() || chosen.front().empty()) return;
  app.pages.pickedImage = {{"for", key}, {"path", chosen.front()}};
}

}  // namespace

void serveProjectRequest(ProjectHost& project, const ProjectRequest& r, host::FrameView& view) {
  if (project.pendingPrompt != 0) return;  // asked under a prompt: dropped
  using Ask = ProjectRequest::Ask;
  switch (r.ask) {
    case Ask::New:
      if (!project.canSwitchProject())
        project.confirmSave("starting a new project", [&project] { project.newProject(); });
      break;
    case Ask::Open:
      if (!project.canSwitchProject()) project.confirmSave("opening another project", [&project] { project.openDialog(); });
      break;
    case Ask::Save:
    case Ask::SaveAs:
      project.save(r.ask == Ask::SaveAs);
      break;
    case Ask::Undo:
    case Ask::Redo:
      project.undoRedo(r.ask == Ask::Undo);
      break;
    case Ask::RemoveInput:
      if (r.input >= 0) project.askRemoveInput(r.input);
      break;
    case Ask::DeleteGraphic:
      if (!r.graphic.empty()) project.askDeleteGraphic(r.graphic);
      break;
    case Ask::InputSettings:
      // The page's owner serves it as it serves the text a page sends.
      if (r.input >= 0) view.host.dispatch("input-settings:" + std::to_string(r.input + 1), view);
      break;
  }
}

void dispatchPageRequest(host::FrameView& view) {
  view.host.dispatchQueued(view);
}

void installPageRequests(host::FeatureHost& host) {
  using host::FrameView;
  host.request("tour:", [](const std::string& id, FrameView& v) {
    // A window's tour shows over that window: open it first, or the tour would wait for it unseen and
    // hold back every window's Escape and the switcher's shortcuts. A tour of no window never starts.
    if (id != "index" && !v.host.pages().open(id)) {
      logWarn("no window for the tour \"" + id + "\"");
      return;
    }
    ui::startTour(id);
  });
  auto& late = host.keep<RevealFailures>();
  host.request("url:", [&late](const std::string& address, FrameView& v) { openAddress(late, v.app, address); });
  host.request("action:pickImage:", [](const std::string& key, FrameView& v) { pickImage(v.app, key, v.host); });
  host.request("action:addFile", [](const std::string&, FrameView& v) { addFileFromDialog(v.app, v.host); });
  host.handle<ProjectRequest>(host::Phase::Requests, [](const ProjectRequest& r, FrameView& v) {
    if (ProjectHost* project = v.host.find<ProjectHost>()) serveProjectRequest(*project, r, v);
  });
  host.handle<RevealFile>(host::Phase::Requests, [&late](const RevealFile& r, FrameView& v) {
    if (!r.path.empty()) reveal(late, v.app, r.path);
  });
  host.step(host::Phase::Requests, [&late](FrameView& v) {
    std::vector<std::string> said;
    {
      std::lock_guard<std::mutex> hold(late.box->lock);
      said.swap(late.box->sentences);
    }
    for (const std::string& why : said) postNotice(v.app.notices, "reveal-file", 2, why, "", 8);
  });
  // The web-page window of an input, as the input's own "webshow" opens it.
  host.request("webpage:", [](const std::string& target, FrameView& v) {
    v.app.webPageInput = target;
    v.host.openPage("webpage");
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
  // A project to open waits while a prompt is up, so a file handed over by a second start is not lost.
  if (project.pendingPrompt == 0) serveOpenProjectPath(app, project);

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
  dispatchPageRequest(st.view);
  runProjectStep(st);
  runTbarSteps(st.app, st.memory.take, st.memory.switcher, st.engine);
  runTakeSteps(st.app, st.memory.take, st.memory.switcher, st.engine, st.clips, st.now);
}

}  // namespace tavonel
