// The shapes record and the feed document: what a new shape gets, the follow-mode choice, the repair
// the editor applies to what a project holds, whether a document does anything, and a selection that
// survives automatic shapes coming and going.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/feed/document.h"
#include "app/models/feed/region.h"

using namespace tavonel::ui;
using nlohmann::json;

TEST(RegionRecord, LabelsIconsAndShapes) {
  EXPECT_EQ(regionTypeLabel("blur"), "Blur");
  EXPECT_EQ(regionTypeLabel("pixelate"), "Pixelate");
  EXPECT_EQ(regionTypeLabel("solid"), "Cover");
  // An unknown type still gets a usable label, and its icon is the one of the "solid" type.
  EXPECT_EQ(regionTypeLabel(""), "Shape");
  EXPECT_EQ(regionTypeIcon("blur"), 50);
  EXPECT_EQ(regionTypeIcon("pixelate"), 65);
  EXPECT_EQ(regionTypeIcon("solid"), 83);
  EXPECT_EQ(regionTypeIcon("?"), 83);
  // A vector comparison, so the order of the shapes is checked as well as their names.
  EXPECT_EQ(regionShapes(), (std::vector<std::pair<std::string, std::string>>{{"rect", "Rectangle"},
                                                                               {"rounded", "Rounded"},
                                                                               {"ellipse", "Ellipse"},
                                                                               {"triangle", "Triangle"},
                                                                               {"diamond", "Diamond"}}));
}

TEST(RegionRecord, NewShapesStepAcrossThePictureAndStopAtItsEdge) {
  json regions = json::array();
  // The numbers read as size 0.16 by 0.30, then start 0.42, 0.18. The list passed in grows by one
  // each time, and the third shape lands 0.08 further on both ways: 0.50, 0.26.
  for (int i = 0; i < 3; ++i) regions.push_back(newRegion("blur", 0.16, 0.30, 0.42, 0.18, regions));
  EXPECT_NEAR(regions[2]["x"].get<double>(), 0.50, 1e-9);
  EXPECT_NEAR(regions[2]["y"].get<double>(), 0.26, 1e-9);
  EXPECT_EQ(regions[0]["shape"], "ellipse");
  EXPECT_TRUE(regions[0]["opacity"].is_number_integer());
  EXPECT_EQ(regions[0]["follow"], "face");
  EXPECT_EQ(regions[0]["track"], false);
  EXPECT_FALSE(regions[0].contains("keepSize"));

  json twenty = json::array();
  // Empty objects are enough here, since the place of a new shape follows from how many there are.
  for (int i = 0; i < 20; ++i) twenty.push_back(json::object());
  const json edge = newRegion("solid", 0.16, 0.30, 0.42, 0.18, twenty);
  // The position is held at one minus the size: 1 - 0.16 and 1 - 0.30, so the shape ends exactly
  // at the picture's edge.
  EXPECT_NEAR(edge["x"].get<double>(), 0.84, 1e-9);
  EXPECT_NEAR(edge["y"].get<double>(), 0.70, 1e-9);
  // Also a blur, yet not an ellipse like the one above, so the type alone does not decide the
  // shape.
  EXPECT_EQ(newRegion("blur", 0.3, 0.3, 0, 0, json::array())["shape"], "rect");

  // The feed editor's own: 0.35, 0.40, 0.45 ... and from the seventh on 0.65.
  json list = json::array();
  // Steps of 0.05 that stop at 0.65, where a shape 0.3 wide ends at 0.95.
  const std::vector<double> expected{0.35, 0.40, 0.45, 0.50, 0.55, 0.60, 0.65, 0.65};
  for (double want : expected) {
    const json r = feedNewRegion("pixelate", list);
    EXPECT_NEAR(r["x"].get<double>(), want, 1e-6);
    EXPECT_EQ(r["x"], r["y"]);
    EXPECT_EQ(r["shape"], "rect");
    EXPECT_EQ(r["w"], 0.3);
    list.push_back(r);
  }
}

TEST(RegionRecord, FollowModeIsOneChoiceOfThree) {
  EXPECT_EQ(regionMode(json::object()), "still");
  EXPECT_EQ(regionMode(json{{"track", true}}), "object") << "no follow reads as an object";
  EXPECT_EQ(regionMode(json{{"track", true}, {"follow", "face"}}), "face");
  // A track that is not a real boolean counts as off, whatever follow says.
  EXPECT_EQ(regionMode(json{{"track", "yes"}, {"follow", "face"}}), "still");
  json r{{"track", true}, {"follow", "object"}};
  ASSERT_TRUE(writeRegionMode(r, "face"));
  EXPECT_EQ(r, (json{{"track", true}, {"follow", "face"}}));
  ASSERT_TRUE(writeRegionMode(r, "still"));
  EXPECT_EQ(r, (json{{"track", false}, {"follow", "face"}})) << "still keeps the stored follow";
  // An unknown mode is refused through the return value.
  EXPECT_FALSE(writeRegionMode(r, "other"));
}

