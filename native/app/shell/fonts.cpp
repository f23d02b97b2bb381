/*
 * Loads the interface's fonts into the ImGui atlas and sets the matching style sizes. loadFonts
 * walks kRows, resolves each row's file and fallback through findFontFile, and has addFont load
 * the first one that works. addFont enlarges the requested size by the ratio fontLineHeightRatio
 * reads from the file, and records the size asked for so that fontPx can return it later. The
 * ImGui context must exist before loadFonts runs.
 */
#include "app/shell/fonts.h"

#include <imgui.h>

#include <fstream>

#include "app/shell/data_folder.h"
#include "app/shell/helpers.h"
#include "app/shell/log.h"

namespace tavonel::ui::kit {

float scale = 1.0f;

namespace {

struct Row {
  // Pointer to member, so one loop can fill every field of Fonts.
  ImFont* Fonts::*member;
  const char* file;
  // Size before scaling; 0 marks the row with a fixed pixel size.
  float units;
  const char* fallback;
};

// In this order: the first row becomes ImGui's default font.
const Row kRows[] = {
    {&Fonts::interRegular13, "Inter-Regular.ttf", 13, "segoeui.ttf"},
    {&Fonts::interRegular12, "Inter-Regular.ttf", 12, "segoeui.ttf"},
    {&Fonts::interSemiBold11, "Inter-SemiBold.ttf", 11, "seguisb.ttf"},
    {&Fonts::interMedium13, "Inter-Medium.ttf", 13, "segoeui.ttf"},
    {&Fonts::interSemiBold16, "Inter-SemiBold.ttf", 16, "seguisb.ttf"},
    {&Fonts::interSemiBold20, "Inter-SemiBold.ttf", 20, "seguisb.ttf"},
    {&Fonts::monoRegular11, "JetBrainsMono-Regular.ttf", 11, "consola.ttf"},
    {&Fonts::monoSemiBold20, "JetBrainsMono-SemiBold.ttf", 20, "consolab.ttf"},
    {&Fonts::interSemiBold12, "Inter-SemiBold.ttf", 12, "seguisb.ttf"},
    {&Fonts::interSemiBold9, "Inter-SemiBold.ttf", 9, "seguisb.ttf"},
    {&Fonts::interSemiBold13, "Inter-SemiBold.ttf", 13, "seguisb.ttf"},
    {&Fonts::monoRegular13, "JetBrainsMono-Regular.ttf", 13, "consola.ttf"},
    {&Fonts::interMedium12, "Inter-Medium.ttf", 12, "segoeui.ttf"},
    {&Fonts::interSemiBold24, "Inter-SemiBold.ttf", 24, "seguisb.ttf"},
    {&Fonts::interRegular11, "Inter-Regular.ttf", 11, "segoeui.ttf"},
    {&Fonts::interMedium11, "Inter-Medium.ttf", 11, "segoeui.ttf"},
    {&Fonts::monoSemiBold12, "JetBrainsMono-SemiBold.ttf", 12, "consola.ttf"},
    {&Fonts::monoMedium11, "JetBrainsMono-Medium.ttf", 11, "consola.ttf"},
    {&Fonts::interSemiBold64, "Inter-SemiBold.ttf", 0, "seguisb.ttf"},  // 64 pixels, unscaled
};

// The system fonts that stand in for the fallbacks of the table.
struct Stand {
  const char* name;
  const char* file;
};
const Stand kFallbacks[] = {
    {"segoeui.ttf", "truetype/dejavu/DejaVuSans.ttf"},
    {"seguisb.ttf", "truetype/dejavu/DejaVuSans-Bold.ttf"},
    {"consola.ttf", "truetype/dejavu/DejaVuSansMono.ttf"},
    {"consolab.ttf", "truetype/dejavu/DejaVuSansMono-Bold.ttf"},
};
// Where Debian's font packages put the faces of the table (Inter ships as OpenType).
const char* const kPackageFolders[] = {"opentype/inter", "truetype/inter", "truetype/jetbrains-mono",
                                       "opentype/jetbrains-mono"};

// Holds the size each font was asked for, since FontSize holds the enlarged one.
std::map<const ImFont*, float>& fontSizeMap() {
  static std::map<const ImFont*, float> sizes;
  return sizes;
}

bool isFile(const std::filesystem::path& p) {
  // The error_code overload turns an unreadable path into false instead of an exception.
  std::error_code ec;
  return !p.empty() && std::filesystem::is_regular_file(p, ec);
}

}  // namespace

Fonts& fonts() {
  static Fonts f;
  return f;
}

FontSearch defaultFontSearch() {
  FontSearch s;
  s.assets = exeFolder() / "assets" / "fonts";
  return s;
}

std::filesystem::path findFontFile(const std::string& name, const FontSearch& search) {
  if (isFile(search.assets / name)) return search.assets / name;
  for (const Stand& s : kFallbacks) {
    // A fallback name is settled here, found or not; the package folders are searched only for the
    // table's main faces.
    if (name == s.name) return isFile(search.system / s.file) ? search.system / s.file : std::filesystem::path();
  }
  // Only the stem is kept, so "Inter-Regular.ttf" also matches an installed "Inter-Regular.otf".
  std::string stem = std::filesystem::path(name).stem().string();
  for (const char* folder : kPackageFolders) {
    for (const char* ext : {".ttf", ".otf"}) {
      std::filesystem::path p = search.system / folder / (stem + ext);
      if (isFile(p)) return p;
    }
  }
  return {};
}

// Gives the font's ascender-to-descender height as a multiple of its em, read straight from the
// file's tables. With 2048 units per em, ascender 1901 and descender -483 it is 2384 / 2048, about
// 1.16. A file that cannot be read or makes no sense gives 1, which leaves the size unchanged.
float fontLineHeightRatio(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return 1.0f;
  bool ok = true;
  auto u16 = [&](std::streamoff at) -> uint32_t {
    unsigned char b[2] = {};
    // Without clearing, one short read would make every later seek fail; ok remembers the failure
    // instead.
    in.clear();
    in.seekg(at);
    in.read(reinterpret_cast<char*>(b), 2);
    if (!in) ok = false;
    return (uint32_t(b[0]) << 8) | b[1];
  };
  auto u32 = [&](std::streamoff at) -> uint32_t {
    uint32_t v = readBigEndian32(in, at);
    if (!in) ok = false;
    return v;
  };
  uint32_t tables = u16(4);
  uint32_t head = 0, hhea = 0;
  // Table records are 16 bytes each after a 12-byte header, so the third starts at 44. The limit
  // of 64 bounds the work on a damaged count.
  for (uint32_t i = 0; ok && i < tables && i < 64; ++i) {
    std::streamoff record = 12 + 16 * std::streamoff(i);
    uint32_t tag = u32(record);
    if (tag == 0x68656164) head = u32(record + 8);       // "head"
    else if (tag == 0x68686561) hhea = u32(record + 8);  // "hhea"
  }
  if (!ok || !head || !hhea) return 1.0f;
  uint32_t unitsPerEm = u16(head + 18);
  // These two fields are signed: a stored 0xFE1D means -483, not 65053.
  auto ascender = static_cast<int16_t>(u16(hhea + 4));
  auto descender = static_cast<int16_t>(u16(hhea + 6));
  // The em test also keeps the division below away from zero.
  if (!ok || unitsPerEm < 16 || ascender <= descender) return 1.0f;
  float ratio = float(ascender - descender) / float(unitsPerEm);
  return ratio > 0.8f && ratio < 2.0f ? ratio : 1.0f;
}

ImFont* addFont(const std::filesystem::path& file, const std::filesystem::path& fallback, float px) {
  // Inclusive first and last pairs, ended by 0. Static because ImGui keeps the pointer and reads
  // it when the atlas is built.
  static const ImWchar ranges[] = {0x0020, 0x00FF, 0x0100, 0x024F, 0x2000, 0x206F, 0x20AC, 0x20AC, 0x2190,
                                   0x21FF, 0x2200, 0x22FF, 0x2300, 0x23FF, 0x2500, 0x25FF, 0};
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ImFont* font = nullptr;
  for (const std::filesystem::path& p : {file, fallback}) {
    if (!isFile(p)) continue;
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    // ImGui takes the size as ascender-to-descender height, not em size. At a ratio of 1.16, 13
    // pixels is passed as about 15.1, so the letters come out at a true 13-pixel em.
    font = atlas->AddFontFromFileTTF(p.c_str(), px * fontLineHeightRatio(p), &cfg, ranges);
    if (font) break;
  }
  // ImGui's built-in font keeps the returned pointer usable when neither file loads.
  if (!font) font = atlas->AddFontDefault();
  fontSizeMap()[font] = px;
  return font;
}

float fontPx(const ImFont* font) {
  if (!font) return 13.0f;
  auto it = fontSizeMap().find(font);
  // A font not loaded through addFont has no recorded size, so its em is estimated with a typical
  // ratio: 24.2 gives 20.
  return it != fontSizeMap().end() ? it->second : font->FontSize / 1.21f;
}

void loadFonts(float s, const FontSearch& search) {
  Fonts& f = fonts();
  // The atlas is as tall as its glyphs need instead of the next power of two: at 4096 x 2525 against
  // 4096 x 4096 the interface builds, uploads and keeps 26 MB less on each start (42 MB at twice the
  // scale), and every glyph is drawn from the same texels as before.
  ImGui::GetIO().Fonts->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  for (const Row& row : kRows) {
    // At a scale of 1.5 a 13-unit row becomes 19.5 pixels.
    float px = row.units > 0 ? row.units * s : 64.0f;
    f.*row.member = addFont(findFontFile(row.file, search), findFontFile(row.fallback, search), px);
  }
  scale = s;

  ImGuiStyle& st = ImGui::GetStyle();
  st.WindowPadding = ImVec2(8, 8);
  st.WindowRounding = st.ChildRounding = st.PopupRounding = st.FrameRounding = 0;
  st.ScrollbarRounding = st.GrabRounding = st.TabRounding = 0;
  st.WindowBorderSize = st.ChildBorderSize = st.PopupBorderSize = st.FrameBorderSize = 1;
  st.FramePadding = ImVec2(8, 6);
  st.ItemSpacing = ImVec2(8, 8);
  st.ItemInnerSpacing = ImVec2(6, 4);
  st.ScrollbarSize = 10;
  st.GrabMinSize = 10;
  // Comes after the assignments because they are in unscaled units: at 1.5 the frame padding of 8
  // by 6 becomes 12 by 9.
  st.ScaleAllSizes(s);
}

}  // namespace tavonel::ui::kit

namespace tavonel {

void copyToClipboard(const std::string& text) {
  if (isTestCopy()) {
    // Logs the length only, so the copied text stays out of the log.
    logInfo("test copy: would copy " + std::to_string(text.size()) + " bytes");
    return;
  }
  // SetClipboardText works through the current context, so without one the copy is skipped.
  if (ImGui::GetCurrentContext()) ImGui::SetClipboardText(text.c_str());
}

}  // namespace tavonel
