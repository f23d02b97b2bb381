// The page host with real windows: the main window and the pages' own windows on a private X server
// with a window manager (openbox), driven as a person at the desk drives them: the window manager's
// moves and close button, keys and clicks from the X server.
#include <gtest/gtest.h>

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/main/tests/desktop_window.h"
#include "app/pages/page_host.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/window/main_window.h"
#include "app/window/page_windows.h"
#include "app/window/tests/xvfb.h"
#include "sys/process.h"

using namespace tavonel;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

class PageWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!xvfb.start(error)) GTEST_SKIP() << error;
    if (!xvfb.manager) GTEST_SKIP() << "no window manager (openbox) on the display";
    if (sys::findProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(window.create("Tavonel", 1280, 720, true));
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ui::kit::loadFonts(1.0f);
    ui::kit::applyTheme(false, ui::kit::kDefaultAccent);
    ASSERT_TRUE(initImguiBackends(window));
    windows = std::make_unique<SdlPageWindows>(window);
    route = window.addEventRoute([this](const void* e, bool feedMouse) { return windows->routeEvent(e, feedMouse); });
    host.windows = windows.get();
    host.settings = &settings;
    host.request = [this](const std::string& r) { requests.push_back(r); };
  }
  void TearDown() override {
    window.removeEventRoute(route);
    if (windows) windows->closeAll();
    if (ImGui::GetCurrentContext()) {
      shutdownImguiBackends();
      ImGui::DestroyContext();
    }
    window.teardown();
  }

  ui::PageRecord& page(const std::string& id, const std::string& title, float w, float h) {
    ui::PageRecord r;
    r.id = id;
    r.title = title;
    r.width = w;
    r.height = h;
    r.minWidth = 300;
    r.minHeight = 200;
    host.add(r);
    return const_cast<ui::PageRecord&>(*host.lookup(id));
  }

  // One frame of the program's kind: events, the main window's interface (`mainView` draws in it), the
  // pages in their windows, everything drawn and shown.
  void frame() {
    window.pump();
    newImguiFrame(window, false);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    if (mainView) mainView();
    ImGui::End();
    host.draw(app, nullptr, 0, 0);
    ImGui::Render();
    const float clear[4] = {0.1f, 0.1f, 0.1f, 1};
    windows->present([](const ImDrawData*, PageWindowShown&) { return true; }, clear);
    window.clearBackBuffer(clear);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    window.present(0);
    std::this_thread::sleep_for(5ms);  // the frame's pacing
  }
  bool framesUntil(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      frame();
      if (done()) return true;
    }
    return false;
  }
  // An X client run while the frames go on (the program answers the desk as it draws), then a few
  // frames more for what it did to arrive.
  void whileFrames(std::vector<std::string> argv) {
    argv[0] = sys::findProgram(argv[0]);
    sys::SpawnOptions o{.err = sys::Stdio::Null, .env = {{"DISPLAY", xvfb.display}}};
    auto c = sys::spawn(argv, o);
    ASSERT_TRUE(c) << c.error;
    ASSERT_TRUE(framesUntil([&] { return (*c)->poll(); }, 30s));
    for (int i = 0; i < 10; ++i) frame();
  }
  WindowBox shownBox(const std::string& title) {
    WindowBox box;
    framesUntil([&] {
      box = windowBox(xvfb.display, title);
      return box.found() && box.mapped;
    });
    return box;
  }
  // The window titled so, on screen with its client area at x, y, w x h; false when it is not there
  // within the bound (what it is then goes into `box`).
  bool shownAt(const std::string& title, int x, int y, int w, int h, WindowBox& box) {
    return framesUntil([&] {
      box = windowBox(xvfb.display, title);
      return box.mapped && box.x == x && box.y == y && box.width == w && box.height == h;
    });
  }
  // The page's window once the window manager has framed it where the page asked.
  WindowBox settledBox(const std::string& title, const std::string& id) {
    WindowBox box;
    framesUntil([&] {
      box = windowBox(xvfb.display, title);
      const json& b = settings["pageBounds"][id];
      return box.mapped && b.is_array() && b == json::array({box.x, box.y, box.width, box.height});
    });
    return box;
  }
  std::string windowId(const std::string& title) {
    std::string id = xvfb.clientOutput({"xdotool", "search", "--onlyvisible", "--name", "^" + title});
    return id.substr(0, id.find('\n'));
  }
  std::string activeId() {
    std::string id = xvfb.clientOutput({"xdotool", "getactivewindow"});
    return id.substr(0, id.find('\n'));
  }

  tavonel::testing::Xvfb xvfb;
  MainWindow window;
  std::unique_ptr<SdlPageWindows> windows;
  ui::PageHost host;
  AppState app;
  json settings = json::object();
  std::vector<std::string> requests;
  std::function<void()> mainView;
  int route = 0;
};

}  // namespace

