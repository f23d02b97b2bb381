/*
 * Checks how portrait settings become the numbers that place a 1920 x 1080 picture in an upright
 * frame. Most tests send a small JSON object through readPortraitSettings and
 * effectivePortraitFraming, then compare the parts, bars and blur that buildPortraitParts returns.
 * Others cover the reading and writing of settings, the inset box, the extra zoom of a punch-in
 * and the choice of destinations. The tests share no state, only the two short helpers at the top.
 */
#include "app/models/portrait/picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavonel::portrait {
namespace {

using json = nlohmann::json;

// With no input given, the null JSON means the input has no framing of its own, so the result is
// the global framing.
PortraitFraming framingOf(const json& portrait, const json& input = nullptr) {
  return effectivePortraitFraming(readPortraitSettings(portrait), input);
}

// The sizes go in as source width and height, then frame width and height; swapping the pairs
// would change each expected fraction below.
json parts1080(const PortraitFraming& f) { return buildPortraitParts(1920, 1080, 1080, 1920, f); }

// The reference pictures of a 1920 x 1080 Program in the 1080 x 1920 frame, one row per layout case.
TEST(PortraitPicture, DescriptionsOfTheFourLayouts) {
  // Rectangles are x, y, width, height as fractions: "src" of the Program, "dst" of the frame. For
  // the default crop, 1080 * 1080 / 1920 = 607.5 pixels of width are taken, 607.5 / 1920 =
  // 0.31641, and the rest is shared equally: (1 - 0.31641) / 2 = 0.3418.
  struct Case {
    const char* name;
    json portrait;
    json input;
    json want;
  };
  const Case cases[] = {
      {"default crop", json::object(), nullptr,
       json::parse(R"({"bars":[],"blur":null,"parts":[{"dst":[0,0,1,1],"src":[0.3418,0,0.31641,1]}]})")},
      {"crop right, zoom 2", {{"x", 1}, {"zoom", 2}}, nullptr,
       json::parse(R"({"bars":[],"blur":null,"parts":[{"dst":[0,0,1,1],"src":[0.8418,0.25,0.1582,0.5]}]})")},
      {"blur", {{"layout", "blur"}}, nullptr,
       json::parse(R"({"bars":[],"blur":[0.36243,0.06522,0.27514,0.86957],
                       "parts":[{"dst":[0,0.3418,1,0.31641],"src":[0,0,1,1]}]})")},
      {"split with its bar", {{"layout", "split"}}, nullptr,
       json::parse(R"({"bars":[[0,0.49896,1,0.00208]],"blur":null,
                       "parts":[{"dst":[0,0,1,0.5],"src":[0,0.1063,0.49828,0.7874]},
                                {"dst":[0,0.5,1,0.5],"src":[0.50172,0.1063,0.49828,0.7874]}]})")},
      {"pip with its frame", {{"layout", "pip"}}, nullptr,
       json::parse(R"({"bars":[[0.57685,0.39323,0.38704,0.00208],[0.57685,0.68021,0.38704,0.00208],
                               [0.57685,0.39531,0.0037,0.2849],[0.96019,0.39531,0.0037,0.2849]],"blur":null,
                       "parts":[{"dst":[0,0,1,1],"src":[0.3418,0,0.31641,1]},
                                {"dst":[0.58056,0.39531,0.37963,0.2849],"src":[0.6871,0.19091,0.19164,0.45455]}]})")},
      {"input's own framing off keeps the global one with y 0", {{"x", 1}, {"zoom", 2}},
       {{"portrait", {{"enabled", false}, {"y", 1}}}},
       json::parse(R"({"bars":[],"blur":null,"parts":[{"dst":[0,0,1,1],"src":[0.8418,0.25,0.1582,0.5]}]})")},
      {"input's own empty framing: global layout, x 0, zoom 1, built-in halves", {{"layout", "split"}, {"x", 1},
       {"zoom", 3}, {"split", {{"a", {{"x", 1}}}, {"divider", false}}}},
       {{"portrait", json::object()}},
       json::parse(R"({"bars":[[0,0.49896,1,0.00208]],"blur":null,
                       "parts":[{"dst":[0,0,1,0.5],"src":[0,0.1063,0.49828,0.7874]},
                                {"dst":[0,0.5,1,0.5],"src":[0.50172,0.1063,0.49828,0.7874]}]})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exact equality works because the results are rounded to five decimals, and because
    // nlohmann::json treats 0 and 0.0 as equal. That second point hides the number type, so the
    // written text gets its own check after the loop.
    const json got = parts1080(framingOf(c.portrait, c.input));
    EXPECT_EQ(got, c.want) << got.dump();
  }
  // Written out with sorted keys, as the engine receives it.
  EXPECT_EQ(parts1080(framingOf(json::object())).dump(),
            R"({"bars":[],"blur":null,"parts":[{"dst":[0.0,0.0,1.0,1.0],"src":[0.3418,0.0,0.31641,1.0]}]})");
}

