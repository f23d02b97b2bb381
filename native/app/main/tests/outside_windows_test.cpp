// The real program under openbox while others take its windows away, as xkill's kin, xdotool or a
// window manager that fails do: a window destroyed, withdrawn from the screen or taken into another
// client's window is forgotten the way its owner forgets one the operator closed (a page can be opened
// again), a click then acts, and SIGTERM ends the run within 5 s keeping the show, as it does in every
// state (a question or a file picker open, the engine restarting, a page busy). The window manager
// replaced, or gone and back, manages every window again.
#include <gtest/gtest.h>

#include <signal.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/main/tests/desktop_window.h"
#include "app/main/tests/program_fixture.h"
#include "app/session/project.h"
#include "app/window/tests/program_screen.h"

using namespace tavonel::testing::screen;

namespace {

constexpr uint32_t kYellow = 0xffff00;
// The main window's title under test. "Tavonel" alone would also name the screen output's window
// ("Tavonel — Stage ..."), the topmost of the two being the one found.
constexpr const char* kMainWindow = "Tavonel - TEST COPY";

class OutsideWindows : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool", "xwininfo", "openbox"}; }

  // A failed case says where the program crashed: its reports go with the test's folder.
  void TearDown() override {
    stopProgram();
    if (HasFailure()) shelltest::printCrashReports(dir / "data");
    ProgramScreen::TearDown();
  }

  // Red on Program, blue on Preview, yellow beside them; a web input and a windowed screen output of
  // Program when asked for.
  fs::path show(bool webInput, bool screenOutput) {
    json inputs = json::array();
    for (const char* c : {"red", "blue", "yellow"})
      inputs.push_back({{"id", std::string("in-") + c}, {"kind", "test"}, {"name", c},
                        {"graph", std::string("color=c=") + c + ":size=320x180:rate=25"}});
    if (webInput) inputs.push_back({{"id", "w1"}, {"kind", "web"}, {"name", "Sign-in page"}, {"url", "about:blank"}});
    json setup{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 1}};
    if (screenOutput)
      setup["outputs"] = json::array({json{{"id", "o1"}, {"enabled", true}, {"display", 1}, {"name", "Stage"},
                                           {"mode", "window"}, {"source", "program"}}});
    const fs::path file = dir / "work" / "Show.tvn";
    tavonel::writeProjectFile(file, setup, "3.0.2");
    return file;
  }

  // The first visible window whose name matches (xdotool's pattern), as an id for xdotool; "" when none
  // shows within `limit`.
  std::string visibleWindow(const std::string& pattern, std::chrono::seconds limit = 60s) {
    std::string id;
    waitUntil([&] {
      const std::string ids = run({"xdotool", "search", "--onlyvisible", "--name", pattern});
      id = ids.substr(0, ids.find('\n'));
      return !id.empty();
    }, limit);
    return id;
  }

  // A click on the yellow card's picture puts yellow on Preview (the main window's left monitor): the
  // interface takes the operator's clicks.
  ::testing::AssertionResult aClickActs(const char* when) {
    // A window manager that has just taken the window over may keep a first click for itself (to focus
    // it): the operator clicks again. It may also still be laying the window out (sizing it to the
    // screen), so the card is looked for again before each click, where it is now.
    bool onPreview = false;
    for (int attempt = 0; attempt < 3 && !onPreview; ++attempt) {
      int left = -1, top = -1;
      if (!windowOrigin(left, top)) return ::testing::AssertionFailure() << when << ": no main window\n" << log();
      // The inputs panel is in the window's lower half, whatever size the window manager gave it.
      const WindowBox box = windowBox(xvfb.display, kMainWindow);
      const int width = box.found() ? box.width : 1600, height = box.found() ? box.height : 900;
      Shot shot;
      Shot::Box card;
      const bool seen = until(shot, [&] {
        card = shot.find(kYellow, left, top + height / 2, left + width * 4 / 5, top + height * 19 / 20);
        return card.n > 150 * 60;
      }, 60s);
      if (!seen) {
        keep(std::string("outside ") + when + " without the card.png");
        return ::testing::AssertionFailure() << when << ": the yellow card is not on screen\n" << log();
      }
      click((card.x0 + card.x1) / 2, (card.y0 + card.y1) / 2);
      onPreview = until(shot, [&] { return shot.is(left + 30, top + 60, kYellow, 24); }, 20s);
    }
    keep(std::string("outside ") + when + ".png");
    if (!onPreview) return ::testing::AssertionFailure() << when << ": the click did not put yellow on Preview\n" << log();
    return ::testing::AssertionSuccess();
  }

  // SIGTERM ends the run within 5 s, as File > Quit does: the show is kept (yellow on Preview when
  // `yellowOnPreview`, the show's own Preview else) for the next start.
  ::testing::AssertionResult sigtermEndsTheRun(const char* when, bool yellowOnPreview = true) {
    const auto sent = std::chrono::steady_clock::now();
    program->terminate();
    if (!program->waitFor(5s)) {
      const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
      return ::testing::AssertionFailure() << when << ": not ended " << waited << " s after SIGTERM\n" << log();
    }
    return endedKeepingTheShow(when, yellowOnPreview);
  }

  // SIGKILL to the program's child of that name (as the kernel's out-of-memory killer would).
  bool killChild(const std::string& comm) {
    bool killed = false;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
      const std::string stat = systest::readFile(e.path() / "stat");
      const size_t open = stat.find('('), close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos || stat.substr(open + 1, close - open - 1) != comm) continue;
      int ppid = 0;
      char state = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != program->pid()) continue;
      killed = ::kill(std::atoi(e.path().filename().c_str()), SIGKILL) == 0 || killed;
    }
    return killed;
  }

  ::testing::AssertionResult endedKeepingTheShow(const char* when, bool yellowOnPreview) {
    if (program->exitCode() != 0)
      return ::testing::AssertionFailure() << when << ": exit code " << program->exitCode().value_or(-1) << "\n" << log();
    if (count(kClosingLine) != 1) return ::testing::AssertionFailure() << when << ": no orderly close\n" << log();
    const json saved = json::parse(systest::readFile(dir / "data" / "settings.json"), nullptr, false);
    const int preview = saved.is_object() ? saved.value("previewIndex", -1) : -1;
    if (preview != (yellowOnPreview ? 2 : 1))
      return ::testing::AssertionFailure() << when << ": the working session has Preview " << preview << "\n" << log();
    return ::testing::AssertionSuccess();
  }
};

