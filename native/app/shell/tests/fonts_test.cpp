/*
 * Loads the kit's fonts into a Dear ImGui context that has no window, and checks the faces, sizes
 * and style that result; other tests cover the file search, the line height read from a font's
 * tables, and copying to the clipboard. A Headless has to exist before loadFonts or
 * copyToClipboard is called, because ImGui works on the current context. The loading tests then
 * build the atlas before they look at fonts or glyphs. Several tests need real font files
 * installed under /usr/share/fonts.
 */
#include "app/shell/fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <fstream>

#include "app/shell/log.h"
#include "sys/tests/environment.h"
#include "sys/tests/temp_folder.h"

namespace tavonel::ui::kit {
namespace {

// A headless Dear ImGui: a context with a font atlas and no platform or renderer back end.
struct Headless {
  // ImGui makes a new context current only if there is none, so two of these must not be alive at
  // once.
  ImGuiContext* ctx = ImGui::CreateContext();
  ~Headless() { ImGui::DestroyContext(ctx); }
  bool build() {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels makes the atlas build itself. They remain the atlas's own, so nothing
    // is freed here.
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    return pixels && w > 0 && h > 0 && ImGui::GetIO().Fonts->IsBuilt();
  }
};

// Tells which file a font came from by the name in its ImGui config; a null font or one without a
// config gives an empty string.
std::string fileOf(const ImFont* f) {
  return f && f->ConfigData ? std::filesystem::path(f->ConfigData->Name).string() : "";
}

const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

TEST(Fonts, LoadFromTheFontPackagesAtAScale) {
  Headless imgui;
  FontSearch search = defaultFontSearch();
  // Asserted first, so that a machine without the packages stops here with the package's name and
  // not in a size check further down.
  ASSERT_FALSE(findFontFile("Inter-Regular.ttf", search).empty()) << "fonts-inter is installed";
  ASSERT_FALSE(findFontFile("JetBrainsMono-Medium.ttf", search).empty()) << "fonts-jetbrains-mono is installed";
  loadFonts(1.5f, search);
  ASSERT_TRUE(imgui.build());

  const Fonts& f = fonts();
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas->Fonts.Size, 19);
  EXPECT_EQ(atlas->Fonts[0], f.interRegular13) << "the first font is the default font";
  EXPECT_EQ(atlas->Fonts[18], f.interSemiBold64);

  auto inter = findFontFile("Inter-Regular.ttf", search);
  float ratio = fontLineHeightRatio(inter);
  EXPECT_GT(ratio, 1.0f);
  // ImGui's size for a TrueType font spans ascender to descender, not the em. For an em of 13 *
  // 1.5 = 19.5 pixels the size is therefore 19.5 times the ratio, and fontPx gives the 19.5 back.
  EXPECT_NEAR(f.interRegular13->FontSize, 19.5f * ratio, 0.01f);
  EXPECT_FLOAT_EQ(fontPx(f.interRegular13), 19.5f);
  // This face keeps its 64 pixels at scale 1.5, while the 11 of the next one becomes 16.5.
  EXPECT_FLOAT_EQ(fontPx(f.interSemiBold64), 64.0f);
  EXPECT_FLOAT_EQ(fontPx(f.monoRegular11), 16.5f);
  // Without a font the answer is a plain 13, not multiplied by the scale.
  EXPECT_FLOAT_EQ(fontPx(nullptr), 13.0f);
  EXPECT_FLOAT_EQ(scale, 1.5f);

  EXPECT_NE(fileOf(f.interSemiBold11).find("Inter-SemiBold"), std::string::npos);
  EXPECT_NE(fileOf(f.interMedium12).find("Inter-Medium"), std::string::npos);
  EXPECT_NE(fileOf(f.monoSemiBold20).find("JetBrainsMono-SemiBold"), std::string::npos);
  EXPECT_NE(fileOf(f.monoMedium11).find("JetBrainsMono-Medium"), std::string::npos);
  // Glyphs beyond ASCII are in the atlas.
  EXPECT_NE(f.interRegular13->FindGlyphNoFallback(0x20AC), nullptr);
  EXPECT_NE(f.interRegular13->FindGlyphNoFallback(0x00E9), nullptr);

