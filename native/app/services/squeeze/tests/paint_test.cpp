// The interface's squeezeback preview in a real ImGui frame: what lands in the draw list around and
// inside the program window, and how texts are cut into lines.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/services/squeeze/squeeze.h"

using nlohmann::json;
namespace sq = tavonel::squeeze;

namespace {

// Each test runs inside one open ImGui frame whose only window covers 1920 x 1080 from the origin,
// so design pixels and screen pixels are the same. Nothing is rendered: the tests read the
// vertices and clip rectangles that the painter leaves in that window's draw list.
class SqueezePaint : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1920, 1080);
    // Without a file name ImGui neither loads nor saves window settings, so one run cannot
    // influence the next.
    io.IniFilename = nullptr;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->AddFontDefault();
    // Asking for the pixels builds the font atlas, which NewFrame needs since no renderer backend
    // is there to build it. The pixels themselves go unused.
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1920, 1080));
    ImGui::Begin("t", nullptr, ImGuiWindowFlags_NoDecoration);
    dl = ImGui::GetWindowDrawList();
    base = dl->VtxBuffer.Size;  // the window's own background
  }
  void TearDown() override {
    // End must pair with SetUp's Begin before the frame closes. EndFrame is enough because no draw
    // data is wanted.
    ImGui::End();
    ImGui::EndFrame();
    ImGui::DestroyContext();
  }
  // Vertices of one colour added since `from`, in order.
  std::vector<ImVec2> vertices(ImU32 colour, int from = -1) const {
    // A negative `from` starts at `base`, which leaves out the test window's own vertices. A plain
    // filled rectangle adds four vertices, so a count of 8 stands for two boxes.
    std::vector<ImVec2> out;
    for (int i = from < 0 ? base : from; i < dl->VtxBuffer.Size; ++i)
      if (dl->VtxBuffer[i].col == colour) out.push_back(dl->VtxBuffer[i].pos);
    return out;
  }
  // The index counts from the start of the whole buffer, so it can be handed to `vertices` as
  // `from`. Check for -1 first: `vertices` would read it as "from base" and count everything.
  int firstVertex(ImU32 colour) const {
    for (int i = base; i < dl->VtxBuffer.Size; ++i)
      if (dl->VtxBuffer[i].col == colour) return i;
    return -1;
  }
  // The thumbnail fills the whole frame, so fractions convert directly: 0.25 of the width is x =
  // 480 and 0.75 of the height is y = 810.
  void thumb(const json& record, sq::SqueezeThumbFlags flags = {}) {
    sq::drawSqueezeThumbnail(nullptr, record, ImVec2(0, 0), ImVec2(1920, 1080), flags);
  }
  ImDrawList* dl = nullptr;
  int base = 0;
};

const ImU32 kRed = IM_COL32(255, 0, 0, 255);
const ImU32 kWindowTop = IM_COL32(0x34, 0x50, 0x7a, 255);

// A null `rect` leaves the member out of the record altogether, so the default program window
// applies.
json withItems(json items, json rect = nullptr) {
  json r = {{"design", {{"layout", {{"items", std::move(items)}}}}}};
  if (!rect.is_null()) r["rect"] = std::move(rect);
  return r;
}

}  // namespace

TEST_F(SqueezePaint, PiecesAroundTheWindowAreClippedToItsFourStrips) {
  thumb(withItems({{{"kind", "box"}, {"fill", "#f00"}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}}}));
  // The default L-shape leaves two strips (bottom and left): the piece is painted once in each.
  EXPECT_EQ(vertices(kRed).size(), 8u);
  // The bottom strip is recognised by its clip top at 810, the left one by its right edge at 480.
  // Commands without elements draw nothing and are passed over.
  int strips = 0;
  for (const ImDrawCmd& c : dl->CmdBuffer)
    if (c.ElemCount && (std::abs(c.ClipRect.y - 810) < 1 || std::abs(c.ClipRect.z - 480) < 1)) ++strips;
  EXPECT_EQ(strips, 2);
  EXPECT_EQ(vertices(kWindowTop).size(), 2u) << "the window's two top corners";
}

// The third box shares its black with the frame, so both land in one count: 4 vertices for the
// frame and 4 in each of the two strips.
TEST_F(SqueezePaint, HiddenPiecesAndUnknownKindsAreNotPainted) {
  thumb(withItems({{{"kind", "box"}, {"fill", "#f00"}, {"w", 1}, {"h", 1}, {"hidden", true}},
                   {{"kind", "video"}, {"fill", "#f00"}, {"w", 1}, {"h", 1}},
                   {{"kind", "box"}, {"fill", "red"}, {"w", 1}, {"h", 1}}}));
  EXPECT_TRUE(vertices(kRed).empty());
  EXPECT_EQ(vertices(IM_COL32(0, 0, 0, 255)).size(), 4u + 8u) << "the frame, and \"red\" painted black twice";
}

