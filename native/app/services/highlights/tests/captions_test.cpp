/*
 * Checks the caption code from SRT text to finished ASS subtitles: the style derived from settings
 * and frame size, the parsing of times and blocks, and the events cut to a clip. Styles and events
 * are tested through the text writeAssSubtitles produces, which two helpers take apart, so a
 * change in its line format shows up here as well.
 */
#include "app/services/highlights/captions.h"

#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavonel::highlights {
namespace {

using json = nlohmann::json;

// The 23 values of the ASS style line, by field name.
std::map<std::string, std::string> styleFields(const std::string& ass) {
  // Values are matched to names by position, so this order must be that of the written style line.
  const char* names[] = {"Name", "Fontname", "Fontsize", "PrimaryColour", "SecondaryColour", "OutlineColour",
                         "BackColour", "Bold", "Italic", "Underline", "StrikeOut", "ScaleX", "ScaleY", "Spacing",
                         "Angle", "BorderStyle", "Outline", "Shadow", "Alignment", "MarginL", "MarginR", "MarginV",
                         "Encoding"};
  // The leading newline ties the match to a line's start; the 8 skips "\nStyle: " itself.
  const size_t at = ass.find("\nStyle: ");
  const std::string line = ass.substr(at + 8, ass.find('\n', at + 1) - at - 8);
  std::map<std::string, std::string> out;
  std::stringstream in(line);
  std::string v;
  for (const char* n : names) {
    std::getline(in, v, ',');
    out[n] = v;
  }
  return out;
}

std::vector<std::string> dialogues(const std::string& ass) {
  std::vector<std::string> out;
  std::stringstream in(ass);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Dialogue: ", 0) == 0) out.push_back(line);
  return out;
}

TEST(Captions, DefaultPortraitBoxAvoidsThePhoneAppsButtons) {
  const CaptionStyle s = captionStyle(json::object(), 1080, 1920, true);
  // 75.6 is 7 % of the 1080 width. The edges are fractions of the frame: a bottom of 0.675 leaves
  // 0.325 of 1920, the MarginV of 624 expected in StyleLines.
  EXPECT_DOUBLE_EQ(s.fontSize, 75.6);
  EXPECT_NEAR(s.top, 0.5545125, 1e-9);
  EXPECT_NEAR(s.bottom, 0.675, 1e-9);
  EXPECT_NEAR(s.right, 0.82, 1e-9);
  EXPECT_EQ(s.fontName, "Inter Black");
  EXPECT_TRUE(s.caps);
}

TEST(Captions, StyleLines) {
  struct Case {
    json settings;
    int w, h;
    bool portrait;
    std::map<std::string, std::string> expect;
  };
  // A case lists just the fields it is about; the others go unchecked. ASS colours run alpha,
  // blue, green, red, so #ff8800 becomes &H000088FF, and a colour without # or with bad digits
  // falls back to white.
  const Case cases[] = {
      {json::object(), 1080, 1920, true,
       {{"Fontsize", "76"}, {"Outline", "7"}, {"Shadow", "0"}, {"Alignment", "2"}, {"MarginL", "54"},
        {"MarginR", "194"}, {"MarginV", "624"}, {"Bold", "-1"}, {"BorderStyle", "1"}}},
      {json::object(), 1920, 1080, false, {{"Fontsize", "76"}, {"MarginL", "192"}, {"MarginR", "192"}, {"MarginV", "86"}}},
      {json{{"style", "boxed"}}, 1920, 1080, false,
       {{"BorderStyle", "3"}, {"OutlineColour", "&H550F0B08"}, {"BackColour", "&H550F0B08"}, {"Fontname", "Inter"}}},
      {json{{"style", "clean"}}, 1920, 1080, false, {{"Bold", "0"}, {"Outline", "0"}, {"Shadow", "6"}, {"Fontname", "Inter"}}},
      {json{{"font", "serif"}}, 1920, 1080, false, {{"Fontname", "DejaVu Serif"}}},
      {json{{"font", "condensed"}}, 1920, 1080, false, {{"Fontname", "DejaVu Sans Condensed"}}},
      {json{{"color", "#ff8800"}}, 1920, 1080, false, {{"PrimaryColour", "&H000088FF"}}},
      {json{{"color", "ff8800"}}, 1920, 1080, false, {{"PrimaryColour", "&H00FFFFFF"}}},
      {json{{"color", "#zzzzzz"}}, 1920, 1080, false, {{"PrimaryColour", "&H00FFFFFF"}}},
      {json{{"position", "top"}, {"size", 40}}, 1920, 1080, false, {{"Alignment", "8"}, {"Fontsize", "151"}, {"MarginV", "86"}}},
      {json{{"position", "middle"}}, 1920, 1080, false, {{"Alignment", "5"}, {"MarginV", "0"}}},
  };
  for (const Case& c : cases) {
    // No cues are needed, as the style line is written without them too.
    const auto fields =
        styleFields(writeAssSubtitles({}, 0, 1000, captionStyle(c.settings, c.w, c.h, c.portrait), c.w, c.h));
    for (const auto& [k, v] : c.expect) EXPECT_EQ(fields.at(k), v) << c.settings.dump() << " " << k;
  }
  // Without a platform's buttons to avoid, the text may reach down to 0.95 instead of 0.675.
  const CaptionStyle none = captionStyle(json{{"platform", "none"}}, 1080, 1920, true);
  EXPECT_NEAR(none.bottom, 0.95, 1e-9);
  EXPECT_FALSE(captionStyle(json{{"style", "clean"}}, 1920, 1080, false).caps);
  EXPECT_FALSE(captionStyle(json{{"caps", false}}, 1920, 1080, false).caps);
}

TEST(Captions, SrtTimes) {
  // The fraction is read as a decimal: ",5" is 500 ms and ".04" is 40 ms. It is required, and -1
  // stands for any text refused, an hour count too large included.
  const std::pair<const char*, double> cases[] = {
      {"00:00:01,5", 1500}, {"1:02:03.04", 3723040}, {" 00:01:02,345 ", 62345}, {"00:00:01", -1},
      {"00:00:01;500", -1}, {"a:00:01,000", -1}, {"", -1}, {"99999999999999:00:00,000", -1}};
  for (const auto& [text, ms] : cases) EXPECT_EQ(parseSrtTime(text), ms) << text;
}

TEST(Captions, SrtBlocks) {
  // Five blocks of which two count: the first mixes CRLF with padded lines, joined by one space;
  // the last has no number, no spaces around the arrow and no final newline.
  const std::string srt =
      "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\n  there \r\n\r\n"
      "2\n00:00:03,000 --> 00:00:04,000\n\n"       // no text: no cue
      "3\n00:00:05 --> 00:00:06\nno fraction\n\n"  // times without a fraction: no cue
      "no timing line\n\n"
      "00:00:07.000-->00:00:08.000\nlast";
  const auto cues = parseSrt(srt);
  // ASSERT rather than EXPECT, because the lines below index into the list.
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[0].startMs, 1000);
  EXPECT_EQ(cues[0].endMs, 2500);
  EXPECT_EQ(cues[0].text, "Hello there");
  EXPECT_EQ(cues[1].text, "last");
  // A lone CR does not end a line, so no timing line is found.
  EXPECT_TRUE(parseSrt("1\r00:00:01,000 --> 00:00:02,000\rCR only\r").empty());
}

