// Where a frame whose only change is a moving picture draws again: around each place the changed
// texture is drawn, merged where places touch, the whole window when that is simpler; and the draw
// data narrowed to those places puts its commands back afterwards.
#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "app/frame/tests/hidden_gl_window.h"
#include "app/window/area_clip.h"
#include "app/window/canvas.h"
#include "app/window/draw_diff.h"
#include "app/window/image.h"
#include "app/window/tests/xvfb.h"

namespace {

const float kBlack[4] = {0, 0, 0, 1};

ImTextureID tex(int n) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(n)); }

// A headless Dear ImGui frame of 1000 x 800 that draws `draw` into a full-window window.
class Frames : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1000, 800);
    io.DeltaTime = 1 / 60.f;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    io.Fonts->SetTexID(tex(1));
  }
  void TearDown() override { ImGui::DestroyContext(); }
  ImDrawData* frame(const std::function<void(ImDrawList*)>& draw) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 800));
    ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("Program");
    draw(ImGui::GetWindowDrawList());
    ImGui::End();
    ImGui::Render();
    return ImGui::GetDrawData();
  }
};

bool covers(const ImVec4& a, float x0, float y0, float x1, float y1) {
  return a.x <= x0 && a.y <= y0 && a.z >= x1 && a.w >= y1;
}

std::string shown(const std::vector<ImVec4>& areas) {
  std::string out;
  for (const ImVec4& a : areas)
    out += "(" + std::to_string(int(a.x)) + "," + std::to_string(int(a.y)) + " " + std::to_string(int(a.z)) + "," +
           std::to_string(int(a.w)) + ") ";
  return out;
}

TEST_F(Frames, OnlyWhereAChangedTextureIsDrawnAndNeverOverlapping) {
  ImDrawData* data = frame([](ImDrawList* d) {
    d->AddImage(tex(7), ImVec2(100, 100), ImVec2(300, 200));   // a monitor
    d->AddImage(tex(8), ImVec2(400, 100), ImVec2(600, 200));   // another, unchanged
    d->AddImage(tex(7), ImVec2(100, 500), ImVec2(150, 530));   // the same texture again elsewhere
    d->AddImage(tex(7), ImVec2(150, 500), ImVec2(200, 530));   // touching it
    d->AddText(ImVec2(120, 120), 0xffffffff, "00:00:01");      // drawn over the monitor
  });
  bool whole = true;
  const auto areas = tavonel::changedAreas(data, [](ImTextureID id) { return id == tex(7); }, whole);
  EXPECT_FALSE(whole);
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_TRUE(covers(areas[0], 100, 100, 300, 200) || covers(areas[1], 100, 100, 300, 200));
  EXPECT_TRUE(covers(areas[0], 100, 500, 200, 530) || covers(areas[1], 100, 500, 200, 530));
  for (const ImVec4& a : areas) {
    EXPECT_LT(a.x, 100.5f);
    EXPECT_GT(a.x, 97.f);  // no more than the fringe around it
    EXPECT_LT(a.z, 303.f);
    EXPECT_FALSE(covers(a, 400, 100, 600, 200));
    EXPECT_EQ(a.x, static_cast<float>(static_cast<int>(a.x)));  // whole units
  }
  EXPECT_TRUE(tavonel::changedAreas(data, [](ImTextureID) { return false; }, whole).empty());
  EXPECT_FALSE(whole);

  // Narrowed to those areas, the text over the monitor is drawn there (clipped) and nothing is drawn
  // outside them; afterwards the draw data is as it was.
  const ImDrawList* list = data->CmdLists[0];
  const ImVector<ImDrawCmd> before = list->CmdBuffer;
  {
    tavonel::AreaClip clip(data, areas);
    bool text = false;
    for (const ImDrawCmd& c : list->CmdBuffer) {
      bool inside = false;
      for (const ImVec4& a : areas) inside = inside || (c.ClipRect.x >= a.x && c.ClipRect.z <= a.z && c.ClipRect.y >= a.y && c.ClipRect.w <= a.w);
      EXPECT_TRUE(inside);
      text = text || c.TextureId == tex(1);
    }
    EXPECT_TRUE(text);
  }
  ASSERT_EQ(list->CmdBuffer.Size, before.Size);
  for (int i = 0; i < before.Size; ++i) {
    EXPECT_EQ(list->CmdBuffer[i].ClipRect.x, before[i].ClipRect.x);
    EXPECT_EQ(list->CmdBuffer[i].ElemCount, before[i].ElemCount);
  }
}

