// The GFX slot strip and graphic cards: key widths, key states, on / off air and Preview from the
// strip, a graphic card's CUT and slot keys with their notices, and its locally drawn picture.
#include <gtest/gtest.h>

#include "app/mainwindow/gfx_slots.h"
#include "app/mainwindow/input_cards.h"
#include "app/mainwindow/tests/cards_fixture.h"
#include "app/models/graphics/document.h"
#include "app/models/graphics/on_air_data.h"
#include "app/services/gfxui/gfxui.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"

using tavonel::AppState;
using nlohmann::json;
namespace ui = tavonel::ui;

namespace {

// Centres of the strip's keys when it is drawn at (0, 0), `width` wide and 36 high.
std::vector<ImVec2> keyCentres(const AppState& st, float width) {
  // The label is measured with the font that is assumed for the strip, so the harness must exist
  // before this runs: it needs the loaded fonts.
  ImFont* f = ui::kit::fonts().interSemiBold11;
  const float label = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, "GFX").x;
  std::vector<bool> filled;
  // A slot counts as filled once it has a name, whether or not it is on air. Centres worked out
  // once therefore stay right while a test only switches graphics on and off.
  for (const auto& item : st.gfxSlots) filled.push_back(!item.name.empty());
  // The first key starts after a margin of 4, the "GFX" label and a gap of 8. The last 36 units
  // are kept free for the button at the right end, so at width 1400 the keys must end by 1364.
  const float x0 = 4 + label + 8;
  std::vector<ImVec2> out;
  float x = x0;
  for (float w : ui::gfxKeyWidths(x0, width - 36, filled)) {
    out.push_back(ImVec2(x + w / 2, 18));
    // Keys are 4 apart. 21 keys have 20 gaps, which is the 80 taken off the span in the width test
    // below.
    x += w + 4;
  }
  return out;
}

}  // namespace

// Checks the width rule on bare numbers, without drawing. Free keys share the room equally and a
// filled key counts as four of them, until that would push free keys under 22; then free keys stay
// at 22 and the filled ones take what is left.
TEST(GfxStrip, KeyWidthsKeepFreeKeysAtLeast22) {
  mwtest::Harness h;
  const std::vector<bool> none(21, false);
  std::vector<bool> one(21, false);
  one[3] = true;
  struct Row {
    std::vector<bool> filled;
    float span, filledWidth, freeWidth;
  };
  // A = span - 80; u = A / (21 + 3F); below 22 with F > 0: u = (A - (21 - F) 22) / 4F.
  const Row rows[] = {{none, 80 + 21 * 30, 0, 30},
                      {none, 80 + 21 * 10, 0, 22},   // no graphics, narrow: 22 each
                      {one, 80 + 24 * 30, 120, 30},  // a filled key is four free ones
                      {one, 80 + 24 * 20, 480 - 440, 22}};
  for (const Row& r : rows) {
    // The arguments are the left and right limits, not a width; starting at 100 shows that only
    // their difference counts.
    const std::vector<float> w = ui::gfxKeyWidths(100, 100 + r.span, r.filled);
    ASSERT_EQ(w.size(), 21u);
    for (size_t i = 0; i < 21; ++i) EXPECT_FLOAT_EQ(w[i], r.filled[i] ? r.filledWidth : r.freeWidth) << i;
  }
}

// Key indexes count from 0 and slots from 1, so slots 1 and 3 are keys 0 and 2. The states seen
// here are 0 for a free key, 1 for a graphic off air, 2 for one on air and 3 for an input's
// overlay on air.
TEST(GfxStrip, ClicksSwitchOnAirAndRightClicksChoosePreview) {
  mwtest::Harness h;
  AppState st;
  cardtest::addInput(st, "a");
  cardtest::setGraphics(st, json::array({{{"id", "logo"}, {"name", "Logo"}, {"slot", 1}},
                                         {{"id", "pip"}, {"name", "Cam"}, {"slot", 3}, {"overlayOf", "a"}}}));
  auto body = [&] { cardtest::host([&] { ui::drawGfxSlots(st, ImVec2(0, 0), 1400, 36); }); };
  h.frame(body);
  const std::vector<ImVec2> keys = keyCentres(st, 1400);
  EXPECT_EQ(ui::stripKeyState(st, 0), 1);
  h.click(keys[0], body);
  EXPECT_EQ(ui::stripKeyState(st, 0), 2);
  h.click(keys[2], body);
  EXPECT_EQ(ui::stripKeyState(st, 2), 3);  // an input overlay on air
  // A second click takes the graphic off air but leaves it in its slot, so the state returns to 1
  // and not to 0.
  h.click(keys[0], body);
  EXPECT_EQ(ui::stripKeyState(st, 0), 1);
  h.click(keys[5], body);  // a free key does nothing
  EXPECT_EQ(ui::stripKeyState(st, 5), 0);
  cardtest::rightClick(h, keys[0], body);
  EXPECT_EQ(st.previewGfx, "logo");
  // Right-clicking the graphic already chosen for Preview clears the choice.
  cardtest::rightClick(h, keys[0], body);
  EXPECT_EQ(st.previewGfx, "");
  // 1386 lies in the 36 units right of the keys, where the button asks for the graphics page.
  h.click(ImVec2(1400 - 14, 18), body);
  EXPECT_EQ(st.requests.takeTexts(), std::vector<std::string>{"graphics"});
}

