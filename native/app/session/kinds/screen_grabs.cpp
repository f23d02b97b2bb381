// Screens and windows of the X display, named by "screen:k" or "window:N" in "sourceId".
#include <nlohmann/json.hpp>

#include "app/session/input.h"
#include "app/session/kinds/families.h"
#include "app/shell/json_read.h"

namespace tavonel::kinds {
namespace {

using nlohmann::json;

// Shared by screens and windows. Number 0 is valid and a negative one means no source, so the test
// is n >= 0; without the parser the result is -1 and the input stays off. The caller gets the
// number back to build its arguments.
int64_t grabbed(Input& in, const json& s, const InputBuilders& b, const char* prefix) {
  const int64_t n = b.sourceIdNumber ? b.sourceIdNumber(jsonStr(s, "sourceId"), prefix) : -1;
  in.hasSource = in.playing = n >= 0;
  return n;
}

// The flags are already settled by grabbed; this adds the capture arguments, and only for a valid
// number.
void readScreen(Input& in, const json& s, const InputBuilders& b) {
  const int64_t n = grabbed(in, s, b, "screen");
  if (n >= 0 && b.screenCaptureArgs) in.ffmpegArgs = b.screenCaptureArgs(n, 30);
}

// Differs from readScreen in the prefix it asks for and in the builder it calls.
void readWindow(Input& in, const json& s, const InputBuilders& b) {
  const int64_t n = grabbed(in, s, b, "window");
  if (n >= 0 && b.windowCaptureArgs) in.ffmpegArgs = b.windowCaptureArgs(n, 30, false);
}

}  // namespace

void addScreenGrabs(std::vector<KindRow>& rows) {
  rows.push_back({.kinds = {"screen"}, .addTabs = {"screen"},
                  .read = readScreen,
                  .route = SourceRoute::ScreenGrab,
                  .sections = {.iso = true, .replay = true}});
  rows.push_back({.kinds = {"window"}, .addTabs = {"window"},
                  .read = readWindow,
                  .route = SourceRoute::WindowGrab,
                  .sections = {.iso = true, .replay = true}});
}

}  // namespace tavonel::kinds
