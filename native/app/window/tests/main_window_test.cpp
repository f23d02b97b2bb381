// The main window on a real X server (a private Xvfb per test) with Mesa's OpenGL.
#include "app/window/main_window.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/shell/log.h"
#include "app/window/area_present.h"
#include "app/window/file_drop.h"
#include "app/window/frame_hooks.h"
#include "app/window/page_windows.h"
#include "app/window/pickers.h"
#include "app/window/image.h"
#include "app/window/tests/screen_grab.h"
#include "app/window/tests/x_requests.h"
#include "app/window/tests/xvfb.h"
#include "app/window/window_presence.h"
#include "sys/process.h"
#include "sys/tests/temp_folder.h"

namespace fs = std::filesystem;
using tavonel::MainWindow;

namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!xvfb.start(error)) GTEST_SKIP() << error;
    tavonel::openLog(dir / "logs" / "tavonel.log");
  }
  void TearDown() override {
    if (ImGui::GetCurrentContext()) {
      tavonel::shutdownImguiBackends();
      ImGui::DestroyContext();
    }
    window.teardown();
    tavonel::closeLog();
  }
  void open() {
    ASSERT_TRUE(window.create("Tavonel", 1280, 720, true));
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ASSERT_TRUE(tavonel::initImguiBackends(window));
  }
  // One frame: an ImGui window over a cleared back buffer. Returns the back buffer's pixel at (x, y)
  // counted from the bottom-left, read before the swap.
  std::array<std::uint8_t, 4> frame(const float clear[4], int x = 2, int y = 2, bool inputOff = false) {
    tavonel::newImguiFrame(window, inputOff);
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("Tavonel");
    ImGui::TextUnformatted("on air");
    ImGui::End();
    tavonel::platform::drawPickerWindow(true);  // as the frame loop draws it in the main window
    ImGui::Render();
    window.clearBackBuffer(clear);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    std::array<std::uint8_t, 4> px{};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    window.present(0);
    return px;
  }
  static void pushKey(Uint32 type, SDL_Scancode code, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.mod = mod;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&e);
  }
  std::string log() {
    std::ifstream in(dir / "logs" / "tavonel.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  tavonel::testing::Xvfb xvfb;
  systest::TempFolder folder{"tv-window"};
  fs::path dir = folder.path;
  MainWindow window;
};

const float kTeal[4] = {0.f, 0.5f, 0.5f, 1.f};

}  // namespace

