#pragma once
// The shared route of an output: join the running encode of its hub key, or open the encoder and start a
// new hub with its encode thread. What fails here sends the output down the raw route instead.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <string>

#include "output/args.h"
#include "output/encode_hub.h"
#include "output/output.h"
#include "sys/result.h"

namespace engine::output {

// The bits per second after the first "-b:v" ("6M", "4500k", "+2500000"); 6,000,000 when absent,
// unreadable or too large.
uint64_t encode_bitrate(const std::vector<std::string>& encode);

// The portrait feed's size from a start's "width" and "height": 1080 x 1920 when absent, each side
// clamped to 16..4096 and made even.
std::pair<uint32_t, uint32_t> portrait_size(std::optional<uint32_t> width, std::optional<uint32_t> height);

// The output's queue, subscribed to the hub of `route.hub_key`.
sys::Result<std::shared_ptr<encode_hub::PacketQueue>> join_direct(const StartParams& p, const Context& ctx,
                                                                  const SourceRoute& route);

}  // namespace engine::output