// How a window is taken away from outside, and which window.
struct Taking {
  const char* name;
  const char* how;       // xdotool's command
  const char* open;      // TAVONEL_OPEN_WINDOW
  const char* window;    // its name, as xdotool's pattern
  const char* noticed;   // what the log says of it
  bool web = false, output = false;
  const char* stage = nullptr;  // TAVONEL_GFX_STAGE
};

std::ostream& operator<<(std::ostream& o, const Taking& t) { return o << t.name; }

class TakenFromOutside : public OutsideWindows, public ::testing::WithParamInterface<Taking> {};

TEST_P(TakenFromOutside, TheWindowIsForgottenAClickActsAndSigtermEndsTheRunKeepingTheShow) {
  const Taking& t = GetParam();
  pastFirstRun({{"tours", {{"off", true}}}});
  std::map<std::string, std::string> env{{"TAVONEL_OPEN_WINDOW", t.open}};
  if (t.stage) env["TAVONEL_GFX_STAGE"] = t.stage;
  ASSERT_TRUE(startProgram(show(t.web, t.output), env));
  ASSERT_TRUE(xvfb.programWindowShown()) << log();
  const std::string id = visibleWindow(t.window);
  ASSERT_FALSE(id.empty()) << t.window << " never showed\n" << log();

  std::vector<std::string> argv{"xdotool", t.how, id};
  // Into another client's window: the main window's, below the window manager's frames.
  if (std::string(t.how) == "windowreparent") argv.push_back(visibleWindow(tavonel::testing::kMainWindowTitle));
  run(argv);
  ASSERT_TRUE(waitForLog(t.noticed, 60s)) << log();

  // The page still standing over the switcher goes aside, as the operator would put it (a page minimised
  // takes the main window with it).
  if (t.stage) run({"xdotool", "search", "--onlyvisible", "--name", "^Graphics", "windowmove", "1880", "0"});
  EXPECT_TRUE(aClickActs(t.name));
  if (std::string(t.open) == "settings") {
    // The page opens again, in a window of its own: the gear at the status bar's right end asks for it.
    int left = -1, top = -1;
    ASSERT_TRUE(windowOrigin(left, top));
    click(left + 1600 - 19, top + 900 - 14);
    EXPECT_FALSE(visibleWindow("^Settings", 60s).empty()) << "Settings opens again\n" << log();
  }
  EXPECT_TRUE(sigtermEndsTheRun(t.name));
  EXPECT_EQ(count("CRASH"), 0u) << log();
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, TakenFromOutside,
    ::testing::Values(
        Taking{"settings destroyed", "windowclose", "settings", "^Settings",
               "window settings: its window was destroyed from outside; the page is closed"},
        Taking{"settings withdrawn", "windowunmap", "settings", "^Settings",
               "window settings: its window was withdrawn from the screen from outside; the page is closed"},
        // The window manager, seeing its window go, may put it back on the desktop withdrawn before the
        // program looks: either way it is taken away.
        Taking{"settings taken into another window", "windowreparent", "settings", "^Settings",
               "window settings: its window was "},
        Taking{"system check destroyed", "windowclose", "syscheck", "System Check$",
               "window syscheck: its window was destroyed from outside; the page is closed"},
        Taking{"web page window destroyed", "windowclose", "webpage:w1", "^Sign-in page",
               "web page window: its window was destroyed from outside; it is closed", true},
        Taking{"screen output destroyed", "windowclose", "", "Stage \\(Program\\)$",
               "screen output o1|1: its window was destroyed from outside; the output is closed", false, true},
        Taking{"graphics stage destroyed", "windowclose", "graphics", "^Graphics stage$",
               "graphics stage: its window was destroyed from outside; the stage is left", false, false,
               "fullscreen@2"}),
    [](const ::testing::TestParamInfo<Taking>& i) {
      std::string n;
      for (const char* c = i.param.name; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return n;
    });

// The main window destroyed from outside ends the run as a close signal does: the show is kept, nobody
// is asked.
TEST_F(OutsideWindows, TheMainWindowDestroyedFromOutsideEndsTheRunKeepingTheShow) {
  pastFirstRun({{"tours", {{"off", true}}}});
  ASSERT_TRUE(startProgram(show(false, false)));
  ASSERT_TRUE(xvfb.programWindowShown()) << log();
  ASSERT_TRUE(aClickActs("before the main window goes"));
  const auto sent = std::chrono::steady_clock::now();
  run({"xdotool", "windowclose", visibleWindow(tavonel::testing::kMainWindowTitle)});
  ASSERT_TRUE(program->waitFor(5s)) << "not ended 5 s after its window went\n" << log();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 5s);
  EXPECT_TRUE(endedKeepingTheShow("main window destroyed", true));
  EXPECT_EQ(count("the main window was destroyed from outside; the show is kept and the program closes"), 1u) << log();
}