TEST_F(PageWindowsTest, OpensWhereRememberedFittedToItsMonitorAndRemembersWhereTheWindowManagerPutsIt) {
  page("mixer", "Mixer \xe2\x80\x94 Tavonel", 500, 400);
  page("check", "Tavonel System Check", 480, 360).fixed = true;
  // Remembered beyond the right edge of the only monitor: it opens inside the monitor's work area
  // (the desktop keeps room for panels at the right and the bottom).
  settings["pageBounds"]["mixer"] = json::array({5000, 40, 500, 400});
  settings["pageBounds"]["check"] = json::array({10, 10, 480, 360});  // a fixed page is never placed so
  host.open("mixer");
  host.open("check");
  const tavonel::testing::Xvfb::Area work = xvfb.workArea();
  WindowBox box;
  EXPECT_TRUE(shownAt("Mixer", work.x + work.width - 500, 40, 500, 400, box))
      << box.x << "," << box.y << " " << box.width << "x" << box.height;
  // The fixed page opens centred on the main window (which fills the work area).
  EXPECT_TRUE(shownAt("Tavonel System Check", work.x + (work.width - 480) / 2, work.y + (work.height - 360) / 2, 480,
                      360, box))
      << box.x << "," << box.y << " " << box.width << "x" << box.height;

  // Moved and sized by the window manager, as a drag of its frame does: the page remembers it.
  ASSERT_TRUE(moveResizeWindow(xvfb.display, "Mixer", 200, 150, 600, 450));
  EXPECT_TRUE(framesUntil([&] { return settings["pageBounds"]["mixer"] == json::array({200, 150, 600, 450}); }))
      << settings["pageBounds"].dump();
  EXPECT_TRUE(host.boundsChanged);
  ASSERT_TRUE(moveResizeWindow(xvfb.display, "Tavonel System Check", 100, 100, 480, 360));
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(settings["pageBounds"]["check"], json::array({10, 10, 480, 360}));

  // Remembered right at the top of the work area, or taller than it: the window manager's title bar
  // above it is kept on the screen, where it can be taken to move the window, and a window too tall
  // for that is cut to fit with its frame.
  struct AtTop {
    const char* id;
    const char* title;
    int height;
  };
  for (const AtTop& c : {AtTop{"top", "Top \xe2\x80\x94 Tavonel", 300}, AtTop{"tall", "Tall \xe2\x80\x94 Tavonel", 2000}}) {
    page(c.id, c.title, 400, 300);
    settings["pageBounds"][c.id] = json::array({300, 0, 400, c.height});
    host.open(c.id);
    EXPECT_TRUE(framesUntil([&] {
      box = windowBox(xvfb.display, c.title);
      return box.mapped && box.y > 0 && settings["pageBounds"][c.id] == json::array({box.x, box.y, 400, box.height});
    })) << c.id << " at " << box.x << "," << box.y << " " << box.width << "x" << box.height;
    EXPECT_LE(box.y, 40) << c.id << ": no further down than the frame needs";
    EXPECT_LE(box.y + box.height, work.y + work.height) << c.id;
    EXPECT_LE(box.height, c.height) << c.id;
    EXPECT_GE(box.height, std::min(c.height, work.height - 60)) << c.id << ": cut no more than the frame needs";
  }

  // Closed and opened again, it comes back where it was left.
  host.close("mixer");
  EXPECT_TRUE(framesUntil([&] { return !windowBox(xvfb.display, "Mixer").mapped; }));
  host.open("mixer");
  EXPECT_TRUE(shownAt("Mixer", 200, 150, 600, 450, box)) << box.x << "," << box.y << " " << box.width << "x" << box.height;
}

