#pragma once
// The full-screen stage's window in the running program: a borderless window without a task-bar
// entry on the display of the main window, covering it, with a GL context of its own that shares the
// interface's textures and an interface context that shares its fonts. It is made when the stage
// opens, shown after the main window was rendered, and closed when a frame went by without the stage.
//
// Per frame on the interface thread: begin()/end() while the page draws the stage, present() after
// the main window was rendered (closes it when it was not drawn), routeEvent() for the window
// system's events that belong to it.
#include <memory>
#include <string>

#include "app/services/gfxui/gfxui.h"

struct ImGuiContext;

namespace tavonel::ui {

class SdlStageWindow : public StageWindow {
 public:
  SdlStageWindow();
  // The interface's window and GL context, current while the interface draws.
  void setMain(void* mainWindow, void* glContext);
  ~SdlStageWindow() override;
  SdlStageWindow(const SdlStageWindow&) = delete;
  SdlStageWindow& operator=(const SdlStageWindow&) = delete;

  bool begin(const std::string& name, bool background) override;
  void end() override;
  bool takeGoneFromOutside() override;
  void present();
  bool routeEvent(const void* event, bool feedMouse);
  void close();
  bool isOpen() const;

 private:
  struct Window;
  void* mainWindow_ = nullptr;
  void* glContext_ = nullptr;
  std::unique_ptr<Window> window_;
  ImGuiContext* previous_ = nullptr;
  bool drawn_ = false;
  bool goneFromOutside_ = false;
};

}  // namespace tavonel::ui
