#pragma once
// What the destinations strip needs of the streaming destinations: a destination's name and whether
// Go Live can stream to it. Kept to the plain checks on the destination's own members until the
// streaming code's checks (platform presets, accounts, servers by kind) answer here instead.
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace tavonel {

struct DestinationState;

// The trimmed "name", else the name of its "platform", else "Custom".
std::string destinationName(const nlohmann::json& destination);
// Empty when Go Live can stream to it, else what is missing ("no server URL", "no stream key").
std::string checkDestination(const nlohmann::json& destination);
// The strip's view of the settings' "destinations" array (settings order; anything else: none).
std::vector<DestinationState> destinationStatesFrom(const nlohmann::json& settings);

}  // namespace tavonel
