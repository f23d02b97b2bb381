/*
 * Tests the picture registry, the reading of composites as layers, the fit geometry and the
 * painting, the last by running ImGui frames and reading back their draw data. drawnWith turns the
 * draw commands of a frame into a list of quads. Show bundles an app with two inputs, a registry
 * and a map that plays the engine's pictures, and hands them to drawLayerPictures. Textures are
 * plain numbers cast to handles, so an expectation tells by the number which picture was painted
 * and where it came from.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/layer_pictures/layer_pictures.h"
#include "app/session/app_state.h"
#include "app/session/tests/input_record.h"
#include "app/ui/kit/tests/view_harness.h"

namespace {

using namespace tavonel::ui;
using nlohmann::json;
using tavonel::AppState;
using tavonel::Input;

// Zero would give a null handle, which the registry and the painter read as no picture, so the
// tests use other numbers.
ImTextureID tex(intptr_t n) { return reinterpret_cast<ImTextureID>(n); }

Input input(const std::string& id, const std::string& kind, json settings = json::object(), const std::string& source = "") {
  return tvtest::inputRecord(id, kind, std::move(settings), source, id);
}

// Pictures drawn in one frame, in draw order, with their tint: one per quad, as ImGui merges the images
// of one texture and clip rectangle into one command.
struct Drawn {
  ImTextureID texture;
  // Taken from the vertices, before clipping: a box that reaches past its clip rectangle is
  // reported in full.
  ImVec2 min, max;
  ImU32 tint;
};
std::vector<Drawn> drawnWith(mwtest::Harness& h, const std::function<void(ImDrawList*)>& paint) {
  h.frame([&] { mwtest::inWindow("##t", [&] { paint(ImGui::GetWindowDrawList()); }); });
  // ImGui's draw data stays valid only until the next frame starts, so what the tests need is
  // copied out here.
  std::vector<Drawn> out;
  ImDrawData* dd = ImGui::GetDrawData();
  for (int i = 0; i < dd->CmdListsCount; ++i) {
    const ImDrawList* dl = dd->CmdLists[i];
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
      // Callback entries carry no geometry, and commands on the font texture are text and plain
      // filled shapes such as a window background.
      if (cmd.UserCallback || cmd.TextureId == ImGui::GetIO().Fonts->TexID) continue;
      // An image is two triangles, six indices. Two images merged into one command give twelve
      // indices and so two entries.
      for (unsigned q = 0; q + 6 <= cmd.ElemCount; q += 6) {
        Drawn d{cmd.TextureId, {FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX}, 0};
        for (unsigned e = q; e < q + 6; ++e) {
          // Indices count from the command's VtxOffset, and its own indices begin at IdxOffset;
          // with either left out, a later command could read the vertices of an earlier one.
          const ImDrawVert& v = dl->VtxBuffer[static_cast<int>(cmd.VtxOffset + dl->IdxBuffer[static_cast<int>(cmd.IdxOffset + e)])];
          d.min = ImVec2(std::min(d.min.x, v.pos.x), std::min(d.min.y, v.pos.y));
          d.max = ImVec2(std::max(d.max.x, v.pos.x), std::max(d.max.y, v.pos.y));
          // The corners of an image share one tint, so the last one read stands for the quad.
          d.tint = v.col;
        }
        out.push_back(d);
      }
    }
  }
  return out;
}

// The tolerance allows for float rounding and for shortened expected values, such as 54.68 for
// 54.6875.
void expectNear(ImVec2 a, ImVec2 b, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, 0.01) << what;
  EXPECT_NEAR(a.y, b.y, 0.01) << what;
}

TEST(PictureRegistry, KeysAreExactAndATexturelessPictureIsNoHit) {
  LayerPictures r;
  EXPECT_EQ(r.findSource("never"), nullptr);
  r.setSource("Cam", {tex(5), {0, 0}, {1, 1}, 640, 360});
  ASSERT_NE(r.findSource("Cam"), nullptr);
  EXPECT_EQ(r.findSource("Cam")->width, 640);
  EXPECT_EQ(r.findSource("cam"), nullptr) << "a key differing only in case is another key";
  r.setSource("cam", {tex(6)});
  EXPECT_EQ(r.findSource("Cam")->texture, tex(5));
  // The empty braces make a LayerPic with a null texture, which takes the erase path; "cam" must
  // survive it.
  r.setSource("Cam", {});
  EXPECT_EQ(r.findSource("Cam"), nullptr) << "a set without a texture removes the name";
  EXPECT_EQ(r.findSource("cam")->texture, tex(6));
  r.setSource("cam", {});

  // Unlike a source, a graphic without a texture stays in its table and is hidden by findGraphic;
  // a later set under the same id makes it visible.
  r.setGraphic("g1", {});
  EXPECT_EQ(r.findGraphic("g1"), nullptr);
  r.setGraphic("g1", {tex(7)});
  EXPECT_EQ(r.findGraphic("g1")->texture, tex(7));
  EXPECT_EQ(r.findGraphic("G1"), nullptr);
  r.clearGraphics();
  EXPECT_EQ(r.findGraphic("g1"), nullptr);
}

// Pairs inputs with the list their copy must carry. A program that is a number, a mix that is text
// and an empty graphic id all give an empty list instead of an error, and the file input shows
// that layers of a kind that is no composite are dropped.
TEST(LayerPictures, CompositesReadAsLayers) {
  struct Case {
    Input in;
    json layers;  // the copy's "layers"
  } cases[] = {
      {input("m", "mix", {{"mix", {{"program", "in7"}}}}),
       json::array({{{"src", "i:in7"}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}, {"visible", true}}})},
      {input("m", "mix", {{"mix", {{"program", 7}}}}), json::array()},
      {input("m", "mix", {{"mix", "in7"}}), json::array()},
      {input("g", "gfxin", {{"gfxId", "gfx3"}}),
       json::array({{{"src", "g:gfx3"}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}, {"visible", true}}})},
      {input("g", "gfxin", {{"gfxId", ""}}), json::array()},
      {input("f", "file", {{"layers", json::array({{{"src", "i:x"}}})}}), json::array()},
  };
  for (const Case& c : cases) {
    const Input copy = asLayers(c.in);
    // Compares the whole settings, so a "mix" or "gfxId" key left over in the copy would fail too.
    EXPECT_EQ(copy.settings, json({{"layers", c.layers}})) << c.in.settings.dump();
    EXPECT_EQ(copy.id, c.in.id);
    EXPECT_EQ(copy.kind, c.in.kind);
  }
  // A Layers input must come back unchanged, with its other keys such as "name".
  const Input layers = input("l", "layers", {{"layers", json::array({{{"src", "i:a"}, {"w", 0.5}}})}, {"name", "L"}});
  EXPECT_EQ(asLayers(layers).settings, layers.settings);
  EXPECT_TRUE(isComposite(layers));
  EXPECT_TRUE(isComposite(input("m", "mix")));
  EXPECT_TRUE(isComposite(input("g", "gfxin")));
  EXPECT_FALSE(isComposite(input("c", "gen")));
}

TEST(LayerPictures, FitModeComesFromModeThenTheOlderFitFlag) {
  // A mode of 3 is not text, so the flag decides; a fit of "no" is not a boolean, so the default
  // of true gives "fit".
  const std::pair<json, const char*> cases[] = {
      {json::object(), "fit"},          {{{"mode", "stretch"}}, "stretch"},      {{{"mode", "fill"}}, "fill"},
      {{{"mode", "contain"}}, "fit"},   {{{"mode", "contain"}, {"fit", false}}, "fill"},
      {{{"fit", false}}, "fill"},       {{{"mode", 3}, {"fit", true}}, "fit"},   {{{"fit", "no"}}, "fit"},
  };
  for (const auto& [layer, mode] : cases) EXPECT_EQ(layerFitMode(layer), mode) << layer.dump();
}

TEST(LayerPictures, PicturesAreNarrowedToTheirContentThenFittedFilledOrStretched) {
  // The output's aspect, and so the shape of the cell each sized picture is centred in.
  const float wide = 16.0f / 9.0f;
  struct Case {
    LayerPic pic;
    ImVec2 p1;  // box from (0, 0)
    const char* mode;
    // The expected quad, then the expected part of the texture. For 1080 x 1920 in 160 x 90, the
    // cell keeps 0.5625 / 1.7778 = 0.3164 of U, which is 0.3418 to 0.6582, and the quad is 0.5625
    // * 90 = 50.625 wide, from x 54.6875 to 105.3125.
    ImVec2 q0, q1, uv0, uv1;
  } cases[] = {
      // A 4:3 picture in a 16:9 cell keeps the centred 0.75 of its U range.
      {{tex(1), {0, 0}, {1, 1}, 1440, 1080}, {160, 90}, "stretch", {0, 0}, {160, 90}, {0.125f, 0}, {0.875f, 1}},
      {{tex(1), {0, 0}, {1, 1}, 1920, 1080}, {160, 90}, "stretch", {0, 0}, {160, 90}, {0, 0}, {1, 1}},
      // An atlas cell: the narrowing works inside the cell's own range.
      {{tex(1), {0.5f, 0}, {1, 0.5f}, 1440, 1080}, {160, 90}, "stretch", {0, 0}, {160, 90}, {0.5625f, 0}, {0.9375f, 0.5f}},
      // Fit of 16:9 into a square: full width, 9/16 of the height, centred.
      {{tex(1), {0, 0}, {1, 1}, 1920, 1080}, {160, 160}, "fit", {0, 35}, {160, 125}, {0, 0}, {1, 1}},
      // Fill of the same: the centred 9/16 of U, the whole square covered.
      {{tex(1), {0, 0}, {1, 1}, 1920, 1080}, {160, 160}, "fill", {0, 0}, {160, 160}, {0.21875f, 0}, {0.78125f, 1}},
      // A tall picture fitted into a wide box: full height, centred across.
      {{tex(1), {0, 0}, {1, 1}, 1080, 1920}, {160, 90}, "fit", {54.68f, 0}, {105.31f, 90}, {0.341796f, 0}, {0.658203f, 1}},
      // No size: the output's shape, nothing narrowed.
      {{tex(1), {0, 0}, {1, 1}, 0, 0}, {100, 100}, "fill", {0, 0}, {100, 100}, {0.21875f, 0}, {0.78125f, 1}},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.mode) + " " + std::to_string(c.pic.width) + "x" + std::to_string(c.pic.height);
    const FittedPicture f = fitPicture(c.pic, {0, 0}, c.p1, c.mode, wide);
    ASSERT_TRUE(f.drawn) << what;
    expectNear(f.p0, c.q0, what);
    expectNear(f.p1, c.q1, what);
    expectNear(f.uv0, c.uv0, what);
    expectNear(f.uv1, c.uv1, what);
  }
  // A width of 0.5 is below the minimum of 1, and a negative height fails the same check.
  EXPECT_FALSE(fitPicture({tex(1)}, {0, 0}, {0.5f, 100}, "fit", wide).drawn);
  EXPECT_FALSE(fitPicture({tex(1)}, {0, 0}, {100, -4}, "fit", wide).drawn);
}

TEST(LayerPictures, OpacityTintsArePremultipliedOnlyWithTheBlendState) {
  mwtest::Harness h({400, 300});
  // 0.5 * 255 is 127.5 and the cast drops the fraction, hence 127. Values outside 0 to 1 go to the
  // nearer end.
  const std::pair<float, int> cases[] = {{1.7f, 255}, {-0.2f, 0}, {0.5f, 127}, {1.0f, 255}};
  for (bool blend : {false, true}) {
    // The body is empty because only the callback's place in the command list matters. A lambda
    // without captures converts to the function pointer ImGui takes.
    const ImDrawCallback cb = blend ? static_cast<ImDrawCallback>([](const ImDrawList*, const ImDrawCmd*) {}) : nullptr;
    for (const auto& [o, c] : cases) {
      // A C++17 lambda cannot capture a structured binding, so the value goes through a plain
      // variable.
      const float opacity = o;
      const auto drawn = drawnWith(h, [&](ImDrawList* dl) { drawPicture(dl, tex(9), {10, 10}, {50, 50}, {0, 0}, {1, 1}, opacity, cb); });
      // ImGui adds no image when the alpha of the tint is zero, so there is no quad to look at.
      if (c == 0) {
        EXPECT_TRUE(drawn.empty()) << "fully transparent";
        continue;
      }
      ASSERT_EQ(drawn.size(), 1u);
      const ImU32 want = blend ? IM_COL32(c, c, c, c) : IM_COL32(255, 255, 255, c);
      EXPECT_EQ(drawn[0].tint, want) << "opacity " << opacity << (blend ? " premultiplied" : "");
    }
    // With the blend state a picture sits between its own callback and the reset one.
    h.frame([&] { mwtest::inWindow("##t", [&] { drawPicture(ImGui::GetWindowDrawList(), tex(9), {1, 1}, {9, 9}, {0, 0}, {1, 1}, 1, cb); }); });
    // Counted by hand because drawnWith skips callbacks. ImGui's reset request is a special
    // non-null callback value, so it counts beside the blend callback.
    int callbacks = 0;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; i < dd->CmdListsCount; ++i)
      for (const ImDrawCmd& cmd : dd->CmdLists[i]->CmdBuffer)
        if (cmd.UserCallback) ++callbacks;
    EXPECT_EQ(callbacks, blend ? 2 : 0);
  }
}

// A show of two sources, red and blue, with the engine's pictures of them, drawn in a window of its own.
struct Show {
  mwtest::Harness h{ImVec2(800, 600)};
  AppState app;
  LayerPictures registry;
  std::map<std::string, LayerPic> engine;  // engine pictures by source id
  // Captures this, so a copied Show would still read the map of the first one. The map is read at
  // each call, which lets a test change the engine pictures after construction.
  PictureLookup lookup = [this](const std::string& name) {
    auto it = engine.find(name);
    return it == engine.end() ? LayerPic{} : it->second;
  };
  Show() {
    app.programWidth = 1920;
    app.programHeight = 1080;
    // Red and blue take indexes 0 and 1, so the inputs a test adds start at 2; the nesting test
    // relies on that.
    app.inputs.push_back(input("red", "gen", json::object(), "s1"));
    app.inputs.push_back(input("blue", "gen", json::object(), "s2"));
    engine["s1"] = {tex(101), {0, 0}, {1, 1}, 1920, 1080};
    engine["s2"] = {tex(102), {0, 0}, {1, 1}, 1920, 1080};
  }
  // The reference points into app.inputs, and another add may move the elements. A test that adds
  // several inputs should reach them by index.
  Input& add(Input in) {
    app.inputs.push_back(std::move(in));
    return app.inputs.back();
  }
  // One frame's pictures of `lay` painted between min and max, with the registry's or (withRegistry
  // false) the lookup's alone; `painted` gets the count the painter gives.
  std::vector<Drawn> drawn(const Input& lay, ImVec2 min, ImVec2 max, int* painted = nullptr, bool withRegistry = true) {
    int n = 0;
    auto out = drawnWith(h, [&](ImDrawList* dl) {
      n = drawLayerPictures(dl, app, withRegistry ? &registry : nullptr, lay, min, max, lookup, 0);
    });
    if (painted) *painted = n;
    return out;
  }
};

// Without a mode the layer is fitted, and without an opacity it is opaque.
json layer(const std::string& src, double x = 0, double y = 0, double w = 1, double hgt = 1) {
  return {{"src", src}, {"x", x}, {"y", y}, {"w", w}, {"h", hgt}, {"visible", true}};
}

// Stretching makes the quad equal to the layer's box, so its corners can be checked without
// allowing for the bars a fit leaves.
json stretched(const std::string& src, double x, double y, double w, double hgt) {
  json l = layer(src, x, y, w, hgt);
  l["mode"] = "stretch";
  return l;
}

TEST(LayerPictures, VisibleLayersPaintBackToFrontInTheirBoxes) {
  Show s;
  s.registry.setGraphic("gfx1", {tex(201), {0, 0}, {1, 1}, 1920, 1080});
  s.registry.setGraphic("gfx2", {});
  json hidden = layer("i:red");
  hidden["visible"] = false;
  // Only red, blue and gfx1 can paint. The others are a graphic without a texture, an unknown
  // input, the composite itself, an unknown prefix, a layer without a source, a hidden one and a
  // number. The engine map has no "s9", so the list is walked.
  const Input& lay = s.add(input("L", "layers",
                                 {{"layers", json::array({layer("i:red"), layer("i:blue", 0.25, 0.25, 0.5, 0.5),
                                                          stretched("g:gfx1", 0.75, 0, 0.5, 0.25), layer("g:gfx2"),
                                                          layer("i:gone"), layer("i:L"), layer("x:what"), json::object(),
                                                          hidden, json(3)})}},
                                 "s9"));
  int painted = 0;
  // The box is 160 x 90 from (100, 100), so blue's offset of 0.25 and size of 0.5 give x 140 to
  // 220 and y 122.5 to 167.5.
  const auto drawn = s.drawn(lay, {100, 100}, {260, 190}, &painted);
  EXPECT_EQ(painted, 3);
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0].texture, tex(101));
  expectNear(drawn[0].min, {100, 100}, "red, full frame");
  expectNear(drawn[0].max, {260, 190}, "red, full frame");
  EXPECT_EQ(drawn[1].texture, tex(102));
  expectNear(drawn[1].min, {140, 122.5f}, "blue, centred half");
  expectNear(drawn[1].max, {220, 167.5f}, "blue, centred half");
  EXPECT_EQ(drawn[2].texture, tex(201));
  // The graphic's box reaches past the composite's right edge: the vertices stay, the clip cuts it.
  expectNear(drawn[2].min, {220, 100}, "graphic");
  // Without a registry only the lookup's pictures paint.
  const auto bare = s.drawn(lay, {100, 100}, {260, 190}, &painted, false);
  // gfx1 is known only to the registry, so it drops out and leaves red and blue.
  EXPECT_EQ(painted, 2);
  ASSERT_EQ(bare.size(), 2u);
  EXPECT_EQ(bare[1].texture, tex(102));
}

TEST(LayerPictures, TheEnginePictureOfTheCompositeComesFirst) {
  Show s;
  const Input& lay = s.add(input("L", "layers", {{"layers", json::array({layer("i:red"), layer("i:blue")})}}, "s9"));
  // This is the source of the composite itself, so its picture replaces both layers and the count
  // is 1.
  s.engine["s9"] = {tex(109), {0, 0.5f}, {0.5f, 1}, 1920, 1080};
  int painted = 0;
  const auto drawn = s.drawn(lay, {0, 0}, {160, 90}, &painted);
  EXPECT_EQ(painted, 1);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].texture, tex(109));
}

TEST(LayerPictures, AnInputWithoutAnEnginePictureFallsBackToTheSourceRegistry) {
  Show s;
  // Once the lookup misses, the painter asks the registry under the input's sourceId; 302 tells
  // that picture from the engine's 102.
  s.engine.erase("s2");
  s.registry.setSource("s2", {tex(302), {0, 0}, {1, 1}, 1280, 720});
  const Input& lay = s.add(input("L", "layers", {{"layers", json::array({layer("i:blue")})}}));
  const auto drawn = s.drawn(lay, {0, 0}, {160, 90});
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].texture, tex(302));
}

TEST(LayerPictures, CompositesThatShowEachOtherStopFourDeep) {
  Show s;
  // A shows B and red; B shows A. A(0) B(1) A(2) B(3) and no deeper: red paints at depths 0 and 2.
  s.add(input("A", "layers", {{"layers", json::array({layer("i:B"), layer("i:red", 0.5, 0.5, 0.5, 0.5)})}}));
  s.add(input("B", "layers", {{"layers", json::array({layer("i:A")})}}));
  // A mix showing A is walked as a Layers input too.
  s.add(input("M", "mix", {{"mix", {{"program", "A"}}}}));
  int painted = 0;
  auto drawn = s.drawn(s.app.inputs[2], {0, 0}, {640, 360}, &painted);
  // The count covers A's own two layers: B, because something inside it painted, and red. The
  // innermost B finds A at depth 4, gets 0 and counts nothing.
  EXPECT_EQ(painted, 2);
  ASSERT_EQ(drawn.size(), 2u);
  expectNear(drawn[0].min, {320, 180}, "red at depth 2, in B's full box");
  expectNear(drawn[1].min, {320, 180}, "red at depth 0");
  // The mix has no "layers" of its own, so the caller converts it, as the painter does for nested
  // inputs. Its single layer makes the count 1 although two quads are drawn.
  drawn = s.drawn(asLayers(s.app.inputs[4]), {0, 0}, {640, 360}, &painted);
  EXPECT_EQ(painted, 1);
  EXPECT_EQ(drawn.size(), 2u) << "the mix adds one level: red at depths 1 and 3";
  // At depth 4 the painter returns before it touches the draw list, so a null one will do.
  EXPECT_EQ(drawLayerPictures(nullptr, s.app, &s.registry, s.app.inputs[2], {0, 0}, {1, 1}, s.lookup, 4), 0);
}

TEST(LayerPictures, BadDocumentsDrawWhatIsValid) {
  Show s;
  // The first four hold no list to walk. In the fifth, red's negative size gives no drawable box
  // and "gone" is no input, which leaves blue. In the last, values of the wrong type fall back to
  // their defaults, so blue still paints.
  const json docs[] = {
      json("text"),
      json::object(),
      {{"layers", "not a list"}},
      {{"layers", {{"src", "i:red"}}}},
      {{"layers", json::array({layer("i:red", 0, 0, -1, -0.5), layer("i:gone"), layer("i:blue", 0.1, 0.1, 0.2, 0.2)})}},
      {{"layers", json::array({{{"src", "i:blue"}, {"x", "a"}, {"w", nullptr}, {"opacity", "half"}, {"visible", 1}}})}},
  };
  // Matched to docs by position, so a new document needs its count in the same place.
  const size_t wanted[] = {0, 0, 0, 0, 1, 1};
  for (size_t i = 0; i < std::size(docs); ++i) {
    // The composite is not added to app.inputs; the painter reads it from the argument and
    // searches the app only for what its layers name.
    const Input lay = input("L", "layers", docs[i]);
    const auto drawn = s.drawn(lay, {0, 0}, {160, 90});
    EXPECT_EQ(drawn.size(), wanted[i]) << docs[i].dump();
    // A quad with blue's texture also proves that red's negative box drew nothing.
    for (const Drawn& d : drawn) EXPECT_EQ(d.texture, tex(102)) << docs[i].dump();
  }
}

}  // namespace
