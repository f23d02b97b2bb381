// Every feature the build finds, installed in the order the program installs them, with the trial
// feature the tests keep among them: a folder with a tavonel_feature() declaration is all it takes for
// a feature's step, page, request and action to reach the running program, and the program's pages
// come out with the windows their features give them.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "app/frame/requests.h"
#include "app/host/host.h"
#include "app/host/tests/trial_feature/feature.h"
#include "app/host/tests/view_rig.h"
#include "app/pages/registry.h"

namespace tavonel {
// The list of installs the build writes for this test (tavonel_install_features ... WITH_FIXTURES).
void installFeatures(host::FeatureHost& host);
}  // namespace tavonel

using namespace tavonel;

namespace {

// The program's own request keys, then every install, as the program's start-up does.
void installAsTheProgramDoes(host::FeatureHost& host) {
  installPageRequests(host);
  installFeatures(host);
}

}  // namespace

TEST(Installs, ATrialFeatureFolderReachesTheHostWithNoOtherFileNamingIt) {
  tvtest::ViewRig rig;
  installAsTheProgramDoes(rig.host);
  trial::Seen* seen = rig.host.find<trial::Seen>();
  ASSERT_NE(seen, nullptr) << "the trial feature was not installed";
  host::FrameView v = rig.view();

  rig.host.run(host::Phase::NativeDialogs, v);
  EXPECT_EQ(seen->steps, 1);

  const ui::PageRecord* page = rig.host.pages().lookup(trial::kPageId);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->title, "Trial — Tavonel");
  EXPECT_EQ(page->width, 640);
  EXPECT_EQ(page->minWidth, 480);
  EXPECT_TRUE(ui::hasOwnBody(rig.host.pages(), trial::kPageId));
  ui::PageContext ctx{rig.app};
  page->draw(ctx);
  EXPECT_EQ(seen->drawn, 1);
  EXPECT_TRUE(rig.host.openPage(trial::kPageId));

  rig.host.dispatch(std::string(trial::kRequestKey) + "hello", v);
  EXPECT_EQ(seen->requests, std::vector<std::string>{"hello"});
  EXPECT_TRUE(rig.host.actions().run(trial::kActionId, {}, v));
  EXPECT_EQ(seen->actions, 1);

  // Together, no two features claim one key, action, typed request or provided type.
  EXPECT_EQ(rig.log().find("has an owner already"), std::string::npos) << rig.log();
}

TEST(Installs, EveryPageHasTheWindowItsFeatureGivesIt) {
  tvtest::ViewRig rig;
  installAsTheProgramDoes(rig.host);
  struct Row {
    const char* id;
    const char* title;
    float w, h;
    bool fixed, resizable, maximizable;
    float minW, minH;
    bool ownBody;
  };
  // clang-format off
  const Row rows[] = {
      {"language", "Tavonel — Language", 480, 560, true, true, true, 420, 300, true},
      {"syscheck", "Tavonel System Check", 720, 680, true, true, true, 420, 300, true},
      {"settings", "Settings — Tavonel", 1040, 720, false, false, false, 760, 540, true},
      {"add-input", "Add Input — Tavonel", 1040, 700, false, false, false, 760, 540, true},
      {"layers", "Layers — Tavonel", 1280, 800, false, true, true, 920, 600, true},
      {"input-settings", "Input settings — Tavonel", 1280, 800, false, true, true, 960, 620, true},
      {"graphics", "Graphics — Tavonel", 1380, 840, false, true, true, 1080, 640, true},
      {"graphics-library", "Graphics library — Tavonel", 1500, 920, false, true, true, 1080, 660, true},
      {"playlists", "Playlists & Breaks — Tavonel", 1320, 820, false, false, false, 1040, 600, true},
      {"squeeze-designer", "Squeezeback Designer — Tavonel", 1560, 940, false, true, true, 1180, 700, true},
      {"scheduler", "Programme Scheduler — Tavonel", 1500, 920, false, true, true, 1100, 640, true},
      {"outputs", "Outputs — Tavonel", 920, 680, false, false, false, 760, 520, true},
      {"output", "Tavonel Output", 960, 540, false, true, true, 420, 300, false},
      {"portrait", "Portrait & captions — Tavonel", 980, 760, false, true, true, 600, 540, true},
      {"phone", "Phone preview — Tavonel", 420, 860, false, true, true, 320, 560, true},
      {"mixer", "Mixer — Tavonel", 1100, 640, false, true, false, 720, 480, true},
      {"buses", "Audio buses — Tavonel", 1120, 640, false, false, false, 820, 500, true},
      {"audio-fx", "Audio FX — Tavonel", 1240, 660, false, false, false, 940, 520, true},
      {"feed", "Colour · Key · Shapes — Tavonel", 1320, 820, false, true, true, 920, 600, true},
      {"highlights", "Highlights — Tavonel", 900, 760, false, true, true, 600, 480, true},
      {"bible", "Bible Show — Tavonel", 980, 720, false, true, true, 920, 600, false},
      {"simple-view", "Simple view — Tavonel", 1200, 760, false, true, true, 920, 600, false},
      {"webpage", "Web page — Tavonel", 1100, 720, false, true, true, 640, 420, false},
      {"design-system", "Design system — Tavonel", 1160, 900, false, true, true, 420, 300, false},
      {"whatsnew", "What's new — Tavonel", 600, 520, false, true, false, 480, 380, true},
      {"stingers", "Stinger videos — Tavonel", 680, 640, false, false, false, 600, 560, true},
  };
  // clang-format on
  for (const Row& row : rows) {
    const ui::PageRecord* r = rig.host.pages().lookup(row.id);
    ASSERT_NE(r, nullptr) << row.id;
    EXPECT_EQ(std::tuple(r->title, r->width, r->height, r->fixed, r->resizable, r->maximizable, r->minWidth,
                         r->minHeight, ui::hasOwnBody(rig.host.pages(), row.id), static_cast<bool>(r->draw)),
              std::tuple(std::string(row.title), row.w, row.h, row.fixed, row.resizable, row.maximizable, row.minW,
                         row.minH, row.ownBody, true))
        << row.id;
  }
  // The program's pages and the trial's, none more.
  EXPECT_EQ(rig.host.pages().pages().size(), std::size(rows) + 1);
}
