#pragma once
// Screen outputs the program draws itself: every enabled output but full-screen Program or Preview
// (those are the engine's own windows). Each is an operating-system window of its own with its own
// Dear ImGui context sharing the interface's fonts and GL context: full screen on its display, or a
// movable, resizable window with a title bar of our own (close, maximise, minimise, drag). The picture
// comes from the output painter.
//
// Per frame, on the interface thread: draw() after the main window (builds each window's frame and
// returns the ids the operator closed, once), present() after the main window was rendered and before
// it is swapped. routeEvent() takes the window system's events that belong to an output window.
#include <imgui.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/outputs/screen_plans.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

struct OutputPictures;

// Where a windowed output opens in a display's work area: at most 1280 wide (80 less than the area),
// 16:9 below a 40-high title bar, centred.
platform::Rect windowedOutputPlacement(const platform::Rect& workArea);
// "Tavonel — <name> (<source label>)": the window's title in the task bar and the task switcher.
std::string screenOutputWindowTitle(const std::string& name, const std::string& sourceLabel);
// `text` shortened byte by byte until it and "…" measure at most `maxWidth`; unchanged when it fits.
template <typename Measure>
std::string elideTitle(std::string text, float maxWidth, Measure measure) {
  if (measure(text + "\xe2\x80\xa6") <= maxWidth) return text;
  bool cut = false;
  while (measure(text + "\xe2\x80\xa6") > maxWidth && text.size() > 1) {
    text.pop_back();
    cut = true;
  }
  return cut ? text + "\xe2\x80\xa6" : text;
}

class ScreenOutputWindows {
 public:
  ScreenOutputWindows();
  ScreenOutputWindows(const ScreenOutputWindows&) = delete;
  ScreenOutputWindows& operator=(const ScreenOutputWindows&) = delete;
  ~ScreenOutputWindows();

  // The wordmark drawn in the title bars (no texture, or a zero side: none).
  void setLogo(ImTextureID texture, int width, int height);
  // Opens, keeps and closes the windows of `outputs` (engine-drawn ones are skipped) and builds their
  // pictures. `mainWindow` and `glContext` are the interface's window and GL context (current during
  // the call). Returns the ids of outputs closed this frame.
  std::vector<std::string> draw(const std::vector<platform::ScreenOutputPlan>& outputs, const AppState& app,
                                const OutputPictures* pictures, void* mainWindow, void* glContext,
                                bool backgroundTestCopy);
  // Shows what draw() built, then makes `mainWindow` current with `glContext` again.
  void present(void* mainWindow, void* glContext);
  // True when the event (an SDL_Event) belongs to an output window; it is then handled here, and mouse
  // input only when `feedMouse`.
  bool routeEvent(const void* event, bool feedMouse);
  void closeAll();
  size_t windowCount() const { return windows_.size(); }

 private:
  struct Window;
  bool drawTitleBar(Window& window, const std::string& key, const std::string& title);
  std::map<std::string, std::unique_ptr<Window>> windows_;
  // Rectangles of maximised windows before they were maximised, by output key; they outlive the window.
  std::map<std::string, platform::Rect> maximised_;
  ImTextureID logo_ = nullptr;
  int logoWidth_ = 0, logoHeight_ = 0;
};

}  // namespace tavonel::ui
