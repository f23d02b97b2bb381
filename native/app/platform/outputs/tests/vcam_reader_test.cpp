// The virtual camera end to end: the main program's writer in this process, a host reading through the
// camera library in another.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "app/platform/outputs/vcam_feed.h"
#include "protocol/vcam_section.h"
#include "sys/lines.h"
#include "sys/process.h"
#include "sys/section.h"
#include "vcam/tavonel_vcam.h"

using tavonel::platform::VirtualCamFeed;
namespace vc = protocol::vcam;

namespace {

std::vector<uint8_t> picture(int w, int h, uint32_t n) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(n * 31 + i * 13 + (i >> 9));
  return p;
}

uint32_t fnv(const std::vector<uint8_t>& p) {
  uint32_t sum = 2166136261u;
  for (uint8_t b : p) sum = (sum ^ b) * 16777619u;
  return sum;
}

}  // namespace

TEST(VirtualCamera, ReaderProcessSeesFramesInTheirSlotsAndTheEnd) {
  std::string name = "TavonelVirtualCam_e2e_" + std::to_string(getpid());
  VirtualCamFeed feed(name);
  ASSERT_TRUE(feed.open());
  feed.setFrameRate(30000, 1001);

  sys::SpawnOptions o{.out = sys::Stdio::Pipe};
  auto child = sys::spawn({sys::exeFolder() + "/tavonel-vcam-check", name, "4", "60000"}, o);
  ASSERT_TRUE(child) << child.error;
  sys::LineReader lines((*child)->stdoutFd());
  std::string line;
  ASSERT_EQ(lines.next(line), sys::LineReader::Status::Line);
  ASSERT_EQ(line, "ready");

  // The reader's tick tells the writer that somebody watches.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!feed.isWatched() && std::chrono::steady_clock::now() < until) {
    feed.setFrameRate(30000, 1001);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(feed.isWatched());

  const uint32_t slots[] = {1, 2, 0, 1};
  for (uint32_t n = 1; n <= 4; ++n) {
    int w = n == 4 ? 1920 : 320 + 2 * static_cast<int>(n), h = n == 4 ? 1080 : 180;
    auto pic = picture(w, h, n);
    ASSERT_TRUE(feed.writeFrame(pic.data(), w, h));
    ASSERT_EQ(lines.next(line), sys::LineReader::Status::Line);
    char want[160];
    std::snprintf(want, sizeof want, "frame %u slot %u %dx%d sum %u rate 30000/1001", n, slots[n - 1], w, h, fnv(pic));
    EXPECT_EQ(line, want);
  }

  auto peek = sys::openSection(name, vc::kSectionBytes, false);
  ASSERT_TRUE(peek);
  feed.close();
  EXPECT_EQ((*peek)->load32(vc::kOffActive), 0u);
  ASSERT_EQ(lines.next(line), sys::LineReader::Status::Line);
  EXPECT_EQ(line, "stopped");
  ASSERT_TRUE((*child)->waitFor(std::chrono::seconds(20)));
  EXPECT_EQ((*child)->exitCode(), 0);
}

