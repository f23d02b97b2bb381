#pragma once
// What the squeezeback designer's tests share: one squeezeback, "sq1", in a show's setup and open in the
// designer, with the page's saves counted; and the pieces of a design and their rectangles.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"
#include "app/session/app_state.h"
#include "app/squeeze/designer_model.h"

namespace sqtest {

// `record` (its id "sq1") the one squeezeback of the setup and the designer's; each save the page reports
// must be a change of the setup.
struct DesignerRig {
  tavonel::AppState app;
  tavonel::ui::PageContext page{app};
  tavonel::squeeze::DesignerState st;
  int saves = 0;

  explicit DesignerRig(nlohmann::json record) {
    page.settingsChanged = [this](const std::string& section) {
      EXPECT_EQ(section, "setup");
      ++saves;
    };
    app.setup = {{"breaks", {{"squeezes", nlohmann::json::array({std::move(record)})}}}};
    app.pages.squeezeId = "sq1";
  }
  nlohmann::json& rec() { return *tavonel::squeeze::designedSqueeze(app); }
};

// A box piece (or what `extra` makes of it) at (x, y), w x h, in the design's 0..1 units.
inline nlohmann::json piece(const std::string& id, double x, double y, double w, double h,
                            nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json p = {{"id", id}, {"kind", "box"}, {"x", x}, {"y", y}, {"w", w}, {"h", h}};
  p.update(extra);
  return p;
}

// The piece's rectangle (x, y, w, h) as the design holds it; a failure when it has none.
inline std::array<float, 4> rectOf(nlohmann::json& record, const std::string& id) {
  std::array<float, 4> r{};
  EXPECT_TRUE(tavonel::squeeze::designRect(record, id, r[0], r[1], r[2], r[3]));
  return r;
}

}  // namespace sqtest
