#include "app/window/pickers.h"
#include "app/window/close_signals.h"
#include "sys/tests/temp_folder.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
namespace pk = tavonel::platform;

namespace {

// A temp folder with a fake dialog program first on PATH. The fake writes its arguments, one per line,
// to args.txt, and answers with the text of answer.txt and the exit code of code.txt.
struct FakeDialog {
  systest::TempFolder folder{"tv-pick"};
  fs::path dir = folder.path;
  std::string oldPath;
  explicit FakeDialog(const std::string& program) {
    fs::create_directories(dir / "bin");
    std::ofstream s(dir / "bin" / program);
    s << "#!/bin/sh\n"
      << "d='" << dir.string() << "'\n"
      << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args.txt\"\n"
      << "sleep 0.2\n"
      << "cat \"$d/answer.txt\" 2>/dev/null\n"
      << "exit $(cat \"$d/code.txt\" 2>/dev/null || echo 0)\n";
    s.close();
    ::chmod((dir / "bin" / program).c_str(), 0755);
    oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    ::unsetenv("TAVONEL_BACKGROUND");
    ::unsetenv("TAVONEL_TEST_PICK");
  }
  ~FakeDialog() { ::setenv("PATH", oldPath.c_str(), 1); }
  void answer(const std::string& text, int code = 0) {
    std::ofstream(dir / "answer.txt") << text;
    std::ofstream(dir / "code.txt") << code;
  }
  std::vector<std::string> args() {
    std::ifstream in(dir / "args.txt");
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  bool hasArg(const std::string& a) {
    auto v = args();
    return std::find(v.begin(), v.end(), a) != v.end();
  }
};

}  // namespace

TEST(Pickers, ScriptedPickAnswersOneRequestPerFrameInKeyOrder) {
  ::setenv("TAVONEL_BACKGROUND", "1", 1);
  ::setenv("TAVONEL_TEST_PICK", "/tmp/show/clip one.mp4", 1);
  pk::requestOpenFiles("b", "Add media", pk::mediaFileTypes());
  pk::requestFolder("a", "Choose a folder");
  std::vector<std::string> got;
  EXPECT_FALSE(pk::takePickedFiles("a", &got));  // nothing shown yet

  pk::runPendingPickers();  // one frame: "a" only
  ASSERT_TRUE(pk::takePickedFiles("a", &got));
  EXPECT_EQ(got, std::vector<std::string>{"/tmp/show/clip one.mp4"});
  EXPECT_FALSE(pk::takePickedFiles("a", &got));  // taken once
  EXPECT_FALSE(pk::takePickedFiles("b", &got));

  pk::runPendingPickers();  // next frame: "b"
  EXPECT_TRUE(pk::takePickedFiles("b", &got));
  EXPECT_FALSE(pk::takePickedFiles("unknown", &got));
  ::unsetenv("TAVONEL_BACKGROUND");
  ::unsetenv("TAVONEL_TEST_PICK");
}

TEST(Pickers, OpenDialogGetsTitleFiltersAndGivesExistingFiles) {
  FakeDialog fake("zenity");
  auto real = fake.dir / "clip.mp4";
  std::ofstream(real) << "x";
  fake.answer(real.string() + "\n" + (fake.dir / "gone.mp4").string() + "\n");
  int entered = 0, left = 0, waits = 0;
  pk::modalLoopHook() = [&](bool on) { (on ? entered : left)++; };
  pk::dialogWait() = [&] { ++waits; };

  // Two clicks before the dialog opens: only the last request counts.
  pk::requestOpenFiles("add", "First title", {});
  pk::requestOpenFiles("add", "Add media", pk::mediaFileTypes());
  pk::runPendingPickers();
  std::vector<std::string> got;
  ASSERT_TRUE(pk::takePickedFiles("add", &got));
  EXPECT_EQ(got, std::vector<std::string>{real.string()});
  EXPECT_TRUE(fake.hasArg("--title=Add media"));
  EXPECT_TRUE(fake.hasArg("--multiple"));
  EXPECT_TRUE(fake.hasArg("--file-filter=Photos | *.png *.jpg *.jpeg *.webp *.gif *.bmp *.avif *.tif *.tiff"));
  EXPECT_TRUE(fake.hasArg("--file-filter=All files | *"));
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(left, 1);
  EXPECT_GT(waits, 3);  // frames kept coming while the dialog was open
  pk::modalLoopHook() = nullptr;
  pk::dialogWait() = nullptr;
}

TEST(Pickers, CancelAnswersOnceWithNothing) {
  FakeDialog fake("zenity");
  fake.answer("", 1);
  pk::requestFolder("folder", "Recordings folder");
  pk::runPendingPickers();
  EXPECT_TRUE(fake.hasArg("--directory"));
  std::vector<std::string> got{"stale"};
  ASSERT_TRUE(pk::takePickedFiles("folder", &got));
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(pk::takePickedFiles("folder", &got));
}

TEST(Pickers, SaveDialogOffersTheNameAndAddsTheExtensionTypedWithout) {
  FakeDialog fake("kdialog");
  fake.answer("/tmp/show/evening\n");
  pk::requestSaveFile("save", "Save project", "Sunday.service.tvn", {{"Tavonel project", "*.tvn"}});
  pk::runPendingPickers();
  std::vector<std::string> got;
  ASSERT_TRUE(pk::takePickedFiles("save", &got));
  EXPECT_EQ(got, std::vector<std::string>{"/tmp/show/evening.tvn"});
  auto args = fake.args();
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[1], "Save project");
  EXPECT_EQ(args[2], "--getsavefilename");
  EXPECT_EQ(fs::path(args[3]).filename(), "Sunday.service.tvn");
  EXPECT_EQ(args.back(), "Tavonel project (*.tvn)");
}