TEST_F(WindowTest, TheSoftwareRasteriserDrawsWithFourThreadsAndNoChildIsToldSo) {
  open();
  const char* set = std::getenv("LP_NUM_THREADS");
  ASSERT_NE(set, nullptr);
  if (std::string(set) != "4") GTEST_SKIP() << "the user chose " << set << " threads";
  const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (renderer.find("llvmpipe") == std::string::npos) GTEST_SKIP() << "not the software rasteriser: " << renderer;
  int drawing = 0;
  for (const auto& t : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(t.path() / "comm");
    std::string name;
    std::getline(comm, name);
    drawing += name.rfind("llvmpipe-", 0) == 0;
  }
  EXPECT_GE(drawing, 1);
  EXPECT_LE(drawing, 4) << "a drawing thread per core";
  sys::SpawnOptions o{.out = sys::Stdio::Pipe};
  auto child = sys::spawn({"sh", "-c", "printf '%s' \"${LP_NUM_THREADS-unset}\""}, o);
  ASSERT_TRUE(child) << child.error;
  std::string out;
  char buf[64];
  for (ssize_t n; (n = ::read((*child)->stdoutFd(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  (*child)->wait();
  EXPECT_EQ(out, "unset");
}

TEST_F(WindowTest, DrawsFramesAndOnlyClosesWhenTheFrameLoopSaysSo) {
  open();
  EXPECT_TRUE(window.wasShown());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(window.pump());
  auto px = frame(kTeal);
  EXPECT_EQ(px[0], 0);
  EXPECT_NEAR(px[1], 128, 2);
  EXPECT_NEAR(px[2], 128, 2);
  int w = 0, h = 0;
  window.drawableSize(w, h);
  // Inside the ImGui window (top-left origin 100,100) the pixel is not the clear colour.
  auto inside = frame(kTeal, 200, h - 200);
  EXPECT_FALSE(inside[0] == 0 && inside[1] == px[1] && inside[2] == px[2]);

  // The close button and SIGTERM only ask; the window stays until destroy.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  ASSERT_TRUE(window.pump());
  EXPECT_TRUE(window.takeCloseRequest());
  EXPECT_FALSE(window.takeCloseRequest());
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(window.sdlWindow()));
  SDL_PushEvent(&close);
  ASSERT_TRUE(window.pump());
  EXPECT_TRUE(window.takeCloseRequest());
  ::kill(::getpid(), SIGTERM);
  for (int i = 0; i < 50 && !window.takeCloseRequest(); ++i) {
    ASSERT_TRUE(window.pump()) << i;
    ASSERT_LT(i, 49) << "SIGTERM never became a close request";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  window.destroy();
  EXPECT_FALSE(window.pump());
}

// Another window destroyed from outside just before it is drawn: its context cannot be made current,
// which leaves none current while SDL still counts the main window's as current, so a plain bind of
// the main window's context is skipped and its frames would go nowhere. Bound again after the refusal,
// the main window's context is current for real.
TEST_F(WindowTest, TheMainContextIsBoundForRealAfterAnotherWindowsContextWasRefused) {
  open();
  auto* main = static_cast<SDL_Window*>(window.sdlWindow());
  void* mainGl = window.glContext();
  ASSERT_TRUE(tavonel::platform::makeCurrent(main, mainGl));
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  SDL_Window* other = SDL_CreateWindow("other", 0, 0, 200, 100, SDL_WINDOW_OPENGL);
  ASSERT_NE(other, nullptr) << SDL_GetError();
  SDL_GLContext otherGl = SDL_GL_CreateContext(other);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  ASSERT_NE(otherGl, nullptr) << SDL_GetError();
  // Drawn once, as a page's window is before it goes.
  glClear(GL_COLOR_BUFFER_BIT);
  SDL_GL_SwapWindow(other);
  ASSERT_TRUE(tavonel::platform::makeCurrent(main, mainGl));
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(other, &info)) << SDL_GetError();
  Display* outside = XOpenDisplay(xvfb.display.c_str());
  ASSERT_NE(outside, nullptr);
  XDestroyWindow(outside, info.info.x11.window);
  XSync(outside, False);
  XCloseDisplay(outside);
  if (SDL_GL_MakeCurrent(other, otherGl) == 0) GTEST_SKIP() << "this display library binds to a window that is gone";
  tavonel::platform::makeCurrent(main, mainGl);
  const bool skippedBySdl = glXGetCurrentContext() != static_cast<GLXContext>(mainGl);
  EXPECT_TRUE(tavonel::platform::makeCurrentAgain(main, mainGl));
  EXPECT_EQ(glXGetCurrentContext(), static_cast<GLXContext>(mainGl));
  const float red[4] = {1.f, 0.f, 0.f, 1.f};
  window.clearBackBuffer(red);
  std::array<std::uint8_t, 4> px{};
  glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  EXPECT_EQ(px[0], 255) << "the main window is drawn into again";
  SDL_GL_DeleteContext(otherGl);
  tavonel::platform::makeCurrentAgain(main, mainGl);
  if (!skippedBySdl) GTEST_SKIP() << "this SDL binds the main window's context again by itself";
}

// The screen as the X server holds it, RGBA rows top to bottom; empty when it cannot be taken.
std::vector<std::uint8_t> screenPixels(const std::string& display, const fs::path& file, int& w, int& h) {
  std::vector<std::uint8_t> px;
  if (!tavonel::testing::grabScreen(display, file, px, w, h, std::chrono::seconds(60))) px.clear();
  return px;
}

// A frame that changed only some areas sends only those to the screen: the rest of the window keeps
// showing the last whole picture, and the back buffer keeps what was drawn into it.
// Where the window must keep the size and place it was given while a test measures pixels on the screen,
// no window manager runs on the display.
class BareWindowTest : public WindowTest {
 protected:
  BareWindowTest() { xvfb.windowManager = false; }  // nobody else moves the window here
};

TEST_F(BareWindowTest, PresentedAreasAloneReachTheScreen) {
  if (sys::findProgram("import").empty()) GTEST_SKIP() << "no screenshot tool";
  open();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(window.pump());
  ASSERT_TRUE(window.presentsAreas()) << "Mesa's GLX on Xvfb copies parts of the back buffer";
  int left = 0, top = 0, w = 0, h = 0;
  SDL_GetWindowPosition(static_cast<SDL_Window*>(window.sdlWindow()), &left, &top);
  window.drawableSize(w, h);
  const float red[4] = {1.f, 0.f, 0.f, 1.f};
  window.clearBackBuffer(kTeal);
  window.present(0);
  window.clearBackBuffer(red);
  // Two areas, counted from the bottom-left: 100..160 x 50..90 and 400..420 x 300..310.
  window.presentAreas({{100, 50, 60, 40}, {400, 300, 20, 10}});
  std::array<std::uint8_t, 4> kept{};
  glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, kept.data());
  EXPECT_EQ(kept[0], 255) << "the back buffer keeps its pixels";
  // The frame then draws only what changed into it, frame after frame: a blue area over the red,
  // with nothing cleared around it, and that area alone presented.
  ASSERT_TRUE(window.keepsBackBuffer()) << "Mesa's software rasteriser never swaps on a sub-buffer copy";
  window.useBackBuffer();
  glEnable(GL_SCISSOR_TEST);
  glScissor(200, 100, 30, 20);
  glClearColor(0.f, 0.f, 1.f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  window.presentAreas({{200, 100, 30, 20}});
  glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, kept.data());
  EXPECT_EQ(kept[0], 255) << "the back buffer keeps its pixels over a second copy";

  // The screen's pixel at window pixel (x, y) from the bottom-left is red or teal.
  auto isRed = [&](const std::vector<std::uint8_t>& px, int sw, int x, int y) {
    const std::uint8_t* p = &px[(static_cast<size_t>(top + h - 1 - y) * static_cast<size_t>(sw) + left + x) * 4];
    return p[0] > 200 && p[1] < 50 && p[2] < 50;
  };
  auto isBlue = [&](const std::vector<std::uint8_t>& px, int sw, int x, int y) {
    const std::uint8_t* p = &px[(static_cast<size_t>(top + h - 1 - y) * static_cast<size_t>(sw) + left + x) * 4];
    return p[0] < 50 && p[1] < 50 && p[2] > 200;
  };
  auto isTeal = [&](const std::vector<std::uint8_t>& px, int sw, int x, int y) {
    const std::uint8_t* p = &px[(static_cast<size_t>(top + h - 1 - y) * static_cast<size_t>(sw) + left + x) * 4];
    return p[0] < 20 && std::abs(p[1] - 128) < 8 && std::abs(p[2] - 128) < 8;
  };
  std::vector<std::uint8_t> px;
  int sw = 0, sh = 0;
  // The copy reaches the server in its own time: wait for it, generously.
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < end;) {
    px = screenPixels(xvfb.display, dir / "screen.ppm", sw, sh);
    if (!px.empty() && sw >= left + w && sh >= top + h && isRed(px, sw, 101, 51) && isRed(px, sw, 410, 305) &&
        isBlue(px, sw, 215, 110))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_FALSE(px.empty());
  ASSERT_GE(sw, left + w);
  ASSERT_GE(sh, top + h);
  struct Point {
    int x, y;
    bool red;
  };
  const Point points[] = {{100, 50, true},  {159, 89, true},  {410, 305, true}, {99, 70, false},  {160, 70, false},
                          {130, 49, false}, {130, 90, false}, {2, 2, false},    {w - 3, h - 3, false}, {430, 305, false}};
  for (const Point& p : points)
    EXPECT_TRUE(p.red ? isRed(px, sw, p.x, p.y) : isTeal(px, sw, p.x, p.y)) << p.x << "," << p.y;
  for (const Point& p : {Point{200, 100, true}, Point{229, 119, true}, Point{199, 110, false}, Point{230, 110, false}})
    EXPECT_EQ(isBlue(px, sw, p.x, p.y), p.red) << p.x << "," << p.y;
}

// The server's window shrinks (a window manager restoring it, a resize) before SDL has heard of it: the
// frame is drawn and its parts copied out at the size SDL still has. The copy is cut to what the window
// has on the server, and an error the server reports is logged once and never ends the program.
TEST_F(BareWindowTest, PartsOfAWindowThatShrankUnderTheFrameAreCutToItAndDisplayErrorsAreKept) {
  open();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(window.pump());
  ASSERT_TRUE(window.keepsBackBuffer()) << "Mesa's software rasteriser on Xvfb copies parts of the back buffer";
  frame(kTeal);
  int w = 0, h = 0;
  window.drawableSize(w, h);
  ASSERT_GT(w, 900);
  ASSERT_GT(h, 600);
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "the whole window" : "a part reaching past the new edges");
    const int shrunk = whole ? 200 : 300;
    ASSERT_TRUE(tavonel::testing::resizeOnServer(window.sdlWindow(), w - shrunk, h - shrunk));
    window.clearBackBuffer(kTeal);
    const unsigned long errors = tavonel::platform::displayErrors();
    window.presentAreas({whole ? tavonel::PixelArea{0, 0, w, h} : tavonel::PixelArea{w / 2, h / 2, w / 2, h / 2}});
    EXPECT_EQ(tavonel::platform::displayErrors(), errors) << log();
    ASSERT_TRUE(window.pump());
    window.drawableSize(w, h);
  }
  // A request the server refuses is logged the first time, counted every time, and the program goes on.
  const unsigned long before = tavonel::platform::displayErrors();
  for (int i = 0; i < 2; ++i) tavonel::testing::mapNoWindow(window.sdlWindow());
  EXPECT_EQ(tavonel::platform::displayErrors(), before + 2);
  const std::string l = log();
  const size_t first = l.find("[warn] display error BadWindow");
  ASSERT_NE(first, std::string::npos) << l;
  EXPECT_EQ(l.find("display error", first + 20), std::string::npos) << "logged once\n" << l;
  EXPECT_NE(l.find("; the program goes on\n", first), std::string::npos) << l;
  ASSERT_TRUE(window.pump());
  frame(kTeal);
}

