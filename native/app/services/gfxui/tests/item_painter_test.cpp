/*
 * Checks where items land on the 1920 x 1080 stage and what they paint there. Most tests only
 * measure: an item's JSON goes through drawItem and the returned box is compared with hand-worked
 * stage units. The painting tests run a frame in the harness, give the painter that window's draw
 * list and then search the recorded vertices and pictures. The rest cover the colour parsers and
 * the clock texts, which need no frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/graphics/on_air_data.h"
#include "app/services/gfxui/item_parts.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"

namespace {

using namespace tavonel::ui;
using nlohmann::json;

// With no offset and a scale of one, screen and stage coordinates coincide, so the painting tests
// can state vertex positions in stage units.
const StageView kIdentity{0, 0, 0, 0, 1};

// The false argument asks for the box without painting, so a painter without a draw list is enough
// here; the tests that paint pass true and set the list first.
ItemBox measure(const json& item, const ItemPainter& p = {}) { return drawItem(p, item, kIdentity, false, 1); }

void expectBox(const ItemBox& b, float x, float y, float w, float h, const std::string& what) {
  // A failed ASSERT leaves only this helper, not the calling test, so later boxes are still
  // checked.
  ASSERT_TRUE(b.valid) << what;
  EXPECT_NEAR(b.x, x, 0.01) << what;
  EXPECT_NEAR(b.y, y, 0.01) << what;
  EXPECT_NEAR(b.w, w, 0.01) << what;
  EXPECT_NEAR(b.h, h, 0.01) << what;
}

TEST(ItemPainter, PicturesAndPlaceholdersSitFortyEightUnitsFromTheirCorners) {
  // Size is a percentage of the stage width: 30 gives 576 wide and, at 16:9, 324 high. The margins
  // put right edges at 1920 - 48 = 1872 and bottom edges at 1080 - 48 = 1032. A missing or empty
  // corner means bottom right for a picture-in-picture, and one of size 95 takes the whole stage,
  // margins included.
  struct Case {
    json item;
    float x, y, w, h;
  } cases[] = {
      {{{"type", "pip"}, {"corner", "tl"}, {"size", 30}}, 48, 48, 576, 324},
      {{{"type", "pip"}}, 1872 - 576, 1032 - 324, 576, 324},
      {{{"type", "pip"}, {"corner", ""}, {"size", 5}}, 1872 - 192, 1032 - 108, 192, 108},  // size held at 10
      {{{"type", "pip"}, {"size", 95}, {"border", true}}, 0, 0, 1920, 1080},
      {{{"type", "pip"}, {"corner", "bl"}, {"size", "50%"}}, 48, 1032 - 540, 960, 540},
      {{{"type", "logo"}}, 1872 - 192, 48, 192, 96},  // no picture: half as high as wide
      {{{"type", "logo"}, {"corner", "bl"}, {"size", 80}}, 48, 1032 - 576, 1152, 576},
      // Live comments and the Bible verse where their panels lie on air (no passage shown).
      {{{"type", "comments"}, {"mode", "column"}}, 1920 - 60 - 537.6f, 60, 537.6f, 960},
      {{{"type", "comments"}, {"mode", "column"}, {"side", "left"}, {"width", 90}}, 60, 60, 864, 960},
      {{{"type", "comments"}, {"mode", "crawl"}, {"textScale", 2}}, 0, 1080 - 60 - 144, 1920, 144},
      {{{"type", "comments"}, {"mode", "display"}}, 0, 0, 1920, 1080},
      {{{"type", "bible"}}, 96, 1080 - 80 - 56, 1728, 56},
      {{{"type", "bible"}, {"layout", "full"}}, 0, 0, 1920, 1080},
      // The kinds drawn as on air: a clock in its corner, bands and whole pictures.
      {{{"type", "clock"}, {"corner", "bl"}}, 48, 934.8f, 345.6f, 97.2f},
      {{{"type", "clock"}}, 1526.4f, 48, 345.6f, 97.2f},
      {{{"type", "ticker"}}, 0, 944, 1920, 72},
      {{{"type", "lower"}, {"align", "right"}}, 1920 - 96 - 520, 1080 - 96 - 88.6f, 520, 88.6f},
      {{{"type", "lower"}, {"line2", ""}}, 96, 1080 - 96 - 88.6f, 520, 88.6f},
      {{{"type", "title"}}, 0, 0, 1920, 1080},
      {{{"type", "title"}, {"bg", "none"}}, 880, (1080 - 142.4f) / 2, 160, 142.4f},
      {{{"type", "vset"}, {"layout", "six"}}, 0, 0, 1920, 1080},
      {{{"type", "template"}}, 576, 475.2f, 768, 129.6f},  // no template object: the placeholder
  };
  for (const Case& c : cases) expectBox(measure(c.item), c.x, c.y, c.w, c.h, c.item.dump());
}

TEST(ItemPainter, BuiltInKindsMeasureAsTheirMembersSay) {
  mwtest::Harness h;
  h.frame([&] {
    ImFont* bold = tavonel::ui::kit::fonts().interSemiBold13;
    ImFont* mono = tavonel::ui::kit::fonts().monoRegular13;
    // Expected widths are measured with the interface faces at the item's own size, so the checks
    // hold whatever the metrics of those faces are.
    auto width = [](ImFont* f, float size, const char* text) { return f->CalcTextSizeA(size, FLT_MAX, 0, text).x; };

    // The default is 40% by 12% of the stage, centred: 768 x 129.6 at ((1920 - 768) / 2, (1080 -
    // 129.6) / 2).
    expectBox(measure({{"type", "shape"}}), 576, 475.2f, 768, 129.6f, "default shape");
    // Width 0 is held at 2%, which is 38.4, and height 500 at 100%, which is 1080.
    expectBox(measure({{"type", "shape"}, {"width", 0}, {"height", 500}}), (1920 - 38.4f) / 2, 0, 38.4f, 1080, "held");

    // Countdowns show their full length: 2.5 minutes (as a number or a text) and 90 minutes.
    for (const json& minutes : {json(2.5), json("2.5")}) {
      // The box is the text's width plus 16 by 1.35 times the font size plus 12, here 76.8 high.
      // Its top stays at 453.6 for each font size tried in this test.
      const ItemBox b = measure({{"type", "time"}, {"mode", "countdown"}, {"minutes", minutes}});
      expectBox(b, (1920 - (width(bold, 48, "02:30") + 16)) / 2, 453.6f, width(bold, 48, "02:30") + 16, 48 * 1.35f + 12,
                minutes.dump());
    }
    // Ninety minutes stay "90:00" and do not turn into hours. Right alignment ends the box at 92%
    // of the width, 1766.4.
    const float w90 = width(mono, 60, "90:00") + 16;
    expectBox(measure({{"type", "time"}, {"mode", "countdown"}, {"minutes", 90}, {"font", "mono"}, {"fontSize", 60},
                       {"align", "right"}}),
              1766.4f - w90, 453.6f, w90, 60 * 1.35f + 12, "90 minutes");
    const float wElapsed = width(tavonel::ui::kit::fonts().interRegular13, 10, "00:00") + 16;
    expectBox(measure({{"type", "time"}, {"mode", "elapsed"}, {"fontSize", 4}, {"weight", "400"}, {"align", "left"}}),
              153.6f, 453.6f, wElapsed, 10 * 1.35f + 12, "elapsed, size held at 10");

    // By default a crawl is 70% of the stage wide, 1344, and 1.7 times its font size high, 61.2.
    expectBox(measure({{"type", "scroll"}}), 288, 777.6f, 1344, 36 * 1.7f, "crawl");
    // Width 5 is held at 10%, which is 192; the height follows the smaller font, 20 * 1.7 = 34.
    expectBox(measure({{"type", "scroll"}, {"width", 5}, {"fontSize", 20}}), 864, 777.6f, 192, 34, "narrow crawl");

    // One letter and a line feed: two lines, 2 F + 12 high without a plate.
    const float F = 1.2f * 64;
    const float wA = width(bold, 64, "A");
    expectBox(measure({{"type", "text"}, {"text", "A\n"}}), (1920 - (wA + 12)) / 2, (1080 - (2 * F + 12)) / 2, wA + 12,
              2 * F + 12, "two lines");
    const float wHi = width(bold, 64, "HI");
    // The text is measured after it is put in capitals, hence the width of "HI". A plate raises
    // the padding from 12 to 48 in both directions, and the bottom edge rests at 92% of the
    // height, 993.6.
    expectBox(measure({{"type", "text"}, {"text", "hi"}, {"uppercase", true}, {"bg", true}, {"align", "left"},
                       {"valign", "bottom"}}),
              115.2f, 993.6f - (F + 48), wHi + 48, F + 48, "plate");
    // Empty text still has a box, 13 wide, so it does not collapse to nothing. Spacing 0.1 is held
    // at 0.7, giving 44.8 + 12 = 56.8.
    expectBox(measure({{"type", "text"}, {"valign", "top"}, {"lineHeight", 0.1}}), (1920 - 13) / 2.0f, 86.4f, 13,
              0.7f * 64 + 12, "empty text, spacing held");
  });
}

TEST(ItemPainter, PlacementMovesAndScalesAboutTheItemsOwnCentre) {
  expectBox(measure({{"type", "shape"}, {"dx", 10}, {"dy", -20}}), 586, 455.2f, 768, 129.6f, "moved");
  // The centre (960, 540) stays put while the size doubles: 1536 wide, so the left edge moves from
  // 576 to 960 - 768 = 192.
  expectBox(measure({{"type", "shape"}, {"scale", 2}}), 192, 410.4f, 1536, 259.2f, "scaled");
  expectBox(measure({{"type", "shape"}, {"scale", 9}}), 960 - 1536, 540 - 259.2f, 3072, 518.4f, "held at 4");
  expectBox(measure({{"type", "shape"}, {"scale", 0.05}}), 960 - 38.4f, 540 - 6.48f, 76.8f, 12.96f, "held at 0.1");
  // The item's box follows the caller's view.
  const StageView half{100, 50, 0, 0, 0.5f};
  // The numbers are those of the unscaled view: the returned box is in stage units and neither the
  // view's offset nor its scale enters it.
  const ItemBox b = drawItem({}, {{"type", "shape"}}, half, false, 1);
  expectBox(b, 576, 475.2f, 768, 129.6f, "another view");
}

TEST(ItemPainter, TheRenderersBoxWinsExceptForWorkspaces) {
  mwtest::Harness h;  // the text is measured in the interface fonts first
  const std::map<std::string, ItemBox> boxes = {{"t1", ItemBox{1, 2, 3, 4, true}}, {"w1", ItemBox{5, 6, 7, 8, true}}};
  ItemPainter p;
  // The painter holds only the address of the map, so the map has to outlive it. Boxes are looked
  // up by item id.
  p.rendererBoxes = &boxes;
  expectBox(measure({{"type", "text"}, {"id", "t1"}, {"text", "wide text"}}, p), 1, 2, 3, 4, "text");
  // The map does hold a box for w1, but a workspace ignores it and keeps the default 40% by 12%
  // box.
  expectBox(measure({{"type", "workspace"}, {"id", "w1"}}, p), 576, 475.2f, 768, 129.6f, "workspace");
}

TEST(ItemPainter, PictureInPictureShowsItsInputOrALabelledBox) {
  mwtest::Harness h;
  tavonel::AppState app;
  tavonel::Input input;
  input.id = "in1";
  input.name = "Camera";
  input.sourceId = "s4";
  app.inputs.push_back(input);
  ItemPainter p;
  p.app = &app;
  // The item names an input, the input names a source, and this callback turns the source into a
  // texture. Other sources get an empty view, which has no texture to draw.
  p.sourceView = [](const std::string& source) {
    SourceView v;
    if (source == "s4") v.texture = 77, v.width = 1280, v.height = 720;
    return v;
  };
  h.frame([&] {
    mwtest::inWindow("w", [&] {
      // A window's draw list belongs to the frame being built, so it is fetched inside the window
      // and not before.
      p.list = ImGui::GetWindowDrawList();
      drawItem(p, {{"type", "pip"}, {"inputId", "in1"}, {"corner", "tl"}}, kIdentity, true, 1);
      drawItem(p, {{"type", "pip"}, {"inputId", "gone"}, {"corner", "br"}}, kIdentity, true, 1);
    });
  });
  const auto pictures = mwtest::drawnPictures();
  // Only the item whose input exists may draw a picture; "gone" matches no input and must fall
  // back to the box.
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].texture, reinterpret_cast<ImTextureID>(77));
  EXPECT_NEAR(pictures[0].min.x, 48, 0.01);
  EXPECT_NEAR(pictures[0].max.x, 624, 0.01);
  // The missing input's box is dark.
  EXPECT_TRUE(mwtest::drewColourIn(ImGui::ColorConvertFloat4ToU32(ImVec4(0x1b / 255.f, 0x1f / 255.f, 0x26 / 255.f, 0.96f)),
                                   ImVec2(1296, 708), ImVec2(1872, 1032)));
}

// Comments and the Bible verse drawn as on air: the chat's newest comment (two samples while the chat
// is quiet) with its author in the item's accent, and the passage shown with its reference.
TEST(ItemPainter, CommentsAndTheBibleVerseShowWhatIsOnAir) {
  mwtest::Harness h;
  tavonel::graphics::OnAirData onAir;
  ItemPainter p;
  p.onAir = &onAir;
  const json comments = {{"type", "comments"}, {"accent", "#ff00ff"}, {"showBadges", false}};
  const json bible = {{"type", "bible"}, {"theme", "emerald"}};
  ItemBox quiet, chatting, empty, passage;
  // Each call runs one whole frame, so the vertex checks after it see that item alone. The box is
  // copied out and can be compared after the shown data changes.
  auto draw = [&](const json& item, ItemBox& box) {
    h.frame([&] {
      mwtest::inWindow("w", [&] {
        p.list = ImGui::GetWindowDrawList();
        box = drawItem(p, item, kIdentity, true, 1);
      });
    });
  };
  draw(comments, quiet);
  EXPECT_TRUE(mwtest::drewColourIn(IM_COL32(255, 0, 255, 255), ImVec2(96, 900), ImVec2(1500, 1000)))
      << "a sample comment's author in the accent";
  // The last entry counts as the newest, so c2 is the one drawn.
  tavonel::graphics::setShownComments(onAir, json::array(
      {{{"id", "c1"}, {"author", "Ann"}, {"text", "First"}},
       {{"id", "c2"}, {"author", "Bo"}, {"text", "The newest comment of the chat, which is a good deal longer"}}}));
  draw(comments, chatting);
  tavonel::graphics::setShownComments(onAir, json::array());
  EXPECT_GT(chatting.w, quiet.w) << "the newest comment, longer than the sample, widens the panel";
  EXPECT_NEAR(chatting.x, 96, 0.01);
  // The panel is anchored by its bottom edge, 96 above the stage's, so a taller comment grows
  // upwards.
  EXPECT_NEAR(chatting.y + chatting.h, 1080 - 96, 0.01);

  draw(bible, empty);
  EXPECT_NEAR(empty.h, 56, 0.01) << "no passage shown: the empty band";
  tavonel::graphics::setShownBible(onAir, {{"ref", "John 3:16"}, {"version", "KJV"}, {"text", "For God so loved the world"},
                                           {"page", 0}, {"pageText", "For God so loved the world"}});
  draw(bible, passage);
  tavonel::graphics::setShownBible(onAir, nullptr);
  // The empty band is 56 high; a passage has to add more than 44 to it to have room for both
  // reference and verse.
  EXPECT_GT(passage.h, 56 + 44) << "the reference over a line of the verse";
  EXPECT_NEAR(passage.y + passage.h, 1080 - 80, 0.01);
  EXPECT_TRUE(mwtest::drewColourIn(IM_COL32(0x5f, 0xd3, 0xa0, 255), ImVec2(96, passage.y), ImVec2(1824, 1000)))
      << "the reference in the theme's accent";
}

TEST(ItemPainter, ParsesTheColourTextsOfItemsAndTemplates) {
  // The rows pin down the less obvious forms: a short form doubles each digit, alpha included, so
  // #f008 has alpha 88 hex; rgb(0,255) takes the missing blue as 0; a bracket left open is
  // refused.
  struct Case {
    const char* text;
    bool ok;
    float r, g, b, a;
  } cases[] = {
      {"  #abc ", true, 0xaa / 255.f, 0xbb / 255.f, 0xcc / 255.f, 1},
      {"#14b8a6", true, 0x14 / 255.f, 0xb8 / 255.f, 0xa6 / 255.f, 1},
      {"#ff000080", true, 1, 0, 0, 0x80 / 255.f},
      {"#f008", true, 1, 0, 0, 0x88 / 255.f},
      {"rgba(255, 0, 0, 0.5)", true, 1, 0, 0, 0.5f},
      {"rgb(0,255)", true, 0, 1, 0, 1},
      {"transparent", true, 0, 0, 0, 0},
      {"none", true, 0, 0, 0, 0},
      {"white", true, 1, 1, 1, 1},
      {"black", true, 0, 0, 0, 1},
      {"#12345", false, 9, 9, 9, 9},
      {"red", false, 9, 9, 9, 9},
      {"rgb(1,2", false, 9, 9, 9, 9},
      {"", false, 9, 9, 9, 9},
  };
  for (const Case& c : cases) {
    // The nines lie outside the range of a colour, so a refused text that still wrote to the
    // output would show up in the checks below.
    float out[4] = {9, 9, 9, 9};
    EXPECT_EQ(parseColour(c.text, out), c.ok) << c.text;
    EXPECT_NEAR(out[0], c.r, 1e-4) << c.text;
    EXPECT_NEAR(out[1], c.g, 1e-4) << c.text;
    EXPECT_NEAR(out[2], c.b, 1e-4) << c.text;
    EXPECT_NEAR(out[3], c.a, 1e-4) << c.text;
  }
  float out[4];
  EXPECT_FALSE(parseHexColour(" #fff", out));  // only the full parser trims
}

TEST(ItemPainter, ClockTextsAreLocalTimeInEnglish) {
  // The suite runs with TZ=UTC.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // This fills in UTC, which equals the local time clockText gives only under the suite's time
    // zone setting.
    gmtime_r(&now, &t);
    char hm[16], date[32];
    std::snprintf(hm, sizeof hm, "%02d:%02d", t.tm_hour, t.tm_min);
    // Fixed tables keep the expected names English whatever the locale.
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::snprintf(date, sizeof date, "%s %02d %s", days[t.tm_wday], t.tm_mday, months[t.tm_mon]);
    // Both modes must give the same 24-hour text: at 15:05 time12 also reads 15:05.
    if (clockText("hm") != hm || clockText("time12") != hm) continue;  // a minute turned over
    EXPECT_EQ(clockText("date"), date);
    const std::string full = clockText("time");
    // Eight characters are hours, minutes and seconds with their colons. Only the first five are
    // compared, since the seconds may have moved on.
    ASSERT_EQ(full.size(), 8u);
    EXPECT_EQ(full.substr(0, 5), hm);
    return;
  }
  FAIL() << "the clock texts never matched the time";
}

}  // namespace
