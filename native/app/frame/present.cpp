#include "app/frame/present.h"
#include "app/services/engine_pictures/engine_pictures.h"

#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/frame/engine_supervision.h"
#include "app/host/host.h"
#include "app/services/layer_pictures/layer_pictures.h"
#include "app/services/picture_texture/picture_texture.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/shell/log.h"
#include "app/shell/safe_mode.h"
#include "app/window/area_clip.h"
#include "app/window/canvas.h"
#include "app/window/draw_diff.h"
#include "app/window/image.h"
#include "app/window/main_window.h"
#include "app/window/page_windows.h"

namespace tavonel {

namespace {

using std::chrono::duration;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr auto kShortestWait = microseconds(500);
constexpr auto kLongestWait = milliseconds(50);
constexpr auto kTimingLogEvery = std::chrono::seconds(10);
constexpr int kRecreateRounds = 31;
constexpr double kQuietRestartDelay = 0.2;
const float kClearColour[4] = {0.067f, 0.082f, 0.106f, 1.f};  // the interface's background

// The window's picture between frames (the window's context owns it).
Canvas& canvas() {
  static Canvas c;
  return c;
}

// The draw data the window's picture was last drawn from.
DrawDiff& drawDiff() {
  static DrawDiff d;
  return d;
}

// The pictures' blending draws nothing itself: it only sets how the picture after it blends.
bool setsBlendOnly(ImDrawCallback call) { return call == renderer::premultipliedBlend; }

double msBetween(sys::Instant a, sys::Instant b) { return duration<double, std::milli>(b - a).count(); }

// The engine's frame period: the longest a quiet interface waits for news before a frame anyway.
sys::Nanos enginePeriod(const VideoFormat& format) {
  const double seconds = format.fpsNum > 0 && format.fpsDen > 0 ? double(format.fpsDen) / format.fpsNum : 1 / 30.0;
  const auto period = std::chrono::duration_cast<sys::Nanos>(duration<double>(seconds));
  return std::clamp<sys::Nanos>(period, kFramePeriod, kLongestWait);
}

void pace(Frame& f, bool modal) {
  FrameTiming& tm = f.s.timing;
  sys::Instant now = f.c.clock.now();
  const EngineSwitcherStats& stats = f.c.engine.switcherStats();
  if (stats.received) tm.strain.note(stats.arrivalMs, stats.late, now);
  if (tm.paced) {
    // Until the frame period is over only the operator's events end the wait; the engine's news (a new
    // monitor picture) is drawn by the next frame, so the window draws no faster than its pictures come.
    if (!modal && dynamic_cast<sys::RealClock*>(&f.c.clock) != nullptr) {
      const auto period = framePeriod(enginePeriod(f.c.setup.format), now - tm.lastInput, !tm.waitForNews,
                                      tm.strain.strained(now), now - tm.lastFrameEnd);
      waitForFramePeriod(f.c.clock, tm.lastFrameEnd, period, [&f](int ms) { return f.c.window.waitForInput(ms); });
      now = f.c.clock.now();
    }
    const auto wait = pacingWait(tm.lastFrameEnd, now);
    if (wait.count() > 0) f.c.clock.sleepUntil(now + wait);
  }
  tm.paced = true;
  tm.lastFrameEnd = f.c.clock.now();
}

std::int64_t wallMs(const sys::Clock& clock) { return static_cast<std::int64_t>(clock.wallMs()); }

void releaseBranding(BrandingTextures& b) {
  b.wordmark.release();
  b.wordmarkLight.release();
  b.mainLogo.release();
}

void loadBranding(BrandingTextures& b, const std::string& folder) {
  if (!b.wordmark.loadFile(folder + "/Tavonel_Main1.png"))
    logWarn("Tavonel titlebar wordmark could not be reloaded after the graphics reset");
  b.wordmarkLight.loadFile(folder + "/Tavonel_Main2.png");
  b.mainLogo.loadFile(folder + "/mainLogo.png");
}

}  // namespace

std::chrono::nanoseconds pacingWait(sys::Instant lastEnd, sys::Instant now, std::chrono::nanoseconds period) {
  const sys::Instant target = lastEnd + (period.count() > 0 ? period : std::chrono::nanoseconds(kFramePeriod));
  if (now >= target || target - now <= kShortestWait) return std::chrono::nanoseconds(0);
  return std::min<std::chrono::nanoseconds>(target - now, kLongestWait);
}

bool waitForFramePeriod(sys::Clock& clock, sys::Instant lastEnd, sys::Nanos period,
                        const std::function<bool(int)>& waitForInput) {
  for (;;) {
    const auto quiet = pacingWait(lastEnd, clock.now(), period);
    if (quiet.count() == 0) return false;
    if (waitForInput(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(quiet).count()))) return true;
  }
}

