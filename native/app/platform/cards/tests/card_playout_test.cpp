// Program played out of a simulated card: the card records what it is given, so the pictures can be
// compared with the conversion of what the writer put into the playout section and the sound with the
// tone the main program wrote into its ring.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/platform/capture/tests/test_util.h"
#include "decklink/card_playout.h"
#include "decklink/playout_frames.h"
#include "decklink/playout_section.h"
#include "decklink/simulated_card.h"
#include "sys/tests/temp_folder.h"

using namespace tavonel::platform::dl;
using nlohmann::json;

namespace {

constexpr int kW = 1920, kH = 1080;

std::string sectionName() {
  static int n = 0;
  return "tavonel-test-play-" + std::to_string(getpid()) + "-" + std::to_string(++n);
}

// A gradient with an alpha of its own, so every byte of the conversion is seen.
std::vector<uint8_t> picture() {
  std::vector<uint8_t> p(size_t(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* d = &p[(size_t(y) * kW + x) * 4];
      d[0] = uint8_t(x), d[1] = uint8_t(y), d[2] = uint8_t(x + y), d[3] = uint8_t(x / 8);
    }
  return p;
}

// The main program's side and a stand-in for the engine: frames at about 60 a second, the tone, the
// heartbeat.
struct Program {
  std::unique_ptr<PlayoutWriter> writer;
  std::atomic<bool> quit{false};
  std::thread thread;
  explicit Program(const std::string& name) {
    auto w = PlayoutWriter::open(name);
    EXPECT_TRUE(w) << w.error;
    writer = std::move(*w);
    thread = std::thread([this] {
      const std::vector<uint8_t> pic = picture();
      sys::Section& s = writer->section();
      auto next = std::chrono::steady_clock::now();
      uint64_t soundDue = 0, soundDone = 0;
      const auto begin = next;
      while (!quit) {
        const uint32_t n = s.load32(kHeadLatest) + 1;
        const uint64_t at = protocol::decklink_slot_offset(n % 3);
        s.store32(at, 2 * n - 1);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        s.store32(at + protocol::kDeckLinkSlotWidth, kW);
        s.store32(at + protocol::kDeckLinkSlotHeight, kH);
        s.store32(at + protocol::kDeckLinkSlotMode, 0);
        std::memcpy(s.data() + at + protocol::kDeckLinkSlotPicture, pic.data(), pic.size());
        s.store32(at, 2 * n);
        s.store32(kHeadLatest, n);
        s.store32(kHeadWriterTick, tickNow() | 1);
        s.store32(kHeadLive, 1);
        writer->heartbeat(tickNow());
        // Sound as the clock asks for it, 1 kHz at half level.
        soundDue = uint64_t(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() * 48000);
        if (soundDue > soundDone) {
          std::vector<float> block(size_t(soundDue - soundDone) * 2);
          for (uint64_t i = 0; i < soundDue - soundDone; ++i)
            block[i * 2] = block[i * 2 + 1] = float(0.5 * std::sin(2 * M_PI * 1000 * double(soundDone + i) / 48000));
          writer->writeSound(block.data(), int(soundDue - soundDone), 2, false);
          soundDone = soundDue;
        }
        next += std::chrono::milliseconds(16);
        std::this_thread::sleep_until(next);
      }
    });
  }
  ~Program() {
    quit = true;
    thread.join();
  }
};

struct PlayRun {
  std::mutex m;
  std::vector<json> events;
  std::atomic<bool> stop{false};
  std::thread thread;
  std::shared_ptr<Driver> driver;
  PlayRun(const json& cards, std::vector<std::string> args) {
    driver = simulatedDriver(cards);
    thread = std::thread([this, args] {
      runPlayout(driver.get(), parsePlayoutOptions(args), [this](const json& e) {
        std::lock_guard lock(m);
        events.push_back(e);
      }, stop);
    });
  }
  json find(const std::string& name) {
    std::lock_guard lock(m);
    for (const json& e : events)
      if (e.value("event", "") == name) return e;
    return nullptr;
  }
  // The first event of that name for which `ok` holds (any, without it), waited for up to `seconds`.
  json await(const std::string& name, const std::function<bool(const json&)>& ok = {}, int seconds = 20) {
    for (int i = 0; i < seconds * 100; ++i) {
      {
        std::lock_guard lock(m);
        for (const json& e : events)
          if (e.value("event", "") == name && (!ok || ok(e))) return e;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
  }
  void finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  ~PlayRun() { finish(); }
};

// The longest stretch of a recording's sound, the same on both sides, that obeys the 1 kHz sine's
// recurrence x[k+1] = 2 cos(w) x[k] - x[k-1].
size_t longestTone(const std::string& path) {
  const std::string audio = systest::readFile(path);
  const int16_t* s = reinterpret_cast<const int16_t*>(audio.data());
  const size_t n = audio.size() / 4;
  const double k = 2 * std::cos(2 * M_PI * 1000 / 48000);
  size_t run = 0, longest = 0;
  for (size_t i = 1; i + 1 < n; ++i) {
    const bool fits = s[i * 2] != 0 && std::abs(s[(i + 1) * 2] - (k * s[i * 2] - s[(i - 1) * 2])) < 10 &&
                      s[i * 2] == s[i * 2 + 1];
    run = fits ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

struct CardPlayout : ::testing::Test {
  std::filesystem::path folder = captest::tempFolder("playout");
  ~CardPlayout() override { std::filesystem::remove_all(folder); }
};

TEST_F(CardPlayout, PlaysConvertedPicturesAndTheToneInBlocksOfTheFrameRate) {
  struct Case {
    const char* key;
    const char* pixelFormat;
    int bytesPerPixel;
  } cases[] = {{"off", "UYVY", 2}, {"external", "BGRA fill + key", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string name = sectionName();
    const std::string prefix = (folder / c.key).string();
    Program program(name);
    json card = {{"name", "Sim Out"}, {"playback", true}, {"externalKeying", true}, {"modes", {"Hi59"}},
                 {"record", prefix}, {"late", {20}}, {"drop", {30}}};
    PlayRun run({{"cards", {card}}}, {"x", "--mode", std::to_string(fourcc("Hi59")), "--key", c.key, "--shm", name});
    json started = run.await("started");
    ASSERT_FALSE(started.is_null()) << run.find("error");
    EXPECT_EQ(started["pixelFormat"], c.pixelFormat);
    EXPECT_EQ(started["width"], kW);
    EXPECT_EQ(started["fpsN"], 30000);
    EXPECT_EQ(started["channels"], 2);
    // Stats come every two seconds, however far the card got: on a busy machine the frames it shows
    // late and drops, and enough pictures and sound to compare, may come in a later one.
    json stats = run.await("stats", [](const json& e) {
      return e.value("late", 0) >= 1 && e.value("dropped", 0) >= 1 && e.value("sent", 0) >= 120;
    }, 120);
    ASSERT_FALSE(stats.is_null()) << run.find("stats");
    EXPECT_TRUE(stats["receiving"].get<bool>());
    // And until 200 ms of the tone came unbroken: where this test's own writer fell behind on a busy
    // machine, the card rightly played silence.
    for (int i = 0; i < 600 && longestTone(prefix + ".audio") <= 9600; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run.finish();
    EXPECT_FALSE(run.find("stopped").is_null());
    EXPECT_GE(stats["late"].get<int>(), 1);
    EXPECT_GE(stats["dropped"].get<int>(), 1);

    // Every picture shown is black (before the first frame) or exactly the conversion of the writer's.
    const std::vector<uint8_t> rgba = picture();
    std::vector<uint8_t> want(size_t(kW) * kH * c.bytesPerPixel), black(want.size());
    convertRgba(rgba.data(), want.data(), kW * c.bytesPerPixel, kW, kH, c.bytesPerPixel == 4, true, true);
    fillBlack(black.data(), kW * c.bytesPerPixel, kW, kH, c.bytesPerPixel == 4, true);
    const std::string video = systest::readFile(prefix + ".video");
    ASSERT_EQ(video.size() % want.size(), 0u);
    int pictures = 0;
    for (size_t at = 0; at < video.size(); at += want.size()) {
      const bool isPicture = std::memcmp(video.data() + at, want.data(), want.size()) == 0;
      const bool isBlack = std::memcmp(video.data() + at, black.data(), black.size()) == 0;
      ASSERT_TRUE(isPicture || isBlack) << "frame " << at / want.size();
      pictures += isPicture;
    }
    EXPECT_GT(pictures, 10);
    if (c.bytesPerPixel == 4) { EXPECT_EQ(uint8_t(want[3 + 4 * 64]), 8); }  // the key carries the alpha

    // Sound blocks of 1601 and 1602 frames, back to back on the stream clock.
    std::ifstream blocks(prefix + ".blocks");
    int64_t time, frames, expectAt = 0;
    int count = 0;
    while (blocks >> time >> frames) {
      ASSERT_TRUE(frames == 1601 || frames == 1602) << frames;
      if (count > 0) { EXPECT_EQ(time, expectAt); }
      expectAt = time + frames;
      ++count;
    }
    EXPECT_GT(count, 10);
    EXPECT_GT(longestTone(prefix + ".audio"), 9600u);  // at least 200 ms of unbroken tone
  }
}

TEST_F(CardPlayout, RunsThatCannotStartSayWhy) {
  const std::string hi59 = std::to_string(fourcc("Hi59"));
  struct Case {
    json card;
    std::vector<std::string> args;
    const char* code;
  } cases[] = {
      {{{"name", "A"}, {"playback", true}, {"modes", {"Hi59"}}}, {"x"}, "E_ARGS"},
      {{{"name", "A"}, {"capture", true}, {"modes", {"Hi59"}}}, {"x", "--mode", hi59}, "E_NO_DEVICE"},
      {{{"name", "A"}, {"playback", true}, {"modes", {"Hi50"}}}, {"x", "--mode", hi59}, "E_MODE"},
      {{{"name", "A"}, {"playback", true}, {"modes", {"Hi59"}}}, {"x", "--mode", hi59, "--key", "internal"}, "E_KEY"},
      {{{"name", "A"}, {"playback", true}, {"modes", {{{"code", "Hi59"}, {"pixelFormats", {"2vuy"}}}}}, {"internalKeying", true}},
       {"x", "--mode", hi59, "--key", "internal"}, "E_KEY"},
      {{{"name", "A"}, {"playback", true}, {"busy", true}, {"modes", {"Hi59"}}}, {"x", "--mode", hi59}, "E_BUSY"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--shm"), args.push_back(sectionName());
    PlayRun run({{"cards", {c.card}}}, args);
    json error = run.await("error");
    ASSERT_FALSE(error.is_null()) << c.code;
    EXPECT_EQ(error["code"], c.code) << error.dump();
    EXPECT_TRUE(run.find("started").is_null());
  }
}

TEST(PlayoutOptions, ParseAsTheOwnerPassesThem) {
  PlayoutOptions o = parsePlayoutOptions({"--mode", "1", "--device", "3", "--id", "-9000000000", "--mode", "7",
                                          "--audio", "0", "--audio-offset", "-40", "stray", "--key", "external",
                                          "--Key", "internal", "--shm", "S", "--key-level"});
  EXPECT_EQ(o.device, 3);
  EXPECT_EQ(o.id, -9000000000LL);
  EXPECT_EQ(o.mode, 7u);  // the first element is the program's place; a later repetition wins
  EXPECT_FALSE(o.audio);
  EXPECT_EQ(o.audioOffset, -40);
  EXPECT_EQ(o.key, "external");
  EXPECT_EQ(o.keyLevel, 255);  // a name in the last place has no value
  EXPECT_EQ(o.shm, "S");
  EXPECT_TRUE(parsePlayoutOptions({"x", "--audio", "no"}).audio);
  EXPECT_EQ(parsePlayoutOptions({"x"}).shm, "TavonelDeckLink_v1");
}

}  // namespace
