#pragma once
// The virtual-camera section "TavonelVirtualCam_v1": its layout, the millisecond tick both sides stamp,
// and where the camera library's registration record lives. Shared by the main program's writer and
// the camera library's reader, so it stays free of anything but the standard library.
//
// Header (64 bytes, little-endian): 0 magic "TVVC", 4 version 1, 8 latest complete frame (0 = none),
// 12 writer tick, 16/20 frame rate numerator/denominator, 24 active, 28 reader tick (0 = never read),
// 32 writer process id (0 = none; lets a second writer see that the camera is already fed), rest zero.
// Slot k (k = 0, 1, 2) at 64 + k * 8,294,464: 0 sequence (2n-1 while frame n is written, 2n when
// complete), 4 width (1..1920), 8 height (1..1080), pixels at 64, rows top first, bytes R, G, B, x.
// Frame n goes to slot n mod 3.
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace tavonel::vcam {

inline constexpr const char* kSectionName = "TavonelVirtualCam_v1";
inline constexpr uint32_t kMagic = 0x43565654;  // "TVVC" read as a little-endian word
inline constexpr uint32_t kVersion = 1;
inline constexpr uint64_t kHeaderBytes = 64;
inline constexpr uint64_t kSlotBytes = 8294464;
inline constexpr uint64_t kSectionBytes = kHeaderBytes + 3 * kSlotBytes;  // 24,883,456
inline constexpr uint64_t kPixelOffset = 64;
inline constexpr int kMaxWidth = 1920;
inline constexpr int kMaxHeight = 1080;

inline constexpr uint64_t kOffMagic = 0, kOffVersion = 4, kOffLatest = 8, kOffWriterTick = 12, kOffRateNum = 16,
                          kOffRateDen = 20, kOffActive = 24, kOffReaderTick = 28, kOffWriterPid = 32;
inline constexpr uint64_t kSlotSeq = 0, kSlotWidth = 4, kSlotHeight = 8;

inline constexpr uint32_t kWatchedMs = 2500;  // a reader tick younger than this means somebody watches
inline constexpr uint32_t kStaleMs = 2000;    // a writer tick older than this means the feed stopped

inline constexpr uint64_t slotOffset(uint32_t frame) { return kHeaderBytes + (frame % 3) * kSlotBytes; }

// Milliseconds of the monotonic clock, wrapping at 2^32: the same count in every process.
inline uint32_t tickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// The registration record of the camera library's class, in the per-user configuration folder.
inline std::string registrationPath() {
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') base = x;
  else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
  else return {};
  return base + "/Tavonel/registry/CLSID/{57CD8B9A-FCD5-4A08-B605-3D15C5412C6C}/InprocServer32";
}

}  // namespace tavonel::vcam
