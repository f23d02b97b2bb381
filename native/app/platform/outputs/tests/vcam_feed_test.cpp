/*
 * Drives the virtual camera's writer and checks what it leaves in the shared section, reading the
 * raw fields through a second view as a camera reader would. Frames, rate and stamps go in through
 * the feed and are compared at their offsets; in the other direction the tests store ticks, a
 * process id or a frame number in the section and watch how the feed reacts. A feed has to be
 * opened before it takes frames, and refuses them again once closed. The last test leaves the
 * section aside and looks at the registration record on disk.
 */
#include "app/platform/outputs/vcam_feed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "protocol/vcam_section.h"
#include "sys/section.h"

using namespace tavonel::platform;
namespace vc = protocol::vcam;

namespace {

// The process id keeps parallel test runs apart and the serial keeps the names within one run
// apart, so no test meets a section holding another's stamps or frame numbers.
std::string uniqueName(const char* tag) {
  static int serial = 0;
  return std::string("TavonelVirtualCam_test_") + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
}

// EXPECT stands here because gtest's ASSERT macros work only in functions returning void. The
// tests also store through this view, to play the reader's part.
std::shared_ptr<sys::Section> peek(const std::string& name) {
  auto s = sys::openSection(name, vc::kSectionBytes, true);
  EXPECT_TRUE(s) << s.error;
  return s ? *s : nullptr;
}

// The seed shifts the whole pattern, so pictures with different seeds differ in every byte. Frames
// 1 and 4 share a slot, and the comparison would show it if the older pixels were still there.
std::vector<uint8_t> picture(int w, int h, uint8_t seed) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
  return p;
}

}  // namespace

TEST(VirtualCamFeed, FramesRotateThroughThreeSlots) {
  std::string name = uniqueName("slots");
  VirtualCamFeed feed(name);
  ASSERT_TRUE(feed.open());
  auto s = peek(name);
  EXPECT_EQ(std::memcmp(s->data(), "TVVC", 4), 0);
  EXPECT_EQ(s->load32(vc::kOffVersion), 1u);
  // Frame n goes to slot n % 3, so the first frame lands in slot 1, not 0, and frame 4 comes back
  // to it. A slot begins with a word holding 2 * n, then width and height; the pixels follow 64
  // bytes in, without padding between rows.
  const uint32_t slots[] = {1, 2, 0, 1};
  for (uint32_t n = 1; n <= 4; ++n) {
    auto pic = picture(64, 36, static_cast<uint8_t>(n));
    ASSERT_TRUE(feed.writeFrame(pic.data(), 64, 36));
    uint64_t off = vc::kHeaderBytes + slots[n - 1] * vc::kSlotBytes;
    EXPECT_EQ(s->load32(vc::kOffLatest), n);
    EXPECT_EQ(s->load32(off), 2 * n);
    EXPECT_EQ(s->load32(off + 4), 64u);
    EXPECT_EQ(s->load32(off + 8), 36u);
    EXPECT_EQ(std::memcmp(s->data() + off + 64, pic.data(), pic.size()), 0);
    EXPECT_EQ(s->load32(vc::kOffActive), 1u);
  }
  // Refused sizes and missing pixels leave the newest frame as it was.
  auto big = picture(1921, 1080, 0);
  EXPECT_FALSE(feed.writeFrame(big.data(), 1921, 1080));
  EXPECT_FALSE(feed.writeFrame(big.data(), 1920, 1081));
  EXPECT_FALSE(feed.writeFrame(big.data(), 0, 10));
  EXPECT_FALSE(feed.writeFrame(nullptr, 10, 10));
  EXPECT_EQ(s->load32(vc::kOffLatest), 4u);
  // The limits are inclusive: 1920 x 1080 passes, while one more column or row was refused above.
  EXPECT_TRUE(feed.writeFrame(big.data(), 1920, 1080));
  feed.close();
  // The view in s outlives the feed's close, which is how the cleared active flag can still be
  // read.
  EXPECT_EQ(s->load32(vc::kOffActive), 0u);
  EXPECT_FALSE(feed.writeFrame(big.data(), 10, 10));
}

