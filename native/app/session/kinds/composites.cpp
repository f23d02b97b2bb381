// Pictures the engine composes of other pictures: a mix with its own Program and Preview, layers of
// inputs and graphics, and one graphic as an input.
#include <nlohmann/json.hpp>

#include "app/session/input.h"
#include "app/session/kinds/families.h"
#include "app/shell/json_read.h"

namespace tavonel::kinds {
namespace {

using nlohmann::json;

// Reads nothing from the stored settings, so a mix or a Layers input counts as having a source as
// soon as it exists.
void readComposed(Input& in, const json&, const InputBuilders&) { in.hasSource = in.playing = true; }

// A graphic input depends on its "gfxId": with an empty one it neither has a source nor plays.
void readGraphic(Input& in, const json& s, const InputBuilders&) {
  in.hasSource = in.playing = !jsonStr(s, "gfxId").empty();
}

}  // namespace

void addComposites(std::vector<KindRow>& rows) {
  rows.push_back({.kinds = {"mix"}, .addTabs = {"mix"},
                  .read = readComposed,
                  .ownSource = false,
                  .composite = Composite::Mix,
                  .sound = SoundFrom::MixProgram,
                  .replayBuffer = false,
                  .sections = {.mix = true}});
  // The kind is "layers" but its Add Input tab is "delay", so kindOf("layers") and
  // kindOfAddTab("delay") both find this row, while kindOfAddTab("layers") falls through to the
  // neutral one.
  rows.push_back({.kinds = {"layers"}, .addTabs = {"delay"},
                  .read = readComposed,
                  .ownSource = false,
                  .composite = Composite::Layers,
                  .sound = SoundFrom::LayerMembers,
                  .replayBuffer = false,
                  .card = {.doubleClick = "layers", .hint = "Click: Preview \xc2\xb7 Double-click: arrange its layers"},
                  .sections = {.iso = true, .pictureDelay = false}});
  // Sound and sections stay at the KindRow defaults, unlike in the two rows above.
  rows.push_back({.kinds = {"gfxin"}, .addTabs = {"gfxin"},
                  .read = readGraphic,
                  .ownSource = false,
                  .composite = Composite::Graphic,
                  .replayBuffer = false});
}

}  // namespace tavonel::kinds
