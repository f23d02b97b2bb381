#include "app/platform/midi/actions.h"

namespace tavonel::platform {

const std::vector<ActionInfo>& actionCatalogue() {
  // A function-local static: the first caller builds the rows, whichever thread it is on.
  static const std::vector<ActionInfo> rows = {
      {"cut", "Cut", false, ""},
      {"take", "Take (transition)", false, ""},
      {"preview", "Input to Preview", false, "input"},
      {"cutDirect", "Cut input to Program", false, "input"},
      {"transition", "Select transition", false, "transition"},
      {"toggleKey", "Graphics slot on / off", false, "slot"},
      {"clearGfx", "All graphics off", false, ""},
      {"record", "Record on / off", false, ""},
      {"stream", "Go Live on / off", false, ""},
      {"captions", "Live captions on / off", false, ""},
      {"punchIn", "Punch-in (zoom on a big moment)", false, ""},
      {"markHighlight", "Mark a highlight", false, ""},
      {"replayMarkIn", "Replay: Mark In", false, ""},
      {"replayMarkOut", "Replay: Mark Out and save", false, ""},
      {"dataNext", "Data graphics: next row", false, ""},
      {"dataPrev", "Data graphics: previous row", false, ""},
      {"slideNext", "Slides: next slide", false, ""},
      {"slidePrev", "Slides: previous slide", false, ""},
      {"muteChannel", "Mute / unmute a mixer channel", false, "channel"},
      {"tbar", "T-bar", true, ""},
      {"channelFader", "Mixer channel fader", true, "channel"},
      {"masterFader", "Master fader", true, ""},
  };
  return rows;
}

const ActionInfo* findAction(const std::string& id) {
  for (const ActionInfo& a : actionCatalogue()) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

}  // namespace tavonel::platform