TEST(VirtualCamera, ReaderRefusesWhatItCannotTrust) {
  std::string name = "TavonelVirtualCam_guard_" + std::to_string(getpid());
  tvcam_reader* r = tvcam_open(name.c_str());  // made by the reader: the writer attaches later
  ASSERT_NE(r, nullptr);
  std::vector<uint8_t> buf(64 * 64 * 4);
  tvcam_frame_info info{};
  EXPECT_EQ(tvcam_read(r, buf.data(), buf.size(), &info), TVCAM_STOPPED);

  VirtualCamFeed feed(name);
  ASSERT_TRUE(feed.open());
  feed.setFrameRate(25, 1);
  EXPECT_TRUE(feed.isWatched());
  EXPECT_EQ(tvcam_read(r, buf.data(), buf.size(), &info), TVCAM_STOPPED);  // no frame yet
  auto pic = picture(64, 64, 1);
  ASSERT_TRUE(feed.writeFrame(pic.data(), 64, 64));
  EXPECT_EQ(tvcam_read(r, buf.data(), 100, &info), TVCAM_SMALL);
  EXPECT_EQ(info.width, 64u);
  EXPECT_EQ(tvcam_read(r, buf.data(), buf.size(), &info), TVCAM_FRAME);
  EXPECT_EQ(buf, pic);
  EXPECT_EQ(tvcam_read(r, buf.data(), buf.size(), &info), TVCAM_SAME);

  auto s = *sys::openSection(name, vc::kSectionBytes, true);
  ASSERT_TRUE(feed.writeFrame(pic.data(), 64, 64));
  // A frame whose slot is being rewritten (odd sequence) is not handed over.
  s->store32(vc::slot_offset(2), 3);
  EXPECT_EQ(tvcam_read(r, buf.data(), buf.size(), &info), TVCAM_BUSY);
  s->store32(vc::slot_offset(2), 4);
  EXPECT_EQ(tvcam_read(r, buf.data(), buf.size(), &info), TVCAM_FRAME);
  // A writer that went quiet for more than 2 s counts as stopped.
  ASSERT_TRUE(feed.writeFrame(pic.data(), 64, 64));
  s->store32(vc::kOffWriterTick, vc::tick_count() - 2500);
  EXPECT_EQ(tvcam_read(r, buf.data(), buf.size(), &info), TVCAM_STOPPED);
  feed.close();
  tvcam_close(r);
}

TEST(VirtualCamera, RegisteringWritesTheRecordTheMainProgramChecks) {
  auto dir = std::filesystem::temp_directory_path() / ("tv-vcam-reg2-" + std::to_string(getpid()));
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  EXPECT_FALSE(tavonel::platform::isVirtualCamRegistered());
  EXPECT_EQ(tvcam_register("/opt/tavonel/libtavonel-vcam.so"), 0);
  EXPECT_EQ(tvcam_register("/opt/tavonel/libtavonel-vcam.so"), 0);  // twice: still one record
  EXPECT_TRUE(tavonel::platform::isVirtualCamRegistered());
  const std::filesystem::path record = vc::registration_path();
  std::ifstream in(record);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "/opt/tavonel/libtavonel-vcam.so\n");
  EXPECT_EQ(tvcam_unregister(), 0);
  EXPECT_FALSE(tavonel::platform::isVirtualCamRegistered());
  // The class's record is gone whole, its folder too; the shared folder above it stays.
  EXPECT_FALSE(std::filesystem::exists(record.parent_path()));
  EXPECT_TRUE(std::filesystem::exists(record.parent_path().parent_path()));
  EXPECT_EQ(tvcam_unregister(), 0);  // nothing left to remove is no failure
  std::filesystem::remove_all(dir);
}

