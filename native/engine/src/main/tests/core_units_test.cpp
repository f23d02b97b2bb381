/*
 * Checks the engine's small building blocks one by one: command-line parameters, clearing of
 * leftover section names, blank-line detection, event lines and their writer, the previews section
 * and the audio ring. The parsing and event tests run tables of inputs against exact results, so a
 * change of member order or number format fails them. The section tests create real named shared
 * memory and put the process id in the name, which keeps test processes running side by side
 * apart. The writer test sends events from several threads through a real pipe and reads the lines
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <unistd.h>

#include "main/engine_main.h"
#include "sys/section.h"
#include "core/events.h"
#include "core/sections.h"
#include "audio/audio_ring.h"

namespace engine {
namespace {

// Numbers that parse but lie outside the range are clamped, slots to 2..8 and channels to 1..8,
// while text that does not parse gives the default: "--slots 0" becomes 2, but "--slots -3"
// becomes 3.
TEST(EngineArgs, NumericOptionsFollowTheirLimits) {
  struct Case {
    std::vector<std::string> args;
    uint32_t width, height, slots, rate, channels, capacity;
  };
  // Each option is looked up on its own and its first occurrence wins. In "--width --height 720"
  // the width's value is the word "--height", which is no number, so width keeps 1920, yet the
  // height is still found and read as 720. The capacity follows the rate at two seconds of frames:
  // 44100 gives 88200.
  const Case cases[] = {
      {{"eng"}, 1920, 1080, 3, 48000, 2, 96000},
      {{"eng", "--slots", "1"}, 1920, 1080, 2, 48000, 2, 96000},
      {{"eng", "--slots", "0"}, 1920, 1080, 2, 48000, 2, 96000},
      {{"eng", "--slots", "100"}, 1920, 1080, 8, 48000, 2, 96000},
      {{"eng", "--slots", "-3"}, 1920, 1080, 3, 48000, 2, 96000},
      {{"eng", "--audio-channels", "0"}, 1920, 1080, 3, 48000, 1, 96000},
      {{"eng", "--audio-channels", "9"}, 1920, 1080, 3, 48000, 8, 96000},
      {{"eng", "--width", "+1280"}, 1280, 1080, 3, 48000, 2, 96000},
      {{"eng", "--width", "4294967296"}, 1920, 1080, 3, 48000, 2, 96000},
      {{"eng", "--width", "4294967295"}, 4294967295u, 1080, 3, 48000, 2, 96000},
      {{"eng", "--width"}, 1920, 1080, 3, 48000, 2, 96000},
      {{"eng", "--width", "--height", "720"}, 1920, 720, 3, 48000, 2, 96000},
      {{"eng", "--width", "+"}, 1920, 1080, 3, 48000, 2, 96000},
      {{"eng", "--width", ""}, 1920, 1080, 3, 48000, 2, 96000},
      {{"eng", "--width=1280"}, 1920, 1080, 3, 48000, 2, 96000},
      {{"eng", "--width", "1280", "--width", "640"}, 1280, 1080, 3, 48000, 2, 96000},
      {{"eng", "--audio-rate", "44100"}, 1920, 1080, 3, 44100, 2, 88200},
      // A zero rate would leave the ring without frames: it reads as malformed and gets the default.
      {{"eng", "--audio-rate", "0"}, 1920, 1080, 3, 48000, 2, 96000},
  };
  for (const auto& c : cases) {
    // The joined arguments name the failing row, as all rows share the same expectations below.
    std::string label;
    for (auto& a : c.args) label += a + " ";
    EngineParams p = parse_engine_params(c.args, 77);
    EXPECT_EQ(p.width, c.width) << label;
    EXPECT_EQ(p.height, c.height) << label;
    EXPECT_EQ(p.slots, c.slots) << label;
    EXPECT_EQ(p.audio_rate, c.rate) << label;
    EXPECT_EQ(p.audio_channels, c.channels) << label;
    EXPECT_EQ(p.audio_capacity, c.capacity) << label;
  }
  // Without "--shm" the base name is made from the process id passed in, here 77.
  EXPECT_EQ(parse_engine_params({"eng"}, 77).base_name, "tavn-77");
  EXPECT_EQ(parse_engine_params({"eng", "--shm", ""}, 77).base_name, "");
  EXPECT_EQ(parse_engine_params({"eng", "--shm", "a b", "--shm", "c"}, 77).base_name, "a b");
}

TEST(EngineParams, NamesAKilledEngineWithTheSameIdLeftAreClearedOnlyForTheDefaultBase) {
  const long pid = 900000 + ::getpid() % 90000;  // above any id this machine hands out
  const std::string base = "tavn-" + std::to_string(pid);
  auto main = sys::createSection(base, 64);
  auto audio = sys::createSection(base + "-ao", 64);
  ASSERT_TRUE(main && audio);  // held here as a killed engine's names stay behind it
  ASSERT_TRUE(sys::openSection(base, 0, false));
  // For the id pid + 1 the default base would be another name, so this base counts as the caller's
  // own and nothing is removed.
  EXPECT_EQ(clear_stale_sections(parse_engine_params({"eng", "--shm", base}, pid + 1), pid + 1), 0);
  EXPECT_TRUE(sys::openSection(base, 0, false)) << "a name given on the command line is never taken";
  // Now the base is the default for this id, and both the section and its "-ao" companion go,
  // hence 2. `main` and `audio` are still held, so it is the names that disappear, not the test's
  // own hold on the memory.
  EXPECT_EQ(clear_stale_sections(parse_engine_params({"eng"}, pid), pid), 2);
  EXPECT_FALSE(sys::openSection(base, 0, false));
  EXPECT_TRUE(sys::createSection(base, 64)) << "the engine can start on its default name";
  sys::unlinkSectionFamily(base);
}

// The text is judged by whole UTF-8 characters: the two wide spaces take two and three bytes, so a
// test of single ASCII bytes would miss them.
TEST(EngineLines, BlankLinesAreAnyUnicodeWhiteSpace) {
  EXPECT_TRUE(is_blank_line(""));
  EXPECT_TRUE(is_blank_line("   \t"));
  EXPECT_TRUE(is_blank_line("\xC2\xA0\xE3\x80\x80"));  // no-break space, ideographic space
  EXPECT_FALSE(is_blank_line(" x "));
  EXPECT_FALSE(is_blank_line("\xE2\x80\x8B"));  // zero-width space is not white space
}

TEST(EngineEvents, LinesHaveExactMembersAndEscapes) {
  ReadyInfo r;
  r.shm = "b";
  r.os_name = "Local\\b";
  // The total for these parameters: 256 + 3 * 8294464 for the slots + 96000 * 2 * 4 for the sound.
  r.bytes = 25651648;
  r.width = 1920;
  r.height = 1080;
  r.slots = 3;
  r.audio_rate = 48000;
  r.audio_channels = 2;
  r.audio_capacity = 96000;
  r.feeds_os_name = "Local\\b-fd";
  // The feeds section has four slots behind a 64-byte head: 64 + 4 * 8294464.
  r.feeds_bytes = 33177920;
  r.audio_os_name = "Local\\b-ao";
  r.audio_bytes = 12290112;
  EXPECT_EQ(ev_ready(r).line,
            "{\"event\":\"ready\",\"shm\":\"b\",\"os_name\":\"Local\\\\b\",\"bytes\":25651648,\"version\":1,\"width\":1920,"
            "\"height\":1080,\"slots\":3,\"audio_rate\":48000,\"audio_channels\":2,\"audio_capacity\":96000,"
            "\"feeds_os_name\":\"Local\\\\b-fd\",\"feeds_bytes\":33177920,\"audio_os_name\":\"Local\\\\b-ao\","
            "\"audio_bytes\":12290112}");
  struct Case {
    Event ev;
    const char* line;
  };
  // Absent values are written as null, and so are NaN and infinity, which JSON cannot express.
  // Whole doubles keep their ".0". In the log row the literal is split after \x01 because the "e"
  // would otherwise be read as another hex digit; the expected text is a raw string, so its
  // backslashes are the ones in the output.
  const Case cases[] = {
      {ev_ended("rec", std::nullopt), R"({"event":"ended","id":"rec","code":null})"},
      {ev_ended("rec", -2), R"({"event":"ended","id":"rec","code":-2})"},
      {ev_gpu(std::nullopt, std::nullopt), R"({"event":"gpu","adapter":null,"error":null})"},
      {ev_program_shot("p", 2, 3, std::nullopt), R"({"event":"program_shot","path":"p","width":2,"height":3,"error":null})"},
      {ev_source_opened("s1", 640, 360, 12.0), R"({"event":"source_opened","id":"s1","width":640,"height":360,"duration":12.0})"},
      {ev_source_opened("s1", 1, 1, 0.1), R"({"event":"source_opened","id":"s1","width":1,"height":1,"duration":0.1})"},
      {ev_source_opened("s1", 1, 1, std::nan("")), R"({"event":"source_opened","id":"s1","width":1,"height":1,"duration":null})"},
      {ev_source_opened("s1", 1, 1, std::numeric_limits<double>::infinity()),
       R"({"event":"source_opened","id":"s1","width":1,"height":1,"duration":null})"},
      {ev_log("x", "a\"b\\c\nd\x01" "e\t"), R"({"event":"log","id":"x","line":"a\"b\\c\nd\u0001e\t"})"},
      {ev_monitor_textures({}, 4, 2), R"({"event":"monitor_textures","handles":[],"width":4,"height":2})"},
      {ev_plugin_list({}), R"({"event":"plugin_list","plugins":[]})"},
      {ev_thumb_frame(1, {3, 4}), R"({"event":"thumb_frame","index":1,"slots":[3,4]})"},
      {ev_audio_devices({{"d", "Desk", 2}}, {}),
       R"({"event":"audio_devices","render":[{"id":"d","name":"Desk","channels":2}],"capture":[]})"},
      {ev_gpu_probe(1920, 1080, true, 1920, 1080, 30.0, "h264", std::nullopt),
       R"({"event":"gpu_probe","width":1920,"height":1080,"ok":true,"encode_width":1920,"encode_height":1080,"fps":30.0,"codec":"h264","error":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ev.line, c.line);
}

TEST(EngineEvents, WriterKeepsOrderAndEndsWhenSendersGo) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  auto [tx, rx] = sys::makeChannel<Event>();
  {
    // Nothing reads the pipe until the writer has ended, so all output must fit in the pipe's
    // buffer. The 300 lines have at most 37 bytes each, 11100 in all; many more would block the
    // writer and fail the join.
    EventWriter w(std::move(rx), p[1]);
    std::vector<std::thread> producers;
    for (int t = 0; t < 3; ++t)
      producers.emplace_back([s = tx, t] {
        for (int i = 0; i < 100; ++i) s.send(ev_log(std::to_string(t), std::to_string(i)));
      });
    for (auto& t : producers) t.join();
    // The producers' copies are gone by now, so this is the last sender. The writer ends only once
    // it is dropped; otherwise the join would run into its 5 s limit.
    tx.reset();
    EXPECT_TRUE(w.join(std::chrono::seconds(5)));
  }
  // With the write end closed, read() returns 0 after the last byte; left open, the loop below
  // would wait forever.
  close(p[1]);
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  close(p[0]);
  size_t lines = 0;
  // Starting at -1 lets the first number, 0, count as an increase.
  int last[3] = {-1, -1, -1};
  for (size_t pos = 0; pos < all.size();) {
    size_t nl = all.find('\n', pos);
    ASSERT_NE(nl, std::string::npos);
    std::string l = all.substr(pos, nl - pos);
    // A line starts {"event":"log","id":" which is 21 characters, so index 21 is the producer's
    // digit. This holds only while the ids have one digit and the members keep their order.
    int t = l[21] - '0';
    int i = std::stoi(l.substr(l.find("\"line\":\"") + 8));
    // Order is promised per producer only; lines of different threads may mix freely.
    EXPECT_GT(i, last[t]);
    last[t] = i;
    ++lines;
    pos = nl + 1;
  }
  // Each producer sends 100 rising numbers, so 300 lines in strict order also mean that none was
  // lost or doubled.
  EXPECT_EQ(lines, 300u);
}

TEST(EngineSections, PreviewsSectionHasHeadAndKeys) {
  std::string name = "tv-test-pv-" + std::to_string(getpid());
  // The odd request is rounded down to 480 x 270, which makes the stride 518400 + 64 = 518464.
  auto s = create_previews_section(name, 481, 271);
  ASSERT_TRUE(s) << s.error;
  auto& sec = **s;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sec.data()), 4), "TVNP");
  EXPECT_EQ(sec.load32(8), 480u);
  EXPECT_EQ(sec.load32(12), 270u);
  EXPECT_EQ(sec.load32(16), 66u);
  uint64_t stride = slot_stride(480, 270);
  // In a slot's head the key length is at byte 4 and the key text at byte 8; "@program" has 8
  // characters.
  EXPECT_EQ(sec.load32(64 + 64 * stride + 4), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sec.data() + 64 + 64 * stride + 8), 8), "@program");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sec.data() + 64 + 65 * stride + 8), 8), "@preview");
  previews_reset_slot(sec, 3, std::string(70, 'k'));
  EXPECT_EQ(sec.load32(64 + 3 * stride + 4), 56u);
  // `s` still holds the name, so a second section cannot take it. The error arrives without a
  // prefix, unlike those of create_start_sections().
  auto again = create_previews_section(name, 481, 271);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error, "shared memory name already in use");
}

TEST(EngineRing, ReadFramesWraps) {
  const uint32_t cap = 100, ch = 2;
  std::vector<float> ring(cap * ch);
  // The second channel is the negative of the first, so swapped channels or a shift by one sample
  // would show.
  for (uint32_t f = 0; f < cap; ++f) {
    ring[f * 2] = static_cast<float>(f);
    ring[f * 2 + 1] = -static_cast<float>(f);
  }
  ring::AudioRing r(ring.data(), cap, ch);
  // The old contents must be replaced, not added to: 25 frames of 2 channels give exactly 50
  // values.
  std::vector<float> out{1, 2, 3};
  // The start is 590, which is 90 modulo 100. Ten frames, 90 to 99, come before the wrap and
  // fifteen, 0 to 14, after it, so the last sample is -14.
  r.read_frames(cap - 10 + 5 * cap, 25, out);  // start is taken mod capacity
  ASSERT_EQ(out.size(), 50u);
  EXPECT_EQ(out[0], 90.0f);
  EXPECT_EQ(out[9 * 2], 99.0f);
  EXPECT_EQ(out[10 * 2], 0.0f);
  EXPECT_EQ(out[24 * 2 + 1], -14.0f);
  // A ring without frames has no capacity to take the start modulo of, and must give silence of
  // the asked length: 4 frames * 2 channels = 8 zeros.
  ring::AudioRing empty(nullptr, 0, 2);
  empty.read_frames(5, 4, out);
  EXPECT_EQ(out, std::vector<float>(8, 0.0f));
}

}  // namespace
}  // namespace engine
