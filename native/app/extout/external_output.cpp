/*
 * Each frame turns the settings into a list of playout options and compares it with the list last
 * applied; only a difference opens, restarts or closes the output. Starting opens the section
 * before the player, and stopping ends the player before the section closes. While the section is
 * open, the reader state fetched with the heartbeat decides both the sound feed and the picture
 * size asked of the engine. What must last between frames lives in ExternalOutput. The status is
 * published near the end, so the edge into playing is judged on the state just published.
 */
#include "app/extout/external_output.h"

#include <algorithm>
#include <cmath>

#include "app/platform/cards/output_choice.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "protocol/feed_sections.h"

namespace tavonel::extout {

using nlohmann::json;

namespace {

std::string sizeText(int32_t w, int32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// The size text only picks the log line, so an empty one must come with 0 by 0, which is the
// command to stop.
void tellEngine(ExternalOutputFrame& f, const std::string& size, int32_t w, int32_t h) {
  if (f.send) f.send({{"cmd", "decklink_program"}, {"width", w}, {"height", h}});
  if (size.empty()) logInfo("External output: the engine stops sending Program");
  else logInfo("External output: the engine sends Program at " + size);
}

// Warns once per change to playing when the card's rate is neither Program's nor twice it.
void checkRate(ExternalOutput& out, ExternalOutputFrame& f, const json& status) {
  const int64_t n = platform::jsonIntOr(status, "fpsN", 0), d = platform::jsonIntOr(status, "fpsD", 1);
  const double card = d == 0 ? 0.0 : double(n) / double(d);
  const int64_t programDen = std::max<int64_t>(1, f.fpsDen);
  const double program = double(f.fpsNum) / double(programDen);
  // 25 against 30000/1001 is off by about 4.97, and by more from twice that, so it counts; 30 is
  // off by 0.03 and passes. A card rate of 0 is unknown and never counts.
  out.rateMismatch = card > 0 && std::fabs(card - program) > 0.05 && std::fabs(card - 2 * program) > 0.05;
  const std::string mode = jsonStringOr(status, "mode", "this format");
  if (out.rateMismatch) {
    const std::string body = "The card plays " + platform::fpsText(n, d) + " frames a second (" + mode +
                             ") but Program runs at " + platform::fpsText(f.fpsNum, programDen) +
                             ". Set Settings \u2192 Video \u2192 Frame rate to the card's rate for smooth motion.";
    logWarn("External output: " + body);
    postNotice(f.app.notices, "", 2, "Frame rate mismatch", body, 12);
  }
  logInfo("External output: on air, " + jsonStr(status, "mode") + " on " + jsonStr(status, "device"));
}

}  // namespace

std::vector<std::string> playoutOptions(const json& decklink, const std::string& sectionName) {
  std::vector<std::string> options = platform::decklinkPlayoutArgs(decklink);
  // The run opens the section it is named; the program's own name is the run's default.
  const std::string name = sectionName.empty() ? platform::decklinkSectionName() : sectionName;
  if (name != protocol::kDeckLinkSectionName) {
    options.push_back("--shm");
    options.push_back(name);
  }
  return options;
}

void runExternalOutput(ExternalOutput& out, ExternalOutputFrame& f) {
  AppState& app = f.app;
  // 1. What the outputs page reads: the route, the scan and its answer.
  app.externalOutputAvailable = !platform::decklinkOutputRoute().empty();
  app.cardScanRunning = platform::outputCardScanRunning();
  if (json cards; platform::takeOutputCardScan(cards)) app.outputCards = std::move(cards);

  // 2-3. Wanted, and the options that make the change key.
  json decklink = json::object();
  // Anything but an object under "decklink" leaves the empty object, which reads as switched off.
  if (f.settings.is_object())
    if (auto it = f.settings.find("decklink"); it != f.settings.end() && it->is_object()) decklink = *it;
  const bool wanted = platform::jsonBoolOr(decklink, "enabled", false) && platform::jsonIntOr(decklink, "mode", 0) != 0 &&
                      app.externalOutputAvailable;
  const std::vector<std::string> options = playoutOptions(decklink, out.sectionName);
  // Stays empty while the output is not wanted, so switching off shows up as a change of key too.
  std::string key;
  if (wanted)
    for (const std::string& o : options) key += o + " ";

  // 4. A change starts, restarts or stops the output.
  if (key != out.lastPlayoutArgs) {
    out.lastPlayoutArgs = key;
    if (wanted) {
      std::string why;
      if (out.feed.open(out.sectionName, &why)) {
        out.sectionError.clear();
        out.player.start(options);
      } else {
        app.decklinkState = {{"state", "error"}, {"error", "Could not open the External output's shared memory."}};
        // Tried again every frame: said once while the reason stays.
        if (why != out.sectionError) logWarn("External output: the playout section cannot be had: " + why);
        out.sectionError = why;
        // An empty key makes the next frame see a change and try again, and tells step 7 that the
        // error must stand.
        out.lastPlayoutArgs.clear();
      }
    } else {
      out.player.stop();
      if (f.setFeed) f.setFeed(false, -1);
      out.feed.close();
      // Reader state is refreshed only with a heartbeat, so an old size left here could be taken
      // for live when the section opens again soon after.
      out.reader = {};
      // An empty or marked size means this engine has no copy running that needs stopping.
      if (f.engineReady && !out.lastDecklinkSize.empty() && out.lastDecklinkSize != kSendAgain)
        tellEngine(f, "", 0, 0);
      out.lastDecklinkSize = kSendAgain;
      logInfo("External output off");
    }
  }

  // 5.
  out.player.supervise();

  // 6. The section's upkeep while it is open.
  if (out.feed.isOpen()) {
    if (f.now - out.lastHeartbeat > 0.25) {
      out.lastHeartbeat = f.now;
      out.feed.heartbeat();
      out.reader = out.feed.readerState();
    }
    const bool live = out.reader.alive && out.reader.width > 0 && out.reader.height > 0;
    const bool sound = live && out.reader.wantsSound;
    if (f.setFeed) f.setFeed(sound, f.soundBus);
    if (sound && f.takeFeed) {
      std::vector<float> frames;
      f.takeFeed(frames);
      // Ten floats make one frame, so 35 floats write 3 frames and the last 5 are left out.
      if (frames.size() >= 10)
        out.feed.writeAudio(frames.data(), int(frames.size() / 10), platform::jsonIntOr(decklink, "audioChannels", 2) > 2);
    }
    // Without this mark a restarted engine would never hear of a size that did not change.
    if (!f.handshakeDone) out.lastDecklinkSize = kSendAgain;
    const std::string size = live ? sizeText(out.reader.width, out.reader.height) : std::string();
    if (f.engineReady && f.handshakeDone && size != out.lastDecklinkSize) {
      out.lastDecklinkSize = size;
      tellEngine(f, size, live ? out.reader.width : 0, live ? out.reader.height : 0);
    }
  }

  // 7. The status, unless the section's error stands.
  if (!(wanted && out.lastPlayoutArgs.empty())) app.decklinkState = out.player.status();

  // 8-9. The edge into playing.
  const std::string state = jsonStr(app.decklinkState, "state");
  // Comparing with the last state limits the check to the frame where playing begins; a restart
  // passes through other states and so checks again.
  if (state == "playing" && out.lastPlayState != "playing") checkRate(out, f, app.decklinkState);
  out.lastPlayState = state;
}

// The engine is told nothing here. Clearing the options means that a later frame would start the
// output afresh.
void stopExternalOutput(ExternalOutput& out) {
  out.player.shutdown();
  out.feed.close();
  out.lastPlayoutArgs.clear();
}

}  // namespace tavonel::extout