TEST(Pickers, DefaultExtensionIsTheTextAfterTheLastDot) {
  EXPECT_EQ(pk::defaultExtension("show.final.tvn"), "tvn");
  EXPECT_EQ(pk::defaultExtension("show"), "");
  EXPECT_EQ(pk::defaultExtension("shot.png"), "png");
}

TEST(Pickers, MediaFileTypesListVideoAudioPhotosThenAll) {
  const auto& t = pk::mediaFileTypes();
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].name, "Videos, audio and photos");
  EXPECT_EQ(t[0].pattern.rfind("*.mp4;*.m4v;*.mov;", 0), 0u);
  EXPECT_NE(t[0].pattern.find(";*.dv;*.mp3;"), std::string::npos);
  EXPECT_NE(t[0].pattern.find(";*.aiff;*.png;"), std::string::npos);
  EXPECT_EQ(t[3].pattern, "*.png;*.jpg;*.jpeg;*.webp;*.gif;*.bmp;*.avif;*.tif;*.tiff");
  EXPECT_EQ(t[2].name, "Audio");
  EXPECT_EQ(t[4].name, "All files");
  EXPECT_EQ(t[4].pattern, "*.*");
}

// With no dialog program installed, the dialogs asked for at once are the in-window picker, answered in
// the frames the dialog wait keeps drawing; here each wait draws one headless frame and holds Enter down
// every other frame, as a user pressing it would.
TEST(Pickers, WithoutADialogProgramTheAskedForNowDialogsAreTheInWindowPicker) {
  FakeDialog none("not-a-dialog-program");
  ::setenv("PATH", (none.dir / "bin").c_str(), 1);  // neither zenity nor kdialog, wherever they are installed
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", none.dir.c_str(), 1);
  ASSERT_EQ(pk::dialogProgram(), "");
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1280, 720);
  io.DeltaTime = 1.0f / 60;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.KeyMap[ImGuiKey_Enter] = 40;
  int entered = 0, left = 0, frames = 0;
  pk::modalLoopHook() = [&](bool on) { (on ? entered : left)++; };
  pk::dialogWait() = [&] {
    ASSERT_TRUE(pk::pickerWindowOpen());
    ASSERT_LT(frames, 200) << "the picker never answered";
    io.KeysDown[40] = ++frames > 3 && frames % 2 == 0;
    ImGui::NewFrame();
    pk::drawPickerWindow();
    ImGui::Render();
  };

  // A folder: Enter chooses the one shown, home to begin with.
  EXPECT_EQ(pk::showOpenDialog("Recordings folder", {}, true), std::vector<std::string>{none.dir.string()});
  // A project saved by name: the start folder is used and the name typed without an extension gets it.
  fs::create_directories(none.dir / "shows");
  frames = 0;
  EXPECT_EQ(pk::pickFile(true, "Save As", {{"Tavonel project", "*.tvn"}}, "Sunday", (none.dir / "shows").string()),
            (none.dir / "shows" / "Sunday.tvn").string());
  EXPECT_EQ(entered, 2);
  EXPECT_EQ(left, 2);
  EXPECT_FALSE(pk::pickerWindowOpen());

  // Outside a window (no dialog wait) nothing can be drawn: nothing is chosen, and nothing hangs.
  pk::dialogWait() = nullptr;
  EXPECT_TRUE(pk::pickFilesNow("Add videos", pk::mediaFileTypes()).empty());
  pk::modalLoopHook() = nullptr;
  ImGui::DestroyContext();
  ::setenv("HOME", oldHome.c_str(), 1);
}