// The display server gone (it crashed, or was ended under the program): the run ends at once with a
// line saying so and no crash report, the show standing as the last frame left it.
TEST_F(OutsideWindows, TheDisplayServerGoneEndsTheRunWithoutACrashKeepingTheShow) {
  pastFirstRun({{"tours", {{"off", true}}}});
  ASSERT_TRUE(startProgram(show(false, false)));
  ASSERT_TRUE(xvfb.programWindowShown()) << log();
  ASSERT_TRUE(aClickActs("before the display goes"));
  xvfb.child->kill();
  xvfb.child->waitFor(10s);
  ASSERT_TRUE(program->waitFor(10s)) << "not ended 10 s after its display went\n" << log();
  EXPECT_EQ(program->exitCode(), std::optional<int>(1)) << "ended by a signal, or as if all were well\n" << log();
  EXPECT_EQ(count("window: the connection to the display was lost"), 1u) << log();
  EXPECT_EQ(count("CRASH"), 0u) << log();
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(dir / "data" / "crashes", ec) || !fs::exists(dir / "data" / "crashes")) << "a crash report";
  const json saved = json::parse(systest::readFile(dir / "data" / "settings.json"), nullptr, false);
  EXPECT_EQ(saved.is_object() ? saved.value("previewIndex", -1) : -1, 2) << "the working session as it stood";
}

