// Composites of Mix, graphic and Layers inputs: what each builds, and that only changes are sent.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/session/composites.h"
#include "app/session/tests/input_record.h"

using nlohmann::json;
using tavonel::Input;

namespace {

// Feeds hand-built inputs to syncComposites and compares the commands it hands to a callback with
// expected JSON. Show keeps one AppState and one CompositeState across sync calls, so a later sync
// is judged against what an earlier one sent, while the list of sent commands starts empty each
// time. The last test calls fullFramePart and collectLayerSources directly, with no commands
// involved.
Input input(const std::string& id, const std::string& kind, const std::string& source, json settings = json::object()) {
  return tvtest::inputRecord(id, kind, std::move(settings), source);
}

// A and B always take indexes 0 and 1, so the first input a test adds sits at index 2.
struct Show {
  tavonel::AppState app;
  tavonel::CompositeState state;
  std::vector<json> sent;
  Show() {
    app.inputs.push_back(input("A", "file", "s1"));
    app.inputs.push_back(input("B", "camera", "s2"));
  }
  void sync(double now) {
    sent.clear();
    tavonel::syncComposites(app, state, now, [&](const json& c) { sent.push_back(c); });
  }
};

}  // namespace

TEST(Composites, MixTransitionsAndSelfReferences) {
  struct Row {
    const char* what;
    std::string program;
    tavonel::MixTransition t;
    bool transition;
    double now;
    // Borrowed pointer: the strings built below must outlive the rows.
    const char* parts;
  };
  const char* a = R"({"clip":[0,0,1,1],"fit":true,"opacity":1.0,"rect":[0,0,1,1],"src":"s1"})";
  // The comparison is on dumped text, so keys stand in alphabetical order and 1.0 differs from 1.
  auto withB = [](const std::string& clip, double opacity) {
    return R"({"clip":)" + clip + R"(,"fit":true,"opacity":)" + json(opacity).dump() + R"(,"rect":[0,0,1,1],"src":"s2"})";
  };
  const std::string half = "[" + std::string(a) + "," + withB("[0,0,0.5,1]", 1.0) + "]";
  // 0.5 s into 2 s is a quarter: the strip is 0.25 wide and starts at 1 - 0.25 = 0.75, growing
  // from the right edge.
  const std::string reverse = "[" + std::string(a) + "," + withB("[0.75,0,0.25,1]", 1.0) + "]";
  const std::string fade = "[" + std::string(a) + "," + withB("[0,0,1,1]", 0.0) + "]";
  const std::string only = "[" + std::string(a) + "]";
  const Row rows[] = {
      {"program names the mix itself", "M", {}, false, 0, "[]"},
      {"plain program", "A", {}, false, 0, only.c_str()},
      {"halfway through a 1 s wipe", "B", {"A", "B", 10, 1, "wipe"}, true, 10.5, half.c_str()},
      {"a quarter into a reverse wipe", "B", {"A", "B", 10, 2, "wipeReverse"}, true, 10.5, reverse.c_str()},
      {"first frame of a fade", "B", {"A", "B", 10, 1, "fade"}, true, 10, only.c_str()},
      {"a fade at 0.004 is present at opacity 0", "B", {"A", "B", 10, 1, "fade"}, true, 10.004, fade.c_str()},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Show s;
    s.app.inputs.push_back(input("M", "mix", "s9", {{"mix", {{"program", r.program}}}}));
    // Transitions are keyed by the input's id, M, while the command carries its source id, s9.
    if (r.transition) s.state.mixTransitions["M"] = r.t;
    s.sync(r.now);
    // A and B yield no command of their own. A mix without parts still sends one, with an empty
    // list.
    ASSERT_EQ(s.sent.size(), 1u);
    EXPECT_EQ(s.sent[0]["cmd"], "composite_set");
    EXPECT_EQ(s.sent[0]["id"], "s9");
    EXPECT_EQ(s.sent[0]["parts"].dump(), r.parts);
    EXPECT_EQ(s.sent[0]["bg"], json({0, 0, 0, 1}));
  }
}

