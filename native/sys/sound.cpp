// Sound devices: the simulated devices of the test aid, and SDL2 audio underneath otherwise.
#include "sys/sound.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace sys::sound {

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kMaxChannels = 32;

std::string not_supported(SampleFormat f) { return std::string(format_name(f)) + " not supported"; }

std::string missing(const std::string& id) { return "no sound device has the id \"" + id + "\""; }

// Writes one sample of float value v in format f at p.
void put_sample(SampleFormat f, float v, uint8_t* p) {
  if (f == SampleFormat::F32) {
    std::memcpy(p, &v, 4);
  } else if (f == SampleFormat::I32) {
    // The scale lies just below 2^31, so 1.0 becomes 2147483392 and the cast cannot overflow. The
    // product is taken in double because a float cannot hold that many digits.
    int32_t s = static_cast<int32_t>(std::clamp(static_cast<double>(v), -1.0, 1.0) * 2147483392.0);
    std::memcpy(p, &s, 4);
  } else {
    // Full scale is 32767 on both sides: 0.5 gives 16383.5 and rounds to 16384, while -1.0 gives
    // -32767.
    int16_t s = static_cast<int16_t>(std::clamp(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f), -32768L, 32767L));
    std::memcpy(p, &s, 2);
  }
}

// ---- Simulated devices ----

struct SimDevice {
  Direction dir = Direction::Capture;
  std::string id, name, file;
  uint32_t channels = 2;
  std::vector<uint32_t> rates;      // empty: any
  std::vector<SampleFormat> formats;  // empty: all
  // Zero means not given; read_sim then fills in the first listed rate, or 48000 when any rate
  // goes.
  uint32_t mix = 0;
  double tone = 440;
  bool beep = false;
  // How far a render device's pace is off, in millionths: 100 makes a 48000 Hz device take 48004.8
  // frames a second. Capture ignores it.
  double ppm = 0;
  // When false the device is still listed, with 2 channels, but has no mix format and refuses to
  // open.
  bool activate = true;
  bool named = true;
};

// An empty variable counts as unset. It is looked up on each call, so nothing here remembers which
// kind of device is in use.
const char* sim_path() {
  const char* p = std::getenv("TAVONEL_SOUND_SIM");
  return p && *p ? p : nullptr;
}

// An empty text gives an empty list, which for rates means any rate. A part that is not a number
// becomes 0.
std::vector<uint32_t> read_list_u32(const std::string& v) {
  std::vector<uint32_t> out;
  std::stringstream ss(v);
  std::string part;
  while (std::getline(ss, part, ',')) out.push_back(static_cast<uint32_t>(std::strtoul(part.c_str(), nullptr, 10)));
  return out;
}

// Reads one device per line: direction, id, then options, as in "render spk channels=2
// rates=44100,48000 name=Desk Speakers". Only a file that cannot be opened is an error; lines with
// fewer than two words are skipped and unknown options ignored.
Result<std::vector<SimDevice>> read_sim(const char* path) {
  using R = Result<std::vector<SimDevice>>;
  std::ifstream in(path);
  if (!in) return R::fail(std::string("the simulated sound devices file cannot be read: ") + path);
  std::vector<SimDevice> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string dir, tok;
    SimDevice d;
    if (!(ls >> dir >> d.id)) continue;
    // Any first word other than "render" makes a capture device.
    d.dir = dir == "render" ? Direction::Render : Direction::Capture;
    d.name = d.id;
    while (ls >> tok) {
      auto eq = tok.find('=');
      // Without "=" the whole word is the key and the value is empty, which is how bare switches
      // such as "noactivate" are read.
      std::string k = tok.substr(0, eq), v = eq == std::string::npos ? "" : tok.substr(eq + 1);
      if (k == "name") {
        // A name may hold spaces, so it takes the rest of the line and has to be the last option:
        // "name=Desk Speakers" arrives as "Desk" plus " Speakers".
        std::string rest;
        std::getline(ls, rest);
        d.name = v + rest;
        break;
      }
      if (k == "channels") d.channels = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
      else if (k == "rates") d.rates = read_list_u32(v);
      else if (k == "mix") d.mix = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
      else if (k == "tone") d.tone = std::strtod(v.c_str(), nullptr);
      else if (k == "ppm") d.ppm = std::strtod(v.c_str(), nullptr);
      else if (k == "beep") d.beep = v == "1";
      else if (k == "file") d.file = v;
      else if (k == "noactivate") d.activate = false;
      else if (k == "noname") d.named = false;
      else if (k == "formats") {
        std::stringstream fs(v);
        std::string f;
        // Unknown format words are dropped. If none is known the list stays empty, and an empty
        // list accepts all formats.
        while (std::getline(fs, f, ',')) {
          if (f == "F32") d.formats.push_back(SampleFormat::F32);
          if (f == "I32") d.formats.push_back(SampleFormat::I32);
          if (f == "I16") d.formats.push_back(SampleFormat::I16);
        }
      }
    }
    if (d.mix == 0) d.mix = d.rates.empty() ? 48000 : d.rates.front();
    out.push_back(std::move(d));
  }
  return R::ok(std::move(out));
}

