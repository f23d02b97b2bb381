#pragma once
// What the destinations strip shows of the streaming destinations, apart from its drawing: a
// destination's name and whether Go Live can stream to it, the strip's view of the settings'
// destinations, and the platform logos by preset that the strip and the destination editor draw.
// The checks are the plain ones on the destination's own members until the streaming code's checks
// (platform presets, accounts, servers by kind) answer here instead.
//
//   destinationName / checkDestination   the name shown; empty when Go Live can stream to it
//   destinationStatesFrom (settings)     the strip's chips, in settings order
//   platformLogo / setPlatformLogo       the logo store: preset id to texture, kept for the whole run
//                                        (filled by the streaming feature on the interface thread)
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace tavonel {
struct DestinationState;
}

namespace tavonel::destinations {

// The trimmed "name", else the name of its "platform", else "Custom".
std::string destinationName(const nlohmann::json& destination);
// Empty when Go Live can stream to it, else what is missing ("no server URL", "no stream key").
std::string checkDestination(const nlohmann::json& destination);
// The strip's view of the settings' "destinations" array (settings order; anything else: none).
std::vector<DestinationState> destinationStatesFrom(const nlohmann::json& settings);

// The texture of a preset's logo (null: none loaded). Interface thread only.
void* platformLogo(const std::string& presetId);
void setPlatformLogo(const std::string& presetId, void* texture);

}  // namespace tavonel::destinations
