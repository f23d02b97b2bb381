// The renderer client against a stand-in renderer (gfx_fake_renderer): its command line, the exact command
// lines it writes, the sorting of event lines, web-view sound on the reader thread, handles, exits and stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "app/services/renderer/gfx_client.h"
#include "app/services/renderer/renderer.h"
#include "app/session/app_state.h"
#include "sys/process.h"
#include "sys/texture.h"
#include "sys/tests/temp_folder.h"

namespace {

using namespace std::chrono;
using nlohmann::json;
using tavonel::renderer::GfxProcessClient;

using Temp = systest::TempFolder;

// A file that can't be opened gives an empty list, so a renderer that never wrote its record shows
// up as a failed comparison.
std::vector<std::string> readLines(const std::string& path) {
  std::ifstream f(path);
  std::vector<std::string> out;
  std::string l;
  while (std::getline(f, l)) out.push_back(l);
  return out;
}

std::string fake() { return sys::exeFolder() + "/gfx_fake_renderer"; }

bool startFake(GfxProcessClient& c, const Temp&) {
  return c.start(fake(), "/p/gfx-host.html", 1280, 720, 30, "/c", "/l", "/a|/b", "/t");
}

class GfxClient : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TAVONEL_FAKE_GFX_RECORD", (tmp / "record.txt").c_str(), 1);
    // Clears what an earlier test may have left: the test of the ignored quit sets the DEAF
    // variable and doesn't take it back itself.
    unsetenv("TAVONEL_FAKE_GFX_SCRIPT");
    unsetenv("TAVONEL_FAKE_GFX_DEAF");
  }
  // Replaces any earlier script of the same test. The stream is closed when this returns, so the
  // lines are surely in the file once a renderer is started afterwards.
  void script(const std::vector<std::string>& lines) {
    std::ofstream f(tmp / "script.txt");
    for (auto& l : lines) f << l << "\n";
    setenv("TAVONEL_FAKE_GFX_SCRIPT", (tmp / "script.txt").c_str(), 1);
  }
  // Polls until the condition holds (each poll's record is handed to it).
  bool pollUntil(GfxProcessClient& c, const std::function<bool(GfxProcessClient::Events&)>& f, seconds limit = seconds(10)) {
    // The steady clock keeps the limit right when the system time is changed. Events may be spread
    // over several polls, so callers gather what they need in variables of their own.
    auto end = steady_clock::now() + limit;
    while (steady_clock::now() < end) {
      auto e = c.poll();
      if (f(e)) return true;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return false;
  }
  // The fake renderer's answer to "status" (its last log line then); empty when none came.
  std::string status(GfxProcessClient& c) {
    c.send({{"cmd", "status"}});
    std::string line;
    pollUntil(c, [&](auto& e) {
      for (auto& l : e.logLines) line = l;
      return !line.empty();
    });
    return line;
  }
  Temp tmp;
};

