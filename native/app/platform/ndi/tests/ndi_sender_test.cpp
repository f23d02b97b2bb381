// The network output's sender over the project's own runtime, watched by receivers in the test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/platform/ndi/ndi_receiver.h"
#include "app/platform/ndi/ndi_sender.h"
#include "app/platform/ndi/tests/ndi_rig.h"

using namespace tavonel::platform;
using ndi_test::Watcher;

namespace {

std::string senderFullName(const std::string& stream) { return ndiMachineName() + " (" + stream + ")"; }

bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<std::string> announced() {
  const NdiRuntime& rt = ndi_test::receiveRuntime();
  NdiFindSettings fs{true, nullptr, nullptr};
  void* finder = rt.findCreate(&fs);
  uint32_t n = 0;
  const NdiSourceDesc* list = rt.findSources(finder, &n);
  std::vector<std::string> out;
  for (uint32_t i = 0; i < n; ++i) out.push_back(list[i].name);
  return out;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

TEST(NdiSender, WithoutARuntimeNothingStartsAndQueuesAreIgnored) {
  const NdiSendRuntime none = loadNdiSendRuntime(ndi_test::lookupWith({}));
  NdiSender s(none);
  std::string error;
  EXPECT_FALSE(s.start("Tavonel", &error));
  EXPECT_EQ(error, none.reason);
  EXPECT_FALSE(s.running());
  const float sound[4] = {0, 0, 0, 0};
  s.queueAudio(sound, 2);
  EXPECT_EQ(s.queuedSound(), 0u);
  EXPECT_EQ(s.connections(), 0);
}

TEST(NdiSender, PicturesReachAReceiverWithTheirRateAndTheCountFollowsIt) {
  ndi_test::privateAnnouncements();
  NdiSender s(ndi_test::sendRuntime());
  std::string error;
  ASSERT_TRUE(s.start("Sender Test", &error)) << error;
  EXPECT_EQ(s.connections(), 0);
  std::vector<uint8_t> uyvy(64 * 36 * 2, 128);
  {
    Watcher w(senderFullName("Sender Test"));
    ASSERT_TRUE(waitUntil([&] { return s.connections() == 1; })) << "the receiver is never counted";
    // A rate of 0/0 goes out as 30000/1001; the picture keeps going until the receiver has one.
    Watcher::Got g;
    for (int i = 0; i < 100 && g.kind != kNdiFrameVideo; ++i) {
      s.queueVideo(uyvy.data(), 64, 36, true, 0, 0);
      g = w.next(200);
    }
    ASSERT_EQ(g.kind, kNdiFrameVideo);
    EXPECT_EQ(g.fourcc, static_cast<uint32_t>(kNdiFourccUyvy));
    EXPECT_EQ(g.width, 64);
    EXPECT_EQ(g.rateN, 30000);
    EXPECT_EQ(g.rateD, 1001);
  }
  EXPECT_TRUE(waitUntil([&] { return s.connections() == 0; })) << "a receiver that left is still counted";
  s.stop();
  EXPECT_EQ(s.connections(), 0);
  EXPECT_FALSE(has(announced(), senderFullName("Sender Test")));
}

// A receiver that asks for the lowest bandwidth gets the smaller copy: halved while wider than 960,
// each pixel the average of its 2 x 2 block, in the layout it asked for; the others get the picture.
TEST(NdiSender, TheLowestBandwidthGetsTheHalvedCopy) {
  ndi_test::privateAnnouncements();
  NdiSender s(ndi_test::sendRuntime());
  std::string error;
  ASSERT_TRUE(s.start("Proxy Test", &error)) << error;
  Watcher full(senderFullName("Proxy Test"));
  Watcher low(senderFullName("Proxy Test"), kNdiColourUyvyBgra, kNdiBandwidthLowest);
  Watcher lowBgra(senderFullName("Proxy Test"), kNdiColourBgrxBgra, kNdiBandwidthLowest);
  ASSERT_TRUE(waitUntil([&] { return s.connections() == 3; })) << "the receivers are never counted";
  struct Case {
    int32_t width, height, proxyWidth, proxyHeight;
  } cases[] = {{1920, 1080, 960, 540}, {3840, 2160, 960, 540}, {964, 540, 482, 270}, {960, 540, 960, 540}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Columns alternate between luma 100 and 200, pairs between blue-difference 80 and 100: the proxy
    // is luma 150 and 90 throughout.
    std::vector<uint8_t> uyvy(static_cast<size_t>(c.width) * c.height * 2);
    for (size_t i = 0; i < uyvy.size(); i += 4) {
      uyvy[i] = (i / 4) % 2 ? 100 : 80, uyvy[i + 1] = 100, uyvy[i + 2] = 160, uyvy[i + 3] = 200;
    }
    auto got = [&](Watcher& w, int32_t width) {
      Watcher::Got g;
      for (int i = 0; i < 100 && !(g.kind == kNdiFrameVideo && g.width == width); ++i) {
        s.queueVideo(uyvy.data(), c.width, c.height, true, 30, 1);
        g = w.next(200);
      }
      return g;
    };
    const Watcher::Got f = got(full, c.width);
    ASSERT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    const Watcher::Got l = got(low, c.proxyWidth);
    ASSERT_EQ(l.width, c.proxyWidth);
    EXPECT_EQ(l.height, c.proxyHeight);
    EXPECT_EQ(l.fourcc, static_cast<uint32_t>(kNdiFourccUyvy));
    ASSERT_GE(l.firstRow.size(), 8u);
    const bool halved = c.proxyWidth < c.width;
    EXPECT_EQ(l.firstRow[0], halved ? 90 : 80);
    EXPECT_EQ(l.firstRow[1], halved ? 150 : 100);
    EXPECT_EQ(l.firstRow[2], 160);
    EXPECT_EQ(l.firstRow[3], halved ? 150 : 200);
    const Watcher::Got b = got(lowBgra, c.proxyWidth);
    ASSERT_EQ(b.width, c.proxyWidth);
    EXPECT_EQ(b.fourcc, static_cast<uint32_t>(kNdiFourccBgrx));
  }
  s.stop();
}

// A picture handed over as a vector goes out without a copy, and the caller refills what it is given
// back at once: every picture a receiver sees is one that was handed over, whole, whatever its size
// (rows and pictures whose bytes end mid-line of the cache included).
TEST(NdiSender, HandedOverPicturesArriveWholeWhileTheCallerRefillsItsSpare) {
  ndi_test::privateAnnouncements();
  NdiSender s(ndi_test::sendRuntime());
  std::string error;
  ASSERT_TRUE(s.start("Handover Test", &error)) << error;
  Watcher w(senderFullName("Handover Test"));
  ASSERT_TRUE(waitUntil([&] { return s.connections() == 1; })) << "the receiver is never counted";
  struct Case {
    int32_t width, height;
    bool uyvy;
  } cases[] = {{1920, 1080, true}, {962, 7, true}, {61, 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const size_t bytes = static_cast<size_t>(c.width) * c.height * (c.uyvy ? 2 : 4);
    // Picture n holds byte (i * 7 + n) % 251 at i: a picture mixed from two, or shifted, shows.
    auto picture = [&](int n) {
      std::vector<uint8_t> p(bytes);
      for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(n)) % 251);
      return p;
    };
    std::vector<uint8_t> spare;
    int sent = 0, seen = 0;
    for (int i = 0; i < 400 && seen < 3; ++i) {
      spare.resize(bytes);
      for (size_t k = 0; k < bytes; ++k) spare[k] = static_cast<uint8_t>((k * 7 + static_cast<size_t>(sent)) % 251);
      s.queueVideo(spare, c.width, c.height, c.uyvy, 30, 1);
      ++sent;
      const Watcher::Got g = w.next(50, true, true);
      if (g.kind != kNdiFrameVideo || g.width != c.width) continue;
      ASSERT_EQ(g.height, c.height);
      ASSERT_EQ(g.pixels.size(), bytes);
      EXPECT_TRUE(g.pixels == picture(g.pixels[0])) << "not a picture handed over whole";
      ++seen;
    }
    EXPECT_EQ(seen, 3) << "too few pictures arrived";
  }
  s.stop();
}

// The announcement gives each source a token, and the sender talks only to a receiver that opens with
// it: a process that cannot read the private announcement folder (another user's) is never sent a
// picture, while receivers that read it are served as ever.
TEST(NdiSender, OnlyAReceiverThatKnowsTheAnnouncedTokenIsServed) {
  ndi_test::privateAnnouncements();
  NdiSender s(ndi_test::sendRuntime());
  std::string error;
  ASSERT_TRUE(s.start("Token Test", &error)) << error;
  const std::string folder = std::getenv("TAVONEL_NDI_STANDIN_DIR");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string url, token;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(e.path());
    std::string name, u, t;
    std::getline(in, name);
    std::getline(in, u);
    std::getline(in, t);
    if (name != senderFullName("Token Test")) continue;
    url = u;
    token = t;
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  ASSERT_FALSE(url.empty());
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);

