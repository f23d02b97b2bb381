/*
 * Runs one card input from opening to shutdown and hands its pictures and sound to named pipes.
 * The worker thread goes through runCapture, which picks the card, enables the input, announces
 * the first format, registers the callback and then sleeps in short steps until told to stop.
 * Meanwhile the card's threads enter Capture, where arriving frames are pushed into the current
 * pipes and a signal change replaces both pipes under a new generation number. One mutex covers
 * the format and the pipes, so a frame is judged against the same generation it is written to. The
 * first pipes must exist before the callback is registered, and the streams must stop before the
 * pipes are closed for good.
 */
#include "decklink/card_capture.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include <nlohmann/json.hpp>

#include "sys/capture_pipes.h"
#include "sys/clock.h"
#include "sys/os_error.h"

namespace tavonel::platform::dl {

using nlohmann::json;

namespace {

// The card's input callback and the state of the current format generation.
class Capture : public InputCallback {
 public:
  // The input and the sink are kept by reference and must outlive this object; runCapture declares
  // the input before the Capture, so it is destroyed after it.
  Capture(CardInput& input, std::string name, std::string pipeBase, bool audio, bool detect, const EventSink& sink)
      : input_(input), name_(std::move(name)), pipeBase_(std::move(pipeBase)), audioOn_(audio), formatDetection_(detect),
        sink_(sink) {}

  bool audioOn() const { return audioOn_; }
  // Takes no lock: it is called only before the callback is registered, and the card's threads
  // just read the value afterwards.
  void setAudioOn(bool on) { audioOn_ = on; }
  void setMode(uint32_t mode) { mode_ = mode; }

  void announceFormat(const DisplayMode& m, uint32_t pixelFormat) {
    std::lock_guard lock(m_);
    announceLocked(m, pixelFormat);
  }

  // The pointers are tested because a failed announcement leaves both null.
  void closePipes() {
    std::lock_guard lock(m_);
    if (video_) video_->close();
    if (audio_) audio_->close();
  }

  // Frame and no-signal counts run over the whole capture, while the dropped counts and connection
  // flags come from the current pipes, which each new generation replaces.
  json stats() {
    std::lock_guard lock(m_);
    return {{"event", "stats"},
            {"frames", frames_.load()},
            {"noSignal", noSignal_.load()},
            {"videoDropped", video_ ? video_->discarded() : 0},
            {"audioDropped", audio_ ? audio_->discarded() : 0},
            {"videoConnected", video_ ? video_->connected() : false},
            {"audioConnected", audio_ ? audio_->connected() : false},
            {"signal", signal_}};
  }

  Result formatChanged(uint32_t events, const DisplayMode* newMode, uint32_t detectedFlags) override {
    if (!newMode) return kOk;
    const uint32_t pixels = (detectedFlags & kDetectedRgb444) ? kPixelBgra : kPixel2vuy;
    uint32_t mode, current;
    {
      // The lock covers only the copy. Held across the input calls below, it could deadlock if the
      // card waited there for a frameArrived that itself waits for the lock.
      std::lock_guard lock(m_);
      mode = mode_;
      current = pixelFormat_;
    }
    // A field-dominance event alone (2) with the same mode and pixels gives 2 & 1 = 0 and is
    // ignored; a display-mode event (1) goes on even when the mode code is unchanged.
    if (newMode->code == mode && pixels == current && !(events & kEventDisplayModeChanged)) return kOk;
    input_.pauseStreams();
    if (!succeeded(input_.enableVideoInput(newMode->code, pixels, kInputEnableFormatDetection))) {
      sink_(errorEvent("E_MODE", name_ + " could not switch to the new signal format."));
      return kOk;
    }
    {
      // Mode, size and pipes change under one lock, so a frame on another thread meets either the
      // old set or the new one.
      std::lock_guard lock(m_);
      mode_ = newMode->code;
      announceLocked(*newMode, pixels);
    }
    // Whatever was queued in the old format is discarded before the streams run again.
    input_.flushStreams();
    input_.startStreams();
    return kOk;
  }

