/*
 * Asks the driver and its cards what they can do, and turns the answers into JSON for the caller
 * or into one chosen card. The listings first pass the driver check, then walk the card iterator,
 * reading each card's attributes and, for playout, its modes. Choosing a card walks the same
 * iterator and must number cards exactly as the listings do, because an index from a list is later
 * handed back to pick a card. Session's destructor ends the worker thread.
 */
#include "decklink/session.h"

#include <cstdio>

namespace tavonel::platform::dl {

using nlohmann::json;

// The stop flag goes up before the join, which blocks until the run returns. A std::thread
// destroyed while still joinable ends the process, so one of the two branches must be taken.
Session::~Session() {
  stop = true;
  if (!worker_.joinable()) return;
  // The last reference may go on the worker itself (its sink holds what holds the session): the run
  // has ended by then, so the thread is let go instead of joining itself.
  if (worker_.get_id() == std::this_thread::get_id()) worker_.detach();
  else worker_.join();
}

// A driver that does not tell its version still counts as installed if it hands out an iterator.
// Its version stays 0, so versionText stays empty and versionOk false, the pair checkDriver tells
// apart from a driver that is merely old.
DriverInfo driverInfo(Driver* driver) {
  DriverInfo info;
  if (!driver) return info;
  int64_t version = 0;
  if (succeeded(driver->apiVersion(&version))) {
    info.installed = true;
    info.version = version;
  } else {
    info.installed = driver->iterator() != nullptr;
  }
  if (info.version != 0) {
    char text[48];
    // One byte per part from the top, the lowest byte dropped: 0x0E020100 gives "14.2.1".
    std::snprintf(text, sizeof text, "%d.%d.%d", static_cast<int>((info.version >> 24) & 0xFF),
                  static_cast<int>((info.version >> 16) & 0xFF), static_cast<int>((info.version >> 8) & 0xFF));
    info.versionText = text;
  }
  // The bound is the last value whose top byte is 15, so 0x10000000 (16.0.0) is the first to pass.
  info.versionOk = info.installed && info.version > 0x0FFFFFFF;
  return info;
}

// A null JSON value means the driver can be used; otherwise the object is a complete error answer,
// to which listing only adds its empty array.
json checkDriver(Driver* driver) {
  const DriverInfo info = driverInfo(driver);
  if (info.installed && info.versionOk) return nullptr;
  // The driver's own library is found but its card interfaces are not built into this program, so
  // neither installing nor updating the driver brings its cards here; no download is offered.
  if (info.installed && info.versionText.empty())
    return {{"ok", false},
            {"code", "E_DRIVER_OLD"},
            {"error", "Blackmagic Desktop Video is installed, but this build of Tavonel cannot use it (it does not "
                      "carry the driver's card interfaces), so its cards cannot be used here."}};
  if (info.installed)
    return {{"ok", false},
            {"code", "E_DRIVER_OLD"},
            {"error", "Blackmagic Desktop Video " + info.versionText +
                          " is installed; Tavonel needs Desktop Video 16.0 or newer."}};
  return {{"ok", false},
          {"code", "E_NO_DRIVER"},
          {"error", "Blackmagic Desktop Video is not installed, and this build of Tavonel cannot use cards through it, "
                    "so no card can be used here."}};
}

json errorEvent(const std::string& code, const std::string& message) {
  return {{"event", "error"}, {"ok", false}, {"code", code}, {"error", message}};
}

std::string hresultText(Result result) {
  char text[16];
  // Narrowed to 32 bits first, so a negative code is not sign-extended where long has 64 bits: -1
  // prints as 0xFFFFFFFF.
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(result)));
  return text;
}

// A query that fails leaves its field at the default. Without an attributes interface, direction
// is judged by whether the card gives an output or input, and the rest stays at defaults.
DeviceAttributes deviceAttributes(Card& card) {
  DeviceAttributes a;
  if (std::unique_ptr<CardAttributes> attrs = card.attributes()) {
    int64_t v = 0;
    if (succeeded(attrs->integer(kAttrVideoIo, &v))) {
      a.canCapture = (v & 1) != 0;
      a.canPlay = (v & 2) != 0;
    }
    v = 0;
    if (succeeded(attrs->integer(kAttrPersistentId, &v))) a.persistentId = v;
    v = 0;
    if (succeeded(attrs->integer(kAttrMaxAudioChannels, &v)) && v >= 1) a.maxAudioChannels = v;
    bool f = false;
    a.formatDetection = succeeded(attrs->flag(kAttrFormatDetection, &f)) && f;
    f = false;
    a.externalKeying = succeeded(attrs->flag(kAttrExternalKeying, &f)) && f;
    f = false;
    a.internalKeying = succeeded(attrs->flag(kAttrInternalKeying, &f)) && f;
    return a;
  }
  a.canPlay = card.output() != nullptr;
  a.canCapture = card.input() != nullptr;
  return a;
}

