#pragma once
// Captions burned into highlight clips: the live captions' SRT file of a recording is read into cues,
// and the cues inside one clip become an ASS file for ffmpeg's "subtitles" filter, styled from the
// settings' "captions" and kept out of the screen areas the phone apps cover in a 9:16 picture.
//
//   captionStyle       font, size, colour and the caption box for a picture size and orientation; the
//                      faces are those the set-up installs: Inter (sans, rounded), Inter Black (heavy),
//                      DejaVu Sans Condensed (condensed) and DejaVu Serif (serif)
//   parseSrt           the cues of an SRT text (blocks with a "-->" timing line)
//   writeAssSubtitles  the ASS text of the cues inside [start, end) on the clip's own time line
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::highlights {

struct CaptionStyle {
  std::string fontName;
  double fontSize = 0;  // pixels
  std::string colour;   // "#rrggbb"
  std::string position; // "top", "middle", "lower"
  double left = 0, right = 1, top = 0, bottom = 1;  // the caption box, fractions of the picture
  std::string style;    // "bold", "clean", "boxed", "outline"
  bool caps = false;
};

struct CaptionCue {
  double startMs = 0, endMs = 0;
  std::string text;
};

CaptionStyle captionStyle(const nlohmann::json& settings, int width, int height, bool portrait);
std::vector<CaptionCue> parseSrt(const std::string& text);
std::string writeAssSubtitles(const std::vector<CaptionCue>& cues, double startMs, double endMs,
                              const CaptionStyle& style, int width, int height);

std::string captionFontFamily(const std::string& font);  // the face of a "font" choice
double parseSrtTime(const std::string& text);  // ms, or -1
std::string trimBlank(const std::string& text);
std::string assColour(const std::string& colour, int alpha);
std::string assTime(double ms);

}  // namespace tavonel::highlights
