#include "app/main/program.h"

#include <SDL.h>
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/main/basic_frame.h"
#include "app/shell/data_folder.h"
#include "app/shell/fonts.h"
#include "app/shell/helpers.h"
#include "app/shell/instance.h"
#include "app/shell/log.h"
#include "app/shell/safe_mode.h"
#include "app/shell/video_format.h"
#include "app/window/file_drop.h"
#include "app/window/frame_hooks.h"
#include "app/window/image.h"
#include "app/window/main_window.h"
#include "sys/lines.h"
#include "sys/process.h"

namespace fs = std::filesystem;

namespace tavonel {

namespace {

// A start-up step whose part is not in this build yet: said once in the log, so a reader of the log
// knows the run went on without it.
std::int64_t wallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void skipped(const std::string& step) { logInfo("start-up skips " + step + " (not in this build)"); }

bool isProgram(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return s;
}

// Titles and templates go to the graphics library's import, never to the project opener.
bool isGraphicsFile(const std::string& path) {
  std::string l = lower(path);
  auto endsWith = [&](const char* ext) { return l.size() > 5 && l.compare(l.size() - 5, 5, ext) == 0; };
  return endsWith(".tavo") || endsWith(".tvnt");
}

}  // namespace

int runProgram(const std::vector<std::string>& args) {
  // Writes to a child that ended must fail as errors, not end the program.
  sys::ignoreSigpipe();

  // Data folder, exported for every child process.
  const fs::path dataDir = setUpDataFolder();
  const fs::path exeDir = exeFolder();

  // Log.
  openLog(logFileIn(dataDir));
  logInfo(std::string("Tavonel ") + kProgramVersion + " starting");
  logInfo("data folder: " + dataDir.string());

  // One instance per data folder: a second start hands its file over and ends.
  SingleInstance instance;
  InstanceRole role = instance.claim(instanceKey(dataDir));
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  const std::vector<std::string> arguments(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  if (role == InstanceRole::Second) {
    handOverToFirstInstance(instance.key(), fileArgument(arguments, cwd));
    closeLog();
    return 0;
  }

  skipped("logo folders (graphics data)");
  skipped("toast notification identity");
  skipped("crash handlers and the previous crash report");
  skipped("settings store (settings.json) and the import of earlier settings");

  // GPU safe mode, decided by the marker left by earlier graphics resets.
  RepeatFailureMarker safeMode;
  safeMode.path = safeModeFileIn(dataDir);
  safeMode.load(wallClockMs());
  if (safeMode.active) logWarn("GPU safe mode: video decoding runs on the CPU after earlier graphics resets");
  skipped("splash window");

  // Main window and its device.
  MainWindow window;
  if (!window.create("Tavonel", 1600, 900, false)) {
    logError("Direct3D 11 could not start");
    const char* text = "Tavonel could not start Direct3D 11 on this PC.";
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Tavonel", text, nullptr) != 0)
      std::fprintf(stderr, "%s\n", text);
    closeLog();
    return 1;
  }
  {
    std::vector<std::uint8_t> bytes, px;
    int w = 0, h = 0;
    if (readFileBytes((exeDir / "assets" / "branding" / "windowLogo.png").string(), bytes) &&
        decodeImage(bytes, px, w, h, 256))
      window.setIcon(px, w, h);
  }
  // The hand-over socket opens once there is a window to bring forward.
  if (role == InstanceRole::First && !instance.listen())
    logWarn("single instance: files from a second start cannot reach this window");
  window.setPumpHook([&] {
    for (auto& path : instance.takeHandOvers()) window.addReceivedPath(std::move(path));
  });

  // Dear ImGui: no layout file; windows move only by their title bars.
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.ConfigWindowsMoveFromTitleBarOnly = true;
  window.setAppliedDpi(window.dpi());
  ui::kit::loadFonts(static_cast<float>(window.dpi() ? window.dpi() : 96) / 96.f);
  skipped("interface language, tours and theme");
  if (!initImguiBackends(window)) {
    logError("Direct3D 11 could not start");
    ImGui::DestroyContext();
    window.teardown();
    closeLog();
    return 1;
  }

  // File drop.
  platform::FileDrop drop;
  drop.attach(window);

  // Branding.
  const std::string branding = (exeDir / "assets" / "branding").string();
  ImageTexture brandingMain, wordmark, mainLogo;
  brandingMain.loadFile(branding + "/Tavonel_Main2.png");
  if (!wordmark.loadFile(branding + "/Tavonel_Main1.png")) logWarn("Tavonel titlebar wordmark could not be loaded");
  mainLogo.loadFile(branding + "/mainLogo.png");
  skipped("platform logos");

  skipped("application state");
  // Without a settings store the "video" settings are the empty object, so the defaults apply.
  const VideoFormat programFormat = VideoFormat::fromSettings(nlohmann::json::object());
  logInfo("Program: " + programFormat.label() + " (" + std::to_string(programFormat.width) + "x" +
          std::to_string(programFormat.height) + ", " + std::to_string(programFormat.fpsNum) + "/" +
          std::to_string(programFormat.fpsDen) + " fps)");
  skipped("project host");
  logInfo(std::string("running at ") + (::geteuid() == 0 ? "high (administrator)" : "normal") + " integrity");
  skipped("native dialogs and page host");

  // File argument: titles and templates wait for the graphics library; anything else is a project.
  BasicFrameContext frame{window, drop, wordmark, safeMode, branding, kProgramVersion};
  std::string fileArg = fileArgument(arguments, cwd);
  if (!fileArg.empty() && isGraphicsFile(fileArg)) {
    frame.pendingOpen.push_back(fileArg);
    fileArg.clear();
  }
  if (!fileArg.empty()) skipped("opening the project " + fileArg);
  skipped("restoring the last session");

  // Engine and renderer programs.
  const fs::path engineFolder = fs::is_directory(exeDir / "engine", ec) ? exeDir / "engine" : exeDir;
  frame.enginePresent = isProgram(engineFolder / "tavonel-engine");
  skipped("engine client, capture registries, renderer client and updater");
  skipped("meeting integration");
  if (frame.enginePresent) {
    skipped("starting the engine");
  } else {
    logError("engine not found in " + engineFolder.string());
  }
  skipped("sound host, speech recognisers, recorders and stream outputs");
  skipped("Bible folders and highlight housekeeping");

  // Frames go on while the window is moved or sized and while a dialog is open.
  int result = 0;
  installFrameHooks(window, [&](bool modal) { return runBasicFrame(frame, modal); }, result);

  // Main loop.
  while (result == 0) {
    if (!window.pump()) break;
    result = runBasicFrame(frame, false);
  }
  removeFrameHooks(window);

  if (result == 0) {
    logInfo("Tavonel native closing");
  }
  // Both ways out release what lives on the device before the device itself.
  brandingMain.release();
  wordmark.release();
  mainLogo.release();
  shutdownImguiBackends();
  ImGui::DestroyContext();
  window.teardown();
  if (result == 0) closeLog();
  return result;
}

}  // namespace tavonel