// An amount of 0 must give the same single part as the crop layout, with no bar left over. The
// amount is set by hand because it is not read from the settings.
TEST(PortraitPicture, SplitClosedAndBarThickness) {
  PortraitFraming f = framingOf({{"layout", "split"}});
  f.splitAmount = 0;
  const json closed = parts1080(f);
  ASSERT_EQ(closed["parts"].size(), 1u);
  EXPECT_EQ(closed["parts"][0]["dst"], json::parse("[0,0,1,1]"));
  EXPECT_EQ(closed["parts"][0]["src"], json::parse("[0.3418,0,0.31641,1]"));  // the main framing
  EXPECT_TRUE(closed["bars"].empty());
  // A 720-wide frame draws a 3-pixel bar.
  const json small = buildPortraitParts(1920, 1080, 720, 1280, framingOf({{"layout", "split"}}));
  // The height is stored as a rounded fraction: 3 / 1280 becomes 0.00234, which is 2.9952 pixels
  // again, hence the tolerance of 0.01.
  EXPECT_NEAR(small["bars"][0][3].get<double>() * 1280, 3, 0.01);
}

// The box is in whole pixels and keeps 43 pixels from the side it sits at: 627 + 410 + 43 = 1080.
// The vertical margins differ, 269 pixels above at the top but 1920 - 759 - 547 = 614 below at the
// bottom. An unknown corner name falls back to "br".
TEST(PortraitPicture, InsetBoxByCorner) {
  PortraitInset in;
  EXPECT_EQ(pipBox(1080, 1920, in), (PortraitRect{627, 759, 410, 547}));
  in.corner = "tl";
  EXPECT_EQ(pipBox(1080, 1920, in), (PortraitRect{43, 269, 410, 547}));
  EXPECT_EQ(framingOf({{"layout", "pip"}, {"pip", {{"corner", "middle"}}}}).inset.corner, "br");
}