  Result frameArrived(VideoFrame* video, AudioPacket* audio) override {
    std::lock_guard lock(m_);
    if (video) {
      const bool present = (video->flags() & kFrameHasNoInputSource) == 0;
      // signal_ starts false, so a run that begins without a source sends no event until the first
      // real picture.
      if (present != signal_) {
        signal_ = present;
        sink_({{"event", "signal"}, {"present", present}});
      }
      if (!present) ++noSignal_;
      // A frame of another size than announced is skipped, since a reader cuts the byte stream by
      // the announced width and height.
      if (video_ && video->width() == width_ && video->height() == height_) {
        const uint8_t* bytes = nullptr;
        if (succeeded(video->startRead(&bytes)) && bytes) {
          const size_t row = static_cast<size_t>(width_) * (pixelFormat_ == kPixelBgra ? 4 : 2);
          const size_t rowBytes = static_cast<size_t>(std::max(0, video->rowBytes()));
          // Only picture bytes go into the pipe. At 1920 pixels in 2vuy a row is 3840 bytes: a
          // buffer with exactly that pitch is pushed whole, while one with a longer pitch has its
          // padding cut off row by row.
          if (rowBytes == row) {
            video_->push(std::string(reinterpret_cast<const char*>(bytes), row * static_cast<size_t>(height_)));
          } else if (rowBytes > row) {
            packed_.resize(row * static_cast<size_t>(height_));
            for (int y = 0; y < height_; ++y)
              std::memcpy(packed_.data() + row * static_cast<size_t>(y), bytes + rowBytes * static_cast<size_t>(y), row);
            video_->push(packed_);
          }
          if (video_->connected()) videoSeen_ = true;
          ++frames_;
          video->endRead();
        }
      }
    }
    // Sound waits until a picture has been pushed with the video reader connected, so no
    // generation starts with sound ahead of its pictures.
    if (audio && audioOn_ && audio_ && videoSeen_) {
      const uint8_t* bytes = nullptr;
      const int64_t n = audio->sampleFrameCount();
      // Four bytes per sample frame: two channels of 16 bits, as runCapture enabled them. 1920
      // sample frames make 7680 bytes.
      if (n > 0 && succeeded(audio->bytes(&bytes)) && bytes)
        audio_->push(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n) * 4));
    }
    return kOk;
  }

 private:
  // The caller holds m_. The sink is also called under it, so a slow sink holds up arriving
  // frames. On failure both pipes end up null and frames are ignored until a later format change
  // succeeds.
  void announceLocked(const DisplayMode& m, uint32_t pixelFormat) {
    if (video_) video_->close();
    if (audio_) audio_->close();
    width_ = m.width;
    height_ = m.height;
    frameDuration_ = m.frameDuration;
    timeScale_ = m.timeScale;
    pixelFormat_ = pixelFormat;
    // Counts from 1, so the first names end in "-v1" and "-a1" and no later pair reuses a name.
    ++gen_;
    videoSeen_ = false;
    video_ = std::make_unique<sys::CapturePipe>();
    audio_ = std::make_unique<sys::CapturePipe>();
    const size_t bpp = pixelFormat == kPixelBgra ? 4 : 2;
    const std::string videoName = pipeBase_ + "-v" + std::to_string(gen_);
    const std::string audioName = pipeBase_ + "-a" + std::to_string(gen_);
    // Cleared so that a nonzero value afterwards stems from the opening below; an empty pipeBase
    // fails without one and gets the plain message.
    errno = 0;
    // The last argument is two pictures in bytes: 1920 x 1080 x 2 x 2 = 8294400 for 2vuy.
    bool ok = !pipeBase_.empty() &&
              video_->open(videoName, 3, static_cast<size_t>(m.width) * static_cast<size_t>(m.height) * bpp * 2);
    if (ok && audioOn_) ok = audio_->open(audioName, 200, 1048576);
    if (!ok) {
      // Copied first, because closing the pipes may overwrite errno.
      const int error = errno;
      video_->close();
      audio_->close();
      video_.reset();
      audio_.reset();
      sink_(errorEvent("E_PIPE", error != 0 ? "Could not create the pipes to the engine (" + sys::osErrorText(error) + ")."
                                            : std::string("Could not create the pipes to the engine.")));
      return;
    }
    const bool interlaced = m.fieldDominance == kFieldLower || m.fieldDominance == kFieldUpper;
    // Sent once the pipes are open, so a reader can connect as soon as it learns the names. The
    // rate is timeScale over frameDuration: 25000 / 1000 is 25 frames a second.
    sink_({{"event", "format"},
           {"gen", gen_},
           {"mode", m.name},
           {"width", m.width},
           {"height", m.height},
           {"fpsN", m.timeScale},
           {"fpsD", m.frameDuration},
           {"interlaced", interlaced},
           {"fieldOrder", m.fieldDominance == kFieldLower ? "bb" : m.fieldDominance == kFieldUpper ? "tt" : "progressive"},
           {"pixelFormat", pixelFormat == kPixelBgra ? "bgra" : "uyvy422"},
           {"videoPipe", videoName},
           {"audioPipe", audioOn_ ? json(audioName) : json(nullptr)}});
  }

  CardInput& input_;
  const std::string name_, pipeBase_;
  bool audioOn_;
  const bool formatDetection_;
  const EventSink& sink_;
  std::mutex m_;
  int32_t width_ = 0, height_ = 0;
  int64_t frameDuration_ = 0, timeScale_ = 0;
  uint32_t pixelFormat_ = kPixel2vuy, mode_ = kModeUnknown;
  int64_t gen_ = 0;
  std::unique_ptr<sys::CapturePipe> video_, audio_;
  bool videoSeen_ = false, signal_ = false;
  std::atomic<int64_t> frames_{0}, noSignal_{0};
  std::string packed_;
};

}  // namespace

