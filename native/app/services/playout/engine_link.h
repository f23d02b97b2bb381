#pragma once
// What the playout automation needs of the engine: whether it runs, a way to send a command, and what
// it reported of a source. The frame loop hands the real client (EngineClientLink); tests hand a
// recorder. SourceChange is one reported change of a source: "opened", or the reason it ended
// ("closed" after a halt or close, "source ended" at the end of its media, else a failure text).
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {
class EngineClient;
struct SourceEvent;
}

namespace tavonel::playout {

struct SourceChange {
  std::string id;
  std::string state;
};

class EngineLink {
 public:
  virtual ~EngineLink() = default;
  virtual bool running() const = 0;
  virtual void send(const nlohmann::json& command) = 0;
  virtual bool isSourceOpen(const std::string& id) const = 0;
  virtual double sourceDuration(const std::string& id) const = 0;  // seconds; 0 when not known
  virtual bool hasPicture(const std::string& id) const = 0;        // the source drew a thumbnail of its own
};

// The engine process client as the automation sees it.
class EngineClientLink final : public EngineLink {
 public:
  explicit EngineClientLink(EngineClient& client) : client_(client) {}
  bool running() const override;
  void send(const nlohmann::json& command) override;
  bool isSourceOpen(const std::string& id) const override;
  double sourceDuration(const std::string& id) const override;
  bool hasPicture(const std::string& id) const override;
 private:
  EngineClient& client_;
};

// The client's source events as the automation reads them. The frame loop takes the events once per
// frame and hands the same list to the playlist decks and the clip players.
std::vector<SourceChange> sourceChangesOf(const std::vector<SourceEvent>& events);

}  // namespace tavonel::playout
