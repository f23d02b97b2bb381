#pragma once
// The main window: one SDL2 window with an OpenGL 3 context ("the device") that the whole interface is
// drawn into with Dear ImGui, and the message pump the main loop calls before every frame.
//
// Calling order in a run: create -> Dear ImGui context and back ends (initImguiBackends) -> setFrameHook
// -> main loop: pump, then one frame (show once the splash is done, clearBackBuffer, render, present(1),
// the take operations) -> at the end shutdownImguiBackends and teardown.
//
// Closing: the window's close button, SIGTERM, SIGINT and SIGHUP only raise a close request
// (takeCloseRequest); the frame loop decides and ends the run with destroy, after which pump returns
// false. A close by signal (a logout, a shutdown, a service manager) has nobody to answer a question:
// closeSignalled says so from then on. A window destroyed from outside closes the run the same way (the
// show is kept); one withdrawn from the screen or taken into another program's window is shown again.
//
// Test aids, read when the window is created:
//   TAVONEL_GPU_RESET_TEST=<seconds>  a simulated device loss every that many seconds
//   TAVONEL_MODAL_TEST=<seconds>      a little over 5 s after the first pump, frames run for that long
//                                     the way they do while the window is moved or sized
//   TAVONEL_BACKGROUND=1              a test copy: the window title says so, it opens without focus and
//                                     the display's pointer never reaches it
//   TAVONEL_TEST_DISPLAY=1            with it, the test copy runs on a display of its own that the screen
//                                     test drives: the pointer and the focus there are the test's, so the
//                                     window takes both as a normal copy does
// Interface thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/window/area_present.h"

namespace tavonel {

namespace platform {
struct FileDrop;
}

class MainWindow {
 public:
  MainWindow() = default;
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window (hidden until show) and its GL context. False leaves nothing behind.
  bool create(const std::string& title, int width, int height, bool showNow);
  // After a failed create: whether there was no display to open a window on (else the GL context failed).
  bool displayMissing() const { return displayMissing_; }
  // Handles every queued event; false once the window was destroyed (the run ends).
  bool pump();
  // Swaps the back buffer; notices device losses (a GPU reset reported by the driver, or the test's)
  // and idles while minimised. Reasons: "DXGI_ERROR_DEVICE_HUNG" (our context caused the reset),
  // "DXGI_ERROR_DEVICE_RESET" (another did), "device removed" (unknown), "TAVONEL_GPU_RESET_TEST".
  // Without a new picture the window keeps showing the last one: nothing is swapped, the rest happens.
  void present(int syncInterval, bool newPicture = true);
  // Whether presentAreas can show parts of the back buffer alone on this display and context.
  bool presentsAreas();
  // As present, but only these parts of the back buffer go to the screen and the back buffer keeps
  // its pixels; the rest of the window shows what it showed. Only where presentsAreas().
  void presentAreas(const std::vector<PixelArea>& areas);
  // Whether the back buffer keeps the window's picture from frame to frame, so a frame may draw into it
  // only what changed and present that with presentAreas: where presentsAreas() and the rasteriser is
  // the software one, whose sub-buffer copy never swaps. A hardware driver keeps its swaps, in step with
  // the display, and the frame keeps its picture elsewhere.
  bool keepsBackBuffer();
  // True once after the window's picture was lost (first show, exposed, resized, restored, new device):
  // the next frame must draw it whole again.
  bool takePictureLost();
  // Makes the window's back buffer the target and clears it.
  void clearBackBuffer(const float rgba[4]);
  // Makes the window's back buffer the target, over the whole drawable, and leaves its pixels.
  void useBackBuffer();
  void applyPendingResize();
  // Drops the GL context and makes a new one: up to 20 tries, 100 ms apart. The caller shuts the
  // Dear ImGui renderer down before and starts it again after (rebuildDeviceWithImgui does both).
  bool recreateDevice();
  // Shows the window the first time; later calls do nothing.
  void show();
  // Releases the context and the window.
  void teardown();
  // Ends the run: the window goes away and the next pump returns false.
  void destroy();
  // The window's icon from RGBA pixels; ignored without a window. The program's other windows take
  // the same one (iconPixels, empty before one was set).
  void setIcon(const std::vector<std::uint8_t>& rgba, int width, int height);
  const std::vector<std::uint8_t>& iconPixels(int& width, int& height) const {
    width = iconWidth_, height = iconHeight_;
    return icon_;
  }
  // The Dear ImGui context the window's events go to (the one current when the back ends started):
  // an event handled while another window's interface is being built still reaches this one.
  void* imguiContext() const { return imguiContext_; }
  void setImguiContext(void* context) { imguiContext_ = context; }
  // Restores a minimised window and raises it (a second start asked for it).
  void bringToFront();

