#pragma once
// The Input Settings window's picture: the input as its framing places it in the output, with handles
// on the Position section's tabs (move, corners, wheel and double-click on Transform; amber crop edges
// on Crop), safe-area guides, and a header naming the source's size.
//
//   previewBox (region min, width, height, output size)   the picture box: the output's aspect ratio,
//                                                          below the 36-unit header
//   drawInputPreview (frame, region min, width, height)    one frame of the region
//   inputWaveformWanted (memory)  the Waveform Monitor chip is on and the picture was drawn in one of
//                                 the last two interface frames: the frame loop keeps a waveform coming
//   setInputWaveform (memory, texture)   the waveform the frame loop made (null: none); the window
//                                 draws it but never releases it
#include <functional>
#include <string>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "app/inputsettings/memory.h"
#include "app/pages/page_host.h"

namespace tavonel::ui {

struct PreviewBox {
  float x = 0, y = 0, w = 0, h = 0;
};

struct PreviewFrame {
  PreviewMemory& memory;  // the handles held and the header chips, for the run
  const SourceView& picture;
  nlohmann::json& look;
  int outputWidth = 1920, outputHeight = 1080;
  bool transformHandles = false;  // the Position section on its Transform tab
  bool cropHandles = false;       // the Position section on its Crop tab
  std::function<void()> changed;
  // Paints a composite input into the picture box when the picture has no texture (unset: nothing).
  std::function<void(ImDrawList*, ImVec2, ImVec2)> composite;
};

PreviewBox previewBox(ImVec2 region, float width, float height, int outputWidth, int outputHeight);
void drawInputPreview(PreviewFrame& f, ImVec2 region, float width, float height);
bool inputWaveformWanted(const PreviewMemory& memory);
void setInputWaveform(PreviewMemory& memory, ImTextureID picture);

}  // namespace tavonel::ui
