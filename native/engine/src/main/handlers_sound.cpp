// Sound device commands. Captures and the exclusive output run on threads of their own; the command
// loop waits only for one that it stops, which ends within one 200 ms wait for its device.
#include "audio/exclusive.h"
#include "main/handlers.h"

namespace engine {

void handle(Engine& e, AudioDevices&) { audio::list_devices(*e.sound, e.events); }

void handle(Engine& e, CaptureOpen& c) { audio::open_capture(*e.sound, e.events, c.id, c.device, c.pair); }

void handle(Engine& e, CaptureClose& c) { audio::close_capture(*e.sound, c.id); }

void handle(Engine& e, WasapiOutput& c) {
  audio::ProgramRing ring{e.sections.engine, engine_audio_ring_offset(e.params), e.params.audio_rate,
                          e.params.audio_channels, e.params.audio_capacity};
  audio::set_output(*e.sound, e.events, c.device, ring);
}

}  // namespace engine