TEST_F(GfxClient, StartsWithItsSwitchesAndWritesExactCommandLines) {
  GfxProcessClient c;
  // Called before start on purpose: if the client kept this command for later, a line for "x"
  // would turn up in the record.
  c.openWebView("x", "https://a", 1, 2);  // nothing runs: nothing is written
  ASSERT_TRUE(startFake(c, tmp));
  c.allowMedia({"/m/b.png", "/m/a.png"});
  c.startCallReturn("Local\\tavonel-call-1", 640, 360);
  c.sendCallAudio("in1", "AAA=");
  c.openAppView("p1", "phone-studio.html#%7B%7D", 1920, 1080);
  c.openWebView("w1", "https://example.org/", 1280, 720);
  c.closeWebView("w1");
  // The record shows the message's own "id" replaced by "view":"web:w1"; the other fields go
  // through unchanged.
  c.sendWebInput("w1", json{{"kind", "move"}, {"x", 10}, {"y", 20}, {"mods", 18}, {"id", "w1"}});
  c.reloadWebView("w1");
  c.runScript("w1", "history.back();");
  c.repaint("lay1");
  c.setVisible("editor", false);
  // With true the message goes to the preview view, as the expected line shows.
  c.post(json{{"type", "wake"}}, true);
  c.postToLayer(2, json{{"type", "gfx-items"}, {"items", json::array()}});
  c.postToBible(json{{"type", "bible-pages"}});
  c.stop();
  EXPECT_FALSE(c.takeExited()) << "a stop is not an exit";
  auto lines = readLines(tmp / "record.txt");
  // The keys stand in alphabetical order because nlohmann::json sorts an object's keys, whatever
  // order the calls name them in. File lists keep the order given, so b.png stays before a.png.
  const std::vector<std::string> want = {
      "--page=/p/gfx-host.html --width=1280 --height=720 --fps=30 --cache=/c --log=/l --logos=/a|/b --titles=/t",
      R"({"cmd":"media-allow","files":["/m/b.png","/m/a.png"]})",
      R"({"cmd":"call-return","height":360,"name":"Local\\tavonel-call-1","width":640})",
      R"({"cmd":"call-audio","id":"in1","pcm":"AAA="})",
      R"({"app":true,"cmd":"web-open","height":1080,"id":"p1","url":"phone-studio.html#%7B%7D","width":1920})",
      R"({"cmd":"web-open","height":720,"id":"w1","url":"https://example.org/","width":1280})",
      R"({"cmd":"web-close","id":"w1"})",
      R"({"cmd":"input","kind":"move","mods":18,"view":"web:w1","x":10,"y":20})",
      R"({"cmd":"web-reload","view":"web:w1"})",
      R"({"cmd":"web-js","code":"history.back();","view":"web:w1"})",
      R"({"cmd":"repaint","view":"lay1"})",
      R"({"cmd":"visible","on":false,"view":"editor"})",
      R"({"cmd":"post","msg":{"type":"wake"},"view":"preview"})",
      R"({"cmd":"post","msg":{"items":[],"type":"gfx-items"},"view":"lay2"})",
      R"({"cmd":"post","msg":{"type":"bible-pages"},"view":"bible"})",
      R"({"cmd":"quit"})",
  };
  EXPECT_EQ(lines, want);
}

