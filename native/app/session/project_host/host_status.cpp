/*
 * Forwards the host's status calls to fields of the application state, holding no state of its
 * own. The referenced state must therefore outlive this object, and changes made elsewhere show at
 * the next call.
 */
#include "app/session/project_host/host_status.h"

#include "app/session/app_state.h"

namespace tavonel {

// Returns a copy: changing it does not touch the slot until showPrompt writes it back.
HostPrompt AppStateHostStatus::prompt() const { return app_.prompts; }
void AppStateHostStatus::showPrompt(const HostPrompt& p) { app_.prompts = p; }
// A default prompt is what marks the slot as free.
void AppStateHostStatus::resetPrompt() { app_.prompts = Prompt{}; }
void AppStateHostStatus::fileAnswer(const std::string& id, int answer) { app_.promptAnswers[id] = answer; }
std::string AppStateHostStatus::projectPath() const { return app_.projectPath; }
std::string AppStateHostStatus::projectName() const { return app_.projectName; }
bool AppStateHostStatus::projectDirty() const { return app_.projectDirty; }
void AppStateHostStatus::setProject(const std::string& path, const std::string& name) {
  app_.projectPath = path;
  app_.projectName = name;
}
void AppStateHostStatus::setProjectDirty(bool dirty) { app_.projectDirty = dirty; }
void AppStateHostStatus::setUndoRedo(bool u, bool r) {
  app_.undoAvailable = u;
  app_.redoAvailable = r;
}
void AppStateHostStatus::setRecentProjects(std::vector<std::string> paths) { app_.recentProjects = std::move(paths); }
bool AppStateHostStatus::onAirOrRecording() const { return app_.onAir || app_.recording; }
// Requests are queued in order, so several for one input can wait together.
void AppStateHostStatus::requestInput(int index, const std::string& kind, double value) {
  app_.inputRequests.push_back({index, kind, value});
}

}  // namespace tavonel
