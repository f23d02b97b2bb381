#pragma once
// The project host: the one owner of the open project's life cycle.
//
//   openProject / beginOpen     read a project (or the restored working session), walk its missing
//                               media files one prompt at a time, then apply it
//   applyProject                put a setup into the application state as the saved state
//   save                        write the project file, asking for a path when it has no ".tvn" one
//   confirmSave                 "Save your changes?" before another project replaces this one
//   askRemoveInput, askDeleteGraphic, askNewGuestLink, askMissingProject, notify   the host's prompts
//   answer                      every frame: acts on the answered prompt, files other parts' answers
//   update                      every frame: unsaved-changes flag, undo steps, working session
//   undoRedo                    one step back or forward, refused when it would take Program away
//                               while streaming or recording
//   restoreWorkingSession       what the program entry runs at start to resume the last session
//
// The host speaks to the operator through the state's single prompt slot. That slot is shared with
// other parts of the program: a host prompt never overwrites another part's waiting prompt (it is
// shown once the slot is free), and a host prompt that another part's prompt pushed out is shown
// again afterwards, so neither side waits for an answer that can never come.
//
// The session document, inputs and graphics are the application state's own; the prompt slot, the
// project status and the on-air flags are reached through HostStatus (host_status.h).
//
// Interface thread only.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/session/media_refs.h"
#include "app/session/project_host/host_status.h"
#include "app/session/settings.h"
#include "sys/clock.h"

namespace tavonel {

// The program version written into saved projects.
inline constexpr const char* kProjectVersion = "3.0.2";

// The undo history: change texts, the oldest first; at most `limit` undo steps.
struct ProjectHistory {
  size_t limit = 80;
  std::deque<std::string> undo;
  std::deque<std::string> redo;  // the most recently undone last
  std::string current;

  // Records a change; false when the text is the one the history stands at.
  bool record(const std::string& text);
  void reset(std::string text);
};

// What the host's pending prompt is about.
enum class HostPromptKind : int {
  None = 0,
  MissingMedia = 1,
  MissingProject = 2,
  RemoveInput = 3,
  DeleteGraphic = 4,
  Message = 5,
  SaveChanges = 6,
  NewGuestLink = 7,
};

// A project being opened while its missing media are walked.
struct PendingOpen {
  nlohmann::json setup;
  std::string path;  // empty for a session without a project file
  bool dirty = false;
  bool addToRecent = false;
  std::vector<MissingMedia> missing;
  size_t missingIndex = 0;
  std::vector<std::string> relinkFolders;  // newest first
  bool removeAllMissing = false;
  bool changed = false;
};

struct ProjectHost {
  ProjectHost(AppState& app, HostStatus& status, Settings& settings, HostServices services,
              const sys::Clock& clock);
  ProjectHost(const ProjectHost&) = delete;
  ProjectHost& operator=(const ProjectHost&) = delete;

  AppState& app;
  HostStatus& status;
  Settings& settings;
  HostServices services;
  const sys::Clock& clock;

  std::string savedText;
  bool dirty = false;
  std::string lastStoredKey;
  double lastUpdate = -1;
  ProjectHistory history;
  std::function<void()> continuation;
  int pendingPrompt = 0;
  std::string promptSubject;
  PendingOpen pending;
  std::string missingProjectPath;

  // The host's prompt as last shown, and whether it waits for the slot to be free again.
  HostPrompt shownPrompt;
  bool promptWaiting = false;

  // Opening and saving.
  bool openProject(const std::string& path);
  void beginOpen(nlohmann::json setup, const std::string& path, bool dirty, bool addToRecent);
  void applyProject(const nlohmann::json& setup, const std::string& path, bool dirty);
  bool save(bool saveAs);
  void confirmSave(const std::string& action, std::function<void()> then);
  bool canSwitchProject();
  void loadRecentProjects();
  void newProject();
  void openDialog();
  // Restores the working session the settings hold: the stored setup, project path and dirty flag.
  void restoreWorkingSession();

  // Prompts.
  void askRemoveInput(int index);
  void askDeleteGraphic(const std::string& id);
  void askNewGuestLink(int index);
  void askMissingProject(const std::string& path);
  void notify(const std::string& title, const std::string& text, const std::string& detail);
  void answer();
  // The program ends with nobody to answer (a close signal): the host's prompt is dropped unanswered,
  // with what it would have done next, so the last update stores the working session as it stands.
  void dropPrompts();

  // Change tracking and undo.
  void update(double nowSeconds);
  void update();  // at the clock's time
  void undoRedo(bool undo);
  void storeWorkingSession(const nlohmann::json& setup);

  // Seconds on the host's clock.
  double now() const;

 private:
  void continueMissingMedia();
  void relinkMedia(const std::string& newPath);
  void dropMissingMedia();
  void askMissingMedia(const MissingMedia& entry);
  void finishOpen();
  void show(HostPromptKind kind, HostPrompt prompt);
  void closeHostPrompt();
  bool slotHoldsHostPrompt(const HostPrompt& slot) const;
  void act(int kind, int choice);
  std::string pick(bool save, const std::string& title, const std::vector<FileFilter>& filters,
                   const std::string& fileName, const std::string& startFolder);
  bool exists(const std::string& path) const;
};

// Dialog filters.
const std::vector<FileFilter>& saveProjectFilters();
const std::vector<FileFilter>& openProjectFilters();
std::vector<FileFilter> mediaFileFilters(const std::string& path);

// The file name of a path text as stored (Windows-form texts split at "\" and "/", others at "/").
std::string fileNameOfPath(const std::string& path);

// Where a Locate dialog starts: the path's folder or the nearest of its ancestors that exists
// (eight folders at most, never above the root), else `fallback`.
std::string locateStartFolder(const std::string& path, const std::function<bool(const std::string&)>& isFolder,
                              const std::string& fallback);

// The user's Videos folder (XDG user directories, else ~/Videos); empty when unknown.
std::string userVideosFolder();

}  // namespace tavonel
