// The page host: opening and raising, placement and remembered bounds, the keys of a page window,
// and every registered page drawing something.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/pages/page_host.h"
#include "app/pages/registry.h"
#include "app/pages/tours.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"

using namespace tavonel::ui;
using nlohmann::json;

namespace {

constexpr int kHostEscape = 41, kF1 = 58;

struct Fixture {
  mwtest::Harness h{ImVec2(1920, 1080)};
  tavonel::AppState app;
  json settings = json::object();
  PageHost host;
  std::vector<std::string> requests;

  Fixture() {
    resetTours();
    host.settings = &settings;
    host.request = [this](const std::string& r) { requests.push_back(r); };
  }
  ~Fixture() { resetTours(); }
  PageRecord& page(const std::string& id, float w = 400, float h = 300) {
    PageRecord r;
    r.id = id;
    r.title = id;
    r.width = w;
    r.height = h;
    host.add(r);
    return const_cast<PageRecord&>(*host.lookup(id));
  }
  void frame() {
    h.frame([&] { host.draw(app, nullptr, 0, 0); });
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  std::vector<float> bounds(const std::string& id) {
    std::vector<float> b;
    for (const json& v : settings["pageBounds"][id]) b.push_back(v.get<float>());
    return b;
  }
};

}  // namespace

TEST(PageHost, OpensByIdAndTabAndRaisesAnOpenPageWithoutASecondWindow) {
  Fixture f;
  PageRecord& r = f.page("settings");
  r.tabs = {"destinations", "video", "video"};
  EXPECT_FALSE(f.host.open("nowhere:video"));
  EXPECT_TRUE(f.host.openPages().empty());
  EXPECT_TRUE(f.host.open("settings:nope"));
  EXPECT_EQ(f.host.openPages().at(0).tab, 0);
  f.frame();
  EXPECT_TRUE(f.host.open("settings:video"));
  ASSERT_EQ(f.host.openPages().size(), 1u);
  EXPECT_EQ(f.host.openPages()[0].tab, 2);  // the last equal tab
  EXPECT_TRUE(f.host.openPages()[0].focusPending);
  EXPECT_TRUE(f.host.open("settings:nope"));
  EXPECT_EQ(f.host.openPages()[0].tab, 2);  // an unknown tab leaves an open page's tab alone
  f.host.close("settings");
  EXPECT_FALSE(f.host.isOpen("settings"));
}

TEST(PageHost, CascadesNewPagesAndKeepsFixedOnesCentred) {
  Fixture f;
  for (int i = 0; i < 7; ++i) f.page("p" + std::to_string(i));
  f.page("fixed").fixed = true;
  for (int i = 0; i < 7; ++i) f.host.open("p" + std::to_string(i));
  f.host.open("fixed");
  f.frame();
  const float cx = (1920 - 400) / 2.f, cy = (1080 - 300) / 2.f;
  const float offsets[] = {0, 28, 56, 84, 112, 140, 0};
  for (int i = 0; i < 7; ++i) {
    const auto b = f.bounds("p" + std::to_string(i));
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0], std::round(cx + offsets[i])) << i;
    EXPECT_EQ(b[1], std::round(cy + offsets[i])) << i;
  }
  EXPECT_FALSE(f.settings["pageBounds"].contains("fixed"));
  EXPECT_EQ(f.host.placedCount(), 7);
}

