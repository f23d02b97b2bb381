#include "app/addinput/feature.h"

#include <memory>

#include "app/addinput/add_input.h"
#include "app/host/host.h"
#include "app/services/zoom/zoom_service.h"

namespace tavonel::addinput {

void install(host::FeatureHost& host) {
  auto state = std::make_shared<AddInputPage>();
  host.keep<std::shared_ptr<AddInputPage>>(state);
  // The Zoom account, as the Zoom feature says it.
  const zoom::ZoomService& account = host.service<zoom::ZoomService>();
  state->zoomStatus = [&account] { return account.shown ? account.shown() : zoom::ZoomShown{}; };
  registerAddInputPage(host.pages(), state);
}

}  // namespace tavonel::addinput
