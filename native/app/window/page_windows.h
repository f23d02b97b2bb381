#pragma once
// The operating-system windows the pages are shown in: one top-level window per open page, each with an
// OpenGL context that shares the interface's textures and a Dear ImGui context of its own over the
// interface's fonts, so a page can be moved, sized and put on another screen like any window.
//
//   PageWindows              what the page host asks of them (the host decides where, how big, what
//                            title; the windows do it)
//   SdlPageWindows           the windows on SDL beside the main window; the frame routes their events,
//                            turns their input off in modal frames and presents them
//   beginOwnInterfaceFrame   a window's interface frame started in step with the main one: the same
//                            style, clock and frame count, so anything that measures time or frames
//                            reads the same in every window
//
// A page window's interface context is kept when its window closes: a page opened again finds its
// scroll positions and open sections as it left them. Interface thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct ImDrawData;
struct ImGuiContext;

namespace tavonel {

class MainWindow;

// A rectangle on the screen in pixels; for a window, its client area.
struct WindowArea {
  float x = 0, y = 0, w = 0, h = 0;
};

// What the host wants of a page's window this frame.
struct PageWindowAsk {
  std::string title;            // as shown (translated)
  bool place = false;           // put the client area at `bounds` (the first placement)
  WindowArea bounds;
  float minWidth = 0, minHeight = 0;
  float maxWidth = 0, maxHeight = 0;  // 0: no largest size
  bool resizable = true;
  bool maximizable = true;
  bool taskbar = true;
  bool raise = false;           // restore it when minimised, show it and bring it to the front
};

class PageWindows {
 public:
  virtual ~PageWindows() = default;
  // The monitors' work areas, the primary monitor first; empty when the platform tells none.
  virtual std::vector<WindowArea> workAreas() = 0;
  // The main window's client area on the screen.
  virtual WindowArea mainArea() = 0;
  // Makes the page's window when it has none, does what `ask` says, and starts an interface frame in
  // it: its context is current until end(). False (and the caller's context still current) when the
  // window could not be made; that was logged.
  virtual bool begin(const std::string& id, const PageWindowAsk& ask) = 0;
  // Of the window begun: its client area now, and whether its close button was pressed (once).
  virtual WindowArea bounds() = 0;
  virtual bool takeCloseRequest() = 0;
  // Ends the frame begun (the interface render); the caller's context is current again.
  virtual void end() = 0;
  // The page's window goes away.
  virtual void close(const std::string& id) = 0;
};

// Starts an interface frame in `own` as the next part of the frame `main` is in: style, time, frame
// count and time step are main's. `own` is current afterwards. The platform part of the frame (display
// size, input) must already be in `own`'s io; this calls ImGui::NewFrame.
void beginOwnInterfaceFrame(ImGuiContext* own, ImGuiContext* main);

// What a page window showed last, for the frame to tell whether it must draw it again.
struct PageWindowShown {
  bool lost = true;         // its picture is gone (new, exposed, resized, a new context)
  std::uint64_t picture = 0;
  std::uint64_t uploads = 0;   // the texture uploads counted when it was drawn
  std::uint64_t unplaced = 0;  // the uploads into no named texture, then
};

class SdlPageWindows : public PageWindows {
 public:
  explicit SdlPageWindows(MainWindow& main);
  ~SdlPageWindows() override;
  SdlPageWindows(const SdlPageWindows&) = delete;
  SdlPageWindows& operator=(const SdlPageWindows&) = delete;

  std::vector<WindowArea> workAreas() override;
  WindowArea mainArea() override;
  bool begin(const std::string& id, const PageWindowAsk& ask) override;
  WindowArea bounds() override;
  bool takeCloseRequest() override;
  void end() override;
  void close(const std::string& id) override;

  // A test copy: windows open without taking the keyboard and are never brought forward.
  void setBackground(bool background) { background_ = background; }
  // Frames run while a dialog is open: no mouse or keyboard reaches the pages.
  void setInputOff(bool off) { inputOff_ = off; }
  // While the main window asks a question (its prompt, modal to the whole program), the pages' windows
  // step aside: none may cover the question, and none takes a click before it is answered. They come
  // back where they were, without taking the keyboard.
  void setSteppedAside(bool aside) { aside_ = aside; }
  // The event (an SDL_Event) when it is one of a page window's, given to that page; false otherwise.
  bool routeEvent(const void* event, bool feedMouse);
  // Every window whose interface was drawn this frame and is on screen: `draw` says from its draw data
  // and what it showed last (which it updates) whether it must be drawn again; those are drawn and
  // shown. The main window's context is current afterwards.
  void present(const std::function<bool(const ImDrawData*, PageWindowShown&)>& draw, const float clear[4]);
  // Every window and context goes (at the end of the run, before the interface's own).
  void closeAll();
  // The ids of the pages with a window now.
  std::vector<std::string> open() const;
  // Whether any mouse button is held anywhere on the desktop (a window being dragged or sized).
  static bool buttonsHeld();

 private:
  struct Window;
  bool make(Window& w, const std::string& id, const PageWindowAsk& ask);
  void apply(Window& w, const PageWindowAsk& ask);
  void destroy(Window& w);

  MainWindow& main_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::set<std::uint32_t> gone_;  // SDL ids of page windows that closed: their late events are theirs
  Window* current_ = nullptr;
  ImGuiContext* previous_ = nullptr;
  bool background_ = false;
  bool inputOff_ = false;
  bool aside_ = false;
};

}  // namespace tavonel
