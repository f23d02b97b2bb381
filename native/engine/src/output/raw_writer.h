#pragma once
// The raw route's pictures on their way to ffmpeg. The output's clock puts each slot's picture in and
// never waits for ffmpeg; the writer gives them to ffmpeg, each with its slot's time (raw_mkv.h), as fast
// as ffmpeg takes them. A slot that finds the queue full still goes in, and a queued picture between two
// that lie closest together gives way, its slot left to the picture before it, which ffmpeg then shows
// longer: an ffmpeg slower than the show gets fewer pictures, evenly spread, never less time. The
// queue holds two seconds of pictures (at most 96 MB) while ffmpeg starts, which it spends opening its
// inputs and encoder; after that its room shrinks to half a second, so that an ffmpeg that cannot keep
// up holds a stream's pictures back no longer than it has to: as fast as ffmpeg takes what it holds
// while that leaves a slot a place, and by one for every two pictures ffmpeg takes while it is full.
//
// At the stop the pictures still queued go to ffmpeg for at most five seconds; then the last one, which
// shows until the file's end, goes alone, so an ffmpeg far slower than the show still finishes its file
// within the stop's grace of ten seconds.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "output/raw_mkv.h"

namespace engine::output {

class RawPictures {
 public:
  // Room for `pictures` pictures (at least two).
  explicit RawPictures(size_t pictures);
  // The room for `seconds` of pictures of `bytes` bytes at `fps_num` / `fps_den`: at most 96 MB, at
  // least two pictures.
  static size_t room_for(double seconds, size_t bytes, uint32_t fps_num, uint32_t fps_den);
  // The room shrinks towards `pictures` (at least two).
  void shrink(size_t pictures);

  enum class Put { Queued, Thinned, Gone };
  // Copies `picture` in for `slot` (the slots rise). Thinned when there was no room and a picture queued
  // before gave way for it (with `wait`, waits for room instead); Gone once the writer has stopped
  // (ffmpeg took no more).
  Put put(uint64_t slot, const std::vector<uint8_t>& picture, bool wait);
  // No more pictures: the writer ends once it has given ffmpeg those in the queue.
  void close();

  // The writer: the stream's head, then every picture put in, until closed and empty or until a write to
  // `fd` fails.
  void write_all(int fd, const RawMkv& mkv, uint32_t fps_num, uint32_t fps_den);

 private:
  struct Item {
    uint64_t slot;
    std::vector<uint8_t> picture;
  };
  size_t room_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Item> queue_;
  std::vector<std::vector<uint8_t>> spare_;  // buffers to fill again, no more than two kept
  uint64_t taken_ = 0, counted_ = 0;  // pictures ffmpeg took; those the room has shrunk for
  bool shrinking_ = false, closed_ = false, gone_ = false;
  std::chrono::steady_clock::time_point closed_at_{};
};

}  // namespace engine::output
