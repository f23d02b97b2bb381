#include "decklink/simulated_card.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "sys/clock.h"

namespace tavonel::platform::dl {

using nlohmann::json;

namespace {

uint32_t codeOf(const std::string& text) {
  if (text.size() != 4) return 0;
  uint32_t v = 0;
  for (char c : text) v = (v << 8) | static_cast<unsigned char>(c);
  return v;
}

struct ModeSpec {
  DisplayMode mode;
  bool uyvy = true, bgra = true;
};

struct SignalStep {
  uint32_t mode = 0;
  int64_t frames = -1;  // -1: for ever
  bool rgb = false, noSignal = false, notify = false;
};

struct CardSpec {
  std::string name, model;
  bool hasName = false, hasModel = false;
  int64_t id = 0;
  bool capture = false, playback = false, attributes = true, formatDetection = false;
  bool externalKeying = false, internalKeying = false, busy = false, audio = true, hasInput = true;
  bool refuseSwitch = false;
  int64_t channels = 2;
  int rowPadding = 0;
  std::vector<int64_t> late, drop;  // output frame positions shown late / dropped
  std::string record;               // output recording files' prefix; empty: none
  int64_t recordEvery = 1;          // one frame of every n shown goes into the recording
  bool hasStatus = false;           // "reference", "referenceMode" or "temperature" given
  int reference = -1;               // -1: the card cannot tell
  uint32_t referenceMode = 0;
  int64_t temperature = -1;         // -1: not reported
  std::vector<ModeSpec> modes;
  std::vector<SignalStep> signal;
};

struct DriverSpec {
  bool versionKnown = true, iterator = true;
  int64_t version = 0x10010000;
  std::vector<CardSpec> cards;
};

bool boolOr(const json& o, const char* key, bool fallback) {
  const auto it = o.find(key);
  return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

int64_t intOr(const json& o, const char* key, int64_t fallback) {
  const auto it = o.find(key);
  return it != o.end() && it->is_number_integer() ? it->get<int64_t>() : fallback;
}

bool parseVersion(const std::string& text, int64_t* out) {
  int a = 0, b = 0, c = 0;
  char extra = 0;
  const int n = std::sscanf(text.c_str(), "%d.%d.%d%c", &a, &b, &c, &extra);
  if (n < 2 || n > 3 || a < 0 || a > 255 || b < 0 || b > 255 || c < 0 || c > 255) return false;
  *out = (static_cast<int64_t>(a) << 24) | (static_cast<int64_t>(b) << 16) | (static_cast<int64_t>(c) << 8);
  return true;
}

bool parseMode(const json& m, ModeSpec* out, std::string* error) {
  if (m.is_string()) {
    if (!knownMode(codeOf(m.get<std::string>()), &out->mode)) {
      *error = "unknown mode \"" + m.get<std::string>() + "\"";
      return false;
    }
    return true;
  }
  if (!m.is_object() || !m.contains("code") || !m["code"].is_string() || codeOf(m["code"].get<std::string>()) == 0) {
    *error = "a mode needs a four-character \"code\"";
    return false;
  }
  DisplayMode& d = out->mode;
  d.code = codeOf(m["code"].get<std::string>());
  knownMode(d.code, &d);
  d.name = m.value("name", d.name);
  d.width = static_cast<int32_t>(intOr(m, "width", d.width));
  d.height = static_cast<int32_t>(intOr(m, "height", d.height));
  d.timeScale = intOr(m, "timeScale", d.timeScale);
  d.frameDuration = intOr(m, "frameDuration", d.frameDuration);
  if (m.contains("field") && m["field"].is_string()) d.fieldDominance = codeOf(m["field"].get<std::string>());
  if (m.contains("pixelFormats") && m["pixelFormats"].is_array()) {
    out->uyvy = out->bgra = false;
    for (const json& p : m["pixelFormats"]) {
      if (!p.is_string()) continue;
      out->uyvy = out->uyvy || p.get<std::string>() == "2vuy";
      out->bgra = out->bgra || p.get<std::string>() == "BGRA";
    }
  }
  return true;
}

bool parseCard(const json& c, CardSpec* out, std::string* error) {
  if (!c.is_object()) {
    *error = "a card is an object";
    return false;
  }
  if (c.contains("name") && c["name"].is_string()) out->name = c["name"].get<std::string>(), out->hasName = true;
  if (c.contains("model") && c["model"].is_string()) out->model = c["model"].get<std::string>(), out->hasModel = true;
  out->id = intOr(c, "id", 0);
  out->capture = boolOr(c, "capture", false);
  out->playback = boolOr(c, "playback", false);
  out->attributes = boolOr(c, "attributes", true);
  out->formatDetection = boolOr(c, "formatDetection", false);
  out->externalKeying = boolOr(c, "externalKeying", false);
  out->internalKeying = boolOr(c, "internalKeying", false);
  out->busy = boolOr(c, "busy", false);
  out->audio = boolOr(c, "audio", true);
  out->hasInput = boolOr(c, "hasInput", true);
  out->refuseSwitch = boolOr(c, "refuseSwitch", false);
  out->channels = intOr(c, "channels", 2);
  out->rowPadding = static_cast<int>(std::clamp<int64_t>(intOr(c, "rowPadding", 0), 0, 4096));
  for (const char* key : {"late", "drop"}) {
    if (!c.contains(key) || !c[key].is_array()) continue;
    for (const json& v : c[key])
      if (v.is_number_integer()) (key[0] == 'l' ? out->late : out->drop).push_back(v.get<int64_t>());
  }
  if (c.contains("record") && c["record"].is_string()) out->record = c["record"].get<std::string>();
  out->recordEvery = std::clamp<int64_t>(intOr(c, "recordEvery", 1), 1, 1000000);
  if (c.contains("reference") && c["reference"].is_boolean()) out->reference = c["reference"].get<bool>() ? 1 : 0;
  if (c.contains("referenceMode") && c["referenceMode"].is_string())
    out->referenceMode = codeOf(c["referenceMode"].get<std::string>());
  if (c.contains("temperature") && c["temperature"].is_number_integer()) out->temperature = c["temperature"].get<int64_t>();
  out->hasStatus = c.contains("reference") || c.contains("referenceMode") || c.contains("temperature");
  if (c.contains("modes") && c["modes"].is_array()) {
    for (const json& m : c["modes"]) {
      ModeSpec spec;
      if (!parseMode(m, &spec, error)) return false;
      out->modes.push_back(spec);
    }
  }
  if (c.contains("signal") && c["signal"].is_array()) {
    for (const json& s : c["signal"]) {
      if (!s.is_object()) continue;
      SignalStep step;
      step.mode = s.contains("mode") && s["mode"].is_string() ? codeOf(s["mode"].get<std::string>()) : 0;
      DisplayMode probe;
      if (!knownMode(step.mode, &probe)) {
        bool onCard = false;
        for (const ModeSpec& m : out->modes) onCard = onCard || m.mode.code == step.mode;
        if (!onCard) {
          *error = "a signal step names a mode that is neither known nor on the card";
          return false;
        }
      }
      step.frames = intOr(s, "frames", -1);
      step.rgb = boolOr(s, "rgb", false);
      step.noSignal = boolOr(s, "noSignal", false);
      step.notify = boolOr(s, "notify", false);
      out->signal.push_back(step);
    }
  }
  return true;
}

// ---- the input and its delivery thread ----

struct SimFrame : VideoFrame {
  uint32_t flags_ = 0;
  int32_t w = 0, h = 0, row = 0;
  const std::string* bytes_ = nullptr;
  uint32_t flags() const override { return flags_; }
  int32_t width() const override { return w; }
  int32_t height() const override { return h; }
  int32_t rowBytes() const override { return row; }
  Result startRead(const uint8_t** out) override {
    if (!out) return kPointer;
    *out = reinterpret_cast<const uint8_t*>(bytes_->data());
    return kOk;
  }
  void endRead() override {}
};

struct SimAudio : AudioPacket {
  int64_t frames = 0;
  const std::vector<int16_t>* samples = nullptr;
  int64_t sampleFrameCount() const override { return frames; }
  Result bytes(const uint8_t** out) override {
    if (!out) return kPointer;
    *out = reinterpret_cast<const uint8_t*>(samples->data());
    return kOk;
  }
};

// Bars at 75 % with a white box that moves a little every frame, rows top first.
void paintPicture(std::string& out, int w, int h, int rowBytes, bool bgra, int64_t frameNo, bool black) {
  out.assign(static_cast<size_t>(rowBytes) * static_cast<size_t>(h), '\0');
  struct Rgb { uint8_t r, g, b; };
  static const Rgb bars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                             {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
  auto yuv = [](Rgb c, uint8_t& y, uint8_t& u, uint8_t& v) {
    y = static_cast<uint8_t>(16 + (47 * c.r + 157 * c.g + 16 * c.b) / 256);
    u = static_cast<uint8_t>(128 + (-26 * c.r - 87 * c.g + 112 * c.b) / 256);
    v = static_cast<uint8_t>(128 + (112 * c.r - 102 * c.g - 10 * c.b) / 256);
  };
  std::string row(static_cast<size_t>(rowBytes), '\0');
  std::string boxRow;
  const int boxW = std::max(2, w / 8) & ~1;
  const int boxX = static_cast<int>((frameNo * 16) % std::max(1, w - boxW)) & ~1;
  for (int pass = 0; pass < 2; ++pass) {
    std::string& r = pass == 0 ? row : boxRow;
    if (pass == 1) r = row;
    for (int x = 0; x < w; x += 2) {
      Rgb c = black ? Rgb{0, 0, 0} : bars[std::min(6, x * 7 / std::max(1, w))];
      if (pass == 1 && x >= boxX && x < boxX + boxW) c = {235, 235, 235};
      if (bgra) {
        for (int k = 0; k < 2 && x + k < w; ++k) {
          char* p = r.data() + static_cast<size_t>(x + k) * 4;
          p[0] = static_cast<char>(c.b), p[1] = static_cast<char>(c.g), p[2] = static_cast<char>(c.r), p[3] = static_cast<char>(255);
        }
      } else {
        uint8_t y, u, v;
        yuv(c, y, u, v);
        char* p = r.data() + static_cast<size_t>(x) * 2;
        p[0] = static_cast<char>(u), p[1] = static_cast<char>(y), p[2] = static_cast<char>(v), p[3] = static_cast<char>(y);
      }
    }
  }
  const int boxTop = h / 3, boxBottom = h * 2 / 3;
  for (int y = 0; y < h; ++y) {
    const std::string& src = (!black && y >= boxTop && y < boxBottom) ? boxRow : row;
    std::memcpy(out.data() + static_cast<size_t>(y) * rowBytes, src.data(), static_cast<size_t>(rowBytes));
  }
}

struct SimCardState;

// Every simulated part of a card answers from the card's one spec.
template <class Part>
class SimPart : public Part {
 public:
  explicit SimPart(std::shared_ptr<const CardSpec> spec) : spec_(std::move(spec)) {}

 protected:
  // The card's mode of that code, as both the input and the output answer for it.
  Result modeOfSpec(uint32_t code, DisplayMode* out) const {
    if (!out) return kPointer;
    for (const ModeSpec& m : spec_->modes)
      if (m.mode.code == code) {
        *out = m.mode;
        return kOk;
      }
    return kFail;
  }

  std::shared_ptr<const CardSpec> spec_;
};

class SimInput : public SimPart<CardInput> {
 public:
  using SimPart::SimPart;
  ~SimInput() override { halt(); }

  Result displayMode(uint32_t code, DisplayMode* out) override { return modeOfSpec(code, out); }
  Result enableVideoInput(uint32_t mode, uint32_t pixelFormat, uint32_t flags) override {
    if (spec_->busy) return kAccessDenied;
    DisplayMode m;
    if (!succeeded(displayMode(mode, &m)) && !knownMode(mode, &m)) return kInvalidArg;
    if (pixelFormat != kPixel2vuy && pixelFormat != kPixelBgra) return kInvalidArg;
    std::lock_guard lock(m_);
    if (videoOn_ && spec_->refuseSwitch) return kFail;
    mode_ = m;
    pixelFormat_ = pixelFormat;
    detect_ = (flags & kInputEnableFormatDetection) != 0 && spec_->formatDetection;
    videoOn_ = true;
    return kOk;
  }
  Result disableVideoInput() override {
    std::lock_guard lock(m_);
    videoOn_ = false;
    return kOk;
  }
  Result enableAudioInput(uint32_t rate, uint32_t type, uint32_t channels) override {
    if (!spec_->audio || rate != kAudioSampleRate48k || type != kAudioSampleType16 || channels < 1 ||
        static_cast<int64_t>(channels) > std::max<int64_t>(2, spec_->channels))
      return kFail;
    std::lock_guard lock(m_);
    audioChannels_ = static_cast<int>(channels);
    return kOk;
  }
  Result disableAudioInput() override {
    std::lock_guard lock(m_);
    audioChannels_ = 0;
    return kOk;
  }
  Result startStreams() override {
    std::unique_lock lock(m_);
    if (!videoOn_) return kFail;
    paused_ = false;
    cv_.notify_all();
    if (running_) return kOk;
    running_ = true;
    quit_ = false;
    thread_ = std::thread([this] { deliver(); });
    return kOk;
  }
  Result stopStreams() override {
    halt();
    return kOk;
  }
  Result pauseStreams() override {
    std::lock_guard lock(m_);
    paused_ = true;
    return kOk;
  }
  Result flushStreams() override { return kOk; }
  Result setCallback(InputCallback* callback) override {
    std::unique_lock lock(m_);
    // The callback goes only once no call into the old one is under way (unless it asks from inside one).
    if (std::this_thread::get_id() != thread_.get_id()) cv_.wait(lock, [&] { return !inCallback_; });
    callback_ = callback;
    return kOk;
  }

 private:
  void halt() {
    std::thread t;
    {
      std::lock_guard lock(m_);
      quit_ = true;
      running_ = false;
      cv_.notify_all();
      if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) t = std::move(thread_);
    }
    if (t.joinable()) t.join();
  }

  // The card's own thread: one picture (and its sound) per frame of the signal's mode.
  void deliver() {
    size_t stepIndex = 0;
    int64_t inStep = 0, frameNo = 0;
    bool firstStep = true;
    double soundCarry = 0, phase = 0;
    std::string picture;
    std::vector<int16_t> sound;
    auto next = sys::realClock().now();
    const std::vector<SignalStep> script = spec_->signal.empty() && !spec_->modes.empty()
                                               ? std::vector<SignalStep>{SignalStep{spec_->modes[0].mode.code}}
                                               : spec_->signal;
    while (true) {
      std::unique_lock lock(m_);
      cv_.wait_until(lock, next, [&] { return quit_; });
      if (quit_) return;
      if (paused_ || !videoOn_ || script.empty()) {
        next = sys::realClock().now() + std::chrono::milliseconds(5);
        continue;
      }
      while (stepIndex + 1 < script.size() && script[stepIndex].frames >= 0 && inStep >= script[stepIndex].frames)
        ++stepIndex, inStep = 0, firstStep = true;
      const SignalStep& step = script[stepIndex];
      DisplayMode signalMode;
      if (!succeeded(displayMode(step.mode, &signalMode))) knownMode(step.mode, &signalMode);
      InputCallback* cb = callback_;
      const uint32_t pixels = pixelFormat_;
      const bool detect = detect_;
      const int channels = audioChannels_;
      const DisplayMode enabled = mode_;
      inCallback_ = true;
      lock.unlock();

      // A detecting input hears of a signal that differs from what it was enabled for at the step's
      // first frame (or of the same one, when the step says so).
      if (firstStep && !step.noSignal && detect && cb) {
        const bool rgbNow = pixels == kPixelBgra;
        const uint32_t events = (signalMode.code != enabled.code ? kEventDisplayModeChanged : 0) |
                                (step.rgb != rgbNow ? kEventColorspaceChanged : 0);
        if (events != 0 || step.notify)
          cb->formatChanged(events, &signalMode, step.rgb ? kDetectedRgb444 : kDetectedYCbCr422);
      }
      firstStep = false;
      // A picture is as large as the signal, in the pixel format the input was enabled with; without a
      // signal, black at the enabled mode's size.
      lock.lock();
      const uint32_t pixelsNow = pixelFormat_;
      const DisplayMode sizeMode = step.noSignal ? mode_ : signalMode;
      const int bpp = pixelsNow == kPixelBgra ? 4 : 2;
      const int rowBytes = sizeMode.width * bpp + spec_->rowPadding;
      lock.unlock();

      SimFrame frame;
      frame.flags_ = step.noSignal ? kFrameHasNoInputSource : 0;
      frame.w = sizeMode.width;
      frame.h = sizeMode.height;
      frame.row = rowBytes;
      paintPicture(picture, sizeMode.width, sizeMode.height, rowBytes, pixelsNow == kPixelBgra, frameNo, step.noSignal);
      frame.bytes_ = &picture;

      const double seconds = sizeMode.timeScale > 0 && sizeMode.frameDuration > 0
                                 ? static_cast<double>(sizeMode.frameDuration) / static_cast<double>(sizeMode.timeScale)
                                 : 0.04;
      SimAudio audio;
      if (channels > 0) {
        soundCarry += 48000.0 * seconds;
        const int64_t n = static_cast<int64_t>(soundCarry);
        soundCarry -= static_cast<double>(n);
        sound.assign(static_cast<size_t>(n * channels), 0);
        for (int64_t i = 0; i < n; ++i) {
          const auto v = static_cast<int16_t>(std::lround(8192.0 * std::sin(phase)));
          phase += 2.0 * M_PI * 1000.0 / 48000.0;
          if (phase > 2.0 * M_PI) phase -= 2.0 * M_PI;
          for (int c = 0; c < channels; ++c) sound[static_cast<size_t>(i * channels + c)] = v;
        }
        audio.frames = n;
        audio.samples = &sound;
      }
      {
        std::lock_guard again(m_);
        cb = callback_;
      }
      if (cb) cb->frameArrived(&frame, channels > 0 ? &audio : nullptr);
      ++frameNo;
      ++inStep;
      lock.lock();
      inCallback_ = false;
      cv_.notify_all();
      lock.unlock();
      next += std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6));
      const auto now = sys::realClock().now();
      if (next < now - std::chrono::milliseconds(200)) next = now;  // a stall is not made up in a rush
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::thread thread_;
  InputCallback* callback_ = nullptr;
  DisplayMode mode_;
  uint32_t pixelFormat_ = kPixel2vuy;
  bool detect_ = false, videoOn_ = false, paused_ = false, running_ = false, quit_ = false, inCallback_ = false;
  int audioChannels_ = 0;
};

struct SimOutFrame : OutputFrame {
  int32_t w = 0, h = 0, row = 0;
  uint32_t format = kPixel2vuy;
  std::vector<uint8_t> bytes;
  int32_t width() const override { return w; }
  int32_t height() const override { return h; }
  int32_t rowBytes() const override { return row; }
  Result startWrite(uint8_t** out) override {
    if (!out) return kPointer;
    *out = bytes.data();
    return kOk;
  }
  void endWrite() override {}
};

// Scheduled playback on a clock of the output's own: at every frame time the frame scheduled for it is
// shown (and recorded) or, when the card file says so, shown late or dropped; frames scheduled for a
// time already past are dropped, as a card does.
class SimOutput : public SimPart<CardOutput> {
 public:
  using SimPart::SimPart;
  ~SimOutput() override {
    stopScheduledPlayback(0, 1);
    if (thread_.joinable()) thread_.join();
  }
  Result displayModes(std::vector<DisplayMode>* out) override {
    if (!out) return kPointer;
    out->clear();
    for (const ModeSpec& m : spec_->modes) out->push_back(m.mode);
    return kOk;
  }
  Result supportsVideoMode(uint32_t, uint32_t mode, uint32_t pixelFormat, uint32_t, uint32_t, uint32_t* actual,
                           bool* supported) override {
    if (!supported) return kPointer;
    *supported = false;
    for (const ModeSpec& m : spec_->modes)
      if (m.mode.code == mode) {
        *supported = (pixelFormat == kPixel2vuy && m.uyvy) || (pixelFormat == kPixelBgra && m.bgra);
        if (actual) *actual = *supported ? mode : kModeUnknown;
      }
    return kOk;
  }
  Result displayMode(uint32_t code, DisplayMode* out) override { return modeOfSpec(code, out); }
  Result enableVideoOutput(uint32_t mode, uint32_t) override {
    std::lock_guard lock(m_);
    if (spec_->busy) return kAccessDenied;
    if (displayModeLocked(mode, &mode_) != kOk) return kInvalidArg;
    videoOn_ = true;
    if (!spec_->record.empty()) {
      video_.open(spec_->record + ".video", std::ios::binary | std::ios::trunc);
      audio_.open(spec_->record + ".audio", std::ios::binary | std::ios::trunc);
      blocks_.open(spec_->record + ".blocks", std::ios::trunc);
      frames_.open(spec_->record + ".frames", std::ios::trunc);
    }
    return kOk;
  }
  Result disableVideoOutput() override {
    std::lock_guard lock(m_);
    videoOn_ = false;
    video_.close(), audio_.close(), blocks_.close(), frames_.close();
    return kOk;
  }
  Result createVideoFrame(int32_t width, int32_t height, int32_t rowBytes, uint32_t pixelFormat, uint32_t,
                          std::shared_ptr<OutputFrame>* out) override {
    if (!out) return kPointer;
    const int32_t bpp = pixelFormat == kPixelBgra ? 4 : pixelFormat == kPixel2vuy ? 2 : 0;
    if (bpp == 0 || width <= 0 || height <= 0 || rowBytes < width * bpp) return kInvalidArg;
    auto f = std::make_shared<SimOutFrame>();
    f->w = width, f->h = height, f->row = rowBytes, f->format = pixelFormat;
    f->bytes.assign(size_t(rowBytes) * size_t(height), 0);
    *out = std::move(f);
    return kOk;
  }
  Result scheduleVideoFrame(const std::shared_ptr<OutputFrame>& frame, int64_t displayTime, int64_t duration,
                            int64_t) override {
    auto f = std::dynamic_pointer_cast<SimOutFrame>(frame);
    if (!f || duration <= 0) return kInvalidArg;
    std::lock_guard lock(m_);
    if (!videoOn_) return kFail;
    queue_.push_back({displayTime / duration, f});
    return kOk;
  }
  Result bufferedVideoFrameCount(uint32_t* out) override {
    if (!out) return kPointer;
    std::lock_guard lock(m_);
    *out = static_cast<uint32_t>(queue_.size());
    return kOk;
  }
  Result scheduledStreamTime(int64_t timeScale, int64_t* time, double* speed) override {
    if (!time || !speed) return kPointer;
    std::lock_guard lock(m_);
    *speed = running_ ? 1.0 : 0.0;
    *time = mode_.timeScale > 0 ? shown_ * mode_.frameDuration * timeScale / mode_.timeScale : 0;
    return kOk;
  }
  Result setCallback(OutputCallback* callback) override {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return !inCallback_; });
    callback_ = callback;
    return kOk;
  }
  Result startScheduledPlayback(int64_t, int64_t, double) override {
    std::unique_lock lock(m_);
    if (!videoOn_ || running_ || mode_.timeScale <= 0 || mode_.frameDuration <= 0) return kFail;
    if (thread_.joinable()) {  // the last playback's thread, stopped and finishing
      std::thread old = std::move(thread_);
      lock.unlock();
      old.join();
      lock.lock();
      if (running_) return kFail;
    }
    running_ = true;
    thread_ = std::thread([this] { play(); });
    return kOk;
  }
  Result stopScheduledPlayback(int64_t, int64_t) override {
    std::unique_lock lock(m_);
    if (!running_) return kOk;
    running_ = false;
    cv_.notify_all();
    return kOk;
  }
  Result enableAudioOutput(uint32_t rate, uint32_t type, uint32_t channels) override {
    if (!spec_->audio || rate != kAudioSampleRate48k || type != kAudioSampleType16) return kFail;
    if (channels != 2 && (channels > uint32_t(spec_->channels) || (channels != 8 && channels != 16))) return kFail;
    std::lock_guard lock(m_);
    audioChannels_ = channels;
    return kOk;
  }
  Result disableAudioOutput() override {
    std::lock_guard lock(m_);
    audioChannels_ = 0;
    return kOk;
  }
  Result beginAudioPreroll() override { return kOk; }
  Result endAudioPreroll() override { return kOk; }
  Result scheduleAudioSamples(const int16_t* samples, uint32_t frames, int64_t streamTime, int64_t timeScale,
                              uint32_t* written) override {
    if (!samples && frames) return kPointer;
    std::lock_guard lock(m_);
    if (audioChannels_ == 0 || timeScale <= 0) return kFail;
    audioEnd_ = std::max(audioEnd_, streamTime * 48000 / timeScale + int64_t(frames));
    if (audio_) audio_.write(reinterpret_cast<const char*>(samples), std::streamsize(frames) * audioChannels_ * 2);
    if (blocks_) blocks_ << streamTime << ' ' << frames << '\n';
    if (written) *written = frames;
    return kOk;
  }
  Result bufferedAudioSampleFrameCount(uint32_t* out) override {
    if (!out) return kPointer;
    std::lock_guard lock(m_);
    const int64_t played = mode_.timeScale > 0 ? shown_ * mode_.frameDuration * 48000 / mode_.timeScale : 0;
    *out = static_cast<uint32_t>(std::max<int64_t>(0, audioEnd_ - played));
    return kOk;
  }

