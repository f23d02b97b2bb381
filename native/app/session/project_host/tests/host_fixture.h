#pragma once
// One host over a real application state, a stand-in for the prompt slot and project status, real
// settings in a private folder, a fake clock and a file dialog answered from a script (each request
// is kept for the test to look at).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/session/project_host/desktop_services.h"
#include "app/session/project_host/project_host.h"
#include "app/session/session_doc.h"
#include "sys/tests/temp_folder.h"
#include "sys/clock.h"

namespace tvtest {

using nlohmann::json;

struct FakeStatus : tavonel::HostStatus {
  tavonel::HostPrompt slot;
  std::map<std::string, int> answers;
  std::string path;
  std::string name = "Untitled";
  bool dirty = false;
  bool undoAvailable = false, redoAvailable = false;
  std::vector<std::string> recent;
  bool onAir = false, recording = false;
  struct Request {
    int index;
    std::string kind;
    double value;
  };
  std::vector<Request> requests;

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
  void requestInput(int index, const std::string& kind, double value) override {
    requests.push_back({index, kind, value});
  }

  // The operator presses a button of the prompt shown.
  void press(int button) { slot.answer = button; }
};

// Sets an environment variable for one test and puts back what was there.
struct ScopedEnv {
  std::string name;
  bool had = false;
  std::string old;
  ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) {
      had = true;
      old = v;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had) ::setenv(name.c_str(), old.c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

struct PickRequest {
  bool save;
  std::string title;
  std::vector<tavonel::FileFilter> filters;
  std::string fileName;
  std::string startFolder;
};

struct HostFixture : ::testing::Test {
  systest::TempFolder tmp;
  sys::FakeClock clock;
  tavonel::AppState app;
  FakeStatus ui;
  tavonel::Settings settings;
  std::deque<std::string> picks;  // answers of the next dialogs; an empty text cancels
  std::vector<PickRequest> asked;
  std::vector<std::string> meetingsEnded;
  std::unique_ptr<tavonel::ProjectHost> host;
  tavonel::HostServices desktop = tavonel::desktopHostServices(nullptr);

  HostFixture() {
    settings.path = tmp / "settings.json";
    app.loadSession(json());
    host = makeHost(app, ui, settings);
  }

  std::unique_ptr<tavonel::ProjectHost> makeHost(tavonel::AppState& state, FakeStatus& status,
                                                 tavonel::Settings& store) {
    tavonel::HostServices services;
    services.pickFile = [this](bool save, const std::string& title, const std::vector<tavonel::FileFilter>& filters,
                               const std::string& fileName, const std::string& startFolder) {
      asked.push_back({save, title, filters, fileName, startFolder});
      // A scripted pick of a test copy goes through the program's own dialog service.
      if (picks.empty() && std::getenv("TAVONEL_TEST_PICK"))
        return desktop.pickFile(save, title, filters, fileName, startFolder);
      if (picks.empty()) return std::string();
      std::string next = picks.front();
      picks.pop_front();
      return next;
    };
    services.deleteMeeting = [this](const std::string& id) { meetingsEnded.push_back(id); };
    services.videosFolder = [] { return std::string("/videos-folder"); };
    return std::make_unique<tavonel::ProjectHost>(state, status, store, std::move(services), clock);
  }

  // The frame loop's bookkeeping one interface frame later than the last one that ran.
  void nextUpdate() {
    clock.advance(std::chrono::milliseconds(600));
    host->update();
  }

  std::string file(const std::string& name) const { return (tmp / name).string(); }

  // Session edits as the pages make them.
  std::string addInput(const std::string& kind, const std::string& name) {
    return app.addInput({{"kind", kind}, {"name", name}})->id;
  }
  void rename(int i, const std::string& name) {
    tavonel::Input& in = app.inputs[static_cast<size_t>(i)];
    in.name = name;
    in.settings["name"] = name;
  }
  std::string nameOf(int i) const { return app.inputs[static_cast<size_t>(i)].name; }
  int inputCount() const { return static_cast<int>(app.inputs.size()); }
};

}  // namespace tvtest