bool recordFramePeriod(FrameTiming& tm) {
  const bool had = tm.hasPeriodMark;
  if (had) {
    const double period = msBetween(tm.lastPeriodMark, tm.markE);
    tm.periods.push_back(period);
    if (period > tm.worst) {
      tm.worst = period;
      tm.worstParts[0] = msBetween(tm.markA, tm.markB);
      tm.worstParts[1] = msBetween(tm.markB, tm.markC);
      tm.worstParts[2] = msBetween(tm.markC, tm.markD);
      tm.worstParts[3] = msBetween(tm.markD, tm.markE);
      tm.worstParts[4] = period - msBetween(tm.markA, tm.markE);
    }
  }
  tm.lastPeriodMark = tm.markE;
  tm.hasPeriodMark = true;
  return had;
}

std::string timingSummary(std::vector<double> periods, const double parts[5], int drawn) {
  if (periods.empty()) return {};
  std::sort(periods.begin(), periods.end());
  const size_t n = periods.size();
  char line[320];
  std::snprintf(line, sizeof line,
                "ui frames (10 s): %zu, period p50 %.1f / p95 %.1f / worst %.1f ms (worst: switcher %.1f, "
                "ui+render %.1f, present %.1f, windows %.1f, other %.1f)",
                n, periods[n / 2], periods[std::min(n * 95 / 100, n - 1)], periods.back(), parts[0], parts[1],
                parts[2], parts[3], parts[4]);
  if (drawn >= 0) return std::string(line) + ", " + std::to_string(drawn) + " drawn";
  return line;
}

bool pageNeedsDrawing(const ImDrawData* data, const std::vector<ImTextureID>& still, PageWindowShown& shown,
                      bool& moved) {
  bool onlyStill = true;
  const uint64_t picture = pictureSignature(data, still, onlyStill);
  moved = picture != shown.picture;
  bool texturesMoved = false;
  if (!onlyStill && data) {
    texturesMoved = unplacedTextureUploads() != shown.unplaced;
    for (int n = 0; n < data->CmdListsCount && !texturesMoved; ++n)
      for (const ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer) {
        if (std::find(still.begin(), still.end(), cmd.TextureId) != still.end()) continue;
        if (textureUploadMark(static_cast<unsigned>(reinterpret_cast<uintptr_t>(cmd.TextureId))) > shown.uploads) {
          texturesMoved = true;
          break;
        }
      }
  }
  const bool draw = shown.lost || moved || texturesMoved;
  shown.picture = picture;
  shown.uploads = textureUploads();
  shown.unplaced = unplacedTextureUploads();
  return draw;
}

bool waitsForNews(bool pictureMoved, bool newsCame, bool drewLost, sys::Nanos sinceInput) {
  return !drewLost && !(pictureMoved && !newsCame) && sinceInput >= kInputHold;
}

