#pragma once
// The action table: what the operator's surfaces (keyboard shortcuts, input triggers, MIDI controls,
// the web remote) carry out, each row added by the feature that owns what it does. A surface maps its
// own texts (a shortcut's name, a trigger's action, a MIDI mapping's action, a remote command) to an
// action id and runs the row; no surface carries an action out by itself.
//
//   Action        id, label, continuous (follows a position) or not, run, parameter (what its target is)
//   listedAction (id, run)   the row of an action the surfaces' fixed lists name: its label, flag
//                 and parameter as those lists read them (app/models/actions/rows.h)
//   ActionCall    what the surface hands over: the target, the value, who asked
//   ActionTable   add (an id has one owner), find, run
#include <functional>
#include <string>
#include <vector>

namespace tavonel::host {

struct FrameView;

// Who asked, as a call's `from` says it (the log and the rows that answer a surface differently).
inline constexpr const char* kFromKeyboard = "keyboard";
inline constexpr const char* kFromTrigger = "trigger";
inline constexpr const char* kFromMidi = "MIDI";
inline constexpr const char* kFromWebRemote = "web remote";

// What runs an action: its target (an input id, a graphics slot, a mixer channel, a transition id) and
// its value (a continuous action's position, a duration, an input number), and the surface that asked.
struct ActionCall {
  std::string target;
  double value = 1;
  std::string from;
};

using ActionRun = std::function<void(FrameView&, const ActionCall&)>;

struct Action {
  std::string id;
  std::string label;
  bool continuous = false;  // a fader or lever: the call's value is its position
  ActionRun run;
  // What the call's target names: "" (none), "input", "transition", "slot" or "channel".
  std::string parameter;
};

// An action named by the surfaces' lists; an id none of them names gets its id as its label.
Action listedAction(const std::string& id, ActionRun run);

// One table of actions for every surface that runs them. An id has one owner: a second row of an id is
// refused (and said in the log).
class ActionTable {
 public:
  bool add(Action action);
  const Action* find(const std::string& id) const;
  // False when no action has the id.
  bool run(const std::string& id, const ActionCall& call, FrameView& view) const;
  const std::vector<Action>& all() const { return actions_; }

 private:
  std::vector<Action> actions_;
};

// How a surface runs an action where it has no frame view of its own to hand (the table and the view
// bound by the step that calls it); false for an id no row has.
using ActionRunner = std::function<bool(const std::string& id, const ActionCall& call)>;

}  // namespace tavonel::host