void drawsAnything(const ImDrawList*, const ImDrawCmd*) {}

TEST_F(Frames, TheWholeWindowWhenThatIsSimpler) {
  struct Row {
    const char* what;
    std::function<void(ImDrawList*)> draw;
  };
  const Row rows[] = {
      {"most of the window", [](ImDrawList* d) { d->AddImage(tex(7), ImVec2(0, 0), ImVec2(1000, 700)); }},
      {"a callback that may draw anywhere",
       [](ImDrawList* d) {
         d->AddImage(tex(7), ImVec2(10, 10), ImVec2(20, 20));
         d->AddCallback(drawsAnything, nullptr);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    bool whole = false;
    EXPECT_TRUE(tavonel::changedAreas(frame(r.draw), [](ImTextureID id) { return id == tex(7); }, whole).empty());
    EXPECT_TRUE(whole);
  }
}

// Many small places are merged, least added area first, into a dozen that still hold every place.
TEST_F(Frames, ManyPlacesInARowMergeIntoADozen) {
  ImDrawData* data = frame([](ImDrawList* d) {
    for (int i = 0; i < 20; ++i) d->AddImage(tex(7), ImVec2(100 + i * 40.f, 100), ImVec2(120 + i * 40.f, 120));
  });
  bool whole = true;
  const auto areas = tavonel::changedAreas(data, [](ImTextureID id) { return id == tex(7); }, whole);
  EXPECT_FALSE(whole);
  EXPECT_LE(areas.size(), 12u);
  for (int i = 0; i < 20; ++i) {
    bool held = false;
    for (const ImVec4& a : areas) held = held || covers(a, 100 + i * 40.f, 100, 120 + i * 40.f, 120);
    EXPECT_TRUE(held) << i;
  }
}

// A frame alike in shape to the last drawn one is drawn again only where vertices moved (a clock's
// digits, a meter's bar), where they were and where they are; a list of another shape is drawn again
// only where it differs from the last one (here a box more at its end).
TEST_F(Frames, AChangedFrameIsDrawnAgainWhereItsVerticesMoved) {
  auto draw = [&](float level, const char* clock, bool extra) {
    return frame([=](ImDrawList* d) {
      d->AddRectFilled(ImVec2(900, 700 - level), ImVec2(910, 700), 0xff00ff00);  // a meter
      d->AddText(ImVec2(500, 20), 0xffffffff, clock);
      if (extra) d->AddRectFilled(ImVec2(10, 600), ImVec2(50, 640), 0xff0000ff);
    });
  };
  tavonel::DrawDiff diff;
  bool whole = false;
  diff.changed(draw(100, "00:01", false), whole);
  EXPECT_TRUE(whole) << "nothing kept yet";
  diff.keep(draw(100, "00:01", false));

  auto areas = diff.changed(draw(100, "00:01", false), whole);
  EXPECT_FALSE(whole);
  EXPECT_TRUE(areas.empty());

  areas = diff.changed(draw(300, "00:02", false), whole);
  EXPECT_FALSE(whole);
  ASSERT_FALSE(areas.empty());
  bool meter = false, clock = false;
  for (const ImVec4& a : areas) {
    meter = meter || covers(a, 900, 400, 910, 700);  // up to the new, higher level
    clock = clock || (a.x >= 499 && a.y >= 19 && a.w <= 60 && a.z < 600);
    EXPECT_FALSE(a.x < 100 && a.y < 100) << "the unchanged title";
  }
  EXPECT_TRUE(meter);
  EXPECT_TRUE(clock);

  areas = diff.changed(draw(100, "00:01", true), whole);
  ASSERT_FALSE(whole);
  ASSERT_EQ(areas.size(), 1u) << "another shape";
  EXPECT_TRUE(covers(areas[0], 10, 600, 50, 640));
  EXPECT_TRUE(covers(ImVec4(8, 598, 52, 642), areas[0].x, areas[0].y, areas[0].z, areas[0].w)) << "the box alone";
}

// Of two windows, the one whose text took a new length is drawn again in its own place only, from the
// first word that differs; a callback of its own come into a list, which could draw anywhere, draws
// the whole window.
TEST_F(Frames, AListOfAnotherShapeIsDrawnAgainOnlyWhereItDraws) {
  const auto draw = [](const char* caption, bool callback) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 600));
    ImGui::Begin("monitors", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("Program");
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(100, 650));
    ImGui::SetNextWindowSize(ImVec2(400, 100));
    ImGui::Begin("captions", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted(caption);
    if (callback) ImGui::GetWindowDrawList()->AddCallback([](const ImDrawList*, const ImDrawCmd*) {}, nullptr);
    ImGui::End();
    ImGui::Render();
    return ImGui::GetDrawData();
  };
  tavonel::DrawDiff diff;
  for (int i = 0; i < 2; ++i) draw("and now the news", false);  // new windows settle in
  diff.keep(draw("and now the news", false));
  bool whole = true;
  const auto areas = diff.changed(draw("and now the weather, then sport", false), whole);
  ASSERT_FALSE(whole);
  ASSERT_FALSE(areas.empty());
  ImVec4 all(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (const ImVec4& a : areas) {
    // Within the captions' window and the fringe around it.
    EXPECT_GE(a.x, 96.f);
    EXPECT_GE(a.y, 646.f) << "the monitors' window stays";
    EXPECT_LE(a.z, 504.f);
    EXPECT_LE(a.w, 754.f);
    EXPECT_GE(a.x, 180.f) << "the caption's first words stay";
    all = ImVec4(std::min(all.x, a.x), std::min(all.y, a.y), std::max(all.z, a.z), std::max(all.w, a.w));
  }
  EXPECT_TRUE(covers(all, 200, 660, 300, 670)) << "where the caption's new words are: " << shown(areas);

  diff.keep(draw("and now the news", false));
  diff.changed(draw("and now the news!", true), whole);
  EXPECT_TRUE(whole) << "a callback";
}

// Under an opaque picture nothing is drawn: what lies beneath draws only in the bands around it, and
// only those bands are cleared; what lies over it draws in the whole area.
// A command of many triangles drawn in a small area goes there with the run of its triangles that can
// draw in it, not whole.
TEST_F(Frames, AnAreaGetsOnlyTheTrianglesThatCanDrawInIt) {
  ImDrawData* data = frame([](ImDrawList* d) {
    d->AddImage(tex(7), ImVec2(100, 100), ImVec2(300, 200));
    for (int i = 0; i < 40; ++i)
      d->AddText(ImVec2(20, 20 + 18.f * static_cast<float>(i)), 0xffffffff, "Camera 1  PLAYING  0:48  LIVE  CUT");
  });
  bool whole = true;
  const auto areas = tavonel::changedAreas(data, [](ImTextureID id) { return id == tex(7); }, whole);
  ASSERT_FALSE(whole);
  ASSERT_EQ(areas.size(), 1u);
  const ImVec4 a = areas[0];
  const ImDrawList* list = data->CmdLists[0];
  const ImVector<ImDrawCmd> before = list->CmdBuffer;
  const auto meets = [&](const ImDrawCmd& c, unsigned k) {
    ImVec4 r(1e9f, 1e9f, -1e9f, -1e9f);
    for (unsigned j = 0; j < 3; ++j) {
      const ImVec2 p = list->VtxBuffer[static_cast<int>(c.VtxOffset + list->IdxBuffer[static_cast<int>(k + j)])].pos;
      r = ImVec4(std::min(r.x, p.x), std::min(r.y, p.y), std::max(r.z, p.x), std::max(r.w, p.y));
    }
    return r.z > a.x && r.x < a.z && r.w > a.y && r.y < a.w;
  };
  tavonel::AreaClip clip(data, areas);
  bool narrowed = false;
  for (const ImDrawCmd& whole : before) {
    if (whole.TextureId != tex(1)) continue;
    std::vector<const ImDrawCmd*> parts;
    for (const ImDrawCmd& c : list->CmdBuffer)
      if (c.TextureId == whole.TextureId && c.IdxOffset >= whole.IdxOffset &&
          c.IdxOffset + c.ElemCount <= whole.IdxOffset + whole.ElemCount && c.VtxOffset == whole.VtxOffset)
        parts.push_back(&c);
    ASSERT_LE(parts.size(), 1u);
    for (unsigned k = whole.IdxOffset; k + 2 < whole.IdxOffset + whole.ElemCount; k += 3) {
      if (!meets(whole, k)) continue;
      ASSERT_EQ(parts.size(), 1u) << "a triangle drawing in the area was left out";
      EXPECT_GE(k, parts[0]->IdxOffset);
      EXPECT_LE(k + 3, parts[0]->IdxOffset + parts[0]->ElemCount);
    }
    if (!parts.empty()) narrowed = narrowed || parts[0]->ElemCount < whole.ElemCount;
  }
  EXPECT_TRUE(narrowed);
}

// A large command's run in an area starts and ends exactly at the first and the last triangle that can
// draw there (a unit of margin for the scissor's rounding), wherever those lie among its thousands: at
// its very start or end, a few rows in, or nowhere.
TEST_F(Frames, AnAreasRunIsExactlyItsFirstToItsLastMeetingTriangle) {
  ImDrawData* data = frame([](ImDrawList* d) {
    for (int i = 0; i < 40; ++i)
      d->AddText(ImVec2(20, 20 + 18.f * static_cast<float>(i)), 0xffffffff, "Camera 1  PLAYING  0:48  LIVE  CUT");
  });
  const ImDrawList* list = data->CmdLists[0];
  const ImVector<ImDrawCmd> before = list->CmdBuffer;
  const ImDrawCmd* text = nullptr;
  for (const ImDrawCmd& c : before)
    if (c.TextureId == tex(1) && (!text || c.ElemCount > text->ElemCount)) text = &c;
  ASSERT_NE(text, nullptr);
  ASSERT_GT(text->ElemCount / 3, 1000u) << "a command of many blocks of triangles";
  const ImDrawCmd whole = *text;
  const auto bounds = [&](unsigned k) {
    ImVec4 r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (unsigned j = 0; j < 3; ++j) {
      const ImVec2 p = list->VtxBuffer[static_cast<int>(whole.VtxOffset + list->IdxBuffer[static_cast<int>(k + j)])].pos;
      r = ImVec4(std::min(r.x, p.x), std::min(r.y, p.y), std::max(r.z, p.x), std::max(r.w, p.y));
    }
    return r;
  };
  const struct {
    const char* what;
    ImVec4 area;
  } cases[] = {
      {"the first letter", ImVec4(18, 18, 28, 34)},
      {"the last letters", ImVec4(200, 20 + 18 * 39, 990, 20 + 18 * 40)},
      {"inside one row", ImVec4(120, 20 + 18 * 20 + 4, 160, 20 + 18 * 20 + 10)},
      {"across three rows", ImVec4(60, 20 + 18 * 10, 200, 20 + 18 * 13)},
      {"a column through every row", ImVec4(100, 0, 104, 800)},
      {"right of every row", ImVec4(700, 100, 990, 400)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ImVec4 clip(std::max(whole.ClipRect.x, c.area.x), std::max(whole.ClipRect.y, c.area.y),
                      std::min(whole.ClipRect.z, c.area.z), std::min(whole.ClipRect.w, c.area.w));
    unsigned first = ~0u, end = 0;
    for (unsigned k = whole.IdxOffset; k + 2 < whole.IdxOffset + whole.ElemCount; k += 3) {
      const ImVec4 b = bounds(k);
      if (b.z >= clip.x - 1 && b.x <= clip.z + 1 && b.w >= clip.y - 1 && b.y <= clip.w + 1) {
        first = std::min(first, k);
        end = k + 3;
      }
    }
    tavonel::AreaClip narrowed(data, {c.area});
    std::vector<const ImDrawCmd*> parts;
    for (const ImDrawCmd& p : list->CmdBuffer)
      if (p.TextureId == whole.TextureId && p.VtxOffset == whole.VtxOffset && p.IdxOffset >= whole.IdxOffset &&
          p.IdxOffset + p.ElemCount <= whole.IdxOffset + whole.ElemCount && p.ElemCount > 0)
        parts.push_back(&p);
    if (first == ~0u) {
      EXPECT_TRUE(parts.empty()) << "drawn in an area none of its triangles reaches";
      continue;
    }
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->IdxOffset, first);
    EXPECT_EQ(parts[0]->IdxOffset + parts[0]->ElemCount, end);
  }
}

// Two pictures far apart changed, each with a small picture over it: every small one is drawn in its own
// picture's area alone, not once more, scissored away, in the other's.
TEST_F(Frames, ASmallCommandIsDrawnOnlyInTheAreasItReaches) {
  ImDrawData* data = frame([](ImDrawList* d) {
    d->AddImage(tex(7), ImVec2(100, 100), ImVec2(300, 200));
    d->AddImage(tex(8), ImVec2(600, 500), ImVec2(800, 600));
    d->AddImage(tex(20), ImVec2(110, 110), ImVec2(130, 130));
    d->AddImage(tex(21), ImVec2(610, 510), ImVec2(630, 530));
  });
  bool whole = true;
  const auto areas =
      tavonel::changedAreas(data, [](ImTextureID id) { return id == tex(7) || id == tex(8); }, whole);
  ASSERT_FALSE(whole);
  ASSERT_EQ(areas.size(), 2u);
  tavonel::AreaClip clip(data, areas);
  const ImDrawList* list = data->CmdLists[0];
  for (const auto& [id, x0, y0] : {std::tuple{tex(20), 110.f, 110.f}, std::tuple{tex(21), 610.f, 510.f}}) {
    int parts = 0;
    for (const ImDrawCmd& c : list->CmdBuffer) {
      if (c.TextureId != id) continue;
      ++parts;
      EXPECT_TRUE(c.ClipRect.x <= x0 && c.ClipRect.z >= x0 + 20 && c.ClipRect.y <= y0 && c.ClipRect.w >= y0 + 20)
          << "drawn in an area it does not reach";
    }
    EXPECT_EQ(parts, 1);
  }
}

TEST_F(Frames, UnderAnOpaquePictureOnlyTheBandsAroundItAreDrawn) {
  ImDrawData* data = frame([](ImDrawList* d) {
    d->AddRectFilled(ImVec2(90, 90), ImVec2(310, 210), 0xff000000);  // the monitor's black box
    d->AddImage(tex(7), ImVec2(100, 100), ImVec2(300, 200));
    d->AddText(ImVec2(120, 120), 0xffffffff, "00:00:01");
  });
  bool whole = true;
  const auto areas = tavonel::changedAreas(data, [](ImTextureID id) { return id == tex(7); }, whole);
  ASSERT_EQ(areas.size(), 1u);
  const ImVec4 inside(100, 100, 300, 200);
  const ImDrawList* list = data->CmdLists[0];
  tavonel::AreaClip clip(data, areas, [](ImTextureID id) { return id == tex(7); });
  float cleared = 0;
  for (const ImVec4& b : clip.uncovered()) {
    cleared += (b.z - b.x) * (b.w - b.y);
    EXPECT_TRUE(b.z <= inside.x || b.x >= inside.z || b.w <= inside.y || b.y >= inside.w) << "a band overlaps the picture";
  }
  const ImVec4& a = areas[0];
  EXPECT_FLOAT_EQ(cleared, (a.z - a.x) * (a.w - a.y) - 200 * 100);
  bool seenPicture = false, textOver = false;
  for (const ImDrawCmd& c : list->CmdBuffer) {
    const bool overlapsInside = c.ClipRect.x < inside.z && c.ClipRect.z > inside.x && c.ClipRect.y < inside.w && c.ClipRect.w > inside.y;
    if (c.TextureId == tex(7)) seenPicture = true;
    else if (!seenPicture) EXPECT_FALSE(overlapsInside) << "drawn under the picture";
    else textOver = textOver || overlapsInside;
  }
  EXPECT_TRUE(seenPicture);
  EXPECT_TRUE(textOver);
  // Without an opaque picture every command draws in the whole area and all of it is cleared.
  tavonel::AreaClip plain(data, areas);
  ASSERT_EQ(plain.uncovered().size(), 1u);
}

// An opaque picture held texel for pixel is copied into the window's back buffer where it is drawn
// again by itself: the pixels of the window are exactly those of drawing the whole window, at whole
// pixels (copied) and at a fraction of one (drawn), with a text over the picture and a box under it.
class DrawnPixels : public Frames {
 protected:
  void SetUp() override {
    std::string error;
    xvfb.windowManager = false;
    if (!xvfb.start(error)) GTEST_SKIP() << error;
    tavonel::testing::openHiddenGlWindow("copies", 1000, 800, window, context);
    if (HasFatalFailure()) return;
    Frames::SetUp();
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->SetTexID(nullptr);
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 130"));
    ImGui_ImplOpenGL3_NewFrame();  // makes the font texture
    std::vector<std::uint8_t> px(200 * 100 * 4);
    std::uint32_t seed = 99;
    for (std::uint8_t& b : px) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    int w = 0, h = 0;
    tavonel::uploadPixels(picture, w, h, px.data(), 200, 100, 200 * 4, true);
    glBindTexture(GL_TEXTURE_2D, picture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  void TearDown() override {
    if (context) {
      if (picture) glDeleteTextures(1, &picture);
      if (ImGui::GetCurrentContext() && ImGui::GetIO().BackendRendererUserData) ImGui_ImplOpenGL3_Shutdown();
      if (ImGui::GetCurrentContext()) Frames::TearDown();
      SDL_GL_DeleteContext(context);
    }
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
  ImTextureID id() const { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(picture)); }
  std::vector<std::uint8_t> pixels() {
    std::vector<std::uint8_t> out(1000 * 800 * 4);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, 1000, 800, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
  }
  // The whole frame drawn over black, as the window holds it before the next.
  void drawWhole(ImDrawData* data) {
    glViewport(0, 0, 1000, 800);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(data);
  }
  // The areas drawn again over the last frame's pixels (what the window holds) give exactly the pixels of
  // drawing the whole frame.
  void expectPartlyAsWhole(ImDrawData* data, const std::vector<ImVec4>& areas) {
    {
      tavonel::AreaClip clip(data, areas);
      tavonel::Canvas::clearAreas(tavonel::pixelAreas(clip.uncovered(), data), kBlack);
      ImGui_ImplOpenGL3_RenderDrawData(data);
    }
    const std::vector<std::uint8_t> partly = pixels();
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(data);
    const std::vector<std::uint8_t> all = pixels();
    int differ = 0;
    for (size_t at = 0; at < all.size(); ++at)
      if (at % 4 != 3 && all[at] != partly[at] && ++differ <= 3) {
        ADD_FAILURE() << "pixel " << (at / 4) % 1000 << "," << (at / 4) / 1000;
      }
    EXPECT_EQ(differ, 0);
  }
  tavonel::testing::Xvfb xvfb;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  unsigned picture = 0;
};

TEST_F(DrawnPixels, ACopiedPictureGivesThePixelsOfItsDraw) {
  for (const float x : {100.f, 100.5f}) {
    SCOPED_TRACE(x);
    ImDrawData* data = frame([&](ImDrawList* d) {
      d->AddRectFilled(ImVec2(x - 10, 90), ImVec2(x + 210, 210), 0xff204060);
      d->AddImage(id(), ImVec2(x, 100), ImVec2(x + 200, 200));
      d->AddText(ImVec2(x + 20, 120), 0xffffffff, "00:00:01");
    });
    drawWhole(data);
    const std::vector<std::uint8_t> whole = pixels();
    bool all = true;
    const std::vector<ImVec4> areas = tavonel::changedAreas(data, [&](ImTextureID t) { return t == id(); }, all);
    ASSERT_FALSE(all);
    ASSERT_EQ(areas.size(), 1u);
    // The area drawn again over another colour, the rest left: only its pixels may change back.
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    {
      tavonel::AreaClip clip(data, areas, [&](ImTextureID t) { return t == id(); });
      tavonel::Canvas::clearAreas(tavonel::pixelAreas(clip.uncovered(), data), kBlack);
      ImGui_ImplOpenGL3_RenderDrawData(data);
    }
    const std::vector<std::uint8_t> again = pixels();
    int differ = 0;
    for (const tavonel::PixelArea& a : tavonel::pixelAreas(areas, data))
      for (int y = a.y; y < a.y + a.height; ++y)
        for (int px = a.x; px < a.x + a.width; ++px)
          for (int c = 0; c < 3; ++c) {
            const size_t at = (static_cast<size_t>(y) * 1000 + px) * 4 + c;
            if (whole[at] != again[at] && ++differ <= 3) ADD_FAILURE() << "pixel " << px << "," << y;
          }
    EXPECT_EQ(differ, 0);
  }
}

void blendPremultiplied(const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }

// A frame that differs from the last drawn one in its lists (a tooltip gone or come), in the length of
// a list (a glyph more in the middle of a window's text, or in two texts with a picture between), in
// the order or the place of its parts or in a picture drawn after a blending
// callback is drawn again in the changed places alone, and those give exactly the pixels of drawing the
// whole window.
TEST_F(DrawnPixels, APartlyDrawnFrameGivesThePixelsOfTheWholeOne) {
  struct Look {
    bool tip = false;
    const char* label = "Program 1";
    bool blend = false;
    const char* caption = "Preview";
    bool swapped = false;  // two boxes over each other, drawn the other way round
    float shift = 0;       // how far right the red one lies
  };
  const auto frameOf = [&](const Look& l) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 800));
    ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
    ImDrawList* d = ImGui::GetWindowDrawList();
    d->AddRectFilled(ImVec2(20, 20), ImVec2(980, 60), 0xff403020);
    d->AddText(ImVec2(30, 30), 0xffffffff, l.label);
    if (l.blend) d->AddCallback(blendPremultiplied, nullptr);
    d->AddImage(id(), ImVec2(600, 300), ImVec2(800, 400), ImVec2(0, 0), ImVec2(1, 1), 0x80ffffff);
    if (l.blend) d->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    d->AddRectFilled(ImVec2(20, 700), ImVec2(980, 760), 0xff205020);
    for (int i = 0; i < 2; ++i) {
      const bool first = (i == 0) != l.swapped;
      const float x = first ? l.shift : 0;
      d->AddRectFilled(first ? ImVec2(100 + x, 450) : ImVec2(150, 480), first ? ImVec2(250 + x, 550) : ImVec2(300, 580),
                       first ? 0x80ff4020 : 0x802040ff);
    }
    d->AddText(ImVec2(30, 720), 0xffffffff, l.caption);
    ImGui::End();
    if (l.tip) {
      ImGui::SetNextWindowPos(ImVec2(300, 200));
      ImGui::SetNextWindowSize(ImVec2(200, 60));
      ImGui::Begin("tip", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::TextUnformatted("Cut to program");
      ImGui::End();
    }
    ImGui::Render();
    return ImGui::GetDrawData();
  };
  const auto upload = [&](std::uint32_t seed) {
    std::vector<std::uint8_t> px(200 * 100 * 4);
    for (std::uint8_t& b : px) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    int w = 0, h = 0;
    tavonel::uploadPixels(picture, w, h, px.data(), 200, 100, 200 * 4, true);
  };
  struct Case {
    const char* name;
    Look was, is;
    bool newPicture;
    ImVec4 drawn, kept;  // a place that must be drawn again, one that must not
  };
  const Case cases[] = {
      {"a list gone", {true}, {false}, false, {300, 200, 500, 260}, {20, 20, 980, 60}},
      {"a list come", {false}, {true}, false, {300, 200, 500, 260}, {20, 700, 980, 760}},
      {"a glyph inserted", {false, "Program 1"}, {false, "Program 12"}, false, {94, 33, 99, 41}, {20, 700, 980, 760}},
      {"texts changed far apart", {false, "Program 1", false, "Preview"}, {false, "Program 12", false, "Preview 2"},
       false, {94, 33, 99, 41}, {600, 300, 800, 400}},
      {"two boxes drawn the other way round", {}, {false, "Program 1", false, "Preview", true}, false,
       {150, 480, 250, 550}, {600, 300, 800, 400}},
      {"a box moved far", {}, {false, "Program 1", false, "Preview", false, 600}, false, {700, 450, 850, 550},
       {400, 460, 550, 540}},
      {"a picture after a blending", {false, "Program 1", true}, {false, "Program 1", true}, true, {600, 300, 800, 400},
       {20, 20, 980, 60}},
      {"a blending come", {false, "Program 1", false}, {false, "Program 1", true}, false, {600, 300, 800, 400},
       {20, 700, 980, 760}},
  };
  const tavonel::DrawsNothing blends = [](ImDrawCallback c) { return c == blendPremultiplied; };
  std::uint32_t seed = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 2; ++i) frameOf(c.is), frameOf(c.was);  // new windows settle in
    ImDrawData* data = frameOf(c.was);
    drawWhole(data);
    tavonel::DrawDiff diff;
    diff.keep(data);
    if (c.newPicture) upload(++seed);
    data = frameOf(c.is);
    bool whole = true;
    std::vector<ImVec4> areas = diff.changed(data, whole, blends);
    ASSERT_FALSE(whole);
    if (c.newPicture) {
      const auto more = tavonel::changedAreas(data, [&](ImTextureID t) { return t == id(); }, whole, blends);
      ASSERT_FALSE(whole);
      for (const ImVec4& a : more) tavonel::addArea(areas, a);
    }
    ASSERT_FALSE(tavonel::coversMostOfWindow(areas, data));
    bool drawn = false;
    for (const ImVec4& a : areas) {
      drawn = drawn || covers(a, c.drawn.x, c.drawn.y, c.drawn.z, c.drawn.w);
      const bool meets = a.x < c.kept.z && c.kept.x < a.z && a.y < c.kept.w && c.kept.y < a.w;
      EXPECT_FALSE(meets) << a.x << "," << a.y << " " << a.z << "," << a.w;
    }
    EXPECT_TRUE(drawn) << shown(areas);
    expectPartlyAsWhole(data, areas);
  }
}

