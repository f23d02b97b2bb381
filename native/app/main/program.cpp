#include "app/main/program.h"

#include <SDL.h>
#include <imgui.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/models/graphics/vocabulary.h"
#include "app/frame/engine_supervision.h"
#include "app/frame/frame.h"
#include "app/frame/interface_phase.h"
#include "app/frame/requests.h"
#include "app/host/host.h"
#include "app/platform/capture/card_probe.h"
#include "app/platform/capture/media_probe.h"
#include "app/services/captures/captures.h"
#include "app/services/recording/recording.h"
#include "app/session/app_state.h"
#include "app/session/capture_builders.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/files.h"
#include "app/session/project_host/desktop_services.h"
#include "app/session/project_host/project_host.h"
#include "app/session/settings.h"
#include "app/shell/crash.h"
#include "app/shell/data_folder.h"
#include "app/shell/helpers.h"
#include "app/shell/instance.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "app/shell/replace_file.h"
#include "app/shell/safe_mode.h"
#include "app/shell/sysnotify.h"
#include "app/shell/video_format.h"
#include "app/services/splash/splash.h"
#include "app/updates/install.h"
#include "app/window/close_signals.h"
#include "app/window/file_drop.h"
#include "app/window/frame_hooks.h"
#include "app/window/image.h"
#include "app/window/main_window.h"
#include "app/window/page_windows.h"
#include "app/window/pickers.h"
#include "sys/lines.h"
#include "sys/priority.h"
#include "sys/process.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tavonel {

// Made by the build from the feature folders.
void installFeatures(host::FeatureHost& host);

namespace {

// A capture route no feature of this build filled: said once in the log, so a reader of the log knows
// why such inputs wait. Every route is filled in a whole build, and then nothing is said.
void logMissingCaptureRoutes(const CaptureRoutes& routes) {
  for (const std::string& missing : missingCaptureRoutes(routes))
    logInfo("start-up skips the " + missing + " (not in this build)");
}

std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The screens of the X display in the order the screen list shows them (left to right, then top down).
std::vector<platform::ScreenArea> listScreens() {
  std::vector<platform::ScreenArea> screens;
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) == 0) screens.push_back({r.x, r.y, r.w, r.h});
  }
  std::sort(screens.begin(), screens.end(), [](const auto& a, const auto& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  return screens;
}

// The project host's file dialogs are the window's pickers.
std::string windowFileDialog(bool save, const std::string& title, const std::vector<FileFilter>& filters,
                             const std::string& fileName, const std::string& startFolder) {
  std::vector<platform::FileType> types;
  types.reserve(filters.size());
  for (const FileFilter& f : filters) types.push_back({f.label, f.pattern});
  return platform::pickFile(save, title, types, fileName, startFolder);
}

// Who the program runs as, for the start of the log: root, or the user's login name (the number when
// the account has no name).
std::string runningAs() {
  const uid_t uid = ::geteuid();
  if (uid == 0) return "running as root";
  passwd entry{}, *found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name && found->pw_name[0])
    return std::string("running as user ") + found->pw_name;
  return "running as user " + std::to_string(uid);
}

// The crash handlers (and, in a development data folder, the logging of every exception thrown); gives the
// report the previous run left when it crashed, or nothing.
fs::path startCrashReports(const fs::path& dataDir) {
  installCrashHandlers(dataDir / "crashes");
  if (isDevelopmentDataFolder(dataDir)) installFirstChanceLogging();
  if (!envText("TAVONEL_THROW_TEST").empty()) {
    try {
      throw std::runtime_error("the first-chance logging test");
    } catch (const std::exception&) {
    }
  }
  const fs::path previousCrash = takePreviousCrashReport(dataDir / "crashes");
  if (!previousCrash.empty()) logWarn("the previous run crashed; report " + previousCrash.string());
  return previousCrash;
}

// The main window with its icon; false (the splash closed, the operator told why) when it cannot open.
bool createMainWindow(MainWindow& window, platform::NativeHost& native, const fs::path& exeDir) {
  // The title names the version, as the taskbar and the window list show it.
  if (!window.create(std::string("Tavonel ") + kProgramVersion, 1600, 900, false)) {
    native.splash.close();
    logError("Direct3D 11 could not start");
    const char* text = window.displayMissing() ? "Tavonel could not open its window: there is no display."
                                               : "Tavonel could not start OpenGL on this PC.";
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Tavonel", text, nullptr) != 0)
      std::fprintf(stderr, "%s\n", text);
    return false;
  }
  std::vector<std::uint8_t> bytes, px;
  int w = 0, h = 0;
  if (readFileBytes((exeDir / "assets" / "branding" / "windowLogo.png").string(), bytes) &&
      decodeImage(bytes, px, w, h, 256))
    window.setIcon(px, w, h);
  return true;
}