// The window manager replaced (openbox --replace), then gone and back: every window of the program is
// framed again (a minimised page among them), and clicks act throughout.
TEST_F(OutsideWindows, EveryWindowIsManagedAgainAcrossAReplacedWindowManager) {
  pastFirstRun({{"tours", {{"off", true}}}});
  ASSERT_TRUE(startProgram(show(false, true), {{"TAVONEL_OPEN_WINDOW", "settings"}}));
  ASSERT_TRUE(xvfb.programWindowShown()) << log();
  ASSERT_FALSE(visibleWindow("^Settings").empty()) << log();
  ASSERT_FALSE(visibleWindow("Stage \\(Program\\)$").empty()) << log();
  ASSERT_TRUE(minimiseWindow(xvfb.display, "Settings"));
  const std::vector<std::string> ours{kMainWindow, "Settings", "Tavonel \xe2\x80\x94 Stage"};
  const auto allManaged = [&] {
    for (const std::string& w : ours)
      if (!managedByWindowManager(xvfb.display, w)) return false;
    return true;
  };
  ASSERT_TRUE(waitUntil(allManaged, 30s)) << log();

  sys::SpawnOptions quiet{.err = sys::Stdio::Null, .env = {{"DISPLAY", xvfb.display}}};
  auto replacing = sys::spawn({sys::findProgram("openbox"), "--replace", "--sm-disable"}, quiet);
  ASSERT_TRUE(replacing) << replacing.error;
  std::unique_ptr<sys::Child> manager = std::move(*replacing);
  ASSERT_TRUE(xvfb.manager->waitFor(30s)) << "the first window manager gave way";
  EXPECT_TRUE(waitUntil(allManaged, 30s)) << "managed by the new window manager\n" << log();
  // Its minimised page (and the main window, minimised with it) comes back from the task bar of the new
  // one; it and the screen output go aside to let the switcher be clicked.
  ASSERT_TRUE(activateWindow(xvfb.display, "Settings"));
  EXPECT_FALSE(visibleWindow("^Settings", 30s).empty()) << log();
  // The window manager moves them in its own time (as far right as it lets them): a click made
  // before they went would land on them.
  const char* const aside[] = {"Settings", "Tavonel \xe2\x80\x94 Stage"};
  int wasAt[2] = {};
  for (int i = 0; i < 2; ++i) wasAt[i] = windowBox(xvfb.display, aside[i]).x;
  for (const char* w : {"^Settings", "Stage \\(Program\\)$"})
    run({"xdotool", "search", "--onlyvisible", "--name", w, "windowmove", "1880", "0"});
  EXPECT_TRUE(waitUntil([&] {
    for (int i = 0; i < 2; ++i)
      if (const WindowBox b = windowBox(xvfb.display, aside[i]); b.found() && b.x <= wasAt[i]) return false;
    return true;
  }, 30s)) << "the pages went aside\n" << log();
  EXPECT_TRUE(aClickActs("under the new window manager"));

  // Gone (it died): the windows stay on the desktop, unframed, and clicks act; back: framed again.
  manager->kill();
  manager->waitFor(10s);
  EXPECT_TRUE(waitUntil([&] { return !managedByWindowManager(xvfb.display, kMainWindow); }, 30s));
  click(10, 10);  // the pointer leaves the yellow card, and comes to it again below
  auto again = sys::spawn({sys::findProgram("openbox"), "--sm-disable"}, quiet);
  ASSERT_TRUE(again) << again.error;
  manager = std::move(*again);
  EXPECT_TRUE(waitUntil(allManaged, 30s)) << "managed by the window manager that came back\n" << log();
  EXPECT_EQ(count("from outside"), 0u) << "none of this is a window taken away\n" << log();
  EXPECT_TRUE(sigtermEndsTheRun("after the window manager came back"));
  manager->terminate();
  manager->waitFor(10s);
}

