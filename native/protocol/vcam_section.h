#pragma once
// The virtual-camera section "TavonelVirtualCam_v1": its layout, the millisecond tick both sides stamp,
// its name for this user, and where the camera library's registration record lives. The main program
// writes it, the camera library reads it; it needs nothing but the standard library.
//
// The section is the user's own, as a desktop session's is: "TavonelVirtualCam_v1-<uid>", so a camera
// reader of another user never shows this user's Program, and another user's camera never keeps ours
// from opening. TAVONEL_VCAM_SECTION (a test aid) names another section for the writer and for every
// reader that asks for the default one, so a test's camera is its own whatever else runs on the machine.
//
// A 64-byte head, then three slots of kSlotBytes: frame n goes to slot n mod 3. A slot's sequence is
// 2n-1 while frame n is written and 2n once it is whole; its pixels start at kPixelOffset, rows top
// first, bytes R, G, B, x.
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace protocol::vcam {

struct Head {
  uint32_t magic;        // "TVVC" read as a little-endian word
  uint32_t version;      // 1
  uint32_t latest;       // latest complete frame (0: none)
  uint32_t writer_tick;  // tick_count() of the writer's last stamp
  uint32_t rate_num, rate_den;
  uint32_t active;       // 1 while the camera is fed
  uint32_t reader_tick;  // tick_count() of the reader's last look (0: never read)
  uint32_t writer_pid;   // 0: none; lets a second writer see that the camera is already fed
  uint32_t reserved[7];
};
static_assert(sizeof(Head) == 64);

struct SlotHead {
  uint32_t sequence;
  uint32_t width;   // 1..1920
  uint32_t height;  // 1..1080
  uint32_t reserved[13];
};
static_assert(sizeof(SlotHead) == 64);

inline constexpr const char* kSectionName = "TavonelVirtualCam_v1";
inline constexpr uint32_t kMagic = 0x43565654;  // "TVVC"
inline constexpr uint32_t kVersion = 1;
inline constexpr int kMaxWidth = 1920;
inline constexpr int kMaxHeight = 1080;
inline constexpr uint64_t kHeaderBytes = sizeof(Head);
inline constexpr uint64_t kPixelOffset = sizeof(SlotHead);
inline constexpr uint64_t kSlotBytes = kPixelOffset + uint64_t(kMaxWidth) * kMaxHeight * 4;  // 8,294,464
inline constexpr uint64_t kSectionBytes = kHeaderBytes + 3 * kSlotBytes;                     // 24,883,456

inline constexpr uint64_t kOffMagic = offsetof(Head, magic), kOffVersion = offsetof(Head, version),
                          kOffLatest = offsetof(Head, latest), kOffWriterTick = offsetof(Head, writer_tick),
                          kOffRateNum = offsetof(Head, rate_num), kOffRateDen = offsetof(Head, rate_den),
                          kOffActive = offsetof(Head, active), kOffReaderTick = offsetof(Head, reader_tick),
                          kOffWriterPid = offsetof(Head, writer_pid);
inline constexpr uint64_t kSlotSeq = offsetof(SlotHead, sequence), kSlotWidth = offsetof(SlotHead, width),
                          kSlotHeight = offsetof(SlotHead, height);

inline constexpr uint32_t kWatchedMs = 2500;  // a reader tick younger than this means somebody watches
inline constexpr uint32_t kStaleMs = 2000;    // a writer tick older than this means the feed stopped

// The name this user's writer and readers meet under (see the head of this file).
inline std::string section_name() {
  if (const char* t = std::getenv("TAVONEL_VCAM_SECTION"); t && *t) return t;
  std::string name(kSectionName);
  name.append("-").append(std::to_string(static_cast<unsigned long>(::geteuid())));
  return name;
}

inline constexpr uint64_t slot_offset(uint32_t frame) { return kHeaderBytes + (frame % 3) * kSlotBytes; }

// Milliseconds of the monotonic clock, wrapping at 2^32: the same count in every process.
inline uint32_t tick_count() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// The registration record of the camera library's class, in the per-user configuration folder.
inline std::string registration_path() {
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') base = x;
  else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
  else return {};
  return base + "/Tavonel/registry/CLSID/{57CD8B9A-FCD5-4A08-B605-3D15C5412C6C}/InprocServer32";
}

}  // namespace protocol::vcam