double secs(Instant a, Instant b) { return std::chrono::duration<double>(b - a).count(); }

// What both simulated streams share: the clock that paces them, when they were started on it, and the
// wait for a moment on it.
class SimPacedStream : public Stream {
 public:
  std::string start() override {
    // Both simulated streams count from this moment: frame n falls due n / rate seconds after it,
    // with the render side's speed factored in.
    t0_ = clock_.now();
    started_ = true;
    return {};
  }
  void stop() override { started_ = false; }

 protected:
  explicit SimPacedStream(Clock& clock) : clock_(clock) {}
  // Sleeps until `target`, at most `timeout`; true once `target` has come.
  bool wait_until(Instant target, std::chrono::milliseconds timeout) {
    Instant now = clock_.now();
    if (now >= target) return true;
    // Sleeps to the earlier of the two moments; comparing the returned time with `target` then
    // tells arrival from a timeout.
    now = clock_.sleepUntil(std::min(target, now + timeout));
    return now >= target;
  }

  // Held by reference, so the clock must outlive the stream.
  Clock& clock_;
  Instant t0_{};
  bool started_ = false;
};

class SimCapture final : public SimPacedStream {
 public:
  SimCapture(const SimDevice& d, Clock& clock) : SimPacedStream(clock), tone_(d.tone), beep_(d.beep), id_(d.id) {}
  bool wait(std::chrono::milliseconds timeout) override {
    if (!started_) {
      // Sleeping out the timeout keeps a caller that polls a stopped stream from spinning.
      clock_.sleepUntil(clock_.now() + timeout);
      return false;
    }
    // The moment the next full buffer is complete. At 48000 Hz with 4800 frames handed out and a
    // buffer of 480, that is 5280 / 48000 = 0.11 s after the start.
    Instant target = t0_ + std::chrono::duration_cast<Nanos>(
                               std::chrono::duration<double>(static_cast<double>(produced_ + buffer_frames) / rate));
    return wait_until(target, timeout);
  }
  Result<Packet> read() override {
    Packet p;
    if (!started_) return Result<Packet>::ok(std::move(p));
    if (unplugged()) return Result<Packet>::fail(kDeviceRemoved);
    // Counts the frames due since the start, not since the last read, so rounding does not add up.
    // After 25 ms at 48000 Hz 1200 are due; with 480 handed out, 720 remain, of which this read
    // returns one buffer of 480 and leaves 240 for the next.
    auto due = static_cast<uint64_t>(std::floor(secs(t0_, clock_.now()) * rate));
    if (due <= produced_) return Result<Packet>::ok(std::move(p));
    p.frames = static_cast<uint32_t>(std::min<uint64_t>(due - produced_, buffer_frames));
    uint32_t sb = sample_bytes(format);
    p.bytes.resize(static_cast<size_t>(p.frames) * channels * sb);
    const int64_t t0 = std::chrono::duration_cast<Nanos>(t0_.time_since_epoch()).count();
    for (uint32_t i = 0; i < p.frames; ++i) {
      // The phase follows from the frame's absolute number, so the tone runs on across packets
      // without a jump.
      double s = std::sin(2 * M_PI * tone_ * static_cast<double>(produced_ + i) / rate);
      if (beep_) {
        // The frame's own moment on the clock decides: the first 100 ms of each of its seconds.
        const int64_t at = t0 + static_cast<int64_t>(static_cast<double>(produced_ + i) * 1e9 / rate);
        // Adding a second and taking the remainder again keeps the result positive for clock times
        // below zero. A frame at 1.05 s is 50 ms into its second and sounds; one at 1.25 s is
        // silent.
        if (((at % 1000000000) + 1000000000) % 1000000000 >= 100000000) s = 0;
      }
      // Each channel is quieter than the one before (0.5, 0.25, 0.167 and so on), so swapped or
      // mixed channels show in the samples.
      for (uint32_t c = 0; c < channels; ++c)
        put_sample(format, static_cast<float>(0.5 / (c + 1) * s), &p.bytes[(static_cast<size_t>(i) * channels + c) * sb]);
    }
    produced_ += p.frames;
    return Result<Packet>::ok(std::move(p));
  }
  std::string write(const void*, uint32_t) override { return "a capture device does not play"; }

