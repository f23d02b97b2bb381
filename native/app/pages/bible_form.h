#pragma once
// The add-input page's Bible form as the page framework draws it, and the other texts and rows of a
// described page that follow what the form has chosen:
//
//   bibleThemeTable ()                 the six built-in looks of the Bible show, with their colours
//   bibleLayoutOf / bibleThemeOf       the form's layout (0 lower third, 1 full screen, 2 template) and look
//   fieldHelpText (page, helpId)       a row's help that the program writes; empty: none
//   isRowHidden (page, ctx, rowId)     rows shown only for some choices (the Bible form's, the x264 preset)
//   drawBibleStage (page, width)       the layout preview: the chosen look over a sample stage
//   drawBibleThemeSwatches (page, w)   the six looks as swatches; a click chooses one
//
// Interface thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace tavonel::ui {

struct HtmlPage;
struct PageContext;

struct BibleTheme {
  const char* id;
  const char* name;
  uint32_t left, right, accent, text, tag;  // 0xRRGGBB: the gradient, the accent, the text and the tag's text
  float opacity;
};
const std::vector<BibleTheme>& bibleThemeTable();

int bibleLayoutOf(const HtmlPage& page);
int bibleThemeOf(const HtmlPage& page);

std::string fieldHelpText(const HtmlPage& page, const std::string& helpId);
bool isRowHidden(const HtmlPage& page, const PageContext& ctx, const std::string& rowId);

void drawBibleStage(const HtmlPage& page, float width);
void drawBibleThemeSwatches(HtmlPage& page, float width);

}  // namespace tavonel::ui
