#pragma once
// The "fx" object of a mixer channel in the session document and the settings record read from it.
//
//   readChannelFx            any JSON value to a ChannelFxSettings, clamped to the accepted ranges; never fails
//   jsonNumClamped           a finite number member clamped to lo .. hi, else the fallback
//   ensureChannelFxDefaults  completes an "fx" object in place with every missing default (the effects page)
//
// Out-of-range numbers are clamped on reading but stay as they are in the document; values of the wrong
// type, NaN and infinities read as their fallbacks, so nothing unusable reaches the processor.
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "app/platform/audio/channel_fx.h"

namespace tavonel::platform {

float jsonNumClamped(const nlohmann::json& object, std::string_view key, float lo, float hi, float fallback);
ChannelFxSettings readChannelFx(const nlohmann::json& fx);
void ensureChannelFxDefaults(nlohmann::json& fx);

}  // namespace tavonel::platform
