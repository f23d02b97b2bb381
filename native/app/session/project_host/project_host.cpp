/*
 * Opens, saves and restores projects and asks the operator the questions that come with it. Every
 * opening, from a file or from the settings, goes through beginOpen, settles missing media entry
 * by entry in a pending copy, and reaches the application in finishOpen. Questions do not block:
 * show puts one in the prompt slot, answer later collects the choice and act carries it out. What
 * a question is about is kept in members until then, and a new host question replaces the one
 * before.
 */
#include "app/session/project_host/project_host.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <utility>

#include "app/session/files.h"
#include "app/session/kinds.h"
#include "app/session/project.h"
#include "app/session/session_doc.h"
#include "app/session/session_defaults.h"
#include "app/shell/data_folder.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"

namespace tavonel {

using nlohmann::json;

namespace {

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

std::string joined(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Inputs whose description gives them no source: each named in the log, all of them in one notice.
void tellRefusedInputs(AppState& app) {
  // Collects first, so that several refused inputs share one notice while each gets its own log
  // line.
  std::vector<std::string> named;
  for (const Input& in : app.inputs) {
    if (in.refusal.empty()) continue;
    logWarn("input " + std::to_string(in.num) + " " + inQuotes(in.name) + " has no picture: " + in.refusal);
    named.push_back(inQuotes(in.name) + ": " + in.refusal + ".");
  }
  if (named.empty()) return;
  const std::string title = named.size() == 1 ? std::string("An input has no picture")
                                              : std::to_string(named.size()) + " inputs have no picture";
  postNotice(app.notices, "", 2, title, joined(named, "\n"), 12);
}

// Any error or exception on the way, such as a path text that cannot be converted, counts as no
// folder.
bool isFolderOnDisk(const std::string& utf8) {
  std::error_code ec;
  try {
    return std::filesystem::is_directory(pathFromUtf8(utf8), ec);
  } catch (const std::exception&) {
    return false;
  }
}

// The folder part of a path text, in the same form as the text.
std::string folderOfPath(const std::string& path) {
  const bool windows = isWindowsFormPath(path);
  const size_t cut = windows ? path.find_last_of("\\/") : path.find_last_of('/');
  if (cut == std::string::npos) return {};
  // Keeps the root itself: "/a.mp4" gives "/", and "/" gives "/" again, which is how
  // locateStartFolder notices the top.
  if (cut == 0) return path.substr(0, 1);
  return path.substr(0, cut);
}

// Adds a separator in the folder's own form unless one is there: "/" and "a.mp4" give "/a.mp4",
// not "//a.mp4".
std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == '/' || (isWindowsFormPath(folder) && last == '\\')) return folder + name;
  return folder + (isWindowsFormPath(folder) ? "\\" : "/") + name;
}

}  // namespace

// ---- helpers -------------------------------------------------------------------------------

const std::vector<FileFilter>& saveProjectFilters() {
  static const std::vector<FileFilter> f{{"Tavonel project", "*.tvn"}};
  return f;
}

const std::vector<FileFilter>& openProjectFilters() {
  static const std::vector<FileFilter> f{{"Tavonel project", "*.tvn;*.pdlx;*.qhproj"}, {"All files", "*.*"}};
  return f;
}