 private:
  // A device whose line left the file is unplugged (looked at every 50 ms of real time).
  bool unplugged() {
    // Uses real time rather than the stream's clock, since the file is edited in real time
    // whatever pace that clock runs at.
    auto now = std::chrono::steady_clock::now();
    if (now - checked_ < 50ms) return false;
    checked_ = now;
    const char* path = sim_path();
    auto devs = path ? read_sim(path) : Result<std::vector<SimDevice>>::fail("");
    // A file that can no longer be read, or a variable no longer set, counts as unplugged too.
    if (!devs) return true;
    for (auto& d : *devs)
      if (d.dir == Direction::Capture && d.id == id_) return false;
    return true;
  }

  double tone_;
  bool beep_;
  std::string id_;
  std::chrono::steady_clock::time_point checked_{};
  uint64_t produced_ = 0;
};

class SimRender final : public SimPacedStream {
 public:
  SimRender(const SimDevice& d, Clock& clock) : SimPacedStream(clock), speed_(1 + d.ppm * 1e-6) {
    // Appends, so streams opened later on the same file add to what is there. If the file cannot
    // be opened, out_ stays null and write only counts frames.
    if (!d.file.empty()) out_ = std::fopen(d.file.c_str(), "ab");
  }
  ~SimRender() override {
    if (out_) std::fclose(out_);
  }
  bool wait(std::chrono::milliseconds timeout) override {
    // Ready at once before the start, so the caller can fill the device first.
    if (!started_) return true;
    // The device asks for the next buffer once it has only one left to play.
    uint64_t need = written_ > buffer_frames ? written_ - buffer_frames : 0;
    // With 960 frames written and a buffer of 480, the wait ends when frame 480 has played, 10 ms
    // after the start at 48000 Hz and normal speed. With one buffer or less written it ends at
    // once.
    Instant target =
        t0_ + std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(static_cast<double>(need) / (rate * speed_)));
    return wait_until(target, timeout);
  }
  std::optional<PlayedPosition> played() override {
    if (!started_) return std::nullopt;
    const Instant now = clock_.now();
    // The lower bound keeps a clock reading before the start from being cast to a huge unsigned
    // number.
    const auto due = static_cast<uint64_t>(std::max(0.0, secs(t0_, now) * rate * speed_));
    // Capped at what was written, so a device that ran dry stands still instead of playing frames
    // nobody gave it.
    return PlayedPosition{std::min(due, written_), now};
  }
  Result<Packet> read() override { return Result<Packet>::fail("a render device does not capture"); }
  std::string write(const void* data, uint32_t frames) override {
    // Counted before the file check, because wait and played pace themselves by it even when
    // nothing is recorded.
    written_ += frames;
    if (!out_) return {};
    const auto* b = static_cast<const uint8_t*>(data);
    uint32_t sb = sample_bytes(format);
    // The file holds raw interleaved 32-bit floats whatever format the stream was opened with.
    std::vector<float> f(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < f.size(); ++i) f[i] = get_sample(format, b + i * sb);
    std::fwrite(f.data(), sizeof(float), f.size(), out_);
    std::fflush(out_);
    return {};
  }

 private:
  double speed_;
  std::FILE* out_ = nullptr;
  uint64_t written_ = 0;
};

