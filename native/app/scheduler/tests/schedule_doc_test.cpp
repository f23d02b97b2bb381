/*
 * Checks how loose JSON is turned into a schedule document with fixed keys, types and ranges, and
 * the small helpers for ids, titles and typed values that go with it. The tests feed in wrong
 * types, out-of-range numbers and broken text, and compare the result with the exact document
 * expected. Id generators are passed in as callables, which lets a test count the calls and
 * predict the ids.
 */
#include "app/scheduler/schedule_doc.h"

#include <gtest/gtest.h>

#include <string>

using nlohmann::json;
using namespace tavonel::scheduler;

namespace {

// The counter runs on across tests, so no expectation may depend on the number in these ids.
std::string counterIds() {
  static int n = 0;
  return "gen" + std::to_string(n++);
}

}  // namespace

TEST(ScheduleDocument, AnyValueBecomesAnEmptySwitchedOffWeek) {
  // Besides wrong roots, the last two rows have the right keys with wrong types: "true" and 1 do
  // not switch the week on, and an array is no identId.
  for (const json& v : {json(), json::array(), json("text"), json(5), json{{"schedule", true}},
                        json{{"enabled", "true"}, {"blocks", "x"}, {"links", json::array()}},
                        json{{"enabled", 1}, {"identId", json::array()}}}) {
    const json d = normaliseSchedule(v, counterIds);
    EXPECT_EQ(d, (json{{"enabled", false}, {"identId", ""}, {"blocks", json::array()}, {"links", json::object()}}))
        << v.dump();
  }
  const json on = normaliseSchedule(json{{"enabled", true}, {"identId", 42}, {"other", 1}}, counterIds);
  EXPECT_EQ(on["enabled"], true);
  EXPECT_EQ(on["identId"], "42");
  // Four keys means that "other" was dropped.
  EXPECT_EQ(on.size(), 4u);
}

TEST(ScheduleDocument, BlocksAreNormalisedToExactlyTheirKeysAndRanges) {
  const json empty = normaliseScheduleBlock(json::object(), "x");
  EXPECT_EQ(empty, (json{{"id", "x"}, {"day", 0}, {"start", 0}, {"end", 60}, {"title", "Programme"},
                         {"color", "#2563eb"}, {"notes", ""}, {"ident", "default"},
                         {"source", {{"type", "manual"}, {"id", ""}, {"path", ""}, {"name", ""}}}}));
  EXPECT_EQ(normaliseScheduleBlock(json::array(), "y")["id"], "y");

  struct Case {
    json in;
    const char* key;
    json want;
  };
  // A start of 1500 stops at 1439, which leaves room for an end of 1440. An end that is missing,
  // infinite or not after the start becomes start + 60, capped at 1440; one less than five minutes
  // after it is moved to start + 5, so 603 becomes 605. Starts are rounded (599.5 to 600) while
  // days are cut (6.7 to 6). Text counts by its leading number, so "9:30" is minute 9.
  const Case cases[] = {
      {{{"start", 1500}}, "start", 1439},         {{{"start", 1500}}, "end", 1440},
      {{{"start", -20}}, "start", 0},             {{{"start", 600}, {"end", 600}}, "end", 660},
      {{{"start", 1400}}, "end", 1440},           {{{"start", 600}, {"end", 603}}, "end", 605},
      {{{"start", 599.5}}, "start", 600},         {{{"day", 6.7}}, "day", 6},
      {{{"day", -1}}, "day", 0},                  {{{"start", "540"}}, "start", 540},
      {{{"start", "9:30"}}, "start", 9},          {{{"start", true}}, "start", 0},
      {{{"start", " +12.4e1x"}}, "start", 124},   {{{"start", "nan"}}, "start", 0},
      {{{"end", "inf"}, {"start", 10}}, "end", 70},  {{{"end", 1e300}}, "end", 1440},
      {{{"color", "#A1B2C3"}}, "color", "#a1b2c3"}, {{{"color", "red"}}, "color", "#2563eb"},
      {{{"color", "#12345"}}, "color", "#2563eb"},  {{{"title", 5}}, "title", "5"},
      {{{"title", ""}}, "title", "Programme"},      {{{"ident", ""}}, "ident", "default"},
      {{{"ident", "none"}}, "ident", "none"},       {{{"id", 17}}, "id", "17"},
      {{{"id", ""}}, "id", "x"},                    {{{"source", {{"type", "File"}}}}, "source",
                                                     {{"type", "manual"}, {"id", ""}, {"path", ""}, {"name", ""}}},
      {{{"source", {{"type", "input"}, {"id", 12}, {"extra", 1}}}}, "source",
       {{"type", "input"}, {"id", "12"}, {"path", ""}, {"name", ""}}},
  };
  for (const Case& c : cases) {
    const json b = normaliseScheduleBlock(c.in, "x");
    EXPECT_EQ(b[c.key], c.want) << c.in.dump();
    EXPECT_EQ(b.size(), 9u);
    // JSON numbers compare equal across types, 600 and 600.0 alike, so the integer type needs a
    // check of its own.
    EXPECT_TRUE(b["day"].is_number_integer() && b["start"].is_number_integer() && b["end"].is_number_integer());
  }
}