  // Wakes waitForEvents from any thread (the engine's reader): at most one wake waits in the queue.
  static void wake();
  // Sleeps until an event is queued or a wake came, at most `ms` milliseconds; true when one is waiting.
  bool waitForEvents(int ms);
  // The same, but only the operator's events end the wait: wakes that come meanwhile are taken (and
  // counted) without ending it.
  bool waitForInput(int ms);
  // Events handled so far, and wakes taken so far: a frame compares them to tell whether anything
  // happened since the last one.
  std::uint64_t eventsHandled() const { return eventsHandled_; }
  std::uint64_t wakesTaken() const { return wakesTaken_; }
  // The pointer's buttons (SDL_BUTTON bits) as the events handed to the interface left them, and
  // whether button events still wait behind events the pump held back for a later frame.
  std::uint32_t buttonsHanded() const { return buttonsHanded_; }
  bool buttonEventsWaiting() const;
  // Where the last pointer event handed to the interface put the pointer in the window; false before any.
  bool pointerHanded(int& x, int& y) const {
    x = pointerX_, y = pointerY_;
    return pointerKnown_;
  }

  void setFrameHook(std::function<void()> hook) { frameHook_ = std::move(hook); }
  // One frame from inside a modal loop, at most one per 8 ms and never inside another.
  void runModalFrame();
  // Called while a system dialog is open (about every 10 ms): handles events and runs modal frames.
  void modalTick();
  // The next modal frame runs without waiting for the 8 ms spacing.
  void restartModalFrames() { lastModalFrame_ = 0; }
  // Dialog modal loops now running; changed by the program's modal-loop hook.
  int modalDepth = 0;
  // Runs on every pump before the events are handled (the program polls its hand-over socket here).
  void setPumpHook(std::function<void()> hook) { pumpHook_ = std::move(hook); }
  void setDropTarget(platform::FileDrop* drop) { drop_ = drop; }
  // Takes the events of the program's other windows (screen outputs) before the interface sees them:
  // true when the event (an SDL_Event) was theirs. `feedMouse` is false where real mouse input must
  // not reach the program (a test copy).
  void setEventRoute(std::function<bool(const void* event, bool feedMouse)> route) { eventRoute_ = std::move(route); }
  // One more such route, asked first (the graphics stage's window); null removes it.
  void setStageEventRoute(std::function<bool(const void* event, bool feedMouse)> route) { stageRoute_ = std::move(route); }
  // Further routes of windows of their own (a page's), asked after the stage's and before the outputs';
  // each stays until removeEventRoute is given the number addEventRoute returned.
  int addEventRoute(std::function<bool(const void* event, bool feedMouse)> route);
  void removeEventRoute(int id);

  void* sdlWindow() const { return window_; }
  void* glContext() const { return context_; }
  bool exists() const { return window_ != nullptr; }
  // Whether the window can be drawn into: it exists, has its context, and was not destroyed from outside.
  bool drawable() const { return window_ != nullptr && context_ != nullptr && !gone_; }
  // The window was destroyed from outside (the run then ends as by a close signal: nobody is asked).
  bool gone() const { return gone_; }
  // As drawable, asked of the window system now (a round trip): for the frame right before it draws.
  bool stillThere();
  bool wasShown() const { return shown_; }
  bool inSizeMove() const { return inSizeMove_; }
  bool takeCloseRequest();
  bool closeSignalled() const { return closeSignalled_; }
  bool takeDeviceLost();
  const std::string& deviceLostReason() const { return lostReason_; }
  // The new scale (DPI / 96) when the display's DPI changed from the one the interface was built for, else 0.
  float takeDpiChange();
  void setAppliedDpi(std::uint32_t dpi) { appliedDpi_ = dpi; }
  std::uint32_t dpi() const;
  // Paths handed over by a second start; an empty text when it had no file argument.
  void addReceivedPath(std::string path);
  std::vector<std::string> takeReceivedPaths();
  void drawableSize(int& width, int& height) const;
  bool isTestCopy() const { return testCopy_; }
  // A test copy keeps out of the way of the person at the machine, unless its display is the test's own.
  bool shutsOutPointer() const { return testCopy_ && !testDisplay_; }