TEST_F(GfxClient, EventLinesFillTheRecordAndEveryHandleIsMovedOrClosed) {
  // Good lines are mixed with ones to be dropped: handles that are zero or no number, a log line
  // from lay0, an "off" from the preview, empty sound and text that isn't JSON. The ready line of
  // "bible" stands last, so the lines before it have been read when allViewsReady turns true.
  script({R"({"event":"ready","view":"lay1"})", R"({"event":"ready","view":"web:a"})",
          R"({"event":"ready","view":"program"})", R"({"event":"ready","view":"preview"})",
          R"({"event":"ready","view":"editor"})", R"({"event":"ready","view":"thumbs"})",
          R"({"event":"ready","view":"library"})", "frames 3",
          R"({"event":"frame","handle":"0","view":"lay1"})", R"({"event":"frame","handle":"x7","view":"preview"})",
          R"({"event":"log","line":"ignored","view":"lay0"})", R"({"event":"log","line":"kept","view":"web:a"})",
          R"({"event":"off","id":"g9","view":"preview"})", R"({"event":"off","id":"g1","view":"program"})",
          R"({"event":"call","data":{"dur":3},"view":"web:a"})", R"({"event":"tilebg","bg":"#fff","tile":4,"view":"thumbs"})",
          R"({"event":"bg","bg":"dark","view":"library","why":"night"})",
          // Sound of a web view: two frames (left 0.5, right -0.5), padded and wrapped; the program view's is dropped.
          R"({"event":"audio","pcm":"ACAA4AAg\nAOA=","view":"web:a"})", R"({"event":"audio","pcm":"ACAA4A==","view":"program"})",
          R"({"event":"audio","pcm":"","view":"web:b"})", "not json", R"({"event":"ready","view":"bible"})"});
  GfxProcessClient c;
  std::mutex mu;
  std::vector<std::pair<std::string, std::vector<float>>> heard;
  std::atomic<bool> onReader{false};
  auto uiThread = std::this_thread::get_id();
  // Set before start, as the reader thread may call it as soon as the first sound line arrives.
  // The samples are copied under the lock because the pointer is only used during the call.
  c.audioSink = [&](const std::string& id, const float* s, uint32_t frames) {
    std::lock_guard lk(mu);
    onReader = std::this_thread::get_id() != uiThread;
    heard.emplace_back(id, std::vector<float>(s, s + frames * 2));
  };
  ASSERT_TRUE(startFake(c, tmp));
  GfxProcessClient::Events all;
  ASSERT_TRUE(pollUntil(c, [&](auto& e) {
    // Only a picture that is there is taken over, so a later poll without one doesn't wipe the
    // handle found earlier.
    if (e.programFrame) all.programFrame = e.programFrame;
    for (auto& l : e.logLines) all.logLines.push_back(l);
    for (auto& o : e.offIds) all.offIds.push_back(o);
    for (auto& k : e.calls) all.calls.push_back(k);
    for (auto& t : e.tileBgs) all.tileBgs.push_back(t);
    if (!e.libraryBg.empty()) all.libraryBg = e.libraryBg, all.libraryBgWhy = e.libraryBgWhy;
    EXPECT_EQ(e.previewFrame, 0u);
    EXPECT_EQ(e.layerFrames[1], 0u);
    return c.allViewsReady();
  }));
  EXPECT_EQ(all.logLines, std::vector<std::string>{"kept"});
  EXPECT_EQ(all.offIds, std::vector<std::string>{"g1"});
  ASSERT_EQ(all.calls.size(), 1u);
  // The sender "web:a" is reported by its bare id, without the prefix.
  EXPECT_EQ(all.calls[0].first, "a");
  EXPECT_EQ(all.tileBgs, (std::vector<std::pair<int32_t, std::string>>{{4, "#fff"}}));
  EXPECT_EQ(all.libraryBg, "dark");
  EXPECT_EQ(all.libraryBgWhy, "night");
  {
    std::lock_guard lk(mu);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, "a");
    // Two frames of two channels come as four floats, left and right in turn. The line break
    // inside the text must not cut the sound short.
    EXPECT_EQ(heard[0].second, (std::vector<float>{0.25f, -0.25f, 0.25f, -0.25f}));
    EXPECT_TRUE(onReader);
  }
  // Three pictures of the program view in one poll: the third stays, the first two went back at once.
  auto counts = c.handleCounts();
  // Only the three program pictures count as received; the handles "0" and "x7" never enter the
  // sums.
  EXPECT_EQ(counts.received, 3u);
  EXPECT_EQ(counts.closed, 2u);
  ASSERT_NE(all.programFrame, 0u);
  auto t = c.takeHere(all.programFrame);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->info().width, 4u);
  // Let go before the counts and the status are checked: while this test holds the picture open,
  // the renderer can't have it back.
  t.reset();
  counts = c.handleCounts();
  EXPECT_EQ(counts.received, counts.moved + counts.closed);
  EXPECT_EQ(status(c), "lent 0") << "the renderer has every picture back";
}