 private:
  struct Queued {
    int64_t index;
    std::shared_ptr<SimOutFrame> frame;
  };

  Result displayModeLocked(uint32_t code, DisplayMode* out) {
    for (const ModeSpec& m : spec_->modes)
      if (m.mode.code == code) return *out = m.mode, kOk;
    return kFail;
  }

  void record(const SimOutFrame& f, int64_t shownAt) {
    if (!video_ || recorded_++ % spec_->recordEvery != 0) return;
    const size_t row = size_t(f.w) * (f.format == kPixelBgra ? 4 : 2);
    for (int32_t y = 0; y < f.h; ++y)
      video_.write(reinterpret_cast<const char*>(f.bytes.data() + size_t(f.row) * y), std::streamsize(row));
    video_.flush();
    if (frames_) frames_ << shownAt << '\n';
  }

  // Completions go out without the lock, so the callback may schedule the next frame at once.
  void complete(std::unique_lock<std::mutex>& lock, const std::vector<std::pair<std::shared_ptr<SimOutFrame>, uint32_t>>& done) {
    if (done.empty() || !callback_) return;
    OutputCallback* cb = callback_;
    inCallback_ = true;
    lock.unlock();
    for (const auto& [frame, result] : done) cb->frameCompleted(frame.get(), result);
    lock.lock();
    inCallback_ = false;
    cv_.notify_all();
  }