// The application state's input builders, from the capture inputs' screens and fonts, and Program's
// video format from the settings.
void startAppState(AppState& app, FrameSetup& setup, const Settings& settings, const fs::path& exeDir) {
  setup.capture.display = envText("DISPLAY");
  setup.capture.screens = listScreens();
  setup.capture.fonts = platform::findFontFiles(platform::systemFontsFolder(), (exeDir / "assets" / "fonts").string());
  app.builders = captureInputBuilders(setup.capture);
  app.builders.classifyMediaFile = platform::mediaClassOfFile;
  recording::setReplayBuilders(app.builders);
  setup.format = programFormatOf(settings.document);
  app.programWidth = setup.format.width;
  app.programHeight = setup.format.height;
  app.programFpsNum = setup.format.fpsNum;
  app.programFpsDen = setup.format.fpsDen;
}

// Where the engine and ffmpeg are (an "engine" folder beside the program, else the program's own).
void setEnginePaths(FrameSetup& setup, const fs::path& exeDir, const fs::path& dataDir) {
  std::error_code ec;
  const fs::path engineFolder = fs::is_directory(exeDir / "engine", ec) ? exeDir / "engine" : exeDir;
  setup.engineFolder = engineFolder.string();
  setup.enginePath = (engineFolder / "tavonel-engine").string();
  setup.enginePresent = fs::exists(engineFolder / "tavonel-engine", ec);
  setup.ffmpegPath = programBeside(engineFolder, "ffmpeg");
  setup.dataFolder = dataDir.string();
  setup.exeFolder = exeDir.string();
}

// The program's priorities and signals, before any thread of its own starts.
void startProcess() {
  // The program starts at Program's level, which the engine and the outputs keep; this thread draws the
  // operator's window and gives way to them and to the graphics on air (its clicks and keys wait in their
  // queue, and it draws fewer frames while Program runs late). Every thread it starts from here on gives way
  // with it, unless it asks for its level.
  sys::startPriorities(sys::Priority::Program);
  sys::placeThread(sys::Priority::Window);
  // Writes to a child that ended must fail as errors, not end the program.
  sys::ignoreSigpipe();
  // A close asked for while the program starts is kept until the window can carry it out.
  catchCloseSignals();
}

// The data folder (exported for every child process, the user's alone), the version the last run
// unpacked made the current one, and the log opened in it; gives the folder.
fs::path startDataFolderAndLog() {
  const fs::path dataDir = setUpDataFolder();
  // It holds the show, the settings with their secrets and the log: the user's alone.
  makeOwnerOnlyFolder(dataDir, true);
  // A version the last run unpacked becomes the current one before anything else loads.
  const std::vector<std::string> switched = updates::switchAtStart(dataDir);
  openLog(logFileIn(dataDir));
  logInfo(std::string("Tavonel ") + kProgramVersion + " starting");
  logInfo("data folder: " + dataDir.string());
  for (const std::string& line : switched) logInfo(line);
  return dataDir;
}

// Opens the file named on the command line: a title or template waits for the graphics library (it is
// given back), anything else is a project; without one (or when it cannot be opened) the session the
// last run left.
std::vector<std::string> openFileArgument(ProjectHost& project, std::string fileArg) {
  std::vector<std::string> pendingOpen;
  if (!fileArg.empty() && graphics::isGraphicsFile(fileArg)) {
    pendingOpen.push_back(fileArg);
    fileArg.clear();
  }
  if (fileArg.empty() || !project.openProject(fileArg)) project.restoreWorkingSession();
  return pendingOpen;
}

// The main loop, with frames going on while the window is moved or sized and while a dialog is open;
// gives 0 when the window closed, else the code the program ends with.
int runFrames(Frame& frame, MainWindow& window) {
  int result = 0;
  installFrameHooks(window, [&](bool modal) { return runFrame(frame, modal); }, result);
  while (result == 0) {
    if (!window.pump()) break;
    result = runFrame(frame, false);
  }
  removeFrameHooks(window);
  return result;
}

// A close the operator asked for: the features close, the working session is kept as it is now (so the
// next start resumes here), and the engine stops.
void closeShow(Frame& frame, ProjectHost& project, EngineClient& engine) {
  runLifecycle(frame, host::Lifecycle::Closing);
  project.lastUpdate = -1;
  project.update();
  logInfo("Tavonel native closing");
  runLifecycle(frame, host::Lifecycle::ShutDown);
  engine.stop();
}

}  // namespace

