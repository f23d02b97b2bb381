#pragma once
// A described add-input page without a window: form values set by the test, the requests and the
// notices the handlers make collected.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/addinput/add_input.h"
#include "app/session/app_state.h"

namespace addintest {

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::addinput;

struct Form {
  AppState app;
  ui::HtmlPage page;
  AddInputPage state;
  json settings = json::object();
  std::vector<std::string> requests;
  std::vector<std::string> changed;
  ui::PageContext ctx{app};

  Form() {
    page.id = "add-input";
    ctx.settings = &settings;
    ctx.request = [this](const std::string& r) { requests.push_back(r); };
    ctx.settingsChanged = [this](const std::string& c) { changed.push_back(c); };
  }
  // The payload of the one add request made, null when none was.
  json added() const {
    if (requests.size() != 1) return nullptr;
    const std::string prefix = "action:addInputDoc:";
    if (requests[0].rfind(prefix, 0) != 0) return nullptr;
    return json::parse(requests[0].substr(prefix.size()));
  }
  std::string lastError() const {
    for (auto it = app.notices.rbegin(); it != app.notices.rend(); ++it) {
      if (it->level == 3) return it->title;
    }
    return {};
  }
  void reset() {
    requests.clear();
    app.notices.clear();
    ctx.close = false;
    page.form = json::object();
  }
};

}  // namespace addintest
