/*
 * Plays pictures and sound from a shared-memory section through a card output, paced by the card's
 * own clock. runPlayout works on the worker thread: it checks the card and the mode, tells the
 * section's writer what is wanted, enables the output, queues the first frames and starts
 * playback. From then on each completed frame brings the card's thread into Player, which takes
 * the frame back and schedules new ones with their sound. The worker only reports and waits for
 * the stop. Player's mutex guards the frame lists, the next frame index and the picture and sound
 * builders.
 */
#include "decklink/card_playout.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "decklink/playout_frames.h"
#include "decklink/playout_section.h"
#include "sys/clock.h"

namespace tavonel::platform::dl {

using nlohmann::json;

// Reads name and value pairs after args[0]. A name in last place has no value and is ignored, and
// number text that cannot be read counts as 0.
PlayoutOptions parsePlayoutOptions(const std::vector<std::string>& args) {
  PlayoutOptions o;
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    const std::string& name = args[i];
    const std::string& v = args[i + 1];
    bool used = true;
    if (name == "--device") o.device = std::atoi(v.c_str());
    else if (name == "--id") o.id = std::atoll(v.c_str());
    else if (name == "--mode") o.mode = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
    else if (name == "--audio") o.audio = v != "0";
    else if (name == "--audio-offset") o.audioOffset = std::atoi(v.c_str());
    else if (name == "--audio-channels") o.audioChannels = std::atoi(v.c_str());
    else if (name == "--key") o.key = v;
    else if (name == "--key-level") o.keyLevel = std::atoi(v.c_str());
    else if (name == "--shm") o.shm = v;
    else used = false;
    // Only a known name also consumes its value. After an unknown "--x" the scan moves one place,
    // so in "--x --device 2" the device is still read as 2.
    if (used) ++i;
  }
  return o;
}

namespace {

// Three quarters of a frame: what a stamped picture waits before it is shown, so a writer's tick that
// runs that much late still reaches its frame.
int holdFor(const DisplayMode& mode) {
  // A mode without a usable rate gives 0, which also avoids a division by zero.
  if (mode.frameDuration <= 0 || mode.timeScale <= 0) return 0;
  // In milliseconds: a 1000 / 25000 mode gives 1000 * 750 / 25000 = 30, out of a frame of 40.
  return int(std::clamp<int64_t>(mode.frameDuration * 750 / mode.timeScale, 1, 250));
}

// The length of one frame in whole milliseconds, rounded down: 1001 / 30000 gives 33.
int frameMsOf(const DisplayMode& mode) {
  if (mode.frameDuration <= 0 || mode.timeScale <= 0) return 0;
  return int(std::clamp<int64_t>(mode.frameDuration * 1000 / mode.timeScale, 1, 250));
}

class Player : public OutputCallback {
 public:
  Player(CardOutput& out, PlayoutReader& section, const DisplayMode& mode, bool outBgra, bool keyOn, bool audioOn,
         int channels, int audioOffset, int extraFrames)
      : out_(out),
        section_(section),
        width(mode.width),
        height(mode.height),
        frameDuration(mode.frameDuration),
        timeScale(mode.timeScale),
        outBgra(outBgra),
        audioOn(audioOn),
        channels(channels),
        audioOffset(audioOffset),
        extraFrames(extraFrames),
        picture_(mode.width, mode.height, outBgra, mode.height > 576, keyOn, holdFor(mode), frameMsOf(mode)),
        sound_(channels, mode.frameDuration, mode.timeScale) {}

  // Called by the card when it is done with a frame; this is what keeps playback fed after the
  // first frames.
  Result frameCompleted(OutputFrame* frame, uint32_t result) override {
    if (result == kCompletedLate) ++late;
    if (result == kCompletedDropped) ++dropped;
    std::lock_guard lock(mutex);
    // The card returns a bare pointer, so the owning pointer is looked up in allFrames. After
    // shutdown has emptied that list, nothing is put back.
    for (const auto& f : allFrames)
      if (f.get() == frame) freeFrames.push_back(f);
    // Flushed frames come back because playback is ending, so they must not lead to new
    // scheduling.
    if (result == kCompletedFlushed) return kOk;
    section_.beat(tickNow());
    uint32_t buffered = 0;
    out_.bufferedVideoFrameCount(&buffered);
    // Tops the queue up to extraFrames + 3. With no extra frames and one still buffered, two are
    // scheduled. k counts attempts, not successes, so a card that refuses frames cannot keep the
    // loop going.
    for (uint32_t k = 0; buffered + k < uint32_t(extraFrames + 3) && !freeFrames.empty(); ++k) scheduleNext();
    return kOk;
  }
  Result playbackStopped() override {
    stoppedFlag = true;
    return kOk;
  }