TEST_F(WindowTest, AKeyTappedBetweenTwoFramesIsSeenDownForOneFrame) {
  open();
  frame(kTeal);
  for (SDL_Scancode code : {SDL_SCANCODE_SPACE, SDL_SCANCODE_SPACE, SDL_SCANCODE_ESCAPE}) {
    pushKey(SDL_KEYDOWN, code);
    pushKey(SDL_KEYUP, code);
  }
  // Each tap is down for one frame and up for the next, so two taps are two presses; keys behind wait.
  std::vector<bool> spaceDown, escapeDown;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(window.pump());
    spaceDown.push_back(ImGui::GetIO().KeysDown[SDL_SCANCODE_SPACE]);
    escapeDown.push_back(ImGui::GetIO().KeysDown[SDL_SCANCODE_ESCAPE]);
    frame(kTeal);
  }
  EXPECT_EQ(spaceDown, (std::vector<bool>{true, false, true, false, false}));
  EXPECT_EQ(escapeDown, (std::vector<bool>{false, false, false, true, false}));
}

// Ctrl held before Space and let go in the same moment as Space went down (a quick chord on a busy
// machine): the frame that sees Space down still sees Ctrl, and Ctrl's release comes a frame later.
TEST_F(WindowTest, AModifierLetGoAfterAKeyWentDownWaitsForTheNextFrame) {
  open();
  frame(kTeal);
  pushKey(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL);
  ASSERT_TRUE(window.pump());
  frame(kTeal);
  pushKey(SDL_KEYDOWN, SDL_SCANCODE_SPACE, KMOD_LCTRL);
  pushKey(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_NONE);
  pushKey(SDL_KEYUP, SDL_SCANCODE_SPACE, KMOD_NONE);
  std::vector<bool> spaceDown, ctrl;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(window.pump());
    spaceDown.push_back(ImGui::GetIO().KeysDown[SDL_SCANCODE_SPACE]);
    ctrl.push_back(ImGui::GetIO().KeyCtrl);
    frame(kTeal);
  }
  EXPECT_EQ(spaceDown, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(ctrl, (std::vector<bool>{true, false, false}));
}

