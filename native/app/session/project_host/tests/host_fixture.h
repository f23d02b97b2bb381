#pragma once
// One host over a fake application state, real settings in a private folder, a fake clock and a
// file dialog answered from a script (each request is kept for the test to look at).
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/session/project_host/project_host.h"
#include "app/session/project_host/tests/fake_session.h"
#include "app/session/tests/temp_folder.h"
#include "sys/clock.h"

namespace tvtest {

struct PickRequest {
  bool save;
  std::string title;
  std::vector<tavonel::FileFilter> filters;
  std::string fileName;
  std::string startFolder;
};

struct HostFixture : ::testing::Test {
  TempFolder tmp;
  sys::FakeClock clock;
  FakeSession app;
  tavonel::Settings settings;
  std::deque<std::string> picks;  // answers of the next dialogs; an empty text cancels
  std::vector<PickRequest> asked;
  std::vector<std::string> meetingsEnded;
  std::unique_ptr<tavonel::ProjectHost> host;

  HostFixture() {
    settings.path = tmp / "settings.json";
    host = makeHost(app, settings);
  }

  std::unique_ptr<tavonel::ProjectHost> makeHost(FakeSession& state, tavonel::Settings& store) {
    tavonel::HostServices services;
    services.pickFile = [this](bool save, const std::string& title, const std::vector<tavonel::FileFilter>& filters,
                               const std::string& fileName, const std::string& startFolder) {
      asked.push_back({save, title, filters, fileName, startFolder});
      if (picks.empty()) return std::string();
      std::string next = picks.front();
      picks.pop_front();
      return next;
    };
    services.deleteMeeting = [this](const std::string& id) { meetingsEnded.push_back(id); };
    services.videosFolder = [] { return std::string("/videos-folder"); };
    return std::make_unique<tavonel::ProjectHost>(state, store, std::move(services), clock);
  }

  // The frame loop's bookkeeping one interface frame later than the last one that ran.
  void nextUpdate() {
    clock.advance(std::chrono::milliseconds(600));
    host->update();
  }

  std::string file(const std::string& name) const { return (tmp / name).string(); }
};

}  // namespace tvtest
