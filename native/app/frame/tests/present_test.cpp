// The frame's rhythm and its bookkeeping: the pacing wait, frame periods with the parts of the worst
// frame, the 10 s summary line, and the answers a test copy gives to prompts.
#include <gtest/gtest.h>

#include "app/frame/interface_phase.h"
#include "app/frame/present.h"
#include "app/session/prompt.h"
#include "app/window/image.h"

#include <functional>
#include <vector>

#include "sys/clock.h"

using namespace std::chrono_literals;

TEST(Pacing, WaitsOnlyForWhatIsLeftOfTheFramePeriodAndNeverLong) {
  const sys::Instant end = sys::Instant{} + 1h;
  struct Row {
    std::chrono::microseconds since;  // now minus the last frame's end
    std::chrono::microseconds wait;
  };
  const Row rows[] = {
      {0us, 16600us},         // a frame that took no time waits the whole period
      {10000us, 6600us},
      {16099us, 501us},
      {16100us, 0us},         // 500 us left: not worth a wait
      {16300us, 0us},         // 300 us left
      {16600us, 0us},
      {40000us, 0us},         // late frames never wait
      {-100000us, 50000us},   // a clock that went back cannot freeze the interface
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.since.count());
    EXPECT_EQ(tavonel::pacingWait(end, end + r.since), std::chrono::nanoseconds(r.wait));
  }
}

TEST(Pacing, AQuietInterfaceWaitsForNewsOneEngineFrameAtMost) {
  const sys::Instant end = sys::Instant{} + 1h;
  struct Row {
    std::chrono::microseconds period, since, wait;
  };
  const Row rows[] = {
      {33333us, 0us, 33333us},       // 30 frames a second: a whole engine frame
      {33333us, 20000us, 13333us},
      {33333us, 33000us, 0us},       // less than 500 us left
      {40000us, 5000us, 35000us},    // 25 frames a second
      {100000us, 0us, 50000us},      // never longer than 50 ms, however slow the engine
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.period.count());
    SCOPED_TRACE(r.since.count());
    EXPECT_EQ(tavonel::pacingWait(end, end + r.since, r.period), std::chrono::nanoseconds(r.wait));
  }
}

TEST(Pacing, OnlyAPictureThatMovesByItselfKeepsTheFullRate) {
  struct Row {
    bool moved, news, lost;
    std::chrono::milliseconds sinceInput;
    bool waits;
  };
  const Row rows[] = {
      {false, false, false, 1000ms, true},   // nothing moved: wait for news
      {true, true, false, 1000ms, true},     // moved because news came (a new picture, meters): wait for more
      {true, false, false, 1000ms, false},   // moved with nothing behind it: an animation
      {false, false, true, 1000ms, false},   // the window lost its picture
      {false, true, false, 100ms, false},    // just after an event, what it did may still settle
      {false, false, false, 250ms, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.moved << r.news << r.lost << r.sinceInput.count());
    EXPECT_EQ(tavonel::waitsForNews(r.moved, r.news, r.lost, r.sinceInput), r.waits);
  }
}

TEST(Pacing, TheWindowDrawsNoFasterThanItsPicturesAndGivesWayWhileProgramRunsLate) {
  struct Row {
    std::chrono::microseconds engine, sinceInput;
    bool moving, strained;
    std::chrono::microseconds period;
  };
  const Row rows[] = {
      {33333us, 1s, false, false, 33333us},    // monitors only: the engine's 30 pictures a second
      {16667us, 1s, false, false, 16667us},    // a 60 fps show
      {8333us, 1s, false, false, 16600us},     // never faster than the full rate
      {200000us, 1s, false, false, 50000us},   // a slow show still draws 20 frames a second
      {33333us, 1s, true, false, 16600us},     // an animation keeps the full rate
      {33333us, 100ms, false, false, 16600us}, // just after the operator acted
      {33333us, 1s, false, true, 100000us},    // Program runs late: ten frames a second
      {33333us, 1s, true, true, 100000us},     // an animation gives way with the rest
      {33333us, 249ms, false, true, 16600us},  // but not the operator's moment
      {33333us, 250ms, false, true, 100000us},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.engine.count() << " " << r.sinceInput.count() << r.moving << r.strained);
    EXPECT_EQ(tavonel::framePeriod(r.engine, r.sinceInput, r.moving, r.strained), sys::Nanos(r.period));
  }
}

