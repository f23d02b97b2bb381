#include "output/raw_mkv.h"

#include <string_view>

#include "output/args.h"

namespace engine::output {

namespace {

// Element IDs, written with their length markers as the format defines them.
constexpr uint32_t kEbml = 0x1A45DFA3, kEbmlVersion = 0x4286, kEbmlReadVersion = 0x42F7, kEbmlMaxIdLength = 0x42F2,
                   kEbmlMaxSizeLength = 0x42F3, kDocType = 0x4282, kDocTypeVersion = 0x4287,
                   kDocTypeReadVersion = 0x4285;
constexpr uint32_t kSegment = 0x18538067, kInfo = 0x1549A966, kTimestampScale = 0x2AD7B1, kMuxingApp = 0x4D80,
                   kWritingApp = 0x5741;
constexpr uint32_t kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kTrackNumber = 0xD7, kTrackUid = 0x73C5,
                   kTrackType = 0x83, kFlagLacing = 0x9C, kCodecId = 0x86, kDefaultDuration = 0x23E383,
                   kVideo = 0xE0, kPixelWidth = 0xB0, kPixelHeight = 0xBA, kColourSpace = 0x2EB524;
constexpr uint32_t kCluster = 0x1F43B675, kTimestamp = 0xE7, kSimpleBlock = 0xA3;

void id(std::vector<uint8_t>& out, uint32_t v) {
  int bytes = v > 0xFFFFFF ? 4 : v > 0xFFFF ? 3 : v > 0xFF ? 2 : 1;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Every size in eight bytes: one form for a size of any picture, and the unknown size is the same form.
void size(std::vector<uint8_t>& out, uint64_t v) {
  out.push_back(0x01);
  for (int i = 6; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void uint(std::vector<uint8_t>& out, uint32_t element, uint64_t v) {
  int bytes = 1;
  while (bytes < 8 && (v >> (8 * bytes)) != 0) ++bytes;
  id(out, element);
  out.push_back(static_cast<uint8_t>(0x80 | bytes));
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void text(std::vector<uint8_t>& out, uint32_t element, std::string_view s) {
  id(out, element);
  size(out, s.size());
  out.insert(out.end(), s.begin(), s.end());
}

void master(std::vector<uint8_t>& out, uint32_t element, const std::vector<uint8_t>& body) {
  id(out, element);
  size(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

// Timestamps count microseconds.
constexpr uint64_t kScaleNs = 1000;

}  // namespace

RawMkv::RawMkv(uint32_t width, uint32_t height, Pixels pixels, uint32_t fps_num, uint32_t fps_den)
    : width_(width), height_(height), pixels_(pixels), frame_ns_(frame_offset_ns(1, fps_num ? fps_num : 1, fps_den ? fps_den : 1)) {}

size_t RawMkv::picture_bytes() const {
  const size_t px = size_t(width_) * height_;
  return pixels_ == Pixels::Nv12 ? px * 3 / 2 : px * 4;
}

void RawMkv::stream_head(std::vector<uint8_t>& out) const {
  std::vector<uint8_t> ebml, info, video, track, tracks;
  uint(ebml, kEbmlVersion, 1);
  uint(ebml, kEbmlReadVersion, 1);
  uint(ebml, kEbmlMaxIdLength, 4);
  uint(ebml, kEbmlMaxSizeLength, 8);
  text(ebml, kDocType, "matroska");
  uint(ebml, kDocTypeVersion, 4);
  uint(ebml, kDocTypeReadVersion, 2);
  master(out, kEbml, ebml);
  // The segment runs until the stream ends: its size is unknown.
  id(out, kSegment);
  out.insert(out.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  uint(info, kTimestampScale, kScaleNs);
  text(info, kMuxingApp, "tavonel-engine");
  text(info, kWritingApp, "tavonel-engine");
  master(out, kInfo, info);
  uint(video, kPixelWidth, width_);
  uint(video, kPixelHeight, height_);
  text(video, kColourSpace, pixels_ == Pixels::Nv12 ? "NV12" : "RGBA");
  uint(track, kTrackNumber, 1);
  uint(track, kTrackUid, 1);
  uint(track, kTrackType, 1);  // video
  uint(track, kFlagLacing, 0);
  text(track, kCodecId, "V_UNCOMPRESSED");
  uint(track, kDefaultDuration, frame_ns_);
  master(track, kVideo, video);
  master(tracks, kTrackEntry, track);
  master(out, kTracks, tracks);
}

void RawMkv::picture_head(size_t bytes, uint64_t time_us, std::vector<uint8_t>& out) const {
  // One picture to a cluster: the cluster holds its time, the block's own offset from it is 0.
  std::vector<uint8_t> stamp;
  uint(stamp, kTimestamp, time_us * 1000 / kScaleNs);
  const uint64_t block = 4 + bytes;  // track number, the 16-bit time offset, the flags, then the picture
  id(out, kCluster);
  size(out, stamp.size() + 1 + 8 + block);  // the block's ID takes one byte, its size eight
  out.insert(out.end(), stamp.begin(), stamp.end());
  id(out, kSimpleBlock);
  size(out, block);
  out.insert(out.end(), {0x81, 0x00, 0x00, 0x80});  // track 1, offset 0, a key frame
}

}  // namespace engine::output