  void play() {
    const double seconds = double(mode_.frameDuration) / double(mode_.timeScale);
    auto next = sys::realClock().now();
    std::unique_lock lock(m_);
    while (running_) {
      cv_.wait_until(lock, next, [&] { return !running_; });
      if (!running_) break;
      const int64_t k = shown_;
      std::vector<std::pair<std::shared_ptr<SimOutFrame>, uint32_t>> done;
      for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->index > k) {
          ++it;
          continue;
        }
        const bool dropped = it->index < k || std::count(spec_->drop.begin(), spec_->drop.end(), k);
        const bool late = !dropped && std::count(spec_->late.begin(), spec_->late.end(), k);
        if (!dropped) record(*it->frame, k);
        done.push_back({it->frame, dropped ? kCompletedDropped : late ? kCompletedLate : kCompletedOnTime});
        it = queue_.erase(it);
      }
      ++shown_;
      complete(lock, done);
      next += std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6));
      const auto now = sys::realClock().now();
      if (next < now - std::chrono::milliseconds(200)) next = now;
    }
    std::vector<std::pair<std::shared_ptr<SimOutFrame>, uint32_t>> flushed;
    for (const Queued& q : queue_) flushed.push_back({q.frame, kCompletedFlushed});
    queue_.clear();
    complete(lock, flushed);
    if (callback_) {
      OutputCallback* cb = callback_;
      inCallback_ = true;
      lock.unlock();
      cb->playbackStopped();
      lock.lock();
      inCallback_ = false;
      cv_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::thread thread_;
  OutputCallback* callback_ = nullptr;
  DisplayMode mode_;
  std::vector<Queued> queue_;
  int64_t shown_ = 0, audioEnd_ = 0, recorded_ = 0;
  uint32_t audioChannels_ = 0;
  bool videoOn_ = false, running_ = false, inCallback_ = false;
  std::ofstream video_, audio_, blocks_, frames_;
};

