/*
 * Builds a fixed list of actions once, looking up each id in the described action table, then
 * hands out a reference to the list and pointers into it; these stay good while the program runs,
 * because nothing alters the list after it is built.
 */
#include "app/platform/midi/actions.h"

#include "app/models/actions/rows.h"

namespace tavonel::platform {

const std::vector<ActionInfo>& actionCatalogue() {
  // A function-local static: the first caller builds the rows, whichever thread it is on.
  static const std::vector<ActionInfo> rows = [] {
    static const char* const ids[] = {
        "cut",          "take",          "preview",      "cutDirect",   "transition", "toggleKey",
        "clearGfx",     "record",        "stream",       "captions",    "punchIn",    "markHighlight",
        "replayMarkIn", "replayMarkOut", "dataNext",     "dataPrev",    "slideNext",  "slidePrev",
        "muteChannel",  "tbar",          "channelFader", "masterFader",
    };
    std::vector<ActionInfo> out;
    for (const char* id : ids) {
      const action_rows::ActionRow* a = action_rows::findActionRow(id);
      // An id without a row in the table is left out, so the list can be shorter than the ids
      // above.
      if (a) out.push_back({a->id, a->label, a->continuous, a->parameter});
    }
    return out;
  }();
  return rows;
}

const ActionInfo* findAction(const std::string& id) {
  for (const ActionInfo& a : actionCatalogue()) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

}  // namespace tavonel::platform
