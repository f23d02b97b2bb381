#pragma once
// What the project host needs of the rest of the main program, kept narrow so the host can be
// driven on its own: the application state it reads and changes (HostSession) and the services it
// calls (HostServices: the file dialog, the meeting service, the file test).
//
// The program entry binds these to the real application state and pickers; tests bind fakes.
// Everything here runs on the interface thread.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel {

// The application state's one pending confirm prompt as the host sees it. No prompt is pending
// while it has no buttons; `answer` is -1 until a button is chosen; prompts of other parts of the
// program carry a non-empty `id`.
struct HostPrompt {
  std::string title;
  std::string text;
  std::string detail;
  std::vector<std::string> buttons;
  int answer = -1;
  std::string id;
};

// One switcher input as the host's prompts describe it.
struct HostInput {
  std::string id;
  std::string name;
  int num = 0;
  nlohmann::json settings;  // the input's stored description
};

class HostSession {
 public:
  virtual ~HostSession() = default;

  // The prompt slot.
  virtual HostPrompt prompt() const = 0;
  virtual void showPrompt(const HostPrompt& prompt) = 0;  // replaces whatever the slot holds
  virtual void resetPrompt() = 0;
  virtual void fileAnswer(const std::string& id, int answer) = 0;  // promptAnswers[id] = answer

  // The open project as the interface shows it.
  virtual std::string projectPath() const = 0;
  virtual std::string projectName() const = 0;
  virtual bool projectDirty() const = 0;
  virtual void setProject(const std::string& path, const std::string& name) = 0;
  virtual void setProjectDirty(bool dirty) = 0;
  virtual void setUndoRedo(bool undoAvailable, bool redoAvailable) = 0;
  virtual void setRecentProjects(std::vector<std::string> paths) = 0;
  virtual bool onAirOrRecording() const = 0;

  // The session document.
  virtual void loadSession(const nlohmann::json& setup) = 0;
  virtual nlohmann::json sessionToJson() const = 0;  // the saved form a project holds
  virtual std::string changeText() const = 0;         // what one undo step restores
  virtual void applyChangeText(const std::string& text) = 0;
  virtual nlohmann::json& setup() = 0;                // the live session document

  // Inputs and graphics.
  virtual int inputCount() const = 0;
  virtual int programIndex() const = 0;
  virtual HostInput input(int index) const = 0;
  virtual int findInput(const std::string& id) const = 0;  // -1 when none
  virtual void removeInput(int index) = 0;
  virtual void deleteGraphic(const std::string& id) = 0;
  virtual bool isGraphicOnAir(const std::string& id) const = 0;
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
  // The user's Videos folder, where a Locate dialog starts when nothing nearer exists; empty: none.
  std::function<std::string()> videosFolder;
};

}  // namespace tavonel