class SimKeyer : public SimPart<CardKeyer> {
 public:
  using SimPart::SimPart;
  Result enable(bool external) override { return (external ? spec_->externalKeying : spec_->internalKeying) ? kOk : kFail; }
  Result setLevel(uint8_t) override { return kOk; }
  Result disable() override { return kOk; }
};

class SimAttributes : public SimPart<CardAttributes> {
 public:
  using SimPart::SimPart;
  Result integer(uint32_t item, int64_t* out) override {
    if (!out) return kPointer;
    if (item == kAttrVideoIo) *out = (spec_->capture ? 1 : 0) | (spec_->playback ? 2 : 0);
    else if (item == kAttrPersistentId && spec_->id != 0) *out = spec_->id;
    else if (item == kAttrMaxAudioChannels) *out = spec_->channels;
    else return kFail;
    return kOk;
  }
  Result flag(uint32_t item, bool* out) override {
    if (!out) return kPointer;
    if (item == kAttrFormatDetection) *out = spec_->formatDetection;
    else if (item == kAttrExternalKeying) *out = spec_->externalKeying;
    else if (item == kAttrInternalKeying) *out = spec_->internalKeying;
    else return kFail;
    return kOk;
  }
};

class SimStatus : public SimPart<CardStatus> {
 public:
  using SimPart::SimPart;
  Result integer(uint32_t item, int64_t* out) override {
    if (!out) return kPointer;
    if (item == kStatusReferenceMode && spec_->reference == 1) *out = spec_->referenceMode;
    else if (item == kStatusTemperature && spec_->temperature >= 0) *out = spec_->temperature;
    else return kFail;
    return kOk;
  }
  Result flag(uint32_t item, bool* out) override {
    if (!out) return kPointer;
    if (item != kStatusReferenceLocked || spec_->reference < 0) return kFail;
    *out = spec_->reference == 1;
    return kOk;
  }
};