std::string fileNameOfPath(const std::string& path) {
  const size_t cut = isWindowsFormPath(path) ? path.find_last_of("\\/") : path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::vector<FileFilter> mediaFileFilters(const std::string& path) {
  const std::string name = fileNameOfPath(path);
  const size_t dot = name.find_last_of('.');
  // A name without a dot, with just a leading one (".clip") or ending in one has no usable
  // extension. "clip.mp4" gives the pattern "*.mp4".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {{"All files", "*.*"}};
  const std::string ext = name.substr(dot);
  return {{ext.substr(1) + " files", "*" + ext}, {"All files", "*.*"}};
}

// Finds the nearest folder that still exists above a lost file. For "/media/show/day/a.mp4" it
// tries "/media/show/day", "/media/show", "/media" and "/", with at most eight tries before the
// fallback.
std::string locateStartFolder(const std::string& path, const std::function<bool(const std::string&)>& isFolder,
                              const std::string& fallback) {
  std::string folder = folderOfPath(path);
  for (int i = 0; i < 8 && !folder.empty(); ++i) {
    if (isFolder(folder)) return folder;
    const std::string up = folderOfPath(folder);
    if (up == folder) break;  // the root
    folder = up;
  }
  return fallback;
}

// Takes the Videos folder from the user's XDG directory file, else "Videos" under HOME. Empty when
// HOME is needed but not set.
std::string userVideosFolder() {
  const char* home = std::getenv("HOME");
  const std::string h = home ? home : "";
  const std::filesystem::path conf = userConfigFolder();
  if (!conf.empty()) {
    std::ifstream dirs(conf / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_VIDEOS_DIR=\"";
    while (std::getline(dirs, line)) {
      // The key ends in a quote itself, so the length test keeps a line that stops there from
      // passing that quote off as the closing one.
      if (line.rfind(key, 0) != 0 || line.size() <= key.size() || line.back() != '"') continue;
      std::string v = line.substr(key.size(), line.size() - key.size() - 1);
      // "$HOME" is five characters: with HOME "/home/u", "$HOME/Films" becomes "/home/u/Films".
      if (v.rfind("$HOME", 0) == 0) {
        if (h.empty()) return {};
        v = h + v.substr(5);
      }
      // A value that is not an absolute path is passed over and reading goes on.
      if (!v.empty() && v.front() == '/') return v;
    }
  }
  return h.empty() ? std::string() : h + "/Videos";
}

// ---- the host ------------------------------------------------------------------------------

ProjectHost::ProjectHost(AppState& a, HostStatus& st, Settings& s, HostServices sv, const sys::Clock& c)
    : app(a), status(st), settings(s), services(std::move(sv)), clock(c) {}

bool ProjectHost::exists(const std::string& path) const {
  return services.pathExists ? services.pathExists(path) : pathExists(path);
}

std::string ProjectHost::pick(bool saveMode, const std::string& title, const std::vector<FileFilter>& filters,
                              const std::string& fileName, const std::string& startFolder) {
  // Without a picker the answer is empty, which callers treat as cancelled.
  if (!services.pickFile) return {};
  return services.pickFile(saveMode, title, filters, fileName, startFolder);
}

// The file is read completely before anything else changes, so a failure leaves the current
// session as it was. True means the file was read; a question about missing media may still be
// waiting.
bool ProjectHost::openProject(const std::string& path) {
  json setup;
  try {
    setup = loadProject(pathFromUtf8(path));
  } catch (const std::exception& e) {
    logWarn("project not opened: " + path + ": " + e.what());
    notify("The project could not be opened", inQuotes(projectDisplayName(path)) + " could not be opened.", e.what());
    return false;
  }
  const auto inputs = setup.find("inputs");
  const size_t count = inputs != setup.end() && inputs->is_array() ? inputs->size() : 0;
  logInfo("project opened: " + path + " (" + std::to_string(count) + " inputs)");
  beginOpen(std::move(setup), path, false, true);
  return true;
}

// Starts an opening and discards any unfinished one. The application keeps its present session
// until finishOpen.
void ProjectHost::beginOpen(json setup, const std::string& path, bool isDirty, bool addToRecent) {
  pending = PendingOpen{};
  // The search must run before the setup is moved into pending on the next line.
  pending.missing = findMissingMedia(setup, [this](const std::string& p) { return exists(p); });
  pending.setup = std::move(setup);
  pending.path = path;
  pending.dirty = isDirty;
  pending.addToRecent = addToRecent;
  if (!pending.missing.empty()) logWarn(std::to_string(pending.missing.size()) + " media file(s) not found");
  continueMissingMedia();
}

// Each round settles one missing file or stops to ask about it; act calls this again after the
// answer. With no entries left the opening is finished.
void ProjectHost::continueMissingMedia() {
  for (;;) {
    if (pending.missingIndex >= pending.missing.size()) {
      finishOpen();
      return;
    }
    const MissingMedia& entry = pending.missing[pending.missingIndex];
    const std::string name = fileNameOfPath(entry.path);
    bool relinked = false;
    // Folders where the operator found earlier files are tried first, so one Locate can settle all
    // files that moved together.
    for (const std::string& folder : pending.relinkFolders) {
      const std::string candidate = joinPath(folder, name);
      if (exists(candidate)) {
        relinkMedia(candidate);
        relinked = true;
        break;
      }
    }
    if (relinked) continue;
    // Once "Remove all missing" was chosen, files not found in those folders are dropped without
    // asking.
    if (!pending.removeAllMissing) {
      askMissingMedia(entry);
      return;
    }
    dropMissingMedia();
  }
}

void ProjectHost::relinkMedia(const std::string& newPath) {
  const MissingMedia& entry = pending.missing[pending.missingIndex];
  logInfo("media relinked: " + entry.path + " -> " + newPath);
  // The qualified name calls the free function; unqualified, the member would hide it.
  tavonel::relinkMedia(pending.setup, entry.path, newPath);
  // Marks the project as unsaved once opened, since it now differs from its file.
  pending.changed = true;
  ++pending.missingIndex;
}

void ProjectHost::dropMissingMedia() {
  const MissingMedia& entry = pending.missing[pending.missingIndex];
  logInfo("missing media removed from the setup: " + entry.path);
  // Removal goes by path, so inputs renumbered by an earlier removal do not matter to the entries
  // that follow.
  removeMediaFromSetup(pending.setup, entry.path);
  pending.changed = true;
  ++pending.missingIndex;
}

void ProjectHost::askMissingMedia(const MissingMedia& entry) {
  HostPrompt p;
  p.title = "Media file not found";
  p.text = inQuotes(fileNameOfPath(entry.path)) + " could not be found.";
  p.detail = entry.path + "\n\nUsed by " + joined(entry.users, ", ") +
             ".\n\nLocate the file, or remove it so it is no longer part of the lists.";
  // Counts the entries behind this one: three missing with the first being asked gives 2.
  const size_t after = pending.missing.size() - pending.missingIndex - 1;
  if (after > 0)
    p.detail += "\n\n" + std::to_string(after) + " more missing file" + (after == 1 ? "" : "s") + " after this one.";
  // act goes by the position of the button, so this order must match its choices 0 to 3.
  p.buttons = {"Locate\u2026", "Remove", "Remove all missing", "Keep for now"};
  show(HostPromptKind::MissingMedia, std::move(p));
}

void ProjectHost::finishOpen() {
  // The missing-media question stays pending through act, so it is closed here before the project
  // is applied.
  closeHostPrompt();
  applyProject(pending.setup, pending.path, pending.dirty || pending.changed);
  // A restored session passes false, so a program start does not reorder the recent list.
  if (pending.addToRecent) {
    addRecentProject(settings.document, pending.path);
    loadRecentProjects();
  }
  storeWorkingSession(sessionToJson(app));
  // Cleared last, because the calls above read the setup and path from it.
  pending = PendingOpen{};
}

// Replaces the live session and resets all that is measured against it: saved text, dirty flag and
// history.
void ProjectHost::applyProject(const json& setup, const std::string& path, bool isDirty) {
  if (settings.document.is_object()) {
    // update copies these two from the settings into the session, so the settings must take the
    // new values first, or those of the former project would come back. Null stands for absent and
    // is skipped there.
    for (const char* key : {"outputs", "inputTabs"}) {
      const bool has = setup.is_object() && setup.contains(key);
      settings.document[key] = has ? setup.at(key) : json(nullptr);
    }
  }
  app.loadSession(setup);
  tellRefusedInputs(app);
  status.setProject(path, projectDisplayName(path));
  // Taken from the session as loaded, not from the setup passed in, so adjustments made by loading
  // do not look like edits.
  savedText = setupSnapshotText(sessionToJson(app));
  dirty = isDirty;
  status.setProjectDirty(isDirty);
  history.reset(app.undoSnapshot());
  status.setUndoRedo(false, false);
}

// Returns false when the dialog was cancelled or writing failed; the path, saved text and dirty
// flag then stay as they were.
bool ProjectHost::save(bool saveAs) {
  std::string path = status.projectPath();
  bool ask = saveAs || path.empty();
  if (!ask) {
    try {
      // A project opened under another extension, such as ".pdlx", is not overwritten: a new name
      // is asked for. A path that cannot be converted asks too.
      ask = pathFromUtf8(path).extension() != ".tvn";
    } catch (const std::exception&) {
      ask = true;
    }
  }
  if (ask) {
    path = pick(true, "Save project", saveProjectFilters(), status.projectName(), "");
    if (path.empty()) return false;
  }
  // One copy is written, compared against later and stored, so the three cannot differ.
  const json setup = sessionToJson(app);
  try {
    writeProjectFile(pathFromUtf8(path), setup, kProjectVersion);
  } catch (const std::exception& e) {
    logError("project not saved to " + path + ": " + e.what());
    notify("The project could not be saved", e.what(),
           "Choose another folder with Save as, or check that the drive is not full.");
    return false;
  }
  logInfo("project saved: " + path);
  status.setProject(path, projectDisplayName(path));
  savedText = setupSnapshotText(setup);
  dirty = false;
  status.setProjectDirty(false);
  addRecentProject(settings.document, path);
  loadRecentProjects();
  storeWorkingSession(setup);
  return true;
}

// Runs the action at once when nothing is unsaved. Otherwise it is kept until the answer: act runs
// it after a successful save or on "Don't save", and drops it on "Cancel".
void ProjectHost::confirmSave(const std::string& action, std::function<void()> then) {
  if (!status.projectDirty()) {
    if (then) then();
    return;
  }
  continuation = std::move(then);
  HostPrompt p;
  p.title = "Save your changes?";
  p.text = "Save the changes to " + inQuotes(status.projectName()) + " before " + action + "?";
  p.detail = "If you don't save, the changes since the last save are lost.";
  p.buttons = {"Save", "Don't save", "Cancel"};
  show(HostPromptKind::SaveChanges, std::move(p));
}

bool ProjectHost::canSwitchProject() {
  if (!status.onAirOrRecording()) return false;
  notify("Stop streaming and recording first",
         "Another project can only be opened (or a new one started) while Tavonel is off air.", "");
  return true;
}

void ProjectHost::loadRecentProjects() {
  std::vector<std::string> list;
  const json& d = settings.document;
  if (d.is_object()) {
    const auto r = d.find("recentProjects");
    if (r != d.end() && r->is_array()) {
      // Entries that are not text are skipped; a missing list shows as empty.
      for (const json& e : *r)
        if (e.is_string()) list.push_back(e.get<std::string>());
    }
  }
  status.setRecentProjects(std::move(list));
}

// Replaces the session without asking about unsaved changes; that question belongs to confirmSave.
// The empty path makes the project "Untitled" and leads save to ask for a name.
void ProjectHost::newProject() {
  logInfo("new project");
  applyProject(defaultSessionJson(), "", false);
  storeWorkingSession(sessionToJson(app));
}

void ProjectHost::openDialog() {
  const std::string current = status.projectPath();
  const std::string start = current.empty() ? std::string() : folderOfPath(current);
  const std::string chosen = pick(false, "Open project", openProjectFilters(), "", start);
  if (!chosen.empty()) openProject(chosen);
}

// Brings back the session kept in the settings, with its path and dirty flag. Unsaved work
// therefore still counts as unsaved, and media lost in the meantime is asked about as for a
// project file.
void ProjectHost::restoreWorkingSession() {
  const json& d = settings.document;
  std::string path;
  bool wasDirty = false;
  if (d.is_object()) {
    if (const auto p = d.find("project"); p != d.end() && p->is_string()) path = p->get<std::string>();
    if (const auto f = d.find("projectDirty"); f != d.end() && f->is_boolean()) wasDirty = f->get<bool>();
  }
  json setup = workingSessionSetup(d);
  const auto inputs = setup.find("inputs");
  const size_t count = inputs != setup.end() && inputs->is_array() ? inputs->size() : 0;
  logInfo("session restored: " + std::to_string(count) + " inputs, project " + inQuotes(projectDisplayName(path)));
  beginOpen(std::move(setup), path, wasDirty, false);
}

// ---- prompts -------------------------------------------------------------------------------

void ProjectHost::show(HostPromptKind kind, HostPrompt prompt) {
  // An empty id marks the prompt as the host's own; answers to prompts with an id are filed for
  // other parts instead.
  prompt.answer = -1;
  prompt.id.clear();
  // Set even when the prompt has to wait for the slot, which also pauses update.
  pendingPrompt = static_cast<int>(kind);
  shownPrompt = std::move(prompt);
  const HostPrompt slot = status.prompt();
  // Another part's prompt still waiting (or its answer not filed yet) keeps the slot; ours follows it.
  promptWaiting = !slot.id.empty() && (!slot.buttons.empty() || slot.answer >= 0);
  if (!promptWaiting) status.showPrompt(shownPrompt);
}

// Recognizes the host's prompt by its texts and buttons. The answer is left out, because an
// answered prompt must still match.
bool ProjectHost::slotHoldsHostPrompt(const HostPrompt& slot) const {
  return slot.id.empty() && slot.title == shownPrompt.title && slot.text == shownPrompt.text &&
         slot.detail == shownPrompt.detail && slot.buttons == shownPrompt.buttons;
}

void ProjectHost::closeHostPrompt() {
  // Resets the slot just when it holds the host's prompt, so another part's question is not wiped.
  if (pendingPrompt != 0 && !promptWaiting && slotHoldsHostPrompt(status.prompt())) status.resetPrompt();
  pendingPrompt = 0;
  promptWaiting = false;
}

void ProjectHost::dropPrompts() {
  closeHostPrompt();
  // Without its question the kept action could not be confirmed any more, so it goes too.
  continuation = nullptr;
}

// A message takes the host's single question slot and so replaces a host question still pending.
void ProjectHost::notify(const std::string& title, const std::string& text, const std::string& detail) {
  HostPrompt p;
  p.title = title;
  p.text = text;
  p.detail = detail;
  p.buttons = {"OK"};
  show(HostPromptKind::Message, std::move(p));
}

void ProjectHost::askRemoveInput(int index) {
  if (index < 0 || index >= static_cast<int>(app.inputs.size())) return;
  const bool onProgram = index == app.programIndex;
  if (onProgram && status.onAirOrRecording()) {
    notify("Input on air", "This input is on air. Put another input on Program first.", "");
    return;
  }
  const Input& in = app.inputs[static_cast<size_t>(index)];
  // An input without an id could not be found again when the answer arrives.
  if (in.id.empty()) return;
  const bool playlist = kindOf(jsonStr(in.settings, "kind")).playlist;
  // Keeps the id, not the index, since inputs may be moved or removed while the question is open.
  promptSubject = in.id;
  HostPrompt p;
  p.title = playlist ? "Remove playlist from the switcher?" : "Remove input?";
  p.text = "Input " + std::to_string(in.num) + " " + inQuotes(in.name) +
           " will be removed from the switcher, along with its audio strip.";
  p.detail = onProgram  ? "It is on Program \u2014 the next input will take its place."
             : playlist ? "The playlist and its videos are kept \u2014 add it back from the playlist editor."
                        : "You can add it again from Add Input, or press Ctrl+Z.";
  p.buttons = {"Remove", "Cancel"};
  show(HostPromptKind::RemoveInput, std::move(p));
}

void ProjectHost::askDeleteGraphic(const std::string& id) {
  std::string name;
  bool found = false;
  const json& setup = app.setup;
  if (setup.is_object()) {
    const auto graphics = setup.find("graphics");
    if (graphics != setup.end() && graphics->is_array()) {
      for (const json& g : *graphics) {
        if (!g.is_object()) continue;
        const auto gid = g.find("id");
        // An id that is missing or not text reads as empty.
        const std::string text = gid != g.end() && gid->is_string() ? gid->get<std::string>() : std::string();
        if (text != id) continue;
        found = true;
        const auto n = g.find("name");
        // A missing name becomes "Graphic"; an empty one, or one that is not text, leads to no
        // question below.
        name = n == g.end() ? "Graphic" : (n->is_string() ? n->get<std::string>() : std::string());
      }
    }
  }
  if (!found || name.empty()) return;
  if (app.isGraphicOnAir(id)) {
    notify("Graphic on air", inQuotes(name) + " is on air. Take it off air first.", "");
    return;
  }
  promptSubject = id;
  HostPrompt p;
  p.title = "Delete graphic?";
  p.text = inQuotes(name) + " will be deleted from this project.";
  p.detail = "Press Ctrl+Z to bring it back.";
  p.buttons = {"Delete", "Cancel"};
  show(HostPromptKind::DeleteGraphic, std::move(p));
}

void ProjectHost::askNewGuestLink(int index) {
  if (index < 0 || index >= static_cast<int>(app.inputs.size())) return;
  const Input& in = app.inputs[static_cast<size_t>(index)];
  promptSubject = in.id;
  HostPrompt p;
  p.title = "Make a new guest link?";
  p.text = "The current link for " + inQuotes(in.name) + " will stop working and anyone on it will be disconnected.";
  p.buttons = {"New link", "Cancel"};
  show(HostPromptKind::NewGuestLink, std::move(p));
}

void ProjectHost::askMissingProject(const std::string& path) {
  // The path is kept for act, which needs it for both Locate and removal from the list.
  missingProjectPath = path;
  HostPrompt p;
  p.title = "Project not found";
  p.text = inQuotes(projectDisplayName(path)) + " could not be found.";
  p.detail = path + "\n\nLocate the project file, or remove it from the recent list.";
  p.buttons = {"Locate\u2026", "Remove from list", "Cancel"};
  show(HostPromptKind::MissingProject, std::move(p));
}

// Takes one look at the prompt slot and handles what it finds; without an answer it returns and
// can be called again.
void ProjectHost::answer() {
  HostPrompt slot = status.prompt();
  // Another part's answer is filed and the slot freed first, so a waiting host prompt can follow
  // in this same call.
  if (slot.answer >= 0 && !slot.id.empty()) {
    status.fileAnswer(slot.id, slot.answer);
    status.resetPrompt();
    slot = HostPrompt{};
  }
  if (pendingPrompt == 0) {
    // An answered prompt nobody owns: clear it so the slot is free again.
    if (slot.answer >= 0) status.resetPrompt();
    return;
  }
  if (!promptWaiting && !slotHoldsHostPrompt(slot)) promptWaiting = true;  // pushed out by another prompt
  if (promptWaiting) {
    const bool slotFree = slot.buttons.empty() && slot.answer < 0;
    // The host's prompt goes into a free slot or replaces a foreign prompt without an id. One with
    // an id keeps the slot until it is answered.
    if (slotFree || (slot.id.empty() && !slotHoldsHostPrompt(slot))) {
      if (slot.answer >= 0) status.resetPrompt();
      status.showPrompt(shownPrompt);
      promptWaiting = false;
    }
    return;
  }
  if (slot.answer < 0) return;
  // Freed before act, which may put the next question there.
  status.resetPrompt();
  const int kind = pendingPrompt;
  act(kind, slot.answer);
}

// The choice is the position of the button. Most cases clear pendingPrompt before acting, so that
// a question they raise is not wiped; missing media leaves that to the next question or to
// finishOpen.
void ProjectHost::act(int kind, int choice) {
  switch (static_cast<HostPromptKind>(kind)) {
    case HostPromptKind::MissingMedia: {
      if (pending.missingIndex >= pending.missing.size()) {
        pendingPrompt = 0;
        return;
      }
      const std::string path = pending.missing[pending.missingIndex].path;
      if (choice == 0) {
        const std::string name = fileNameOfPath(path);
        const std::string fallback = services.videosFolder ? services.videosFolder() : userVideosFolder();
        const std::string chosen = pick(false, "Locate " + name, mediaFileFilters(path), name,
                                        locateStartFolder(path, isFolderOnDisk, fallback));
        // Cancelling the dialog leaves the entry unsettled, so the same question comes up again.
        if (!chosen.empty()) {
          // The newest folder goes to the front and is searched first for the remaining files.
          pending.relinkFolders.insert(pending.relinkFolders.begin(), folderOfPath(chosen));
          relinkMedia(chosen);
        }
      } else if (choice == 1) {
        dropMissingMedia();
      } else if (choice == 2) {
        pending.removeAllMissing = true;
        dropMissingMedia();
      } else {
        // "Keep for now" leaves the reference in the setup and does not mark the project as
        // changed.
        ++pending.missingIndex;
      }
      continueMissingMedia();
      return;
    }
    case HostPromptKind::MissingProject: {
      pendingPrompt = 0;
      if (choice == 0) {
        const std::string fallback = services.videosFolder ? services.videosFolder() : userVideosFolder();
        const std::string chosen = pick(false, "Locate " + fileNameOfPath(missingProjectPath), openProjectFilters(),
                                        "", locateStartFolder(missingProjectPath, isFolderOnDisk, fallback));
        if (!chosen.empty()) {
          // Copied into the action, since missingProjectPath may hold another path by the time the
          // save question is answered.
          const std::string gone = missingProjectPath;
          confirmSave("opening another project", [this, gone, chosen] {
            removeRecentProject(settings.document, gone);
            loadRecentProjects();
            openProject(chosen);
          });
        }
      } else if (choice == 1) {
        removeRecentProject(settings.document, missingProjectPath);
        loadRecentProjects();
        settings.save();
      }
      return;
    }
    case HostPromptKind::RemoveInput: {
      pendingPrompt = 0;
      if (choice != 0) return;
      const int index = app.findInput(promptSubject);
      if (index < 0 || index >= static_cast<int>(app.inputs.size())) return;
      // Tested again, because the input may have gone to Program or on air while the question was
      // open.
      if (index == app.programIndex && status.onAirOrRecording()) {
        notify("Input on air", "This input is on air. Put another input on Program first.", "");
        return;
      }
      const Input& in = app.inputs[static_cast<size_t>(index)];
      logInfo("input removed: " + in.name);
      if (in.settings.is_object()) {
        const auto m = in.settings.find("meetingId");
        // The meeting is ended before the removal, while the reference to the input's settings is
        // still valid.
        if (kindOf(jsonStr(in.settings, "kind")).ownsMeeting && m != in.settings.end() && m->is_string() &&
            !m->get<std::string>().empty() && services.deleteMeeting)
          services.deleteMeeting(m->get<std::string>());
      }
      // Records edits made since the last update as their own step, so undo brings back the input
      // without losing them.
      history.record(app.undoSnapshot());
      app.removeInput(index);
      // Lets the next update run at once and record the removal as an undo step.
      lastUpdate = -1;
      return;
    }
    case HostPromptKind::DeleteGraphic: {
      pendingPrompt = 0;
      // The graphic may have gone on air since the question was asked; then nothing is deleted.
      if (choice != 0 || app.isGraphicOnAir(promptSubject)) return;
      logInfo("graphic deleted: " + promptSubject);
      history.record(app.undoSnapshot());
      app.removeGraphic(promptSubject);
      lastUpdate = -1;
      return;
    }
    case HostPromptKind::SaveChanges: {
      pendingPrompt = 0;
      // Moved out before it runs, because the action may itself ask to save and set a new
      // continuation.
      std::function<void()> then = std::move(continuation);
      continuation = nullptr;
      if (choice == 0) {
        // A failed or cancelled save does not run the action, so the unsaved changes stay in the
        // session.
        if (save(false) && then) then();
      } else if (choice == 1) {
        if (then) then();
      }
      return;
    }
    case HostPromptKind::NewGuestLink: {
      pendingPrompt = 0;
      if (choice != 0) return;
      const int index = app.findInput(promptSubject);
      // If the input was removed in the meantime, nothing is requested.
      if (index >= 0) status.requestInput(index, "calllinknew", -1);
      return;
    }
    default:
      // Plain messages end here: "OK" has nothing more to do.
      pendingPrompt = 0;
      return;
  }
}

}  // namespace tavonel