// A click on a field and the key typed right after it, both in the queue before the next frame: the
// frame of the click must not see the key, or the field that had the keyboard until then takes it.
TEST_F(WindowTest, KeysTypedRightAfterAClickReachTheInterfaceAFrameLater) {
  open();
  frame(kTeal);
  const auto push = [](SDL_Event e) { SDL_PushEvent(&e); };
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(window.sdlWindow()));
  down.button.button = SDL_BUTTON_LEFT;
  down.button.state = SDL_PRESSED;
  down.button.x = 150, down.button.y = 150;
  push(down);
  SDL_Event up = down;
  up.type = SDL_MOUSEBUTTONUP;
  up.button.state = SDL_RELEASED;
  pushKey(SDL_KEYDOWN, SDL_SCANCODE_7);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = down.button.windowID;
  std::strcpy(text.text.text, "7");
  push(text);
  push(up);
  pushKey(SDL_KEYUP, SDL_SCANCODE_7);
  std::vector<bool> seven;
  std::vector<int> chars;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(window.pump());
    seven.push_back(ImGui::GetIO().KeysDown[SDL_SCANCODE_7]);
    chars.push_back(ImGui::GetIO().InputQueueCharacters.Size);
    frame(kTeal);
  }
  EXPECT_EQ(seven, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(chars, (std::vector<int>{0, 1, 0}));
}

// A wheel turned right after a click, both in the queue before the next frame: the interface scrolls
// before it looks where the pointer is, so a turn seen in the frame of the release would move the
// content under the click before the button it was made on took it. The turn waits for the frame after
// the release; one turned before the press scrolls in the press's own frame, as it came first.
TEST_F(WindowTest, AWheelTurnedRightAfterAClickReachesTheInterfaceAfterTheRelease) {
  open();
  frame(kTeal);
  const auto push = [](SDL_Event e) { SDL_PushEvent(&e); };
  const Uint32 id = SDL_GetWindowID(static_cast<SDL_Window*>(window.sdlWindow()));
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.windowID = id;
  down.button.button = SDL_BUTTON_LEFT;
  down.button.state = SDL_PRESSED;
  down.button.x = 150, down.button.y = 150;
  SDL_Event up = down;
  up.type = SDL_MOUSEBUTTONUP;
  up.button.state = SDL_RELEASED;
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = id;
  wheel.wheel.y = -1;
  struct Seen {
    bool down;
    float wheel;
    bool operator==(const Seen& o) const { return down == o.down && wheel == o.wheel; }
  };
  const auto frames = [&](int n) {
    std::vector<Seen> seen;
    for (int i = 0; i < n; ++i) {
      EXPECT_TRUE(window.pump());
      tavonel::newImguiFrame(window, false);
      seen.push_back({ImGui::GetIO().MouseDown[0], ImGui::GetIO().MouseWheel});
      ImGui::Render();
      window.present(0);
    }
    return seen;
  };
  push(down);
  push(up);
  push(wheel);
  EXPECT_EQ(frames(4), (std::vector<Seen>{{true, 0}, {false, 0}, {false, -1}, {false, 0}}));
  push(wheel);
  push(down);
  push(up);
  EXPECT_EQ(frames(3), (std::vector<Seen>{{true, -1}, {false, 0}, {false, 0}}));
}

// The key typed just before a click, both in the queue before the next frame: the frame that sees the
// key must not see the click, or something clicked that is drawn before the field takes the keyboard
// from it before it reads the key.
TEST_F(WindowTest, AClickRightAfterTypingReachesTheInterfaceAFrameLater) {
  open();
  frame(kTeal);
  pushKey(SDL_KEYDOWN, SDL_SCANCODE_7);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(window.sdlWindow()));
  std::strcpy(text.text.text, "7");
  SDL_PushEvent(&text);
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.windowID = text.text.windowID;
  down.button.button = SDL_BUTTON_LEFT;
  down.button.state = SDL_PRESSED;
  down.button.x = 150, down.button.y = 150;
  SDL_PushEvent(&down);
  std::vector<int> chars;
  std::vector<bool> pressed;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(window.pump());
    chars.push_back(ImGui::GetIO().InputQueueCharacters.Size);
    frame(kTeal);
    pressed.push_back(ImGui::GetIO().MouseDown[0]);
  }
  EXPECT_EQ(chars, (std::vector<int>{1, 0}));
  EXPECT_EQ(pressed, (std::vector<bool>{false, true}));
}

// A click made while typed keys still wait for later frames (a busy machine draws slower than keys
// come): SDL's own record of the pointer has the press at once, before its events are handed over.
// The interface must see the click once, after the keys, or a toggle clicked then (Bible SHOW, a
// graphics slot) would act before the typing ends and again when the click's events come through.
TEST_F(WindowTest, AClickBehindHeldBackKeysIsSeenOnceAndAfterThem) {
  open();
  frame(kTeal);
  // 7 tapped three times: one change of a key per frame, so six frames of keys wait in the queue.
  for (int i = 0; i < 3; ++i) {
    pushKey(SDL_KEYDOWN, SDL_SCANCODE_7);
    pushKey(SDL_KEYUP, SDL_SCANCODE_7);
  }
  std::vector<bool> down, seven;
  const auto step = [&] {
    ASSERT_TRUE(window.pump());
    seven.push_back(ImGui::GetIO().KeysDown[SDL_SCANCODE_7]);
    frame(kTeal);
    down.push_back(ImGui::GetIO().MouseDown[0]);
  };
  // Pressed during one frame and let go during the next, as a click on a slow frame.
  ASSERT_TRUE(tavonel::testing::leftButtonOnServer(window.sdlWindow(), 150, 150, true));
  step();
  ASSERT_TRUE(tavonel::testing::leftButtonOnServer(window.sdlWindow(), 150, 150, false));
  for (int i = 0; i < 11; ++i) step();
  int presses = 0;
  size_t firstDown = down.size(), lastKey = 0;
  for (size_t i = 0; i < down.size(); ++i) {
    if (down[i] && (i == 0 || !down[i - 1])) ++presses;
    if (down[i] && firstDown == down.size()) firstDown = i;
    if (seven[i]) lastKey = i;
  }
  EXPECT_EQ(std::count(seven.begin(), seven.end(), true), 3) << "every tap of 7 seen down for a frame";
  EXPECT_EQ(presses, 1) << "the click seen once";
  EXPECT_GT(firstDown, lastKey) << "the click seen after the keys typed before it";
}