  // The caller holds the mutex.
  void scheduleNext() {
    // Fills one free frame for slot nextIndex and queues it with its sound.
    if (freeFrames.empty()) return;
    int64_t streamTime = 0;
    double speed = 0;
    // Before playback starts the speed is 0, so the first frames keep the slots from 0 on.
    if (succeeded(out_.scheduledStreamTime(timeScale, &streamTime, &speed)) && speed > 0 && frameDuration > 0) {
      // Slots the clock has already reached are skipped and counted as dropped. With frames of
      // 1000 units, a clock at 10500 and no extra frames, the target is 10 + 0 + 1 = 11; a
      // nextIndex of 9 jumps to 11 and adds 2.
      const int64_t target = streamTime / frameDuration + extraFrames + 1;
      if (nextIndex < target) dropped += target - nextIndex, nextIndex = target;
    }
    std::shared_ptr<OutputFrame> frame = freeFrames.back();
    freeFrames.pop_back();
    uint8_t* bytes = nullptr;
    if (succeeded(frame->startWrite(&bytes)) && bytes) {
      picture_.fill(section_, tickNow(), bytes, frame->rowBytes());
      frame->endWrite();
    }
    // A refused frame returns to the free list and nextIndex stays, so the next call tries the
    // same slot again.
    if (!succeeded(out_.scheduleVideoFrame(frame, nextIndex * frameDuration, frameDuration, timeScale))) {
      freeFrames.push_back(frame);
      return;
    }
    // Sound follows only a picture that was accepted, for the same slot, so a repeated attempt
    // does not send it twice.
    if (audioOn && sound_.build(section_, nextIndex, tickNow(), picture_.soundHoldMs())) {
      uint32_t written = 0;
      const auto& block = sound_.block();
      // The block holds interleaved samples, so its size is divided by the channels to get sample
      // frames. The offset is in milliseconds at 48 sample frames each: 100 shifts the sound 4800
      // later, and a negative value moves it earlier.
      out_.scheduleAudioSamples(block.data(), uint32_t(block.size() / size_t(channels)),
                                sound_.blockStart(nextIndex) + int64_t(audioOffset) * 48, 48000, &written);
    }
    ++nextIndex;
    ++sent;
  }

  // soundLagMs compares how much of each kind is queued: three frames at 25 a second are 120 ms,
  // so 160 ms of buffered sound reads as 40.
  json stats(bool receiving) {
    uint32_t buffered = 0, audioFrames = 0;
    out_.bufferedVideoFrameCount(&buffered);
    if (audioOn) out_.bufferedAudioSampleFrameCount(&audioFrames);
    const int64_t audioMs = audioFrames / 48;
    const int64_t videoMs = std::llround(double(buffered) * 1000.0 * double(frameDuration) / double(timeScale));
    return {{"event", "stats"},
            {"sent", sent.load()},
            {"late", late.load()},
            {"dropped", dropped.load()},
            {"repeated", picture_.repeated.load()},
            {"skipped", picture_.skipped.load()},
            {"bufferedFrames", buffered},
            {"bufferedAudioMs", audioMs},
            {"soundLagMs", audioMs - videoMs},
            {"receiving", receiving}};
  }

  CardOutput& out_;
  PlayoutReader& section_;
  const int width, height;
  const int64_t frameDuration, timeScale;
  const bool outBgra, audioOn;
  const int channels, audioOffset, extraFrames;
  // Taken by the card's thread in frameCompleted and by runPlayout when it first fills the queue
  // and when it empties the lists.
  std::mutex mutex;
  // allFrames owns every frame for the whole run; freeFrames holds those not queued on the card.
  std::vector<std::shared_ptr<OutputFrame>> allFrames, freeFrames;
  int64_t nextIndex = 0;
  std::atomic<int64_t> sent{0}, late{0}, dropped{0};
  std::atomic<bool> stoppedFlag{false};