void drawAndPresent(Frame& f, bool modal) {
  FrameContext& c = f.c;
  FrameTiming& tm = f.s.timing;
  // A frame that would draw exactly the picture the window already shows is not drawn again: on a
  // software rasteriser that redraw is most of an idle program's work. A texture other than the still
  // ones (a monitor, a preview) may have changed under the same draw data, which only an upload does:
  // the monitors bring a new picture at the engine's rate while the interface runs at twice that.
  std::vector<ImTextureID> still{ImGui::GetIO().Fonts->TexID, c.branding.wordmark.id(),
                                 c.branding.wordmarkLight.id(), c.branding.mainLogo.id()};
  still.insert(still.end(), c.host.stillTextures.begin(), c.host.stillTextures.end());
  // The pages' windows first, each only when its picture changed; one whose picture moves by itself
  // keeps the frames coming as the main window's would.
  bool pagesMoved = false;
  c.pageWindows.present(
      [&still, &pagesMoved](const ImDrawData* data, PageWindowShown& shown) {
        noteDrawnSizes(data);
        bool moved = false;
        const bool draw = pageNeedsDrawing(data, still, shown, moved);
        pagesMoved = pagesMoved || moved;
        return draw;
      },
      kClearColour);
  bool onlyStill = true;
  const uint64_t picture = pictureSignature(ImGui::GetDrawData(), still, onlyStill);
  noteDrawnSizes(ImGui::GetDrawData());
  const bool lost = c.window.takePictureLost();
  const uint64_t uploads = textureUploads(), unplaced = unplacedTextureUploads();
  bool whole = lost || f.s.redraw || !tm.pictureShown || unplaced != tm.lastUnplaced;
  // A changed picture is drawn again only where its vertices moved, when the frame has the shape of the
  // last one drawn: a clock, a counter or a meter changes that way by itself.
  std::vector<ImVec4> moved;
  const bool changed = picture != tm.lastPicture;
  if (changed && !whole) {
    bool unlike = true;
    moved = drawDiff().changed(ImGui::GetDrawData(), unlike, setsBlendOnly);
    whole = unlike;
  }
  bool draw = whole || changed || (!onlyStill && uploads != tm.lastUploads);
  const bool redraw = f.s.redraw;
  f.s.redraw = false;
  {
    const sys::Instant now = c.clock.now();
    const bool input = c.window.eventsHandled() != tm.lastEvents;
    const bool news = input || c.window.wakesTaken() != tm.lastWakes;
    if (input || tm.lastInput == sys::Instant{}) tm.lastInput = now;
    tm.waitForNews = waitsForNews(picture != tm.lastSeen || redraw || pagesMoved, news, lost, now - tm.lastInput);
    tm.lastSeen = picture;
    tm.lastEvents = c.window.eventsHandled();
    tm.lastWakes = c.window.wakesTaken();
  }
  // Only the picture's changed textures moved: the canvas keeps the rest, and only where they are
  // drawn is drawn again (with whatever lies over them there).
  ImDrawData* data = ImGui::GetDrawData();
  std::vector<ImVec4> areas;
  if (draw && !whole) {
    const uint64_t since = tm.lastUploads;
    areas = changedAreas(
        data, [since](ImTextureID id) { return textureUploadMark(static_cast<unsigned>(reinterpret_cast<uintptr_t>(id))) > since; },
        whole, setsBlendOnly);
    for (const ImVec4& a : moved) addArea(areas, a);
    if (!whole && coversMostOfWindow(areas, data)) whole = true;
    if (!whole && areas.empty()) draw = false;  // nothing on screen changed
  }
  // Where the display can show parts of the window alone, a frame that drew only some areas sends only
  // those: copying the whole kept picture to the window and the window to the display on every frame
  // costs a software rasteriser (and the display server) more than drawing the moving pictures.
  std::vector<PixelArea> shownAreas;
  bool partly = false;
  // A window destroyed from outside is never drawn into again (the run is closing).
  if (draw && !c.window.stillThere()) draw = false;
  if (draw) {
    int width = 0, height = 0;
    c.window.drawableSize(width, height);
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(c.window.sdlWindow()), static_cast<SDL_GLContext>(c.window.glContext()));
    bool fresh = false;
    // Only the areas, into whatever target is bound. The engine's monitor pictures are opaque video, and
    // so are most thumbnails: nothing under them needs drawing.
    const auto drawAreas = [&] {
      shownAreas = pixelAreas(areas, data);
      EnginePictures& pictures = f.s.pictures;
      AreaClip clip(data, areas, [&pictures](ImTextureID id) {
        return pictures.isOpaque(static_cast<unsigned>(reinterpret_cast<uintptr_t>(id)));
      });
      canvas().clearAreas(pixelAreas(clip.uncovered(), data), kClearColour);
      ImGui_ImplOpenGL3_RenderDrawData(data);
    };
    if (c.window.glContext() && c.window.keepsBackBuffer()) {
      // A changed area is drawn once, into the back buffer, and copied once to the window: a kept
      // picture of its own would add a copy of every changed area, on a software rasteriser as costly
      // as drawing it.
      canvas().release();
      if (whole) {
        c.window.clearBackBuffer(kClearColour);
        ImGui_ImplOpenGL3_RenderDrawData(data);
        shownAreas = {PixelArea{0, 0, width, height}};
      } else {
        c.window.useBackBuffer();
        drawAreas();
      }
      partly = true;
    } else if (c.window.glContext() && canvas().begin(width, height, fresh)) {
      if (whole || fresh) {
        glClearColor(kClearColour[0], kClearColour[1], kClearColour[2], kClearColour[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(data);
        canvas().finish();
      } else {
        drawAreas();
        partly = c.window.presentsAreas();
        canvas().finish(partly ? &shownAreas : nullptr);
      }
    } else {
      c.window.clearBackBuffer(kClearColour);
      ImGui_ImplOpenGL3_RenderDrawData(data);
    }
    tm.pictureShown = true;
    ++tm.drawn;
  }
  if (changed || whole) drawDiff().keep(data);
  tm.lastPicture = picture;
  tm.lastUploads = uploads;
  tm.lastUnplaced = unplaced;
  runPhase(f, host::Phase::Readback);
  tm.markC = c.clock.now();
  if (partly)
    c.window.presentAreas(shownAreas);
  else
    c.window.present(1, draw);
  tm.markD = c.clock.now();
  pace(f, modal);
  tm.markE = c.clock.now();
  recordFramePeriod(tm);
  if (!tm.timingLogStarted) {
    tm.timingLogStarted = true;
    tm.lastTimingLog = tm.markE;
  }
  if (tm.markE - tm.lastTimingLog >= kTimingLogEvery && !tm.periods.empty()) {
    tm.lastTimingLog = tm.markE;
    logInfo(timingSummary(tm.periods, tm.worstParts, tm.drawn));
    tm.drawn = 0;
    tm.periods.clear();
    tm.worst = 0;
  }
}

int recoverLostDevice(Frame& f) {
  FrameContext& c = f.c;
  FrameState& s = f.s;
  logError("graphics device lost (" + c.window.deviceLostReason() + "); making it again");
  abandonTbar(c.app);
  // The engine's shared pictures belong to the old device; it goes first, and what it fed ends with it.
  c.engine.stop();
  {
    host::FrameView view = frameView(f);
    view.reason = "the video engine stopped";
    c.host.run(host::Lifecycle::EngineStopped, view);
    c.host.run(host::Lifecycle::DeviceLost, view);
  }
  s.pictures.release();
  dropSourcePictures(c.host.service<ui::LayerPictures>(), s.registeredSources);  // their textures went with the device
  releaseBranding(c.branding);

  bool ok = false;
  for (int round = 0; round < kRecreateRounds && !ok; ++round) {
    if (round > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    ok = rebuildDeviceWithImgui(c.window);
  }
  if (!ok) {
    logError("no graphics device after the reset");
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Tavonel",
                             "The graphics driver stopped and did not come back. Save nothing more and restart Tavonel.",
                             static_cast<SDL_Window*>(c.window.sdlWindow()));
    return 1;
  }
  canvas().forget();  // it went with the old context
  drawDiff().forget();
  loadBranding(c.branding, c.setup.brandingFolder);
  {
    host::FrameView view = frameView(f);
    c.host.run(host::Lifecycle::DeviceRemade, view);
  }

  if (c.safeMode.record(wallMs(c.clock))) {
    logError("the graphics driver keeps resetting: GPU safe mode (CPU video decoding) is on for a day");
    postNotice(c.app.notices, "gpu-safe", 2, "GPU safe mode: video is decoded on the processor",
               "The graphics driver reset twice in 10 minutes, so the video engine now decodes on the processor for a "
               "day. If the driver is fine now (updated, or it was a one-off), turn safe mode off.",
               0, "Turn off safe mode");
  }
  postNotice(c.app.notices, "gpu", 2, "The graphics driver reset",
             "Tavonel is restarting its video engine; inputs, and recordings and streams that were on, come back by "
             "themselves.",
             12);
  if (c.setup.enginePresent) scheduleQuietRestart(s.engine, interfaceSeconds(f) + kQuietRestartDelay);
  return 0;
}

void takeNoticeActions(Frame& f) {
  FrameContext& c = f.c;
  if (f.s.noticeAction != "gpu-safe") return;
  f.s.noticeAction.clear();
  dismissNotice(c.app.notices, c.app.dismissedNotices, "gpu-safe");
  if (c.safeMode.clear()) {
    logInfo("GPU safe mode turned off: hardware video decoding from the next engine start");
    postNotice(c.app.notices, "", 0, "GPU safe mode is off",
               f.s.engine.decodeSafeMode
                   ? "Hardware video decoding comes back when Tavonel next starts (no need to restart during a show)."
                   : "It will not switch on at the next start.",
               0);
  } else {
    postNotice(c.app.notices, "", 0, "Safe mode could not be turned off",
               "The file gpu-safe-mode.json in the data folder could not be removed.", 0);
  }
}

}  // namespace tavonel
