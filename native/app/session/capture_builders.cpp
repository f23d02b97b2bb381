/*
 * Hands the input reader callbacks that turn an input's settings into source arguments, nearly all
 * of them thin calls into the platform layer. Display name, fonts and screen list are copied into
 * the callbacks that need them, so the result can outlive the context, and a changed screen list
 * needs a newly built set. Choosing a slide is worked out right here.
 */
#include "app/session/capture_builders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace tavonel {

InputBuilders captureInputBuilders(const CaptureContext& context) {
  InputBuilders b;
  b.mediaSourceArgs = [](const std::string& pathOrUrl) { return platform::mediaSourceArgs(pathOrUrl); };
  b.fileInputArgs = [](const Input& in, double start) {
    platform::MediaClip clip;
    clip.path = in.mediaPath;
    clip.loop = in.loop;
    clip.trimIn = in.trimIn;
    clip.trimOut = in.trimOut;
    clip.speed = in.speed;
    return platform::fileInputArgs(clip, start);
  };
  b.networkInputArgs = [](const std::string& address, const nlohmann::json& settings, bool mayListen) {
    return platform::networkInputArgs(address, settings, mayListen);
  };
  b.generatedInputArgs = [fonts = context.fonts](const nlohmann::json& gen, const std::string& name, int width,
                                                 int height, int64_t now) {
    return platform::generatedInputArgs(gen, name, width, height, fonts, now, 0);
  };
  b.screenCaptureArgs = [display = context.display, screens = context.screens](int64_t n, int rate) {
    // The sign is tested before the cast to an unsigned size. With two screens, 0 and 1 are
    // accepted and 2 gives empty arguments.
    if (n < 0 || static_cast<size_t>(n) >= screens.size()) return Args{};
    const platform::ScreenArea& s = screens[static_cast<size_t>(n)];
    return platform::screenCaptureArgs(display, s.x, s.y, s.width, s.height, rate);
  };
  b.windowCaptureArgs = [display = context.display](int64_t window, int rate, bool fallback) {
    return platform::windowCaptureArgs(display, static_cast<uint64_t>(window), rate, fallback);
  };
  b.sourceIdNumber = [](const std::string& id, const std::string& prefix) {
    return platform::sourceIdNumber(id, prefix);
  };
  b.isMediaFileUrl = [](const std::string& url) { return platform::isMediaFileUrl(url); };
  b.stepSlideIndex = [](const nlohmann::json& s, int step, int explicitIndex) {
    const auto slides = s.is_object() ? s.find("slides") : s.end();
    // -1 means there is no slide to pick; past this line the count is at least 1, which the final
    // clamp relies on.
    if (!s.is_object() || slides == s.end() || !slides->is_array() || slides->empty()) return -1;
    const int64_t count = static_cast<int64_t>(slides->size());
    int64_t i = explicitIndex;
    if (explicitIndex < 0) {
      const auto at = s.find("index");
      const double held = at != s.end() && at->is_number() ? at->get<double>() : 0;
      // Bounded before the cast, since converting a double too large for int64_t is undefined.
      // With 5 slides, held 3 and step 3 make 6, which ends as 4.
      i = std::isfinite(held) ? static_cast<int64_t>(std::clamp(held, -1e9, 1e9)) + step : 0;
    }
    return static_cast<int>(std::clamp<int64_t>(i, 0, count - 1));
  };
  return b;
}

}  // namespace tavonel
