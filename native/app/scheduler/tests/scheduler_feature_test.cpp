// The scheduler feature in a feature host: its page replaces the catalogue's generic one, and the
// editor's "Import a video file…" request asks for a video and hands the choice back to the page.
#include "app/scheduler/feature.h"

#include <gtest/gtest.h>

#include "app/host/tests/view_rig.h"

using nlohmann::json;
using namespace tavonel;

TEST(SchedulerFeature, ThePageAndTheVideoPick) {
  tvtest::ViewRig rig;
  scheduler::install(rig.host);
  const ui::PageRecord* page = rig.host.pages().lookup("scheduler");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->noPadding);  // the page's own body, not the catalogue's

  std::vector<std::string> typeNames;
  std::vector<std::string> answer;
  rig.host.pickFiles.claim([&](const std::string&, const std::vector<platform::FileType>& types, bool multiple) {
    EXPECT_FALSE(multiple);
    for (const auto& t : types) typeNames.push_back(t.name);
    return answer;
  });
  host::FrameView view = rig.view();
  rig.host.dispatch("action:schPickVideo:sb12", view);  // cancelled: nothing comes back
  EXPECT_TRUE(rig.app.pages.pickedImage.is_null());
  EXPECT_EQ(typeNames, (std::vector<std::string>{"Videos", "All files"}));

  answer = {"/media/show.mp4"};
  rig.host.dispatch("action:schPickVideo:sb12", view);
  EXPECT_EQ(rig.app.pages.pickedImage, (json{{"for", "sch:sb12"}, {"path", "/media/show.mp4"}}));
}