TEST(PageHost, RemembersBoundsAndFitsOrIgnoresWhatTheSettingsHold) {
  struct Case {
    json stored;
    std::vector<float> expected;  // empty: centred
  };
  const float cx = std::round((1920 - 400) / 2.f), cy = std::round((1080 - 300) / 2.f);
  const Case cases[] = {
      {json::array({100, 120, 500, 400}), {100, 120, 500, 400}},
      {json::array({5000, -300, 500, 400}), {1420, 0, 500, 400}},   // off screen: moved inside
      {json::array({10, 10, 4000, 400}), {0, 10, 1920, 400}},       // wider than the screen: cut
      {json::array({"a", 1, 2, 3}), {cx, cy, 400, 300}},
      {json::array({1, 2, 3}), {cx, cy, 400, 300}},
      {json::array({10, 10, -5, 400}), {cx, cy, 400, 300}},
      {"left", {cx, cy, 400, 300}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.page("mixer").minWidth = 100;
    f.settings["pageBounds"]["mixer"] = c.stored;
    f.host.open("mixer");
    f.frame();
    f.frame();
    EXPECT_EQ(f.bounds("mixer"), c.expected) << c.stored;
  }
  Fixture f;
  f.settings["pageBounds"] = "broken";
  f.page("mixer");
  f.host.open("mixer");
  f.frame();
  EXPECT_TRUE(f.host.boundsChanged);
  EXPECT_EQ(f.bounds("mixer").size(), 4u);
}

TEST(PageHost, PagesTheMainWindowOutgrowsAreFittedIntoItWhenItShrinks) {
  Fixture f;
  f.page("graphics", 1380, 840).minWidth = 600;
  PageRecord& small = f.page("small", 300, 200);
  small.minWidth = small.minHeight = 100;
  f.settings["pageBounds"]["small"] = json::array({20, 30, 300, 200});
  f.host.open("graphics");
  f.host.open("small");
  f.frames(2);
  EXPECT_EQ(f.bounds("graphics"), std::vector<float>({270, 120, 1380, 840}));
  f.h.resize(ImVec2(1400, 800));  // the window is un-maximised
  f.frames(2);
  EXPECT_EQ(f.bounds("graphics"), std::vector<float>({20, 0, 1380, 800}));  // moved the least
  EXPECT_EQ(f.bounds("small"), std::vector<float>({20, 30, 300, 200}));  // it still fits: left alone
  f.h.resize(ImVec2(1920, 1080));  // growing moves nothing
  f.frames(2);
  EXPECT_EQ(f.bounds("graphics"), std::vector<float>({20, 0, 1380, 800}));
  f.h.resize(ImVec2(900, 500));  // smaller than the page's least size: the window's size wins
  f.frames(2);
  EXPECT_EQ(f.bounds("graphics"), std::vector<float>({0, 0, 900, 500}));
}

TEST(PageHost, FitsBoundsIntoTheWorkAreaHoldingTheTitleBar) {
  const std::vector<WorkArea> areas = {{0, 0, 1920, 1040}, {1920, 0, 1280, 1000}};
  struct Case {
    WorkArea in, out;
  };
  const Case cases[] = {
      {{100, 100, 800, 600}, {100, 100, 800, 600}},
      {{2000, 50, 800, 600}, {2000, 50, 800, 600}},
      {{2700, 50, 800, 600}, {2400, 50, 800, 600}},   // centre on the second monitor: kept on it
      {{9000, 9000, 800, 600}, {1120, 440, 800, 600}},  // nowhere: the first monitor
      {{100, 100, 3000, 3000}, {0, 0, 1920, 1040}},
  };
  for (const Case& c : cases) {
    const WorkArea r = fitBounds(c.in, areas, 18);
    EXPECT_EQ(std::vector<float>({r.x, r.y, r.w, r.h}), std::vector<float>({c.out.x, c.out.y, c.out.w, c.out.h}))
        << c.in.x << "," << c.in.y;
  }
  const WorkArea same = fitBounds({-50, -50, 10, 10}, {}, 18);
  EXPECT_EQ(same.x, -50);
}

TEST(PageHost, EscapeClosesF1AsksForTheManualAndATourHoldsEscape) {
  Fixture f;
  f.page("mixer");
  loadToursText(R"({"mixer": [{"title": "One"}, {"title": "Two"}]})");
  f.host.open("mixer");
  f.frame();
  f.h.key(kF1);
  f.frame();
  EXPECT_EQ(f.requests, std::vector<std::string>{"manual:mixer"});
  f.h.key(kF1, true);  // with Ctrl: not the manual
  f.frame();
  EXPECT_EQ(f.requests.size(), 1u);

  startTour("mixer");
  f.frame();
  f.h.key(kHostEscape);
  f.frame();
  EXPECT_TRUE(f.host.isOpen("mixer"));  // the tour took the key
  f.frame();
  EXPECT_FALSE(tourActive());
  f.h.key(kHostEscape);
  f.frame();
  EXPECT_FALSE(f.host.isOpen("mixer"));

  // A tour whose page closes ends with it, so Escape and the shortcuts work again everywhere.
  f.host.open("mixer");
  startTour("mixer");
  f.frame();
  f.host.close("mixer");
  EXPECT_FALSE(tourActive());
}

TEST(PageHost, APageCanCloseItselfAndRetitleItsWindow) {
  Fixture f;
  bool closeNow = false;
  std::string title = "Mixer: Camera 1";
  PageRecord& r = f.page("mixer");
  r.draw = [&](PageContext& ctx) {
    EXPECT_GT(ctx.width, 300);
    EXPECT_EQ(ctx.settings, &f.settings);
    ctx.title = title;
    ctx.close = closeNow;
  };
  f.host.open("mixer");
  f.frame();
  EXPECT_EQ(f.host.openPages()[0].titleOverride, "Mixer: Camera 1");
  title.clear();
  f.frame();
  EXPECT_EQ(f.host.openPages()[0].titleOverride, "");
  closeNow = true;
  f.frame();
  EXPECT_FALSE(f.host.isOpen("mixer"));
}

TEST(PageHost, TitleBarMenuRequestsReachTheProgramAtTheNextDraw) {
  Fixture f;
  f.page("mixer");
  f.host.open("mixer");
  pendingMenuRequests().push_back("tour:mixer");
  f.frame();
  EXPECT_EQ(f.requests, std::vector<std::string>{"tour:mixer"});
  EXPECT_TRUE(pendingMenuRequests().empty());
}

TEST(Registry, EveryRegisteredPageDrawsAWindowWithContent) {
  size_t empty = 0;
  {
    Fixture f;
    f.page("blank");
    f.host.open("blank");
    f.frame();
    f.frame();
    empty = mwtest::drawnVertices().size();
  }
  PageHost all;
  registerPages(all);
  for (const PageRecord& r : all.pages()) {
    Fixture f;
    registerPages(f.host);
    f.host.open(r.id);
    f.frame();
    f.frame();
    EXPECT_GT(mwtest::drawnVertices().size(), empty + 200) << r.id << " draws an empty window";
  }
}

TEST(Registry, TheGenericPagesCloseButtonClosesItsWindow) {
  Fixture f;
  registerPages(f.host);
  ImVec2 closeMin, closeMax;
  PageRecord r = *f.host.lookup("language");
  r.draw = [&](PageContext& ctx) {
    drawCataloguePage(ctx, *findCatalogueEntry("language"));
    closeMin = ImGui::GetItemRectMin();  // "Close" is the last thing the page draws
    closeMax = ImGui::GetItemRectMax();
  };
  f.host.add(r);
  f.host.open("language");
  f.frame();
  f.frame();
  EXPECT_NEAR(closeMax.x - closeMin.x, 88, 1);
  f.h.click(ImVec2((closeMin.x + closeMax.x) / 2, (closeMin.y + closeMax.y) / 2), [&] { f.host.draw(f.app, nullptr, 0, 0); });
  EXPECT_FALSE(f.host.isOpen("language"));
}

TEST(PageHost, TheTitleBarMenuOffersTheTourAndTheManual) {
  Fixture f;
  f.page("mixer");
  loadToursText(R"({"mixer": [{"title": "One"}]})");
  f.settings["tours"] = {{"off", true}};
  f.host.open("mixer");
  f.frame();
  const std::vector<float> b = f.bounds("mixer");
  ImGuiIO& io = ImGui::GetIO();
  mwtest::Harness::mouseAt(ImVec2(b[0] + 60, b[1] + 8));
  f.frame();
  io.MouseDown[1] = true;
  f.frame();
  io.MouseDown[1] = false;
  f.frame();
  f.frame();
  ImGuiWindow* popup = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) popup = w;
  ASSERT_NE(popup, nullptr) << "no menu";
  // "Show the tour" is the first entry, "Owner's manual" the second.
  const float rowH = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
  f.h.click(ImVec2(popup->Pos.x + 20, popup->DC.CursorStartPos.y + rowH * 1.5f), [&] { f.host.draw(f.app, nullptr, 0, 0); });
  f.frame();
  EXPECT_EQ(f.requests, std::vector<std::string>{"manual:mixer"});
}
