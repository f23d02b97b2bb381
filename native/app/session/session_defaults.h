#pragma once
// The empty show: the switcher session document a new project, a first start and a document that
// cannot be used all begin from.
#include <nlohmann/json_fwd.hpp>

namespace tavonel {

// No inputs, Program 0 and Preview 1 (they stand even with no inputs), "fade" at 600 ms, the
// master fader at 0.3 (level 0.7), empty graphics, playlists, outputs and tabs, breaks not armed.
nlohmann::json defaultSessionJson();

}  // namespace tavonel
