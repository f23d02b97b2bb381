#pragma once
// The engine's shared-memory sections: the engine section (pictures and sound from the main program),
// the feeds section, the audio-out lanes, and the previews sections each "previews" command makes.
#include <cstdint>
#include <memory>
#include <string>

#include "sys/result.h"
#include "sys/section.h"

namespace engine {

struct EngineParams {
  uint32_t width = 1920;
  uint32_t height = 1080;
  uint32_t slots = 3;
  uint32_t audio_rate = 48000;
  uint32_t audio_channels = 2;
  uint32_t audio_capacity = 96000;
  std::string base_name;
};

inline constexpr uint64_t kAudioOutBytes = 12290112;
inline constexpr uint32_t kAudioOutLanes = 32;
inline constexpr uint64_t kAudioOutLaneBytes = 384064;
inline constexpr uint32_t kPreviewSlots = 66;

// Bytes from one slot to the next for a W x H BGRA picture: 64-byte head plus pixels, rounded up to 64.
uint64_t slot_stride(uint64_t width, uint64_t height);
uint64_t engine_section_bytes(const EngineParams& p);
uint64_t feeds_section_bytes(uint32_t width, uint32_t height);
// Offset of the audio ring inside the engine section.
uint64_t engine_audio_ring_offset(const EngineParams& p);

struct StartSections {
  std::shared_ptr<sys::Section> engine, feeds, audio_out;
};

// Creates the three sections that live for the whole run and writes their heads. The error is the
// full message of the start-up error event ("shared memory: ..." and so on).
sys::Result<StartSections> create_start_sections(const EngineParams& p);

// Previews: W' and H' from a requested size, and the section of one "previews" generation.
uint32_t previews_dim(uint32_t requested);
uint64_t previews_section_bytes(uint32_t w, uint32_t h);
sys::Result<std::shared_ptr<sys::Section>> create_previews_section(const std::string& name, uint32_t requested_w,
                                                                   uint32_t requested_h);
// Prepares a previews slot: sequence 0, pixels 0, key set (cut to 56 bytes).
void previews_reset_slot(sys::Section& s, uint32_t slot, const std::string& key);

}  // namespace engine
