#pragma once
// The seam between the command loop and the audio plug-in host. The command loop keeps the host as the
// plug-in commands ask; what it does is the host's (plugins/clap_host.h). start_plugin_host() makes
// the host and its thread, which the command loop does on the first "plugin_scan" or "plugin_open".
#include <memory>
#include <optional>
#include <string>

#include "core/events.h"

namespace engine {

struct PluginHostMessage {
  enum class Kind { Scan, Open, Close, Editor, SaveState } kind = Kind::Scan;
  std::string slot, path, id;
  std::optional<std::string> state;
};

// The plug-in host thread's queue: messages are handled in order on the host's own thread.
class PluginHost {
 public:
  virtual ~PluginHost() = default;
  virtual void send(PluginHostMessage m) = 0;
};

std::unique_ptr<PluginHost> start_plugin_host(EventSender events);

}  // namespace engine
