#pragma once
// The main program's side of the card output ("External output" to the operator):
//
//   DecklinkPlayer        one playout run at a time from an option list; restarts it after a busy card
//                         (every 5 s, without end) or a failure (2, 5 and 15 s, then "The External
//                         output stopped."); codes a restart cannot cure stop it; keeps the status object
//   startOutputCardScan   lists the cards that play out on a thread of its own; takeOutputCardScan hands
//                         the last answer (TAVONEL_EXT_FAKE_CARDS=1: a stored test list)
//   DeckLinkFeed          the writer of the playout section: creates it, stamps the writer heartbeat,
//                         reads what the run asked for and writes Program's sound into the rings
//
// Everything is called on the main thread; the player's event sink runs on the runs' threads and holds
// the status it writes by a shared reference, so a sink that outlives the player writes nowhere harmful.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "decklink/card_capture.h"
#include "decklink/playout_section.h"
#include "decklink/session.h"

namespace tavonel::platform {

class DecklinkPlayer {
 public:
  using Starter = std::function<std::shared_ptr<dl::Session>(const std::vector<std::string>&, dl::EventSink)>;
  using Clock = std::function<uint64_t()>;  // milliseconds

  // Both default to the real ones: the in-process playout run and the steady clock.
  explicit DecklinkPlayer(Starter starter = {}, Clock clock = {});
  ~DecklinkPlayer();
  DecklinkPlayer(const DecklinkPlayer&) = delete;
  DecklinkPlayer& operator=(const DecklinkPlayer&) = delete;

  void start(const std::vector<std::string>& options);
  void stop();
  nlohmann::json status() const;
  void supervise();
  // Stops and waits (at most `waitMs`) until every run it started has let go of its thread; true when
  // all did. For the end of the program.
  bool shutdown(int waitMs = 10000);

  int restarts() const;
  uint64_t restartAt() const { return restartAt_; }

  struct Shared;
  struct Proc;

 private:
  void launch();

  Starter starter_;
  Clock clock_;
  std::shared_ptr<Shared> shared_;
  std::vector<std::string> options_;
  std::shared_ptr<Proc> proc_;
  std::shared_ptr<Proc> retired_;
  bool launchPending_ = false;
  uint64_t restartAt_ = 0;
  std::vector<std::weak_ptr<dl::Session>> sessions_;  // every run started, until its thread let go
};

// The event handling of one launch, on the run's threads.
void onPlayoutEvent(DecklinkPlayer::Shared& shared, DecklinkPlayer::Proc& proc, const nlohmann::json& event);

void startOutputCardScan();
bool takeOutputCardScan(nlohmann::json& out);
bool outputCardScanRunning();
std::string decklinkOutputRoute();
// The stored test list of TAVONEL_EXT_FAKE_CARDS.
nlohmann::json fakeOutputCards();
// The scan's answer made ready for the page and its log line.
std::string markOutputCards(nlohmann::json& answer);

// The playout section's name: TAVONEL_DECKLINK_SHM when set (the engine reads the same), else the
// program's own.
std::string decklinkSectionName();

struct DeckLinkReaderState {
  bool alive = false;
  bool wantsSound = false;
  int32_t width = 0, height = 0, channels = 0;
};

class DeckLinkFeed {
 public:
  ~DeckLinkFeed() { close(); }
  // Empty name: decklinkSectionName(). False (with `error` set) when it cannot be had.
  bool open(const std::string& name = {}, std::string* error = nullptr);
  void heartbeat();
  DeckLinkReaderState readerState() const;
  // Frames of ten floats: the routed pair, then buses A to D.
  void writeAudio(const float* frames, int count, bool eightChannels);
  void close();
  bool isOpen() const { return writer_ != nullptr; }
  dl::PlayoutWriter* writer() { return writer_.get(); }

 private:
  std::unique_ptr<dl::PlayoutWriter> writer_;
};

}  // namespace tavonel::platform
