// Source commands through the real engine process: the source manager's answers, its numbers, its
// failures, and that neither a hanging ffmpeg nor open sources hold the engine up.
#include <thread>

#include "media_fixture.h"

namespace {

using namespace srctest;

TEST(EngineSources, OpenAnswersSlotThenSizeAndCloseEndsTheChildAndFreesTheSlot) {
  TempFolder tmp("open");
  ASSERT_TRUE(makeClip(tmp.str("clip.mp4"), 10));  // long enough to outlast the test
  EngineProc e("open");
  ASSERT_TRUE(e.line());  // ready
  std::string clip = "file:" + tmp.str("clip.mp4");
  e.write(openLine("cam", ffmpegPath(), {"-re", "-i", clip}, true));
  EXPECT_TRUE(e.saw(R"({"event":"preview_slot","id":"cam","slot":0})"));
  EXPECT_TRUE(e.saw(R"({"event":"source_opened","id":"cam","width":320,"height":180,"duration":10.0})"));
  EXPECT_EQ(e.children().size(), 1u);

  // Opening the same id again keeps its slot; a second id takes the next one.
  e.write(openLine("cam", ffmpegPath(), {"-re", "-i", clip}, true));
  e.write(openLine("other", ffmpegPath(), {"-re", "-i", clip}));
  EXPECT_EQ(e.until("preview_slot"), R"({"event":"preview_slot","id":"cam","slot":0})");
  EXPECT_EQ(e.until("preview_slot"), R"({"event":"preview_slot","id":"other","slot":1})");
  EXPECT_TRUE(e.saw(R"({"event":"source_ended","id":"cam","reason":"closed"})"));  // the first was halted

  e.write(R"({"cmd":"source_close","id":"cam"})" "\n");
  e.write(R"({"cmd":"source_close","id":"other"})" "\n");
  e.write(R"({"cmd":"source_close","id":"nobody"})" "\n");
  EXPECT_TRUE(e.saw(R"("id":"cam","reason":"closed")"));
  EXPECT_TRUE(e.saw(R"("id":"other","reason":"closed")"));
  auto deadline = steady_clock::now() + seconds(10);
  while (!e.children().empty() && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(20));
  EXPECT_TRUE(e.children().empty());
  e.write(openLine("third", ffmpegPath(), {"-re", "-i", clip}));
  EXPECT_EQ(e.until("preview_slot"), R"({"event":"preview_slot","id":"third","slot":0})");

  // Halt keeps the entry: a later open of the id continues in the same slot.
  e.write(R"({"cmd":"source_halt","id":"third"})" "\n");
  EXPECT_TRUE(e.saw(R"("id":"third","reason":"closed")"));
  e.write(openLine("fourth", ffmpegPath(), {"-re", "-i", clip}));
  EXPECT_EQ(e.until("preview_slot"), R"({"event":"preview_slot","id":"fourth","slot":1})");
  e.write(openLine("third", ffmpegPath(), {"-re", "-i", clip}));
  EXPECT_EQ(e.until("preview_slot"), R"({"event":"preview_slot","id":"third","slot":0})");
  EXPECT_EQ(e.quit(), 0);
}

TEST(EngineSources, FailuresGiveTheirTextsAndAFailedReopenFreesItsNumbers) {
  TempFolder tmp("fail");
  EngineProc e("fail");
  ASSERT_TRUE(e.line());
  e.write(openLine("gone", ffmpegPath(), {"-i", "file:" + tmp.str("missing.mp4")}));
  EXPECT_TRUE(e.saw(R"({"event":"preview_slot","id":"gone","slot":0})"));
  EXPECT_TRUE(e.saw(R"j({"event":"source_ended","id":"gone","reason":"no video (could not open the source)"})j"));
  bool summary = false;
  for (auto& l : e.seen)
    summary |= l.find(R"("id":"gone","line":"source failed to open: )") != std::string::npos &&
               l.find("No such file or directory") != std::string::npos;
  EXPECT_TRUE(summary);

  // A re-open whose program is missing removes the entry, and its slot is handed out afresh.
  e.write(openLine("gone", tmp.str("no-ffmpeg"), {"-i", "x"}));
  EXPECT_TRUE(e.saw(
      R"j({"event":"source_ended","id":"gone","reason":"could not start FFmpeg: No such file or directory (os error 2)"})j"));
  e.write(openLine("next", ffmpegPath(), {"-i", "file:" + tmp.str("missing.mp4")}));
  EXPECT_TRUE(e.saw(R"({"event":"preview_slot","id":"next","slot":0})"));

  // What ffmpeg says about a stream address never carries its password or stream key.
  e.write(openLine("net", ffmpegPath(), {"-i", "rtmp://user:hunter2@127.0.0.1:9/live/streamkey123"}));
  EXPECT_TRUE(e.saw(R"j("id":"net","reason":"no video (could not open the source)")j"));
  bool masked = false;
  auto lines = e.logs;
  lines.insert(lines.end(), e.seen.begin(), e.seen.end());
  for (auto& l : lines) {
    if (l.find("\"id\":\"net\"") == std::string::npos) continue;
    EXPECT_EQ(l.find("hunter2"), std::string::npos) << l;
    EXPECT_EQ(l.find("streamkey123"), std::string::npos) << l;
    masked |= l.find("***") != std::string::npos;
  }
  EXPECT_TRUE(masked);
  EXPECT_EQ(e.quit(), 0);
}

TEST(EngineSources, HangingChildrenBlockNothingAndShutdownWithSourcesOpenIsQuick) {
  TempFolder tmp("hang");
  ASSERT_TRUE(makeClip(tmp.str("clip.mp4"), 4));
  std::string hang = writeScript(tmp.str("ffmpeg"), "exec sleep 60");
  EngineProc e("hang");
  ASSERT_TRUE(e.line());
  for (int i = 0; i < 64; ++i) e.write(openLine("h" + std::to_string(i), hang, {"-i", "x"}, true));
  for (int i = 0; i < 64; ++i) {
    auto l = e.event();
    ASSERT_TRUE(l) << i;
    EXPECT_EQ(*l, R"({"event":"preview_slot","id":"h)" + std::to_string(i) + R"(","slot":)" + std::to_string(i) + "}");
  }
  e.write(openLine("h64", hang, {"-i", "x"}));
  EXPECT_EQ(e.event(), R"j({"event":"source_ended","id":"h64","reason":"too many sources (max 64)"})j");

  // With 64 children that say nothing, a close and an open still go through at once.
  auto asked = steady_clock::now();
  e.write(R"({"cmd":"source_close","id":"h5"})" "\n");
  e.write(openLine("real", ffmpegPath(), {"-re", "-i", "file:" + tmp.str("clip.mp4")}));
  // (The refused 65th source, closed at once, also reports "closed" from its reader on the way.)
  EXPECT_TRUE(e.saw(R"({"event":"source_ended","id":"h5","reason":"closed"})"));
  EXPECT_TRUE(e.saw(R"({"event":"preview_slot","id":"real","slot":5})"));
  EXPECT_TRUE(e.saw(R"({"event":"source_opened","id":"real","width":320,"height":180,"duration":4.0})"));
  EXPECT_LT(steady_clock::now() - asked, seconds(15));  // well before any 20-second wait could end

  auto quit = steady_clock::now();
  EXPECT_EQ(e.quit(), 0);
  auto took = duration_cast<milliseconds>(steady_clock::now() - quit).count();
  EXPECT_LT(took, 3000) << "shutdown with 64 sources open took " << took << " ms";
  // The children went with it.
  for (int i = 0; i < 50 && !e.children().empty(); ++i) std::this_thread::sleep_for(milliseconds(20));
  EXPECT_TRUE(e.children().empty());
}

}  // namespace
