#pragma once
// What the properties column keeps between frames: the Data tab's look at each bound item's source,
// the values last handed to the editor view, the address being typed and the text box being edited.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/gfxdata/gfxdata.h"
#include "app/services/gfxui/gfxui.h"

namespace tavonel::ui {

// Shared by the page and one peek thread: the thread reads the source and parses it into `result`
// (the parse there too, so a large source never holds up a frame), then sets done.
struct DataPeekPending {
  std::atomic<bool> done{false};
  gfxdata::SourceTable result;
  std::string format;  // the binding's format when the peek started
};

// One item's source as it was last read.
struct PeekState {
  std::vector<std::string> columns;
  std::vector<gfxdata::Row> rows;
  std::string message;  // the last peek's error; empty when it succeeded
  bool loaded = false;
  std::shared_ptr<DataPeekPending> job;
};

struct PropertiesState {
  std::map<std::string, PeekState> peeks;          // by item id, for the whole run
  std::map<std::string, nlohmann::json> sentValues;  // by item id: the values last queued for the view
  std::string urlBuffer, urlItemId;
  bool urlWasActive = false;
  // Values went to the editor view last frame: its picture is asked for again once they are in.
  bool refreshView = false;
  // The tabs the sections registered, and the one shown.
  PropsSections sections;
  TextBoxFocus textFocus;
};

}  // namespace tavonel::ui
