#include "app/main/program.h"

#include <GL/gl.h>
#include <SDL.h>
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <nlohmann/json.hpp>

#include "app/frame/engine_supervision.h"
#include "app/frame/frame.h"
#include "app/frame/vcam_output.h"
#include "app/frame/screen_windows_step.h"
#include "app/ui/outputs/screen_windows.h"
#include "app/frame/present.h"
#include "app/frame/source_events.h"
#include "app/frame/recording_control.h"
#include "app/recording/iso_recorder.h"
#include "app/recording/replay_frame.h"
#include "app/mainwindow/confirm_prompt.h"
#include "app/mainwindow/shortcuts.h"
#include "app/mainwindow/toasts.h"
#include "app/frame/input_requests.h"
#include "app/mainwindow/stingers_page.h"
#include "app/inputsettings/window.h"
#include "app/mixer/mixer_board.h"
#include "app/addinput/add_input.h"
#include "app/pages/described.h"
#include "app/pages/page_host.h"
#include "app/pages/registry.h"
#include "app/pages/tours.h"
#include "app/platform/midi/midi_inputs.h"
#include "app/settings_pages/remote_sections.h"
#include "app/settings_pages/settings_pages.h"
#include "app/ui/kit/translation.h"
#include "app/playout/engine_link.h"
#include "app/playout/playout.h"
#include "app/ptz/ptz_step.h"
#include "app/platform/capture/camera_list.h"
#include "app/platform/capture/card_probe.h"
#include "app/platform/capture/input_args.h"
#include "app/platform/capture/media_probe.h"
#include "app/renderer/renderer_bridge.h"
#include "app/session/app_state.h"
#include "app/session/capture_builders.h"
#include "app/session/clip_player.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/files.h"
#include "app/session/project_host/desktop_services.h"
#include "app/session/project_host/project_host.h"
#include "app/session/session_doc.h"
#include "app/session/settings.h"
#include "app/shell/crash.h"
#include "app/shell/data_folder.h"
#include "app/shell/fonts.h"
#include "app/shell/helpers.h"
#include "app/shell/instance.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "app/shell/safe_mode.h"
#include "app/shell/sysnotify.h"
#include "app/shell/text.h"
#include "app/shell/video_format.h"
#include "app/splash/native_host.h"
#include "app/streaming/golive.h"
#include "app/effects/fx_sync.h"
#include "app/effects/luts_masks.h"
#include "app/frame/sound/sound_step.h"
#include "app/frame/sound/web_sound.h"
#include "app/platform/audio/audio_io.h"
#include "sys/sound.h"
#include "app/ui/kit/theme.h"
#include "app/web/bridge.h"
#include "app/ui/kit/theme_settings.h"
#include "app/window/file_drop.h"
#include "app/window/frame_hooks.h"
#include "app/window/image.h"
#include "app/window/main_window.h"
#include "app/window/pickers.h"
#include "sys/clock.h"
#include "sys/lines.h"
#include "sys/process.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tavonel {