TEST(GfxStrip, NamesAreShortenedWholeCharactersAtATime) {
  mwtest::Harness h;
  ImFont* f = ui::kit::fonts().interSemiBold11;
  // The literal is split after \x9c because a hex escape takes every hex digit that follows, and
  // "be" would be read as part of it. Each accented letter is two bytes, so a cut at an arbitrary
  // byte could leave half a letter.
  const std::string name = "\xc3\x9c" "berschrift \xc3\xa9t\xc3\xa9 \xc3\xa9t\xc3\xa9 \xc3\xa9t\xc3\xa9";
  for (float w : {200.f, 60.f, 40.f, 25.f, 5.f}) {
    // dump() throws on invalid UTF-8, so a name cut inside a character fails here.
    const std::string s = ui::shortenName(f, name, w);
    // Valid UTF-8: it must survive a JSON round trip.
    EXPECT_NO_THROW((void)json(s).dump()) << w;
  }
  EXPECT_EQ(ui::shortenName(f, "Logo", 200), "Logo");
  // The three dots are the shortest result: they come back even when the width has no room for
  // them.
  EXPECT_EQ(ui::shortenName(f, name, 1), "...");
}

TEST(GraphicCard, CutTakesTheLowestFreeSlotAndWarnsWhenAllAreTaken) {
  mwtest::Harness h;
  AppState st;
  json graphics = json::array({{{"id", "new"}, {"name", "Lower third"}}});
  cardtest::setGraphics(st, graphics);
  // A 1920 window: card body 212 wide from (20, 40); CUT at (49, 187.25) 40 x 22.
  auto body = [&] {
    // The graphic is copied out of the setup anew for each frame, so the card sees the slot or
    // fold that the last click stored, and a change to the setup during drawing can't alter the
    // object being drawn.
    const json g = st.setup["graphics"][0];
    cardtest::host([&] { ui::graphicCard(st, g, ImVec2(20, 40)); });
  };
  const ImVec2 cut(69, 198);
  // One click does two things for a graphic without a slot: it gives it slot 1, the lowest free
  // one, and puts it on air, with one notice of level 1.
  h.click(cut, body);
  EXPECT_EQ(st.gfxSlotOf("new"), 1);
  EXPECT_TRUE(st.isGraphicOnAir("new"));
  ASSERT_EQ(st.notices.size(), 1u);
  EXPECT_EQ(st.notices[0].level, 1);
  h.click(cut, body);
  EXPECT_FALSE(st.isGraphicOnAir("new"));

  // Slots 1 to 21 are all filled by other graphics, while graphic 0 has none.
  for (int s = 1; s <= 21; ++s) graphics.push_back({{"id", "g" + std::to_string(s)}, {"name", "G"}, {"slot", s}});
  graphics[0].erase("slot");
  cardtest::setGraphics(st, graphics);
  // Cleared so that the count below covers this click alone.
  st.notices.clear();
  h.click(cut, body);
  ASSERT_EQ(st.notices.size(), 1u);
  EXPECT_EQ(st.notices[0].level, 2);
  // rfind with position 0 can match only at the start, so this tests the beginning of the title.
  EXPECT_EQ(st.notices[0].title.rfind("Every GFX slot is taken", 0), 0u);
  EXPECT_EQ(st.gfxSlotOf("new"), 0);
}

