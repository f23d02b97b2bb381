/*
 * Publishes one source's pictures and sound from a thread of its own. The queue methods store the
 * newest picture and a bounded run of sound under lock_ and wake run(), which takes both and sends
 * them with the lock released, so a slow send does not hold up the callers. start() makes the
 * instance before the thread that uses it, and stop() joins that thread before destroying the
 * instance.
 */
#include "app/platform/ndi/ndi_sender.h"

#include <chrono>
#include <cstring>

namespace tavonel::platform {

// Only a reference is kept, so the table must outlive the sender.
NdiSender::NdiSender(const NdiSendRuntime& runtime) : rt_(runtime) {}

// Destroying a std::thread that is still joinable ends the program, hence the stop.
NdiSender::~NdiSender() { stop(); }

bool NdiSender::start(const std::string& name, std::string* error) {
  stop();
  if (!rt_.loaded) {
    if (error) *error = rt_.reason;
    return false;
  }
  NdiSendSettings settings{name.c_str(), nullptr, true, false};
  instance_ = rt_.sendCreate(&settings);
  if (!instance_) {
    if (error) *error = "NDI could not create the source \"" + name + "\".";
    return false;
  }
  name_ = name;
  // An earlier stop() leaves this true, and run() would return at once.
  stop_ = false;
  running_ = true;
  thread_ = std::thread([this] { run(); });
  return true;
}

void NdiSender::stop() {
  if (!running_.load()) return;
  {
    // Set under the lock although atomic: otherwise the notify could fall between run()'s test and
    // its sleep, and the join would wait out the timeout.
    std::lock_guard lk(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  rt_.sendDestroy(instance_);
  instance_ = nullptr;
  running_ = false;
  connections_ = 0;
  std::lock_guard lk(lock_);
  newPicture_ = false;
  sound_.clear();
}

void NdiSender::tookPicture(int32_t width, int32_t height, bool uyvy, int32_t rateN, int32_t rateD) {
  width_ = width;
  height_ = height;
  uyvy_ = uyvy;
  rateN_ = rateN > 0 ? rateN : 30000;
  rateD_ = rateD > 0 ? rateD : 1001;
  newPicture_ = true;
}

void NdiSender::queueVideo(const uint8_t* pixels, int32_t width, int32_t height, bool uyvy, int32_t rateN,
                           int32_t rateD) {
  if (!running_.load() || !pixels || width <= 0 || height <= 0) return;
  const size_t bytes = static_cast<size_t>(width) * height * (uyvy ? 2 : 4);
  {
    std::lock_guard lk(lock_);
    video_.resize(bytes);
    std::memcpy(video_.data(), pixels, bytes);
    tookPicture(width, height, uyvy, rateN, rateD);
  }
  wake_.notify_all();
}

void NdiSender::queueVideo(std::vector<uint8_t>& pixels, int32_t width, int32_t height, bool uyvy, int32_t rateN,
                           int32_t rateD) {
  if (!running_.load() || width <= 0 || height <= 0) return;
  const size_t bytes = static_cast<size_t>(width) * height * (uyvy ? 2 : 4);
  // Refused before the swap, so the caller keeps its buffer.
  if (pixels.size() < bytes) return;
  {
    std::lock_guard lk(lock_);
    // The picture not yet taken (if any) is given back: only the newest is sent.
    video_.swap(pixels);
    video_.resize(bytes);
    tookPicture(width, height, uyvy, rateN, rateD);
  }
  wake_.notify_all();
}

void NdiSender::queueAudio(const float* samples, size_t frames) {
  if (!running_.load() || !samples || frames == 0) return;
  {
    std::lock_guard lk(lock_);
    sound_.insert(sound_.end(), samples, samples + 2 * frames);
    // The oldest sound goes first. With 95,040 values queued, 1,920 more make 96,960, so the first
    // 960 are dropped; counts stay even, so left and right never change places.
    if (sound_.size() > kMaxSoundValues) sound_.erase(sound_.begin(), sound_.begin() + static_cast<long>(sound_.size() - kMaxSoundValues));
  }
  wake_.notify_all();
}

size_t NdiSender::queuedSound() const {
  std::lock_guard lk(lock_);
  return sound_.size();
}

void NdiSender::run() {
  using Clock = std::chrono::steady_clock;
  // Set back a second so that the first pass counts the receivers at once.
  auto lastCount = Clock::now() - std::chrono::seconds(1);
  std::vector<uint8_t> picture;
  std::vector<float> taken, planes;
  std::unique_lock lk(lock_);
  for (;;) {
    // 960 values are 480 stereo frames, 10 ms. Less sound than that leaves with the next picture
    // or at the timeout, which also keeps the receiver count fresh while nothing is queued.
    wake_.wait_for(lk, std::chrono::milliseconds(250), [&] { return stop_.load() || newPicture_ || sound_.size() >= 960; });
    if (stop_.load()) return;
    bool havePicture = false;
    int32_t w = 0, h = 0, n = 0, d = 0;
    bool uyvy = true;
    if (newPicture_) {
      // video_ gets the buffer sent last time, which the next queueVideo reuses or hands to its
      // caller.
      picture.swap(video_);
      w = width_;
      h = height_;
      n = rateN_;
      d = rateD_;
      uyvy = uyvy_;
      newPicture_ = false;
      havePicture = true;
    }
    taken.assign(sound_.begin(), sound_.end());
    sound_.clear();
    lk.unlock();
    const int32_t frames = static_cast<int32_t>(taken.size() / 2);
    if (frames > 0) {
      planes.resize(static_cast<size_t>(frames) * 2);
      for (int32_t i = 0; i < frames; ++i) {
        // Interleaved to planar: for 3 frames, L0 R0 L1 R1 L2 R2 becomes L0 L1 L2 R0 R1 R2, with
        // 12 bytes from one plane to the next.
        planes[i] = taken[2 * static_cast<size_t>(i)];
        planes[frames + i] = taken[2 * static_cast<size_t>(i) + 1];
      }
      NdiAudioFrame a{48000, 2, frames, TVNDI_SYNTHESIZE_TIMECODE, planes.data(), frames * 4, nullptr, 0};
      rt_.sendAudio(instance_, &a);
    }
    if (havePicture) {
      NdiVideoFrame v{w, h, uyvy ? static_cast<uint32_t>(kNdiFourccUyvy) : static_cast<uint32_t>(kNdiFourccBgra),
                      n, d, 0.f, kNdiProgressive, TVNDI_SYNTHESIZE_TIMECODE, picture.data(), w * (uyvy ? 2 : 4),
                      nullptr, 0};
      rt_.sendVideo(instance_, &v);  // video is clocked: this paces the thread to the frame rate
    }
    if (Clock::now() - lastCount > std::chrono::milliseconds(250)) {
      lastCount = Clock::now();
      connections_ = std::max(0, rt_.connections(instance_, 0));
    }
    lk.lock();
  }
}

}  // namespace tavonel::platform
