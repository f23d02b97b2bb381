// The status bar: its figures from the engine's "switcher_stats" and the usage samplers, the warning
// limits at 30 and 29.97 frames a second, statistics going stale after 3000 ms, the engine's state
// while it does not run, and figures that do not fit being left out in the harness.
#include <gtest/gtest.h>

#include <chrono>

#include "app/mainwindow/status_bar.h"
#include "app/services/recording/recording_control.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/shell/fonts.h"
#include "app/shell/usage.h"
#include "app/ui/kit/tests/view_harness.h"
#include "sys/clock.h"

using tavonel::AppState;
namespace ui = tavonel::ui;
namespace kit = tavonel::ui::kit;

namespace {

constexpr const char* kDash = "\xe2\x80\x94";

class StatusBar : public ::testing::Test {
 protected:
  sys::FakeClock clock;
  tavonel::EngineClient engine{tavonel::unavailableTextureOpener(), clock};
  AppState st;
  tavonel::platform::CpuUsage cpu;
  tavonel::platform::GpuMemoryUsage gpu;

  double nowMs() const { return std::chrono::duration<double, std::milli>(clock.now().time_since_epoch()).count(); }
  ui::StatusSources sources(const tavonel::EngineClient* e) {
    ui::StatusSources s;
    s.engine = e;
    s.nowMs = nowMs();
    s.cpu = &cpu;
    s.gpu = &gpu;
    return s;
  }
  void stats(int frames, double renderMs, int repeats = 0, int skips = 0) {
    engine.handleEvent({{"event", "switcher_stats"}, {"frames", frames}, {"late", 2}, {"render_ms", renderMs},
                        {"worst_ms", 40.5}, {"repeats", repeats}, {"skips", skips}, {"vram_mb", 0},
                        {"vram_budget_mb", 0}});
  }
  const ui::StatusFigure& figure(const std::vector<ui::StatusFigure>& all, const std::string& label) {
    for (const ui::StatusFigure& f : all)
      if (f.label == label) return f;
    static ui::StatusFigure none;
    ADD_FAILURE() << "no figure " << label;
    return none;
  }
};

TEST_F(StatusBar, FrameAndRenderWarningsFollowTheFrameRate) {
  engine.handleEvent({{"event", "ready"}});
  struct Case {
    int num, den, frames;
    double renderMs;
    bool framesWarn, renderWarn;
  };
  const Case cases[] = {
      {30, 1, 28, 33.0, true, false},  {30, 1, 29, 34.0, false, true},     // limits 28.5 frames, 33.3 ms
      {30000, 1001, 28, 33.36, true, false}, {30000, 1001, 29, 33.4, false, true},  // 28.47 and 33.37
      {30, 0, 28, 34.0, true, true},   // no denominator: 30 a second
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.num << "/" << c.den << " " << c.frames << " " << c.renderMs);
    st.programFpsNum = c.num;
    st.programFpsDen = c.den;
    stats(c.frames, c.renderMs);
    const auto all = ui::statusFigures(st, sources(&engine));
    EXPECT_EQ(figure(all, "EX FPS:").value, std::to_string(c.frames));
    EXPECT_EQ(figure(all, "EX FPS:").warning, c.framesWarn);
    EXPECT_EQ(figure(all, "Render Time:").warning, c.renderWarn);
  }
  const ui::StatusLimits l = ui::statusLimits(30000, 1001);
  EXPECT_NEAR(l.minFrames, 28.47, 0.005);
  EXPECT_NEAR(l.maxRenderMs, 33.37, 0.005);
}

