#pragma once
// The sections through which Program leaves the engine as a copy at a size of its own:
//   NDI program    "tavonel-ndi-<pid>-<n>"   PictureHead "TVNP", 2 slots of UYVY (head width = pixels / 2)
//   call return    "tavonel-call-<pid>-<n>"  PictureHead "TVNP", 2 slots of RGBA
//   DeckLink       "TavonelDeckLink_v1"      made by the main program; the engine fills its 3 video slots
// A slot's sequence word is odd while it is written and even once whole; readers copy only an even,
// unchanged sequence.
#include <cstdint>

namespace protocol {

// ---- NDI program and call return ----

inline constexpr uint32_t kFeedSlots = 2;
inline constexpr uint64_t kFeedSlotHead = 64;

// Bytes from one slot to the next for a picture of frame_bytes: a 64-byte head and the picture, rounded
// up to 64.
constexpr uint64_t feed_slot_stride(uint64_t frame_bytes) { return (frame_bytes + 124) / 64 * 64; }
constexpr uint64_t feed_section_bytes(uint64_t frame_bytes) { return 64 + kFeedSlots * feed_slot_stride(frame_bytes); }
constexpr uint64_t feed_slot_offset(uint64_t frame_bytes, uint32_t slot) { return 64 + slot * feed_slot_stride(frame_bytes); }

// UYVY: two pixels in four bytes.
constexpr uint64_t ndi_frame_bytes(uint64_t width, uint64_t height) { return width * height * 2; }
// RGBA.
constexpr uint64_t call_frame_bytes(uint64_t width, uint64_t height) { return width * height * 4; }

// ---- DeckLink playout section ----

inline constexpr char kDeckLinkMagic[4] = {'T', 'V', 'D', 'L'};
inline constexpr const char* kDeckLinkSectionName = "TavonelDeckLink_v1";
inline constexpr uint64_t kDeckLinkLatestFrame = 8;   // u32, the newest whole frame's number (never 0 once written)
inline constexpr uint64_t kDeckLinkWriterTick = 12;   // u32, milliseconds of the writer's clock, wrapping
inline constexpr uint64_t kDeckLinkLive = 24;         // u32, 1 after every frame
inline constexpr uint64_t kDeckLinkPixelMode = 52;    // u32 asked by the reader: 1 UYVY BT.709, 2 UYVY BT.601, else RGBA
inline constexpr uint64_t kDeckLinkFirstSlot = 128;
inline constexpr uint64_t kDeckLinkSlotBytes = 35'389'504;
inline constexpr uint32_t kDeckLinkVideoSlots = 3;
inline constexpr uint64_t kDeckLinkMappedBytes = 106'430'784;  // head, the video slots and the first audio ring
inline constexpr uint32_t kDeckLinkMaxWidth = 4096, kDeckLinkMaxHeight = 2160;

// A video slot: sequence, width, height and pixel mode words, the picture at 64. The due word holds the
// milliseconds of the shared tick at which the writer's tick that sent the picture was due (0: a writer
// that does not stamp), so a reader can hold the picture a steady time behind, whatever the writer's
// scheduling jitter.
inline constexpr uint64_t kDeckLinkSlotWidth = 4, kDeckLinkSlotHeight = 8, kDeckLinkSlotMode = 12,
                          kDeckLinkSlotDue = 16, kDeckLinkSlotPicture = 64;
constexpr uint64_t decklink_slot_offset(uint32_t slot) { return kDeckLinkFirstSlot + slot * kDeckLinkSlotBytes; }

static_assert(feed_section_bytes(ndi_frame_bytes(1920, 1080)) == 8'294'592);
static_assert(feed_section_bytes(call_frame_bytes(1280, 720)) == 7'372'992);
static_assert(decklink_slot_offset(kDeckLinkVideoSlots) <= kDeckLinkMappedBytes);
static_assert(kDeckLinkSlotPicture + uint64_t(kDeckLinkMaxWidth) * kDeckLinkMaxHeight * 4 <= kDeckLinkSlotBytes);

}  // namespace protocol
