// Every item kind the editor makes, on Program in the real renderer with the real browser, where the
// editor's own painter puts it; the clock kinds counting on air; an editor logo with its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "app/models/graphics/on_air_data.h"
#include "app/services/gfxui/gfxui.h"
#include "app/ui/kit/tests/view_harness.h"
#include "app/window/image.h"
#include "gfx/tests/gfx_test_kit.h"
#include "sys/base64.h"
#include "sys/tests/temp_folder.h"

namespace {

using namespace gfxtest;
using tavonel::ui::ItemBox;

constexpr uint32_t kW = 1280, kH = 720;  // the program view; the stage is 1920 x 1080
constexpr float kToStage = 1920.0f / kW;

// Where the picture is not transparent, in stage units; invalid when it is clear all over.
ItemBox paintedBox(const GfxProc::Picture& p) {
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x)
      if (p.rgba[(size_t(y) * p.width + x) * 4 + 3] >= 64) {
        x0 = std::min(x0, int(x)), y0 = std::min(y0, int(y));
        x1 = std::max(x1, int(x)), y1 = std::max(y1, int(y));
      }
  if (x1 < 0) return {};
  return {x0 * kToStage, y0 * kToStage, (x1 - x0 + 1) * kToStage, (y1 - y0 + 1) * kToStage, true};
}

std::string text(const ItemBox& b) {
  if (!b.valid) return "nothing";
  char out[96];
  std::snprintf(out, sizeof out, "(%.0f, %.0f) %.0f x %.0f", b.x, b.y, b.w, b.h);
  return out;
}

// A filled item covers the painter's box; one drawn as lines of text lies inside it. The editor draws
// text with its small interface faces scaled up and the browser with the faces' own large sizes, so
// widths of text may differ by a fifth.
bool agrees(const ItemBox& air, const ItemBox& local, bool filled) {
  if (!air.valid || !local.valid) return false;
  const float tx = std::max(24.0f, local.w * 0.2f), ty = std::max(24.0f, local.h * 0.2f);
  const bool inside = air.x >= local.x - tx && air.y >= local.y - ty && air.x + air.w <= local.x + local.w + tx &&
                      air.y + air.h <= local.y + local.h + ty;
  if (!filled) return inside && std::abs(air.y + air.h / 2 - (local.y + local.h / 2)) <= ty &&
                      std::abs(air.x + air.w / 2 - (local.x + local.w / 2)) <= tx + local.w / 4;
  return inside && air.x <= local.x + tx && air.y <= local.y + ty && air.x + air.w >= local.x + local.w - tx &&
         air.y + air.h >= local.y + local.h - ty;
}

// Whether two pictures show the same: a picture the renderer takes of a still page and one the browser
// streams differ in the edges of their glyphs, a changed digit in its place and its width.
bool same(const GfxProc::Picture& a, const GfxProc::Picture& b) {
  const ItemBox x = paintedBox(a), y = paintedBox(b);
  if (a.width != b.width || a.height != b.height || x.valid != y.valid || std::abs(x.x - y.x) > 3 ||
      std::abs(x.w - y.w) > 3 || std::abs(x.y - y.y) > 3 || std::abs(x.h - y.h) > 3)
    return false;
  size_t differ = 0, painted = 0;
  for (size_t i = 3; i < a.rgba.size(); i += 4) {
    if (a.rgba[i] < 16 && b.rgba[i] < 16) continue;
    ++painted;
    if (std::abs(int(a.rgba[i]) - int(b.rgba[i])) > 96) ++differ;
  }
  return differ * 20 <= painted;
}

int64_t wallMs() { return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(); }

struct Program {
  GfxProc& g;
  int serial = 0;
  std::string shown;
  // Puts a workspace of these items alone on air, shown since `since` (wall-clock ms).
  void show(const json& layers, int64_t since) {
    const std::string id = "g" + std::to_string(++serial);
    const json ws = {{"id", id}, {"type", "workspace"}, {"anim", "none"}, {"animMs", 0}, {"layers", layers}};
    g.send({{"cmd", "post"}, {"view", "program"}, {"msg", {{"type", "gfx-items"}, {"items", json::array({ws})}}}});
    g.send({{"cmd", "post"}, {"view", "program"},
            {"msg", {{"type", "gfx-state"}, {"list", json::array({json::array({id, true, since, 1})})}}}});
  }
  // The newest picture once it has satisfied the check three looks in a row and, when `still`, has
  // stopped changing (moving crawls never do).
  std::optional<GfxProc::Picture> settled(const std::function<bool(const GfxProc::Picture&)>& ok, seconds timeout,
                                          bool still = true) {
    const auto deadline = steady_clock::now() + timeout;
    std::vector<uint8_t> last;
    int same = 0;
    while (steady_clock::now() < deadline) {
      auto p = g.picture("program");
      if (p && ok(*p)) {
        same = !still || p->rgba == last ? same + 1 : 0;
        if (same >= 3) return p;
        last = p->rgba;
      } else {
        same = 0;
      }
      std::this_thread::sleep_for(milliseconds(150));
    }
    return std::nullopt;
  }
};

