#pragma once
// Go Live's inside (the rest is in the face): the destinations as a stream start reads them, and one
// relay's status record.
#include <nlohmann/json.hpp>

#include "app/services/streaming/lifecycle.h"
#include "app/services/streaming/streaming.h"

namespace tavonel::streaming {

// The settings' destinations with their secrets revealed (an empty array when there are none).
nlohmann::json revealedDestinations(const nlohmann::json& settings);

// One status record of one of `run`'s relays: the destination's state, and its notice.
void noteRelayStatus(GoLive& g, AppState& app, StreamRun& run, const RelayStatus& status);

}  // namespace tavonel::streaming