class SimDeviceHandle final : public Device {
 public:
  explicit SimDeviceHandle(SimDevice d) : d_(std::move(d)) {}
  std::optional<MixFormat> mix_format() const override {
    if (!d_.activate) return std::nullopt;
    return MixFormat{d_.mix, d_.channels};
  }
  Result<std::unique_ptr<Stream>> open(uint32_t rate, uint32_t channels, SampleFormat format, Clock& clock) override {
    using R = Result<std::unique_ptr<Stream>>;
    bool rate_ok = rate > 0 && (d_.rates.empty() || std::count(d_.rates.begin(), d_.rates.end(), rate) > 0);
    bool format_ok = d_.formats.empty() || std::count(d_.formats.begin(), d_.formats.end(), format) > 0;
    // Nothing is converted: the channel count has to match exactly. Each of these refusals gives
    // the same text, which names the format even when the rate or channels were at fault.
    if (!d_.activate || !rate_ok || !format_ok || channels != d_.channels) return R::fail(not_supported(format));
    std::unique_ptr<Stream> s;
    if (d_.dir == Direction::Capture) s = std::make_unique<SimCapture>(d_, clock);
    else s = std::make_unique<SimRender>(d_, clock);
    s->rate = rate;
    s->channels = channels;
    s->format = format;
    // About 10 ms, 441 frames at 44100 Hz. The minimum of 1 keeps rates below 100 from giving an
    // empty buffer.
    s->buffer_frames = std::max<uint32_t>(rate / 100, 1);
    return R::ok(std::move(s));
  }

 private:
  SimDevice d_;
};

// ---- SDL2 audio ----

std::mutex& sdl_mu() {
  static std::mutex mu;
  return mu;
}

// Under sdl_mu.
std::string sdl_ready() {
  // Guarded by the caller's lock. A failed start leaves it false, so the next call tries again.
  static bool up = false;
  if (up) return {};
  // SDL leaves the outputs' monitor sources out of the capture devices, and so do we: a monitor carries
  // Program from the speakers, so capturing one would echo it (Desktop Audio takes the other programs'
  // streams from the sound server instead, sys/sound_server.h).
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SDL_GetError();
  up = true;
  return {};
}

SDL_AudioFormat sdl_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::F32: return AUDIO_F32SYS;
    case SampleFormat::I32: return AUDIO_S32SYS;
    default: return AUDIO_S16SYS;
  }
}

class SdlStream final : public Stream {
 public:
  SdlStream(SDL_AudioDeviceID dev, bool capture) : dev_(dev), capture_(capture) {}
  ~SdlStream() override { stop(); }
  bool wait(std::chrono::milliseconds timeout) override {
    const uint32_t bytes = buffer_frames * channels * sample_bytes(format);
    // Runs on real time, because the sound hardware sets the pace here.
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      uint32_t queued = SDL_GetQueuedAudioSize(dev_);
      // Capture is ready once a whole buffer has gathered, render once at most one buffer is left
      // to play. The queue is polled, hence the short sleep below.
      if (capture_ ? queued >= bytes : queued <= bytes) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(1ms);
    }
  }
  Result<Packet> read() override {
    Packet p;
    // A device that went away (unplugged) is stopped by SDL; a paused or playing one is still there.
    if (SDL_GetAudioDeviceStatus(dev_) == SDL_AUDIO_STOPPED) return Result<Packet>::fail(kDeviceRemoved);
    const uint32_t frame = channels * sample_bytes(format);
    // Rounds down to whole frames: with 8-byte frames, 1003 queued bytes give 1000 and the last 3
    // wait for the next read.
    uint32_t queued = SDL_GetQueuedAudioSize(dev_) / frame * frame;
    if (queued == 0) return Result<Packet>::ok(std::move(p));
    p.bytes.resize(queued);
    uint32_t got = SDL_DequeueAudio(dev_, p.bytes.data(), queued) / frame;
    p.frames = got;
    p.bytes.resize(static_cast<size_t>(got) * frame);
    return Result<Packet>::ok(std::move(p));
  }
  std::string write(const void* data, uint32_t frames) override {
    if (SDL_GetAudioDeviceStatus(dev_) == SDL_AUDIO_STOPPED) return kDeviceRemoved;
    if (SDL_QueueAudio(dev_, data, frames * channels * sample_bytes(format)) != 0) return SDL_GetError();
    // Counted only once SDL has accepted the data, so played does not include frames that were
    // refused.
    written_ += frames;
    return {};
  }
  // What the device has taken from the queue: SDL hands the queue to the device at the device's own pace.
  std::optional<PlayedPosition> played() override {
    if (capture_ || !dev_) return std::nullopt;
    const uint32_t frame = channels * sample_bytes(format);
    const uint64_t queued = frame ? SDL_GetQueuedAudioSize(dev_) / frame : 0;
    // With 1000 frames written and 300 still queued, 700 have been taken. The comparison keeps the
    // unsigned difference from wrapping.
    return PlayedPosition{written_ > queued ? written_ - queued : 0, std::chrono::steady_clock::now()};
  }
  std::string start() override {
    // SDL opens devices paused; 0 lets this one run.
    SDL_PauseAudioDevice(dev_, 0);
    return {};
  }
  void stop() override {
    // Stopping closes the device for good, so the stream cannot be started again. Clearing dev_
    // makes the destructor's own stop do nothing after an explicit one.
    if (!dev_) return;
    // The mutex is not recursive, so a stream must not be stopped or destroyed by code that
    // already holds it.
    std::lock_guard lk(sdl_mu());
    SDL_CloseAudioDevice(dev_);
    dev_ = 0;
  }

 private:
  SDL_AudioDeviceID dev_;
  bool capture_;
  uint64_t written_ = 0;
};