class SimCard : public SimPart<Card> {
 public:
  using SimPart::SimPart;
  std::unique_ptr<CardStatus> status() override {
    return spec_->hasStatus ? std::make_unique<SimStatus>(spec_) : nullptr;
  }
  Result displayName(std::string* out) override {
    if (!out) return kPointer;
    if (!spec_->hasName) return kFail;
    *out = spec_->name;
    return kOk;
  }
  Result modelName(std::string* out) override {
    if (!out) return kPointer;
    if (!spec_->hasModel) return kFail;
    *out = spec_->model;
    return kOk;
  }
  std::unique_ptr<CardAttributes> attributes() override {
    return spec_->attributes ? std::make_unique<SimAttributes>(spec_) : nullptr;
  }
  std::unique_ptr<CardInput> input() override {
    return spec_->capture && spec_->hasInput ? std::make_unique<SimInput>(spec_) : nullptr;
  }
  std::unique_ptr<CardOutput> output() override {
    return spec_->playback ? std::make_unique<SimOutput>(spec_) : nullptr;
  }
  std::unique_ptr<CardKeyer> keyer() override {
    return spec_->playback && (spec_->externalKeying || spec_->internalKeying) ? std::make_unique<SimKeyer>(spec_)
                                                                               : nullptr;
  }
};

