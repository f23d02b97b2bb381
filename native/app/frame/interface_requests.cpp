/*
 * Passes on requests that outlive a single widget: shortcut bindings, files handed over, notice
 * actions and a project to open. A handed file that is a project is parked in app.openProjectPath,
 * which serveOpenProjectPath later empties; while it is filled, takeHandedFile takes nothing more
 * from the queue. Each function returns at once when it has nothing to do, so they can be called
 * every frame.
 */
#include "app/frame/interface_requests.h"

#include <filesystem>
#include <thread>

#include "app/session/app_state.h"
#include "app/session/project_host/project_host.h"
#include "app/session/settings.h"
#include "app/shell/helpers.h"
#include "app/shell/instance.h"
#include "app/shell/log.h"
#include "sys/process.h"

namespace tavonel {

namespace {

// Opens a file with the desktop's default program; false when no opener could be started.
bool openWithDesktop(const std::string& path) {
  const std::string opener = sys::findProgram("xdg-open");
  if (opener.empty() || !pathExists(path)) return false;
  sys::SpawnOptions o{.out = sys::Stdio::Null, .err = sys::Stdio::Null};
  auto child = sys::spawn({opener, path}, o);
  if (!child) return false;
  // The opener is waited for on a detached thread, so it leaves no zombie process and the frame
  // does not block. True therefore means only that it started, not that the file was shown.
  std::thread([c = std::move(*child)]() mutable { c->wait(); }).detach();
  return true;
}

}  // namespace

void keepShortcutBindings(AppState& app, const Settings& settings) {
  const nlohmann::json& d = settings.document;
  const auto s = d.is_object() ? d.find("shortcuts") : d.end();
  if (d.is_object() && s != d.end()) {
    // Comparing first avoids copying the whole JSON value on frames where nothing changed.
    if (app.shortcutBindings != *s) app.shortcutBindings = *s;
  } else if (app.shortcutBindings != nlohmann::json::object()) {
    app.shortcutBindings = nlohmann::json::object();
  }
}

bool takeHandedFile(AppState& app, std::vector<std::string>& pendingOpen) {
  if (!app.openProjectPath.empty()) return false;
  std::string request, project;
  if (!takePendingOpen(pendingOpen, request, project)) return false;
  app.requests.open(std::move(request));
  if (!project.empty()) app.openProjectPath = std::move(project);
  return true;
}

void takeToastActions(AppState& app, std::string& noticeAction) {
  if (noticeAction.rfind("shot:", 0) == 0) {
    // "shot:" is five characters, so "shot:/tmp/a.png" gives "/tmp/a.png". The action itself is
    // cleared only at the end because dismissNotice uses it as the notice's key. Actions matching
    // neither branch are left untouched.
    const std::string path = noticeAction.substr(5);
    dismissNotice(app.notices, app.dismissedNotices, noticeAction);
    if (!openWithDesktop(path)) app.requests.post(RevealFile{path});
    noticeAction.clear();
  } else if (noticeAction == "schedule-sources") {
    dismissNotice(app.notices, app.dismissedNotices, noticeAction);
    app.requests.open("scheduler");
    noticeAction.clear();
  }
}

void serveOpenProjectPath(AppState& app, ProjectHost& project) {
  if (app.openProjectPath.empty() || project.pendingPrompt != 0) return;
  const std::string path = std::move(app.openProjectPath);
  // A moved-from string has no guaranteed contents, so it is emptied explicitly; otherwise the
  // request could be served again.
  app.openProjectPath.clear();
  // A true result means the switch is refused. The path has already been taken, so a refused
  // request is dropped instead of being tried again every frame.
  if (project.canSwitchProject()) return;  // on air: refused with its notice
  if (!pathExists(path)) {
    logWarn("project not found: " + path);
    project.askMissingProject(path);
    return;
  }
  ProjectHost* host = &project;
  // The callback may run after this function has returned, so it holds its own copy of the path;
  // the project host is held by pointer and has to outlive the question.
  project.confirmSave("opening another project", [host, path] { host->openProject(path); });
}

void clearInterfaceRequests(AppState& app) {
  // False and 0 stand for no request, so this must come after whatever serves them in the frame.
  app.quickPlayRequested = app.cutRequested = false;
  app.replayMarkRequest = 0;
  app.dataRowStep = 0;
}

}  // namespace tavonel
