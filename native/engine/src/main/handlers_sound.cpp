// Sound device and plug-in commands. Captures and the exclusive output run on threads of their own; the
// command loop waits only for one that it stops, which ends within one 200 ms wait for its device.
#include "audio/exclusive.h"
#include "main/handlers.h"

namespace engine {

namespace {

// Answers as an engine without a plug-in host must: an empty list, and each open refused with the event
// its command promises.
class UnavailablePlugins final : public PluginHost {
 public:
  explicit UnavailablePlugins(EventSender events) : events_(std::move(events)) {}
  void send(PluginHostMessage m) override {
    using K = PluginHostMessage::Kind;
    static constexpr const char* kNoHost = "audio plug-ins are not available in this engine";
    switch (m.kind) {
      case K::Scan:
        events_.send(ev_plugin_list({}));
        break;
      case K::Open:
        events_.send(ev_log("plugins", "plugin " + m.id + ": " + kNoHost));
        events_.send(ev_plugin_failed(m.slot, kNoHost));
        break;
      case K::Editor:
        events_.send(ev_plugin_failed(m.slot, "this plugin has no editor"));
        break;
      case K::Close:
      case K::SaveState:
        break;  // no slot is ever open
    }
  }

 private:
  EventSender events_;
};

PluginHost& plugins_of(Engine& e) {
  if (!e.plugins) e.plugins = plugins_unavailable(e.events);
  return *e.plugins;
}

}  // namespace

std::unique_ptr<PluginHost> plugins_unavailable(EventSender events) {
  return std::make_unique<UnavailablePlugins>(std::move(events));
}

void handle(Engine& e, AudioDevices&) { audio::list_devices(*e.sound, e.events); }

void handle(Engine& e, CaptureOpen& c) { audio::open_capture(*e.sound, e.events, c.id, c.device, c.pair); }

void handle(Engine& e, CaptureClose& c) { audio::close_capture(*e.sound, c.id); }

void handle(Engine& e, WasapiOutput& c) {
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
