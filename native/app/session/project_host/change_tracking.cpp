// Unsaved changes, the undo history and the working session kept in the settings.
#include <chrono>
#include <utility>

#include "app/session/project.h"
#include "app/session/session_doc.h"
#include "app/session/project_host/project_host.h"
#include "app/shell/log.h"

namespace tavonel {

using nlohmann::json;

namespace {

// Whether an undo text contains an input with this id. Text that does not parse yields a discarded
// value, which is no object and so answers false.
bool targetHoldsInput(const std::string& target, const std::string& id) {
  const json doc = json::parse(target, nullptr, false);
  if (!doc.is_object()) return false;
  const auto inputs = doc.find("inputs");
  if (inputs == doc.end() || !inputs->is_array()) return false;
  for (const json& in : *inputs) {
    if (!in.is_object()) continue;
    const auto i = in.find("id");
    if (i != in.end() && i->is_string() && i->get<std::string>() == id) return true;
  }
  return false;
}

}  // namespace

// Makes text the current state and the former one the newest undo step. With current A, recording
// B gives undo [A] and current B. Equal text changes nothing, so repeated calls without an edit
// keep the redo steps; a real edit clears them.
bool ProjectHistory::record(const std::string& text) {
  if (text == current) return false;
  undo.push_back(std::move(current));
  while (undo.size() > limit) undo.pop_front();
  redo.clear();
  current = text;
  return true;
}

// Empties both lists so that undo cannot step back into the session before.
void ProjectHistory::reset(std::string text) {
  undo.clear();
  redo.clear();
  current = std::move(text);
}

double ProjectHost::now() const {
  return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
}

void ProjectHost::update() { update(now()); }

// Refreshes the dirty flag, undo history and stored session, at most every half second. It pauses
// while a host prompt is pending; a negative lastUpdate lets the next call through at once.
void ProjectHost::update(double nowSeconds) {
  if (pendingPrompt != 0) return;
  if (lastUpdate >= 0 && nowSeconds - lastUpdate < 0.5) return;
  lastUpdate = nowSeconds;

  json& live = app.setup;
  if (settings.document.is_object() && live.is_object()) {
    // The settings are the source of these two members. They are copied in before the texts below
    // are taken, so that a change to them counts as unsaved and becomes an undo step.
    for (const char* key : {"outputs", "inputTabs"}) {
      const auto m = settings.document.find(key);
      // A member the settings do not hold (or hold as null after a setup without it) leaves the
      // session alone; copying null in would mark an untouched project as changed.
      if (m != settings.document.end() && !m->is_null()) live[key] = *m;
    }
  }

  const json setup = sessionToJson(app);
  const std::string projectText = setupSnapshotText(setup);
  // The flag carried over from opening stays until a save or another project clears it; without
  // it, editing back to the saved text makes the project clean again.
  const bool nowDirty = dirty || projectText != savedText;
  status.setProjectDirty(nowDirty);

  history.record(app.undoSnapshot());
  status.setUndoRedo(!history.undo.empty(), !history.redo.empty());

  std::string key = projectText;
  key += nowDirty ? "1" : "0";
  key += status.projectPath();
  // The project text leaves out "session", so the graphics state is added to the key: a graphic
  // going on air is stored without marking the project as changed.
  json gfx = nullptr;
  if (setup.is_object()) {
    const auto s = setup.find("session");
    if (s != setup.end() && s->is_object()) {
      const auto g = s->find("gfx");
      if (g != s->end()) gfx = *g;
    }
  }
  key += gfx.dump(-1, ' ', false, json::error_handler_t::replace);
  // The settings are written just when something in the key differs, not at every pass.
  if (key != lastStoredKey) {
    lastStoredKey = std::move(key);
    storeWorkingSession(setup);
  }
}

void ProjectHost::storeWorkingSession(const json& setup) {
  // The qualified name reaches the free function, which this member of the same name hides.
  tavonel::storeWorkingSession(settings.document, setup, status.projectPath(), status.projectDirty());
  settings.save();
}

// Moves one step through the history, then applies the text reached. With undo [A, B] and current
// C, undo leaves undo [A], current B and redo [C].
void ProjectHost::undoRedo(bool undo) {
  const std::string text = app.undoSnapshot();
  std::string target;
  bool moved = false;
  if (undo) {
    // An edit made since the last update becomes a step of its own first, so undo takes back that
    // edit and not the one before it.
    history.record(text);
    if (!history.undo.empty()) {
      history.redo.push_back(std::move(history.current));
      history.current = std::move(history.undo.back());
      history.undo.pop_back();
      moved = true;
    }
  } else if (text == history.current && !history.redo.empty()) {
    // Redo is possible just while the session still equals the current step; an edit since then
    // rules it out.
    history.undo.push_back(std::move(history.current));
    history.current = std::move(history.redo.back());
    history.redo.pop_back();
    moved = true;
  }
  if (!moved) return;
  target = history.current;

  if (status.onAirOrRecording()) {
    const int program = app.programIndex;
    const std::string programId =
        program >= 0 && program < static_cast<int>(app.inputs.size()) ? app.inputs[static_cast<size_t>(program)].id : std::string();
    // On air, a step that would take away the input on Program is reversed in the history before
    // anything is applied.
    if (!programId.empty() && !targetHoldsInput(target, programId)) {
      if (undo) {
        if (!history.redo.empty()) {
          history.undo.push_back(std::move(history.current));
          history.current = std::move(history.redo.back());
          history.redo.pop_back();
        }
      } else if (!history.undo.empty()) {
        history.redo.push_back(std::move(history.current));
        history.current = std::move(history.undo.back());
        history.undo.pop_back();
      }
      notify("Not while it is on air", std::string(undo ? "Undo" : "Redo") + " would remove the input on Program.",
             "Put another input on Program first, or stop streaming and recording.");
      return;
    }
  }

  applySessionInputs(app, target);
  // The screen outputs and the input tabs live in the settings, which the frame loop and the next
  // update read them from: the step is taken there too, or the edit would come straight back.
  if (settings.document.is_object() && app.setup.is_object()) {
    for (const char* key : {"outputs", "inputTabs"}) {
      const auto m = app.setup.find(key);
      if (m != app.setup.end() && !m->is_null()) settings.document[key] = *m;
    }
  }
  logInfo(undo ? "undo" : "redo");
  // Lets the next update run at once and refresh the dirty and undo flags.
  lastUpdate = -1;
}

}  // namespace tavonel