// Pressed at one place and moved on before the next frame (a quick drag on a busy machine): the frame
// of the press sees the pointer where it was pressed, and the next frame where it went. Otherwise a
// drag would start from where the pointer had got to: a programme's edge missed, a new one drawn.
TEST_F(WindowTest, APressAndTheMovesAfterItInOneFrameAreSeenWhereEachCame) {
  open();
  frame(kTeal);
  void* w = window.sdlWindow();
  ASSERT_TRUE(tavonel::testing::pointerMotionOnServer(w, 150, 150, false));
  ASSERT_TRUE(window.pump());
  frame(kTeal);
  if (ImGui::GetIO().MousePos.x == -FLT_MAX) GTEST_SKIP() << "the window has no pointer here (no focus)";
  ASSERT_EQ(ImGui::GetIO().MousePos.x, 150);
  ASSERT_TRUE(tavonel::testing::leftButtonOnServer(w, 150, 150, true));
  ASSERT_TRUE(tavonel::testing::pointerMotionOnServer(w, 150, 190, true));
  ASSERT_TRUE(tavonel::testing::pointerMotionOnServer(w, 150, 230, true));
  std::vector<float> y;
  std::vector<bool> down;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(window.pump());
    frame(kTeal);
    y.push_back(ImGui::GetIO().MousePos.y);
    down.push_back(ImGui::GetIO().MouseDown[0]);
  }
  EXPECT_EQ(y, (std::vector<float>{150, 230}));
  EXPECT_EQ(ImGui::GetIO().MouseClickedPos[0].y, 150) << "the press is where it was made";
  EXPECT_EQ(down, (std::vector<bool>{true, true}));
}

// Clicks whose presses and releases all came before one frame (a quick hand on a busy machine): the
// interface has no queue of its own and would see the button up at both ends of the frame, so each
// change is fed a frame of its own and every click reaches the button once, in the main window and in
// a page's window alike.
TEST_F(WindowTest, ClicksMadeWithinOneFrameEachReachTheButtonOnce) {
  if (sys::findProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  open();
  frame(kTeal);
  tavonel::SdlPageWindows pages(window);
  const int route = window.addEventRoute([&pages](const void* e, bool feed) { return pages.routeEvent(e, feed); });
  tavonel::PageWindowAsk ask;
  ask.title = "Page";
  ask.bounds = {700, 300, 400, 300};
  int clicks = 0;
  float pointerX = 0;
  const auto button = [&] {
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("Tavonel");
    ImGui::SetCursorScreenPos(ImVec2(140, 140));
    if (ImGui::Button("Take", ImVec2(80, 40))) ++clicks;
    pointerX = ImGui::GetIO().MousePos.x;
    ImGui::End();
  };
  for (const char* where : {"^Tavonel$", "^Page$"}) {
    const bool inPage = where[1] == 'P';
    const auto buttonFrame = [&] {
      ASSERT_TRUE(window.pump());
      tavonel::newImguiFrame(window, false);
      if (!inPage) button();
      if (inPage && pages.begin("page", ask)) {
        button();
        pages.end();
      }
      ImGui::Render();
      window.clearBackBuffer(kTeal);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      window.present(0);
      pages.present([](const ImDrawData*, tavonel::PageWindowShown&) { return true; }, kTeal);
    };
    buttonFrame();
    // The server's own pointer, as a hand moves it; xdotool has ended only once the server has sent
    // the window every event it made, so they all wait in the queue for the next pump.
    xvfb.clientOutput({"xdotool", "search", "--sync", "--onlyvisible", "--name", where, "mousemove", "--window", "%1",
                       "160", "160"});
    for (int i = 0; i < 200 && pointerX != 160; ++i) buttonFrame();
    ASSERT_EQ(pointerX, 160) << where << ": the pointer over the button";
    for (const int made : {1, 2}) {
      clicks = 0;
      std::vector<std::string> argv{"xdotool"};
      for (int i = 0; i < made; ++i) argv.insert(argv.end(), {"mousedown", "1", "mouseup", "1"});
      xvfb.clientOutput(argv);
      for (int i = 0; i < 2 * made + 2; ++i) buttonFrame();
      EXPECT_EQ(clicks, made) << where << ": " << made << " clicks made before one frame";
    }
  }
  window.removeEventRoute(route);
  pages.closeAll();
}

// The frame loop sleeps in waitForEvents while nothing moves: a wake from another thread (the engine's
// reader) or an event must end the sleep at once, and a wake is nobody's input.
TEST_F(WindowTest, AWakeFromAnotherThreadOrAnEventEndsTheWait) {
  open();
  frame(kTeal);
  // What the new window brings (shown, exposed, focus) is handled first.
  while (window.waitForEvents(300)) ASSERT_TRUE(window.pump());
  const std::uint64_t events = window.eventsHandled(), wakes = window.wakesTaken();
  std::thread waker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    MainWindow::wake();
    MainWindow::wake();  // one wake waits in the queue at a time
  });
  // Nothing else can end this wait early; on a busy machine the thread may take long to run.
  EXPECT_TRUE(window.waitForEvents(60000));
  waker.join();
  ASSERT_TRUE(window.pump());
  EXPECT_EQ(window.wakesTaken(), wakes + 1);
  EXPECT_EQ(window.eventsHandled(), events);
  EXPECT_FALSE(window.waitForEvents(0));

  pushKey(SDL_KEYDOWN, SDL_SCANCODE_A);
  EXPECT_TRUE(window.waitForEvents(60000));
  ASSERT_TRUE(window.pump());
  EXPECT_EQ(window.eventsHandled(), events + 1);
  EXPECT_EQ(window.wakesTaken(), wakes + 1);
  // A later wake still gets through.
  MainWindow::wake();
  EXPECT_TRUE(window.waitForEvents(60000));
  ASSERT_TRUE(window.pump());
  EXPECT_EQ(window.wakesTaken(), wakes + 2);
}

