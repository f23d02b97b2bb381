// The page host: opening and raising, placement and remembered bounds, the size limits and the title
// of a page's window, its keys, close button and menu, and every registered page drawing something in
// a window of its own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "app/pages/page_host.h"
#include "app/pages/registry.h"
#include "app/pages/tests/headless_page_windows.h"
#include "app/pages/tours.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"

using namespace tavonel::ui;
using tavonel::WindowArea;
using tavonel::ui::pagetest::HeadlessPageWindows;
using nlohmann::json;

namespace {

constexpr int kPageEscape = 41, kPageF1 = 58;

struct Fixture {
  mwtest::Harness h{ImVec2(1600, 900)};
  tavonel::AppState app;
  json settings = json::object();
  HeadlessPageWindows windows;
  PageHost host;
  std::vector<std::string> requests;

  Fixture() {
    resetTours();
    // The main window is not at the desktop's corner: pages are placed on the desktop, over it.
    windows.main = {200, 100, 1600, 900};
    host.windows = &windows;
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
  std::vector<float> area(const std::string& id) {
    const WindowArea a = windows.area(id);
    return {a.x, a.y, a.w, a.h};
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
  EXPECT_TRUE(f.windows.isShown("settings"));
  EXPECT_EQ(f.windows.windows["settings"].raised, 0);  // a new window comes up in front by itself
  EXPECT_TRUE(f.host.open("settings:video"));
  ASSERT_EQ(f.host.openPages().size(), 1u);
  EXPECT_EQ(f.host.openPages()[0].tab, 2);  // the last equal tab
  EXPECT_TRUE(f.host.open("settings:nope"));
  EXPECT_EQ(f.host.openPages()[0].tab, 2);  // an unknown tab leaves an open page's tab alone
  f.frame();
  EXPECT_EQ(f.windows.windows["settings"].raised, 1);
  EXPECT_EQ(f.windows.windows["settings"].made, 1);
  f.frame();
  EXPECT_EQ(f.windows.windows["settings"].raised, 1);  // once per request
  f.host.close("settings");
  EXPECT_FALSE(f.host.isOpen("settings"));
  EXPECT_FALSE(f.windows.isShown("settings"));

  // A test copy's pages are never brought forward.
  Fixture quiet;
  quiet.host.background = true;
  quiet.page("mixer");
  quiet.host.open("mixer");
  quiet.frame();
  quiet.host.open("mixer");
  quiet.frame();
  EXPECT_EQ(quiet.windows.windows["mixer"].raised, 0);
}

TEST(PageHost, CascadesNewPagesOverTheMainWindowAndKeepsFixedOnesCentred) {
  Fixture f;
  for (int i = 0; i < 7; ++i) f.page("p" + std::to_string(i));
  f.page("fixed").fixed = true;
  for (int i = 0; i < 7; ++i) f.host.open("p" + std::to_string(i));
  f.host.open("fixed");
  f.frame();
  const float cx = 200 + (1600 - 400) / 2.f, cy = 100 + (900 - 300) / 2.f;
  const float offsets[] = {0, 28, 56, 84, 112, 140, 0};
  for (int i = 0; i < 7; ++i) {
    const auto b = f.bounds("p" + std::to_string(i));
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0], std::round(cx + offsets[i])) << i;
    EXPECT_EQ(b[1], std::round(cy + offsets[i])) << i;
  }
  EXPECT_EQ(f.area("fixed"), std::vector<float>({cx, cy, 400, 300}));
  EXPECT_FALSE(f.settings["pageBounds"].contains("fixed"));
  EXPECT_EQ(f.host.placedCount(), 7);