TEST(VirtualCamFeed, NumberingContinuesAndWrapsToOne) {
  std::string name = uniqueName("wrap");
  // A reader made the section first: all zero, so the writer starts at frame 1.
  auto made = sys::createSection(name, vc::kSectionBytes);
  ASSERT_TRUE(made) << made.error;
  auto s = *made;
  auto pic = picture(4, 4, 1);
  {
    VirtualCamFeed feed(name);
    ASSERT_TRUE(feed.open());
    ASSERT_TRUE(feed.writeFrame(pic.data(), 4, 4));
    EXPECT_EQ(s->load32(vc::kOffLatest), 1u);
  }
  // Each feed here is a new object, so 58 can only come from the number stored in the section. A
  // restarted writer goes on counting instead of starting over.
  s->store32(vc::kOffLatest, 57);
  {
    VirtualCamFeed feed(name);
    ASSERT_TRUE(feed.open());
    ASSERT_TRUE(feed.writeFrame(pic.data(), 4, 4));
    EXPECT_EQ(s->load32(vc::kOffLatest), 58u);
  }
  // Adding one to the largest 32-bit number gives 0, which is passed over for 1. The slot follows
  // the new number: frame 1 is in slot 1 and its first word is 2 * 1 = 2.
  s->store32(vc::kOffLatest, 0xFFFFFFFFu);
  VirtualCamFeed feed(name);
  ASSERT_TRUE(feed.open());
  ASSERT_TRUE(feed.writeFrame(pic.data(), 4, 4));
  EXPECT_EQ(s->load32(vc::kOffLatest), 1u);
  EXPECT_EQ(s->load32(vc::slot_offset(1)), 2u);
}

TEST(VirtualCamFeed, RateStampAndWatching) {
  std::string name = uniqueName("rate");
  VirtualCamFeed feed(name);
  EXPECT_FALSE(feed.isWatched());
  ASSERT_TRUE(feed.open());
  auto s = peek(name);
  // A rate of 0/0 falls back to 30/1. The active flag is already 1 here, although no frame has
  // been written.
  feed.setFrameRate(0, 0);
  EXPECT_EQ(s->load32(vc::kOffRateNum), 30u);
  EXPECT_EQ(s->load32(vc::kOffRateDen), 1u);
  EXPECT_EQ(s->load32(vc::kOffActive), 1u);
  feed.setFrameRate(30000, 1001);
  EXPECT_EQ(s->load32(vc::kOffRateNum), 30000u);
  EXPECT_LT(vc::tick_count() - s->load32(vc::kOffWriterTick), 1000u);
  EXPECT_FALSE(feed.isWatched());  // never read
  // A reader's stamp 2500 ms old no longer counts as watching and one 100 ms old does, so the
  // limit lies somewhere between.
  s->store32(vc::kOffReaderTick, vc::tick_count() - 2500);
  EXPECT_FALSE(feed.isWatched());
  s->store32(vc::kOffReaderTick, vc::tick_count() - 100);
  EXPECT_TRUE(feed.isWatched());
}

TEST(VirtualCamFeed, SecondLiveWriterIsRefused) {
  std::string name = uniqueName("two");
  auto made = sys::createSection(name, vc::kSectionBytes);
  ASSERT_TRUE(made);
  auto s = *made;
  // Another process (pid 1 is always alive) fed the section a moment ago.
  s->store32(vc::kOffWriterPid, 1);
  s->store32(vc::kOffActive, 1);
  s->store32(vc::kOffWriterTick, vc::tick_count());
  VirtualCamFeed feed(name);
  EXPECT_FALSE(feed.open());
  // Once its stamps are stale it is taken over.
  s->store32(vc::kOffWriterTick, vc::tick_count() - 5000);
  // Only the tick has changed since the refusal: process 1 still lives and the active flag is
  // still 1, so age alone decides. The same feed object can try again after a failed open.
  EXPECT_TRUE(feed.open());
  EXPECT_EQ(s->load32(vc::kOffWriterPid), static_cast<uint32_t>(getpid()));
}

TEST(VirtualCamFeed, RegistrationRecordDecidesRegistered) {
  auto dir = std::filesystem::temp_directory_path() / ("tv-vcam-reg-" + std::to_string(getpid()));
  // Has to come before the first look at the record, so that the path leads into this empty
  // directory and not to the user's own configuration.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  EXPECT_FALSE(isVirtualCamRegistered());
  std::filesystem::create_directories(std::filesystem::path(vc::registration_path()).parent_path());
  // The temporary stream is destroyed at the end of this statement, so the record is flushed and
  // closed before the next check. It would not create missing directories itself, hence the step
  // before.
  std::ofstream(vc::registration_path()) << "/usr/lib/libtavonel-vcam.so\n";
  EXPECT_TRUE(isVirtualCamRegistered());
  std::filesystem::remove_all(dir);
}