 private:
  PlayoutPicture picture_;
  PlayoutSound sound_;
};

// The reference and the temperature as the card tells them; null where it cannot.
json cardEvent(CardStatus& status, CardOutput& out) {
  json e = {{"event", "card"}, {"reference", nullptr}, {"referenceMode", ""}, {"temperature", nullptr}};
  bool locked = false;
  // A failed read leaves the reference null, which is different from false, a reference known to
  // be unlocked.
  if (succeeded(status.flag(kStatusReferenceLocked, &locked))) {
    e["reference"] = locked;
    int64_t code = 0;
    DisplayMode mode;
    // The mode is named only for a locked reference and a code this output knows; otherwise the
    // text stays empty.
    if (locked && succeeded(status.integer(kStatusReferenceMode, &code)) && code != 0 &&
        succeeded(out.displayMode(uint32_t(code), &mode)))
      e["referenceMode"] = mode.name;
  }
  if (int64_t t = 0; succeeded(status.integer(kStatusTemperature, &t))) e["temperature"] = t;
  return e;
}

// Embedded sound on the card's output: the channels asked for where the card has them (else the mix's
// two), with a warning for each step down; `audioOn` goes off when the card refuses sound. Gives the
// channels.
int enableCardAudio(CardOutput& out, const PlayoutOptions& o, const ChosenCard& chosen, const EventSink& sink,
                    bool& audioOn) {
  int channels = 2;
  if (o.audioChannels > 2) {
    const int64_t most = chosen.attributes.maxAudioChannels;
    // Any request above 2 gets the largest step the card reaches: one with 64 channels gives 16,
    // one with 8 gives 8, one with 4 gives 2.
    channels = most >= 16 ? 16 : most >= 8 ? 8 : 2;
    if (channels == 2)
      sink({{"event", "warning"}, {"message", "This card embeds only 2 audio channels; sending the mix only."}});
  }
  if (!succeeded(out.enableAudioOutput(kAudioSampleRate48k, kAudioSampleType16, uint32_t(channels)))) {
    // A refusal of 16 or 8 channels is tried once more with 2; a refusal of 2 turns sound off at
    // once.
    if (channels > 2 && succeeded(out.enableAudioOutput(kAudioSampleRate48k, kAudioSampleType16, 2))) {
      channels = 2;
      sink({{"event", "warning"}, {"message", "The card refused extra audio channels; sending the mix only."}});
    } else {
      audioOn = false;
      sink({{"event", "warning"}, {"message", "The card refused audio output; playing video only."}});
    }
  }
  return channels;
}

}  // namespace