// A stored logo of the editor: a red 200 x 100 picture made by ffmpeg, in a logo file in `folder`.
std::string makeLogo(const std::string& folder) {
  const std::string png = folder + "/red.png", name = "0123456789abcdef0123";
  sys::SpawnOptions o;
  auto c = sys::spawn({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=200x100", "-frames:v", "1", png}, o);
  if (!c || !(*c)->waitFor(seconds(60)) || (*c)->exitCode() != 0) return {};
  std::ifstream in(png, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const json doc = {{"name", "Red"}, {"fps", 0}, {"width", 200}, {"height", 100},
                    {"frames", {sys::base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())}}};
  std::ofstream(folder + "/" + name + ".tavo", std::ios::binary) << "TVLOGO1\n" << doc.dump();
  return "qhmedia://tavologo/" + name;
}

TEST(ItemsOnAir, EveryKindIsOnProgramWhereTheEditorShowsItAndClocksCount) {
  if (!browserPresent()) GTEST_SKIP() << "Chromium is not installed (/usr/lib/chromium/chromium); the renderer cannot run here";
  systest::TempFolder tmp("tvn-gfx-items");
  const std::string dir = tmp.path.string();
  const std::string logo = makeLogo(dir);
  ASSERT_FALSE(logo.empty()) << "ffmpeg made no picture";
  GfxProc g({"--page", hostPage(), "--width", std::to_string(kW), "--height", std::to_string(kH), "--fps", "30", "--cache",
             dir + "/cache", "--log", dir + "/gfx.log", "--logos", dir});
  ASSERT_TRUE(g.error.empty()) << g.error;
  ASSERT_TRUE(g.waitFor(isEvent("ready", "program"), seconds(180))) << "the program view never became ready";
  Program air{g};

  const struct {
    const char* what;
    json item;
    bool filled;
  } cases[] = {
      {"shape", {{"type", "shape"}, {"shape", "rect"}, {"width", 30}, {"height", 20}}, true},
      {"text at the top left", {{"type", "text"}, {"text", "Tavonel live\nsecond line"}, {"align", "left"}, {"valign", "top"}}, false},
      {"text on a plate", {{"type", "text"}, {"text", "On a plate"}, {"valign", "bottom"}, {"bg", true}, {"bgOpacity", 100}}, true},
      {"time of day at the right", {{"type", "time"}, {"mode", "time12"}, {"align", "right"}}, false},
      {"scrolling text", {{"type", "scroll"}, {"text", "Scrolling news goes by"}, {"width", 50}, {"shadow", false}}, false},
      {"lower third", {{"type", "lower"}, {"line1", "Ada Lovelace"}, {"line2", "Mathematician"}}, true},
      {"title over its background", {{"type", "title"}, {"line1", "The show"}, {"bg", "gradient"}}, true},
      {"title on its own", {{"type", "title"}, {"line1", "The show"}, {"line2", "starts now"}, {"bg", "none"}}, false},
      {"ticker", {{"type", "ticker"}, {"label", "NEWS"}, {"text", "Markets rise while it rains"}}, true},
      {"clock in a corner", {{"type", "clock"}, {"corner", "bl"}, {"label", "Local time"}}, true},
      {"virtual set", {{"type", "vset"}, {"layout", "quad"}, {"labels", true}}, true},
      {"picture-in-picture", {{"type", "pip"}, {"corner", "tl"}, {"size", 30}, {"name", "Camera 2"}}, true},
      {"logo", {{"type", "logo"}, {"image", logo}, {"corner", "tr"}, {"size", 20}, {"opacity", 100}}, true},
      {"template", {{"type", "template"}, {"tpl", {{"layers", {{{"kind", "rect"}, {"a", {{"x", "100"}, {"y", "700"}, {"w", "600"},
                                                                                 {"h", "120"}, {"fill", "#ff0000"}}}}}}}}},
       true},
      {"live comments", {{"type", "comments"}, {"mode", "lower"}}, true},
      {"live comments in a column", {{"type", "comments"}, {"mode", "column"}, {"side", "left"}}, true},
      {"Bible verse", {{"type", "bible"}, {"theme", "royal"}}, true},
  };
  // The chat's comments and the passage shown, on Program as in the editor's own drawing.
  const json chat = json::array({{{"id", "c1"}, {"platform", "youtube"}, {"author", "Ann"}, {"text", "Hello from the hall"}}});
  const json passage = {{"key", "k"}, {"ref", "John 3:16"}, {"version", "KJV"}, {"text", "For God so loved the world"}, {"page", 0}};
  g.send({{"cmd", "post"}, {"view", "program"}, {"msg", {{"type", "gfx-data"}, {"comments", chat}}}});
  g.send({{"cmd", "post"}, {"view", "program"}, {"msg", {{"type", "gfx-data"}, {"bible", passage}}}});
  tavonel::graphics::OnAirData onAir;
  tavonel::graphics::setShownComments(onAir, chat);
  json shown = passage;
  shown["pageText"] = passage["text"];
  tavonel::graphics::setShownBible(onAir, shown);
  tavonel::ui::ItemPainter painter;
  painter.onAir = &onAir;
  mwtest::Harness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json item = c.item;
    item["id"] = "it";
    ItemBox local;
    h.frame([&] { local = tavonel::ui::drawItem(painter, item, tavonel::ui::StageView{}, false, 1.0f); });
    air.show(json::array({item}), wallMs());
    const auto p = air.settled([&](const GfxProc::Picture& pic) { return agrees(paintedBox(pic), local, c.filled); },
                               seconds(30), false);
    const auto last = g.picture("program");
    EXPECT_TRUE(p) << "on air " << (last ? text(paintedBox(*last)) : "no picture") << ", the editor's box " << text(local);
  }

  {
    SCOPED_TRACE("one workspace of every kind, kept as items_on_air.png beside the test to be looked at");
    json all = json::array();
    int k = 0;
    for (const auto& c : cases) {
      json item = c.item;
      item["id"] = "all" + std::to_string(k++);
      if (item["type"] == "title" || item["type"] == "vset") continue;  // they cover the rest
      all.push_back(item);
    }
    air.show(all, wallMs());
    const auto p = air.settled([](const GfxProc::Picture& pic) { return paintedBox(pic).valid; }, seconds(30), false);
    ASSERT_TRUE(p);
    EXPECT_EQ(tavonel::savePng("items_on_air.png", p->rgba.data(), int(p->width), int(p->height)), "");
  }

  {
    SCOPED_TRACE("a countdown counts down from its length since the graphic came on air, and rests at zero");
    const json countdown = {{"id", "cd"}, {"type", "time"}, {"mode", "countdown"}, {"minutes", 1}, {"fontSize", 120}};
    ItemBox local;
    h.frame([&] { local = tavonel::ui::drawItem(tavonel::ui::ItemPainter{}, countdown, tavonel::ui::StageView{}, false, 1.0f); });
    // Each picture waited for is told from the one before it, so none is a picture still on its way.
    const auto after = [&](const std::optional<GfxProc::Picture>& before) {
      return [&, before](const GfxProc::Picture& pic) {
        return agrees(paintedBox(pic), local, false) && (!before || !same(pic, *before));
      };
    };
    json none = countdown;
    none["minutes"] = 0;
    air.show(json::array({none}), wallMs());
    const auto zero = air.settled(after(std::nullopt), seconds(30));
    ASSERT_TRUE(zero);
    air.show(json::array({countdown}), wallMs() + 3600000);  // not begun: its whole length
    const auto full = air.settled(after(zero), seconds(30));
    ASSERT_TRUE(full) << "the whole length reads as no length";
    air.show(json::array({countdown}), wallMs() - 120000);
    const auto over = air.settled(after(full), seconds(30));
    ASSERT_TRUE(over) << "two minutes on, a minute's countdown still reads its whole length";
    EXPECT_TRUE(same(*over, *zero)) << "a minute's countdown two minutes on reads as one of no length: " << text(paintedBox(*over)) << " against " << text(paintedBox(*zero)) << ", full " << text(paintedBox(*full));
    // Going on air now, it moves on within seconds.
    air.show(json::array({countdown}), wallMs());
    const auto moving = air.settled(after(over), seconds(30));
    ASSERT_TRUE(moving);
    EXPECT_TRUE(air.settled(after(moving), seconds(20)));
  }
}

}  // namespace
