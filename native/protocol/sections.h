#pragma once
// The shared-memory sections between the engine and the main program: heads, slot heads and sizes.
//
// All numbers are little-endian, offsets in bytes from the start of a section, every byte not named
// here 0 at creation. Words that change while both sides map a section (sequences, counters) are
// read and written with acquire and release; the heads are written once, before the section is
// announced. The engine makes four kinds at start-up and on "previews":
//   EngineSection     base name         EngineHead, picture slots, audio ring (main program -> engine)
//   FeedsSection      base name "-fd"   PictureHead, 4 keyed picture slots (main program -> engine)
//   AudioOutSection   base name "-ao"   AudioOutHead, 32 sound lanes (engine -> main program)
//   PreviewsSection   "-pv" + number    PictureHead, 66 keyed cells (engine -> main program)
// and the NDI and call-return sections, which carry a "TVNP" PictureHead and two picture slots.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace protocol {

inline constexpr uint32_t kSectionVersion = 1;

// Bytes from one picture slot to the next for W x H pixels of 4 bytes: a 64-byte slot head and
// the pixels, rounded up to 64.
constexpr uint64_t slot_stride(uint64_t width, uint64_t height) { return (width * height * 4 + 64 + 63) / 64 * 64; }

// The head every picture section starts with.
struct SectionHead {
  char magic[4];          // "TVNE" engine, "TVNF" feeds, "TVNP" previews, NDI and call return
  uint32_t version;       // 1
  uint32_t width, height;
  uint32_t slots;
  uint32_t pixel_bytes;   // of one slot's picture
};
static_assert(sizeof(SectionHead) == 24);

inline constexpr char kEngineMagic[4] = {'T', 'V', 'N', 'E'};
inline constexpr char kFeedsMagic[4] = {'T', 'V', 'N', 'F'};
inline constexpr char kPreviewsMagic[4] = {'T', 'V', 'N', 'P'};

constexpr SectionHead section_head(const char (&magic)[4], uint32_t width, uint32_t height, uint32_t slots,
                                   uint32_t pixel_bytes) {
  return {{magic[0], magic[1], magic[2], magic[3]}, kSectionVersion, width, height, slots, pixel_bytes};
}

// ---- EngineSection ----

struct EngineHead {
  SectionHead head;           // slots 2 to 8; pixel bytes width x height x 4
  uint32_t latest_picture;    // number of the latest complete picture (0: none); the main program writes it
  uint32_t reserved;
  uint32_t audio_rate;        // frames a second
  uint32_t audio_channels;    // samples a frame, 1 to 8
  uint32_t audio_capacity;    // frames the ring holds
  uint32_t audio_frames;      // frames written so far, wrapping; the main program writes it
  uint8_t rest[208];
};
static_assert(sizeof(EngineHead) == 256 && offsetof(EngineHead, latest_picture) == 24 &&
              offsetof(EngineHead, audio_rate) == 32 && offsetof(EngineHead, audio_frames) == 44);

// The head of picture slot k, at engine_slot_offset: picture n lives in slot n mod slots and its
// sequence is 2n once whole.
struct SlotHead {
  uint32_t sequence;
  uint8_t rest[60];
};
static_assert(sizeof(SlotHead) == 64);

constexpr EngineHead engine_head(uint32_t width, uint32_t height, uint32_t slots, uint32_t audio_rate,
                                 uint32_t audio_channels, uint32_t audio_capacity) {
  const uint32_t pixel_bytes = static_cast<uint32_t>(static_cast<uint64_t>(width) * height * 4);
  return {section_head(kEngineMagic, width, height, slots, pixel_bytes), 0, 0, audio_rate, audio_channels,
          audio_capacity, 0, {}};
}
constexpr uint64_t engine_slot_offset(const EngineHead& h, uint32_t slot) {
  return sizeof(EngineHead) + static_cast<uint64_t>(slot) * slot_stride(h.head.width, h.head.height);
}
// The ring: frames of audio_channels 32-bit floats, interleaved; frame f at index f mod capacity.
constexpr uint64_t engine_audio_ring_offset(const EngineHead& h) { return engine_slot_offset(h, h.head.slots); }
constexpr uint64_t engine_section_bytes(const EngineHead& h) {
  return engine_audio_ring_offset(h) + static_cast<uint64_t>(h.audio_capacity) * h.audio_channels * 4;
}

// ---- Picture sections: FeedsSection, PreviewsSection, NDI and call return ----

struct PictureHead {
  SectionHead head;
  uint8_t rest[40];
};
static_assert(sizeof(PictureHead) == 64);

// A feeds slot: sequence (non-zero and even when whole), the picture's size, and the key of the
// source it carries (1 to 48 bytes).
struct FeedSlotHead {
  uint32_t sequence;
  uint32_t width, height;
  uint32_t key_length;
  char key[48];
};
static_assert(sizeof(FeedSlotHead) == 64);

// A previews cell: sequence (a writer stores s + 1 before the pixels and s + 2 after), and the key
// it shows (the source id cut to 56 bytes, "@program" or "@preview").
struct PreviewSlotHead {
  uint32_t sequence;
  uint32_t key_length;
  char key[56];
};
static_assert(sizeof(PreviewSlotHead) == 64);

inline constexpr uint32_t kFeedsSlots = 4;
inline constexpr uint32_t kPreviewSlots = 66;
inline constexpr uint32_t kProgramPreviewSlot = 64;  // key "@program"
inline constexpr uint32_t kPreviewPreviewSlot = 65;  // key "@preview"