TEST(PortraitPicture, SettingsReadLeniently) {
  struct Case {
    const char* name;
    json portrait;
    std::string layout;
    std::string size;
    int32_t bitrate;
    double x;
    double zoom;
  };
  // The rows separate two outcomes. A finite number out of range is clamped, so 50000 becomes
  // 20000, while a wrong type, a non-finite number or an unknown name gives the default. Only the
  // bitrate also accepts text, using its leading number.
  const Case cases[] = {
      {"missing", nullptr, "crop", "1080", 6000, 0, 1},
      {"not an object", json::array({1, 2}), "crop", "1080", 6000, 0, 1},
      {"layout Crop", {{"layout", "Crop"}}, "crop", "1080", 6000, 0, 1},
      {"layout split", {{"layout", "split"}}, "split", "1080", 6000, 0, 1},
      {"size 720 as a number", {{"size", 720}}, "crop", "1080", 6000, 0, 1},
      {"size \"720\"", {{"size", "720"}}, "crop", "720", 6000, 0, 1},
      {"bitrate as text", {{"bitrate", "2500.6"}}, "crop", "1080", 2501, 0, 1},
      {"bitrate text with letters", {{"bitrate", "  3000kbps"}}, "crop", "1080", 3000, 0, 1},
      {"bitrate too high", {{"bitrate", 50000}}, "crop", "1080", 20000, 0, 1},
      {"bitrate too low", {{"bitrate", 10}}, "crop", "1080", 1000, 0, 1},
      {"bitrate half rounds away", {{"bitrate", 2500.5}}, "crop", "1080", 2501, 0, 1},
      {"bitrate not a number", {{"bitrate", "fast"}}, "crop", "1080", 6000, 0, 1},
      {"bitrate text beyond a double", {{"bitrate", "1e999"}}, "crop", "1080", 6000, 0, 1},
      {"huge framing clamped", {{"x", 1e300}, {"zoom", -1e300}}, "crop", "1080", 6000, 1, 1},
      {"NaN framing gives defaults", {{"x", std::numeric_limits<double>::quiet_NaN()},
                                      {"zoom", std::numeric_limits<double>::infinity()}}, "crop", "1080", 6000, 0, 1},
      {"wrong types", {{"x", true}, {"zoom", json::array()}, {"layout", 3}}, "crop", "1080", 6000, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PortraitSettings s = readPortraitSettings(c.portrait);
    EXPECT_EQ(s.layout, c.layout);
    EXPECT_EQ(s.size, c.size);
    EXPECT_EQ(s.bitrate, c.bitrate);
    EXPECT_DOUBLE_EQ(s.x, c.x);
    EXPECT_DOUBLE_EQ(s.zoom, c.zoom);
    EXPECT_FALSE(s.enabled);
    EXPECT_DOUBLE_EQ(s.splitAmount, 1);
  }
  // A half that is not an object keeps its built-in framing, so the top half stays at x -1.
  const PortraitSettings on = readPortraitSettings({{"enabled", true}, {"record", 1}, {"split", {{"a", "x"}, {"divider", 0}}}});
  EXPECT_TRUE(on.enabled);
  EXPECT_FALSE(on.record);  // only the boolean true
  EXPECT_DOUBLE_EQ(on.a.x, -1);
  EXPECT_TRUE(on.divider);  // only a boolean changes it
  EXPECT_EQ(portraitSize("720"), (std::pair<int32_t, int32_t>{720, 1280}));
  EXPECT_EQ(portraitSize("1080p"), (std::pair<int32_t, int32_t>{1080, 1920}));
}

// Saving must lose nothing and must settle at once: reading the written settings and writing them
// again gives the same JSON. The split amount belongs to the running picture and must stay out of
// the saved form.
TEST(PortraitPicture, SettingsWrittenBackReadTheSame) {
  const json written = portraitSettingsToJson(readPortraitSettings(
      {{"enabled", true}, {"layout", "pip"}, {"bitrate", 4000}, {"pip", {{"corner", "tl"}, {"size", 0.5}}}}));
  EXPECT_FALSE(written.contains("splitAmount"));
  EXPECT_EQ(written["bitrate"], 4000);
  EXPECT_EQ(written["pip"]["corner"], "tl");
  // Values that were not given are written out with their defaults.
  EXPECT_EQ(written["split"]["a"]["zoom"], 1.27);
  EXPECT_EQ(portraitSettingsToJson(readPortraitSettings(written)), written);
}

TEST(PortraitPicture, PunchZoom) {
  PortraitFraming right = framingOf({{"x", 1}});
  // The middle of the crop is what is kept. It lies 0.3418 right of centre; at zoom 1.12 the crop
  // is 0.28251 wide and can travel 0.35875, so x becomes 0.3418 / 0.35875 = 0.95275.
  PortraitFraming p = applyPunchZoom(right, 1.12, 1920, 1080, 1080, 1920);
  EXPECT_NEAR(p.zoom, 1.12, 1e-12);
  EXPECT_NEAR(p.x, 0.95275, 0.000005);  // the crop stays against the right edge
  // A factor this close to 1 counts as no punch-in and leaves the framing exactly as it was.
  p = applyPunchZoom(right, 1.0001, 1920, 1080, 1080, 1920);
  EXPECT_DOUBLE_EQ(p.zoom, 1);
  EXPECT_DOUBLE_EQ(p.x, 1);

  PortraitFraming blur = framingOf({{"layout", "blur"}, {"zoom", 2}, {"x", 0.5}});
  p = applyPunchZoom(blur, 1.12, 1920, 1080, 1080, 1920);
  EXPECT_NEAR(p.zoom, 2.24, 1e-12);
  EXPECT_DOUBLE_EQ(p.x, 0.5);
  // The product is limited to zoom 4, since 3.8 * 1.12 would be 4.256.
  EXPECT_DOUBLE_EQ(applyPunchZoom(framingOf({{"zoom", 3.8}}), 1.12, 1920, 1080, 1080, 1920).zoom, 4);
  EXPECT_DOUBLE_EQ(applyPunchZoom(right, 1.12, 0, 0, 1080, 1920).zoom, 1);

  // A split zooms both halves about their own middles.
  PortraitFraming split = applyPunchZoom(framingOf({{"layout", "split"}}), 1.2, 1920, 1080, 1080, 1920);
  EXPECT_NEAR(split.a.zoom, 1.27 * 1.2, 1e-12);
  EXPECT_NEAR(split.b.zoom, 1.27 * 1.2, 1e-12);
  // The crop's middle stays where it was, so a half against the edge moves inward.
  const PortraitRect before = portraitCropRect(1920, 1080, 1.125, -1, 0, 1.27);
  const PortraitRect after = portraitCropRect(1920, 1080, 1.125, split.a.x, split.a.y, split.a.zoom);
  EXPECT_NEAR(before[0] + before[2] / 2, after[0] + after[2] / 2, 1e-9);
  // The built-in halves mirror each other, so their shifts must too.
  EXPECT_NEAR(split.b.x, -split.a.x, 1e-12);
}

// A zero size on either side, source or frame, must give the empty description in all four layouts
// instead of a division by zero.
TEST(PortraitPicture, NoPictureWithoutSizes) {
  for (const char* layout : {"crop", "blur", "split", "pip"}) {
    EXPECT_EQ(buildPortraitParts(0, 0, 1080, 1920, framingOf({{"layout", layout}})), emptyPortraitParts()) << layout;
    EXPECT_EQ(buildPortraitParts(1920, 1080, 0, 1920, framingOf({{"layout", layout}})), emptyPortraitParts()) << layout;
  }
  EXPECT_EQ(emptyPortraitParts().dump(), R"({"bars":[],"blur":null,"parts":[]})");
  // A framing that a tracker left non-finite still gives numbers, never nulls, in the text.
  PortraitFraming bad;
  bad.x = std::numeric_limits<double>::quiet_NaN();
  bad.zoom = std::numeric_limits<double>::infinity();
  // The NaN x is taken as 0 and the infinite zoom as 1, which is the default crop again.
  EXPECT_EQ(parts1080(bad)["parts"][0]["src"], json::parse("[0.3418,0,0.31641,1]"));
}

// Landscape is the default: a destination without "picture", or one that is not an object, is not
// a portrait one.
TEST(PortraitPicture, PortraitDestinations) {
  EXPECT_TRUE(isPortraitDestination({{"picture", "portrait"}}));
  EXPECT_FALSE(isPortraitDestination({{"picture", "landscape"}}));
  EXPECT_FALSE(isPortraitDestination(json::object()));
  EXPECT_FALSE(isPortraitDestination("portrait"));
}

}  // namespace
}  // namespace tavonel::portrait