TEST(GraphicCard, ThePictureShowsTheGraphicsVisibleItemsDrawnLocally) {
  mwtest::Harness h;
  AppState st;
  const json shape = {{"id", "i1"}, {"type", "shape"}, {"shape", "rect"}, {"color", "#e11d48"}, {"width", 100},
                      {"height", 100}};
  // The hidden item differs in colour, so a single vertex of that colour would show that it was
  // drawn.
  json hidden = shape;
  hidden["id"] = "i2";
  hidden["color"] = "#2563eb";
  hidden["hidden"] = true;
  cardtest::setGraphics(st, json::array({{{"id", "g1"}, {"name", "Card"}, {"layers", {shape, hidden}}}}));
  h.frame([&] {
    const json g = st.setup["graphics"][0];
    cardtest::host([&] { ui::graphicCard(st, g, ImVec2(20, 40)); });
  });
  // Below the 22-unit name row of the 212-wide card body.
  EXPECT_TRUE(mwtest::drewColourIn(IM_COL32(0xe1, 0x1d, 0x48, 255), ImVec2(20, 62), ImVec2(232, 200)));
  // The area searched for the hidden item's colour is far larger than the card's picture, so
  // drawing it in a wrong place fails too.
  EXPECT_FALSE(mwtest::drewColourIn(IM_COL32(0x25, 0x63, 0xeb, 255), ImVec2(0, 0), ImVec2(400, 400)));
}

TEST(GraphicCard, ThePictureIsTheRenderersCellOnceReadyAndEditingOpensThatGraphic) {
  mwtest::Harness h;
  AppState st;
  const json shape = {{"id", "i1"}, {"type", "shape"}, {"shape", "rect"}, {"color", "#e11d48"}, {"width", 100},
                      {"height", 100}};
  cardtest::setGraphics(st, json::array({{{"id", "g1"}, {"name", "Card"}, {"layers", {shape}}}}));
  const ImTextureID sheet = reinterpret_cast<ImTextureID>(uintptr_t(7001));
  // The body captures this number by reference; raising it later stands for the renderer having
  // drawn the sheet.
  int32_t sheetFrame = 0;
  ui::ThumbnailSheet thumbnails;
  ui::CardSources sources;
  sources.thumbnails = &thumbnails;
  auto body = [&] {
    ui::setThumbnailSheet(thumbnails, 7001, sheetFrame);
    const json g = st.setup["graphics"][0];
    cardtest::host([&] { ui::graphicCard(st, g, ImVec2(20, 40), &sources); });
  };
  auto drewSheet = [&] {
    for (const mwtest::DrawnPicture& p : mwtest::drawnPictures())
      if (p.texture == sheet) return true;
    return false;
  };
  h.dt = 0.5f;
  h.frame(body);
  // Requests are taken while the sheet is still at frame 0, before the number rises to 2 and the
  // card changes over to the sheet.
  const std::vector<json> asked = ui::takeThumbnailRequests(thumbnails);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["kind"], "card");
  EXPECT_EQ(asked[0]["item"]["id"], "g1");
  EXPECT_FALSE(drewSheet()) << "painted locally until the renderer drew the cell";
  EXPECT_TRUE(mwtest::drewColourIn(IM_COL32(0xe1, 0x1d, 0x48, 255), ImVec2(20, 62), ImVec2(232, 200)));
  sheetFrame = 2;
  h.frame(body);
  EXPECT_TRUE(drewSheet());
  // The sheet replaces the local painting; it isn't drawn on top of it.
  EXPECT_FALSE(mwtest::drewColourIn(IM_COL32(0xe1, 0x1d, 0x48, 255), ImVec2(20, 62), ImVec2(232, 200)));

  // The edit button (footer, right) and a double-click on the picture ask the editor for this graphic.
  h.dt = 1.0f / 60;
  h.click(ImVec2(217, 198), body);
  // Taking the texts also empties them, so the same check after the double-click sees only what
  // the double-click asked for.
  EXPECT_EQ(st.requests.takeTexts(), std::vector<std::string>{"graphics:edit:g1"});
  mwtest::Harness::mouseAt(ImVec2(120, 120));
  h.frame(body);
  // The second press comes two frames after the first, 2/60 s, well within ImGui's default
  // double-click time of 0.3 s. At the earlier 0.5 s a frame it would count as two single clicks.
  for (bool down : {true, false, true}) {
    mwtest::Harness::mouseButton(down);
    h.frame(body);
  }
  mwtest::Harness::mouseButton(false);
  h.frame(body);
  EXPECT_EQ(st.requests.takeTexts(), std::vector<std::string>{"graphics:edit:g1"});
}

