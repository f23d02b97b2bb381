#include "app/addinput/feature.h"

#include <memory>

#include "app/addinput/add_input.h"
#include "app/addinput/tile_preview.h"
#include "app/services/add_inputs/add_inputs.h"
#include "app/host/host.h"
#include "app/services/zoom/zoom.h"
#include "app/session/app_state.h"
#include "app/window/pickers.h"

namespace tavonel::addinput {

void install(host::FeatureHost& host) {
  host.pages().add(ui::pageWindow(host.pages(), "add-input",
                                  {.resizable = false, .maximizable = false, .minWidth = 760, .minHeight = 540}));
  auto state = std::make_shared<AddInputPage>();
  host.keep<std::shared_ptr<AddInputPage>>(state);
  state->previews = makeTilePreviews();
  // The Zoom account, as the Zoom feature says it.
  const zoom::ZoomService& account = host.service<zoom::ZoomService>();
  state->zoomStatus = [&account] { return account.shown ? account.shown() : zoom::ZoomShown{}; };
  state->bibleLists = &host.service<AddInputBibleLists>();
  registerAddInputPage(host.pages(), state);
  // The page's media drop zone picks a file for the page to show; its buttons add what it describes.
  host.request("action:pickMedia", [](const std::string&, host::FrameView& v) {
    const auto chosen = v.host.pickFilesModal("Add Input: media file", platform::mediaFileTypes(), false);
    if (!chosen.empty() && !chosen.front().empty()) v.app.pages.pickedMediaPath = chosen.front();
  });
  host.request("action:addMedia:", [](const std::string& doc, host::FrameView& v) { addMedia(v.app, doc); });
  host.request("action:addInputDoc:", [](const std::string& doc, host::FrameView& v) { addInputDoc(v.app, doc, v); });
}

}  // namespace tavonel::addinput
