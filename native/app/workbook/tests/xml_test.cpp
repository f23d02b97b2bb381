/*
 * Tests the string-level XML helpers that find elements and attributes, decode entities and read
 * numbers, and then the functions that turn a colour element into "#rrggbb". `walk` gathers the
 * callbacks of `forEachElement` into pairs of tag and body, so the expected visits are compared in
 * order. One test switches the process to a German number format for a while and puts the old one
 * back.
 */
#include "app/workbook/xml.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "app/workbook/fills.h"

namespace tavonel::workbook {
namespace {

// Copies the two views into strings for comparison. The tag keeps its angle brackets, and a
// self-closing element has an empty body.
std::vector<std::pair<std::string, std::string>> walk(std::string_view text, std::string_view name) {
  std::vector<std::pair<std::string, std::string>> out;
  forEachElement(text, name, [&](std::string_view tag, std::string_view body) { out.emplace_back(tag, body); });
  return out;
}

using Visits = std::vector<std::pair<std::string, std::string>>;

TEST(XmlScan, ElementsAreFoundByTheirWholeName) {
  // A search for "c" must pass over "cols" and "col", and a tab after the name has to end it as a
  // space does.
  const std::string sheet = R"(<cols><col min="1"/></cols><c r="A1"><v>1</v></c><c r="B1"/><c	r="C1">x</c>)";
  EXPECT_EQ(walk(sheet, "c"), (Visits{{R"(<c r="A1">)", "<v>1</v>"}, {R"(<c r="B1"/>)", ""}, {"<c\tr=\"C1\">", "x"}}));
  EXPECT_EQ(walk("<sheets><sheet a=\"1\"/></sheets>", "sheet"), (Visits{{"<sheet a=\"1\"/>", ""}}));
  EXPECT_EQ(walk("<tint/><t>a</t>", "t"), (Visits{{"<t>", "a"}}));
  EXPECT_EQ(firstElementBody("<v>1</v><v>2</v>", "v"), "1");
  EXPECT_EQ(firstElementTag("<x/><v k=\"2\">1</v>", "v"), "<v k=\"2\">");
  // A missing end tag, or one with a space before its '>', ends the walk there.
  EXPECT_EQ(walk("<v>1</v><v>2<v>3</v >", "v"), (Visits{{"<v>", "1"}}));
  // Without an end tag the body is empty, not the rest of the text.
  EXPECT_EQ(firstElementBody("<v>open<w/>", "v"), "");
  EXPECT_EQ(walk("<t", "t"), Visits{});
  EXPECT_EQ(walk("<t>", "t"), Visits{});
}

TEST(XmlScan, AttributesNeedWhiteSpaceBeforeTheirName) {
  // "id" must not be found inside "r:id", nor "Id" inside "sheetId". A value in single quotes
  // counts as absent.
  const std::string tag = R"(<sheet name="Week &amp; more" sheetId="3" r:id="rId7" q='single'>)";
  EXPECT_EQ(xmlAttr(tag, "r:id"), "rId7");
  EXPECT_EQ(xmlAttr(tag, "id"), "");
  EXPECT_EQ(xmlAttr(tag, "Id"), "");
  EXPECT_EQ(xmlAttr(tag, "name"), "Week & more");
  EXPECT_EQ(xmlAttr(tag, "q"), "");
  std::string v = "kept";
  // An absent or unterminated attribute returns false, and an absent one leaves the output as it
  // was. One that is present but empty returns true and clears it, a difference `xmlAttr` cannot
  // show because it gives "" for both.
  EXPECT_FALSE(findXmlAttr(tag, "missing", v));
  EXPECT_EQ(v, "kept");
  EXPECT_FALSE(findXmlAttr("<x a=\"", "a", v));
  EXPECT_TRUE(findXmlAttr("a=\"\"", "a", v));
  EXPECT_EQ(v, "");
}

TEST(XmlScan, EntitiesAndCharacterNumbers) {
  struct Case {
    std::string in, out;
  };
  // Entity names are case-sensitive, and an unknown one stays as written. A number that has the
  // shape of a reference but names no character becomes U+FFFD.
  const std::vector<Case> cases = {
      {"a &amp; b &lt;&gt;&quot;&apos;", "a & b <>\"'"},
      {"&#233;", "\xC3\xA9"},
      {"&#x20AC;&#X20ac;", "\xE2\x82\xAC\xE2\x82\xAC"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&AMP; &nbsp; &bogus;", "&AMP; &nbsp; &bogus;"},
      {"AT&T rocks", "AT&T rocks"},
      {"&#1234567890123;", "&#1234567890123;"},  // the ';' is more than 10 bytes on: no reference
      {"&#12345678;", "\xEF\xBF\xBD"},          // past U+10FFFF
      {"&#xD800;", "\xEF\xBF\xBD"},             // a surrogate is no character
      {"&#0;&#x;&#abc;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // no NUL in a text
      {"&", "&"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeXmlEntities(c.in), c.out) << c.in;
  // The elements `rPr` and `rPh` begin like a run but are not one; the text inside the phonetic
  // element is still joined, and spaces at the edges of a run are kept.
  EXPECT_EQ(joinTextRuns("<r><t>Break</t></r><r><rPr/><t xml:space=\"preserve\"> fast </t></r><rPh><t>ph</t></rPh><t/>"),
            "Break fast ph");
}

TEST(XmlScan, NumbersReadTheSameInEveryLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later `setlocale` may overwrite the string behind the returned
  // pointer.
  const std::string saved = old ? old : "C";
  // German uses a decimal comma, so a reader that follows the locale would stop at the '.' and get
  // 0 from "0.375". Without this locale the checks still run.
  const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  EXPECT_DOUBLE_EQ(cDouble("0.375"), 0.375);
  EXPECT_DOUBLE_EQ(cDouble("  1E20"), 1e20);
  EXPECT_DOUBLE_EQ(cDouble("+2.5x"), 2.5);
  EXPECT_DOUBLE_EQ(cDouble("abc"), 0);
  EXPECT_EQ(applyTint("#4472c4", 0.6), "#b4c7e7");
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!german) GTEST_LOG_(INFO) << "no de_DE locale here; read in the C locale only";
  EXPECT_EQ(cInt(" -12abc"), -12);
  // Too large a number is held at the top of the int range and does not wrap.
  EXPECT_EQ(cInt("99999999999"), 2147483647);
  EXPECT_EQ(cInt("x"), 0);
}

TEST(FillColours, ColourElementsResolve) {
  const std::vector<std::string> theme = {"#ffffff", "#000000", "#eeece1", "#1f497d", "#4472c4", "#ed7d31",
                                          "#a5a5a5", "#ffc000", "#5b9bd5", "#70ad47", "#0563c1", "#954f72"};
  struct Case {
    const char* tag;
    const char* colour;
  };
  // An rgb value of valid form wins over the theme, even when its alpha 00 makes it no colour at
  // all. One with seven digits or a G is passed over, and theme or indexed decides. A tint of
  // -0.25 darkens: 255 * 0.75 = 191.25, which is bf. Theme 12 lies past the twelve slots, 0 to 11.
  const std::vector<Case> cases = {
      {R"(<fgColor rgb="FFFF0000"/>)", "#ff0000"},
      {R"(<fgColor rgb="00FF0000" theme="4"/>)", ""},
      {R"(<fgColor rgb="ABCDEF"/>)", "#abcdef"},
      {R"(<fgColor rgb="FF12345" theme="0"/>)", "#ffffff"},
      {R"(<fgColor rgb="FFGG0000" indexed="10"/>)", "#ff0000"},
      {R"(<fgColor theme="4" tint="0.6"/>)", "#b4c7e7"},
      {R"(<fgColor theme="0" tint="-0.25"/>)", "#bfbfbf"},
      {R"(<fgColor theme="12"/>)", ""},
      {R"(<fgColor indexed="64"/>)", ""},
      {R"(<fgColor indexed="63"/>)", "#333333"},
      {R"(<fgColor auto="1"/>)", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveSheetColour(c.tag, theme), c.colour) << c.tag;
  EXPECT_EQ(resolveSheetColour(R"(<fgColor theme="3"/>)", {}), "");
  // 255 * 0.5 = 127.5 rounds up to 128 = 80. A colour not in the six-digit form comes back
  // unchanged.
  EXPECT_EQ(applyTint("#000000", 0.5), "#808080");
  EXPECT_EQ(applyTint("#abc", 0.5), "#abc");
}

}  // namespace
}  // namespace tavonel::workbook
