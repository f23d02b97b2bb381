/*
 * Keeps a whole session in one JSON document beside a few plain members, so a test can set up a
 * state directly and read back what the host did. Loading replaces the document and edits change
 * it in place, while the input queries work out their answers from it on each call, so there is no
 * second list to keep in step. Input requests, filed prompt answers and the recent projects are
 * just recorded for the test to look at.
 */
#pragma once
// A small stand-in for the application state, enough for the host: the live session document is the
// record of truth, inputs are read from it, and the two texts are built the way the real state
// builds them (the change text leaves out Program, Preview, the mixer and what is on air).
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/session/project_host/host_session.h"
#include "app/session/session_defaults.h"

namespace tvtest {

using nlohmann::json;

struct FakeSession : tavonel::HostSession {
  tavonel::HostPrompt slot;
  std::map<std::string, int> answers;
  std::string path;
  std::string name = "Untitled";
  bool dirty = false;
  bool undoAvailable = false, redoAvailable = false;
  std::vector<std::string> recent;
  bool onAir = false, recording = false;
  json live = tavonel::defaultSessionJson();
  std::vector<std::string> graphicsOnAir;
  struct Request {
    int index;
    std::string kind;
    double value;
  };
  std::vector<Request> requests;
  int loads = 0;

  tavonel::HostPrompt prompt() const override { return slot; }
  void showPrompt(const tavonel::HostPrompt& p) override { slot = p; }
  void resetPrompt() override { slot = tavonel::HostPrompt{}; }
  void fileAnswer(const std::string& id, int a) override { answers[id] = a; }

  std::string projectPath() const override { return path; }
  std::string projectName() const override { return name; }
  bool projectDirty() const override { return dirty; }
  void setProject(const std::string& p, const std::string& n) override {
    path = p;
    name = n;
  }
  void setProjectDirty(bool d) override { dirty = d; }
  void setUndoRedo(bool u, bool r) override {
    undoAvailable = u;
    redoAvailable = r;
  }
  void setRecentProjects(std::vector<std::string> list) override { recent = std::move(list); }
  bool onAirOrRecording() const override { return onAir || recording; }

  void loadSession(const json& setup) override {
    live = setup.is_object() ? setup : tavonel::defaultSessionJson();
    // What is on air is held in graphicsOnAir, and sessionToJson builds this part anew from there.
    live.erase("session");
    ++loads;
  }
  json sessionToJson() const override {
    json s = live;
    s["session"] = {{"gfx", graphicsOnAir}};
    return s;
  }
  std::string changeText() const override {
    json s = live;
    for (const char* k : {"programIndex", "previewIndex", "session", "mixer"}) s.erase(k);
    // Bytes that are not valid UTF-8 become the replacement character; with the default handler
    // dump would throw.
    return s.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  // Lays the text's keys over the live document, so what the change text leaves out keeps its
  // present value. Program follows its input by id: with "b" on Program at index 1, a text that
  // lists "b" at index 2 sets programIndex to 2.
  void applyChangeText(const std::string& text) override {
    // Read before the merge, as the index may mean another input afterwards. The count check
    // covers an empty session, where input(0) would throw.
    const std::string programId = programIndex() < inputCount() ? input(programIndex()).id : std::string();
    const json doc = json::parse(text);
    for (const auto& [k, v] : doc.items()) live[k] = v;
    const int again = findInput(programId);
    if (again >= 0) live["programIndex"] = again;
  }
  json& setup() override { return live; }

  json& inputs() { return live["inputs"]; }
  int inputCount() const override { return static_cast<int>(live.at("inputs").size()); }
  int programIndex() const override { return live.value("programIndex", 0); }
  tavonel::HostInput input(int i) const override {
    const json& d = live.at("inputs").at(static_cast<size_t>(i));
    return {d.value("id", ""), d.value("name", ""), i + 1, d};
  }
  // An empty id gives -1 even if an input has no id; among duplicates the first one wins.
  int findInput(const std::string& id) const override {
    for (int i = 0; i < inputCount(); ++i)
      if (!id.empty() && input(i).id == id) return i;
    return -1;
  }
  void removeInput(int i) override {
    inputs().erase(static_cast<size_t>(i));
    // With three inputs and Program at 2, removing input 2 leaves two, so Program moves back to 1.
    if (programIndex() >= inputCount() && inputCount() > 0) live["programIndex"] = inputCount() - 1;
  }
  void deleteGraphic(const std::string& id) override {
    json& g = live["graphics"];
    for (size_t i = 0; i < g.size(); ++i)
      if (g[i].value("id", "") == id) {
        g.erase(i);
        return;
      }
  }
  bool isGraphicOnAir(const std::string& id) const override {
    return std::find(graphicsOnAir.begin(), graphicsOnAir.end(), id) != graphicsOnAir.end();
  }
  void requestInput(int index, const std::string& kind, double value) override {
    requests.push_back({index, kind, value});
  }

  // Test helpers.
  void addInput(const std::string& id, const std::string& kind = "gen", const std::string& name = "") {
    inputs().push_back({{"id", id}, {"kind", kind}, {"name", name.empty() ? id : name}});
  }
  void answerWith(int button) { slot.answer = button; }
};

}  // namespace tvtest
