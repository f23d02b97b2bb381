// The help markup, its word-wrapped layout and the manual topics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/pages/help.h"
#include "app/ui/kit/tests/view_harness.h"

using namespace tavonel::ui;

TEST(HelpMarkup, ParsesTagsAndEntitiesIntoStyledRuns) {
  struct Case {
    // The markup given to the parser. Tag names match in either case, and a tag with attributes
    // such as <b class="x"> is dropped without making its text bold.
    const char* text;
    // Each run is its text, then whether it is bold, then whether it is a key cap. A <br> ends a
    // run but adds no newline to the text, and the style carries over it. Unknown entities stay as
    // written, and a "<" that never closes cuts off the rest.
    std::vector<HelpRun> runs;
  };
  const Case cases[] = {
      {"Press <kbd>Enter</kbd> to <b>take</b>.",
       {{"Press ", false, false}, {"Enter", false, true}, {" to ", false, false}, {"take", true, false}, {".", false, false}}},
      {"<STRONG>loud</Strong> quiet", {{"loud", true, false}, {" quiet", false, false}}},
      {"<b class=\"x\">plain</b>", {{"plain", false, false}}},
      {"a &lt;b&gt; &amp;&amp; &quot;q&quot; it&#39;s&nbsp;x &copy; &#40;",
       {{"a <b> && \"q\" it's x &copy; &#40;", false, false}}},
      {"<b>never closed<br> still bold", {{"never closed", true, false}, {" still bold", true, false}}},
      {"kept <b>cut < here", {{"kept ", false, false}, {"cut ", true, false}}},
      {"line\nfeed", {{"line\nfeed", false, false}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseHelpMarkup(c.text), c.runs) << c.text;
}

TEST(HelpMarkup, WrapsAtSpacesKeepsKeyCapsWholeAndMeasuresWhatItDraws) {
  mwtest::Harness h;
  // 13 px text at 1.5 line height is 19.5, rounded to 20, so the heights below are whole multiples
  // of 20.
  const float line = std::round(13.f * 1.5f);
  std::vector<HelpRun> runs = parseHelpMarkup("one two three four five six seven eight nine ten");
  float measured = 0, drawn = 0, narrow = 0, empty = 0, feed = 0;
  h.frame([&] {
    // A null draw list with false only measures; the next call draws the same runs at another
    // origin and must return the same height.
    measured = drawHelpRuns(nullptr, runs, ImVec2(0, 0), 120, false);
    drawn = drawHelpRuns(ImGui::GetForegroundDrawList(), runs, ImVec2(10, 10), 120, true);
    narrow = drawHelpRuns(nullptr, parseHelpMarkup("<kbd>Ctrl+Shift+Enter</kbd>"), ImVec2(0, 0), 5, false);
    empty = drawHelpRuns(nullptr, {}, ImVec2(0, 0), 100, false);
    // At 1000 pixels nothing wraps, so the two newlines alone make the three lines, 60 pixels.
    feed = drawHelpRuns(nullptr, parseHelpMarkup("a\nb\nc"), ImVec2(0, 0), 1000, false);
  });
  EXPECT_EQ(measured, drawn);
  EXPECT_GT(measured, 2 * line);          // ten words do not fit 120 pixels on one line
  EXPECT_EQ(std::fmod(measured, line), 0);
  EXPECT_EQ(narrow, line);                // a key cap never splits, even wider than the line
  // No runs at all still take one line's height.
  EXPECT_EQ(empty, line);
  EXPECT_EQ(feed, 3 * line);
  float wide = 0;
  h.frame([&] { wide = drawHelpRuns(nullptr, runs, ImVec2(0, 0), 5000, false); });
  EXPECT_EQ(wide, line);
}

TEST(ManualTopics, MapPageIdsToTopicsAndTopicsToAnchors) {
  const std::pair<const char*, const char*> topics[] = {
      {"mixer", "mixer-window"}, {"outputs", "outputs-window"}, {"buses", "audio-buses"}, {"settings", "settings"}};
  for (const auto& [id, topic] : topics) EXPECT_EQ(manualTopic(id), topic);
  // Topics may share an anchor, and one without an anchor gives an empty string.
  const std::pair<const char*, const char*> anchors[] = {{"audio-buses", "#s6-3"}, {"audio-fx", "#s6-2"},
                                                         {"mixer-window", "#s6-2"}, {"index", "#ch3"},
                                                         {"syscheck", "#s2-4"},   {"phone", ""},
                                                         {"Settings", ""}};
  for (const auto& [topic, anchor] : anchors) EXPECT_EQ(guideAnchor(topic), anchor) << topic;
}