class SimIterator : public CardIterator {
 public:
  explicit SimIterator(std::vector<std::shared_ptr<const CardSpec>> cards) : cards_(std::move(cards)) {}
  Result next(std::unique_ptr<Card>* card) override {
    if (!card) return kPointer;
    if (at_ >= cards_.size()) return kFalse;
    *card = std::make_unique<SimCard>(cards_[at_++]);
    return kOk;
  }

 private:
  std::vector<std::shared_ptr<const CardSpec>> cards_;
  size_t at_ = 0;
};

class SimDriver : public Driver {
 public:
  explicit SimDriver(DriverSpec spec) : versionKnown_(spec.versionKnown), iterator_(spec.iterator), version_(spec.version) {
    for (CardSpec& c : spec.cards) cards_.push_back(std::make_shared<const CardSpec>(std::move(c)));
  }
  Result apiVersion(int64_t* version) override {
    if (!version) return kPointer;
    if (!versionKnown_) return kNoInterface;
    *version = version_;
    return kOk;
  }
  std::unique_ptr<CardIterator> iterator() override {
    return iterator_ ? std::make_unique<SimIterator>(cards_) : nullptr;
  }

 private:
  bool versionKnown_, iterator_;
  int64_t version_;
  std::vector<std::shared_ptr<const CardSpec>> cards_;
};

}  // namespace

