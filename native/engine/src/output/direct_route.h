#pragma once
// The shared route of an output: join the running encode of its hub key, or open the encoder and start a
// new hub with its encode thread. What fails here sends the output down the raw route instead.
#include <memory>
#include <string>

#include "output/args.h"
#include "output/encode_hub.h"
#include "output/output.h"
#include "sys/result.h"

namespace engine::output {

// The bits per second after the first "-b:v" ("6M", "4500k", "+2500000"); 6,000,000 when absent,
// unreadable or too large.
uint64_t encode_bitrate(const std::vector<std::string>& encode);

// The output's queue, subscribed to the hub of `route.hub_key`.
sys::Result<std::shared_ptr<encode_hub::PacketQueue>> join_direct(const StartParams& p, const Context& ctx,
                                                                  const SourceRoute& route);

}  // namespace engine::output