  // Openings without the token: closed before any word comes back.
  const auto answerTo = [&](const std::string& after) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return std::string("no connection");
    const uint32_t hello[3] = {0x484e5654, static_cast<uint32_t>(kNdiColourBgrxBgra), static_cast<uint32_t>(kNdiBandwidthHighest)};
    std::string bytes(reinterpret_cast<const char*>(hello), sizeof hello);
    bytes += after;
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[256];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return got;
  };
  std::vector<uint8_t> uyvy(64 * 36 * 2, 128);
  std::atomic<bool> sending{true};
  std::thread pictures([&] {
    while (sending) {
      s.queueVideo(uyvy.data(), 64, 36, true, 30, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::string wrong = token;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  EXPECT_EQ(answerTo(wrong), "") << "a wrong token";
  EXPECT_EQ(answerTo(""), "") << "no token at all";
  EXPECT_EQ(s.connections(), 0);
  {
    Watcher w(senderFullName("Token Test"));
    Watcher::Got g;
    for (int i = 0; i < 100 && g.kind != kNdiFrameVideo; ++i) g = w.next(200);
    EXPECT_EQ(g.kind, kNdiFrameVideo) << "the runtime's own receiver reads the token and is served";
  }
  sending = false;
  pictures.join();
  s.stop();
}

TEST(NdiSender, AtMostOneSecondOfSoundWaitsAndTheOldestGoes) {
  ndi_test::privateAnnouncements();
  NdiSender s(ndi_test::sendRuntime());
  ASSERT_TRUE(s.start("Sound Cap Test", nullptr));
  Watcher w(senderFullName("Sound Cap Test"));
  ASSERT_TRUE(waitUntil([&] { return s.connections() == 1; }));
  // 120,000 values in one go: the oldest 24,000 are dropped before the thread sees any.
  std::vector<float> values(120000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i / 2);
  s.queueAudio(values.data(), values.size() / 2);
  const Watcher::Got g = w.next(10000, false);
  ASSERT_EQ(g.kind, kNdiFrameAudio);
  ASSERT_EQ(g.samples, 48000);
  EXPECT_EQ(g.left.front(), 12000.0f);
  EXPECT_EQ(g.left.back(), 59999.0f);
}

TEST(NdiSender, ANewNameEndsTheOldSourceFirst) {
  ndi_test::privateAnnouncements();
  NdiSender s(ndi_test::sendRuntime());
  ASSERT_TRUE(s.start("Rename A", nullptr));
  EXPECT_TRUE(has(announced(), senderFullName("Rename A")));
  ASSERT_TRUE(s.start("Rename B", nullptr));
  const std::vector<std::string> now = announced();
  EXPECT_FALSE(has(now, senderFullName("Rename A")));
  EXPECT_TRUE(has(now, senderFullName("Rename B")));
  EXPECT_EQ(s.name(), "Rename B");
}
