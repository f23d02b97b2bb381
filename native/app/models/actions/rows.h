#pragma once
// What an action is, wherever it is named: the rows of the action table (app/host/actions.h) take their
// label, continuous flag and parameter kind from here, and so do the lists of the surfaces that offer
// them (the MIDI catalogue, the input triggers, the keyboard shortcuts), each adding only what is its
// own (its order, a trigger's stored id, a shortcut's group and chord, a label of its own where the
// surface says it its way). An action no fixed list names describes itself when its owner adds it.
//
//   actionRows ()             every action a list names, built once on first use (from any thread)
//   findActionRow (id)        the row of an id (exact), or null
//   triggerActionRows ()      the actions an input trigger can run, in the order the editor lists them:
//                             the id a rule stores, the action it runs, the editor's own label or null
//   findTriggerActionRow (id) the trigger row of a stored id, or null
#include <string>
#include <vector>

namespace tavonel::action_rows {

// What a call's target names: "" (none), "input" (an input), "transition" (a transition id), "slot"
// (a GFX slot number) or "channel" (a mixer channel id).
struct ActionRow {
  const char* id;
  const char* label;
  bool continuous;  // a fader or lever: the call's value is its position
  const char* parameter;
};

const std::vector<ActionRow>& actionRows();
const ActionRow* findActionRow(const std::string& id);

struct TriggerActionRow {
  const char* id;      // the text a rule stores
  const char* action;  // the action it runs
  const char* label;   // the triggers editor's own label; null: the action's
};

const std::vector<TriggerActionRow>& triggerActionRows();
const TriggerActionRow* findTriggerActionRow(const std::string& id);

}  // namespace tavonel::action_rows
