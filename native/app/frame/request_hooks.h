#pragma once
// What the page requests, the added inputs and the project step need from parts of the program that
// live outside the frame: pages, dialogs, the Bible show, the graphics library and the like. The
// program entry fills what exists; an empty member is a part this build does not have, and a request
// for it is only logged.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/window/pickers.h"

namespace tavonel {

struct RequestHooks {
  // A modal open dialog: the chosen files, empty when cancelled. Unset: the desktop's dialog, answered
  // by TAVONEL_TEST_PICK in a test copy.
  std::function<std::vector<std::string>(const std::string& title, const std::vector<platform::FileType>& types,
                                         bool multiple)>
      pickFiles;
  // Opens a page by id (optionally ":" + tab); false when no page of that id exists.
  std::function<bool(const std::string& request)> openPage;
  std::function<void(const std::string& page)> closePage;
  // The page host's settings-changed callback ("setup" after the inputs changed).
  std::function<void(const std::string& what)> settingsChanged;
  std::function<double(const std::string& path)> mediaDuration;  // seconds; 0 when unknown
  std::function<void(const std::string& address)> openUrl;
  std::function<void(const std::string& tourId)> startTour;
  std::function<bool()> manualPending;                             // an owner's-manual job is running
  std::function<void(const std::string& section)> startManual;
  std::function<void(bool open)> setBibleDockOpen;
  std::function<void(const nlohmann::json& description)> setUpBible;
  // "action:gfxlib:load", "reload", "import", "importFile:" + path
  std::function<void(const std::string& action, const std::string& argument)> graphicsLibrary;
  std::function<void()> startOutputCardScan;
  std::function<bool()> saveSettings;
};

// The modal pick the hooks fall back to: TAVONEL_TEST_PICK in a test copy, else the desktop's dialog.
std::vector<std::string> pickFilesModal(const RequestHooks& hooks, const std::string& title,
                                        const std::vector<platform::FileType>& types, bool multiple);

}  // namespace tavonel