  const ImGuiStyle& st = ImGui::GetStyle();
  EXPECT_FLOAT_EQ(st.WindowPadding.x, 12.0f);
  EXPECT_FLOAT_EQ(st.FramePadding.y, 9.0f);
  EXPECT_FLOAT_EQ(st.ItemInnerSpacing.x, 9.0f);
  EXPECT_FLOAT_EQ(st.ScrollbarSize, 15.0f);
  EXPECT_FLOAT_EQ(st.GrabMinSize, 15.0f);
  EXPECT_FLOAT_EQ(st.FrameRounding, 0.0f);
  // The border stays one pixel wide at scale 1.5.
  EXPECT_FLOAT_EQ(st.WindowBorderSize, 1.0f);
}

TEST(Fonts, FallBackWhenAFaceIsMissing) {
  systest::TempFolder dir;
  // A system without Inter or JetBrains Mono: only the DejaVu stand-ins.
  std::filesystem::create_directories(dir.path / "truetype" / "dejavu");
  for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"})
    std::filesystem::copy_file(kDejaVu / name, dir.path / "truetype" / "dejavu" / name);
  // The assets folder does not exist and the system root is the temporary folder, so fonts
  // installed on this machine cannot be found by accident.
  FontSearch search{dir.path / "assets", dir.path};

  Headless imgui;
  loadFonts(1.0f, search);
  ASSERT_TRUE(imgui.build());
  const Fonts& f = fonts();
  EXPECT_NE(fileOf(f.interRegular13).find("DejaVuSans.ttf"), std::string::npos) << fileOf(f.interRegular13);
  EXPECT_NE(fileOf(f.interSemiBold16).find("DejaVuSans-Bold.ttf"), std::string::npos);
  EXPECT_NE(fileOf(f.monoRegular11).find("DejaVuSansMono.ttf"), std::string::npos);
  EXPECT_NE(fileOf(f.monoSemiBold12).find("DejaVuSansMono.ttf"), std::string::npos) << "consola, not consolab";
  // No file and no fallback: ImGui's built-in font, still at the asked size for the kit.
  EXPECT_EQ(fileOf(f.monoSemiBold20).find("DejaVu"), std::string::npos) << fileOf(f.monoSemiBold20);
  EXPECT_NE(f.monoSemiBold20, nullptr);
  EXPECT_FLOAT_EQ(fontPx(f.monoSemiBold20), 20.0f);
}

TEST(Fonts, ProgramAssetsComeFirst) {
  systest::TempFolder dir;
  std::filesystem::create_directories(dir.path / "assets");
  // The file is DejaVu under Inter's name, which shows that the search goes by name and never
  // looks at the content.
  std::filesystem::copy_file(kDejaVu / "DejaVuSansMono.ttf", dir.path / "assets" / "Inter-Regular.ttf");
  FontSearch search{dir.path / "assets", "/usr/share/fonts"};
  EXPECT_EQ(findFontFile("Inter-Regular.ttf", search), dir.path / "assets" / "Inter-Regular.ttf");
  EXPECT_EQ(findFontFile("seguisb.ttf", search), kDejaVu / "DejaVuSans-Bold.ttf");
  EXPECT_TRUE(findFontFile("Nope-Regular.ttf", search).empty());
}

// Writes the smallest font file the ratio needs: a 12-byte header, two 16-byte table records, then
// head at 12 + 32 = 44 and hhea at 44 + 54 = 98. Numbers are big-endian, as in every TrueType
// file.
void writeFontTables(const std::filesystem::path& p, uint16_t unitsPerEm, int16_t asc, int16_t desc, bool withHhea) {
  std::string b(12 + 32 + 54 + 36, '\0');
  auto put16 = [&](size_t at, uint16_t v) { b[at] = char(v >> 8), b[at + 1] = char(v & 0xFF); };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, uint16_t(v >> 16)), put16(at + 2, uint16_t(v)); };
  put16(4, 2);
  b.replace(12, 4, "head");
  put32(20, 44);
  // With the other tag the table's bytes are still in the file but cannot be found by name.
  b.replace(28, 4, withHhea ? "hhea" : "xxxx");
  put32(36, 98);
  put16(44 + 18, unitsPerEm);
  // The cast keeps the two's complement bits: a descender of -300 is stored as 0xFED4.
  put16(98 + 4, uint16_t(asc));
  put16(98 + 6, uint16_t(desc));
  systest::writeFile(p, b);
}

