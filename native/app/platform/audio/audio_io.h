#pragma once
// tavonel::platform::AudioIo: the main program's sound mixer. One audio thread, paced by the default
// playback device, takes every source's block of the cycle (the engine's per-source lanes, captured
// devices and Desktop Audio, sound pushed by the graphics renderer), runs it through its channel effects
// and plug-in chain, mixes it at its fader gain into the master and the buses it is routed to, plays the
// master (soft-clipped) and feeds everyone else: Program into the engine's main section, an extra
// playback device, the ten-channel DeckLink feed, three listener taps, pre-fader copies for ISO
// recording and mix-minus feeds for call guests. While no playback device can be opened the thread keeps
// the same cycle on its own clock (480 frames every 10 ms), and the device is tried again every 2 seconds.
//
//   setAudioOutSection / setEngineSection    which engine sections to read and write ("" closes them)
//   setSourceGains, setMonitor, setRouting    what is heard and where (replaced whole each call)
//   setChannelFx, setPluginChains             per-source effects and plug-in slot chains
//   setDelayedCopies                          sources heard again later under keys of their own
//   setCaptureChannels, setProgramOut         device captures and the extra playback device
//   setTap/takeTap, setDecklinkFeed/takeDecklinkFeed, setSourceTapKeys/takeSourceTaps,
//   setMixMinusKeys/takeMixMinus, takePluginLag   the feeds out of the mix, taken once a frame
//   noteSourceChange                          flushes a lane for 150 ms when the engine player switches
//   pushSourceSamples                         sound that arrives as a stream (web-page inputs)
//   busLevels, sourceLevels, inputLevels, masterLevels, gainReduction, captureStatus, deviceStatus
//
// Each lane holds its queue at the engine's lead (its level within 3 ms of 50 ms) by reading up to 0.5%
// faster or slower, as much as its level is off and no more, cuts a queue that grew too long and primes
// again after running dry (LaneState). Every setter takes a lock and replaces the
// whole value; the audio thread copies them once per cycle. Each take swaps the collection out, so the
// caller gets everything since its last take and the mixer carries on with an empty one.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/audio/channel_fx.h"
#include "app/platform/audio/plugin_ring.h"
#include "sys/clock.h"
#include "sys/section.h"

namespace tavonel::platform {

// One wanted capture: "ch:<id>" or an input's source id; the device's name, or Desktop Audio.
struct CaptureChannel {
  std::string key, device;
  bool desktop = false;
};
using CaptureWanted = CaptureChannel;

struct ChannelMeter {
  float left = 0, right = 0;
};

// A source's sound heard again later under a key of its own: a delayed copy of an input plays its
// source's sound as late as it shows the source's picture.
struct DelayedCopy {
  std::string source;   // the source key whose sound it carries
  uint32_t frames = 0;  // how late, at 48000 frames a second
  bool operator==(const DelayedCopy&) const = default;
};

// One lane's reader state (queue control of the engine's per-source lanes). The queue is what the
// engine has written and the mixer not yet read, taken after each cycle's block; its level over a window
// is the middle of what the window's cycles saw, so neither a late write nor a late cycle moves it.
struct LaneState {
  std::string key;
  uint32_t readPosition = 0;
  bool initialised = false;
  bool playing = false;
  double rate = 1.0;
  double fraction = 0;
  int64_t windowLeft = 24000;  // frames of the level window still to come
  bool wholeWindow = false;    // the lane played through every cycle of the window so far
  uint32_t seenCount = 0;      // queues seen in the window (the last `seen.size()` of them are kept)
  std::array<uint32_t, 128> seen{};
  int64_t level = -1;  // the last whole window's queue level, frames; -1 before one
};

class AudioIo {
 public:
  // `runThread` false leaves the cycles to the caller (tests and the benchmark call mixCycle).
  explicit AudioIo(bool runThread = true, sys::Clock& clock = sys::realClock());
  ~AudioIo();
  AudioIo(const AudioIo&) = delete;
  AudioIo& operator=(const AudioIo&) = delete;

  void setAudioOutSection(const std::string& name);
  void setEngineSection(const std::string& name, int32_t rate, int32_t channels, int32_t capacity);
  void setSourceGains(std::map<std::string, float> gains, float master);
  // The gain a source is heard at now (0 when it is not heard).
  float sourceGain(const std::string& source) const;
  void setMonitor(bool on);
  // Bus masks (bit 0 bus A .. bit 3 bus D), the four bus gains and the bus Program is taken from (-1 master).
  void setRouting(std::map<std::string, uint32_t> busMasks, std::array<float, 4> busGains, int32_t programBus);
  void setChannelFx(std::map<std::string, ChannelFxSettings> fx);
  // The delayed copies by their keys (heard at those keys' gains; replaced whole each call).
  void setDelayedCopies(std::map<std::string, DelayedCopy> copies);
  void setPluginChains(std::map<std::string, std::vector<PluginSlotRef>> chains);
  void takePluginLag(std::map<std::string, uint32_t>& out);
  void setProgramOut(const std::string& device);
  void setCaptureChannels(std::vector<CaptureChannel> channels);
  void noteSourceChange(const std::string& key);
  void pushSourceSamples(const std::string& key, const float* samples, size_t frames);

  // Listener taps 0 to 2: "master", "bus:A" .. "bus:D", or a source key (after its fader).
  void setTap(const std::string& target, int tap);
  void takeTap(std::vector<float>& out, int tap);
  // Ten channels a frame: the pair (-1 master, 0..3 a bus) then buses A to D.
  void setDecklinkFeed(bool on, int32_t firstPair);
  void takeDecklinkFeed(std::vector<float>& out);
  void setSourceTapKeys(std::vector<std::string> keys);
  void takeSourceTaps(std::map<std::string, std::vector<float>>& out);
  void setMixMinusKeys(std::vector<std::string> keys);
  void takeMixMinus(std::map<std::string, std::vector<float>>& out);

  void busLevels(int bus, float& left, float& right) const;
  void sourceLevels(const std::string& key, float& left, float& right) const;  // after the fader
  void inputLevels(const std::string& key, float& left, float& right) const;   // before the effects
  void masterLevels(float& left, float& right) const;
  float gainReduction(const std::string& key) const;  // dB, 0 or below
  std::string captureStatus(const std::string& key) const;
  std::string deviceStatus() const;

  // The meters as the mixer pages read them.
  std::array<int32_t, 2> busMeter(int bus) const;  // thousandths of full scale
  ChannelMeter channelMeter(const std::string& key) const;
  int32_t channelState(const std::string& key) const;  // 0 silent, 1 sound, 2 waiting for sound
  std::string channelError(const std::string& key) const;

  // One mixing cycle of `n` frames into `device` (stereo, n x 2, what the speakers play): sources mixed,
  // the feeds filled, Program written into the engine section. The audio thread's own step.
  void mixCycle(uint32_t n, std::vector<float>& device);
  // The lane states as the last cycle left them (tests).
  std::vector<LaneState> laneStates() const;
  // Breaks logged so far (tests): "<key>: <text>".
  std::vector<std::string> breaks() const;
  // Whether the extra playback device exists (tests).
  bool hasProgramOut() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_;
};

}  // namespace tavonel::platform
