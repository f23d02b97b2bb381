/*
 * Keeps two constant tables of action descriptions and finds a row in either one by its text id.
 * The trigger table carries no parameter kind or continuous flag of its own: its middle column is
 * an id of the first table, so the way from a stored trigger id to the full description is through
 * both lookups. Each table is built on first use and not changed afterwards, so references and
 * pointers handed out stay good for the rest of the run.
 */
#include "app/models/actions/rows.h"

namespace tavonel::action_rows {

const std::vector<ActionRow>& actionRows() {
  // Function-local statics: the first caller builds the rows, whichever thread it is on.
  static const std::vector<ActionRow> rows = {
      // The switcher.
      {"cut", "Cut", false, ""},
      {"take", "Take (transition)", false, ""},
      {"fxFade", "Take with Fade", false, ""},
      {"fxWipe", "Take with Wipe", false, ""},
      {"transition", "Select transition", false, "transition"},
      {"preview", "Input to Preview", false, "input"},
      {"cutDirect", "Cut input to Program", false, "input"},
      {"takeTo", "Take to input (transition)", false, "input"},
      {"tbar", "T-bar", true, ""},
      {"toggleKey", "Graphics slot on / off", false, "slot"},
      {"gfxOn", "Graphics slot on", false, "slot"},
      {"gfxOff", "Graphics slot off", false, "slot"},
      {"clearGfx", "All graphics off", false, ""},
      {"slideNext", "Slides: next slide", false, ""},
      {"slidePrev", "Slides: previous slide", false, ""},
      {"openSettings", "Open Settings", false, ""},
      {"openAddInput", "Add Input", false, ""},
      {"openGraphics", "Graphics editor", false, ""},
      {"openOutputs", "Outputs", false, ""},
      {"openPortrait", "Portrait & captions", false, ""},
      // Recording, streaming and what is marked on air.
      {"record", "Record on / off", false, ""},
      {"startRecording", "Start recording", false, ""},
      {"stopRecording", "Stop recording", false, ""},
      {"screenshot", "Screenshot Program", false, ""},
      {"replayMarkIn", "Replay: Mark In", false, ""},
      {"replayMarkOut", "Replay: Mark Out and save", false, ""},
      {"stream", "Go Live on / off", false, ""},
      {"startStreaming", "Go Live", false, ""},
      {"stopStreaming", "Stop streaming", false, ""},
      {"captions", "Live captions on / off", false, ""},
      {"punchIn", "Punch-in (zoom on a big moment)", false, ""},
      {"markHighlight", "Mark a highlight", false, ""},
      {"dataNext", "Data graphics: next row", false, ""},
      {"dataPrev", "Data graphics: previous row", false, ""},
      {"bibleDock", "Show / hide Bible Show", false, ""},
      // Playback and the mixer.
      {"playInput", "Play input (video / playlist)", false, "input"},
      {"pauseInput", "Pause input", false, "input"},
      {"muteChannel", "Mute / unmute a mixer channel", false, "channel"},
      {"channelFader", "Mixer channel fader", true, "channel"},
      {"masterFader", "Master fader", true, ""},
  };
  return rows;
}

// Walks the table in order and compares by text, so if an id were ever listed twice the first row
// would win. The pointer leads into the static table: the caller does not own it.
const ActionRow* findActionRow(const std::string& id) {
  for (const ActionRow& r : actionRows())
    if (id == r.id) return &r;
  return nullptr;
}

const std::vector<TriggerActionRow>& triggerActionRows() {
  // The middle column must match an id in actionRows() letter for letter, or the second lookup
  // gives null. The two ids can differ: "cutTo" runs "cutDirect", and findActionRow("cutTo") finds
  // nothing.
  static const std::vector<TriggerActionRow> rows = {
      {"takeTo", "takeTo", nullptr},
      {"cutTo", "cutDirect", "Cut to input"},
      {"previewInput", "preview", "Put input on Preview"},
      {"playInput", "playInput", nullptr},
      {"pauseInput", "pauseInput", nullptr},
      {"gfxOn", "gfxOn", nullptr},
      {"gfxOff", "gfxOff", nullptr},
      {"clearGfx", "clearGfx", nullptr},
      {"startRecording", "startRecording", nullptr},
      {"stopRecording", "stopRecording", nullptr},
      {"startStreaming", "startStreaming", nullptr},
      {"stopStreaming", "stopStreaming", nullptr},
      {"punchIn", "punchIn", nullptr},
      {"markHighlight", "markHighlight", "Mark a highlight (while recording)"},
  };
  return rows;
}

// Searches the first column only: "previewInput" finds a row, while "preview", the action it runs,
// gives null. The label of a found row can be null too, as for "takeTo", whose text is then the
// action's "Take to input (transition)".
const TriggerActionRow* findTriggerActionRow(const std::string& id) {
  for (const TriggerActionRow& r : triggerActionRows())
    if (id == r.id) return &r;
  return nullptr;
}

}  // namespace tavonel::action_rows