TEST(Composites, GraphicsAndLayers) {
  Show s;
  s.app.inputs.push_back(input("G", "gfxin", "s7", {{"gfxId", "g1"}, {"bg", "transparent"}}));
  // Two of the six entries survive: the hidden one, the reference to L itself, the plain string
  // and the unknown "x:" prefix are dropped. Opacity 3 is clamped to 1.0, and absent x, y, w and h
  // become 0, 0, 1 and 1.
  s.app.inputs.push_back(input("L", "layers", "s8",
                               {{"layers",
                                 {{{"src", "g:g2"}, {"x", 0.5}, {"opacity", 3}, {"mode", "stretch"}},
                                  {{"src", "i:A"}, {"visible", false}},
                                  {{"src", "i:L"}},
                                  {{"src", "i:B"}, {"fit", false}, {"w", 0.25}},
                                  "not a layer",
                                  {{"src", "x:other"}}}}}));
  s.sync(0);
  ASSERT_EQ(s.sent.size(), 2u);
  EXPECT_EQ(s.sent[0].dump(),
            R"({"cmd":"composite_set","id":"s7","parts":[{"fit":true,"opacity":1.0,"rect":[0,0,1,1],"src":"gfxlay:g1"}]})");
  EXPECT_EQ(s.sent[1]["parts"].dump(),
            R"([{"fit":true,"opacity":1.0,"rect":[0.5,0.0,1.0,1.0],"src":"gfxlay:g2","stretch":true},)"
            R"({"fit":false,"opacity":1.0,"rect":[0.0,0.0,0.25,1.0],"src":"s2","stretch":false}])");
  EXPECT_FALSE(s.sent[1].contains("bg"));  // Layers are transparent
}

TEST(Composites, OnlyChangesAreSentAndRemovedOnesGetNull) {
  Show s;
  s.app.inputs.push_back(input("M", "mix", "s9", {{"mix", {{"program", "A"}}}}));
  s.app.inputs.push_back(input("G", "gfxin", "s7", {{"gfxId", "g#1"}}));
  s.sync(0);
  EXPECT_EQ(s.sent.size(), 2u);
  // The graphic's s7 comes before the mix's s9 although M was added first, so commands don't
  // follow the order of the inputs.
  EXPECT_EQ(s.sent[0]["parts"][0]["src"], "gfxlay:g#1");  // a "#" inside an id is no background mark
  s.sync(1);
  EXPECT_TRUE(s.sent.empty());
  s.app.inputs[2].settings["mix"]["program"] = "B";
  // Drops G, the last input; its s7 was sent earlier, so it now needs a null to clear it.
  s.app.inputs.pop_back();
  s.sync(2);
  ASSERT_EQ(s.sent.size(), 2u);
  EXPECT_EQ(s.sent[0].dump(), R"({"cmd":"composite_set","id":"s7","parts":null})");
  EXPECT_EQ(s.sent[1]["parts"][0]["src"], "s2");
  // A new engine process: every composite again.
  s.state.lastSent.clear();
  // One command, for M: with lastSent emptied, nothing recalls s7, so no null is sent for it
  // again.
  s.sync(3);
  EXPECT_EQ(s.sent.size(), 1u);
}

TEST(Composites, FullFramePartsAndLayerSourcesToAnyDepth) {
  tavonel::AppState app;
  app.inputs.push_back(input("mix", "mix", "s0"));
  app.inputs.push_back(input("cam", "camera", "s1"));
  Input missing = input("gone", "file", "s2");
  missing.mediaMissing = true;
  app.inputs.push_back(missing);
  // Refers into app.inputs, so use it before the later push_back calls, which may move the
  // elements.
  const Input& self = app.inputs[0];
  const json part = tavonel::fullFramePart(app, self, "cam", 0.5, {0, 0, 0.25, 1});
  // Compared as JSON values, not text, so 0 and 0.0 count as equal here.
  EXPECT_EQ(part, json({{"src", "s1"}, {"rect", {0, 0, 1, 1}}, {"opacity", 0.5}, {"fit", true},
                        {"clip", {0, 0, 0.25, 1}}}));
  EXPECT_TRUE(tavonel::fullFramePart(app, self, "mix", 1, {0, 0, 1, 1}).is_null());
  EXPECT_TRUE(tavonel::fullFramePart(app, self, "gone", 1, {0, 0, 1, 1}).is_null());
  EXPECT_TRUE(tavonel::fullFramePart(app, self, "nobody", 1, {0, 0, 1, 1}).is_null());

  // A shows B, B shows C and D (hidden) and a graphic, C shows A again.
  auto layers = [](json list) { return json{{"kind", "layers"}, {"layers", std::move(list)}}; };
  app.inputs.push_back(input("A", "layers", "sA", layers(json::array({{{"src", "i:B"}}}))));
  app.inputs.push_back(input("B", "layers", "sB",
                             layers(json::array({{{"src", "i:C"}}, {{"src", "i:D"}, {"visible", false}},
                                                 {{"src", "gfx:1"}}}))));
  app.inputs.push_back(input("C", "layers", "sC", layers(json::array({{{"src", "i:A"}}}))));
  app.inputs.push_back(input("D", "camera", "sD"));
  // The set holds source ids, while layers refer to input ids. It starts with sA and is extended
  // in place; the loop A, B, C, A must still end. Hidden D and the graphic add nothing.
  std::set<std::string> sources{"sA"};
  tavonel::collectLayerSources(app, sources);
  EXPECT_EQ(sources, (std::set<std::string>{"sA", "sB", "sC"}));
}
