#pragma once
// Phases 16 and 17 of the screen outputs the program draws itself (windowed outputs, a multiview, a
// single input): their windows are built after the main window and the tour, the ones the operator
// closed are switched off, and their pictures are shown after the main window was rendered.
namespace tavonel {

struct ScreenOutputsMemory;
namespace host {
struct FrameView;
}
namespace ui {
class ScreenOutputWindows;
}

void drawScreenOutputWindows(host::FrameView& f, ScreenOutputsMemory& screens, ui::ScreenOutputWindows& windows);
void presentScreenOutputWindows(host::FrameView& f, ui::ScreenOutputWindows& windows);

}  // namespace tavonel
