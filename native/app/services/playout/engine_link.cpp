/*
 * Passes the automation's questions and commands straight to the engine process client, and
 * reduces the client's source events to pairs of id and state.
 */
#include "app/services/playout/playout.h"

#include <nlohmann/json.hpp>

#include "app/session/engine_client/engine_client.h"

namespace tavonel::playout {

bool EngineClientLink::running() const { return client_.isReady(); }
void EngineClientLink::send(const nlohmann::json& command) { client_.send(command); }
bool EngineClientLink::isSourceOpen(const std::string& id) const { return client_.isSourceOpen(id); }
double EngineClientLink::sourceDuration(const std::string& id) const { return client_.sourceDuration(id); }
// A thumbnail counts only while the client reports it fresh; serveDecks halts a held deck on this
// answer.
bool EngineClientLink::hasPicture(const std::string& id) const { return client_.thumbnail(id).fresh(); }

std::vector<SourceChange> sourceChangesOf(const std::vector<SourceEvent>& events) {
  std::vector<SourceChange> out;
  for (const auto& e : events) out.push_back({e.id, e.what});
  return out;
}

}  // namespace tavonel::playout