  // A page larger than the monitor the main window is on opens as large as that monitor's work area.
  f.page("huge", 3000, 2000).minWidth = 100;
  f.host.open("huge");
  f.frame();
  EXPECT_EQ(f.area("huge"), std::vector<float>({0, 0, 1920, 1080}));
}

TEST(PageHost, RemembersBoundsAndFitsOrIgnoresWhatTheSettingsHold) {
  struct Case {
    json stored;
    std::vector<float> expected;  // empty: centred
  };
  const float cx = 200 + (1600 - 400) / 2.f, cy = 100 + (900 - 300) / 2.f;
  const Case cases[] = {
      {json::array({100, 120, 500, 400}), {100, 120, 500, 400}},
      {json::array({2100, 50, 500, 400}), {2100, 50, 500, 400}},     // on the second monitor: kept there
      {json::array({2900, 50, 500, 400}), {2700, 50, 500, 400}},     // half off it: moved onto it
      {json::array({5000, -300, 500, 400}), {1420, 0, 500, 400}},    // on no monitor: onto the first
      {json::array({10, 10, 3000, 400}), {0, 10, 1920, 400}},        // wider than its monitor: cut
      {json::array({"a", 1, 2, 3}), {cx, cy, 400, 300}},
      {json::array({1, 2, 3}), {cx, cy, 400, 300}},
      {json::array({10, 10, -5, 400}), {cx, cy, 400, 300}},
      {"left", {cx, cy, 400, 300}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.windows.monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 720}};
    f.page("mixer").minWidth = 100;
    f.settings["pageBounds"]["mixer"] = c.stored;
    f.host.open("mixer");
    f.frames(2);
    EXPECT_EQ(f.area("mixer"), c.expected) << c.stored;
    EXPECT_EQ(f.bounds("mixer"), c.expected) << c.stored;
  }

  // Where the window manager moves and sizes the window is remembered, and the page opens there again.
  Fixture f;
  f.settings["pageBounds"] = "broken";
  f.page("mixer").minWidth = 100;
  f.host.open("mixer");
  f.frame();
  EXPECT_TRUE(f.host.boundsChanged);
  f.host.boundsChanged = false;
  f.windows.area("mixer") = {300.4f, 200, 640, 480};
  f.frame();
  EXPECT_TRUE(f.host.boundsChanged);
  EXPECT_EQ(f.bounds("mixer"), std::vector<float>({300, 200, 640, 480}));
  f.host.close("mixer");
  f.host.open("mixer");
  f.frame();
  EXPECT_EQ(f.area("mixer"), std::vector<float>({300, 200, 640, 480}));
  EXPECT_EQ(f.windows.windows["mixer"].made, 2);
}

TEST(PageHost, AsksEachWindowForItsSizeLimitsAndTitle) {
  struct Case {
    bool fixed, resizable, maximizable;
    bool askResizable, askMaximizable;
    float minW, maxW;  // 0: none
  };
  const Case cases[] = {
      {false, true, true, true, true, 300, 0},
      {false, true, false, true, false, 300, 0},
      {false, false, false, false, false, 500, 500},  // not resizable: its own size only
      {true, true, true, false, false, 500, 500},     // fixed outweighs the rest
  };
  for (const Case& c : cases) {
    Fixture f;
    PageRecord& r = f.page("mixer", 500, 400);
    r.title = "Mixer \xe2\x80\x94 Tavonel";
    r.fixed = c.fixed, r.resizable = c.resizable, r.maximizable = c.maximizable;
    r.minWidth = 300, r.minHeight = 200;
    f.host.open("mixer");
    f.frame();
    const tavonel::PageWindowAsk& ask = f.windows.windows["mixer"].last;
    EXPECT_EQ(ask.resizable, c.askResizable) << c.fixed << c.resizable;
    EXPECT_EQ(ask.maximizable, c.askMaximizable) << c.fixed << c.resizable;
    EXPECT_EQ(ask.minWidth, c.minW) << c.fixed << c.resizable;
    EXPECT_EQ(ask.maxWidth, c.maxW) << c.fixed << c.resizable;
    EXPECT_EQ(ask.title, "Mixer \xe2\x80\x94 Tavonel");
    EXPECT_TRUE(ask.taskbar);
  }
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
  f.windows.key("mixer", kPageF1);
  f.frame();
  EXPECT_EQ(f.requests, std::vector<std::string>{"manual:mixer"});
  f.windows.key("mixer", kPageF1, true);  // with Ctrl: not the manual
  f.frame();
  EXPECT_EQ(f.requests.size(), 1u);
  // A key the main window's interface gets is not the page's.
  f.h.key(kPageEscape);
  f.frame();
  EXPECT_TRUE(f.host.isOpen("mixer"));

  startTour("mixer");
  f.frame();
  f.windows.key("mixer", kPageEscape);
  f.frame();
  EXPECT_TRUE(f.host.isOpen("mixer"));  // the tour took the key
  f.frame();
  EXPECT_FALSE(tourActive());
  f.windows.key("mixer", kPageEscape);
  f.frame();
  EXPECT_FALSE(f.host.isOpen("mixer"));
  EXPECT_FALSE(f.windows.isShown("mixer"));

  // A tour whose page closes ends with it, so Escape and the shortcuts work again everywhere.
  f.host.open("mixer");
  startTour("mixer");
  f.frame();
  f.host.close("mixer");
  EXPECT_FALSE(tourActive());
}