TEST(Captions, EventsInsideTheClipShiftedAndCleaned) {
  // The clip runs from 10000 to 20000. A cue with 150 ms left inside is dropped, one with 250 ms
  // stays and starts at 0, and 12000 becomes 0:00:02.00. Braces and backslashes are removed, since
  // ASS would read them as override tags.
  const std::vector<CaptionCue> cues = {
      {9000, 10150, "ends 150 ms into the clip"},
      {9000, 10250, "ends 250 ms in"},
      {12000, 13000, "{\\an8}over\\ride {b}"},
      {30000, 31000, "after the clip"},
  };
  CaptionStyle st = captionStyle(json{{"caps", false}}, 1920, 1080, false);
  auto lines = dialogues(writeAssSubtitles(cues, 10000, 20000, st, 1920, 1080));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Dialogue: 0,0:00:00.00,0:00:00.25,Default,,0,0,0,,ends 250 ms in");
  EXPECT_EQ(lines[1], "Dialogue: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,an8override b");
  st.caps = true;
  // Capitals change ASCII letters alone; the two-byte é passes through unharmed.
  lines = dialogues(writeAssSubtitles({{0, 1000, "caps \xC3\xA9t\xC3\xA9"}}, 0, 5000, st, 1920, 1080));
  EXPECT_EQ(lines.at(0).substr(lines[0].rfind(',') + 1), "CAPS \xC3\xA9T\xC3\xA9");
}

TEST(Captions, AssTimesAndColours) {
  // ASS times hold hundredths: 45 ms rounds up to .05, and a negative time becomes zero.
  EXPECT_EQ(assTime(3723045), "1:02:03.05");
  EXPECT_EQ(assTime(-50), "0:00:00.00");
  EXPECT_EQ(assColour("#ff8800", 0), "&H000088FF");
  // The second argument is the alpha byte: 96 is hex 60, and 300 is held at 255, FF.
  EXPECT_EQ(assColour("#000000", 96), "&H60000000");
  EXPECT_EQ(assColour("red", 300), "&HFFFFFFFF");
}

}  // namespace
}  // namespace tavonel::highlights
