#pragma once
// The seam between the command loop and the audio plug-in host. The command loop keeps the host as the
// plug-in commands ask; what it does is the host's. This engine has no plug-in host, so
// plugins_unavailable() answers every request with the event its command promises, saying so.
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

std::unique_ptr<PluginHost> plugins_unavailable(EventSender events);

}  // namespace engine