// A card draws its graphic's logo from a texture it makes and a picture-in-picture from its input's own
// picture, and keeps drawing a graphic that shows inputs itself once the renderer has a still of it.
TEST(GraphicCard, LogosAndInputsPicturesAreDrawnWithTheirOwnPictures) {
  mwtest::Harness h;
  AppState st;
  cardtest::addInput(st, "in1");  // its picture is kept under "s1"
  const json pip = {{"id", "i1"}, {"type", "pip"}, {"inputId", "in1"}, {"corner", "tl"}, {"size", 40}};
  const json logo = {{"id", "i2"}, {"type", "logo"}, {"corner", "br"}, {"size", 20},
                     {"image", "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABAAAAAJCAIAAAC0SDtlAAAAE0lEQVR4nGNg+M9AGhrVMCg0AACU5o9xn9LV1wAAAABJRU5ErkJggg=="}};
  cardtest::setGraphics(st, json::array({{{"id", "g1"}, {"name", "Card"}, {"layers", {pip, logo}}}}));
  ui::CardSources sources;
  sources.picture = [](const std::string& key) {
    ui::CardPicture p;
    // The comma operators put all three assignments under the if; any other key gets an empty
    // picture.
    if (key == "s1") p.texture = reinterpret_cast<ImTextureID>(uintptr_t(902)), p.width = 480, p.height = 270;
    return p;
  };
  int made = 0;
  // Token 901 is given only for a 16 x 9 picture, so finding it among the drawn pictures also
  // shows that the logo was decoded to that size. The counter reveals a texture made again on a
  // later frame.
  sources.textures.makeTexture = [&made](const uint8_t*, int w, int h) -> uint64_t {
    ++made;
    return w == 16 && h == 9 ? 901 : 0;
  };
  sources.textures.releaseTexture = [](uint64_t) {};
  // Kept outside the body so that it outlives a frame; the logo's texture is found here again on
  // the second one.
  ui::PictureCache cardPictures;
  sources.textures.cache = &cardPictures;
  ui::ThumbnailSheet thumbnails;
  sources.thumbnails = &thumbnails;
  int32_t sheetFrame = 0;
  auto body = [&] {
    ui::setThumbnailSheet(thumbnails, 7001, sheetFrame);
    const json g = st.setup["graphics"][0];
    cardtest::host([&] { ui::graphicCard(st, g, ImVec2(20, 40), &sources); });
  };
  auto drew = [](uintptr_t texture) {
    for (const mwtest::DrawnPicture& p : mwtest::drawnPictures())
      if (p.texture == reinterpret_cast<ImTextureID>(texture)) return true;
    return false;
  };
  h.dt = 0.5f;
  h.frame(body);
  EXPECT_TRUE(drew(902)) << "the input's own picture";
  EXPECT_TRUE(drew(901)) << "the logo's picture";
  EXPECT_EQ(made, 1);
  (void)ui::takeThumbnailRequests(thumbnails);
  sheetFrame = 2;
  h.frame(body);
  EXPECT_TRUE(drew(902)) << "still the live picture once the renderer has a still of the graphic";
  // Unlike the plain graphic above, this one never changes over to the sheet, since a still would
  // freeze the input's picture.
  EXPECT_FALSE(drew(7001));
  EXPECT_EQ(made, 1) << "the logo's texture is made once";
  EXPECT_TRUE(ui::graphicShowsInputs({{"type", "workspace"}, {"layers", {{{"type", "vset"}}}}}));
  // A hidden picture-in-picture doesn't count, and neither does a logo.
  EXPECT_FALSE(ui::graphicShowsInputs({{"type", "workspace"}, {"layers", {{{"type", "pip"}, {"hidden", true}}, logo}}}));
}

