#pragma once
// Phases 16 and 17 of the screen outputs the program draws itself (windowed outputs, a multiview, a
// single input): their windows are built after the main window and the tour, the ones the operator
// closed are switched off, and their pictures are shown after the main window was rendered.
namespace tavonel {

struct Frame;
namespace ui {
class ScreenOutputWindows;
}

void drawScreenOutputWindows(Frame& f, ui::ScreenOutputWindows& windows);
void presentScreenOutputWindows(Frame& f, ui::ScreenOutputWindows& windows);

}  // namespace tavonel