// Two windows drawn in the other order than the last frame (a click brought one to the front) are drawn
// again only where they meet, and that gives exactly the pixels of drawing the whole window: over each
// other, apart, and the one brought to the front with a new text besides.
TEST_F(DrawnPixels, ListsDrawnInTheOtherOrderAreDrawnAgainWhereTheyMeet) {
  struct Look {
    bool sourcesInFront = false;
    const char* caption = "Camera 1";
  };
  struct Case {
    const char* name;
    ImVec2 mixer;  // where the second window lies; the sources' window is at 100,100, 400 x 300
    Look was, is;
    ImVec4 drawn, kept;  // a place that must be drawn again, one that must not
  };
  const Case cases[] = {
      {"moved past one it overlaps", {300, 250}, {false}, {true}, {300, 270, 500, 400}, {550, 450, 700, 550}},
      {"moved past a distant one", {600, 450}, {false}, {true}, {120, 103, 480, 112}, {150, 200, 450, 380}},
      {"moved past one and changed", {300, 250}, {false, "Camera 1"}, {true, "Camera 12"}, {300, 270, 500, 400},
       {550, 450, 700, 550}},
      {"moved behind one it overlaps", {300, 250}, {true}, {false}, {300, 270, 500, 400}, {150, 200, 290, 240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frameOf = [&](const Look& l) {
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1000, 800));
      ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
      ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(20, 20), ImVec2(980, 780), 0xff403020);
      ImGui::End();
      const auto window = [&](const char* name, ImVec2 at, const char* text, bool front, ImU32 colour) {
        if (front) ImGui::SetNextWindowFocus();
        ImGui::SetNextWindowPos(at);
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
        ImGui::TextUnformatted(text);
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(at.x + 20, at.y + 60), ImVec2(at.x + 380, at.y + 280),
                                                  colour);
        ImGui::End();
      };
      window("sources", ImVec2(100, 100), l.caption, l.sourcesInFront, 0xc0208040);
      window("mixer", c.mixer, "Preview", !l.sourcesInFront, 0xc0802040);
      ImGui::Render();
      return ImGui::GetDrawData();
    };
    for (int i = 0; i < 2; ++i) frameOf(c.is), frameOf(c.was);  // new windows settle in
    ImDrawData* data = frameOf(c.was);
    drawWhole(data);
    tavonel::DrawDiff diff;
    diff.keep(data);
    data = frameOf(c.is);
    bool whole = true;
    const std::vector<ImVec4> areas = diff.changed(data, whole);
    ASSERT_FALSE(whole);
    bool drawn = false;
    for (const ImVec4& a : areas) {
      drawn = drawn || covers(a, c.drawn.x, c.drawn.y, c.drawn.z, c.drawn.w);
      const bool meets = a.x < c.kept.z && c.kept.x < a.z && a.y < c.kept.w && c.kept.y < a.w;
      EXPECT_FALSE(meets) << shown(areas);
    }
    EXPECT_TRUE(drawn) << shown(areas);
    expectPartlyAsWhole(data, areas);
  }
}

}  // namespace