// Escape in a page's dropdown or colour picker closes that popup alone: the page stays open with
// what was chosen in it; the next Escape closes the page. A modal question of the page stays for its
// own answer, and so does the page.
TEST(PageHost, EscapeInAPopupClosesThePopupAndLeavesThePage) {
  for (const bool modal : {false, true}) {
    Fixture f;
    PageRecord& r = f.page("add-input");
    bool openIt = true, popupShown = false;
    r.draw = [&](PageContext&) {
      if (std::exchange(openIt, false)) ImGui::OpenPopup("##colourpop");
      popupShown = modal ? ImGui::BeginPopupModal("##colourpop") : ImGui::BeginPopup("##colourpop");
      if (popupShown) {
        ImGui::TextUnformatted("picker");
        ImGui::EndPopup();
      }
    };
    f.host.open("add-input");
    f.frames(2);
    ASSERT_TRUE(popupShown) << modal;
    f.windows.key("add-input", kPageEscape);
    f.frames(2);
    EXPECT_TRUE(f.host.isOpen("add-input")) << modal;
    EXPECT_EQ(popupShown, modal);
    if (modal) continue;
    f.windows.key("add-input", kPageEscape);
    f.frame();
    EXPECT_FALSE(f.host.isOpen("add-input"));
  }
}

TEST(PageHost, APageClosesByItselfOrByItsCloseButtonAndRetitlesItsWindow) {
  Fixture f;
  bool closeNow = false;
  std::string title = "Mixer: Camera 1";
  double pageTime = -1, mainTime = -2;
  int pageFrame = -1;
  PageRecord& r = f.page("mixer");
  r.draw = [&](PageContext& ctx) {
    EXPECT_GT(ctx.width, 300);
    EXPECT_EQ(ctx.settings, &f.settings);
    ctx.title = title;
    ctx.close = closeNow;
    pageTime = ImGui::GetTime();
    pageFrame = ImGui::GetFrameCount();
  };
  f.host.open("mixer");
  f.frames(3);
  // The page's window keeps the main window's clock and frame count: what a page notes of them
  // means the same in the main window.
  f.h.frame([&] {
    mainTime = ImGui::GetTime();
    EXPECT_NE(ImGui::GetCurrentContext(), f.windows.windows["mixer"].context);
    f.host.draw(f.app, nullptr, 0, 0);
    EXPECT_EQ(pageFrame, ImGui::GetFrameCount());
  });
  EXPECT_EQ(pageTime, mainTime);
  EXPECT_EQ(f.host.openPages()[0].titleOverride, "Mixer: Camera 1");
  f.frame();
  EXPECT_EQ(f.windows.windows["mixer"].last.title, "Mixer: Camera 1");
  title.clear();
  f.frames(2);
  EXPECT_EQ(f.windows.windows["mixer"].last.title, "mixer");
  closeNow = true;
  f.frame();
  EXPECT_FALSE(f.host.isOpen("mixer"));

  closeNow = false;
  f.host.open("mixer");
  f.frame();
  f.windows.windows["mixer"].closeAsked = true;
  f.frame();
  EXPECT_FALSE(f.host.isOpen("mixer"));
  EXPECT_FALSE(f.windows.isShown("mixer"));
}