// The program view's pictures can go on as they come instead of waiting for the frame loop's poll: each
// one reaches the sink on the reader thread, one the sink refuses (no engine takes it) goes back to the
// renderer. A view that feeds a lane goes on too, as a handle of its own for the engine, its newest picture
// kept opened for poll. The other views' still wait for poll, and the counts hold.
TEST_F(GfxClient, PicturesOfProgramAndOfFeedingViewsGoOnAsTheyComeAndTheOthersWaitForPoll) {
  // Seven pictures in all: four of the program view, one of the preview and two of lay0. The log
  // line comes last and tells the test that the pictures before it have been handled.
  script({"frames 3", "frames 1 preview", "frames 2 lay0", "frames 1", R"({"event":"log","line":"sent"})"});
  GfxProcessClient c;
  std::mutex mu;
  std::vector<uint64_t> sunk;
  std::vector<std::pair<int32_t, uint64_t>> fed;
  std::atomic<bool> onReader{true};
  const auto uiThread = std::this_thread::get_id();
  // Both sinks and the lane are set before start, so that not even the first picture can slip past
  // them and wait for poll.
  c.setProgramSink([&](uint64_t h) {
    std::lock_guard lk(mu);
    if (std::this_thread::get_id() == uiThread) onReader = false;
    sunk.push_back(h);
    // The first two pictures are taken and the other two refused. A refused handle must not be
    // returned here, since the client gives it back itself.
    if (sunk.size() > 2) return false;  // the engine has gone: the client gives it back
    sys::returnSharedHandle(h);  // as the engine would, once it lets the picture go
    return true;
  });
  c.setFeedSink([&](int32_t lane, uint64_t h) {
    std::lock_guard lk(mu);
    fed.emplace_back(lane, h);
    sys::returnSharedHandle(h);
    return true;
  });
  c.setFeedLane("lay0", 0);
  ASSERT_TRUE(startFake(c, tmp));
  uint64_t preview = 0, program = 0, lane = 0;
  std::shared_ptr<sys::SharedTexture> lanePicture;
  ASSERT_TRUE(pollUntil(c, [&](auto& e) {
    if (e.previewFrame) preview = e.previewFrame;
    // Or-ing keeps any handle seen in any poll, so one stray picture is enough to fail the zero
    // checks below.
    program |= e.programFrame;
    lane |= e.layerFrames[0];
    if (auto f = e.fed.find("lay0"); f != e.fed.end()) lanePicture = f->second;
    return !e.logLines.empty();
  }));
  EXPECT_EQ(program, 0u) << "no program picture waited for poll";
  EXPECT_EQ(lane, 0u) << "no lane picture waited for poll";
  ASSERT_NE(preview, 0u);
  // A handle that poll gave out belongs to the caller. Without this call the preview's picture
  // would stay lent and the sums below wouldn't meet.
  c.closeRemoteHandle(preview);
  ASSERT_TRUE(lanePicture);
  EXPECT_EQ(lanePicture->info().width, 4u);
  {
    std::lock_guard lk(mu);
    EXPECT_EQ(sunk.size(), 4u);
    // Four different handles, so no picture was offered to the sink twice.
    EXPECT_EQ(std::set<uint64_t>(sunk.begin(), sunk.end()).size(), 4u);
    EXPECT_TRUE(onReader);
    ASSERT_EQ(fed.size(), 2u);
    EXPECT_EQ(fed[0].first, 0);
    EXPECT_EQ(fed[1].second, lanePicture->id()) << "poll keeps the newest";
  }
  auto counts = c.handleCounts();
  EXPECT_EQ(counts.received, 7u);
  // Moved are the two program pictures the sink took and the two of the lane. The two refused ones
  // and the preview's make up the other three of the seven.
  EXPECT_EQ(counts.moved, 4u);
  EXPECT_EQ(counts.received, counts.moved + counts.closed);
  // The lane's picture is still open here, and "lent 0" can only come once it is let go.
  lanePicture.reset();
  // Without sinks they wait for poll again.
  c.setProgramSink(nullptr);
  c.setFeedSink(nullptr);
  EXPECT_EQ(status(c), "lent 0") << "the renderer has every picture back";
}

// Held program pictures (drawn before the page ran generation 3 of what is on air) are given back on
// arrival, on the reader thread and in poll alike; the first that shows it ends the hold.
TEST_F(GfxClient, HeldProgramPicturesAreGivenBackUntilOneShowsTheGenerationAskedFor) {
  {
    SCOPED_TRACE("sink");
    // Five pictures: two without a generation, one of generation 2, one of 3 and one without
    // again. The first three are held back; the fourth ends the hold, so the fifth passes although
    // it names no generation.
    script({"frames 2", "frames 1 program 2", "frames 1 program 3", "frames 1", R"({"event":"log","line":"sent"})"});
    GfxProcessClient c;
    std::atomic<int> sunk{0};
    c.setProgramSink([&](uint64_t h) {
      ++sunk;
      sys::returnSharedHandle(h);
      return true;
    });
    // The hold has to be in place before start, or the first pictures would go straight to the
    // sink.
    c.holdProgramUntil(3);
    ASSERT_TRUE(startFake(c, tmp));
    ASSERT_TRUE(pollUntil(c, [&](auto& e) { return !e.logLines.empty(); }));
    EXPECT_EQ(sunk.load(), 2) << "the one that shows generation 3 and the one after it";
    EXPECT_FALSE(c.programHeld());
    auto counts = c.handleCounts();
    EXPECT_EQ(counts.received, 5u);
    EXPECT_EQ(counts.received, counts.moved + counts.closed);
  }
  {
    SCOPED_TRACE("poll");
    // The same hold without a sink. No picture here reaches generation 3, so poll must hand out
    // none and the hold must still stand at the end.
    script({"frames 2", "frames 1 program 2", R"({"event":"log","line":"sent"})"});
    GfxProcessClient c;
    c.holdProgramUntil(3);
    ASSERT_TRUE(startFake(c, tmp));
    uint64_t program = 0;
    ASSERT_TRUE(pollUntil(c, [&](auto& e) {
      program |= e.programFrame;
      return !e.logLines.empty();
    }));
    EXPECT_EQ(program, 0u);
    EXPECT_TRUE(c.programHeld());
    EXPECT_EQ(status(c), "lent 0") << "the renderer has every held picture back";
  }
}

