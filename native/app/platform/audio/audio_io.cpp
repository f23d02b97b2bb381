/*
 * Mixes the program's sound in cycles and gives other threads locked access to its settings and
 * results. Setters only store what is wanted under `mu`; mixCycle copies all of it at its start,
 * and its stages work from that copy, so a change takes effect at the next cycle. Results travel
 * the other way: levels and states are read under `meterMu`, and collected samples are swapped out
 * under a mutex of their own. Sample blocks are interleaved stereo floats, so n frames take n * 2
 * values.
 */
#include "app/platform/audio/audio_io.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/audio/audio_io_parts.h"
#include "sys/priority.h"

namespace tavonel::platform {

namespace {

// Hands the caller what the sound thread collected under `mu` and leaves it the caller's container,
// emptied, to fill again.
template <class T>
void takeCollected(std::mutex& mu, T& collected, T& out) {
  // Emptied before locking, so that freeing old elements does not hold up the sound thread; under
  // the lock there is only a swap. A vector keeps its capacity through this, which hands the sound
  // thread memory it can reuse.
  out.clear();
  std::lock_guard lk(mu);
  out.swap(collected);
}

// Counted in single values, unlike the limit below, which is in frames: 96000 / 2 = 48000 frames,
// one second at 48 kHz.
constexpr size_t kPushKeep = 96000;     // values (1 s of stereo)
constexpr size_t kPushBurstMax = 9600;  // frames: the most a pushed source's cushion grows by (200 ms)

}  // namespace

// Copies everything under one lock, so a cycle cannot mix settings from before and after a
// setter's call. What the stages share goes into `c`, the rest into `s`.
void AudioIo::Impl::takeSettings(CycleSettings& s) {
  std::lock_guard lk(mu);
  // Also true while an output is wanted but none is open, so an open that failed is tried again in
  // the next cycle.
  s.reopenOut = reopenAudioOut || (!audioOut && !wantedAudioOut.empty());
  s.reopenEngine = reopenEngine;
  c.gains = gains;
  c.fx = fx;
  c.copies = delayedCopies;
  c.masks = masks;
  c.busGains = busGains;
  c.programBus = programBus;
  s.wanted = captures;
  s.extraName = programOut;
  s.monitorOn = monitor;
  c.chains = chains;
  s.masterGain = master;
  const int64_t now = msOf(clock.now());
  c.stamps.clear();
  // Stamps are end times in ms. One set at 1000 holds 1150: a cycle at 1149 still copies it, and
  // one at 1150 erases it. Both branches move the iterator on, as erasing invalidates the old one.
  for (auto it = stamps.begin(); it != stamps.end();) {
    if (it->second <= now) it = stamps.erase(it);
    else c.stamps.insert(*it++);
  }
  c.tapTargets = tapTargets;
  s.tapKeys = sourceTapKeys;
  s.minusKeys = mixMinusKeys;
}

// The devices asked for since the last cycle, and this cycle's blocks, silent.
void AudioIo::Impl::startCycle(uint32_t n, const CycleSettings& s) {
  // takeSettings has released its lock by now, so the opening is not part of the locked copy.
  if (s.reopenOut) openAudioOut();
  if (s.reopenEngine) openEngine();
  c.master.assign(size_t(n) * 2, 0.0f);
  for (auto& b : c.buses) b.assign(size_t(n) * 2, 0.0f);
  for (int t = 0; t < 3; ++t) c.tapMarked[t] = false, c.tapBlocks[t].clear();
  c.sourceTapBlocks.clear();
  c.mixMinusBlocks.clear();
  // Each requested key gets a full block of silence up front, so a source without sound in this
  // cycle still has n frames.
  for (const auto& k : s.tapKeys) c.sourceTapBlocks[k].assign(size_t(n) * 2, 0.0f);
  for (const auto& k : s.minusKeys) c.mixMinusBlocks[k].assign(size_t(n) * 2, 0.0f);
  c.lag.clear();
  c.post.clear();
  c.pre.clear();
  c.reductions.clear();
  c.states.clear();
}

// With `runThread` false no thread is started, and mixing happens only when the caller runs
// mixCycle itself.
AudioIo::AudioIo(bool runThread, sys::Clock& clock) : m_(std::make_unique<Impl>(clock)) {
  // Set before the thread starts, so the thread sees it without a lock.
  m_->soundLog = soundLogOn();
  // Program's sound: ahead of the window, whichever thread makes the mixer.
  if (runThread) m_->thread = sys::startThread(sys::Priority::Program, [this] { m_->run(*this); });
}

AudioIo::~AudioIo() {
  m_->stop.store(true);
  // The thread uses this object and `m_`, so it must have ended before either is destroyed;
  // destroying a joinable std::thread would also end the process.
  if (m_->thread.joinable()) m_->thread.join();
}

void AudioIo::setAudioOutSection(const std::string& name) {
  std::lock_guard lk(m_->mu);
  if (name == m_->wantedAudioOut) return;
  m_->wantedAudioOut = name;
  m_->reopenAudioOut = true;
}

void AudioIo::setEngineSection(const std::string& name, int32_t rate, int32_t channels, int32_t capacity) {
  std::lock_guard lk(m_->mu);
  // Callers may repeat the same values freely: only a difference in one of the four asks for a
  // reopen.
  if (name == m_->wantedEngine && rate == m_->engineRate && channels == m_->engineChannels &&
      capacity == m_->engineCapacity)
    return;
  m_->wantedEngine = name;
  m_->engineRate = rate;
  m_->engineChannels = channels;
  m_->engineCapacity = capacity;
  m_->reopenEngine = true;
}

// Replaces the whole map, so a source left out of it has gain 0 in sourceGain from then on.
void AudioIo::setSourceGains(std::map<std::string, float> gains, float master) {
  std::lock_guard lk(m_->mu);
  m_->gains = std::move(gains);
  m_->master = master;
}

float AudioIo::sourceGain(const std::string& source) const {
  std::lock_guard lk(m_->mu);
  auto it = m_->gains.find(source);
  return it == m_->gains.end() ? 0.0f : it->second;
}

void AudioIo::setMonitor(bool on) {
  std::lock_guard lk(m_->mu);
  m_->monitor = on;
}

void AudioIo::setRouting(std::map<std::string, uint32_t> busMasks, std::array<float, 4> busGains, int32_t programBus) {
  std::lock_guard lk(m_->mu);
  m_->masks = std::move(busMasks);
  m_->busGains = busGains;
  m_->programBus = programBus;
}

void AudioIo::setChannelFx(std::map<std::string, ChannelFxSettings> fx) {
  std::lock_guard lk(m_->mu);
  m_->fx = std::move(fx);
}

void AudioIo::setDelayedCopies(std::map<std::string, DelayedCopy> copies) {
  std::lock_guard lk(m_->mu);
  m_->delayedCopies = std::move(copies);
}

void AudioIo::setPluginChains(std::map<std::string, std::vector<PluginSlotRef>> chains) {
  std::lock_guard lk(m_->mu);
  m_->chains = std::move(chains);
}

void AudioIo::takePluginLag(std::map<std::string, uint32_t>& out) {
  out.clear();
  std::lock_guard lk(m_->mu);
  out.swap(m_->pluginLag);
}

void AudioIo::setProgramOut(const std::string& device) {
  std::lock_guard lk(m_->mu);
  m_->programOut = device;
}

void AudioIo::setCaptureChannels(std::vector<CaptureChannel> channels) {
  std::lock_guard lk(m_->mu);
  m_->captures = std::move(channels);
}

void AudioIo::noteSourceChange(const std::string& key) {
  std::lock_guard lk(m_->mu);
  // The mark lasts 150 ms from now, and a further change to the same key starts the time again.
  m_->stamps[key] = msOf(m_->clock.now()) + 150;
}

// Takes `frames` stereo frames, so `samples` must hold frames * 2 values. It locks `pushMu` and
// not `mu`, so pushing does not compete with the setters.
void AudioIo::pushSourceSamples(const std::string& key, const float* samples, size_t frames) {
  if (key.empty() || !samples || frames == 0) return;
  std::lock_guard lk(m_->pushMu);
  auto& p = m_->pushed[key];
  p.lastPush = msOf(m_->clock.now());
  // The cushion only grows here, up to the cap: pushes of 480 and then 1024 frames leave 1024, and
  // one of 20000 leaves 9600.
  p.burst = std::max(p.burst, std::min<size_t>(frames, kPushBurstMax));
  p.samples.insert(p.samples.end(), samples, samples + frames * 2);
  // Drops the oldest values: 95000 held plus 2000 new make 97000, so the first 1000 go. The limit
  // is even, which keeps left and right in step.
  if (p.samples.size() > kPushKeep) p.samples.erase(p.samples.begin(), p.samples.end() - kPushKeep);
}

void AudioIo::setTap(const std::string& target, int tap) {
  if (tap < 0 || tap > 2) return;
  {
    std::lock_guard lk(m_->mu);
    m_->tapTargets[tap] = target;
  }
  // Clearing the target also discards what the tap had collected. The two mutexes are taken one
  // after the other, never nested.
  if (target.empty()) {
    std::lock_guard lk(m_->tapMu);
    m_->taps[tap].clear();
  }
}

void AudioIo::takeTap(std::vector<float>& out, int tap) {
  if (tap < 0 || tap > 2) {
    out.clear();
    return;
  }
  takeCollected(m_->tapMu, m_->taps[tap], out);
}

void AudioIo::setDecklinkFeed(bool on, int32_t firstPair) {
  // Stored before the early return, so the channel pair can change while the feed stays on.
  m_->decklinkPair.store(firstPair);
  if (on == m_->decklinkOn.load()) return;
  std::lock_guard lk(m_->decklinkMu);
  // Emptied on every switch, under the lock that takeDecklinkFeed uses, so a feed turned on again
  // does not begin with old sound.
  m_->decklink.clear();
  m_->decklinkOn.store(on);
}

void AudioIo::takeDecklinkFeed(std::vector<float>& out) {
  takeCollected(m_->decklinkMu, m_->decklink, out);
}

void AudioIo::setSourceTapKeys(std::vector<std::string> keys) {
  std::lock_guard lk(m_->mu);
  m_->sourceTapKeys = std::move(keys);
}

void AudioIo::takeSourceTaps(std::map<std::string, std::vector<float>>& out) {
  takeCollected(m_->sourceTapMu, m_->sourceTaps, out);
}

void AudioIo::setMixMinusKeys(std::vector<std::string> keys) {
  std::lock_guard lk(m_->mu);
  m_->mixMinusKeys = std::move(keys);
}

void AudioIo::takeMixMinus(std::map<std::string, std::vector<float>>& out) {
  takeCollected(m_->mixMinusMu, m_->mixMinus, out);
}

void AudioIo::busLevels(int bus, float& left, float& right) const {
  // Zeroed first, so a bus outside 0 to 3 reads as silence and not as uninitialised values.
  left = right = 0;
  if (bus < 0 || bus > 3) return;
  std::lock_guard lk(m_->meterMu);
  left = m_->busPeaks[bus].l, right = m_->busPeaks[bus].r;
}

void AudioIo::sourceLevels(const std::string& key, float& left, float& right) const {
  std::lock_guard lk(m_->meterMu);
  auto it = m_->post.find(key);
  left = it == m_->post.end() ? 0 : it->second.l;
  right = it == m_->post.end() ? 0 : it->second.r;
}

void AudioIo::inputLevels(const std::string& key, float& left, float& right) const {
  std::lock_guard lk(m_->meterMu);
  auto it = m_->pre.find(key);
  left = it == m_->pre.end() ? 0 : it->second.l;
  right = it == m_->pre.end() ? 0 : it->second.r;
}

void AudioIo::masterLevels(float& left, float& right) const {
  std::lock_guard lk(m_->meterMu);
  left = m_->masterPeaks.l, right = m_->masterPeaks.r;
}

float AudioIo::gainReduction(const std::string& key) const {
  std::lock_guard lk(m_->meterMu);
  auto it = m_->reductions.find(key);
  return it == m_->reductions.end() ? 0.0f : it->second;
}

// Failures are kept under `mu`, not `meterMu`; an empty string means that none is recorded for the
// key.
std::string AudioIo::captureStatus(const std::string& key) const {
  std::lock_guard lk(m_->mu);
  auto it = m_->captureFailures.find(key);
  return it == m_->captureFailures.end() ? std::string() : it->second;
}

std::string AudioIo::deviceStatus() const {
  std::lock_guard lk(m_->mu);
  return m_->deviceStatus;
}

std::array<int32_t, 2> AudioIo::busMeter(int bus) const {
  float l, r;
  busLevels(bus, l, r);
  // Whole thousandths with the rest cut off: a peak of 0.7079 gives 707.
  return {static_cast<int32_t>(l * 1000), static_cast<int32_t>(r * 1000)};
}

ChannelMeter AudioIo::channelMeter(const std::string& key) const {
  ChannelMeter m;
  // Takes the levels from `pre`, the map behind inputLevels, and not from `post`, which
  // sourceLevels reads.
  inputLevels(key, m.left, m.right);
  return m;
}

int32_t AudioIo::channelState(const std::string& key) const {
  std::lock_guard lk(m_->meterMu);
  auto it = m_->states.find(key);
  return it == m_->states.end() ? 0 : it->second;
}

std::string AudioIo::channelError(const std::string& key) const { return captureStatus(key); }

std::vector<LaneState> AudioIo::laneStates() const {
  std::lock_guard lk(m_->meterMu);
  return m_->lanesCopy;
}

std::vector<std::string> AudioIo::breaks() const {
  std::lock_guard lk(m_->meterMu);
  return m_->breakLog;
}

bool AudioIo::hasProgramOut() const {
  std::lock_guard lk(m_->meterMu);
  return m_->hasExtra;
}

// Produces n stereo frames in `device`. The stages hand their results on through `m.c`, so their
// order matters: settings and silent blocks first, then the sources, then the master, the outputs
// and the meters.
void AudioIo::mixCycle(uint32_t n, std::vector<float>& device) {
  Impl& m = *m_;
  device.assign(size_t(n) * 2, 0.0f);
  // For n = 0 the block is left empty and the cycle ends before it takes any settings.
  if (n == 0) return;
  m.c.n = n;
  Impl::CycleSettings settings;
  m.takeSettings(settings);
  m.startCycle(n, settings);

  m.startCopies();
  m.readLanes();
  m.mixCopies();
  m.readCaptures(settings.wanted);
  m.mixPushed();

  m.feedSourceTapsAndMixMinus(n, settings.masterGain);
  const Peaks masterPeak = m.masterStage(device, n, settings.masterGain);
  m.feedExtraOutput(settings.extraName, device, n);
  const std::array<Peaks, 4> busPeak = m.busStage(n);
  m.writeFeeds(device, n);
  // Runs after the extra output and the feeds have been handed the block, so the monitor setting
  // acts on `device` only once they are served.
  m.monitorStage(device, n, settings.monitorOn);

  m.summary();
  // Published last, with the peaks that the master and bus stages measured in this same cycle.
  m.publishMeters(masterPeak, busPeak);
}

}  // namespace tavonel::platform