TEST(PageHost, APageWhoseWindowCannotBeMadeIsClosed) {
  Fixture f;
  f.page("mixer");
  f.windows.failMaking = true;
  f.host.open("mixer");
  f.frame();
  EXPECT_FALSE(f.host.isOpen("mixer"));
  f.windows.failMaking = false;
  f.host.open("mixer");
  f.frame();
  EXPECT_TRUE(f.windows.isShown("mixer"));
}

TEST(PageHost, MenuRequestsReachTheProgramAtTheNextDraw) {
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
    f.frames(2);
    empty = f.windows.in("blank", [] { return mwtest::drawnVertices().size(); });
  }
  PageHost all;
  registerPages(all);
  for (const PageRecord& r : all.pages()) {
    Fixture f;
    registerPages(f.host);
    f.host.open(r.id);
    f.frames(2);
    EXPECT_GT(f.windows.in(r.id, [] { return mwtest::drawnVertices().size(); }), empty + 100)
        << r.id << " draws an empty window";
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
  f.frames(2);
  EXPECT_NEAR(closeMax.x - closeMin.x, 88, 1);
  f.windows.click("language", ImVec2((closeMin.x + closeMax.x) / 2, (closeMin.y + closeMax.y) / 2), [&] { f.frame(); });
  EXPECT_FALSE(f.host.isOpen("language"));
}

TEST(PageHost, ARightClickOnThePageOffersTheTourAndTheManual) {
  Fixture f;
  f.page("mixer");
  loadToursText(R"({"mixer": [{"title": "One"}]})");
  f.settings["tours"] = {{"off", true}};
  f.host.open("mixer");
  f.frame();
  f.windows.click("mixer", ImVec2(60, 40), [&] { f.frame(); }, 1);
  f.frame();
  const ImGuiWindow* popup = f.windows.in("mixer", [] {
    ImGuiWindow* found = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) found = w;
    return found;
  });
  ASSERT_NE(popup, nullptr) << "no menu";
  // "Show the tour" is the first entry, "Owner's manual" the second.
  const float rowH = f.windows.in("mixer", [] { return ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y; });
  f.windows.click("mixer", ImVec2(popup->Pos.x + 20, popup->DC.CursorStartPos.y + rowH * 1.5f), [&] { f.frame(); });
  f.frame();
  EXPECT_EQ(f.requests, std::vector<std::string>{"manual:mixer"});
}

TEST(PageHost, AsksTheDesktopsWorkAreasOnlyWhileAPageIsOpen) {
  Fixture f;
  f.page("settings", 800, 600);
  f.windows.monitors = {{0, 0, 1000, 700}};
  f.settings["pageBounds"]["settings"] = {900, 300, 800, 600};
  f.frames(3);
  EXPECT_EQ(f.windows.workAreaAsks, 0);
  ASSERT_TRUE(f.host.open("settings"));
  f.frames(2);
  EXPECT_GT(f.windows.workAreaAsks, 0);
  // Still placed inside the work area it was given.
  const std::vector<float> a = f.area("settings");
  ASSERT_EQ(a.size(), 4u);
  EXPECT_LE(a[0] + a[2], 1000);
  EXPECT_LE(a[1] + a[3], 700);
}