// The renderer's still of a graphic shows its stored texts: while the on-air pages fill a data-driven
// graphic from its source, the card is drawn here with that row instead, as Program shows it.
TEST(GraphicCard, ADataDrivenGraphicShowsTheRowOnAirNotItsStoredTexts) {
  mwtest::Harness h;
  AppState st;
  // The template's text takes {title} from the fields. Its green appears only when the card is
  // painted locally, which tells that case from the sheet.
  const json item = {{"id", "t1"}, {"type", "template"}, {"fields", {{"title", "Jane Doe"}}},
                     {"tpl", {{"layers", json::array({{{"kind", "text"}, {"text", "{title}"},
                                                       {"a", {{"x", "100"}, {"y", "500"}, {"size", "120"}, {"color", "#22ee22"}}}}})}}}};
  cardtest::setGraphics(st, json::array({{{"id", "g1"}, {"type", "workspace"}, {"name", "Card"}, {"layers", {item}}}}));
  tavonel::graphics::OnAirData onAir;
  ui::ThumbnailSheet thumbnails;
  ui::CardSources sources;
  sources.thumbnails = &thumbnails;
  sources.onAir = &onAir;
  int32_t sheetFrame = 0;
  auto body = [&] {
    ui::setThumbnailSheet(thumbnails, 7001, sheetFrame);
    const json g = st.setup["graphics"][0];
    cardtest::host([&] { ui::graphicCard(st, g, ImVec2(20, 40), &sources); });
  };
  auto drewSheet = [] {
    for (const mwtest::DrawnPicture& p : mwtest::drawnPictures())
      if (p.texture == reinterpret_cast<ImTextureID>(uintptr_t(7001))) return true;
    return false;
  };
  h.dt = 0.5f;
  h.frame(body);
  (void)ui::takeThumbnailRequests(thumbnails);
  sheetFrame = 2;
  h.frame(body);
  // Must hold before the loop: if the sheet were not in use yet, the checks that it is gone would
  // prove nothing.
  ASSERT_TRUE(drewSheet()) << "no row: the renderer's still";
  // The row may be held under the layer's id or under the graphic's own; either must switch the
  // card to local drawing.
  for (const char* holder : {"t1", "g1"}) {
    tavonel::graphics::setLiveValues(onAir, holder, {{"title", "Ann Smith"}});
    h.frame(body);
    EXPECT_FALSE(drewSheet()) << holder;
    EXPECT_TRUE(mwtest::drewColourIn(IM_COL32(0x22, 0xee, 0x22, 255), ImVec2(20, 62), ImVec2(232, 200))) << holder;
    // A null value removes the row, so the second round tests its holder alone.
    tavonel::graphics::setLiveValues(onAir, holder, nullptr);
  }
  h.frame(body);
  EXPECT_TRUE(drewSheet()) << "the row gone";
}

TEST(GraphicCard, SlotKeysGiveTheGraphicASlotAndShowOthersAsTaken) {
  mwtest::Harness h;
  AppState st;
  cardtest::setGraphics(st, json::array({{{"id", "a"}, {"name", "A"}, {"slot", 2}},
                                         {{"id", "b"}, {"name", "B"}, {"slot", 4}},
                                         {{"id", "far"}, {"name", "Far"}, {"slot", 15}}}));
  // Key i stands for slot i + 1. State 1 is the graphic's own slot, 4 one taken by another graphic
  // and 0 a free one.
  EXPECT_EQ(ui::graphicKeyState(st, "a", 1), 1);
  EXPECT_EQ(ui::graphicKeyState(st, "a", 3), 4);
  EXPECT_EQ(ui::graphicKeyState(st, "a", 0), 0);
  for (int i = 0; i < 10; ++i) EXPECT_NE(ui::graphicKeyState(st, "far", i), 1);  // slot beyond 10: no own key
  auto body = [&] {
    const json g = st.setup["graphics"][0];
    cardtest::host([&] { ui::graphicCard(st, g, ImVec2(20, 40)); });
  };
  // Key 3 (slot 4): second row, second column: (255, 75.05) 17 x 32.05.
  h.click(ImVec2(263, 90), body);
  // Clicking a taken key takes the slot over: "a" moves from 2 to 4, and "b" is left without a
  // slot rather than given the old one.
  EXPECT_EQ(st.gfxSlotOf("a"), 4);
  EXPECT_EQ(st.gfxSlotOf("b"), 0);
  ASSERT_EQ(st.notices.size(), 1u);
  EXPECT_EQ(st.notices[0].title, "\"A\" \xe2\x86\x92 GFX slot 4 (F4)");
  h.click(ImVec2(263, 90), body);  // its own key: on air, no message
  EXPECT_TRUE(st.isGraphicOnAir("a"));
  EXPECT_EQ(st.notices.size(), 1u);
  // A right click on the name row folds the card; the folded card unfolds on a right click.
  cardtest::rightClick(h, ImVec2(120, 50), body);
  EXPECT_EQ(st.setup["graphics"][0]["minimized"], true);
  // The point is below the name row (40 to 62): once folded, the card needn't be clicked there to
  // open again.
  cardtest::rightClick(h, ImVec2(30, 100), body);
  EXPECT_EQ(st.setup["graphics"][0]["minimized"], false);
}
