/*
 * Runs one frame of a plain main window: window requests are handled first, then the view is
 * drawn, presented and paced, and device recovery or file pickers come last. What must survive
 * between frames, such as the pending files and the end time of the last frame, lives in the
 * context the caller passes in. A modal frame still draws and paces, but leaves hand-overs, close
 * requests, drops, device loss and pickers for the next ordinary frame.
 */
#include "app/main/basic_frame.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <thread>

#include "app/shell/fonts.h"
#include "app/ui/kit/design_system.h"
#include "app/shell/log.h"
#include "app/window/pickers.h"

namespace tavonel {

namespace {

constexpr auto kFramePeriod = std::chrono::microseconds(16600);
constexpr auto kShortestWait = std::chrono::microseconds(500);
constexpr auto kLongestWait = std::chrono::milliseconds(50);
// The first round runs at once and each later one waits a second, so a failed recovery sleeps 30
// seconds in total.
constexpr int kRecreateRounds = 31;
const float kClearColour[4] = {0.06f, 0.07f, 0.09f, 1.f};

void drawMainView(BasicFrameContext& c) {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("##tavonel-main", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  if (c.wordmark.texture) {
    float h = 28.f;
    // Keeps the picture's proportions at a fixed height: a 400 x 100 image is drawn 112 wide.
    float w = h * static_cast<float>(c.wordmark.width) / static_cast<float>(c.wordmark.height);
    ImGui::Image(c.wordmark.id(), ImVec2(w, h));
  } else {
    ImGui::TextUnformatted("Tavonel");
  }
  ImGui::SameLine();
  ImGui::TextDisabled("%s", c.version.c_str());
  ImGui::Separator();
  ImGui::TextUnformatted(c.enginePresent ? "Video engine: ready to start" : "Video engine: not found");
  if (c.drop.isDragOver()) ImGui::TextUnformatted("Drop files to add them");
  ImGui::End();
  ui::drawDesignSystemOnRequest();
  platform::drawPickerWindow();
}

void pace(BasicFrameContext& c) {
  auto now = std::chrono::steady_clock::now();
  // A zero time point means no frame has ended yet, so the first frame never waits.
  if (c.lastFrameEnd.time_since_epoch().count() != 0) {
    auto target = c.lastFrameEnd + kFramePeriod;
    // With 10 ms gone since the last frame it sleeps 6.6 ms; with 16.2 ms gone the remaining 0.4
    // ms is too short and is skipped.
    if (now < target && target - now > kShortestWait) {
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(target - now, kLongestWait));
    }
  }
  // Read again after the sleep, so a late frame moves the schedule on instead of making later
  // frames hurry.
  c.lastFrameEnd = std::chrono::steady_clock::now();
}

int recoverDevice(BasicFrameContext& c) {
  logError("graphics device lost (" + c.window.deviceLostReason() + "); making it again");
  // The texture belongs to the lost device, so it goes before the rebuild and is loaded again
  // afterwards.
  c.wordmark.release();
  bool ok = false;
  for (int round = 0; round < kRecreateRounds && !ok; ++round) {
    if (round > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    ok = rebuildDeviceWithImgui(c.window);
  }
  if (!ok) {
    logError("no graphics device after the reset");
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Tavonel",
                             "The graphics driver stopped and did not come back. Save nothing more and restart the PC.",
                             static_cast<SDL_Window*>(c.window.sdlWindow()));
    return 1;
  }
  if (!c.wordmark.loadFile(c.brandingFolder + "/Tavonel_Main1.png"))
    logWarn("Tavonel titlebar wordmark could not be reloaded after the graphics reset");
  // Wall-clock time, because the marker is also read by later runs, where a steady clock's values
  // mean nothing.
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  if (c.safeMode.record(now))
    logError("the graphics driver keeps resetting: GPU safe mode (CPU video decoding) is on for a day");
  return 0;
}

}  // namespace

int runBasicFrame(BasicFrameContext& c, bool modal) {
  MainWindow& w = c.window;
  if (!w.wasShown()) w.show();
  // A new DPI rebuilds the fonts from a clean atlas and style, so sizes are never scaled twice.
  if (float scale = w.takeDpiChange(); scale > 0) {
    // Drops the old font texture, so that the backend uploads the rebuilt atlas.
    ImGui_ImplOpenGL3_DestroyDeviceObjects();
    ImGui::GetIO().Fonts->Clear();
    ImGui::GetStyle() = ImGuiStyle();
    ui::kit::loadFonts(scale);
  }

  if (!modal) {
    for (auto& path : w.takeReceivedPaths()) {
      // Comes before the empty check: a second start without a file still raises this window.
      w.bringToFront();
      if (path.empty()) continue;
      logInfo("file handed over by another start: " + path);
      c.pendingOpen.push_back(path);
    }
    // Nothing here can hold the run open (no unsaved project yet): a close request ends it at once.
    if (w.takeCloseRequest()) {
      w.destroy();
      return 0;
    }
    c.drop.takeDrops();
  }

  newImguiFrame(w, modal);
  drawMainView(c);
  ImGui::Render();
  w.clearBackBuffer(kClearColour);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  w.present(1);
  pace(c);
  if (modal) return 0;

  // Recovery can block for many seconds; pickers still pending wait for the next ordinary frame.
  if (w.takeDeviceLost()) return recoverDevice(c);
  platform::runPendingPickers();
  return 0;
}

}  // namespace tavonel
