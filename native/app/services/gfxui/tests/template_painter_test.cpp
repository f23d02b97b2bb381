#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/graphics/on_air_data.h"
#include "app/services/gfxui/item_parts.h"
#include "app/ui/kit/tests/view_harness.h"

namespace {

using namespace tavonel::ui;
using nlohmann::json;
using Values = std::map<std::string, std::string>;

const StageView kTemplateIdentity{0, 0, 0, 0, 1};

ItemBox measurePart(const json& part, const Values& values = {}) {
  ItemBox box;
  paintTemplateParts({}, part, values, kTemplateIdentity, false, 1, box);
  return box;
}

// Draws the parts in one frame, so the test can look at the vertices.
void drawParts(mwtest::Harness& h, const std::vector<json>& parts, const Values& values = {}, float opacity = 1) {
  h.frame([&] {
    mwtest::inWindow("w", [&] {
      ItemPainter p;
      p.list = ImGui::GetWindowDrawList();
      ItemBox box;
      for (const json& part : parts) paintTemplateParts(p, part, values, kTemplateIdentity, true, opacity, box);
    });
  });
}

ImU32 col(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

bool vertexAt(ImVec2 at, ImU32 colour) {
  for (const auto& v : mwtest::drawnVertices())
    if (std::fabs(v.pos.x - at.x) < 0.5f && std::fabs(v.pos.y - at.y) < 0.5f && v.col == colour) return true;
  return false;
}

TEST(TemplatePartPainter, ConditionsShowPartsByTheirFieldsValue) {
  const json rect = {{"kind", "rect"}, {"a", {{"x", "10"}, {"y", "20"}, {"w", "30"}, {"h", "40"}, {"if", "name"}}}};
  json negated = rect;
  negated["a"]["if"] = "!name";
  EXPECT_FALSE(measurePart(rect, {{"name", "   "}}).valid);
  EXPECT_TRUE(measurePart(negated, {{"name", "   "}}).valid);
  EXPECT_TRUE(measurePart(rect, {{"name", "Ann"}}).valid);
  EXPECT_FALSE(measurePart(negated, {{"name", "Ann"}}).valid);
  EXPECT_FALSE(measurePart(rect).valid);  // no such field
}

TEST(TemplatePartPainter, BoxesOfRectsTextsAndCrawlsGrowTheItemsBox) {
  mwtest::Harness h;
  h.frame([&] {
    ImFont* bold = tavonel::ui::kit::fonts().interSemiBold13;
    ImFont* mono = tavonel::ui::kit::fonts().monoRegular13;
    auto width = [](ImFont* f, float size, const std::string& t) { return f->CalcTextSizeA(size, FLT_MAX, 0, t.c_str()).x; };

    // Attributes written as JSON numbers read as their numbers.
    ItemBox b = measurePart({{"kind", "rect"}, {"a", {{"x", 100}, {"y", 50}, {"w", 200}, {"h", 80}}}});
    ASSERT_TRUE(b.valid);
    EXPECT_FLOAT_EQ(b.x, 100);
    EXPECT_FLOAT_EQ(b.w, 200);
    EXPECT_FALSE(measurePart({{"kind", "rect"}, {"a", {{"w", "0"}, {"h", "10"}}}}).valid);
    EXPECT_FALSE(measurePart({{"kind", "polygon"}, {"a", {{"w", "5"}, {"h", "10"}}}}).valid);

    // A right-aligned text at 1800 held to 300 wide starts at 1500; its box is 1.2 L high above the baseline.
    b = measurePart({{"kind", "text"}, {"text", std::string(80, 'W')},
                     {"a", {{"x", "1800"}, {"y", "500"}, {"align", "right"}, {"maxWidth", "300"}, {"size", "50"}}}});
    EXPECT_FLOAT_EQ(b.x, 1500);
    EXPECT_FLOAT_EQ(b.w, 300);
    EXPECT_FLOAT_EQ(b.y, 500 - 0.95f * 50);
    EXPECT_FLOAT_EQ(b.h, 60);

    // A crawl at 100 without a width is held to 1820.
    b = measurePart({{"kind", "crawl"}, {"text", std::string(200, 'M')}, {"a", {{"x", "100"}, {"y", "900"}, {"valign", "top"}}}});
    EXPECT_FLOAT_EQ(b.w, 1820);
    EXPECT_FLOAT_EQ(b.y, 900);

    // Fields fill the text; a clock shows the time whatever its text.
    b = measurePart({{"kind", "text"}, {"text", "{name}!"}, {"a", {{"x", "960"}, {"y", "540"}, {"align", "center"},
                                                                  {"valign", "middle"}, {"weight", "700"}}}},
                    {{"name", "Ann"}});
    EXPECT_FLOAT_EQ(b.w, width(bold, 40, "Ann!"));
    EXPECT_FLOAT_EQ(b.x, 960 - b.w / 2);
    EXPECT_FLOAT_EQ(b.y, 540 - 24);
    b = measurePart({{"kind", "clock"}, {"text", "ignored"}, {"a", {{"valign", "bottom"}}}});
    EXPECT_FLOAT_EQ(b.w, width(mono, 40, clockText("hm")));
    EXPECT_FLOAT_EQ(b.y, -48);

    // Two parts: the smallest box that covers both.
    ItemBox both;
    paintTemplateParts({}, {{"kind", "rect"}, {"a", {{"x", "10"}, {"y", "10"}, {"w", "10"}, {"h", "10"}}}}, {}, kTemplateIdentity,
                       false, 1, both);
    paintTemplateParts({}, {{"kind", "image"}, {"a", {{"x", "100"}, {"y", "5"}, {"w", "10"}, {"h", "10"}}}}, {}, kTemplateIdentity,
                       false, 1, both);
    EXPECT_FLOAT_EQ(both.x, 10);
    EXPECT_FLOAT_EQ(both.y, 5);
    EXPECT_FLOAT_EQ(both.w, 100);
    EXPECT_FLOAT_EQ(both.h, 15);
  });
}

TEST(TemplatePartPainter, LinearFillsTurnInQuarterTurns) {
  mwtest::Harness h;
  auto gradient = [](const char* fill) {
    return json{{"kind", "rect"}, {"a", {{"x", "100"}, {"y", "100"}, {"w", "200"}, {"h", "100"}, {"fill", fill}}}};
  };
  const ImVec2 tl(100, 100), tr(300, 100), bl(100, 200), br(300, 200);
  // Each fill and two corners with the colours they take.
  const struct {
    const char* fill;
    ImVec2 a;
    ImU32 atA;
    ImVec2 b;
    ImU32 atB;
  } cases[] = {{"linear(180deg, #000, #fff)", tl, col(0, 0, 0), bl, col(255, 255, 255)},
               {"linear(45, #f00, #0f0, #00f)", tl, col(255, 0, 0), tr, col(0, 0, 255)},
               {"linear(270deg,#f00,#00f)", tl, col(0, 0, 255), br, col(255, 0, 0)},
               {"linear(0deg,#f00,#00f)", bl, col(255, 0, 0), tr, col(0, 0, 255)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fill);
    drawParts(h, {gradient(c.fill)});
    EXPECT_TRUE(vertexAt(c.a, c.atA));
    EXPECT_TRUE(vertexAt(c.b, c.atB));
  }
  // Fewer than three items: fully transparent, so nothing shows.
  drawParts(h, {gradient("linear(#000,#fff)")});
  for (const auto& v : mwtest::drawnVertices())
    if (mwtest::inside(v.pos, tl, br)) { EXPECT_EQ(v.col & IM_COL32_A_MASK, 0u); }
}

TEST(TemplatePartPainter, FillsOutlinesAndOpacities) {
  mwtest::Harness h;
  const json a = {{"x", "100"}, {"y", "100"}, {"w", "200"}, {"h", "100"}};
  auto rect = [&](json extra) {
    json part = {{"kind", "rect"}, {"a", a}};
    for (auto& [k, v] : extra.items()) part["a"][k] = v;
    return part;
  };
  // rgba alpha 0.5 at part opacity 0.5: a quarter.
  drawParts(h, {rect({{"fill", "rgba(255,0,0,0.5)"}, {"opacity", "0.5"}})});
  EXPECT_TRUE(mwtest::drewColourIn(col(255, 0, 0, 64), ImVec2(100, 100), ImVec2(300, 200)));
  // "none" fills nothing but the outline shows.
  drawParts(h, {rect({{"fill", "none"}, {"stroke", "#00ff00"}})});
  EXPECT_TRUE(mwtest::drewColourIn(col(0, 255, 0), ImVec2(98, 98), ImVec2(302, 202)));
  // A fill that is no colour draws nothing at all, not even the outline.
  drawParts(h, {rect({{"fill", "banana"}, {"stroke", "#00ff00"}})});
  EXPECT_FALSE(mwtest::drewColourIn(col(0, 255, 0), ImVec2(90, 90), ImVec2(310, 210)));
  // Fields fill attributes.
  drawParts(h, {rect({{"fill", "{c}"}})}, {{"c", "#0000ff"}});
  EXPECT_TRUE(mwtest::drewColourIn(col(0, 0, 255), ImVec2(100, 100), ImVec2(300, 200)));
}

TEST(TemplatePartPainter, ImagesWithoutAPictureShowAFaintBoxUnlessConditional) {
  mwtest::Harness h;
  const json plain = {{"kind", "image"}, {"a", {{"x", "100"}, {"y", "100"}, {"w", "200"}, {"h", "100"}, {"src", "logo.png"}}}};
  json conditional = plain;
  conditional["a"]["if"] = "photo";
  const ImU32 faint = ImGui::ColorConvertFloat4ToU32(ImVec4(1, 1, 1, 0.08f));
  drawParts(h, {plain});
  EXPECT_TRUE(mwtest::drewColourIn(faint, ImVec2(100, 100), ImVec2(300, 200)));
  drawParts(h, {conditional}, {{"photo", "x.png"}});
  EXPECT_FALSE(mwtest::drewColourIn(faint, ImVec2(100, 100), ImVec2(300, 200)));
}

TEST(TemplatePartPainter, AttributesReadAsTextOrNumber) {
  const json part = {{"a", {{"x", 12.5}, {"y", "7px"}, {"z", "px7"}, {"t", "{a}-{b}"}, {"n", 3}}}};
  const Values values = {{"a", "1"}, {"b", "2"}};
  EXPECT_DOUBLE_EQ(partAttrNumber(part, values, "x", 0), 12.5);
  EXPECT_DOUBLE_EQ(partAttrNumber(part, values, "y", 0), 7);
  EXPECT_DOUBLE_EQ(partAttrNumber(part, values, "z", 4), 4);
  EXPECT_DOUBLE_EQ(partAttrNumber(part, values, "missing", 9), 9);
  EXPECT_EQ(partAttrText(part, values, "t", ""), "1-2");
  EXPECT_EQ(partAttrText(part, values, "n", ""), "3");
  EXPECT_EQ(partAttrText(part, values, "missing", "{a}"), "{a}");  // a default is never filled
}

}  // namespace

namespace {

// An item's restyling of its parts: moved and scaled about the part's own centre, turned, recoloured,
// faded, and for text a size, face and weight of its own; the item's box follows the part.
TEST(TemplatePartPainter, AnItemsRestylingMovesScalesTurnsAndRecoloursItsParts) {
  mwtest::Harness h;
  const json rect = {{"id", "b1"}, {"kind", "rect"}, {"a", {{"x", "100"}, {"y", "100"}, {"w", "300"}, {"h", "300"}, {"fill", "#ff0000"}}}};
  const json text = {{"kind", "text"}, {"text", "Hello"}, {"a", {{"x", "100"}, {"y", "900"}, {"size", "40"}}}};
  auto item = [&](const json& parts) {
    json i = {{"id", "t1"}, {"type", "template"}, {"tpl", {{"layers", json::array({rect, text})}}}};
    if (!parts.is_null()) i["parts"] = parts;
    return i;
  };
  struct Case {
    const char* what;
    json parts;
    float x, y, w, h;  // the rect's part of the item's box
  };
  const Case cases[] = {
      {"as the template has it", nullptr, 100, 100, 300, 300},
      {"moved", {{"b1", {{"dx", 1000}, {"dy", 400}}}}, 1100, 500, 300, 300},
      {"halved about its centre", {{"b1", {{"scale", 0.5}}}}, 175, 175, 150, 150},
      {"moved and doubled", {{"b1", {{"dx", 100}, {"scale", 2}}}}, 50, -50, 600, 600},
      {"an override of another part", {{"zz", {{"dx", 500}}}}, 100, 100, 300, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json only = item(c.parts);
    only["tpl"]["layers"] = json::array({rect});
    const ItemBox box = paintItem({}, "template", only, kTemplateIdentity, false, 1);
    ASSERT_TRUE(box.valid);
    EXPECT_NEAR(box.x, c.x, 0.5);
    EXPECT_NEAR(box.y, c.y, 0.5);
    EXPECT_NEAR(box.w, c.w, 0.5);
    EXPECT_NEAR(box.h, c.h, 0.5);
  }
  // Recoloured and faded where it was moved to; nothing red left where the template put it.
  const json restyled = item({{"b1", {{"dx", 1000}, {"color", "#00ff00"}, {"opacity", 0.5}}}, {"1", {{"size", 80}}}});
  h.frame([&] {
    mwtest::inWindow("w", [&] {
      ItemPainter p;
      p.list = ImGui::GetWindowDrawList();
      paintItem(p, "template", restyled, kTemplateIdentity, true, 1);
    });
  });
  EXPECT_TRUE(mwtest::drewColourIn(col(0, 255, 0, 128), ImVec2(1100, 100), ImVec2(1400, 400)));
  EXPECT_FALSE(mwtest::drewColourIn(col(255, 0, 0), ImVec2(0, 0), ImVec2(1920, 1080)));
  // The text part, keyed by its place in the layers, is drawn at its own size of 80.
  const ItemBox sized = paintItem({}, "template", restyled, kTemplateIdentity, false, 1);
  EXPECT_NEAR(sized.y + sized.h, 900 - 0.95 * 80 + 1.2 * 80, 0.5) << "the box reaches the bigger text's bottom";
  // Turned a quarter about its centre, a wide bar stands upright.
  const json bar = {{"id", "t2"}, {"type", "template"},
                    {"tpl", {{"layers", json::array({{{"id", "r"}, {"kind", "rect"},
                                                      {"a", {{"x", "100"}, {"y", "500"}, {"w", "400"}, {"h", "40"}, {"fill", "#0000ff"}}}}})}}},
                    {"parts", {{"r", {{"rot", 90}}}}}};
  h.frame([&] {
    mwtest::inWindow("w", [&] {
      ItemPainter p;
      p.list = ImGui::GetWindowDrawList();
      paintItem(p, "template", bar, kTemplateIdentity, true, 1);
    });
  });
  EXPECT_TRUE(mwtest::drewColourIn(col(0, 0, 255), ImVec2(270, 310), ImVec2(330, 330)))
      << "a corner of the upright bar near (280, 320)";
  EXPECT_FALSE(mwtest::drewColourIn(col(0, 0, 255), ImVec2(90, 490), ImVec2(110, 550))) << "none where its left end was";
}

// The live data row of a template item, or of the graphic that holds it, fills its fields over the
// item's own values, as on air.
TEST(TemplatePartPainter, LiveDataFillsTheFieldsOverTheItemsOwnValues) {
  mwtest::Harness h;
  const json item = {{"id", "t1"}, {"type", "template"}, {"fields", {{"title", "Hi"}}},
                     {"tpl", {{"layers", json::array({{{"kind", "text"}, {"text", "{title}"}, {"a", {{"x", "100"}, {"y", "900"}}}}})}}}};
  float own = 0, live = 0, graphic = 0, again = 0;
  tavonel::graphics::OnAirData onAir;
  h.frame([&] {
    ItemPainter p;
    p.onAir = &onAir;
    own = paintItem(p, "template", item, kTemplateIdentity, false, 1).w;
    tavonel::graphics::setLiveValues(onAir, "t1", {{"title", "A much longer row from the data source"}});
    live = paintItem(p, "template", item, kTemplateIdentity, false, 1).w;
    tavonel::graphics::setLiveValues(onAir, "t1", nullptr);
    tavonel::graphics::setLiveValues(onAir, "g1", {{"title", "A much longer row from the data source"}});
    p.graphicId = "g1";
    graphic = paintItem(p, "template", item, kTemplateIdentity, false, 1).w;
    tavonel::graphics::setLiveValues(onAir, "g1", nullptr);
    again = paintItem(p, "template", item, kTemplateIdentity, false, 1).w;
  });
  EXPECT_GT(live, own * 4) << "the item's row";
  EXPECT_NEAR(graphic, live, 0.5) << "the graphic's row";
  EXPECT_NEAR(again, own, 0.5) << "a row taken away";
}

}  // namespace