bool supportsMode(CardOutput& output, uint32_t mode, uint32_t pixelFormat) {
  uint32_t actual = kModeUnknown;
  bool supported = false;
  return succeeded(output.supportsVideoMode(0, mode, pixelFormat, 0, 0, &actual, &supported)) && supported;
}

std::string cardName(Card& card) {
  std::string name;
  if (!succeeded(card.displayName(&name)) || name.empty()) return "DeckLink";
  return name;
}

std::string cardModel(Card& card) {
  std::string model;
  if (!succeeded(card.modelName(&model)) || model.empty()) return cardName(card);
  return model;
}

// A non-zero persistentId beats the index wherever its card comes, so an index match is only kept
// aside while the walk goes on. If the id is not found, the index decides; with neither, `out` is
// left untouched.
Choice chooseCard(Driver& driver, Order order, int index, int64_t persistentId, ChosenCard* out) {
  std::unique_ptr<CardIterator> it = driver.iterator();
  if (!it) return Choice::NoIterator;
  ChosenCard byIndex;
  bool haveIndex = false;
  int number = 0;
  std::unique_ptr<Card> card;
  while (succeeded(it->next(&card)) && card) {
    const DeviceAttributes a = deviceAttributes(*card);
    const bool candidate = order == Order::Capture ? a.canCapture : a.canPlay;
    const int mine = number;
    // Playout numbers every card, capture numbers only those that can capture. With a capture-only
    // card followed by a playback-only one, the second is playout index 1 and the first capture
    // index 0.
    if (order == Order::Playout || candidate) ++number;
    if (!candidate) {
      card.reset();
      continue;
    }
    if (persistentId != 0 && a.persistentId == persistentId) {
      *out = ChosenCard{std::move(card), a};
      return Choice::Found;
    }
    if (!haveIndex && mine == index) {
      byIndex = ChosenCard{std::move(card), a};
      haveIndex = true;
    }
    card.reset();
  }
  if (!haveIndex) return Choice::NoDevice;
  *out = std::move(byIndex);
  return Choice::Found;
}

namespace {

json modeList(Card& card) {
  json modes = json::array();
  std::unique_ptr<CardOutput> output = card.output();
  std::vector<DisplayMode> all;
  if (!output || !succeeded(output->displayModes(&all))) return modes;
  for (const DisplayMode& m : all) {
    // Either pixel format is enough for a mode to be listed.
    if (!supportsMode(*output, m.code, kPixel2vuy) && !supportsMode(*output, m.code, kPixelBgra)) continue;
    // A frame duration of 0 would become a zero divisor in the rate, which is fpsN / fpsD: 60000 /
    // 1001 is 59.94.
    if (m.width > 4096 || m.height > 2160 || m.frameDuration <= 0) continue;
    modes.push_back({{"id", m.code},
                     {"name", m.name},
                     {"width", m.width},
                     {"height", m.height},
                     {"fpsN", m.timeScale},
                     {"fpsD", m.frameDuration},
                     {"interlaced", m.fieldDominance == kFieldLower || m.fieldDominance == kFieldUpper}});
  }
  return modes;
}

json listing(Driver* driver, const char* key) {
  if (json problem = checkDriver(driver); !problem.is_null()) {
    // The array is present in failures too, so a caller can read the key without checking `ok`
    // first.
    problem[key] = json::array();
    return problem;
  }
  std::unique_ptr<CardIterator> it = driver->iterator();
  if (!it)
    return {{"ok", false}, {"code", "E_NO_DRIVER"}, {"error", "Blackmagic Desktop Video is not installed."}, {key, json::array()}};
  const bool devices = std::string(key) == "devices";
  json list = json::array();
  int number = 0;
  std::unique_ptr<Card> card;
  while (succeeded(it->next(&card)) && card) {
    const DeviceAttributes a = deviceAttributes(*card);
    if (devices) {
      // Counted before the canPlay test, so skipped cards leave gaps that match chooseCard's
      // playout numbering.
      const int mine = number++;
      if (a.canPlay)
        list.push_back({{"index", mine},
                        {"id", std::to_string(a.persistentId)},
                        {"name", cardName(*card)},
                        {"model", cardModel(*card)},
                        {"keying", {{"external", a.externalKeying}, {"internal", a.internalKeying}}},
                        {"maxAudioChannels", a.maxAudioChannels},
                        {"modes", modeList(*card)}});
    } else if (a.canCapture) {
      list.push_back({{"index", number++},
                      {"id", std::to_string(a.persistentId)},
                      {"formatDetection", a.formatDetection},
                      {"name", cardName(*card)},
                      {"model", cardModel(*card)}});
    }
    card.reset();
  }
  return {{"ok", true}, {key, std::move(list)}, {"driver", driverInfo(driver).versionText}};
}

}  // namespace

json listDevices(Driver* driver) { return listing(driver, "devices"); }
json listInputs(Driver* driver) { return listing(driver, "inputs"); }
// The temporary from loadDriver lives until the full expression ends, so the driver outlasts the
// listing.
json listDevices() { return listDevices(loadDriver().get()); }
json listInputs() { return listInputs(loadDriver().get()); }

}  // namespace tavonel::platform::dl