TEST_F(PageWindowsTest, ClosesByEscapeAndItsCloseButtonAndOpeningItAgainRaisesIt) {
  page("mixer", "Mixer \xe2\x80\x94 Tavonel", 500, 400);
  page("buses", "Audio buses \xe2\x80\x94 Tavonel", 520, 380);
  host.open("mixer");
  ASSERT_TRUE(shownBox("Mixer").found());
  host.open("buses");
  ASSERT_TRUE(shownBox("Audio buses").found());
  const std::string mixer = windowId("Mixer"), buses = windowId("Audio buses");
  EXPECT_TRUE(framesUntil([&] { return activeId() == buses; })) << "the page opened last has the keyboard";

  // Asked for again (its button in the main window), the open page comes to the front with the
  // keyboard; no second window opens.
  host.open("mixer");
  EXPECT_TRUE(framesUntil([&] { return activeId() == mixer; }));
  EXPECT_EQ(windows->open().size(), 2u);

  // Escape pressed in it closes it, and only it.
  whileFrames({"xdotool", "key", "--clearmodifiers", "Escape"});
  EXPECT_TRUE(framesUntil([&] { return !host.isOpen("mixer"); }));
  EXPECT_TRUE(host.isOpen("buses"));
  EXPECT_TRUE(framesUntil([&] { return !windowBox(xvfb.display, "Mixer").mapped; }));

  // The window manager's close button closes the other.
  ASSERT_TRUE(closeWindow(xvfb.display, "Audio buses"));
  EXPECT_TRUE(framesUntil([&] { return !host.isOpen("buses"); }));
  EXPECT_TRUE(windows->open().empty());
}

TEST_F(PageWindowsTest, KeysAndClicksGivenToAPageReachThatPageAlone) {
  // The main window answers keys and clicks all over itself, right under the page.
  int mainClicks = 0, mainKeys = 0;
  mainView = [&] {
    if (ImGui::Button("##under", ImGui::GetContentRegionAvail())) ++mainClicks;
    for (int k = 4; k <= 29; ++k)  // the letters' scancodes
      if (ImGui::IsKeyPressed(k, false)) ++mainKeys;
  };
  char typed[64] = {};
  int pageClicks = 0;
  ImVec2 buttonMin, buttonMax;
  page("notes", "Notes \xe2\x80\x94 Tavonel", 500, 300).draw = [&](ui::PageContext&) {
    ImGui::SetNextItemWidth(300);
    ImGui::InputText("##typed", typed, sizeof typed);
    if (ImGui::Button("Press", ImVec2(120, 40))) ++pageClicks;
    buttonMin = ImGui::GetItemRectMin();
    buttonMax = ImGui::GetItemRectMax();
  };
  host.open("notes");
  const WindowBox box = settledBox("Notes", "notes");
  ASSERT_TRUE(box.found());
  for (int i = 0; i < 10; ++i) frame();

  // A click on the page's text field, then typing: the field takes the letters, the main window none.
  whileFrames({"xdotool", "mousemove", std::to_string(box.x + 60), std::to_string(box.y + 30), "sleep", "0.3",
               "mousedown", "1", "sleep", "0.2", "mouseup", "1", "sleep", "0.3", "type", "--delay", "80", "abc"});
  EXPECT_STREQ(typed, "abc");
  EXPECT_EQ(mainKeys, 0);
  EXPECT_EQ(mainClicks, 0);

  // The page's button, right over the main window's: pressed once, the main window's never.
  const int x = box.x + static_cast<int>((buttonMin.x + buttonMax.x) / 2);
  const int y = box.y + static_cast<int>((buttonMin.y + buttonMax.y) / 2);
  whileFrames({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "mousedown", "1", "sleep",
               "0.25", "mouseup", "1"});
  EXPECT_EQ(pageClicks, 1);
  EXPECT_EQ(mainClicks, 0);

  // And the main window still takes its own click once the pointer is over it.
  whileFrames({"xdotool", "mousemove", "40", "40", "sleep", "0.3", "mousedown", "1", "sleep", "0.25", "mouseup", "1"});
  EXPECT_EQ(mainClicks, 1);
  EXPECT_EQ(pageClicks, 1);
}
