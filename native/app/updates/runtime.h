#pragma once
// The frame's side of the updater: once a frame it tells the updater whether the show is on air,
// starts the checks (5 s into the run, then every 4 hours), offers a newer version on the "whatsnew"
// page, shows once what changed in the version now running, carries out the page's words and the
// prompts' answers, insists on a required update, and keeps the header's update button current.
//
//   serveUpdates (runtime, updater, io)   once a frame
//   serveManual (runtime, io, request)    a "manual:" request (the topic after the colon)
//   takeManual (runtime, io)              once a frame: the manual task's outcome, when it has one
#include <future>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/updates/manual.h"
#include "app/updates/updater.h"

#include "app/session/app_state.h"

namespace tavonel::updates {

struct Runtime {
  double nextCheck = 5;  // interface clock
  bool requiredHandled = false;
  bool installWhenReady = false;
  bool whatsNewDone = false;
  bool installStarted = false;
  std::string lastOffered;
  uint32_t seenRevision = 0xffffffffu;
  bool seenChecking = false;
  Updater::Status status;
  nlohmann::json answer;
  std::future<platform::manual::Result> manual;
  bool checkAsked = false, downloadAsked = false;  // the About section's buttons, since the step last ran
};

struct FrameIO {
  AppState& app;
  nlohmann::json& settings;
  double now = 0;
  std::string version;      // of this build
  std::string exeFolder;    // the assets beside the program
  bool autoChecks = true;   // automatic checks enabled for this run
  bool testCopy = false;    // TAVONEL_BACKGROUND
  std::string sampleWhatsNew;  // TAVONEL_WHATSNEW_UPDATE: a sample update record on the page
  bool windowShown = true;  // the splash has closed and the main window shows: pages opened before it go under it
  std::function<void()> save;
  std::function<void(const std::string&)> openPage;
  std::function<void(const std::string&)> closePage;
  std::function<bool(const std::string&)> pageOpen;
  std::function<void(const std::string&)> request;  // a page request, e.g. "url:" + address
  std::function<void()> quit;
  std::function<void(const std::string&)> logInfo;
  std::function<void(const std::string&)> logWarn;
  std::function<void(const std::string&)> logError;
};

void serveUpdates(Runtime& r, Updater& updater, FrameIO& io);

// The About page's update section for a status and the release answer (null: no check has answered).
AppState::AboutUpdate aboutUpdateFor(const Updater::Status& status, const nlohmann::json& answer, bool checking,
                                     const std::string& version);

// Manual tasks: one at a time; a request while one runs is dropped.
void serveManual(Runtime& r, FrameIO& io, const std::string& topic, platform::manual::Options options);
void takeManual(Runtime& r, FrameIO& io);

}  // namespace tavonel::updates