namespace {

// Reads until a frame comes or `seconds` pass.
int readFrame(tvcam_reader* r, std::vector<uint8_t>& buf, tvcam_frame_info& info, int seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int st = TVCAM_STOPPED;
  while (std::chrono::steady_clock::now() < until) {
    st = tvcam_read(r, buf.data(), buf.size(), &info);
    if (st == TVCAM_FRAME) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return st;
}

}  // namespace

TEST(VirtualCamera, CameraSwitchedOffAndOnAgainReachesAWaitingReader) {
  std::string name = "TavonelVirtualCam_again_" + std::to_string(getpid());
  std::vector<uint8_t> buf(32 * 32 * 4);
  tvcam_frame_info info{};
  auto pic = picture(32, 32, 9);
  VirtualCamFeed feed(name);
  ASSERT_TRUE(feed.open());  // the writer makes the section
  feed.setFrameRate(25, 1);
  tvcam_reader* r = tvcam_open(name.c_str());
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(feed.writeFrame(pic.data(), 32, 32));
  ASSERT_EQ(readFrame(r, buf, info, 5), TVCAM_FRAME);
  feed.close();  // its name goes with it; the reader still maps the old object
  EXPECT_EQ(tvcam_read(r, buf.data(), buf.size(), &info), TVCAM_STOPPED);
  ASSERT_TRUE(feed.open());  // a new object under the same name
  feed.setFrameRate(25, 1);
  ASSERT_TRUE(feed.writeFrame(pic.data(), 32, 32));
  ASSERT_EQ(readFrame(r, buf, info, 10), TVCAM_FRAME);
  EXPECT_EQ(info.frame, 1u);
  EXPECT_EQ(buf, pic);
  tvcam_close(r);
}

TEST(VirtualCamera, HostReopeningItsCameraIsFedAgain) {
  std::string name = "TavonelVirtualCam_host_" + std::to_string(getpid());
  std::vector<uint8_t> buf(32 * 32 * 4);
  tvcam_frame_info info{};
  auto pic = picture(32, 32, 5);
  tvcam_reader* first = tvcam_open(name.c_str());  // the host was there first
  ASSERT_NE(first, nullptr);
  VirtualCamFeed feed(name);
  ASSERT_TRUE(feed.open());
  feed.setFrameRate(30, 1);
  ASSERT_TRUE(feed.writeFrame(pic.data(), 32, 32));
  ASSERT_EQ(readFrame(first, buf, info, 5), TVCAM_FRAME);
  tvcam_close(first);  // the host closes its camera: the name goes
  tvcam_reader* second = tvcam_open(name.c_str());  // and opens it again: a new object
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(tvcam_read(second, buf.data(), buf.size(), &info), TVCAM_STOPPED);
  EXPECT_TRUE(feed.isWatched());  // moves the writer to the new object, where the tick is fresh
  ASSERT_TRUE(feed.writeFrame(pic.data(), 32, 32));
  ASSERT_EQ(readFrame(second, buf, info, 5), TVCAM_FRAME);
  EXPECT_EQ(info.rate_num, 30u);
  EXPECT_EQ(buf, pic);
  feed.close();
  tvcam_close(second);
}

// Two users on one machine each have a camera of their own: the second one's writer is not shut out by
// the first one's section, and each user's host shows that user's Program. It needs two users to be
// made, so it runs as root; the uids are ones no account has.
TEST(VirtualCamera, EveryUserHasACameraOfItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as two other users";
  const unsigned base = 3900000000u + static_cast<unsigned>(getpid() % 100000) * 2;
  struct User {
    std::unique_ptr<sys::Child> child;
    std::unique_ptr<sys::LineReader> lines;
  };
  std::vector<User> users;
  const int shades[] = {40, 200};
  for (int k = 0; k < 2; ++k) {
    sys::SpawnOptions o{.in = sys::Stdio::Pipe, .out = sys::Stdio::Pipe, .unsetEnv = {"TAVONEL_VCAM_SECTION"}};
    auto c = sys::spawn({sys::exeFolder() + "/tavonel-vcam-user", std::to_string(base + k), std::to_string(shades[k])}, o);
    ASSERT_TRUE(c) << c.error;
    User u{std::move(*c), nullptr};
    u.lines = std::make_unique<sys::LineReader>(u.child->stdoutFd());
    std::string line;
    ASSERT_EQ(u.lines->next(line), sys::LineReader::Status::Line);
    EXPECT_EQ(line, "fed TavonelVirtualCam_v1-" + std::to_string(base + k));
    ASSERT_EQ(u.lines->next(line), sys::LineReader::Status::Line);
    EXPECT_EQ(line, "saw " + std::to_string(shades[k]));
    users.push_back(std::move(u));  // stays on while the next user starts
  }
  for (User& u : users) {
    u.child->closeStdin();
    ASSERT_TRUE(u.child->waitFor(std::chrono::seconds(20)));
    EXPECT_EQ(u.child->exitCode(), 0);
  }
}