 private:
  bool createContext();
  void watchOwnWindow();
  void goneFromOutside();
  void swapWhole();
  void afterPresent();
  void dispatch(const void* event);
  void dispatchQueued();

  void* window_ = nullptr;   // SDL_Window*
  void* context_ = nullptr;  // SDL_GLContext
  void* resetStatus_ = nullptr;  // glGetGraphicsResetStatusARB of a robust context
  void* areaPresenter_ = nullptr;
  void* areasCheckedFor_ = nullptr;  // the context areaPresenter_ was looked up on
  bool softwareGl_ = false;          // of that context
  // The back buffer's size where parts of frames are copied out (the software rasteriser sizes it when a
  // frame begins after a swap, and only then), and whether the frame now drawn went into one of a size
  // the window no longer has.
  int bufferWidth_ = 0, bufferHeight_ = 0;
  bool swapped_ = true;
  bool staleBuffer_ = false;
  int refusedCopies_ = 0;  // presents of parts in a row that the display refused
  bool shown_ = false;
  bool showing_ = false;
  bool pictureLost_ = true;
  bool destroyed_ = false;
  bool gone_ = false;
  bool testCopy_ = false;
  bool testDisplay_ = false;
  std::uint32_t pendingDpi_ = 0;
  std::uint32_t appliedDpi_ = 0;
  std::uint32_t creationDpi_ = 0;
  std::function<void()> frameHook_;
  std::function<void()> pumpHook_;
  std::function<bool(const void*, bool)> eventRoute_;
  std::function<bool(const void*, bool)> stageRoute_;
  std::vector<std::pair<int, std::function<bool(const void*, bool)>>> moreRoutes_;
  int lastRouteId_ = 0;
  std::vector<std::uint8_t> icon_;
  int iconWidth_ = 0, iconHeight_ = 0;
  void* imguiContext_ = nullptr;
  platform::FileDrop* drop_ = nullptr;
  bool inModalFrame_ = false;
  bool inSizeMove_ = false;
  std::int64_t lastModalFrame_ = 0;  // steady-clock nanoseconds; 0 = none yet
  int pendingWidth_ = 0, pendingHeight_ = 0;
  bool occluded_ = false;
  int swapInterval_ = -100;
  bool closeRequested_ = false;
  bool closeSignalled_ = false;
  bool displayMissing_ = false;
  std::vector<std::string> receivedPaths_;
  bool deviceLost_ = false;
  std::string lostReason_;
  double resetTestPeriod_ = 0;
  std::int64_t nextResetTest_ = 0;  // steady-clock milliseconds
  double modalTestSeconds_ = 0;
  bool modalTestDone_ = false;
  std::int64_t firstPump_ = 0;
  std::uint64_t eventsHandled_ = 0;
  std::uint64_t wakesTaken_ = 0;
  // The event that ended a wait, taken off the queue by it: the next pump handles it first.
  alignas(8) unsigned char waited_[64] = {};
  bool hasWaited_ = false;
  std::uint32_t buttonsHanded_ = 0;
  std::uint32_t pressedThisPump_ = 0;
  int pointerX_ = 0, pointerY_ = 0;
  bool pointerKnown_ = false;
};

// Dear ImGui on the window: the SDL2 platform back end and the OpenGL3 renderer back end.
bool initImguiBackends(MainWindow& window);
void shutdownImguiBackends();
// Recovery from a lost device: the renderer back end is shut down, the context made anew and the back
// end started on it again. False when the context could not be made after all tries.
bool rebuildDeviceWithImgui(MainWindow& window);
// Starts a Dear ImGui frame on the window's back ends. With inputOff (frames run while a dialog is
// open) neither mouse nor keyboard reach the interface; in a test copy the real mouse never does.
void newImguiFrame(const MainWindow& window, bool inputOff);
// Dear ImGui 1.86 has no "no keyboard" flag: frames run while a dialog is open call this after the back
// ends' NewFrame and before ImGui::NewFrame, so no key or typed character reaches the interface.
void suppressKeyboardInput();
// Whether a Dear ImGui frame is between NewFrame and Render right now.
bool imguiFrameInProgress();

}  // namespace tavonel