bool knownMode(uint32_t code, DisplayMode* out) {
  struct Row { const char* code; const char* name; int w, h; int64_t dur, scale; uint32_t field; };
  static const Row rows[] = {
      {"Hi50", "1080i50", 1920, 1080, 1000, 25000, kFieldUpper},
      {"Hp25", "1080p25", 1920, 1080, 1000, 25000, kFieldProgressive},
      {"Hi59", "1080i59.94", 1920, 1080, 1001, 30000, kFieldUpper},
      {"hp50", "720p50", 1280, 720, 1000, 50000, kFieldProgressive},
      {"4k25", "2160p25", 3840, 2160, 1000, 25000, kFieldProgressive},
  };
  for (const Row& r : rows)
    if (codeOf(r.code) == code) {
      *out = DisplayMode{code, r.name, r.w, r.h, r.dur, r.scale, r.field};
      return true;
    }
  return false;
}

std::shared_ptr<Driver> simulatedDriver(const json& file, std::string* error) {
  std::string why;
  DriverSpec spec;
  if (!file.is_object()) why = "the card file is not a JSON object";
  if (why.empty() && file.contains("version")) {
    const json& v = file["version"];
    if (v.is_string() && v.get<std::string>() == "unknown") spec.versionKnown = false;
    else if (v.is_number_integer()) spec.version = v.get<int64_t>();
    else if (!v.is_string() || !parseVersion(v.get<std::string>(), &spec.version)) why = "\"version\" is not a version";
  }
  if (why.empty()) spec.iterator = boolOr(file, "iterator", true);
  if (why.empty() && file.contains("cards")) {
    if (!file["cards"].is_array()) why = "\"cards\" is not a list";
    for (size_t i = 0; why.empty() && i < file["cards"].size(); ++i) {
      CardSpec c;
      if (parseCard(file["cards"][i], &c, &why)) spec.cards.push_back(std::move(c));
      else why = "card " + std::to_string(i) + ": " + why;
    }
  }
  if (!why.empty()) {
    if (error) *error = why;
    return nullptr;
  }
  return std::make_shared<SimDriver>(std::move(spec));
}

std::shared_ptr<Driver> simulatedDriverFromFile(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    if (error) *error = "the card file " + path + " cannot be read";
    return nullptr;
  }
  json file = json::parse(in, nullptr, false);
  if (file.is_discarded()) {
    if (error) *error = "the card file " + path + " is not JSON";
    return nullptr;
  }
  return simulatedDriver(file, error);
}

}  // namespace tavonel::platform::dl
