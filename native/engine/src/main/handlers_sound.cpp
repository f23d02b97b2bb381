// Sound device and plug-in commands. Captures and the exclusive output run on threads of their own; the
// command loop waits only for one that it stops, which ends within one 200 ms wait for its device.
#include "audio/exclusive.h"
#include "main/handlers.h"
#include "plugins/clap_host.h"

namespace engine {

namespace {

// The command loop's messages, handed to the CLAP host's queue.
class ClapPlugins final : public PluginHost {
 public:
  explicit ClapPlugins(EventSender events) : host_(std::move(events)) {}
  void send(PluginHostMessage m) override {
    using K = PluginHostMessage::Kind;
    switch (m.kind) {
      case K::Scan: host_.scan(); break;
      case K::Open: host_.open(std::move(m.slot), std::move(m.path), std::move(m.id), std::move(m.state)); break;
      case K::Close: host_.close(std::move(m.slot)); break;
      case K::Editor: host_.editor(std::move(m.slot)); break;
      case K::SaveState: host_.save_state(std::move(m.slot)); break;
    }
  }

 private:
  plugins::ClapHost host_;
};

PluginHost& plugins_of(Engine& e) {
  if (!e.plugins) e.plugins = start_plugin_host(e.events);
  return *e.plugins;
}

}  // namespace

std::unique_ptr<PluginHost> start_plugin_host(EventSender events) {
  return std::make_unique<ClapPlugins>(std::move(events));
}

void handle(Engine& e, AudioDevices&) { audio::list_devices(*e.sound, e.events); }

void handle(Engine& e, CaptureOpen& c) { audio::open_capture(*e.sound, e.events, c.id, c.device, c.pair); }

void handle(Engine& e, CaptureClose& c) { audio::close_capture(*e.sound, c.id); }

void handle(Engine& e, SoundOutput& c) {
  audio::ProgramRing ring{e.sections.engine, engine_audio_ring_offset(e.params), e.params.audio_rate,
                          e.params.audio_channels, e.params.audio_capacity};
  audio::set_output(*e.sound, e.events, c.device, ring);
}

void handle(Engine& e, PluginScan&) { plugins_of(e).send({PluginHostMessage::Kind::Scan, {}, {}, {}, {}}); }

void handle(Engine& e, PluginOpen& c) {
  plugins_of(e).send({PluginHostMessage::Kind::Open, c.slot, c.path, c.id, c.state});
}

// The three below go to a running host only: before the first scan or open there is nothing to close,
// show or save.
void handle(Engine& e, PluginClose& c) {
  if (e.plugins) e.plugins->send({PluginHostMessage::Kind::Close, c.slot, {}, {}, {}});
}
void handle(Engine& e, PluginEditor& c) {
  if (e.plugins) e.plugins->send({PluginHostMessage::Kind::Editor, c.slot, {}, {}, {}});
}
void handle(Engine& e, PluginSaveState& c) {
  if (e.plugins) e.plugins->send({PluginHostMessage::Kind::SaveState, c.slot, {}, {}, {}});
}

}  // namespace engine