TEST(Pacing, GivingWayTheWindowWaitsAtLeastAsLongAsItsLastFrameTook) {
  struct Row {
    std::chrono::milliseconds busy, sinceInput;
    bool strained;
    std::chrono::milliseconds period;
  };
  const Row rows[] = {
      {30ms, 1s, true, 100ms},     // a quick frame: ten frames a second
      {50ms, 1s, true, 100ms},
      {80ms, 1s, true, 160ms},     // a slow one is followed by as long a wait
      {150ms, 1s, true, 300ms},
      {400ms, 1s, true, 600ms},    // the wait is never longer than 200 ms
      {80ms, 1s, false, 33ms},     // a machine with time to spare does not hold the window back
      {80ms, 100ms, true, 16ms},   // nor does Program's strain hold back the operator's moment
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.busy.count() << " " << r.sinceInput.count() << r.strained);
    const auto period = tavonel::framePeriod(33333us, r.sinceInput, false, r.strained, r.busy);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(period), r.period);
  }
}

TEST(Pacing, TheOperatorsEventEndsTheWaitForTheFramePeriodAtOnce) {
  sys::FakeClock clock;
  const sys::Instant end = clock.now();
  std::vector<int> asked;
  int eventAt = -1;  // the wait (by its number) in which the operator's event comes; -1: none
  const auto wait = [&](int ms) {
    asked.push_back(ms);
    if (static_cast<int>(asked.size()) - 1 == eventAt) {
      clock.advance(std::chrono::milliseconds(ms / 2));
      return true;
    }
    clock.advance(std::chrono::milliseconds(ms));
    return false;
  };
  // No event: the whole period in waits of at most 50 ms.
  EXPECT_FALSE(tavonel::waitForFramePeriod(clock, end, 160ms, wait));
  EXPECT_EQ(asked, (std::vector<int>{50, 50, 50, 10}));
  EXPECT_EQ(clock.now() - end, 160ms);
  // An event in the second wait: nothing more is waited for.
  asked.clear();
  eventAt = 1;
  const sys::Instant next = clock.now();
  EXPECT_TRUE(tavonel::waitForFramePeriod(clock, next, 160ms, wait));
  EXPECT_EQ(asked, (std::vector<int>{50, 50}));
  EXPECT_EQ(clock.now() - next, 75ms);
  // A frame that took its whole period does not wait at all.
  asked.clear();
  EXPECT_FALSE(tavonel::waitForFramePeriod(clock, clock.now() - 160ms, 160ms, wait));
  EXPECT_TRUE(asked.empty());
}

TEST(Pacing, ProgramRunsLateFromASecondWithLateTicksUntilFiveCalmSeconds) {
  tavonel::ProgramStrain strain;
  const sys::Instant t0 = sys::Instant{} + 1h;
  EXPECT_FALSE(strain.strained(t0)) << "nothing known: nothing to give way to";
  strain.note(1000, 0, t0);
  EXPECT_FALSE(strain.strained(t0));
  strain.note(2000, 3, t0 + 1s);
  EXPECT_TRUE(strain.strained(t0 + 1s));
  // The same second's figures, seen again by every frame, do not start the hold again.
  strain.note(2000, 3, t0 + 4s);
  strain.note(3000, 0, t0 + 5500ms);
  EXPECT_TRUE(strain.strained(t0 + 5999ms));
  EXPECT_FALSE(strain.strained(t0 + 6s)) << "five seconds without a late tick";
  // Figures that stop coming (the engine gone) end the giving way too.
  strain.note(4000, 1, t0 + 10s);
  EXPECT_TRUE(strain.strained(t0 + 14s));
  EXPECT_FALSE(strain.strained(t0 + 15s));
}