// Blocks until stop is set or a step fails. The checks come before enableVideoOutput, so their
// returns have nothing to undo; later failures must switch the output off again.
void runPlayout(Driver* driver, const PlayoutOptions& o, const EventSink& sink, const std::atomic<bool>& stop) {
  if (json problem = checkDriver(driver); !problem.is_null()) {
    sink(errorEvent(problem.value("code", "E_NO_DRIVER"), problem.value("error", "")));
    return;
  }
  if (o.mode == 0) return sink(errorEvent("E_ARGS", "No video format given."));
  ChosenCard chosen;
  const Choice choice = chooseCard(*driver, Order::Playout, o.device, o.id, &chosen);
  if (choice == Choice::NoIterator) return sink(errorEvent("E_NO_DRIVER", "Blackmagic Desktop Video is not installed."));
  if (choice == Choice::NoDevice)
    return sink(errorEvent("E_NO_DEVICE", "The Blackmagic card was not found. Check it is connected and Desktop Video sees it."));
  const std::string name = cardName(*chosen.card);
  bool audioOn = o.audio;
  int audioOffset = std::clamp(o.audioOffset, -500, 1000);
  std::unique_ptr<CardOutput> out = chosen.card->output();
  if (!out) return sink(errorEvent("E_NO_OUTPUT", name + " cannot play out video."));
  DisplayMode mode;
  if (!succeeded(out->displayMode(o.mode, &mode)))
    return sink(errorEvent("E_MODE", name + " does not support that video format."));
  int extraFrames = 0;
  // A negative offset plays sound ahead of its picture, so pictures are queued deeper to keep that
  // earlier time in front of the playback clock.
  if (audioOffset < 0 && mode.frameDuration > 0) {
    // At 25 frames a second, -60 ms gives trunc(0.5 + 1.5) + 1 = 3 extra frames. For -500 ms the
    // result of 14 is cut to 4, which covers (4 + 2) * 40 = 240 ms, and the offset is then limited
    // to -240.
    extraFrames = std::min<int>(
        4, int(std::trunc(0.5 + double(-audioOffset) * double(mode.timeScale) / (double(mode.frameDuration) * 1000))) + 1);
    const int covered = int((extraFrames + 2) * 1000 * mode.frameDuration / mode.timeScale);
    if (-audioOffset > covered) audioOffset = -covered;
  }
  if (mode.width > 4096 || mode.height > 2160)
    return sink(errorEvent("E_MODE", "Formats above 4096x2160 are not supported."));
  const bool bgraOk = supportsMode(*out, o.mode, kPixelBgra), uyvyOk = supportsMode(*out, o.mode, kPixel2vuy);
  if (!bgraOk && !uyvyOk)
    return sink(errorEvent("E_MODE", name + " cannot play " + mode.name +
                                         " as it is set up now. Pick another format, or check the card's profile and "
                                         "connector in Blackmagic Desktop Video Setup."));
  const bool keyOn = o.key == "external" || o.key == "internal";
  if (keyOn && !bgraOk)
    return sink(errorEvent("E_KEY", name + " cannot key in " + mode.name +
                                        ": keying needs a format the card plays with transparency (8-bit BGRA). "
                                        "Pick another format."));
  // Keying needs the alpha channel and so BGRA; otherwise 2vuy is preferred and BGRA used only
  // when the card does not play 2vuy.
  const bool outBgra = keyOn || !uyvyOk;
  auto opened = PlayoutReader::open(o.shm);
  if (!opened) return sink(errorEvent("E_SHM", "Could not open Tavonel's shared memory (" + opened.error + ")."));
  // A reference into what opened owns, valid until this function returns; the Player declared
  // later is destroyed before it.
  PlayoutReader& section = **opened;
  if (section.wrongVersion())
    return sink(errorEvent("E_VERSION", "Tavonel's engine and its External output are from different versions. Reinstall Tavonel."));
  section.store(kHeadWidth, uint32_t(mode.width));
  section.store(kHeadHeight, uint32_t(mode.height));
  section.store(kHeadSoundWanted, o.audio ? 1 : 0);
  // 0 asks for BGRA; without it, 1 stands for pictures taller than 576 lines and 2 for the rest.
  section.store(kHeadWantedFormat, outBgra ? 0 : mode.height > 576 ? 1 : 2);
  if (const Result r = out->enableVideoOutput(o.mode, 0); !succeeded(r))
    return sink(errorEvent("E_BUSY", name +
                                         " is in use by another program (vMix, OBS, Media Express, Desktop Video Setup, "
                                         "or another copy of Tavonel). Close it and Tavonel tries again. (" +
                                         hresultText(r) + ")"));
  std::unique_ptr<CardKeyer> keyer;
  if (keyOn) {
    keyer = chosen.card->keyer();
    const bool external = o.key == "external";
    if (!keyer || !succeeded(keyer->enable(external))) {
      out->disableVideoOutput();
      return sink(errorEvent(
          "E_KEY", name + (external ? " cannot do external keying as it is set up now. In Blackmagic Desktop Video "
                                      "Setup choose a profile that pairs a fill and a key connector, or pick Program "
                                      "instead."
                                    : " cannot do internal keying (it needs video coming into the card). Pick Program "
                                      "instead.")));
    }
    // Clamped before the cast, because 256 would otherwise wrap round to 0.
    keyer->setLevel(uint8_t(std::clamp(o.keyLevel, 0, 255)));
  }
  int channels = 2;
  if (audioOn) channels = enableCardAudio(*out, o, chosen, sink, audioOn);
  // Written after the card has answered, so it holds the channels really enabled, or 0 when sound
  // was refused.
  section.store(kHeadSoundChannels, audioOn ? uint32_t(channels) : 0);
  // Captures by reference, so it sees whether sound and the keyer are on at the moment it runs. It
  // releases them in the reverse order of enabling.
  auto undo = [&] {
    if (keyer) keyer->disable();
    if (audioOn) out->disableAudioOutput();
    out->disableVideoOutput();
  };
  Player player(*out, section, mode, outBgra, keyOn, audioOn, channels, audioOffset, extraFrames);
  const int rowBytes = mode.width * (outBgra ? 4 : 2);
  // Eight frames suffice for the deepest queue, 4 + 3 = 7, with one to spare. Fewer than four
  // would not leave a spare even for the basic queue of three.
  for (int i = 0; i < 8; ++i) {
    std::shared_ptr<OutputFrame> f;
    if (succeeded(out->createVideoFrame(mode.width, mode.height, rowBytes, outBgra ? kPixelBgra : kPixel2vuy, 0, &f)) && f) {
      player.allFrames.push_back(f);
      player.freeFrames.push_back(f);
    }
  }
  if (player.allFrames.size() < 4) {
    player.allFrames.clear(), player.freeFrames.clear();
    undo();
    return sink(errorEvent("E_MEMORY", "The card could not allocate video frames."));
  }
  // Registered before the first frame is scheduled, so that no completion is missed.
  out->setCallback(&player);
  if (audioOn) out->beginAudioPreroll();
  {
    // scheduleNext expects the mutex, and the callback is already registered at this point.
    std::lock_guard lock(player.mutex);
    for (int i = 0; i < extraFrames + 3; ++i) player.scheduleNext();
  }
  if (audioOn) out->endAudioPreroll();
  // Starts at time 0, the display time of the first slot queued above.
  if (!succeeded(out->startScheduledPlayback(0, mode.timeScale, 1.0))) {
    out->setCallback(nullptr);
    {
      std::lock_guard lock(player.mutex);
      player.allFrames.clear(), player.freeFrames.clear();
    }
    undo();
    return sink(errorEvent("E_START", name + " would not start playback."));
  }
  sink({{"event", "started"},
        {"ok", true},
        {"device", name},
        {"mode", mode.name},
        {"width", mode.width},
        {"height", mode.height},
        {"fpsN", mode.timeScale},
        {"fpsD", mode.frameDuration},
        {"pixelFormat", keyOn ? (o.key == "external" ? "BGRA fill + key" : "BGRA internal key") : outBgra ? "BGRA" : "UYVY"},
        {"audio", audioOn},
        {"channels", audioOn ? channels : 0},
        {"driver", driverInfo(driver).versionText}});
  std::unique_ptr<CardStatus> status = chosen.card->status();
  auto lastReport = sys::realClock().now();
  while (!stop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (sys::realClock().now() - lastReport >= std::chrono::milliseconds(2000)) {
      lastReport = sys::realClock().now();
      if (status) sink(cardEvent(*status, *out));
      sink(player.stats(section.writerPresent(tickNow())));
    }
  }
  // Waits up to 100 x 10 ms, about a second, for playbackStopped before going on regardless.
  // Unregistering the callback then ends the card's calls into player, and only after that are the
  // outputs disabled and the frames released.
  out->stopScheduledPlayback(0, mode.timeScale);
  for (int i = 0; i < 100 && !player.stoppedFlag.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  out->setCallback(nullptr);
  undo();
  {
    std::lock_guard lock(player.mutex);
    player.allFrames.clear(), player.freeFrames.clear();
  }
  sink({{"event", "stopped"}});
}

std::shared_ptr<Session> startPlayout(const std::vector<std::string>& args, EventSink sink) {
  auto session = std::make_shared<Session>();
  Session* s = session.get();
  // The arguments are parsed on the caller's thread, so the worker does not depend on the caller's
  // list.
  auto record = std::make_unique<std::pair<PlayoutOptions, EventSink>>(parsePlayoutOptions(args), std::move(sink));
  session->launch([s, record = std::move(record)]() mutable {
    {
      // The scope ends the driver's use here before done tells others that the run is over.
      std::shared_ptr<Driver> driver = loadDriver();
      runPlayout(driver.get(), record->first, record->second, s->stop);
    }
    s->done = true;
    record.reset();
  });
  return session;
}

}  // namespace tavonel::platform::dl
