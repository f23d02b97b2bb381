#include "app/phone/feature.h"

#include <nlohmann/json.hpp>

#include "app/host/host.h"
#include "app/pages/page_host.h"
#include "app/pages/registry.h"
#include "app/phone/phone_page.h"

namespace tavonel::phone {

void install(host::FeatureHost& host) {
  host.pages().add(ui::pageWindow(host.pages(), "phone", {.minWidth = 320, .minHeight = 560}));
  // One sample state for the run: closing and opening the preview carries on with the same comments.
  SampleOverlayState& overlay = host.keep<SampleOverlayState>();
  nlohmann::json& unsaved = host.keep<nlohmann::json>(nlohmann::json::object());
  host.pages().body("phone", [&overlay, &unsaved](ui::PageContext& ctx) { drawPhonePreview(overlay, unsaved, ctx); });
}

}  // namespace tavonel::phone