TEST(Fonts, LineHeightRatioFromTheTables) {
  systest::TempFolder dir;
  auto p = dir.path / "f.ttf";
  // The ratio is ascender minus descender over units per em: (900 + 300) / 1000 = 1.2. Input that
  // is refused gives 1.0, so a caller can multiply by the result without checking it.
  struct Case {
    uint16_t upem;
    int16_t asc, desc;
    bool hhea;
    float ratio;
  } cases[] = {
      {1000, 900, -300, true, 1.2f}, {2048, 1900, -500, true, 2400.0f / 2048},
      {1000, 1500, -600, true, 1.0f},  // 2.1: out of range
      {1000, 500, -200, true, 1.0f},   // 0.7: out of range
      {1000, 900, -300, false, 1.0f},  // no hhea table
      {8, 9, -3, true, 1.0f},          // units per em below 16
      {1000, -300, 900, true, 1.0f},   // ascender below descender
  };
  for (const Case& c : cases) {
    writeFontTables(p, c.upem, c.asc, c.desc, c.hhea);
    EXPECT_FLOAT_EQ(fontLineHeightRatio(p), c.ratio) << c.upem << " " << c.asc << " " << c.desc;
  }
  EXPECT_FLOAT_EQ(fontLineHeightRatio(dir.path / "missing.ttf"), 1.0f);
  // Five bytes do not even fill the header; the answer is again 1.0.
  systest::writeFile(p, "short");
  EXPECT_FLOAT_EQ(fontLineHeightRatio(p), 1.0f);
}

// Stands in for the system clipboard. ImGui takes a plain function pointer, so what it records has
// to be static. The count is not reset between tests, and the checks on it hold because a single
// test uses it.
struct Clip {
  static inline std::string text;
  static inline int calls = 0;
  static void set(void*, const char* t) {
    text = t;
    ++calls;
  }
};

TEST(Clipboard, CopiesUnlessATestCopy) {
  systest::ScopedEnv env{"TAVONEL_BACKGROUND"};
  Headless imgui;
  ImGui::GetIO().SetClipboardTextFn = &Clip::set;
  ::unsetenv("TAVONEL_BACKGROUND");
  copyToClipboard("https://guest.example/join/abc");
  EXPECT_EQ(Clip::text, "https://guest.example/join/abc");
  EXPECT_EQ(Clip::calls, 1);

  systest::TempFolder dir;
  // The log is opened before the second copy because that copy is expected to show up there and
  // nowhere else.
  ASSERT_TRUE(openLog(logFileIn(dir.path)));
  ::setenv("TAVONEL_BACKGROUND", "1", 1);
  copyToClipboard("live_123456_secretkey");
  closeLog();
  EXPECT_EQ(Clip::calls, 1) << "a test copy leaves the clipboard alone";
  std::string log = systest::readFile(logFileIn(dir.path));
  // The text is 21 bytes long. The log may give its length but not its content, since copied text
  // can be a stream key.
  EXPECT_NE(log.find("[info] test copy: would copy 21 bytes"), std::string::npos) << log;
  EXPECT_EQ(log.find("secretkey"), std::string::npos);
}

}  // namespace
}  // namespace tavonel::ui::kit