// The paced frame waits in waitForInput: the engine's wakes are taken (counted as news) without ending
// it, the operator's event ends it at once and is handed to the next pump.
TEST_F(WindowTest, OnlyTheOperatorsEventEndsAWaitForInput) {
  open();
  frame(kTeal);
  while (window.waitForEvents(300)) ASSERT_TRUE(window.pump());
  const std::uint64_t events = window.eventsHandled(), wakes = window.wakesTaken();
  MainWindow::wake();
  EXPECT_FALSE(window.waitForInput(50)) << "a wake alone waits the time out";
  EXPECT_EQ(window.wakesTaken(), wakes + 1);
  EXPECT_FALSE(window.waitForInput(0));

  MainWindow::wake();
  pushKey(SDL_KEYDOWN, SDL_SCANCODE_A);
  EXPECT_TRUE(window.waitForInput(60000));
  EXPECT_EQ(window.wakesTaken(), wakes + 2);
  EXPECT_TRUE(window.waitForInput(0)) << "the event waits for the pump";
  ASSERT_TRUE(window.pump());
  EXPECT_EQ(window.eventsHandled(), events + 1);
  EXPECT_FALSE(window.waitForInput(0));
}

TEST_F(WindowTest, ADropOfSixtyFilesQueuesFiftyAndTextIsIgnored) {
  open();
  tavonel::platform::FileDrop drop;
  ASSERT_TRUE(drop.attach(window));
  auto push = [](Uint32 type, const std::string& text) {
    SDL_Event e{};
    e.type = type;
    e.drop.file = text.empty() ? nullptr : SDL_strdup(text.c_str());
    e.drop.windowID = 0;
    SDL_PushEvent(&e);
  };
  // Text only: nothing is queued and the window never shows a file drag.
  push(SDL_DROPBEGIN, "");
  push(SDL_DROPTEXT, "some words");
  push(SDL_DROPCOMPLETE, "");
  ASSERT_TRUE(window.pump());
  EXPECT_TRUE(drop.takeDrops().empty());
  EXPECT_FALSE(drop.isDragOver());

  push(SDL_DROPBEGIN, "");
  for (int i = 0; i < 60; ++i) push(SDL_DROPFILE, "/media/clips/Élan " + std::to_string(i) + ".mp4");
  push(SDL_DROPCOMPLETE, "");
  ASSERT_TRUE(window.pump());
  auto drops = drop.takeDrops();
  ASSERT_EQ(drops.size(), 1u);
  ASSERT_EQ(drops[0].size(), 50u);
  EXPECT_EQ(drops[0][0], "/media/clips/Élan 0.mp4");
  EXPECT_EQ(drops[0][49], "/media/clips/Élan 49.mp4");
  EXPECT_FALSE(drop.isDragOver());
  EXPECT_TRUE(drop.takeDrops().empty());
  EXPECT_NE(log().find("[info] files dropped: 50\n"), std::string::npos) << log();
}