TEST_F(SqueezePaint, APieceInsideTheWindowIsPaintedOverIt) {
  const json logo = {{"kind", "box"}, {"fill", "#ff0000"}, {"x", 0.9}, {"y", 0.05}, {"w", 0.08}, {"h", 0.1}};
  // json::array spells out the one-element list, because bare braces around a single json value
  // may be taken as a copy of it. The box spans x 0.9 to 0.98 and y 0.05 to 0.15, wholly inside
  // the default window.
  thumb(withItems(json::array({logo})), {false, true, true});
  const std::vector<ImVec2> red = vertices(kRed);
  ASSERT_EQ(red.size(), 12u) << "twice in the strips (clipped away there), once over the window";
  EXPECT_GT(dl->VtxBuffer.Size, 0);
  EXPECT_LT(firstVertex(kWindowTop), static_cast<int>(dl->VtxBuffer.Size));
  // Later vertices are drawn over earlier ones, so counting from the gradient's first vertex shows
  // which copy stays visible.
  EXPECT_EQ(vertices(kRed, firstVertex(kWindowTop)).size(), 4u) << "the last copy lies over the gradient";
}

// The window leaves no strips here. The first box ends at 0.5 + 0.5005 = 1.0005 and still counts
// as inside; the second ends at 1.1 and is dropped.
TEST_F(SqueezePaint, AWindowOverTheWholeFrameLeavesOnlyPiecesInsideIt) {
  thumb(withItems({{{"kind", "box"}, {"fill", "#f00"}, {"x", 0.5}, {"y", 0.5}, {"w", 0.5005}, {"h", 0.2}},
                   {{"kind", "box"}, {"fill", "#f00"}, {"x", 0.9}, {"y", 0.9}, {"w", 0.2}, {"h", 0.2}}},
                  {0, 0, 1, 1}));
  EXPECT_EQ(vertices(kRed).size(), 4u) << "within the 0.001 tolerance only";
}

// The label is switched on here, so four vertices also prove that it is not drawn when the program
// window is off.
TEST_F(SqueezePaint, WithoutTheProgramWindowItStaysBlack) {
  thumb(json::object(), {false, true, false});
  EXPECT_TRUE(vertices(kWindowTop).empty());
  EXPECT_EQ(dl->VtxBuffer.Size - base, 4) << "the black frame only: no label either";
}

TEST_F(SqueezePaint, PicturePlaceholdersShowOnlyInTheDesignerExceptFigures) {
  const json photo = {{"kind", "image"}, {"placeholder", "photo"}, {"w", 0.2}, {"h", 0.2}};
  const json person = {{"kind", "image"}, {"placeholder", "person"}, {"w", 0.2}, {"h", 0.2}};
  // The pieces are painted directly, without a thumbnail around them, so any growth of the buffer
  // comes from the placeholder alone.
  const int base = dl->VtxBuffer.Size;
  sq::paintSqueezeItem(nullptr, photo, ImVec2(0, 0), ImVec2(1920, 1080), false);
  EXPECT_EQ(dl->VtxBuffer.Size, base);
  sq::paintSqueezeItem(nullptr, photo, ImVec2(0, 0), ImVec2(1920, 1080), true);
  EXPECT_GT(dl->VtxBuffer.Size, base);
  const int mid = dl->VtxBuffer.Size;
  sq::paintSqueezeItem(nullptr, person, ImVec2(0, 0), ImVec2(1920, 1080), false);
  EXPECT_GT(dl->VtxBuffer.Size, mid);
}

TEST_F(SqueezePaint, TextsWrapByParagraphAndWord) {
  ImFont* f = ImGui::GetFont();
  const float size = 13;
  // The limit is the exact width of two words, so "alpha beta" just fits and a third word must
  // move to the next line.
  const float w = f->CalcTextSizeA(size, FLT_MAX, 0, "alpha beta").x;
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  // Line breaks are kept, even as empty lines, while runs of blanks shrink to one space. A word
  // wider than the limit stays whole on its line.
  const Case cases[] = {
      {"A\n\nB", {"A", "", "B"}},
      {"", {""}},
      {"end\n", {"end", ""}},
      {"alpha beta gamma", {"alpha beta", "gamma"}},
      {"  alpha \t beta  ", {"alpha beta"}},
      {"alphabetagammadeltaepsilon", {"alphabetagammadeltaepsilon"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sq::wrapTextLines(f, size, c.text, w), c.lines) << c.text;
}
