#pragma once
// Person masks for background blur and skin touch-up. The effects step posts small copies of the pictures
// of inputs with background blur to the renderer ("bg-seg"), whose segmentation page answers each with the
// person mask; the renderer section hands the masks on to the engine ("source_bg_mask"). Both work on
// one table, kept by the renderer section and shared through it; the table and what the effects step
// calls are in renderer.h:
//
//   takeMasks (...)               the renderer's "bgmask" answers of one frame: each source's newest
//                                 mask to the engine, the start error said once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/renderer/renderer.h"
#include "app/shell/notice.h"

namespace tavonel::renderer {

// `send` is empty while the engine is not ready.
void takeMasks(BackgroundMasks& table, const std::vector<nlohmann::json>& masks,
               const std::function<void(const nlohmann::json&)>& send, Notices& notices);

}  // namespace tavonel::renderer
