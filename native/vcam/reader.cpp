#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "protocol/vcam_section.h"
#include "sys/section.h"
#include "vcam/tavonel_vcam.h"

namespace vc = protocol::vcam;

struct tvcam_reader {
  std::string name;
  std::shared_ptr<sys::Section> section;
  bool created = false;       // we made the section: its name stays ours until we close
  uint32_t lastFrame = 0;
  uint32_t lastLook = 0;      // tick of the last look for a replaced section
};

namespace {

// A writer that made the section and let it go leaves us on an object nobody feeds; when it comes
// back it makes a new one under the same name. Look for it, at most twice a second, while stopped.
void followName(tvcam_reader* r, uint32_t now) {
  if (r->created || now - r->lastLook < 500) return;
  r->lastLook = now;
  if (r->section->stillNamed()) return;
  auto s = sys::openSection(r->name, vc::kSectionBytes, true);
  if (!s) return;
  r->section = *s;
  r->lastFrame = 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) tvcam_reader* tvcam_open(const char* section_name) {
  std::string name = section_name && *section_name ? section_name : vc::section_name();
  bool created = false;
  auto s = sys::openSection(name, vc::kSectionBytes, true);
  if (!s) {
    s = sys::createSection(name, vc::kSectionBytes);
    created = static_cast<bool>(s);
    if (!s && s.error == sys::kSectionNameInUse) s = sys::openSection(name, vc::kSectionBytes, true);
  }
  if (!s) return nullptr;
  auto* r = new (std::nothrow) tvcam_reader();
  if (!r) return nullptr;
  r->name = name;
  r->section = *s;
  r->created = created;
  return r;
}

__attribute__((visibility("default"))) int tvcam_read(tvcam_reader* r, uint8_t* pixels, size_t capacity,
                                                      tvcam_frame_info* info) {
  if (!r || !r->section) return TVCAM_STOPPED;
  uint32_t now = vc::tick_count();
  r->section->store32(vc::kOffReaderTick, now == 0 ? 1 : now);
  sys::Section& s = *r->section;
  auto stopped = [&] {
    followName(r, now);
    return TVCAM_STOPPED;
  };
  if (s.load32(vc::kOffMagic) != vc::kMagic || s.load32(vc::kOffVersion) != vc::kVersion ||
      s.load32(vc::kOffActive) == 0)
    return stopped();
  uint32_t latest = s.load32(vc::kOffLatest);
  if (latest == 0 || now - s.load32(vc::kOffWriterTick) > vc::kStaleMs) return stopped();
  if (latest == r->lastFrame) return TVCAM_SAME;
  uint64_t slot = vc::slot_offset(latest);
  uint32_t seq = s.load32(slot + vc::kSlotSeq);
  uint32_t w = s.load32(slot + vc::kSlotWidth), h = s.load32(slot + vc::kSlotHeight);
  if (seq != 2 * latest || w < 1 || w > vc::kMaxWidth || h < 1 || h > vc::kMaxHeight) return TVCAM_BUSY;
  if (info) *info = {w, h, latest, latest % 3, s.load32(vc::kOffRateNum), s.load32(vc::kOffRateDen)};
  size_t bytes = static_cast<size_t>(w) * h * 4;
  if (!pixels || capacity < bytes) return TVCAM_SMALL;
  std::atomic_thread_fence(std::memory_order_acquire);
  std::memcpy(pixels, s.data() + slot + vc::kPixelOffset, bytes);
  std::atomic_thread_fence(std::memory_order_acquire);
  // The writer may have lapped us during the copy: the slot must still hold the same frame.
  if (s.load32(slot + vc::kSlotSeq) != seq) return TVCAM_BUSY;
  r->lastFrame = latest;
  return TVCAM_FRAME;
}

__attribute__((visibility("default"))) void tvcam_close(tvcam_reader* r) { delete r; }

__attribute__((visibility("default"))) int tvcam_register(const char* library_path) {
  std::string p = vc::registration_path();
  if (p.empty() || !library_path || !*library_path) return -1;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(p).parent_path(), ec);
  if (ec) return -1;
  std::string tmp = p + ".tmp";
  {
    std::ofstream f(tmp, std::ios::trunc);
    f << library_path << "\n";
    if (!f.good()) return -1;
  }
  std::filesystem::rename(tmp, p, ec);
  return ec ? -1 : 0;
}

__attribute__((visibility("default"))) int tvcam_unregister(void) {
  std::string p = vc::registration_path();
  if (p.empty()) return -1;
  // The class's whole record goes, its folder with it, as a registration removed leaves nothing behind;
  // the folders above it are shared and stay.
  const std::filesystem::path classFolder = std::filesystem::path(p).parent_path();
  std::error_code ec;
  std::filesystem::remove_all(classFolder, ec);
  return ec ? -1 : 0;
}

}  // extern "C"
