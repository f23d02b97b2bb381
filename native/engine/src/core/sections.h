#pragma once
// The engine's shared-memory sections: the engine section (pictures and sound from the main program),
// the feeds section, the audio-out lanes, and the previews sections each "previews" command makes.
// Their heads and layouts are the protocol's (protocol/sections.h); this makes them.
#include <cstdint>
#include <memory>
#include <string>

#include "protocol/sections.h"
#include "sys/result.h"
#include "sys/section.h"

namespace engine {

// What the engine was started with: the picture and sound of its engine section, and the base name
// of its sections.
struct EngineParams {
  uint32_t width = 1920, height = 1080, slots = 3;
  uint32_t audio_rate = 48000, audio_channels = 2, audio_capacity = 96000;
  std::string base_name;
};

using protocol::kAudioOutBytes;
using protocol::kAudioOutLanes;
using protocol::kPreviewSlots;
using protocol::previews_dim;
using protocol::previews_section_bytes;
using protocol::slot_stride;

// The head the engine section of these parameters carries.
protocol::EngineHead engine_head(const EngineParams& p);
uint64_t engine_section_bytes(const EngineParams& p);
// Offset of the audio ring inside the engine section.
uint64_t engine_audio_ring_offset(const EngineParams& p);
uint64_t feeds_section_bytes(uint32_t width, uint32_t height);

struct StartSections {
  std::shared_ptr<sys::Section> engine, feeds, audio_out;
};

// Creates the three sections that live for the whole run and writes their heads. The error is the
// full message of the start-up error event ("shared memory: ..." and so on).
sys::Result<StartSections> create_start_sections(const EngineParams& p);

// The section of one "previews" generation, its cells W' x H' from the requested size.
sys::Result<std::shared_ptr<sys::Section>> create_previews_section(const std::string& name, uint32_t requested_w,
                                                                   uint32_t requested_h);
// Prepares a previews slot: sequence 0, pixels 0, key set (cut to 56 bytes).
void previews_reset_slot(sys::Section& s, uint32_t slot, const std::string& key);

}  // namespace engine