class SdlDevice final : public Device {
 public:
  SdlDevice(Direction d, std::optional<std::string> name) : dir_(d), name_(std::move(name)) {}
  std::optional<MixFormat> mix_format() const override {
    std::lock_guard lk(sdl_mu());
    if (!sdl_ready().empty()) return std::nullopt;
    SDL_AudioSpec spec{};
    const int cap = dir_ == Direction::Capture;
    // An SDL index holds only for the current device list, so the device is looked up by name each
    // time. Without a name nothing matches and there is no mix format.
    for (int i = 0, n = SDL_GetNumAudioDevices(cap); i < n; ++i) {
      const char* nm = SDL_GetAudioDeviceName(i, cap);
      if (nm && name_ && *name_ == nm && SDL_GetAudioDeviceSpec(i, cap, &spec) == 0)
        return MixFormat{static_cast<uint32_t>(spec.freq), spec.channels};
    }
    return std::nullopt;
  }
  Result<std::unique_ptr<Stream>> open(uint32_t rate, uint32_t channels, SampleFormat format, Clock&) override {
    using R = Result<std::unique_ptr<Stream>>;
    if (rate == 0 || rate > 768000 || channels == 0 || channels > 8) return R::fail(not_supported(format));
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(rate);
    want.channels = static_cast<Uint8>(channels);
    want.format = sdl_format(format);
    // The largest power of two not above a hundredth of the rate: 48000 gives 480 and so 256
    // frames.
    uint32_t period = 1;
    while (period * 2 <= std::max<uint32_t>(rate / 100, 1)) period *= 2;  // about 10 ms
    want.samples = static_cast<Uint16>(std::min<uint32_t>(period, 32768));
    std::lock_guard lk(sdl_mu());
    if (auto e = sdl_ready(); !e.empty()) return R::fail(e);
    // The final 0 allows no changes, so SDL converts between the device's format and the one asked
    // for, and the stream can keep the requested rate, channels and format.
    SDL_AudioDeviceID dev =
        SDL_OpenAudioDevice(name_ ? name_->c_str() : nullptr, dir_ == Direction::Capture, &want, &have, 0);
    if (dev == 0) return R::fail(SDL_GetError());
    auto s = std::make_unique<SdlStream>(dev, dir_ == Direction::Capture);
    s->rate = rate;
    s->channels = channels;
    s->format = format;
    // The buffer size SDL settled on may differ from the request, and wait measures readiness by
    // it.
    s->buffer_frames = have.samples ? have.samples : want.samples;
    return R::ok(std::unique_ptr<Stream>(std::move(s)));
  }

 private:
  Direction dir_;
  std::optional<std::string> name_;
};

// The one endpoint SDL's drivers that have only a default device (the dummy and disk drivers among
// them) are opened through.
constexpr const char* kDefaultId = "default";

}  // namespace

