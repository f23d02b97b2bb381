// Sound device, capture and plug-in commands: the command loop keeps the workers and the plug-in host,
// and the sound side (main/sound_seam.h) does the work.
#include "main/handlers.h"

namespace engine {

namespace {

// Answers as a machine without the sound side would: no devices, no exclusive output, no capture, no
// plug-ins, each with the event its command promises.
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

class UnavailableSound final : public SoundHost {
 public:
  void list_devices(EventSender events) override { events.send(ev_audio_devices({}, {})); }
  std::unique_ptr<SoundWorker> program_output(EventSender events, const std::string& device) override {
    events.send(ev_wasapi_output(device, false, std::string("exclusive sound output is not available in this engine")));
    return nullptr;
  }
  std::unique_ptr<SoundWorker> capture(EventSender events, const std::string& id, const std::string&,
                                       uint32_t) override {
    events.send(ev_capture(id, false, std::string("sound capture is not available in this engine")));
    return nullptr;
  }
  std::unique_ptr<PluginHost> start_plugin_host(EventSender events) override {
    return std::make_unique<UnavailablePlugins>(std::move(events));
  }
};

SoundHost& sound_of(Engine& e) {
  if (!e.sound) e.sound = sound_unavailable();
  return *e.sound;
}

PluginHost& plugins_of(Engine& e) {
  if (!e.plugins) e.plugins = sound_of(e).start_plugin_host(e.events);
  return *e.plugins;
}

}  // namespace

std::unique_ptr<SoundHost> sound_unavailable() { return std::make_unique<UnavailableSound>(); }

void handle(Engine& e, AudioDevices&) { sound_of(e).list_devices(e.events); }

void handle(Engine& e, WasapiOutput& c) {
  e.program_sound.reset();  // stops the running output and waits for it
  if (!c.device) return;
  e.program_sound = sound_of(e).program_output(e.events, *c.device);
}

void handle(Engine& e, CaptureOpen& c) {
  e.captures.erase(c.id);  // an open on an id in use replaces the earlier capture
  if (auto w = sound_of(e).capture(e.events, c.id, c.device, c.pair)) e.captures[c.id] = std::move(w);
}

void handle(Engine& e, CaptureClose& c) { e.captures.erase(c.id); }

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
