#pragma once
// The common ground of the program's card runs: the driver check, the walk over the cards, the two
// listings, the error events, and the session that owns one capture or playout run's worker thread.
//
//   driverInfo / checkDriver     installed, new enough (16.0), the version text; null or an error object
//   listDevices / listInputs     {"ok", "devices" | "inputs", "driver"}: cards that play out (every card
//                                counted) and cards that capture (only those counted)
//   chooseCard                   the card of a run: a persistent id beats the number in the run's order
//   errorEvent (code, message)   {"event": "error", "ok": false, "code", "error"}
//   Session                      `stop` asked by the owner, `done` set by the worker last of all;
//                                destruction sets `stop` and waits for the worker
// The listings and runs take the driver as loadDriver() gives it; the overloads with a driver serve
// callers that have one already. Any thread; nothing here is shared between calls.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "decklink/card.h"

namespace tavonel::platform::dl {

struct DriverInfo {
  bool installed = false;
  bool versionOk = false;
  int64_t version = 0;
  std::string versionText;
};

struct DeviceAttributes {
  bool canPlay = false, canCapture = false, formatDetection = false, externalKeying = false, internalKeying = false;
  int64_t persistentId = 0;
  int64_t maxAudioChannels = 2;
};

DriverInfo driverInfo(Driver* driver);
nlohmann::json checkDriver(Driver* driver);
nlohmann::json errorEvent(const std::string& code, const std::string& message);
std::string hresultText(Result result);
DeviceAttributes deviceAttributes(Card& card);
bool supportsMode(CardOutput& output, uint32_t mode, uint32_t pixelFormat);
// The card's display name, "DeckLink" when it gives none; its model, the display name when none.
std::string cardName(Card& card);
std::string cardModel(Card& card);

nlohmann::json listDevices(Driver* driver);
nlohmann::json listInputs(Driver* driver);
nlohmann::json listDevices();
nlohmann::json listInputs();

enum class Order { Playout, Capture };
struct ChosenCard {
  std::unique_ptr<Card> card;
  DeviceAttributes attributes;
};
enum class Choice { Found, NoDevice, NoIterator };
Choice chooseCard(Driver& driver, Order order, int index, int64_t persistentId, ChosenCard* out);

class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};

  // Starts the worker once; throws std::system_error when no thread can be had.
  template <class Run>
  void launch(Run run) {
    worker_ = std::thread(std::move(run));
  }

 private:
  std::thread worker_;
};

}  // namespace tavonel::platform::dl
