#pragma once
// What the project host needs beyond the application state's session document: the prompt slot,
// the open project as the interface shows it, the on-air status and the per-input requests
// (HostStatus), and the services it calls (HostServices: the file dialog, the meeting service, the
// file test). The program entry binds them to the real ones; tests bind fakes.
// Everything here runs on the interface thread.
#include <functional>
#include <string>
#include <vector>

#include "app/session/prompt.h"

namespace tavonel {

// The application state's pending confirm prompt as the host sees it.
using HostPrompt = Prompt;

class HostStatus {
 public:
  virtual ~HostStatus() = default;

  // The prompt slot.
  virtual HostPrompt prompt() const = 0;
  virtual void showPrompt(const HostPrompt& prompt) = 0;  // replaces whatever the slot holds
  virtual void resetPrompt() = 0;
  virtual void fileAnswer(const std::string& id, int answer) = 0;  // remembered answers by prompt id

  // The open project as the interface shows it.
  virtual std::string projectPath() const = 0;
  virtual std::string projectName() const = 0;
  virtual bool projectDirty() const = 0;
  virtual void setProject(const std::string& path, const std::string& name) = 0;
  virtual void setProjectDirty(bool dirty) = 0;
  virtual void setUndoRedo(bool undoAvailable, bool redoAvailable) = 0;
  virtual void setRecentProjects(std::vector<std::string> paths) = 0;

  // Streaming or recording.
  virtual bool onAirOrRecording() const = 0;
  // A per-input request for the frame loop ({input index, kind, value}).
  virtual void requestInput(int index, const std::string& kind, double value) = 0;
};

struct FileFilter {
  std::string label;    // "Tavonel project"
  std::string pattern;  // "*.tvn"
};

struct HostServices {
  // A modal file dialog; the chosen path, or empty when cancelled.
  std::function<std::string(bool save, const std::string& title, const std::vector<FileFilter>& filters,
                            const std::string& fileName, const std::string& startFolder)>
      pickFile;
  // Ends a hosted meeting whose input was removed; may be empty.
  std::function<void(const std::string& meetingId)> deleteMeeting;
  // Whether a file or folder exists; empty means the file system's own answer.
  std::function<bool(const std::string& utf8Path)> pathExists;
  // The user's Videos folder, where a Locate dialog starts when nothing nearer exists; empty: the
  // XDG one.
  std::function<std::string()> videosFolder;
};

struct AppState;

// The status the running program keeps in its application state.
class AppStateHostStatus final : public HostStatus {
 public:
  explicit AppStateHostStatus(AppState& app) : app_(app) {}
  HostPrompt prompt() const override;
  void showPrompt(const HostPrompt& prompt) override;
  void resetPrompt() override;
  void fileAnswer(const std::string& id, int answer) override;
  std::string projectPath() const override;
  std::string projectName() const override;
  bool projectDirty() const override;
  void setProject(const std::string& path, const std::string& name) override;
  void setProjectDirty(bool dirty) override;
  void setUndoRedo(bool undoAvailable, bool redoAvailable) override;
  void setRecentProjects(std::vector<std::string> paths) override;
  bool onAirOrRecording() const override;
  void requestInput(int index, const std::string& kind, double value) override;

 private:
  AppState& app_;
};

}  // namespace tavonel
