#pragma once
// The interface fonts and the Dear ImGui style sizes that go with them.
//
// loadFonts(scale) adds the 19 fonts of the table below to the current ImGui font atlas, in order (the
// first becomes ImGui's default font), sets the style sizes and scales them. A font file is looked for
// in the program's "assets/fonts", then in the system's font packages (Inter, JetBrains Mono); when it
// is missing the fallback of its row is used (DejaVu Sans, Sans Bold, Sans Mono, Sans Mono Bold), and
// when that is missing too, ImGui's built-in font. Sizes are in units (pixels at scale 1), corrected
// by each file's line-height ratio so a font asked for at 13 draws 13-pixel type.
//
// Part of tv_shell_ui, the only shell library that links Dear ImGui.
#include <filesystem>
#include <map>
#include <string>

struct ImFont;

namespace tavonel::ui::kit {

struct Fonts {
  ImFont* interRegular13 = nullptr;
  ImFont* interRegular12 = nullptr;
  ImFont* interSemiBold11 = nullptr;
  ImFont* interMedium13 = nullptr;
  ImFont* interSemiBold16 = nullptr;
  ImFont* interSemiBold20 = nullptr;
  ImFont* monoRegular11 = nullptr;
  ImFont* monoSemiBold20 = nullptr;
  ImFont* interSemiBold12 = nullptr;
  ImFont* interSemiBold9 = nullptr;
  ImFont* interSemiBold13 = nullptr;
  ImFont* monoRegular13 = nullptr;
  ImFont* interMedium12 = nullptr;
  ImFont* interSemiBold24 = nullptr;
  ImFont* interRegular11 = nullptr;
  ImFont* interMedium11 = nullptr;
  ImFont* monoSemiBold12 = nullptr;
  ImFont* monoMedium11 = nullptr;
  ImFont* interSemiBold64 = nullptr;  // 64 pixels at every scale
};

// The fonts of the interface, filled by loadFonts.
Fonts& fonts();
// The interface scale the fonts were last loaded for; every size of the kit is multiplied by it.
extern float scale;

// Where the font files are looked for; the defaults are the program's and the system's folders.
struct FontSearch {
  std::filesystem::path assets;   // "assets/fonts" beside the program
  std::filesystem::path system = "/usr/share/fonts";
};
FontSearch defaultFontSearch();

// The file to load for a font name of the table ("Inter-Regular.ttf"), or for a fallback name
// ("segoeui.ttf"); empty when no such file is present.
std::filesystem::path findFontFile(const std::string& name, const FontSearch& search);

void loadFonts(float scale, const FontSearch& search = defaultFontSearch());

// (ascender - descender) / unitsPerEm from the file's "hhea" and "head" tables when that lies
// strictly between 0.8 and 2; else 1.
float fontLineHeightRatio(const std::filesystem::path& file);
// Adds the file, else the fallback, else the built-in font, at `px` times the file's ratio.
ImFont* addFont(const std::filesystem::path& file, const std::filesystem::path& fallback, float px);
// The size a font was asked for (not the corrected one); 13 for no font.
float fontPx(const ImFont* font);

}  // namespace tavonel::ui::kit

namespace tavonel {
// Puts the text on the clipboard through the interface's platform layer. A test copy leaves the
// clipboard alone and logs only the length of what it would have copied (it may be a stream key).
void copyToClipboard(const std::string& text);
}  // namespace tavonel