constexpr PictureHead picture_head(const char (&magic)[4], uint32_t width, uint32_t height, uint32_t slots,
                                   uint32_t pixel_bytes) {
  return {section_head(magic, width, height, slots, pixel_bytes), {}};
}
constexpr uint64_t picture_slot_offset(uint64_t stride, uint32_t slot) {
  return sizeof(PictureHead) + static_cast<uint64_t>(slot) * stride;
}
constexpr uint64_t picture_section_bytes(uint64_t stride, uint32_t slots) { return picture_slot_offset(stride, slots); }
constexpr uint64_t feeds_section_bytes(uint32_t width, uint32_t height) {
  return picture_section_bytes(slot_stride(width, height), kFeedsSlots);
}
constexpr uint64_t previews_section_bytes(uint32_t width, uint32_t height) {
  return picture_section_bytes(slot_stride(width, height), kPreviewSlots);
}
// A previews cell's side from the side a "previews" command asks for: even, at least 16.
constexpr uint32_t previews_dim(uint32_t requested) { return requested >= 17 ? (requested & ~1u) : 16; }

// ---- AudioOutSection ----

struct AudioOutHead {
  char magic[4];         // "TVNA"
  uint32_t version;      // 1
  uint32_t lanes;        // 32
  uint32_t lane_frames;  // frames a lane holds
  uint32_t lane_rate;    // the lanes' frames a second
  uint8_t rest[44];
};
static_assert(sizeof(AudioOutHead) == 64);

// A lane: this head, then frames of two 32-bit floats (left, right), frame f at f mod lane_frames.
struct AudioLaneHead {
  uint32_t frames_written;  // wrapping
  uint32_t key_length;      // 0 while the lane is free
  char key[48];
  uint8_t rest[8];
};
static_assert(sizeof(AudioLaneHead) == 64);

inline constexpr uint32_t kAudioOutLanes = 32;
inline constexpr uint32_t kAudioLaneFrames = 48000;
inline constexpr uint32_t kAudioLaneRate = 48000;
inline constexpr uint64_t kAudioLaneBytes = sizeof(AudioLaneHead) + kAudioLaneFrames * 8ull;
inline constexpr uint64_t kAudioOutBytes = sizeof(AudioOutHead) + kAudioOutLanes * kAudioLaneBytes;
static_assert(kAudioOutBytes == 12290112);

constexpr AudioOutHead audio_out_head() {
  return {{'T', 'V', 'N', 'A'}, kSectionVersion, kAudioOutLanes, kAudioLaneFrames, kAudioLaneRate, {}};
}
constexpr uint64_t audio_lane_offset(uint32_t lane) { return sizeof(AudioOutHead) + lane * kAudioLaneBytes; }

// ---- PluginRingSection ----
// One per open audio plug-in: the main program writes the slot's sound into the input ring, the engine
// writes it back processed into the output ring, in whole blocks of 256 frames. Each counter has one
// writer, which wakes the reader after it stores.

struct PluginRingHead {
  char magic[4];                // "TVNL"
  uint32_t version;             // 1
  uint32_t ring_frames;         // 48000, in each ring
  uint32_t block_frames;        // 256
  uint32_t input_written;       // main program, wrapping
  uint32_t input_read;          // engine
  uint32_t output_written;      // engine, always a multiple of block_frames
  uint32_t output_read;         // main program; the engine never reads it
  uint8_t rest[32];
};
static_assert(sizeof(PluginRingHead) == 64);

// Named "tavonel-plug-{engine pid}-{slot}-{n}", so a killed engine's rings can be told by its pid.
inline constexpr const char* kPluginRingPrefix = "tavonel-plug-";
inline constexpr uint32_t kPluginRingFrames = 48000;
inline constexpr uint32_t kPluginBlockFrames = 256;
// The largest call a plug-in is activated for. The engine's plug-in thread sleeps until the main
// program wakes it after a write; a write that did not wake it waits no longer than the bound.
inline constexpr uint32_t kPluginMaxFrames = 4096;
inline constexpr std::chrono::microseconds kPluginWaitBound{1000};
inline constexpr uint64_t kPluginInputWritten = 16, kPluginInputRead = 20, kPluginOutputWritten = 24,
                          kPluginOutputRead = 28;
inline constexpr uint64_t kPluginInputRing = sizeof(PluginRingHead);
inline constexpr uint64_t kPluginOutputRing = kPluginInputRing + kPluginRingFrames * 8ull;
inline constexpr uint64_t kPluginRingBytes = kPluginOutputRing + kPluginRingFrames * 8ull;
static_assert(kPluginRingBytes == 768064);

constexpr PluginRingHead plugin_ring_head() {
  return {{'T', 'V', 'N', 'L'}, kSectionVersion, kPluginRingFrames, kPluginBlockFrames, 0, 0, 0, 0, {}};
}

// ---- Checking what a peer announced ----

// True when a head read from a section describes the layout `want` does: magic, version and the
// words that fix sizes and places. Words the writers change while running are not compared.
bool same_layout(const EngineHead& found, const EngineHead& want);
bool same_layout(const PictureHead& found, const PictureHead& want);
bool same_layout(const AudioOutHead& found, const AudioOutHead& want);

// True when a mapped section starts with the magic of `want` (every head starts with its magic).
template <class Head>
bool has_magic(const uint8_t* section, const Head& want) {
  return std::memcmp(section, &want, 4) == 0;
}

// The head at the start of a mapped section of at least sizeof(Head) bytes.
template <class Head>
Head head_of(const uint8_t* section) {
  Head h;
  std::memcpy(&h, section, sizeof h);
  return h;
}

}  // namespace protocol
