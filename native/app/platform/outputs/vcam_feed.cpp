/*
 * Feeds camera pictures into a named shared-memory section that readers in other processes poll.
 * Taking a section has two steps: acquire finds or makes one that no other live writer holds, and
 * adopt stamps it as ours and picks up its frame numbering. The rate stamp and the watch query
 * first call followName, which repeats both steps when the name has moved to another object.
 * writeFrame does not follow the name, so a caller has to keep stamping or asking between
 * pictures.
 */
#include "app/platform/outputs/vcam_feed.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "protocol/vcam_section.h"
#include "sys/section.h"

namespace tavonel::platform {

namespace vcam = protocol::vcam;

namespace {

bool processAlive(uint32_t pid) {
  // Zero means no writer, and kill with pid 0 would address the caller's own process group and
  // succeed.
  if (pid == 0) return false;
  // Signal 0 sends nothing and only tests for existence; EPERM means the process exists but
  // belongs to another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

VirtualCamFeed::VirtualCamFeed(std::string sectionName)
    : name_(sectionName.empty() ? vcam::section_name() : std::move(sectionName)) {}

VirtualCamFeed::~VirtualCamFeed() { close(); }

std::shared_ptr<sys::Section> VirtualCamFeed::acquire() {
  auto s = sys::openSection(name_, vcam::kSectionBytes, true);
  if (!s) {
    s = sys::createSection(name_, vcam::kSectionBytes);
    // Somebody else may create the section between the failed open and the create, so a name in
    // use leads to one more open.
    if (!s && s.error == sys::kSectionNameInUse) s = sys::openSection(name_, vcam::kSectionBytes, true);
  }
  if (!s) return nullptr;
  auto sec = *s;
  // Two writers would interleave their frames and fight over the numbering: another process that
  // stamped the section lately keeps it.
  uint32_t pid = sec->load32(vcam::kOffWriterPid);
  // All conditions must hold to refuse. A crashed writer leaves active at 1, but its dead pid or
  // old tick frees the section. The unsigned subtraction survives the wrap: now 100 and stamp
  // 4294967196 give 200 ms.
  if (pid != 0 && pid != static_cast<uint32_t>(getpid()) && sec->load32(vcam::kOffActive) == 1 &&
      vcam::tick_count() - sec->load32(vcam::kOffWriterTick) < vcam::kStaleMs && processAlive(pid))
    return nullptr;
  return sec;
}

void VirtualCamFeed::adopt(std::shared_ptr<sys::Section> sec) {
  section_ = std::move(sec);
  // Numbering goes on from the latest frame: after 5 comes 6, and a zeroed section starts at 1.
  counter_ = section_->load32(vcam::kOffLatest);
  section_->store32(vcam::kOffWriterPid, static_cast<uint32_t>(getpid()));
  section_->store32(vcam::kOffVersion, vcam::kVersion);
  section_->store32(vcam::kOffMagic, vcam::kMagic);
}

bool VirtualCamFeed::open() {
  if (section_) return true;
  auto sec = acquire();
  if (!sec) return false;
  adopt(std::move(sec));
  return true;
}

void VirtualCamFeed::followName() {
  if (!section_ || section_->stillNamed()) return;
  // The new section is secured before the old one is marked as stopped, so a failure here leaves
  // the feed as it was.
  auto sec = acquire();
  if (!sec) return;  // keep the old one and look again at the next stamp
  // Readers still on the old object see it stop and look for the new one.
  section_->store32(vcam::kOffActive, 0);
  section_->store32(vcam::kOffWriterPid, 0);
  // Read before adopt replaces section_; the new object may hold no rate yet. A numerator of 0
  // means none was set, and nothing is carried over.
  uint32_t rateNum = section_->load32(vcam::kOffRateNum), rateDen = section_->load32(vcam::kOffRateDen);
  adopt(std::move(sec));
  if (rateNum != 0) {
    section_->store32(vcam::kOffRateNum, rateNum);
    section_->store32(vcam::kOffRateDen, rateDen == 0 ? 1 : rateDen);
  }
}

void VirtualCamFeed::close() {
  if (!section_) return;
  section_->store32(vcam::kOffActive, 0);
  // With the pid cleared, another writer can take the section without waiting for the tick to grow
  // old.
  section_->store32(vcam::kOffWriterPid, 0);
  section_.reset();
}

void VirtualCamFeed::setFrameRate(uint32_t numerator, uint32_t denominator) {
  followName();
  if (!section_) return;
  section_->store32(vcam::kOffRateNum, numerator == 0 ? 30 : numerator);
  section_->store32(vcam::kOffRateDen, denominator == 0 ? 1 : denominator);
  section_->store32(vcam::kOffWriterTick, vcam::tick_count());
  section_->store32(vcam::kOffActive, 1);
}

bool VirtualCamFeed::isWatched() {
  followName();
  if (!section_) return false;
  uint32_t t = section_->load32(vcam::kOffReaderTick);
  // A tick of 0 means nobody has read yet. With a tick of 10000, the answer is true at 12499 and
  // false at 12500.
  return t != 0 && vcam::tick_count() - t < vcam::kWatchedMs;
}

bool VirtualCamFeed::writeFrame(const uint8_t* pixels, int width, int height) {
  // The size limits also keep the copy inside its slot: 1920 x 1080 x 4 + 64 = 8294464 bytes,
  // exactly one slot.
  if (!section_ || !pixels || width < 1 || width > vcam::kMaxWidth || height < 1 || height > vcam::kMaxHeight)
    return false;
  // Skips 0 at the wrap, since 0 as the latest frame means that there is none.
  uint32_t n = counter_ == 0xFFFFFFFFu ? 1 : counter_ + 1;
  uint64_t slot = vcam::slot_offset(n);
  // Frame 4 goes to slot 1 with sequence 7 while it is written and 8 when complete, so a reader
  // can tell a half-written picture from a whole one.
  section_->store32(slot + vcam::kSlotSeq, 2 * n - 1);
  std::atomic_thread_fence(std::memory_order_seq_cst);  // the odd mark is seen before any new pixel
  section_->store32(slot + vcam::kSlotWidth, static_cast<uint32_t>(width));
  section_->store32(slot + vcam::kSlotHeight, static_cast<uint32_t>(height));
  std::memcpy(section_->data() + slot + vcam::kPixelOffset, pixels, static_cast<size_t>(width) * height * 4);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  section_->store32(slot + vcam::kSlotSeq, 2 * n);
  // Published after the slot is complete, so the latest number does not lead readers to an
  // unfinished picture.
  section_->store32(vcam::kOffLatest, n);
  section_->store32(vcam::kOffWriterTick, vcam::tick_count());
  section_->store32(vcam::kOffActive, 1);
  counter_ = n;
  return true;
}

bool isVirtualCamRegistered() {
  std::string p = vcam::registration_path();
  if (p.empty()) return false;
  std::ifstream f(p);
  // Tests only that the record can be opened; its content is not looked at.
  return f.good();
}

}  // namespace tavonel::platform
