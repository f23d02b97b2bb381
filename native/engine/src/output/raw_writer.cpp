#include "output/raw_writer.h"

#include <algorithm>
#include <cstdint>

#include "output/args.h"
#include "sys/lines.h"

namespace engine::output {

RawPictures::RawPictures(size_t pictures) : room_(std::max<size_t>(pictures, 2)) {}

size_t RawPictures::room_for(double seconds, size_t bytes, uint32_t fps_num, uint32_t fps_den) {
  constexpr size_t kMostBytes = size_t(96) << 20;
  const double pictures = fps_den ? seconds * fps_num / fps_den : 2;
  const size_t want = static_cast<size_t>(std::max(pictures, 2.0));
  return std::clamp<size_t>(bytes ? kMostBytes / bytes : want, 2, std::max<size_t>(want, 2));
}

void RawPictures::shrink(size_t pictures) {
  std::lock_guard lk(mu_);
  const size_t target = std::max<size_t>(pictures, 2);
  if (!shrinking_) counted_ = taken_;  // what ffmpeg took before counts for nothing
  shrinking_ = true;
  room_ = std::max(target, std::min(room_, queue_.size() + 1));
  for (; taken_ >= counted_ + 2 && room_ > target; counted_ += 2) --room_;
  if (room_ <= target) counted_ = taken_;
}

RawPictures::Put RawPictures::put(uint64_t slot, const std::vector<uint8_t>& picture, bool wait) {
  Item item{slot, {}};
  bool thinned = false;
  {
    std::unique_lock lk(mu_);
    if (wait) cv_.wait(lk, [&] { return gone_ || queue_.size() < room_; });
    if (gone_) return Put::Gone;
    // No room: the queued picture whose neighbours lie closest together gives way (the next one to go to
    // ffmpeg stays), so the pictures ffmpeg gets stay evenly spread over the show's time. Refusing the
    // newest instead left the slots to the picture before them one after another, gaps of a quarter second.
    while (queue_.size() >= room_) {
      size_t out = 1;
      uint64_t closest = UINT64_MAX;
      for (size_t i = 1; i < queue_.size(); ++i) {
        const uint64_t after = i + 1 < queue_.size() ? queue_[i + 1].slot : slot;
        if (after - queue_[i - 1].slot < closest) {
          closest = after - queue_[i - 1].slot;
          out = i;
        }
      }
      if (spare_.size() < 2) spare_.push_back(std::move(queue_[out].picture));
      queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(out));
      thinned = true;
    }
    if (!spare_.empty()) {
      item.picture = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  // The clock is the only one that puts pictures in: the room it found is still there.
  item.picture.assign(picture.begin(), picture.end());
  std::lock_guard lk(mu_);
  if (gone_) return Put::Gone;
  queue_.push_back(std::move(item));
  cv_.notify_all();
  return thinned ? Put::Thinned : Put::Queued;
}

void RawPictures::close() {
  std::lock_guard lk(mu_);
  closed_ = true;
  closed_at_ = std::chrono::steady_clock::now();
  cv_.notify_all();
}

void RawPictures::write_all(int fd, const RawMkv& mkv, uint32_t fps_num, uint32_t fps_den) {
  std::vector<uint8_t> head;
  mkv.stream_head(head);
  bool ok = sys::writeAll(fd, head.data(), head.size());
  while (ok) {
    Item item;
    {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [&] { return closed_ || !queue_.empty(); });
      if (queue_.empty()) break;
      if (closed_ && std::chrono::steady_clock::now() - closed_at_ > std::chrono::seconds(5)) {
        while (queue_.size() > 1) {
          if (spare_.size() < 2) spare_.push_back(std::move(queue_.front().picture));
          queue_.pop_front();
        }
      }
      item = std::move(queue_.front());
      queue_.pop_front();
      ++taken_;
      cv_.notify_all();
    }
    head.clear();
    mkv.picture_head(item.picture.size(), frame_offset_ns(item.slot, fps_num, fps_den) / 1000, head);
    ok = sys::writeAll(fd, head.data(), head.size()) && sys::writeAll(fd, item.picture.data(), item.picture.size());
    std::lock_guard lk(mu_);
    if (spare_.size() < 2) spare_.push_back(std::move(item.picture));
  }
  std::lock_guard lk(mu_);
  gone_ = true;
  queue_.clear();
  cv_.notify_all();
}

}  // namespace engine::output