namespace {

// A start-up step whose part is not in this build yet: said once in the log, so a reader of the log
// knows the run went on without it.
void skipped(const std::string& step) { logInfo("start-up skips " + step + " (not in this build)"); }

// Titles and templates go to the graphics library's import, never to the project opener.
bool isGraphicsFile(const std::string& path) {
  std::string l = lowerAscii(path);
  auto endsWith = [&](const char* ext) { return l.size() > 5 && l.compare(l.size() - 5, 5, ext) == 0; };
  return endsWith(".tavo") || endsWith(".tvnt");
}

std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// A settings file that cannot be read is kept aside before anything is saved over it, so the
// operator's settings are never lost to the defaults of this start.
void keepUnreadableSettings(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return;
  try {
    if (readJsonFile(file).is_object()) return;
  } catch (const std::exception&) {
  }
  const fs::path aside = file.parent_path() / "settings.unreadable.json";
  fs::copy_file(file, aside, fs::copy_options::overwrite_existing, ec);
  if (ec) logWarn("settings.json could not be read, and no copy of it could be kept: " + ec.message());
  else logWarn("settings.json could not be read; it is kept as settings.unreadable.json");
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

std::string mediaClass(const std::string& path) {
  switch (platform::mediaKindOfFile(path)) {
    case platform::MediaKind::Image: return "image";
    case platform::MediaKind::Video: return "video";
    case platform::MediaKind::Audio: return "audio";
    default: return "none";
  }
}

std::string ffmpegBeside(const fs::path& engineFolder) {
  std::error_code ec;
  const fs::path own = engineFolder / "ffmpeg";
  if (fs::is_regular_file(own, ec)) return own.string();
  const std::string found = sys::findProgram("ffmpeg");
  return found.empty() ? std::string("ffmpeg") : found;
}

// The input whose engine source is `sourceId` becomes Program; the one on Program moves to Preview.
void showOnProgram(AppState& app, const std::string& sourceId) {
  for (size_t i = 0; i < app.inputs.size(); ++i) {
    if (app.inputs[i].sourceId != sourceId) continue;
    if (app.programIndex == static_cast<int32_t>(i)) return;
    app.previewIndex = app.programIndex;
    app.programIndex = static_cast<int32_t>(i);
    return;
  }
}

// What the web remote asked for goes the switcher buttons' way: it raises the same requests, which the
// frame's take path turns into engine commands after the present.
void raiseRemoteRequests(AppState& app, const RemoteActions& a) {
  if (a.cut) app.cutRequested = true;
  if (a.take) app.quickPlayRequested = true;
  if (a.tbarMoved) app.tbarMoved = true;
  if (a.tbarReleased) app.tbarReleased = true;
  if (a.streamToggle) app.streamToggleRequested = true;
  if (a.cut || a.take || a.streamToggle)
    logInfo(std::string("web remote: ") + (a.cut ? "cut" : a.take ? "take" : "Go Live"));
  if (a.punchIn || a.markHighlight) logInfo("web remote: punch-in and highlights are not in this build");
}

// The page host's callbacks into the program: requests become the pending request, settings sections
// are saved (destinations and portrait only raise their flags), pictures are GL textures.
void wirePages(ui::PageHost& pages, AppState& app, Settings& settings, bool testCopy) {
  pages.request = [&app](const std::string& r) { app.pendingRequest = r; };
  pages.settings = &settings.document;
  if (settings.document.is_object()) {
    json& bounds = settings.document["pageBounds"];
    if (!bounds.is_object()) bounds = json::object();
  }
  pages.background = testCopy;
  pages.settingsChanged = [&settings](const std::string& what) {
    if (what == "destinations" || what == "portrait") return;  // their own pages act on these
    if (!settings.save()) logWarn("settings could not be saved: " + settings.lastError);
  };
  pages.makeTexture = [](const uint8_t* rgba, int w, int h) -> uint64_t {
    if (!rgba || w <= 0 || h <= 0) return 0;
    GLuint t = 0;
    glGenTextures(1, &t);
    if (!t) return 0;
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return t;
  };
  pages.releaseTexture = [](uint64_t handle) {
    if (!handle) return;
    const GLuint t = static_cast<GLuint>(handle);
    glDeleteTextures(1, &t);
  };
}

// One cell of a picture texture read back to memory: analysis runs on a click, not every frame.
bool readTextureCell(unsigned texture, const float uv[4], std::vector<uint8_t>& rgba, int& w, int& h) {
  GLint tw = 0, th = 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
  if (tw <= 0 || th <= 0) return false;
  std::vector<uint8_t> all(size_t(tw) * size_t(th) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  const int x0 = std::clamp(int(uv[0] * float(tw)), 0, tw), y0 = std::clamp(int(uv[1] * float(th)), 0, th);
  const int x1 = std::clamp(int(uv[2] * float(tw) + 0.5f), x0, tw), y1 = std::clamp(int(uv[3] * float(th) + 0.5f), y0, th);
  w = x1 - x0;
  h = y1 - y0;
  if (w <= 0 || h <= 0) return false;
  rgba.resize(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    std::copy_n(all.data() + (size_t(y0 + y) * size_t(tw) + size_t(x0)) * 4, size_t(w) * 4,
                rgba.data() + size_t(y) * size_t(w) * 4);
  return true;
}

void drawPages(ui::PageHost& pages, Frame& f) {
  EnginePictures& pictures = f.s.pictures;
  pages.sourceView = [&pictures, &engine = f.c.engine](const std::string& name) {
    ui::SourceView v;
    if (name.empty()) return v;
    const EnginePicture p = pictures.picture(name);
    v.texture = p.texture;
    v.u0 = p.uv[0], v.v0 = p.uv[1], v.u1 = p.uv[2], v.v1 = p.uv[3];
    // Pages crop and measure in the source's own pixels; the atlas cell is only the shown copy.
    const auto [sw, sh] = engine.sourceSize(name);
    v.width = sw > 0 ? sw : p.width;
    v.height = sw > 0 ? sh : p.height;
    return v;
  };
  pages.readPicture = [&pictures](const std::string& name, std::vector<uint8_t>& rgba, int& w, int& h) {
    const EnginePicture p = pictures.picture(name);
    if (p.empty()) return false;
    return readTextureCell(p.texture, p.uv, rgba, w, h);
  };
  const ImageTexture& mark = ui::kit::lightTheme() && f.c.branding.wordmarkLight.texture ? f.c.branding.wordmarkLight
                                                                                         : f.c.branding.wordmark;
  pages.draw(f.c.app, mark.texture ? mark.id() : nullptr, static_cast<float>(mark.width),
             static_cast<float>(mark.height));
  const ImageTexture& logo = f.c.branding.mainLogo;
  ui::setTourLogo(logo.texture ? logo.id() : nullptr);
  // Moved or resized windows reach the settings file once the mouse lets go, not on every frame of a drag.
  if (pages.boundsChanged && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    pages.boundsChanged = false;
    if (!f.c.settings.save()) logWarn("settings could not be saved: " + f.c.settings.lastError);
  }
}

// The main window's tour starts by itself only over a main window that has the keyboard, with no prompt
// and no page over it, and never in a test copy (TAVONEL_TOUR_TEST lifts the focus and test-copy tests).
void drawMainWindowTour(Frame& f, bool noPageOpen) {
  const bool tourTest = !envText("TAVONEL_TOUR_TEST").empty();
  bool mayStart = f.c.app.prompts.buttons.empty() && noPageOpen && f.c.window.wasShown();
  if (!tourTest) mayStart = mayStart && SDL_GetKeyboardFocus() != nullptr && !f.c.setup.testCopy;
  ImGuiViewport* vp = ImGui::GetMainViewport();
  ui::drawTour("index", vp, vp->WorkPos, vp->WorkSize, &f.c.settings.document,
               [&f] {
                 if (!f.c.settings.save()) logWarn("settings could not be saved: " + f.c.settings.lastError);
               },
               mayStart);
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
  sysnotify::registerApp("org.tavonel.Tavonel", "Tavonel", (exeDir / "assets" / "branding" / "windowLogo.png").string());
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
  platform::NativeHost host;
  host.start(kProgramVersion, readThemeSettings(settings.document).light);
  if (host.splash.isRunning()) logInfo("splash window started");
  host.setStatus("Loading configuration\u2026", .08f);

  // Main window and its device, hidden until the splash has closed.
  host.setStatus("Starting the switcher\u2026", .20f);
  MainWindow window;
  if (!window.create("Tavonel", 1600, 900, false)) {
    host.splash.close();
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
  const std::string cataloguePath = (exeDir / "assets" / "i18n" / "catalogue.json").string();
  std::string appliedLanguage = ui::readLanguageSetting(settings.document);
  ui::loadInterfaceLanguage(cataloguePath, appliedLanguage);
  logInfo("interface language: " + ui::interfaceLanguage());
  ui::loadTours((exeDir / "assets" / "tours.json").string());
  const ui::kit::ThemeSettings theme = readThemeSettings(settings.document);
  ui::kit::applyTheme(theme.light, theme.accent);
  if (!initImguiBackends(window)) {
    logError("Direct3D 11 could not start");
    ImGui::DestroyContext();
    window.teardown();
    host.splash.close();
    closeLog();
    return 1;
  }

  // File drop.
  platform::FileDrop drop;
  drop.attach(window);

  // Branding.
  const std::string branding = (exeDir / "assets" / "branding").string();
  ImageTexture wordmarkLight, wordmark, mainLogo;
  wordmarkLight.loadFile(branding + "/Tavonel_Main2.png");
  if (!wordmark.loadFile(branding + "/Tavonel_Main1.png")) logWarn("Tavonel titlebar wordmark could not be loaded");
  mainLogo.loadFile(branding + "/mainLogo.png");
  skipped("platform logos");

  // The application state, reading inputs with the capture inputs' argument builders.
  AppState app;
  FrameSetup setup;
  setup.capture.display = envText("DISPLAY");
  setup.capture.screens = listScreens();
  setup.capture.fonts = platform::findFontFiles(platform::systemFontsFolder(), (exeDir / "assets" / "fonts").string());
  app.builders = captureInputBuilders(setup.capture);
  app.builders.classifyMediaFile = mediaClass;
  recording::setReplayBuilders(app.builders);

  // Program video format.
  const json* video = nullptr;
  if (settings.document.is_object()) {
    const auto v = settings.document.find("video");
    if (v != settings.document.end() && v->is_object()) video = &*v;
  }
  setup.format = VideoFormat::fromSettings(video ? *video : json::object());
  logInfo("Program: " + setup.format.label() + " (" + std::to_string(setup.format.width) + "x" +
          std::to_string(setup.format.height) + ", " + std::to_string(setup.format.fpsNum) + "/" +
          std::to_string(setup.format.fpsDen) + " fps)");
  app.programWidth = setup.format.width;
  app.programHeight = setup.format.height;
  app.programFpsNum = setup.format.fpsNum;
  app.programFpsDen = setup.format.fpsDen;

  // Project host.
  AppStateHostStatus hostStatus(app);
  ProjectHost project(app, hostStatus, settings, desktopHostServices(windowFileDialog), clock);
  logInfo(std::string("running at ") + (::geteuid() == 0 ? "high (administrator)" : "normal") + " integrity");
  platform::NativeDialogs dialogs;
  host.setStatus("Starting the video engine\u2026", .55f);

  setup.version = kProgramVersion;
  setup.testCopy = isTestCopy();
  if (setup.testCopy) setup.testAnswer = envText("TAVONEL_TEST_ANSWER");
  setup.splashHoldSeconds = std::atof(envText("TAVONEL_SPLASH_HOLD").c_str());
  setup.openPage = envText("TAVONEL_OPEN_WINDOW").substr(0, 63);
  setup.dropTest = envText("TAVONEL_DROP_TEST").substr(0, 4096);
  setup.brandingFolder = branding;
  project.loadRecentProjects();

  // File argument: titles and templates wait for the graphics library; anything else is a project.
  std::vector<std::string> pendingOpen;
  std::string fileArg = fileArgument(arguments, cwd);
  if (!fileArg.empty() && isGraphicsFile(fileArg)) {
    pendingOpen.push_back(fileArg);
    fileArg.clear();
  }
  // The session: the project named on the command line, else the one the last run left.
  if (fileArg.empty() || !project.openProject(fileArg)) project.restoreWorkingSession();

  // Engine paths and client.
  const fs::path engineFolder = fs::is_directory(exeDir / "engine", ec) ? exeDir / "engine" : exeDir;
  setup.engineFolder = engineFolder.string();
  setup.enginePath = (engineFolder / "tavonel-engine").string();
  setup.enginePresent = fs::exists(engineFolder / "tavonel-engine", ec);
  setup.ffmpegPath = ffmpegBeside(engineFolder);
  // Capture cards and cameras are asked for their modes by the device lister beside the program.
  platform::setCardProbeProgram((exeDir / "tavonel-devices").string());
  EngineClient engine;

  // The graphics renderer beside the program; without it the show goes on without graphics.
  GfxProcessClient gfx;
  const RendererPaths rendererPaths =
      rendererPathsBeside(exeDir.string(), dataDir.string(), userConfigFolder().string());
  const bool rendererOn = rendererAvailable(rendererPaths);
  if (!rendererOn) logWarn("graphics renderer not found beside the program; the show runs without graphics");
  RendererBridge renderer(gfx, rendererPaths);
  FrameServices services;
  const EngineLink engineLink{[&] { return engine.isReady(); }, [&](const json& c) { engine.send(c); }};
  skipped("capture registries, updater and meeting integration");

  // The Program and portrait recorders; a recording that a crash cut off is repaired first.
  RecordingRuntime recordings;
  recordings.dataFolder = dataDir.string();
  recordings.program.repair(recordings.dataFolder, setup.ffmpegPath);
  recordings.portrait.repair(recordings.dataFolder, setup.ffmpegPath);
  auto recordingStep = [](Frame& f) {
    return RecordingStep{f.c.app, f.c.settings, f.c.engine, f.c.setup.ffmpegPath, f.c.setup.format.fpsNum,
                         f.c.setup.format.fpsDen, f.s.t};
  };
  services.recording = [&](Frame& f) { runRecordingControl(recordings, recordingStep(f)); };
  // Go Live: the landscape and portrait streams with their relays.
  streaming::GoLive goLive;
  nlohmann::json streamedDestinations;  // the settings' destinations as last seen, to notice a change
  // Instant replay: the rolling buffers live in the data folder's "replay".
  recording::ReplayRuntime replays;
  replays.dataFolder = dataDir.string();
  // Isolated recordings of single inputs, alongside each Program recording.
  recording::IsoRecorder iso;
  recording::IsoFrameState isoState;
  iso.notify = [&app](bool ok, const std::string& title, const std::string& body) {
    postNotice(app.notices, "iso", ok ? 1 : 3, title, body, ok ? 5.0f : 0.0f);
  };
  services.engineStopped = [&](Frame& f, const std::string&) {
    recordingEngineStopped(recordings);
    recording::replayEngineStopped(replays, f.c.app);
    iso.onEngineGone();
    streaming::goLiveEngineStopped(goLive, f.c.app);
  };

  if (rendererOn) {
    services.renderer = [&](Frame& f) {
      renderer.tick(f.c.app, engineLink, f.c.settings.document, interfaceSeconds(f),
                    static_cast<int64_t>(f.c.clock.wallMs()));
    };
  }
  // Splash progress, then its end once the engine is ready (or without one), at 25 s anyway.
  int splashReported = 0;
  bool splashFinished = false;
  services.splash = [&](Frame& f) {
    if (host.splash.isRunning() && !splashFinished) {
      if (splashReported == 0) host.setStatus("Loading graphics\u2026", .75f), splashReported = 1;
      else if (splashReported == 1) host.setStatus("Restoring your workspace\u2026", .9f), splashReported = 2;
      const double elapsed = host.splash.elapsedSeconds();
      const bool ready = f.c.engine.isReady() || !f.c.setup.enginePresent;
      if ((ready && elapsed >= std::max(6.0, f.c.setup.splashHoldSeconds)) || elapsed >= 25) {
        host.splash.finish("Ready");
        splashFinished = true;
      }
    }
    const bool running = host.splash.isRunning();
    if (!running) logInfo("splash window closed");
    return running;
  };
  // Desktop notifications for the notices; a pressed button is served like the in-window one.
  const bool crashTest = envText("TAVONEL_CRASH_TEST").rfind('1', 0) == 0;
  double shownAt = -1;
  services.notices = [&](Frame& f) {
    if (sysnotify::deliverNotices(f.c.app.notices, f.c.app.dismissedNotices, f.s.noticeAction)) f.c.window.bringToFront();
    takeNoticeActions(f);
    if (takeRecordingNoticeAction(recordings, f.s.noticeAction)) f.s.noticeAction.clear();
    if (!f.c.window.wasShown()) return;
    if (shownAt < 0) shownAt = f.s.t;
    if (crashTest && f.s.t - shownAt > 5) forceAccessViolation();
  };
  services.nativeDialogs = [&](Frame& f) { dialogs.refreshInputDialogs(f.c.app.inputs.size()); };
  // The confirm prompt with the program's logo, the toasts over the main view, and the chord the
  // switcher view's keyboard step asks for.
  services.prompt = [](Frame& f) {
    const ImageTexture& logo = f.c.branding.mainLogo;
    setPromptLogo(logo.texture ? logo.id() : nullptr);
    confirmPrompt(f.c.app);
  };
  services.pressedShortcut = [](const AppState& app) {
    if (ui::tourActive()) return std::string();  // the tour's card takes the keys
    std::string id = pressedShortcutAction(app);
    if (!id.empty()) logInfo("shortcut: " + id);
    return id;
  };
  services.toasts = [](Frame& f) { drawToasts(f.c.app); };

  // The web remote and the tally output: the bridge runs its server only while the settings enable it.
  WebRemoteBridge webRemote(exeDir / "assets" / "remote");
  services.liveServices = [&](Frame& f) {
    WebRemoteFrame wf;
    wf.frameTime = f.s.t;
    wf.engineRunning = f.c.engine.isReady();
    // Program and Preview from the monitor ring (or their previews cells before it exists), and each
    // input's cell of the thumbnail atlas (or its previews cell), all as the engine client holds them.
    EngineClient& engine = f.c.engine;
    auto cellOf = [&engine](const std::string& key) {
      const PreviewCopy* copy = engine.previewCopy(key);
      if (!copy || copy->sequence == 0 || copy->rgba.empty()) return webremote::PictureView{};
      return webremote::PictureView{copy->rgba.data(), static_cast<int32_t>(copy->width),
                                    static_cast<int32_t>(copy->height), 0, false};
    };
    auto monitorOf = [&](const HeldTexture* held, const char* cell) {
      if (held) return webremote::pictureOfTexture(static_cast<const sys::SharedTexture*>(held->object.get()));
      return cellOf(cell);
    };
    wf.program = monitorOf(engine.programTexture(), "@program");
    wf.preview = monitorOf(engine.previewTexture(), "@preview");
    wf.inputPicture = [&engine, cellOf](const Input& in) {
      if (in.sourceId.empty()) return webremote::PictureView{};
      ThumbnailView v = engine.thumbnail(in.sourceId);
      if (v.atlas)
        return webremote::cropOfTexture(static_cast<const sys::SharedTexture*>(v.atlas->object.get()), v.left, v.top,
                                        v.right, v.bottom);
      return cellOf(in.sourceId);
    };
    wf.streamStartedAt = f.c.app.onAir ? f.c.app.onAirSince : -1;
    wf.recordStartedAt = f.c.app.recording ? f.s.t - f.c.app.recordingElapsed : -1;
    const RemoteActions remote = webRemote.tick(f.c.app, f.c.settings, wf);
    f.c.app.webRemoteRunning = webRemote.status().running;
    if (f.c.app.webRemoteAddresses != webRemote.status().urls) f.c.app.webRemoteAddresses = webRemote.status().urls;
    raiseRemoteRequests(f.c.app, remote);
    // Like the Record button, without its question; served by the next frame's recording step.
    if (remote.recordToggle) recordings.remoteRecordToggle = true;
    // Go Live: destinations changed, the request, the two streams' engine events, the relays' status.
    const nlohmann::json& destinations = f.c.settings.document.contains("destinations")
                                             ? f.c.settings.document["destinations"]
                                             : nlohmann::json::array();
    if (destinations != streamedDestinations) {
      streamedDestinations = destinations;
      goLive.destinationsChanged = true;
      f.c.engine.setSecrets(streaming::streamSecrets(f.c.settings.document));
    }
    streaming::serveDestinationsChanged(goLive, f.c.app, f.c.settings.document);
    streaming::GoLiveIO io{f.c.engine.isReady(), [&engine](const nlohmann::json& c) { engine.send(c); },
                           f.c.setup.ffmpegPath, f.c.setup.format.fpsNum, f.c.setup.format.fpsDen,
                           f.c.engine.adapter(), static_cast<int64_t>(f.c.clock.wallMs())};
    streaming::serveGoLiveRequest(goLive, f.c.app, f.c.settings.document, io, f.s.t);
    std::vector<nlohmann::json> outputEvents = f.c.engine.takeOutputEvents();
    recording::replayEngineEvents(replays, outputEvents, f.s.t);
    const std::vector<nlohmann::json> recordingEvents =
        streaming::takeStreamEvents(goLive, f.c.app, std::move(outputEvents), f.s.t);
    routeRecordingEvents(recordings, recordingEvents);
    for (const nlohmann::json& e : recordingEvents) iso.onEngineEvent(e, f.s.t);
    recording::runReplayStep(replays, {f.c.app, f.c.settings.document, f.c.setup.ffmpegPath, f.c.engine.isReady(),
                                       [&engine](const std::string& id) { return engine.isSourceOpen(id); },
                                       [&engine](const nlohmann::json& c) { engine.send(c); }, f.c.engine.adapter(),
                                       f.c.setup.format.fpsNum, f.c.setup.format.fpsDen, f.s.t});
    streaming::postRelayNotices(goLive, f.c.app);
    takeRecordingResults(recordings, recordingStep(f));
    recording::runIsoStep(iso, isoState,
                          {f.c.app, f.c.settings.document, f.c.setup.ffmpegPath, f.c.engine.adapter(),
                           f.c.setup.format.fpsNum, f.c.setup.format.fpsDen, f.s.t, recordings.program.isActive(),
                           recordings.program.isRecording(), recordings.program.partStartTime(),
                           [&engine](const std::string& id) { return engine.isSourceOpen(id); },
                           [&engine](const nlohmann::json& c) { engine.send(c); }});
    runProgramScreenshots(recordings, recordingStep(f));
  };

  // Sound: the mixer's thread runs for the whole program. The sound system starts here, on the thread
  // that drives the window.
  if (auto e = sys::sound::init(); !e.empty()) logWarn("sound: the sound system did not start: " + e);
  platform::AudioIo audioIo;
  WebSoundRoute webSound(audioIo);
  gfx.audioSink = webSound.sink();

  // Playlists, schedules and breaks. A clip player's change of source flushes what the mixer queued of it.
  playlist::Playout playout;
  // Playlist decks that show online videos are drawn by the renderer's web views.
  renderer.setWebPlayers(&playout.webDecks);
  EnginePlayerIO playerIO(engine, setup.ffmpegPath, setup.format.width, setup.format.height,
                          [&audioIo](const std::string& sourceId) { audioIo.noteSourceChange(sourceId); });
  std::set<std::string> failureNotified;
  services.clipPlayer = &playerIO;
  ClipAutoState clipAuto;
  services.playout = [&](Frame& f) {
    playlist::EngineClientLink link(f.c.engine);
    playlist::PlayoutFrame pf{f.c.app, link, f.c.setup.ffmpegPath, playlist::frameTimesAt(f.s.t, f.c.clock.wallMs())};
    runPlaylistStep(playout, pf);
    runBreakStep(playout, pf);
    runBreakChipStep(playout, pf, nullptr);
    const auto& events = f.s.sourceEvents;
    runSourceStateStep(playout, pf, playlist::sourceChangesOf(events));
    // The same events then reach the inputs: fall-backs, clip players and the operator's notices.
    SourceEventPass pass{playerIO, [] { return platform::listCameraNames(); },
                         [&f](const std::string& id) { return f.c.engine.sourceDuration(id); }, failureNotified};
    applySourceEvents(f.c.app, events, f.s.t, pass);
    tickClips(f.c.app, f.s.t, playerIO);
    autoPlayPause(clipAuto, f.c.app.inputs, directSourcesOnAir(f.c.app), {}, f.s.t, f.c.app.fxMs / 1000.0, playerIO);
    if (playout.take.pending) {
      showOnProgram(f.c.app, playout.take.programSource);
      // The playlist's own take told the engine already; the switcher settings need not repeat it.
      f.s.requests.switcher.programSourceId = playout.take.programSource;
      playout.take.pending = false;
    }
  };
  // Per-input requests, after the takes: a playlist input's go to its runner; then PTZ cameras.
  ptz::ShotTracking ptzShots;
  services.requests = [&](Frame& f) {
    const double now = f.s.t;
    serveInputRequests(f.c.app, playout.commands, f.c.services.requestHooks, now, &playerIO,
                       [now](AppState& app, int32_t index, const std::string& kind, double value) {
                         return recording::serveReplayRequest(app, index, kind, value, now);
                       });
    ptz::runPtzStep(f.c.app, ptzShots);
  };
  // Sound: the frame keeps the mixer and the engine's sound devices in step.
  SoundStep sound{audioIo, {}, {}};
  services.sound = [&](Frame& f) {
    // While a break is on air, Program's sound is its clip's.
    sound.program.followSource = playout.breakOnAir ? playout.breakDeck : std::string();
    sound.run(f);
    webSound.update(f.c.app, playlist::heardWebDecks(playout));
    recording::feedIsoSound(
        iso, isoState, f.s.t, [&audioIo](std::vector<std::string> keys) { audioIo.setSourceTapKeys(std::move(keys)); },
        [&audioIo](std::map<std::string, std::vector<float>>& out) { audioIo.takeSourceTaps(out); });
  };
  // The virtual camera: Program at camera size while an application shows it.
  // Screen outputs the program draws itself, in windows of their own beside the main window.
  ui::ScreenOutputWindows screenWindows;
  window.setEventRoute([&screenWindows](const void* e, bool feedMouse) { return screenWindows.routeEvent(e, feedMouse); });
  VcamOutput vcam;
  vcam.device = envText("TAVONEL_VCAM_DEVICE");
  platform::TextureReadbackCache readbacks;
  std::vector<RenderRequest> renderRequests;
  const bool vcamTest = envText("TAVONEL_VCAM_TEST") == "1";
  services.outputs = [&](Frame& f) {
    const VideoFormat& fmt = f.c.setup.format;
    VcamFrame vf{f.c.settings.document, !f.c.setup.testCopy || vcamTest, fmt.width, fmt.height, fmt.fpsNum,
                 fmt.fpsDen, readbacks, renderRequests, f.s.t, f.c.app.vcamState, f.c.app.vcamRegistered};
    runVirtualCamera(vcam, vf);
  };
  services.readbackRenders = [&](Frame& f) {
    presentScreenOutputWindows(f, screenWindows);
    serveRenderRequests(renderRequests, readbacks, programPixels(f.c.engine), programPixels(f.c.engine, true));
  };
  services.closing = [&](Frame& f) {
    stopVirtualCamera(vcam, readbacks);
    window.setEventRoute(nullptr);
    screenWindows.closeAll();
    streaming::shutDownGoLive(goLive, f.c.app, [&engine](const nlohmann::json& c) { engine.send(c); });
    const auto sendToEngine = [&engine](const nlohmann::json& c) { engine.send(c); };
    iso.stopAll(sendToEngine);
    shutDownRecording(recordings, f.c.engine);
    iso.shutdown(sendToEngine, [&engine, &iso, &f] {
      engine.poll();
      for (const nlohmann::json& e : engine.takeOutputEvents()) iso.onEngineEvent(e, f.s.t);
    }, 5);
    dialogs.closeAll();
    host.destroyWindows();
    host.splash.close();
    webRemote.shutdown();
  };
  // Pages: every window but the switcher, drawn inside the main window; the main window's own tour.
  ui::PageHost pages;
  ui::registerPages(pages);
  ui::registerMixerPages(&pages);
  ui::registerStingersPage(&pages);
  ui::registerLanguagePage(&pages);
  ui::registerInputSettingsPage(&pages);
  ui::registerDescribedPages(pages, ui::describedPagesFolder(), ui::settingsPageHooks());
  addinput::registerAddInputPage(std::make_shared<addinput::AddInputPage>());
  wirePages(pages, app, settings, setup.testCopy);
  bool allPagesOpened = false;
  // MIDI controllers: their names for the settings page, and Learn of a mapping that waits for a control.
  platform::MidiInputs midi(platform::makeSystemMidiSource());
  services.pages = [&](Frame& f) {
    {
      std::vector<std::string> names;
      std::vector<platform::MidiInputMessage> messages;
      midi.poll(f.s.t, names, messages);
      if (names != f.c.app.midiInputNames) f.c.app.midiInputNames = std::move(names);
      for (const platform::MidiInputMessage& m : messages) {
        if (f.c.app.midiLearnTarget.empty() || m.bytes.empty()) continue;
        ui::MidiMessage learn{m.device, m.bytes[0], m.bytes.size() > 1 ? m.bytes[1] : uint8_t(0),
                              m.bytes.size() > 2 ? m.bytes[2] : uint8_t(0)};
        std::string line;
        if (ui::completeMidiLearn(f.c.settings.document, f.c.app.midiLearnTarget, learn, &line)) {
          logInfo(line);
          if (!f.c.settings.save()) logWarn("settings could not be saved: " + f.c.settings.lastError);
        }
      }
    }
    // The interface language follows the settings from the frame in which it changes.
    ui::trimTranslationCache();
    if (const std::string code = ui::readLanguageSetting(settings.document); code != appliedLanguage) {
      appliedLanguage = code;
      ui::loadInterfaceLanguage(cataloguePath, code);
      logInfo("interface language: " + ui::interfaceLanguage());
    }
    if (!allPagesOpened && f.s.splashDone && f.c.setup.openPage == "all") {
      allPagesOpened = true;
      for (const ui::PageRecord& r : pages.pages()) pages.open(r.id);
    }
    drawScreenOutputWindows(f, screenWindows);
    drawPages(pages, f);
  };
  services.tour = [&](Frame& f) { drawMainWindowTour(f, pages.openPages().empty()); };
  services.requestHooks.openPage = [&](const std::string& r) { return pages.open(r); };
  services.requestHooks.closePage = [&](const std::string& id) { pages.close(id); };
  services.requestHooks.startTour = [&](const std::string& id) {
    // A window's tour shows over that window: open it first, or the tour would wait for it unseen and
    // hold back every window's Escape and the switcher's shortcuts. A tour of no window never starts.
    if (id != "index" && !pages.open(id)) {
      logWarn("no window for the tour \"" + id + "\"");
      return;
    }
    ui::startTour(id);
  };
  // Input picture effects: the engine kept in step with every input's look and feed effects, after the
  // per-input requests of the frame.
  inputfx::FxSyncState fxSync;
  inputfx::MaskCache maskCache;
  services.requests = [&, inputRequests = services.requests](Frame& f) {
    if (inputRequests) inputRequests(f);
    AppState& a = f.c.app;
    if (!pages.isOpen("feed")) a.pages.feedInputId.clear();
    if (!pages.isOpen("input-settings")) a.pages.inputSettingsId.clear();
    const bool bars = std::exchange(a.barsPreview, false);
    if (!f.c.engine.isReady()) return;
    inputfx::FxSyncFrame fx;
    fx.inputs = &a.inputs;
    fx.now = f.s.t;
    fx.settingsInputId = a.pages.inputSettingsId;
    fx.feedInputId = a.pages.feedInputId;
    fx.barsPreview = bars;
    fx.masks = [&maskCache](const std::string& url, inputfx::Mask& m) { return maskCache.resolve(url, m); };
    fx.send = [&f](const nlohmann::json& c) { f.c.engine.send(c); };
    fx.inspect = [&f](const std::string& id, bool b, bool feed) { f.c.engine.inspect(id, b, feed); };
    inputfx::syncSourceFx(fxSync, fx);
  };
  services.forgetEngineState = [&, forget = services.forgetEngineState](Frame& f) {
    if (forget) forget(f);
    fxSync.forget();
  };
  Frame frame{FrameContext{window, drop, settings, app, project, engine, safeMode,
                           BrandingTextures{wordmark, wordmarkLight, mainLogo}, clock, setup, services, pendingOpen},
              FrameState{}};
  frame.s.lastTheme = theme;
  frame.s.themeApplied = true;

  // The engine beside the program.
  setEngineDecodeEnvironment(frame.s.engine, engine, safeMode.active);
  if (setup.enginePresent) {
    engine.start(setup.enginePath, setup.format.width, setup.format.height);
    if (safeMode.active) {
      Notice n;
      n.id = "gpu-safe";
      n.level = 2;
      n.title = "GPU safe mode: video is decoded on the processor";
      n.body = "The graphics driver reset twice recently, so hardware video decoding is off for a day. This makes the "
               "processor much busier. If the driver is fine now (updated, or it was a one-off), turn safe mode off.";
      n.button = "Turn off safe mode";
      postNotice(app.notices, std::move(n));
    }
  } else {
    logError("engine not found in " + setup.engineFolder);
  }
  if (!previousCrash.empty())
    postNotice(app.notices, {"crash", 2, "Tavonel closed unexpectedly",
                             "Your last session was restored. A crash report was saved:\n" + previousCrash.string(), 20,
                             -1, ""});
  skipped("speech recognisers, player and stream outputs");
  skipped("Bible folders and highlight housekeeping");

  // Frames go on while the window is moved or sized and while a dialog is open.
  int result = 0;
  installFrameHooks(window, [&](bool modal) { return runFrame(frame, modal); }, result);

  // Main loop.
  while (result == 0) {
    if (!window.pump()) break;
    result = runFrame(frame, false);
  }
  removeFrameHooks(window);

  if (result == 0) {
    if (services.closing) services.closing(frame);
    // The working session as it is now, so the next start resumes here.
    project.lastUpdate = -1;
    project.update();
    logInfo("Tavonel native closing");
    renderer.close();
    engine.stop();
  }
  // Both ways out release what lives on the device before the device itself.
  window.setEventRoute(nullptr);
  screenWindows.closeAll();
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