TEST(FeedDocument, DefaultIsExact) {
  const json expected = json::parse(R"({"enabled": false,
    "grade": {"lift": {"x": 0, "y": 0, "m": 0}, "gamma": {"x": 0, "y": 0, "m": 0}, "gain": {"x": 0, "y": 0, "m": 0},
              "contrast": 1, "pivot": 0.5, "saturation": 1, "temp": 0, "tint": 0},
    "chroma": {"on": false, "color": "#00b140", "similarity": 0.4, "smoothness": 0.1, "spill": 0.15},
    "regions": []})");
  const json d = defaultFeedDoc();
  EXPECT_EQ(d, expected);
  // The comparison above takes 1 and 1.0 as equal; the dumped text tells them apart, so it also
  // fixes which defaults are written as whole numbers.
  EXPECT_EQ(d.dump(), expected.dump());
  EXPECT_TRUE(d["grade"]["contrast"].is_number_integer());
  EXPECT_TRUE(d["grade"]["pivot"].is_number_float());
  EXPECT_TRUE(d["grade"]["lift"]["x"].is_number_integer());
}

// Each row is a damaged or partial project and what the repair must make of it. The repair works
// at several depths: a bad fx, grade, wheel or region is replaced or dropped at its own level,
// except that a bad lift takes the whole grade with it.
TEST(FeedDocument, RepairTable) {
  struct Case {
    const char* what;
    const char* settings;
    std::function<void(const json& fx)> check;
  };
  const json D = defaultFeedDoc();
  const std::vector<Case> cases{
      {"no fx", R"({})", [&](const json& fx) { EXPECT_EQ(fx, D); }},
      {"fx a number", R"({"fx": 3})", [&](const json& fx) { EXPECT_EQ(fx, D); }},
      {"fx a text", R"({"fx": "x"})", [&](const json& fx) { EXPECT_EQ(fx, D); }},
      {"lift not an object: the whole grade goes", R"({"fx": {"grade": {"lift": 2, "contrast": 1.4}}})",
       [&](const json& fx) { EXPECT_EQ(fx["grade"], D["grade"]); }},
      {"gamma not an object: only gamma", R"({"fx": {"grade": {"lift": {"x": 0.1}, "gamma": 5, "contrast": 1.4}}})",
       [&](const json& fx) {
         EXPECT_EQ(fx["grade"]["gamma"], D["grade"]["gamma"]);
         // The neighbouring wheel keeps its single field; y and m are not filled in.
         EXPECT_EQ(fx["grade"]["lift"], (json{{"x", 0.1}}));
         EXPECT_EQ(fx["grade"]["contrast"], 1.4);
       }},
      {"a wheel with x alone stays", R"({"fx": {"grade": {"lift": {"x": 0}, "gain": {"x": 0.2}}}})",
       [&](const json& fx) {
         EXPECT_EQ(fx["grade"]["gain"], (json{{"x", 0.2}}));
         // The missing y stays missing in the document and is supplied on reading.
         EXPECT_EQ(feedNum(fx["grade"]["gain"], "y", 0), 0);
       }},
      {"a wheel without x is replaced", R"({"fx": {"grade": {"lift": {"x": 0}, "gain": {"y": 0.2}}}})",
       [&](const json& fx) { EXPECT_EQ(fx["grade"]["gain"], D["grade"]["gain"]); }},
      {"pivot filled, a present one kept", R"({"fx": {"grade": {"lift": {"x": 0}, "pivot": 0.7}}})",
       [&](const json& fx) {
         EXPECT_EQ(fx["grade"]["pivot"], 0.7);
         // The other missing grade values are filled from the default next to the one that was
         // kept.
         EXPECT_EQ(fx["grade"]["saturation"], 1);
       }},
      {"a grade of strings is kept as it is", R"({"fx": {"grade": {"lift": {"x": "a"}, "contrast": "hi"}}})",
       [&](const json& fx) {
         EXPECT_EQ(fx["grade"]["contrast"], "hi");
         // Wrong types inside a grade survive the repair, so code that reads them must go through
         // feedNum, which falls back to 1 here.
         EXPECT_EQ(feedNum(fx["grade"], "contrast", 1), 1);
       }},
      {"chroma left as it is", R"({"fx": {"chroma": {"on": true}}})",
       [&](const json& fx) { EXPECT_EQ(fx["chroma"], (json{{"on", true}})); }},
      {"chroma not an object", R"({"fx": {"chroma": []}})", [&](const json& fx) { EXPECT_EQ(fx["chroma"], D["chroma"]); }},
      {"regions an object", R"({"fx": {"regions": {}}})", [&](const json& fx) { EXPECT_EQ(fx["regions"], json::array()); }},
      {"region gets shape and track, keeps the rest", R"({"fx": {"regions": [{"x": 0.2}]}})",
       [&](const json& fx) { EXPECT_EQ(fx["regions"][0], (json{{"x", 0.2}, {"shape", "rect"}, {"track", false}})); }},
      {"a null region becomes shape and track", R"({"fx": {"regions": [null, {"shape": "ellipse", "track": true}]}})",
       [&](const json& fx) {
         // The box is not filled in; a reader has to supply its own position and size.
         EXPECT_EQ(fx["regions"][0], (json{{"shape", "rect"}, {"track", false}}));
         EXPECT_EQ(fx["regions"][1], (json{{"shape", "ellipse"}, {"track", true}}));
       }},
      {"a number in the list is taken out", R"({"fx": {"regions": [4, {"x": 0}, "s"]}})",
       [&](const json& fx) {
         // Asserted rather than expected, because the next line indexes the list.
         ASSERT_EQ(fx["regions"].size(), 1u);
         EXPECT_EQ(fx["regions"][0]["x"], 0);
       }},
      {"flags and other keys untouched", R"({"fx": {"enabled": true, "shapesOff": 1, "autoFaces": "blur", "z": 2}})",
       [&](const json& fx) {
         EXPECT_EQ(fx["enabled"], true);
         EXPECT_EQ(fx["shapesOff"], 1);
         EXPECT_EQ(fx["autoFaces"], "blur");
         // A key the editor does not know must survive too, or opening a project would lose data.
         EXPECT_EQ(fx["z"], 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json settings = json::parse(c.settings);
    json& fx = feedDoc(settings);
    // The result is the stored document and not a copy, so edits through it land in the settings.
    EXPECT_EQ(&fx, &settings["fx"]);
    c.check(settings["fx"]);
    const json once = settings;
    // Repairing again must be harmless, or a project would change each time its document is
    // fetched.
    feedDoc(settings);
    EXPECT_EQ(settings, once) << "a second repair changes nothing";
  }
}

// Tells values that alter the picture from those that do not. A pivot of 0.7 with contrast at 1
// has no effect, 1.0 equals the default 1, a text in place of a tint counts as a change, and "on"
// must be a real boolean.
TEST(FeedDocument, ActiveTable) {
  struct Case {
    const char* fx;
    bool active;
  };
  const std::vector<Case> cases{
      {R"({})", false},
      {R"({"grade": {"lift": {"x": 0}, "pivot": 0.7}})", false},
      {R"({"grade": {"lift": {"x": 0}, "contrast": 1.0}})", false},
      {R"({"grade": {"lift": {"x": 0}, "contrast": 1.2}})", true},
      {R"({"grade": {"lift": {"x": 0}, "gain": {"x": 0, "m": -0.1}}})", true},
      {R"({"grade": {"lift": {"x": 0}, "tint": "warm"}})", true},
      {R"({"chroma": {"on": true}})", true},
      {R"({"chroma": {"on": "yes"}})", false},
      {R"({"regions": [{}], "shapesOff": true})", true},
      // Hiding every face stays on with no face in shot yet.
      {R"({"autoFaces": "blur"})", true},
      {R"({"autoFaces": ""})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fx);
    json settings{{"fx", json::parse(c.fx)}};
    // Goes through the repair first, so each row needs just the fields it is about.
    EXPECT_EQ(feedDocActive(feedDoc(settings)), c.active);
  }
}

TEST(FeedDocument, SelectionKeysFollowTheirShape) {
  json regions = json::parse(R"([{"auto": true, "aid": "af1_0"}, {"type": "blur"}, {"auto": true, "aid": "af1_1"},
                                  {"type": "solid"}])");
  // Both keys are taken once and looked up after every edit below: one for the operator's "solid"
  // shape, one for the automatic shape "af1_1".
  const RegionKey own = regionKeyAt(regions, 3), face = regionKeyAt(regions, 2);
  EXPECT_EQ(regionIndexOf(regions, own), 3);
  EXPECT_EQ(regionIndexOf(regions, face), 2);
  regions.erase(0);  // a face left the picture
  EXPECT_EQ(regionIndexOf(regions, own), 2);
  EXPECT_EQ(regionIndexOf(regions, face), 1);
  regions.insert(regions.begin(), json{{"auto", true}, {"aid", "af1_2"}});  // another came in
  EXPECT_EQ(regionIndexOf(regions, own), 3);
  regions.erase(2);  // the selected face went
  EXPECT_EQ(regionIndexOf(regions, face), -1);
  // An index past the end gives a key that matches nothing, not an error.
  EXPECT_EQ(regionIndexOf(regions, regionKeyAt(regions, 9)), -1);
  regions.push_back(json{{"type", "blur"}});  // a one-shot face shape added at the end
  EXPECT_EQ(regionIndexOf(regions, own), 2);
  const RegionKey first = regionKeyAt(regions, 1);
  regions.erase(1);  // an own shape taken away elsewhere
  // Two wrong answers are ruled out: the other "blur" now at index 2, and the "solid" shape that
  // slid into index 1.
  EXPECT_EQ(regionIndexOf(regions, first), -1);
}
