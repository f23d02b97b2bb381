#pragma once
// The encoder probe behind "gpu_probe": opens the encoder at the asked size and measures how many
// pictures of noise it encodes per second. Refuses while an output encodes through a shared encode.
#include <cstdint>

#include "core/events.h"

namespace engine::output {

// Runs the probe and sends the "gpu_probe" event; meant for a thread of its own.
void run_encoder_probe(EventSender events, uint32_t width, uint32_t height, uint32_t fps, uint32_t frames);

}  // namespace engine::output
