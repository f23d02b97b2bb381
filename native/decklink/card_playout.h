#pragma once
// Program played out of one card: the run opens the card's output in the chosen display mode (with a
// key and embedded sound when asked) and keeps its scheduled playback fed from the DeckLink playout
// section (decklink/playout_section.h): a picture for every card frame and the sound that belongs to it.
// Events through the sink: "started", "warning", "card" (reference, its mode, temperature; every 2 s when
// the card has a status), "stats" (every 2 s), "stopped", and error events (decklink/session.h).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decklink/card_capture.h"
#include "decklink/session.h"

namespace tavonel::platform::dl {

struct PlayoutOptions {
  int device = 0;
  int64_t id = 0;
  uint32_t mode = 0;
  bool audio = true;
  int audioOffset = 0;
  int audioChannels = 2;
  std::string key = "off";
  int keyLevel = 255;
  std::string shm = "TavonelDeckLink_v1";
};

// The first element is the program name's place; each option name takes the next element as its value.
PlayoutOptions parsePlayoutOptions(const std::vector<std::string>& args);

// Returns at once; the run ends when the session's `stop` is set (or it fails), then sets `done`.
std::shared_ptr<Session> startPlayout(const std::vector<std::string>& args, EventSink sink);

// The run itself, on the caller's thread, with the driver given (null: none installed).
void runPlayout(Driver* driver, const PlayoutOptions& options, const EventSink& sink, const std::atomic<bool>& stop);

}  // namespace tavonel::platform::dl
