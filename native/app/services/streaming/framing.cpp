#include "app/services/streaming/framing.h"

#include <algorithm>

namespace tavonel::streaming {

std::vector<FlvTag> FlvTagSplitter::push(const uint8_t* data, size_t size) {
  pending_.insert(pending_.end(), data, data + size);
  std::vector<FlvTag> tags;
  size_t pos = 0;
  if (header_.empty()) {
    if (pending_.size() < 13) return tags;
    if (pending_[0] != 'F' || pending_[1] != 'L' || pending_[2] != 'V') {
      pending_.clear();
      return tags;
    }
    const uint64_t length = (uint64_t{pending_[5]} << 24 | uint64_t{pending_[6]} << 16 | uint64_t{pending_[7]} << 8 |
                             uint64_t{pending_[8]}) + 4;
    if (pending_.size() < length) return tags;
    header_.assign(pending_.begin(), pending_.begin() + static_cast<long>(length));
    pos = length;
  }
  while (pending_.size() - pos >= 11) {
    const uint8_t* t = pending_.data() + pos;
    const size_t dataSize = size_t{t[1]} << 16 | size_t{t[2]} << 8 | size_t{t[3]};
    const size_t total = dataSize + 15;
    if (pending_.size() - pos < total) break;
    FlvTag tag;
    tag.type = t[0] & 31;
    tag.bytes.assign(t, t + total);
    const uint8_t b0 = dataSize > 0 ? t[11] : 0, b1 = dataSize > 1 ? t[12] : 0;
    if (tag.type == 18) {
      if (script_.empty()) script_ = tag.bytes;
    } else if (tag.type == 9 && (b0 & 15) == 7) {
      if (b1 == 0) avcHeader_ = tag.bytes;
      else tag.keyframe = b1 == 1 && (b0 >> 4) == 1;  // a picture; not the end-of-sequence tag
    } else if (tag.type == 8 && (b0 >> 4) == 10 && b1 == 0) {
      aacHeader_ = tag.bytes;
    }
    tags.push_back(std::move(tag));
    pos += total;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(pos));
  return tags;
}

Bytes FlvTagSplitter::startBytes() const {
  Bytes out = header_;
  for (const Bytes* b : {&script_, &avcHeader_, &aacHeader_}) out.insert(out.end(), b->begin(), b->end());
  return out;
}

Bytes TsPacketAligner::push(const uint8_t* data, size_t size) {
  pending_.insert(pending_.end(), data, data + size);
  if (!synced_) {
    auto it = std::find(pending_.begin(), pending_.end(), uint8_t{0x47});
    if (it == pending_.end()) {
      pending_.clear();
      return {};
    }
    pending_.erase(pending_.begin(), it);
    synced_ = true;
  }
  const size_t whole = pending_.size() / 188 * 188;
  Bytes out(pending_.begin(), pending_.begin() + static_cast<long>(whole));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(whole));
  return out;
}

}  // namespace tavonel::streaming
