#pragma once
// The Outputs page: a navigation column (Screens, NDI, External, Video camera), the chosen section and
// a summary bar of what is being sent. It edits the settings' "outputs", "ndiOutputs", "decklink" and
// "vcam" records in place and shows the status the frame loop keeps; it never starts an output itself.
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/outputs_page/model.h"
#include "app/outputs_page/widgets.h"
#include "app/platform/outputs/screen_plans.h"

namespace tavonel::ui {
struct PageContext;
}

namespace tavonel::outputs_page {

// What the page keeps for the program run.
struct OutputsPage {
  // The connected displays, as choices and as geometry; asked again at most every 2 s while drawn.
  std::function<void(std::vector<DisplayChoice>&, std::vector<platform::DisplayInfo>&)> listDisplays;
  // Whether NDI outputs can send on this computer.
  std::function<bool()> ndiReady;
  // Interface seconds; unset: ImGui's clock.
  std::function<double()> now;

  std::vector<DisplayChoice> choices;
  std::vector<platform::DisplayInfo> displays;
  double refreshedAt = -10;
  bool cardScanAsked = false;
  LipSync lipSync;
  NameEdit nameEdit;  // the NDI output name being typed
  OutputIds ids;      // the output ids given out in this run
  nlohmann::json privateSettings = nlohmann::json::object();  // edited when the page is given no settings
};

void drawOutputs(OutputsPage& page, ui::PageContext& ctx);

// Where "Get the NDI runtime" sends the operator.
inline constexpr const char* kNdiToolsAddress = "https://ndi.video/tools/";

}  // namespace tavonel::outputs_page
