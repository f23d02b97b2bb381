#pragma once
// The phone preview page: the live portrait picture inside a drawn phone, under the sample app overlay
// of the platform chosen, so the operator sees what the app's header, buttons and comments cover.
//
// Its choices live in the settings' "phonePreview" object: "platform" ("tiktok", "shorts", "reels";
// any other text is shown as "tiktok"), "overlay" (boolean, default true) and "theme" ("light" or
// dark). A member of another type (a hand-edited file) reads as its default and stays as it is until
// the operator changes it; a key is written, and the settings saved, only when it changes.
//
//   readPhoneChoices (settings)          the three choices, never throwing
//   phoneScreenSize (contentW, areaH)    the screen's height in pixels (units at the kit scale)
//   drawPhonePreview (overlay, unsaved, ctx)   the page, once a frame; without a settings document the
//                                        choices are made in `unsaved`, shown and never kept
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/phone/sample_overlay.h"

namespace tavonel::ui {
struct PageContext;
}

namespace tavonel::phone {

struct PhoneChoices {
  std::string platform = "tiktok";  // as stored
  std::string shown = "tiktok";     // one of the three
  bool overlay = true;
  bool light = false;
};

PhoneChoices readPhoneChoices(const nlohmann::json& phonePreview);
float phoneScreenHeight(float contentWidth, float areaHeight, float scale);
void drawPhonePreview(SampleOverlayState& overlay, nlohmann::json& unsaved, ui::PageContext& ctx);

}  // namespace tavonel::phone
