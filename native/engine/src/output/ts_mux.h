#pragma once
// Our MPEG transport stream for the shared encode: one program with one H.264 stream, PAT and PMT every
// 30 pictures, one PES packet per picture with its PTS, a PCR in the first packet of every picture.
// No sound, no service description, no null packets, no DTS (the encoder makes no B-frames).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/events.h"
#include "output/encode_hub.h"
#include "output/stream_ends.h"
#include "sys/clock.h"

namespace engine::output {

class TsMuxer {
 public:
  TsMuxer(uint32_t fps_num, uint32_t fps_den, uint64_t delay_frames, uint64_t first_index)
      : num_(fps_num ? fps_num : 1), den_(fps_den ? fps_den : 1), delay_(delay_frames), first_(first_index) {}
  // Appends the transport packets of one access unit of frame index `f` to `out` (nothing for no bytes).
  void mux(const uint8_t* au, size_t len, uint64_t f, std::vector<uint8_t>& out);
  uint64_t pictures() const { return pictures_; }

 private:
  uint64_t num_, den_, delay_, first_;
  uint64_t pictures_ = 0;
  uint8_t cc_pat_ = 0, cc_pmt_ = 0, cc_video_ = 0;
};

// What an output on the shared route hands its thread.
struct EncodedVideoJob {
  std::shared_ptr<encode_hub::PacketQueue> queue;
  EventSender events;
  std::string id;
  std::shared_ptr<void> owner;  // keeps the output's shared state (stop flag, start time) alive
  const std::atomic<bool>* stop = nullptr;
  // Sets the picture start time the output's sound thread waits for (the slot of the first picture
  // muxed), when it is still unset; returns the one in force.
  std::function<sys::Instant(sys::Instant)> mark_start;
  // When the stop was asked for (the present instant when ffmpeg ended by itself).
  std::function<sys::Instant()> stopped_at;
  StreamEnds* ends = nullptr;  // the output's, kept alive by `owner`
  std::string hub_key;
  int fd = -1;  // ffmpeg's standard input, owned
  uint64_t delay_frames = 0;
  uint32_t fps_num = 1, fps_den = 1;
};

// Reads the output's queue, waits for a key frame at start and after every gap, muxes and writes. The
// pictures are timed by their slots of the encode's clock, and the sound is lined up with the slot of the
// first one, so the file keeps the show's time whatever its ffmpeg and the encoder manage. At the stop the
// pictures owed up to where the sound ends are still written (the output stays subscribed until then).
void encoded_video_thread(EncodedVideoJob job);

}  // namespace engine::output