TEST(ScheduleDocument, TextsAreCutBetweenCharactersAndForeignBytesStillSave) {
  // Titles are limited to 120 bytes and, as the next case shows, notes to 2000.
  EXPECT_EQ(normaliseScheduleBlock(json{{"title", std::string(200, 'a')}}, "x")["title"], std::string(120, 'a'));
  // 119 letters and a two-byte letter: the letter does not fit whole and goes.
  const json cut = normaliseScheduleBlock(json{{"title", std::string(119, 'a') + "\xc3\xa9"},
                                               {"notes", std::string(1999, 'n') + "\xe2\x82\xac"}},
                                          "x");
  EXPECT_EQ(cut["title"], std::string(119, 'a'));
  // 1999 letters and the three-byte euro sign make 2002 bytes, so the sign goes as a whole.
  EXPECT_EQ(cut["notes"], std::string(1999, 'n'));
  // A Latin-1 title (as a foreign file hands it over) turns into valid UTF-8 and dumps without throwing.
  json raw = json::object();
  // Neither byte forms valid UTF-8 here, so each becomes U+FFFD, the bytes ef bf bd. By default
  // the JSON library throws when it dumps invalid UTF-8.
  raw["title"] = std::string("Caf\xe9 ") + "\xff";
  const json fixed = normaliseScheduleBlock(raw, "x");
  EXPECT_EQ(fixed["title"], "Caf\xef\xbf\xbd \xef\xbf\xbd");
  EXPECT_NO_THROW((void)fixed.dump());
  json week = json{{"blocks", json::array({raw})}};
  EXPECT_NO_THROW((void)normaliseSchedule(week, counterIds).dump());
  // scheduleText is given the raw block and makes the same replacement itself.
  EXPECT_EQ(scheduleText(raw), "{\"title\":\"Caf\xef\xbf\xbd \xef\xbf\xbd\"}");
}

TEST(ScheduleDocument, EveryBlockDrawsAnIdAndKeepsItsOwn) {
  int calls = 0;
  const json d = normaliseSchedule(
      json{{"blocks", {{{"id", "same"}}, {{"id", "same"}}, json::object(), 7}},
           {"links", {{"morning news", {{"type", "playlist"}, {"id", "p1"}}}, {"odd", 3}}}},
      [&] { return "n" + std::to_string(calls++); });
  // The generator runs for every block, even one that has an id, so the third block gets "n2" and
  // not "n0". The duplicate ids stay as they are.
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(d["blocks"][0]["id"], "same");
  EXPECT_EQ(d["blocks"][1]["id"], "same");
  EXPECT_EQ(d["blocks"][2]["id"], "n2");
  EXPECT_EQ(d["blocks"][3]["id"], "n3");
  EXPECT_EQ(d["links"]["morning news"]["id"], "p1");
  EXPECT_EQ(d["links"]["odd"], (json{{"type", "manual"}, {"id", ""}, {"path", ""}, {"name", ""}}));
}

TEST(ScheduleDocument, IdsAreSbThenBase36MillisecondsThenTheRunsCounter) {
  EXPECT_EQ(scheduleIdAt(0, 0), "sb0");
  EXPECT_EQ(scheduleIdAt(35, 1), "sbz1");
  // 36 is "10" in base 36, followed by the counter in decimal: 12 appears as "12", where base 36
  // would give "c".
  EXPECT_EQ(scheduleIdAt(36, 12), "sb1012");
  EXPECT_EQ(scheduleIdAt(1700000000000, 0), "sbloyw3v280");
  uint64_t counter = 0;
  const std::string a = newScheduleId(counter), b = newScheduleId(counter);
  EXPECT_EQ(a.rfind("sb", 0), 0u);
  // Both ids may fall in the same millisecond; the advancing counter still keeps them apart.
  EXPECT_NE(a, b);
}

TEST(ScheduleDocument, TitleKeysFoldCaseAndSpacing) {
  EXPECT_EQ(scheduleTitleKey("\tMorning  NEWS "), "morning news");
  EXPECT_EQ(scheduleTitleKey("  \r\n "), "");
  // Folding covers ASCII only, so the two bytes of the capital É stay unchanged.
  EXPECT_EQ(scheduleTitleKey("Caf\xc3\x89"), "caf\xc3\x89");
  EXPECT_TRUE(isHexColour("#aBc123"));
  EXPECT_FALSE(isHexColour("#abc12g"));
  // Seven characters long, but without the leading "#".
  EXPECT_FALSE(isHexColour("abc1234"));
}

TEST(ScheduleDocument, ValueReadersForgiveTypedValues) {
  // The fallback passed below is 1, and the boolean, the null and the text without a leading
  // number all come out as that.
  const json o{{"n", 5}, {"f", 2.5}, {"s", "  -3.5x"}, {"b", true}, {"z", nullptr}, {"t", "x9"}};
  EXPECT_EQ(scheduleNum(o, "n", 1), 5);
  EXPECT_EQ(scheduleNum(o, "f", 1), 2.5);
  EXPECT_EQ(scheduleNum(o, "s", 1), -3.5);
  EXPECT_EQ(scheduleNum(o, "b", 1), 1);
  EXPECT_EQ(scheduleNum(o, "z", 1), 1);
  EXPECT_EQ(scheduleNum(o, "t", 1), 1);
  EXPECT_EQ(scheduleNum(json::array(), "n", 7), 7);
  EXPECT_EQ(scheduleStr(o, "n"), "5");
  EXPECT_EQ(scheduleStr(o, "f"), "2.5");
  EXPECT_EQ(scheduleStr(o, "b"), "");
  EXPECT_EQ(scheduleStr(json(3), "n"), "");
}