// SIGTERM while the program waits for the operator or is busy: it ends within 5 s all the same, keeping
// the show.
TEST_F(OutsideWindows, SigtermEndsTheRunWhileAQuestionIsOpen) {
  pastFirstRun({{"tours", {{"off", true}}}});
  ASSERT_TRUE(startProgram(show(false, false)));
  ASSERT_TRUE(xvfb.programWindowShown()) << log();
  ASSERT_TRUE(aClickActs("before the question"));
  // The window's close button on a changed show asks whether to save it.
  ASSERT_TRUE(closeWindow(xvfb.display, "Tavonel"));
  ASSERT_TRUE(waitForLog("[info] question: Save your changes?", 30s)) << log();
  EXPECT_TRUE(sigtermEndsTheRun("a question open"));
}

TEST_F(OutsideWindows, SigtermEndsTheRunWhileAFilePickerIsOpenInThePageThatAskedForIt) {
  pastFirstRun({{"tours", {{"off", true}}}});
  ASSERT_TRUE(startProgram(show(false, false), {{"TAVONEL_OPEN_WINDOW", "stingers"}}));
  ASSERT_TRUE(xvfb.programWindowShown()) << log();
  ASSERT_FALSE(visibleWindow("^Stinger videos").empty()) << log();
  int left = -1, top = -1;
  ASSERT_TRUE(windowOrigin(left, top, "^Stinger videos")) << log();
  // Stinger 1's "Choose...": without a dialog program the picker is drawn in the page's own window,
  // which stays in front of the main window.
  Shot shot;
  const auto pickerShows = [&] {
    // The picker's frame (the interface's darkest colour, which the page itself barely has) inside the
    // page's window.
    const Shot::Box frame = shot.find(0x0d1116, left, top, left + 680, top + 640, 1);
    return frame.n > 15000 && frame.x1 - frame.x0 > 400 && frame.y1 - frame.y0 > 300;
  };
  for (int attempt = 0; attempt < 3 && !(screenshot(shot) && pickerShows()); ++attempt) {
    click(left + 431, top + 100);
    until(shot, pickerShows, 20s);
  }
  keep("outside picker in its page.png");
  ASSERT_TRUE(pickerShows()) << "the picker over the Stinger videos page\n" << log();
  EXPECT_FALSE(visibleWindow("^Stinger videos", 5s).empty()) << "the page stays on screen";
  EXPECT_TRUE(sigtermEndsTheRun("a file picker open", false));
}

TEST_F(OutsideWindows, SigtermEndsTheRunWhileTheEngineRestarts) {
  pastFirstRun({{"tours", {{"off", true}}}});
  ASSERT_TRUE(startProgram(show(false, false)));
  ASSERT_TRUE(xvfb.programWindowShown()) << log();
  ASSERT_TRUE(aClickActs("before the engine stops"));
  ASSERT_TRUE(killChild("tavonel-engine"));
  ASSERT_TRUE(waitForLog("engine stopped unexpectedly", 30s)) << log();
  EXPECT_TRUE(sigtermEndsTheRun("the engine restarting"));
}

TEST_F(OutsideWindows, SigtermEndsTheRunWhileThePageOfTheSystemCheckRunsIt) {
  pastFirstRun({{"tours", {{"off", true}}}});
  ASSERT_TRUE(startProgram(show(false, false), {{"TAVONEL_OPEN_WINDOW", "syscheck"}}));
  ASSERT_TRUE(waitForLog("[info] system check: running", 90s)) << log();
  EXPECT_TRUE(sigtermEndsTheRun("the system check running", false));
  EXPECT_EQ(count("system check: done"), 0u) << "it was still running when the signal came\n" << log();
}

}  // namespace