TEST(FrameTiming, PeriodsRunFromMarkToMarkAndTheWorstKeepsItsParts) {
  tavonel::FrameTiming tm;
  const sys::Instant t0 = sys::Instant{} + 1h;
  auto frame = [&](sys::Instant start, double a, double b, double c, double d, double e) {
    auto at = [&](double ms) { return start + std::chrono::duration_cast<sys::Nanos>(std::chrono::duration<double, std::milli>(ms)); };
    tm.markA = at(a);
    tm.markB = at(b);
    tm.markC = at(c);
    tm.markD = at(d);
    tm.markE = at(e);
    return tavonel::recordFramePeriod(tm);
  };
  EXPECT_FALSE(frame(t0, 1, 2, 3, 4, 16.6));  // the first frame has no earlier mark
  EXPECT_TRUE(tm.periods.empty());
  EXPECT_TRUE(frame(t0 + 16600us, 1, 3, 8, 9, 16.6));
  EXPECT_TRUE(frame(t0 + 33200us, 2, 12, 20, 22, 30));  // a slow frame
  ASSERT_EQ(tm.periods.size(), 2u);
  EXPECT_NEAR(tm.periods[0], 16.6, 1e-6);
  EXPECT_NEAR(tm.periods[1], 30, 1e-6);
  EXPECT_NEAR(tm.worst, 30, 1e-6);
  // switcher B-A, ui+render C-B, present D-C, windows E-D, other: the period outside A..E
  const double parts[] = {10, 8, 2, 8, 2};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(tm.worstParts[i], parts[i], 1e-6) << i;
}

TEST(FrameTiming, TheSummaryNamesCountMedianNinetyFifthAndWorst) {
  std::vector<double> periods;
  for (int i = 20; i >= 1; --i) periods.push_back(15.0 + i * 0.1);  // 15.1 .. 17.0, unsorted
  const double parts[] = {1.25, 2.5, 10, 0.5, 1};
  EXPECT_EQ(tavonel::timingSummary(periods, parts),
            "ui frames (10 s): 20, period p50 16.1 / p95 17.0 / worst 17.0 ms (worst: switcher 1.2, ui+render 2.5, "
            "present 10.0, windows 0.5, other 1.0)");
  EXPECT_EQ(tavonel::timingSummary(periods, parts, 7),
            "ui frames (10 s): 20, period p50 16.1 / p95 17.0 / worst 17.0 ms (worst: switcher 1.2, ui+render 2.5, "
            "present 10.0, windows 0.5, other 1.0), 7 drawn");
  EXPECT_EQ(tavonel::timingSummary({}, parts), "");
}

TEST(TestCopyAnswers, APendingPromptIsAnsweredAfterASecondWithTheButtonClamped) {
  struct Row {
    const char* answer;
    double secondFrame;  // interface seconds of the second look; the first is at 10
    int expected;        // -1: not answered
  };
  const Row rows[] = {
      {"1", 11.01, 1}, {"7", 11.5, 2}, {"-3", 11.5, 0}, {"1", 11.0, -1}, {"", 20, -1}, {"12345678", 20, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.answer) + " at " + std::to_string(r.secondFrame));
    tavonel::Prompt p;
    p.title = "Save your changes?";
    p.buttons = {"Save", "Don't save", "Cancel"};
    double since = -1;
    tavonel::answerPromptForTest(p, r.answer, 10, since);
    EXPECT_EQ(p.answer, -1);
    tavonel::answerPromptForTest(p, r.answer, r.secondFrame, since);
    EXPECT_EQ(p.answer, r.expected);
  }
  // No prompt waiting, or one already answered: nothing changes.
  tavonel::Prompt none;
  double since = -1;
  tavonel::answerPromptForTest(none, "1", 10, since);
  tavonel::answerPromptForTest(none, "1", 20, since);
  EXPECT_EQ(none.answer, -1);
}