const char* format_name(SampleFormat f) {
  switch (f) {
    case SampleFormat::F32: return "F32";
    case SampleFormat::I32: return "I32";
    default: return "I16";
  }
}

uint32_t sample_bytes(SampleFormat f) { return f == SampleFormat::I16 ? 2 : 4; }

float get_sample(SampleFormat f, const uint8_t* p) {
  if (f == SampleFormat::F32) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
  }
  if (f == SampleFormat::I32) {
    int32_t s;
    std::memcpy(&s, p, 4);
    // Dividing by 2^31 maps the lowest value to exactly -1.0. The 16-bit case below does the same
    // with 32768, so 32767 reads back as slightly less than 1.0.
    return static_cast<float>(s * (1.0 / 2147483648.0));
  }
  int16_t s;
  std::memcpy(&s, p, 2);
  return static_cast<float>(s * (1.0 / 32768.0));
}

std::string init() {
  // With simulated devices SDL is not started at all, so this works on a machine without sound.
  if (sim_path()) return {};
  std::lock_guard lk(sdl_mu());
  return sdl_ready();
}

Result<std::vector<Endpoint>> list_endpoints(Direction d) {
  using R = Result<std::vector<Endpoint>>;
  std::vector<Endpoint> out;
  if (const char* p = sim_path()) {
    auto devs = read_sim(p);
    if (!devs) return R::fail(devs.error);
    for (auto& s : *devs) {
      if (s.dir != d) continue;
      // A device marked "noname" shows its id instead.
      out.push_back(Endpoint{s.id, s.named ? s.name : s.id, static_cast<uint16_t>(s.activate ? s.channels : 2)});
    }
    return R::ok(std::move(out));
  }
  std::lock_guard lk(sdl_mu());
  if (auto e = sdl_ready(); !e.empty()) return R::fail(e);
  const int cap = d == Direction::Capture;
  int n = SDL_GetNumAudioDevices(cap);
  for (int i = 0; i < n; ++i) {
    const char* nm = SDL_GetAudioDeviceName(i, cap);
    if (!nm || !*nm) continue;
    SDL_AudioSpec spec{};
    // Falls back to 2 channels when SDL cannot describe the device or reports none.
    uint16_t ch = SDL_GetAudioDeviceSpec(i, cap, &spec) == 0 && spec.channels ? spec.channels : 2;
    // SDL offers no separate id, so the name serves as both, and two devices of the same name
    // cannot be told apart.
    out.push_back(Endpoint{nm, nm, ch});
  }
  if (out.empty()) out.push_back(Endpoint{kDefaultId, kDefaultId, 2});
  return R::ok(std::move(out));
}

Result<std::unique_ptr<Device>> find_device(Direction d, const std::string& id) {
  using R = Result<std::unique_ptr<Device>>;
  if (const char* p = sim_path()) {
    auto devs = read_sim(p);
    if (!devs) return R::fail(devs.error);
    for (auto& s : *devs)
      if (s.dir == d && s.id == id) return R::ok(std::make_unique<SimDeviceHandle>(s));
    return R::fail(missing(id));
  }
  // list_endpoints takes sdl_mu itself, so the lock must not be held here.
  auto list = list_endpoints(d);
  if (!list) return R::fail(list.error);
  for (auto& e : *list) {
    if (e.id != id) continue;
    std::optional<std::string> name;
    // The default endpoint passes no name on, which makes SDL choose the device when it is opened.
    if (id != kDefaultId) name = id;
    return R::ok(std::make_unique<SdlDevice>(d, std::move(name)));
  }
  return R::fail(missing(id));
}

Result<std::unique_ptr<Stream>> open_default_render(uint32_t rate, uint32_t channels, Clock& clock) {
  using R = Result<std::unique_ptr<Stream>>;
  if (const char* p = sim_path()) {
    auto devs = read_sim(p);
    if (!devs) return R::fail(devs.error);
    // The first render line in the file acts as the default output. The temporary handle may go at
    // once, because the stream copies what it needs from the device.
    for (auto& s : *devs)
      if (s.dir == Direction::Render) return SimDeviceHandle(s).open(rate, channels, SampleFormat::F32, clock);
    return R::fail("there is no sound output device");
  }
  return SdlDevice(Direction::Render, std::nullopt).open(rate, channels, SampleFormat::F32, clock);
}

}  // namespace sys::sound
