#pragma once
// Cutting a relay's incoming stream at clean boundaries, so a restarted relay ffmpeg is fed a stream
// that starts properly: FLV as whole tags (with the pieces that begin a stream remembered), MPEG-TS as
// whole 188-byte packets from the first sync byte on (with its newest tables remembered and the packets
// that begin a key picture told apart). Each object belongs to one relay.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace tavonel::streaming {

using Bytes = std::vector<uint8_t>;

struct FlvTag {
  int type = 0;  // 8 audio, 9 video, 18 script data
  bool keyframe = false;
  Bytes bytes;   // 11-byte header, data, 4-byte previous-tag size
};

class FlvTagSplitter {
 public:
  std::vector<FlvTag> push(const uint8_t* data, size_t size);
  std::vector<FlvTag> push(const Bytes& b) { return push(b.data(), b.size()); }
  // Header, script tag, AVC and AAC sequence headers joined: what a new ffmpeg reads first.
  Bytes startBytes() const;
  const Bytes& header() const { return header_; }
  size_t pendingBytes() const { return pending_.size(); }

 private:
  Bytes pending_, header_, script_, avcHeader_, aacHeader_;
};

class TsPacketAligner {
 public:
  Bytes push(const uint8_t* data, size_t size);
  Bytes push(const Bytes& b) { return push(b.data(), b.size()); }
  // Forgets the pending bytes and the sync, so the next packets start again at a sync byte.
  void reset() {
    pending_.clear();
    synced_ = false;
  }
  size_t pendingBytes() const { return pending_.size(); }

 private:
  Bytes pending_;
  bool synced_ = false;
};

// The tables and key pictures of a transport stream, packet by packet: a reader that joins the stream
// can decode it only from a key picture on, and only once it has the program's tables.
class TsStreamStart {
 public:
  static constexpr size_t kPacket = 188;
  // Looks at one whole packet and remembers it when it is a table; true when it begins a key picture
  // of a video stream (its random-access mark, or a sequence or IDR picture header in its payload).
  bool note(const uint8_t* packet);
  // The newest program association, service description and program map packets: what a reader needs
  // before the first picture.
  Bytes startBytes() const;
  bool hasTables() const { return !pat_.empty() && !pmts_.empty(); }

 private:
  Bytes pat_, sdt_;
  std::map<int, Bytes> pmts_;
  std::set<int> pmtPids_, videoPids_;
  std::map<int, int> videoCodec_;  // PID -> stream type
};

}  // namespace tavonel::streaming
