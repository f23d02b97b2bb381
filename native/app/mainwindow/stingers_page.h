#pragma once
// The stingers page: the eight stinger slots, each with its video file (empty: the built-in wipe runs)
// and its cut point in milliseconds. It edits `AppState::stingers` directly; the session saves them.
//
//   drawStingers (ctx)              the page body, registered for the page id "stingers"
//   registerStingersPage (host)     gives the page its body (null host: when the host registers)
//   fileNameOf (path)               the part after the last slash or backslash
//   elideEnd (font, text, width)    the text, or its start with "..." so that it fits the width
// Main thread only.
#include <string>

struct ImFont;

namespace tavonel::ui {

struct PageContext;
class PageHost;

void drawStingers(PageContext& ctx);
void registerStingersPage(PageHost& host);

std::string fileNameOf(const std::string& path);
std::string elideEnd(ImFont* font, const std::string& text, float width);

}  // namespace tavonel::ui