namespace {

// A context whose font atlas is built and is texture 1.
void startContext() {
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
}

// One interface frame without a window: the draw data the present step would get.
const ImDrawData* drawFrame(const std::function<void()>& body) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(800, 600);
  io.DeltaTime = 1.f / 60;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("##view", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
  body();
  ImGui::End();
  ImGui::Render();
  return ImGui::GetDrawData();
}

}  // namespace

TEST(UnchangedPictures, OnlyTheSamePictureFromStillTexturesIsLeftUndrawn) {
  startContext();
  const std::vector<ImTextureID> still{reinterpret_cast<ImTextureID>(1), reinterpret_cast<ImTextureID>(7)};
  bool onlyStill = false;
  auto signature = [&](const std::function<void()>& body) {
    return tavonel::pictureSignature(drawFrame(body), still, onlyStill);
  };

  const auto a = signature([] { ImGui::TextUnformatted("Video engine: running"); });
  EXPECT_TRUE(onlyStill);
  EXPECT_EQ(signature([] { ImGui::TextUnformatted("Video engine: running"); }), a);
  EXPECT_NE(signature([] { ImGui::TextUnformatted("Video engine: restarting"); }), a);
  EXPECT_NE(signature([] {
              ImGui::SetCursorPos(ImVec2(1, 0));
              ImGui::TextUnformatted("Video engine: running");
            }),
            a);
  // A still picture (the wordmark) keeps the frame still; any other texture may change under the same
  // draw data, so it is drawn every frame.
  signature([] { ImGui::Image(reinterpret_cast<ImTextureID>(7), ImVec2(64, 16)); });
  EXPECT_TRUE(onlyStill);
  signature([] { ImGui::Image(reinterpret_cast<ImTextureID>(9), ImVec2(64, 16)); });
  EXPECT_FALSE(onlyStill);
  ImGui::DestroyContext();
}

TEST(UnchangedPictures, APageWindowIsDrawnAgainOnlyWhenWhatItShowsCouldHaveChanged) {
  startContext();
  const std::vector<ImTextureID> still{reinterpret_cast<ImTextureID>(1)};
  tavonel::PageWindowShown shown;
  bool moved = false;
  auto frame = [&](const std::function<void()>& body) {
    return tavonel::pageNeedsDrawing(drawFrame(body), still, shown, moved);
  };
  const auto text = [] { ImGui::TextUnformatted("Audio Mixer"); };
  const auto picture = [] { ImGui::Image(reinterpret_cast<ImTextureID>(9), ImVec2(64, 36)); };

  EXPECT_TRUE(frame(text)) << "a new window has nothing on it yet";
  shown.lost = false;  // the window draws it
  EXPECT_FALSE(frame(text));
  EXPECT_TRUE(frame([] { ImGui::TextUnformatted("Audio Mixer: 2 channels"); }));
  EXPECT_TRUE(moved);
  shown.lost = true;  // covered and shown again
  EXPECT_TRUE(frame([] { ImGui::TextUnformatted("Audio Mixer: 2 channels"); }));
  EXPECT_FALSE(moved);
  shown.lost = false;

  // A picture's texture may take new pixels under the same draw data: a page showing one is drawn
  // again after an upload it cannot place, and a page of text alone is not.
  frame(picture);
  EXPECT_FALSE(frame(picture));
  tavonel::noteTextureUpload();
  EXPECT_TRUE(frame(picture));
  EXPECT_FALSE(moved);
  EXPECT_FALSE(frame(picture));
  frame(text);
  tavonel::noteTextureUpload();
  EXPECT_FALSE(frame(text));
  ImGui::DestroyContext();
}
