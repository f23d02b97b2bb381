// The About page's update section drawn as the settings page draws it, clicked with a synthetic mouse:
// each button leaves its request, the check cannot be asked for twice, and a long reason wraps whole.
#include <gtest/gtest.h>

#include <functional>

#include "app/pages/page_host.h"
#include "app/pages/tours.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"
#include "app/updates/about_section.h"

namespace tavonel::updates {
namespace {

struct Rig {
  mwtest::Harness h{ImVec2(900, 600)};
  AppState app;
  float width = 420;
  std::function<void()> body = [this] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("about", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ui::beginTourTargets("about");
    ui::PageContext ctx{app};
    drawAboutUpdate(ctx, width);
    ImGui::End();
  };
  std::optional<ui::TourRect> at(const char* name) { return ui::reportedTourTarget("about", name); }
  void click(const char* name) {
    h.frames(2, body);
    const auto r = at(name);
    ASSERT_TRUE(r.has_value()) << name;
    h.click(ImVec2((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2), body);
    h.frames(1, body);
  }
};

TEST(AboutSection, ButtonsLeaveTheirRequestsAndTheReasonWrapsWhole) {
  Rig r;
  r.app.aboutUpdate = {"3.0.2",
                       false,
                       "The update could not be downloaded: SHA-512 does not match the release",
                       "A newer version is available.",
                       "Try again",
                       "Update 3.1.0 available",
                       "Tavonel 3.1.0 is available: click to see what changed and download it.",
                       false};
  r.click("aboutcheck");
  EXPECT_EQ(r.app.requests.take<tavonel::updates::UpdateCheck>().size(), 1u);
  r.click("aboutupdate");
  EXPECT_EQ(r.app.requests.take<tavonel::updates::UpdateDownload>().size(), 1u);
  r.click("aboutline");
  EXPECT_FALSE(r.app.updateClicked);  // this line does not act

  // The status line wraps inside the section rather than running past it.
  const auto line = r.at("aboutline");
  ASSERT_TRUE(line.has_value());
  EXPECT_LE(line->x1 - line->x0, r.width + 1);
  EXPECT_GT(line->y1 - line->y0, 2.5f * ImGui::GetFontSize());

  // While a check runs the check button sends nothing; a line that acts is the header's update button.
  r.app = AppState{};
  r.app.aboutUpdate.version = "3.0.2";
  r.app.aboutUpdate.checking = true;
  r.app.aboutUpdate.line = "Restart to update to 3.1.0";
  r.app.aboutUpdate.lineActs = true;
  r.click("aboutcheck");
  EXPECT_FALSE(r.app.requests.pending<tavonel::updates::UpdateCheck>());
  EXPECT_FALSE(r.at("aboutupdate").has_value());
  r.click("aboutline");
  EXPECT_TRUE(r.app.updateClicked);
}

}  // namespace
}  // namespace tavonel::updates
