#pragma once
// An engine stand-in for the playout steps. It keeps what the real engine would report: a source
// opened on a known clip is open with that clip's duration and soon shows a picture; a source on an
// unknown file fails as the engine's reader does; halts and closes report "closed". Every command
// is kept, and summarised as a short text for the tests to compare ("@" gives the start):
//   "open s2~0 a.mp4", "open s2~1 b.mp4 @12.346", "halt s2~0", "close s2~0", "alias s2 s2~1",
//   "take brk cut 0"
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/playout/playout.h"

namespace playout_test {

using nlohmann::json;
using tavonel::playout::SourceChange;

class FakeEngine final : public tavonel::playout::EngineLink {
 public:
  bool up = true;
  std::map<std::string, double> clips;  // file name -> duration of the clips that exist
  bool pictures = true;                 // opened sources show a picture
  std::vector<json> sent;
  std::vector<std::string> summary;
  std::vector<SourceChange> changes;
  std::set<std::string> open;
  std::map<std::string, double> durations;
  std::set<std::string> picture;
  std::map<std::string, std::string> fileOf;  // source -> file name it shows

  bool running() const override { return up; }
  bool isSourceOpen(const std::string& id) const override { return open.count(id) > 0; }
  double sourceDuration(const std::string& id) const override {
    auto it = durations.find(id);
    return it == durations.end() ? 0 : it->second;
  }
  bool hasPicture(const std::string& id) const override { return picture.count(id) > 0; }

  void send(const json& c) override {
    sent.push_back(c);
    const std::string cmd = c.value("cmd", "");
    const std::string id = c.value("id", "");
    if (cmd == "source_open") {
      const auto& input = c["input"];
      std::string file, start;
      for (size_t i = 0; i < input.size(); ++i) {
        const std::string a = input[i];
        if (a == "-ss" && i + 1 < input.size()) start = " @" + input[i + 1].get<std::string>();
        if (a == "-i" && i + 1 < input.size()) file = input[i + 1];
      }
      const std::string name = file.substr(file.find_last_of('/') + 1);
      summary.push_back("open " + id + " " + name + start);
      if (open.count(id)) changes.push_back({id, "closed"});  // the engine halts the earlier one
      auto clip = clips.find(name);
      if (clip == clips.end()) {
        open.erase(id);
        changes.push_back({id, "no video (could not open the source)"});
        return;
      }
      open.insert(id);
      durations[id] = clip->second;
      fileOf[id] = name;
      if (pictures) picture.insert(id);
      changes.push_back({id, "opened"});
    } else if (cmd == "source_halt" || cmd == "source_close") {
      summary.push_back((cmd == "source_halt" ? "halt " : "close ") + id);
      if (open.erase(id)) changes.push_back({id, "closed"});
      if (cmd == "source_close") picture.erase(id);
    } else if (cmd == "source_alias") {
      summary.push_back("alias " + id + " " + c.value("to", ""));
    } else if (cmd == "take") {
      summary.push_back("take " + c.value("to", "") + " " + c.value("kind", "") + " " +
                        std::to_string(c.value("ms", -1)));
    } else {
      summary.push_back(cmd);
    }
  }

  // The clip on a source played to its end.
  void end(const std::string& id) {
    open.erase(id);
    changes.push_back({id, "source ended"});
  }
  std::vector<SourceChange> takeChanges() { return std::exchange(changes, {}); }
  std::vector<std::string> take() { return std::exchange(summary, {}); }
};

}  // namespace playout_test
