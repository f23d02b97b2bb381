#pragma once
// One network video output: the frame loop hands it the newest picture and sound, a thread of its own
// publishes them through the runtime's send entry points and counts the connected receivers.
//
//   NdiSender::start (name, error)     stops a running sender first; false with the reason when
//                                      sending is unavailable or the source cannot be made
//   NdiSender::stop ()                 joins the thread, ends the source
//   NdiSender::queueVideo (pixels, w, h, uyvy, rateN, rateD)   only the newest picture is kept; a
//                                      vector is taken over without a copy, the caller left a spare one
//   NdiSender::queueAudio (samples, frames)   interleaved stereo floats at 48 kHz, at most 1 s queued
//   NdiSender::connections ()          receivers counted at most four times a second
//
// Main thread only, except the sender thread itself.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/ndi/ndi_runtime.h"

namespace tavonel::platform {

class NdiSender {
 public:
  explicit NdiSender(const NdiSendRuntime& runtime = ndiSendRuntime());
  ~NdiSender();
  NdiSender(const NdiSender&) = delete;
  NdiSender& operator=(const NdiSender&) = delete;

  bool start(const std::string& name, std::string* error);
  void stop();
  void queueVideo(const uint8_t* pixels, int32_t width, int32_t height, bool uyvy, int32_t rateN, int32_t rateD);
  // Takes `pixels` (at least the picture's bytes) as they are, and leaves in it a buffer the sender is
  // done with, of no particular size or content, for the caller's next picture.
  void queueVideo(std::vector<uint8_t>& pixels, int32_t width, int32_t height, bool uyvy, int32_t rateN,
                  int32_t rateD);
  void queueAudio(const float* samples, size_t frames);
  int32_t connections() const { return connections_.load(); }
  bool running() const { return running_.load(); }
  const std::string& name() const { return name_; }
  // The sound values waiting now (for the tests of the cap).
  size_t queuedSound() const;

  static constexpr size_t kMaxSoundValues = 96000;

 private:
  void run();
  // With the lock held: the picture in video_ is the newest.
  void tookPicture(int32_t width, int32_t height, bool uyvy, int32_t rateN, int32_t rateD);

  const NdiSendRuntime& rt_;
  void* instance_ = nullptr;
  std::string name_;
  std::thread thread_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::atomic<bool> running_{false}, stop_{false};
  std::atomic<int32_t> connections_{0};
  std::vector<uint8_t> video_;
  int32_t width_ = 0, height_ = 0, rateN_ = 30000, rateD_ = 1001;
  bool uyvy_ = true, newPicture_ = false;
  std::deque<float> sound_;
};

}  // namespace tavonel::platform