TEST_F(WindowTest, ASimulatedDeviceLossRebuildsTheContextAndFramesGoOn) {
  ::setenv("TAVONEL_GPU_RESET_TEST", "0.4", 1);
  open();
  ::unsetenv("TAVONEL_GPU_RESET_TEST");
  int rebuilds = 0, framesAfter = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end && (rebuilds < 2 || framesAfter < 5)) {
    ASSERT_TRUE(window.pump());
    auto px = frame(kTeal);
    if (rebuilds > 0) {
      ++framesAfter;
      EXPECT_NEAR(px[1], 128, 2);  // the new context draws
    }
    if (window.takeDeviceLost()) {
      EXPECT_EQ(window.deviceLostReason(), "TAVONEL_GPU_RESET_TEST");
      ASSERT_TRUE(tavonel::rebuildDeviceWithImgui(window));
      ++rebuilds;
      framesAfter = 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  EXPECT_GE(rebuilds, 2);
  EXPECT_GE(framesAfter, 5);
}

TEST_F(WindowTest, PictureFilesBecomeTexturesUpToTheSizeLimit) {
  open();
  auto writePng = [&](const std::string& name, int w, int h) {
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4, 0);
    for (size_t i = 0; i < px.size(); i += 4) {
      px[i] = 200;
      px[i + 3] = 64;  // mostly transparent
    }
    auto path = (dir / name).string();
    const std::vector<std::uint8_t> png = tavonel::encodePng(px, w, h);  // with its alpha, unlike a screenshot
    EXPECT_FALSE(png.empty());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return path;
  };
  tavonel::ImageTexture tex;
  ASSERT_TRUE(tex.loadFile(writePng("wide.png", 8192, 8)));
  EXPECT_EQ(tex.width, 8192);
  EXPECT_EQ(tex.height, 8);
  std::vector<std::uint8_t> back(8192u * 8u * 4u);
  glBindTexture(GL_TEXTURE_2D, tex.texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
  EXPECT_EQ(back[0], 200);
  EXPECT_EQ(back[3], 64);  // straight alpha, not premultiplied

  EXPECT_FALSE(tex.loadFile(writePng("too-wide.png", 8193, 8)));
  EXPECT_EQ(tex.texture, 0u);
  EXPECT_EQ(tex.width, 0);
  EXPECT_FALSE(tex.loadFile((dir / "missing.png").string()));
  tex.release();
}

TEST_F(WindowTest, WhileADialogIsOpenFramesGoOnWithoutInput) {
  // A dialog program that stays open until the window has drawn ten frames behind it (a minute at
  // most), then answers with a file that exists.
  fs::create_directories(dir / "bin");
  auto answer = dir / "Sunday.tvn";
  const fs::path seen = dir / "ten-frames";
  std::ofstream(answer) << "{}";
  {
    std::ofstream s(dir / "bin" / "zenity");
    s << "#!/bin/sh\nfor i in $(seq 1200); do [ -e '" << seen.string() << "' ] && break; sleep 0.05; done\necho '"
      << answer.string() << "'\n";
  }
  ::chmod((dir / "bin" / "zenity").c_str(), 0755);
  std::string oldPath = std::getenv("PATH");
  ::setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  ::unsetenv("TAVONEL_TEST_PICK");
  open();
  int result = 0, modalFrames = 0, inputOnInModal = 0, plainFrames = 0;
  tavonel::installFrameHooks(
      window,
      [&](bool modal) {
        frame(kTeal, 2, 2, modal);
        if (modal) {
          if (++modalFrames == 10) std::ofstream(seen).put('\n');
          ImGuiIO& io = ImGui::GetIO();
          if (!(io.ConfigFlags & ImGuiConfigFlags_NoMouse) || io.MousePos.x >= 0) ++inputOnInModal;
        } else {
          ++plainFrames;
        }
        return 0;
      },
      result);
  tavonel::platform::requestOpenFiles("open", "Open project", {{"Tavonel project", "*.tvn"}});
  tavonel::platform::runPendingPickers();  // blocks while the dialog is open
  std::vector<std::string> got;
  ASSERT_TRUE(tavonel::platform::takePickedFiles("open", &got));
  EXPECT_EQ(got, std::vector<std::string>{answer.string()});
  EXPECT_GE(modalFrames, 10);
  EXPECT_EQ(inputOnInModal, 0);
  EXPECT_EQ(plainFrames, 0);
  EXPECT_EQ(window.modalDepth, 0);
  EXPECT_FALSE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NoMouse);
  tavonel::removeFrameHooks(window);
  ::setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(WindowTest, TheModalTestRunsFramesFromThePumpOnce) {
  // Two seconds of modal loop: on a busy machine a frame under software drawing can take a third of one.
  ::setenv("TAVONEL_MODAL_TEST", "2", 1);
  open();
  ::unsetenv("TAVONEL_MODAL_TEST");
  int result = 0, sizeMoveFrames = 0;
  tavonel::installFrameHooks(
      window,
      [&](bool modal) {
        EXPECT_FALSE(modal);
        if (window.inSizeMove()) ++sizeMoveFrames;
        frame(kTeal);
        return 0;
      },
      result);
  auto started = std::chrono::steady_clock::now();
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  while (seconds() < 4.5) {
    ASSERT_TRUE(window.pump());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(sizeMoveFrames, 0);  // not before 5 s
  while (seconds() < 8) {
    ASSERT_TRUE(window.pump());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Frames keep coming through the modal loop, not just one; how many a second depends on how busy the
  // machine is, so the count only shows they repeat.
  EXPECT_GE(sizeMoveFrames, 2);
  int afterwards = sizeMoveFrames;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(window.pump());
  EXPECT_EQ(sizeMoveFrames, afterwards);  // once per run
  EXPECT_FALSE(window.inSizeMove());
  tavonel::removeFrameHooks(window);
}

TEST_F(WindowTest, WithoutADialogProgramThePickerIsDrawnInTheWindow) {
  namespace pk = tavonel::platform;
  std::string oldPath = std::getenv("PATH"), oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  fs::create_directories(dir / "home" / "Documents");
  ::setenv("PATH", (dir / "no-dialogs").c_str(), 1);
  ::setenv("HOME", (dir / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "home" / ".config").c_str(), 1);
  ::unsetenv("TAVONEL_TEST_PICK");
  open();
  auto key = [&](SDL_Scancode code) {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
      pushKey(type, code);
      ASSERT_TRUE(window.pump());
      frame(kTeal);
      frame(kTeal);
    }
  };
  ASSERT_EQ(pk::dialogProgram(), "");

  pk::requestSaveFile("save", "Save project", "Sunday.tvn", {{"Tavonel project", "*.tvn"}});
  pk::requestOpenFiles("t-open", "Add media", pk::mediaFileTypes());
  pk::runPendingPickers();
  EXPECT_TRUE(pk::pickerWindowOpen());
  for (int i = 0; i < 3; ++i) frame(kTeal);
  pk::runPendingPickers();  // the second waits while the first is open
  std::vector<std::string> got;
  EXPECT_FALSE(pk::takePickedFiles("save", &got));
  EXPECT_FALSE(pk::takePickedFiles("t-open", &got));

  key(SDL_SCANCODE_RETURN);  // the offered name is taken as it stands
  ASSERT_TRUE(pk::takePickedFiles("save", &got));
  EXPECT_EQ(got, std::vector<std::string>{(dir / "home" / "Documents" / "Sunday.tvn").string()});
  EXPECT_FALSE(pk::pickerWindowOpen());

  pk::runPendingPickers();
  EXPECT_TRUE(pk::pickerWindowOpen());
  frame(kTeal);
  key(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(pk::takePickedFiles("t-open", &got));
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(pk::pickerWindowOpen());

  ::setenv("PATH", oldPath.c_str(), 1);
  ::setenv("HOME", oldHome.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
}

// Each case in a process of its own, as the program has one main window: a later window of the same
// process is not given the pointer by the display the way the first one is.
struct TestCopyCase {
  bool testCopy, testDisplay, seesPointer;
  const char* title;
};
void PrintTo(const TestCopyCase& c, std::ostream* os) {
  *os << (c.testCopy ? "test copy" : "normal copy") << (c.testDisplay ? " on the test's display" : "");
}
class TestCopyWindow : public WindowTest, public ::testing::WithParamInterface<TestCopyCase> {};

TEST_P(TestCopyWindow, IgnoresTheRealMouseUnlessItRunsOnTheTestsOwnDisplay) {
  const TestCopyCase& c = GetParam();
  if (c.testCopy) ::setenv("TAVONEL_BACKGROUND", "1", 1);
  if (c.testDisplay) ::setenv("TAVONEL_TEST_DISPLAY", "1", 1);
  open();
  ::unsetenv("TAVONEL_BACKGROUND");
  ::unsetenv("TAVONEL_TEST_DISPLAY");
  EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window*>(window.sdlWindow())), c.title);
  for (int i = 0; i < 5; ++i) {
    SDL_WarpMouseInWindow(static_cast<SDL_Window*>(window.sdlWindow()), 300, 200);
    ASSERT_TRUE(window.pump());
    frame(kTeal);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ImVec2 pos = ImGui::GetIO().MousePos;
  if (c.seesPointer) {
    EXPECT_EQ(pos.x, 300);  // the same machinery sees the mouse where nothing shuts it out
    EXPECT_EQ(pos.y, 200);
  } else {
    EXPECT_LT(pos.x, 0) << "a test copy saw the real mouse";
  }
}

constexpr const char* kTestCopyTitle = "Tavonel - TEST COPY (automated test: your mouse does nothing here)";
INSTANTIATE_TEST_SUITE_P(Cases, TestCopyWindow,
                         ::testing::Values(TestCopyCase{false, false, true, "Tavonel"},
                                           TestCopyCase{true, false, false, kTestCopyTitle},
                                           TestCopyCase{true, true, true, kTestCopyTitle},
                                           // the display aid alone makes no test copy
                                           TestCopyCase{false, true, true, "Tavonel"}),
                         [](const ::testing::TestParamInfo<TestCopyCase>& i) {
                           return std::string(i.param.testCopy ? "TestCopy" : "NormalCopy") +
                                  (i.param.testDisplay ? "OnTheTestsDisplay" : "");
                         });

// The software rasteriser sizes the back buffer again only after a swap, so a window that changed size
// while frames were copied out in parts would show every later frame out of place (a band of the old
// size along its top edge). The first frame after the change goes out whole; from the next one on the
// picture fills the window from its top edge again.
TEST_F(BareWindowTest, AfterTheWindowChangedSizeThePictureFillsItFromTheTop) {
  if (sys::findProgram("import").empty()) GTEST_SKIP() << "no screenshot tool";
  open();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(window.pump());
  int left = 0, top = 0, w = 0, h = 0;
  SDL_GetWindowPosition(static_cast<SDL_Window*>(window.sdlWindow()), &left, &top);
  window.drawableSize(w, h);
  window.clearBackBuffer(kTeal);
  window.presentAreas({{0, 0, w, h}});
  ASSERT_TRUE(tavonel::testing::resizeOnServer(window.sdlWindow(), w - 200, h - 200));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(window.pump());
  window.drawableSize(w, h);
  ASSERT_EQ(h, 520);
  const float red[4] = {1.f, 0.f, 0.f, 1.f};
  for (int f = 0; f < 3; ++f) {
    window.clearBackBuffer(red);
    window.presentAreas({{0, 0, w, h}});
  }
  // The window's rows from its top edge down are red once the server has the copies.
  int firstRed = -1;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       firstRed != 0 && std::chrono::steady_clock::now() < end;) {
    int sw = 0, sh = 0;
    const auto px = screenPixels(xvfb.display, dir / "screen.ppm", sw, sh);
    firstRed = -1;
    for (int y = 0; y < h && firstRed < 0 && sw > left + 5 && sh >= top + h; ++y) {
      const std::uint8_t* p = &px[(static_cast<size_t>(top + y) * static_cast<size_t>(sw) + left + 5) * 4];
      if (p[0] > 200 && p[1] < 50 && p[2] < 50) firstRed = y;
    }
    if (firstRed != 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(firstRed, 0) << "the picture starts that far below the window's top edge";
}