int runProgram(const std::vector<std::string>& args) {
  startProcess();
  const fs::path dataDir = startDataFolderAndLog();
  const fs::path exeDir = exeFolder();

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

  sysnotify::registerApp("org.tavonel.Tavonel", "Tavonel", (exeDir / "assets" / "branding" / "windowLogo.png").string());
  const fs::path previousCrash = startCrashReports(dataDir);

  // Settings, with the backup when settings.json cannot be read, and the earlier version's once.
  Settings settings;
  const fs::path settingsFile = dataDir / "settings.json";
  keepUnreadableSettings(settingsFile);
  startSettings(settings, settingsFile, earlierSettingsFile());

  // GPU safe mode, decided by the marker left by earlier graphics resets.
  sys::Clock& clock = sys::realClock();
  RepeatFailureMarker safeMode;
  safeMode.path = safeModeFileIn(dataDir);
  safeMode.load(static_cast<std::int64_t>(clock.wallMs()));
  if (safeMode.active) logWarn("GPU safe mode: video decoding runs on the CPU after earlier graphics resets");

  // The splash animates on its own thread while the start goes on; it must start before the main
  // window, which shares the X connection with it.
  platform::NativeHost native;
  native.start(kProgramVersion, readThemeSettings(settings.document).light);
  if (native.splash.isRunning()) logInfo("splash window started");
  native.setStatus("Loading configuration\u2026", .08f);

  // Main window and its device, hidden until the splash has closed.
  native.setStatus("Starting the switcher\u2026", .20f);
  MainWindow window;
  if (!createMainWindow(window, native, exeDir)) {
    closeLog();
    return 1;
  }
  // The hand-over socket opens once there is a window to bring forward.
  if (role == InstanceRole::First && !instance.listen())
    logWarn("single instance: files from a second start cannot reach this window");
  window.setPumpHook([&] {
    for (auto& path : instance.takeHandOvers()) window.addReceivedPath(std::move(path));
  });

  // Dear ImGui, the interface language, the tours and the theme.
  InterfaceStart ui;
  if (!startInterface(window, settings.document, exeDir.string(), ui)) {
    logError("Direct3D 11 could not start");
    ImGui::DestroyContext();
    window.teardown();
    native.splash.close();
    closeLog();
    return 1;
  }

  // The pages' own windows beside the main one.
  SdlPageWindows pageWindows(window);
  const int pageRoute =
      window.addEventRoute([&pageWindows](const void* e, bool feedMouse) { return pageWindows.routeEvent(e, feedMouse); });

  // File drop.
  platform::FileDrop drop;
  drop.attach(window);

  // Branding.
  const std::string branding = (exeDir / "assets" / "branding").string();
  ImageTexture wordmarkLight, wordmark, mainLogo;
  wordmarkLight.loadFile(branding + "/Tavonel_Main2.png");
  if (!wordmark.loadFile(branding + "/Tavonel_Main1.png")) logWarn("Tavonel titlebar wordmark could not be loaded");
  mainLogo.loadFile(branding + "/mainLogo.png");

  // The application state, reading inputs with the capture inputs' argument builders.
  AppState app;
  FrameSetup setup;
  startAppState(app, setup, settings, exeDir);

  // Project host.
  AppStateHostStatus hostStatus(app);
  ProjectHost project(app, hostStatus, settings, desktopHostServices(windowFileDialog), clock);
  logInfo(runningAs());
  platform::NativeDialogs dialogs;
  native.setStatus("Starting the video engine\u2026", .55f);

  setup.version = kProgramVersion;
  readTestAids(setup);
  setup.brandingFolder = branding;
  project.loadRecentProjects();

  // File argument: titles and templates wait for the graphics library; anything else is a project.
  std::vector<std::string> pendingOpen = openFileArgument(project, fileArgument(arguments, cwd));

  // Engine paths and client.
  setEnginePaths(setup, exeDir, dataDir);
  // Capture cards and cameras are asked for their modes by the device lister beside the program.
  platform::setCardProbeProgram((exeDir / "tavonel-devices").string());
  EngineClient engine;

  // The features, each installing its steps, pages, requests and hooks, in the order the build
  // worked out from their folders (installFeatures): the order their steps run within a phase.
  host::FeatureHost features(setup, {app, settings, engine, window, clock, &native, &dialogs});
  features.provide(project);  // its prompts, asked by the features' card actions
  installPageRequests(features);
  installFeatures(features);
  logMissingCaptureRoutes(features.service<CaptureRoutes>());

  Frame frame{FrameContext{window, drop, settings, app, project, engine, safeMode,
                           BrandingTextures{wordmark, wordmarkLight, mainLogo}, clock, setup, features, pendingOpen,
                           pageWindows},
              FrameState{}};
  frame.s.lastTheme = ui.theme;
  frame.s.themeApplied = true;
  frame.s.appliedLanguage = ui.language;

  // The engine beside the program.
  startFirstEngine(frame);
  if (!previousCrash.empty())
    postNotice(app.notices, {"crash", 2, "Tavonel closed unexpectedly",
                             "Your last session was restored. A crash report was saved:\n" + previousCrash.string(), 20,
                             -1, ""});

  // Frames go on while the window is moved or sized and while a dialog is open.
  const int result = runFrames(frame, window);
  if (result == 0) closeShow(frame, project, engine);
  // Both ways out release what lives on the device before the device itself.
  runLifecycle(frame, host::Lifecycle::Teardown);
  window.removeEventRoute(pageRoute);
  pageWindows.closeAll();
  wordmarkLight.release();
  wordmark.release();
  mainLogo.release();
  shutdownImguiBackends();
  ImGui::DestroyContext();
  window.teardown();
  sysnotify::stop();
  if (result == 0) closeLog();
  return result;
}

}  // namespace tavonel
