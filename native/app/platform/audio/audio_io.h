#pragma once
// tavonel::platform::AudioIo: the main program's sound mixer. One audio thread, paced by the default
// playback device, mixes every engine source's lane of the engine's audio-out section and the sound
// pushed by the graphics renderer at the gains the frame loop sets, sums the master and the four buses,
// plays the master and writes it into the audio ring of the engine's main section, from which the
// engine's recordings, streams and exclusive output take Program's sound. While no playback device can
// be opened nothing moves; the device is tried again every 2 seconds.
//
//   setAudioOutSection / setEngineSection    which engine sections to read and write ("" closes them)
//   setSourceGains, setMonitor, setRouting    what is heard and where (replaced whole each call)
//   setProgramOut, setCaptureChannels         kept for the device captures and the extra output
//   noteSourceChange                          flushes a lane for 150 ms when the engine player switches
//   pushSourceSamples                         sound that arrives as a stream (web-page inputs)
//   busMeter, channelMeter, channelState      meters for the mixer pages
//
// Each lane keeps its own queue in a band by reading 0.5% faster or slower, cuts a queue that grew
// too long and primes again after running dry (LaneState). Every setter takes the settings lock and
// replaces the whole value; the audio thread copies them once per cycle.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sys/clock.h"
#include "sys/section.h"

namespace tavonel::platform {

struct CaptureChannel {
  std::string key, device;
  bool desktop = false;
};

struct ChannelMeter {
  float left = 0, right = 0;
};

// One lane's reader state (queue control of the engine's per-source lanes).
struct LaneState {
  std::string key;
  uint32_t readPosition = 0;
  bool initialised = false;
  bool playing = false;
  double rate = 1.0;
  double fraction = 0;
  uint32_t windowMinimum = 0xFFFFFFFFu;
  int64_t lastMinimum = -1;
  int64_t windowLeft = 96000;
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
  void setMonitor(bool on);
  void setRouting(std::map<std::string, uint32_t> busMasks, std::array<float, 4> busGains, int32_t programBus);
  void setProgramOut(const std::string& device);
  void setCaptureChannels(std::vector<CaptureChannel> channels);
  void noteSourceChange(const std::string& key);
  void pushSourceSamples(const std::string& key, const float* samples, size_t frames);

  std::array<int32_t, 2> busMeter(int bus) const;  // peaks of the last cycle, thousandths of full scale
  ChannelMeter channelMeter(const std::string& key) const;
  int32_t channelState(const std::string& key) const;  // 0 silent, 1 sound, 2 waiting for sound
  std::string channelError(const std::string& key) const;

  // One mixing cycle of `n` frames into `master` (stereo, n x 2): sections reopened when asked, lanes
  // and pushed sound mixed, Program written into the engine section. The audio thread's own step.
  void mixCycle(uint32_t n, std::vector<float>& master);
  // The lane states as the last cycle left them (tests).
  std::vector<LaneState> laneStates() const;
  // Breaks reported so far (tests): "<key>: <text>".
  std::vector<std::string> breaks() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_;
};

}  // namespace tavonel::platform