TEST_F(StatusBar, StatisticsShowFor3000MsAndTheJudderMarkNeedsRepeatsAndSkips) {
  engine.handleEvent({{"event", "ready"}});
  stats(30, 12.4, 1, 1);
  auto all = ui::statusFigures(st, sources(&engine));
  EXPECT_EQ(figure(all, "Render Time:").value, "12 ms");
  EXPECT_NE(figure(all, "EX FPS:").tooltip.find("1 repeats / 1 skips this second (judder)"), std::string::npos);
  for (auto [repeats, skips] : {std::pair{1, 0}, std::pair{0, 1}}) {
    stats(30, 12, repeats, skips);
    EXPECT_EQ(figure(ui::statusFigures(st, sources(&engine)), "EX FPS:").tooltip.find("judder"), std::string::npos);
  }
  clock.advance(std::chrono::milliseconds(3000));
  EXPECT_EQ(figure(ui::statusFigures(st, sources(&engine)), "EX FPS:").value, "30");
  clock.advance(std::chrono::milliseconds(1));
  all = ui::statusFigures(st, sources(&engine));
  EXPECT_EQ(figure(all, "EX FPS:").value, kDash);
  EXPECT_FALSE(figure(all, "EX FPS:").warning);
  EXPECT_EQ(figure(all, "Render Time:").value, kDash);
  EXPECT_EQ(all.back().label, "Total:");  // a running engine ends the row before "Engine:"
  // A running engine that stopped ticking is said, in the warning colour, until it ticks again.
  ui::StatusSources silent = sources(&engine);
  silent.engineStatus = "not responding";
  all = ui::statusFigures(st, silent);
  EXPECT_EQ(all.back().label, "Engine:");
  EXPECT_EQ(all.back().value, "not responding");
  EXPECT_TRUE(all.back().warning);
}

TEST_F(StatusBar, EngineStateAndUsageFigures) {
  // Not started: its state in the warning colour; no engine client at all: "not found".
  auto all = ui::statusFigures(st, sources(&engine));
  EXPECT_EQ(all.back().label, "Engine:");
  EXPECT_EQ(all.back().value, "not started");
  EXPECT_TRUE(all.back().warning);
  EXPECT_EQ(ui::statusFigures(st, sources(nullptr)).back().value, "not found");
  EXPECT_EQ(figure(all, "EX FPS:").value, kDash);

  EXPECT_EQ(figure(all, "GPU Mem:").value, kDash);  // not sampled yet
  // Sampled, and no graphics card memory to read: a figure will never come.
  gpu.initTried = true;
  EXPECT_EQ(figure(ui::statusFigures(st, sources(&engine)), "GPU Mem:").value, "unavailable");
  EXPECT_FALSE(figure(ui::statusFigures(st, sources(&engine)), "GPU Mem:").warning);
  gpu.adapterMemory = 4096ull << 20;
  EXPECT_EQ(figure(all, "CPU Tavonel:").value, kDash);
  cpu.programPercent = 90;
  cpu.systemPercent = 89;
  gpu.usedPercent = 35;
  gpu.usedMiB = 1400;
  gpu.totalMiB = 4096;
  gpu.programMiB = 300;
  all = ui::statusFigures(st, sources(&engine));
  EXPECT_EQ(figure(all, "CPU Tavonel:").value, "90 %");
  EXPECT_TRUE(figure(all, "CPU Tavonel:").warning);
  EXPECT_FALSE(figure(all, "Total:").warning);
  EXPECT_EQ(figure(all, "GPU Mem:").value, "35 %");
  EXPECT_EQ(figure(all, "GPU Mem:").tooltip,
            "Graphics card memory in use, all apps: 1400 MB of 4096 MB (35 %).\nTavonel's share: about 300 MB.");
}

TEST_F(StatusBar, DrawsTheEngineStateInRedAndLeavesOutWhatDoesNotFit) {
  mwtest::Harness h(ImVec2(1600, 200));
  auto draw = [&](float width) {
    return [&, width] {
      mwtest::inWindow("Switcher", [&] {
        ui::StatusSources s = sources(&engine);
        s.engineStatus = "not started";
        ui::drawStatusBar(st, s, ImVec2(0, 100), width, 26);
      });
    };
  };
  const ImU32 red = kit::colour(kit::tokens.pgm);
  h.frame(draw(1600));
  EXPECT_TRUE(mwtest::drewColourIn(red, ImVec2(0, 100), ImVec2(1600, 126)));
  // Too narrow for the engine's state: it is left out, the bar draws what fits.
  h.frame(draw(560));
  EXPECT_FALSE(mwtest::drewColourIn(red, ImVec2(0, 100), ImVec2(560, 126)));
  EXPECT_TRUE(mwtest::drewColourIn(kit::colour(kit::tokens.textDim), ImVec2(0, 100), ImVec2(200, 126)));

  // The two icon buttons raise their requests.
  h.click(ImVec2(1600 - 6 - 12, 113), draw(1600));
  EXPECT_EQ(st.requests.takeTexts(), std::vector<std::string>{"settings"});
  h.click(ImVec2(1600 - 6 - 24 - 4 - 12, 113), draw(1600));
  EXPECT_EQ(st.requests.take<tavonel::ProgramScreenshot>().size(), 1u);
}

}  // namespace
