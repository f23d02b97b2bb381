/*
 * Takes bytes in whatever chunks they arrive and gives back whole FLV tags or whole MPEG-TS
 * packets, keeping the unfinished rest for the next push. The FLV splitter also remembers the
 * pieces a new reader must see first, and startBytes joins them. For a transport stream the work
 * is split: TsPacketAligner finds the packet boundaries, and TsStreamStart::note expects those
 * whole packets one by one, since it must learn the video PIDs from the tables before it can tell
 * a key picture.
 */
#include "app/services/streaming/framing.h"

#include <algorithm>
#include <iterator>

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
    // Bytes 5 to 8 give the header's length, big-endian; the 4 added cover the previous-tag size
    // that follows it, so the usual 9 gives 13.
    const uint64_t length = (uint64_t{pending_[5]} << 24 | uint64_t{pending_[6]} << 16 | uint64_t{pending_[7]} << 8 |
                             uint64_t{pending_[8]}) + 4;
    if (pending_.size() < length) return tags;
    header_.assign(pending_.begin(), pending_.begin() + static_cast<long>(length));
    pos = length;
  }
  while (pending_.size() - pos >= 11) {
    const uint8_t* t = pending_.data() + pos;
    // The data size is 24 bits, big-endian, and 15 is the 11-byte tag header plus the 4-byte size
    // after the data: 00 00 08 makes a tag of 23 bytes. A tag not yet complete stays in pending_.
    const size_t dataSize = size_t{t[1]} << 16 | size_t{t[2]} << 8 | size_t{t[3]};
    const size_t total = dataSize + 15;
    if (pending_.size() - pos < total) break;
    FlvTag tag;
    tag.type = t[0] & 31;
    tag.bytes.assign(t, t + total);
    const uint8_t b0 = dataSize > 0 ? t[11] : 0, b1 = dataSize > 1 ? t[12] : 0;
    if (tag.type == 18) {
      // The first script tag is kept, while the AVC and AAC headers below are replaced by newer
      // ones, so a later reader gets the latest decoder settings.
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
  // Rounds down to whole packets: of 400 bytes, 376 go out and 24 wait.
  const size_t whole = pending_.size() / 188 * 188;
  Bytes out(pending_.begin(), pending_.begin() + static_cast<long>(whole));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(whole));
  return out;
}

}  // namespace tavonel::streaming

namespace tavonel::streaming {

namespace {

constexpr int kPatPid = 0x0000, kSdtPid = 0x0011;

bool isVideoType(int streamType) {
  // MPEG-1 and MPEG-2 video, MPEG-4 part 2, H.264, H.265.
  return streamType == 0x01 || streamType == 0x02 || streamType == 0x10 || streamType == 0x1B || streamType == 0x24;
}

// A start code's picture header that a decoder can begin at: a sequence's parameters or an IDR picture.
bool beginsKeyPicture(const uint8_t* es, size_t size, int streamType) {
  // The bound keeps es[i + 3], the byte after the start code, inside the buffer. An H.265 type
  // sits in bits 1 to 6, so 0x26 gives 19 and 0x40 gives 32. The MPEG types match nothing here and
  // count as key through the random-access mark alone.
  for (size_t i = 0; i + 3 < size; ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    const uint8_t nal = es[i + 3];
    if (streamType == 0x1B && ((nal & 31) == 5 || (nal & 31) == 7)) return true;
    if (streamType == 0x24) {
      const int type = (nal >> 1) & 63;
      if ((type >= 19 && type <= 21) || type == 32 || type == 33) return true;
    }
  }
  return false;
}

}  // namespace

bool TsStreamStart::note(const uint8_t* p) {
  if (p[0] != 0x47) return false;
  const int pid = (p[1] & 31) << 8 | p[2];
  const bool unitStart = (p[1] & 0x40) != 0;
  const int control = (p[3] >> 4) & 3;
  size_t at = 4;
  bool randomAccess = false;
  if (control & 2) {
    // The adaptation field's length does not count its own byte, so 7 puts the payload at byte 12.
    // With length 0 there is no flags byte to read.
    const size_t length = p[4];
    randomAccess = length > 0 && (p[5] & 0x40) != 0;
    at = 5 + length;
  }
  if (!(control & 1) || at >= kPacket || !unitStart) return false;
  const uint8_t* payload = p + at;
  const size_t size = kPacket - at;
  if (pid == kSdtPid) {
    sdt_.assign(p, p + kPacket);
    return false;
  }
  if (pid == kPatPid || pmtPids_.count(pid)) {
    // One section of a table, in this packet alone (the tables of a stream of one program are short).
    const size_t sec = 1 + size_t{payload[0]};
    if (sec + 3 > size) return false;
    const size_t length = size_t(payload[sec + 1] & 15) << 8 | payload[sec + 2];
    const size_t end = sec + 3 + length;  // the CRC's four bytes end it
    if (end > size || length < 9) return false;
    if (pid == kPatPid && payload[sec] == 0x00) {
      std::set<int> pids;
      // Entries take 4 bytes each and stop before the CRC: a length of 13 leaves room for one, at
      // sec + 8. Program 0 points to the network table, not to a program map, so it is passed
      // over.
      for (size_t e = sec + 8; e + 4 <= end - 4; e += 4) {
        const int program = payload[e] << 8 | payload[e + 1];
        if (program != 0) pids.insert((payload[e + 2] & 31) << 8 | payload[e + 3]);
      }
      pat_.assign(p, p + kPacket);
      // Drops the program maps this association no longer lists, so startBytes does not hand out
      // the table of a program that is gone.
      for (auto it = pmts_.begin(); it != pmts_.end();) it = pids.count(it->first) ? std::next(it) : pmts_.erase(it);
      pmtPids_ = std::move(pids);
    } else if (pid != kPatPid && payload[sec] == 0x02 && length >= 13) {
      const size_t infoLength = size_t(payload[sec + 10] & 15) << 8 | payload[sec + 11];
      for (size_t e = sec + 12 + infoLength; e + 5 <= end - 4;) {
        const int type = payload[e], es = (payload[e + 1] & 31) << 8 | payload[e + 2];
        if (isVideoType(type)) videoPids_.insert(es), videoCodec_[es] = type;
        e += 5 + (size_t(payload[e + 3] & 15) << 8 | payload[e + 4]);
      }
      pmts_[pid].assign(p, p + kPacket);
    }
    return false;
  }
  if (!videoPids_.count(pid)) return false;
  if (randomAccess) return true;
  // The PES header, then the picture's first bytes.
  if (size < 9 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1) return false;
  // Byte 8 counts the optional header bytes after the fixed 9: with 5 of them the picture begins
  // at payload byte 14.
  const size_t es = 9 + size_t{payload[8]};
  return es < size && beginsKeyPicture(payload + es, size - es, videoCodec_[pid]);
}

Bytes TsStreamStart::startBytes() const {
  Bytes out = pat_;
  out.insert(out.end(), sdt_.begin(), sdt_.end());
  for (const auto& [pid, packet] : pmts_) out.insert(out.end(), packet.begin(), packet.end());
  return out;
}

}  // namespace tavonel::streaming