namespace {

// An interface context of its own, as each of the program's windows has, with a frame begun and ended
// around `draw`.
struct WindowContext {
  ImGuiContext* context = nullptr;
  WindowContext() {
    ImGuiContext* before = ImGui::GetCurrentContext();
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(900, 700);
    io.DeltaTime = 1.0f / 60;
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::SetCurrentContext(before);
  }
  ~WindowContext() { ImGui::DestroyContext(context); }
  // Whether the picker was among this frame's windows.
  template <typename Draw>
  bool frame(const Draw& draw) {
    ImGui::SetCurrentContext(context);
    ImGui::NewFrame();
    draw();
    const ImGuiWindow* w = ImGui::FindWindowByName("###tavonel-picker");
    const bool drawn = w && w->Active;
    ImGui::Render();
    return drawn;
  }
};

}  // namespace

// Without a dialog program the picker is drawn in the window that asked for it: the one whose frame
// filed the request, or, for a request filed after the frames (from what a page asked for), the one the
// operator last clicked in. A picker whose window draws no more frames (its page closed) comes to the
// main window instead of waiting unseen.
TEST(Pickers, TheInWindowPickerIsDrawnInTheWindowThatAskedForIt) {
  FakeDialog none("not-a-dialog-program");
  ::setenv("PATH", (none.dir / "bin").c_str(), 1);
  ASSERT_EQ(pk::dialogProgram(), "");
  WindowContext main, page, other;

  EXPECT_FALSE(page.frame([] { pk::requestOpenFiles("page", "Stinger video", {{"Videos", "*.mov"}}); }));
  ImGui::SetCurrentContext(main.context);
  pk::runPendingPickers();
  ASSERT_TRUE(pk::pickerWindowOpen());
  EXPECT_TRUE(pk::pickerWindowIn(page.context));
  EXPECT_FALSE(pk::pickerWindowIn(main.context));
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(page.frame([] { pk::drawPickerWindow(); })) << "in the page that asked, frame " << i;
    EXPECT_FALSE(other.frame([] { pk::drawPickerWindow(); })) << "in no other page";
    EXPECT_FALSE(main.frame([] { pk::drawPickerWindow(true); })) << "nor in the main window";
  }
  // The page closed: after a few frames without it, the main window shows the picker.
  int framesUntilMain = 0;
  while (!main.frame([] { pk::drawPickerWindow(true); }) && framesUntilMain < 10) ++framesUntilMain;
  EXPECT_LE(framesUntilMain, 3);
  EXPECT_TRUE(pk::pickerWindowIn(main.context));
  EXPECT_FALSE(page.frame([] { pk::drawPickerWindow(); }));
  // Escape in it cancels: answered once, with nothing.
  ImGui::SetCurrentContext(main.context);
  ImGui::GetIO().KeyMap[ImGuiKey_Escape] = 41;
  for (int i = 0; i < 6 && pk::pickerWindowOpen(); ++i) {
    ImGui::SetCurrentContext(main.context);
    ImGui::GetIO().KeysDown[41] = i % 2 == 1;
    main.frame([] { pk::drawPickerWindow(true); });
  }
  std::vector<std::string> got{"x"};
  EXPECT_TRUE(pk::takePickedFiles("page", &got));
  EXPECT_TRUE(got.empty());

  // Asked for after the frames: where the operator clicked last.
  pk::noteInputWindow(other.context);
  ImGui::SetCurrentContext(main.context);
  pk::requestFolder("later", "Choose where recordings are saved");
  pk::runPendingPickers();
  EXPECT_TRUE(pk::pickerWindowIn(other.context));
  EXPECT_TRUE(other.frame([] { pk::drawPickerWindow(); }));
  EXPECT_FALSE(main.frame([] { pk::drawPickerWindow(true); }));
  pk::noteInputWindow(nullptr);
  ImGui::SetCurrentContext(other.context);
  ImGui::GetIO().KeyMap[ImGuiKey_Escape] = 41;
  for (int i = 0; i < 6 && pk::pickerWindowOpen(); ++i) {
    ImGui::SetCurrentContext(other.context);
    ImGui::GetIO().KeysDown[41] = i % 2 == 1;
    other.frame([] { pk::drawPickerWindow(); });
  }
  EXPECT_TRUE(pk::takePickedFiles("later"));
  ImGui::SetCurrentContext(nullptr);
}

// A close signal (SIGTERM) while a dialog program is open ends the dialog as if it were cancelled, so
// the program can close; the signal stays for the main window to take.
TEST(Pickers, ACloseSignalEndsAnOpenDialogAsCancelled) {
  FakeDialog zenity("zenity");
  std::ofstream(zenity.dir / "bin" / "zenity") << "#!/bin/sh\nsleep 60\necho /picked\n";
  tavonel::catchCloseSignals();
  int waits = 0;
  pk::dialogWait() = [&] {
    if (++waits == 20) ::raise(SIGTERM);
  };
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(pk::showOpenDialog("Add videos", pk::mediaFileTypes(), false).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(tavonel::takeCloseSignal()) << "the main window still takes the signal";
  pk::dialogWait() = nullptr;
}