TEST_F(GfxClient, AnExitIsReportedOnceAndARendererThatIgnoresQuitIsKilled) {
  GfxProcessClient c;
  // A program that ends at once stands for a renderer that dies by itself. Poll is called in the
  // loop until the client has noticed the end.
  ASSERT_TRUE(c.start("/bin/true", "/p", 320, 180, 30, "/c", "/l", "/a", ""));
  auto end = steady_clock::now() + seconds(10);
  bool exited = false;
  while (!exited && steady_clock::now() < end) {
    c.poll();
    exited = c.takeExited();
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_TRUE(exited);
  // Asking takes the report away, so one exit can't set off two restarts.
  EXPECT_FALSE(c.takeExited());
  EXPECT_TRUE(c.isRunning()) << "until stop runs";
  c.stop();
  EXPECT_FALSE(c.isRunning());

  setenv("TAVONEL_FAKE_GFX_DEAF", "1", 1);
  ASSERT_TRUE(startFake(c, tmp));
  auto asked = steady_clock::now();
  c.stop();
  auto took = steady_clock::now() - asked;
  // Stop gives the renderer about three seconds to leave by itself; the lower bound leaves a
  // little room for timing, the upper one for a busy machine.
  EXPECT_GE(took, milliseconds(2900));
  EXPECT_LT(took, seconds(8));
  // The kill was the client's own doing and must not be reported as an exit.
  EXPECT_FALSE(c.takeExited());
  // A program that can't be run makes start fail at once and leaves the client not running.
  EXPECT_FALSE(c.start("/nonexistent/tavonel-gfx", "/p", 320, 180, 30, "/c", "/l", "/a", ""));
  EXPECT_FALSE(c.isRunning());
}

TEST(WebPageWindow, ModifiersCoordinatesAndQueue) {
  // The six flags share the bits 2 to 64, and 2 + 4 + 8 + 16 + 32 + 64 is 126. The second and
  // fourth alone give 4 + 16 = 20.
  EXPECT_EQ(tavonel::renderer::webModifiers(true, true, true, true, true, true), 126u);
  EXPECT_EQ(tavonel::renderer::webModifiers(false, true, false, true, false, false), 20u);
  // A 1920 x 1080 page shown 960 x 540 at (100, 50).
  EXPECT_EQ(tavonel::renderer::pageCoordinates(580, 320, 100, 50, 960, 540, 1920, 1080), std::make_pair(960, 540));
  // Points outside are held to the page's edge: (5000 - 100) * 2 = 9800 becomes 1919, the last
  // column, and (-10 - 50) * 2 = -120 becomes 0.
  EXPECT_EQ(tavonel::renderer::pageCoordinates(5000, -10, 100, 50, 960, 540, 1920, 1080), std::make_pair(1919, 0));
  // A page shown with no width gives 0 instead of a division by zero.
  EXPECT_EQ(tavonel::renderer::pageCoordinates(10, 10, 0, 0, 0, 540, 1920, 1080).first, 0);
  EXPECT_EQ(tavonel::renderer::pageCoordinates(10, 10, 0, 0, 100, 100, 1, 1), std::make_pair(0, 0));
  tavonel::AppState st;
  // The input's id is put into the queued message itself, which is how the request later finds its
  // web view.
  tavonel::renderer::queueWebInput(st, "in7", json{{"kind", "wheel"}, {"dy", -120}});
  ASSERT_EQ(st.webPageRequests.size(), 1u);
  EXPECT_EQ(st.webPageRequests[0].dump(), R"({"dy":-120,"id":"in7","kind":"wheel"})");
}

}  // namespace