void runCapture(Driver* driver, int index, int64_t persistentId, uint32_t mode, bool audio, const std::string& pipeBase,
                const EventSink& sink, const std::atomic<bool>& stop) {
  // No per-thread driver set-up is needed here: the layer's objects serve any thread.
  if (json problem = checkDriver(driver); !problem.is_null()) {
    sink(errorEvent(problem.value("code", "E_NO_DRIVER"), problem.value("error", "")));
    return;
  }
  ChosenCard chosen;
  const Choice choice = chooseCard(*driver, Order::Capture, index, persistentId, &chosen);
  if (choice == Choice::NoIterator) return sink(errorEvent("E_NO_DRIVER", "Blackmagic Desktop Video is not installed."));
  if (choice == Choice::NoDevice)
    return sink(errorEvent("E_NO_DEVICE", "The Blackmagic input was not found. Check the card is installed and Desktop Video sees it."));
  const std::string name = cardName(*chosen.card);
  std::unique_ptr<CardInput> input = chosen.card->input();
  if (!input) return sink(errorEvent("E_NO_INPUT", name + " cannot capture video."));

  // A mode the input does not know falls back to 1080i50 too, and only when that is missing as
  // well does the run fail.
  const uint32_t wanted = mode == 0 ? kMode1080i50 : mode;
  DisplayMode display;
  if (!succeeded(input->displayMode(wanted, &display)) && !succeeded(input->displayMode(kMode1080i50, &display)))
    return sink(errorEvent("E_MODE", name + " has no usable video format."));
  const bool detect = chosen.attributes.formatDetection;
  if (const Result r = input->enableVideoInput(display.code, kPixel2vuy, detect ? kInputEnableFormatDetection : 0);
      !succeeded(r))
    return sink(errorEvent("E_BUSY", name +
                                         " is in use by another program (vMix, OBS, Media Express, or a camera input in "
                                         "another app). Close it and Tavonel tries again. (" +
                                         hresultText(r) + ")"));
  Capture capture(*input, name, pipeBase, audio, detect, sink);
  capture.setMode(display.code);
  // Settled before announceFormat, so that refused sound opens no audio pipe and shows as a null
  // name in the format event.
  if (capture.audioOn() && !succeeded(input->enableAudioInput(kAudioSampleRate48k, kAudioSampleType16, 2))) {
    capture.setAudioOn(false);
    sink({{"event", "warning"}, {"message", "The card refused audio input; capturing video only."}});
  }
  if (!detect)
    sink({{"event", "warning"}, {"message", "This card cannot detect the signal's format; it is opened at the chosen format."}});
  capture.announceFormat(display, kPixel2vuy);
  input->setCallback(&capture);
  if (!succeeded(input->startStreams())) {
    // The callback is unregistered before this return destroys the Capture it points to.
    input->setCallback(nullptr);
    input->disableVideoInput();
    capture.closePipes();
    return sink(errorEvent("E_START", name + " would not start capturing."));
  }
  sink({{"event", "started"},
        {"ok", true},
        {"device", name},
        {"formatDetection", detect},
        {"audio", capture.audioOn()},
        {"driver", driverInfo(driver).versionText}});
  auto lastReport = sys::realClock().now();
  while (!stop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (sys::realClock().now() - lastReport >= std::chrono::milliseconds(2000)) {
      lastReport = sys::realClock().now();
      sink(capture.stats());
    }
  }
  // Once this returns the card makes no more callbacks, so nothing is pushed while the pipes
  // close.
  input->stopStreams();
  input->setCallback(nullptr);
  if (capture.audioOn()) input->disableAudioInput();
  input->disableVideoInput();
  capture.closePipes();
  sink({{"event", "stopped"}});
}

std::shared_ptr<Session> startCapture(int index, int64_t persistentId, uint32_t mode, bool audio,
                                      const std::string& pipeBase, EventSink sink) {
  auto session = std::make_shared<Session>();
  // The worker gets a plain pointer and does not keep the session alive; the session has to last
  // until the run has ended.
  Session* s = session.get();
  struct Record {
    int index;
    int64_t persistentId;
    uint32_t mode;
    bool audio;
    std::string pipeBase;
    EventSink sink;
  };
  auto record = std::make_unique<Record>(Record{index, persistentId, mode, audio, pipeBase, std::move(sink)});
  session->launch([s, record = std::move(record)]() mutable {
    {
      // The inner scope releases the driver before done is set.
      std::shared_ptr<Driver> driver = loadDriver();
      runCapture(driver.get(), record->index, record->persistentId, record->mode, record->audio, record->pipeBase,
                 record->sink, s->stop);
    }
    s->done = true;
    record.reset();
  });
  return session;
}

}  // namespace tavonel::platform::dl
