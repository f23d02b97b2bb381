#pragma once
// The frame's card output step: from the "decklink" settings it decides whether Program plays out of a
// card, starts and stops the player and the playout section, keeps the writer heartbeat, asks the engine
// for Program at the size the card plays, copies the routed sound into the section, publishes the
// player's status in the application state and warns when the card's rate does not suit Program's.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/cards/decklink_output.h"

namespace tavonel {

struct AppState;

namespace extout {

// A size text no real size equals: the size goes to the engine again once it is ready.
inline const std::string kSendAgain = "\x01";

struct ExternalOutput {
  explicit ExternalOutput(platform::DecklinkPlayer::Starter starter = {}, platform::DecklinkPlayer::Clock clock = {})
      : player(std::move(starter), std::move(clock)) {}

  platform::DecklinkPlayer player;
  platform::DeckLinkFeed feed;
  std::string lastPlayoutArgs;   // the option list joined; empty while off
  std::string lastDecklinkSize;  // "WxH" last sent to the engine, empty, or kSendAgain
  std::string lastPlayState;
  double lastHeartbeat = -1e9;
  platform::DeckLinkReaderState reader;
  bool rateMismatch = false;
  std::string sectionName;   // empty: the program's own (platform::decklinkSectionName)
  std::string sectionError;  // why the section could not be had, logged once while it stays
};

struct ExternalOutputFrame {
  AppState& app;
  const nlohmann::json& settings;  // the whole settings document
  double now = 0;                  // interface seconds
  bool engineReady = false;
  bool handshakeDone = false;
  int64_t fpsNum = 30, fpsDen = 1;  // Program's rate
  int32_t soundBus = -1;            // the bus routed to the card: -1 the master, 0..3 buses A to D
  std::function<void(const nlohmann::json&)> send;
  std::function<void(bool on, int32_t bus)> setFeed;
  std::function<void(std::vector<float>&)> takeFeed;
};

// The playout options for the section given (empty: the program's own).
std::vector<std::string> playoutOptions(const nlohmann::json& decklink, const std::string& sectionName);

void runExternalOutput(ExternalOutput& out, ExternalOutputFrame& f);
// The program ends: the player's runs are let go and waited for, the section closed.
void stopExternalOutput(ExternalOutput& out);

}  // namespace extout
}  // namespace tavonel
