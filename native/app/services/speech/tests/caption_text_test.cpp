// Caption filters, the caption log's timing and the SRT text.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "app/services/speech/caption_filters.h"
#include "app/services/speech/speech.h"
#include "app/services/speech/tests/speech_fixture.h"

namespace tavonel {
namespace {

using speech::filterCaptionNoise;
using speech::maskProfanity;

// Each pair is the raw text and what is left of it; an empty result means the whole line was
// noise. The near misses matter as much as the hits: "thank you", "you know" and "subtitle" must
// survive although "Thank you for watching!", "you." and "Subtitles by the community" are dropped.
TEST(CaptionFilters, NoiseIsDroppedAndSpeechCleaned) {
  const std::pair<const char*, const char*> cases[] = {
      {"\xE2\x99\xAA (music) \xE2\x99\xAA", ""},
      {"[BLANK_AUDIO]", ""},
      {"  Hello   there  ", "Hello there"},
      {"- And then he said", "And then he said"},
      {"\xE2\x80\x94 yes", "yes"},
      {"Thank you for watching!", ""},
      {"THANKS FOR WATCHING", ""},
      {"thank you", "thank you"},
      {"you.", ""},
      {"Bye!", ""},
      {"...", ""},
      {"Ummm", ""},
      {"you know", "you know"},
      {"Subtitles by the community", ""},
      {"subtitle", "subtitle"},
      {"42", "42"},
      {"?!", ""},
      {"*laughs* okay", "okay"},
      {"\xC3\x80", "\xC3\x80"},
      {"\xE4\xBD\xA0\xE5\xA5\xBD", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(filterCaptionNoise(in), out) << in;
}

// A masked word keeps its first letter in its own case and gets one star for each further letter,
// so the five letters of "BITCH" become "B****". The match is on the whole string handed in: the
// comma in "shit," and the longer "shitake" both prevent it.
TEST(CaptionFilters, CoarseWordsAreMaskedWholeWordOnly) {
  EXPECT_EQ(maskProfanity("Shit", false), "Shit");
  EXPECT_EQ(maskProfanity("Shit", true), "S***");
  EXPECT_EQ(maskProfanity("BITCH", true), "B****");
  EXPECT_EQ(maskProfanity("shit,", true), "shit,");
  EXPECT_EQ(maskProfanity("shitake", true), "shitake");
  EXPECT_EQ(maskProfanity("", true), "");
}

std::vector<double> times(const CaptionLog& log) {
  std::vector<double> t;
  for (const auto& w : log.words) t.push_back(w.timeMs);
  return t;
}

TEST(CaptionLog, WordsKeepTheTimeTheyWereFirstHeard) {
  CaptionLog log;
  log.start(0);
  addCaptionSegment(log, "hello", false, 1000);
  addCaptionSegment(log, "hello world", false, 1500);
  addCaptionSegment(log, "hello world", true, 2000);
  ASSERT_EQ(log.cues.size(), 1u);
  EXPECT_EQ(log.cues[0].startMs, 1000);
  // The cue ends 400 ms after the final text at 2000, although its last word was first heard at
  // 1500.
  EXPECT_EQ(log.cues[0].endMs, 2400);

  CaptionLog three;
  addCaptionSegment(three, "one two three", false, 1000);
  // Words that arrive together are spread 90 ms apart, so that each has a time of its own.
  EXPECT_EQ(times(three), (std::vector<double>{1000, 1090, 1180}));

  CaptionLog revised;
  addCaptionSegment(revised, "we are going", false, 1000);
  addCaptionSegment(revised, "we are", false, 1200);
  EXPECT_EQ(revised.words.size(), 3u);  // an interim update never shortens the utterance
  addCaptionSegment(revised, "we were", true, 1400);
  ASSERT_EQ(revised.words.size(), 2u);
  EXPECT_EQ(revised.words[1].text, "were");
  // The final text replaces "are" with "were" and drops "going", but the second position keeps its
  // first time, 1090, instead of taking 1400.
  EXPECT_EQ(revised.words[1].timeMs, 1090);
}

TEST(CaptionLog, FillersUnknownsPausesAndStop) {
  CaptionLog log;
  log.start(10000);
  addCaptionSegment(log, "[unk]", true, 10500);
  EXPECT_FALSE(log.open);
  addCaptionSegment(log, "Um", true, 11000);
  EXPECT_TRUE(log.cues.empty());
  addCaptionSegment(log, "um okay", true, 12000);
  EXPECT_EQ(log.cues.size(), 1u);
  // Cue times count from the start and leave pauses out: 30000 less the start at 10000 and the
  // 5000 ms pause gives 15000.
  log.pause(20000);
  log.resume(25000);
  addCaptionSegment(log, "after the pause", true, 30000);
  ASSERT_EQ(log.cues.size(), 2u);
  EXPECT_EQ(log.cues[1].startMs, 15000);
  addCaptionSegment(log, "still talking", false, 40000);
  // Stopping turns the utterance still open into a cue. It began at 40000, which is 25000 on the
  // recording's clock; the stop only 100 ms later would make it too short to read.
  const std::vector<CaptionCue> cues = log.stop(40100);
  ASSERT_EQ(cues.size(), 3u);
  EXPECT_EQ(cues[2].startMs, 25000);
  EXPECT_EQ(cues[2].endMs, 25700);  // at least 700 ms after its start
  EXPECT_FALSE(log.isRecording());
}

TEST(CaptionSrt, OrderOverlapMaskAndTimes) {
  // Milliseconds are rounded, so 4.6 becomes 005; negative times become zero, and hours may grow
  // past two digits.
  EXPECT_EQ(formatSrtTime(3723004.6), "01:02:03,005");
  EXPECT_EQ(formatSrtTime(-5), "00:00:00,000");
  EXPECT_EQ(formatSrtTime(360000000), "100:00:00,000");
  // Cues are sorted by start, and an empty one is left out without using up a number. The first
  // cue would run to 3000, so it is cut to 1499, one millisecond before the next begins.
  EXPECT_EQ(buildSrt({{1500, 2000, "second"}, {1000, 3000, "first  shit"}, {1200, 1300, ""}}, true),
            "1\n00:00:01,000 --> 00:00:01,499\nfirst  s***\n\n2\n00:00:01,500 --> 00:00:02,000\nsecond\n");
  // Cutting at the next start would leave only 99 ms here, so the first cue is held for 200 ms and
  // overlaps the second.
  EXPECT_EQ(buildSrt({{1000, 3000, "a"}, {1100, 2000, "b"}}, false).substr(0, 40), "1\n00:00:01,000 --> 00:00:01,200\na\n\n2\n00:");
  EXPECT_EQ(buildSrt({}, true), "");
}

TEST(CaptionSrt, FileIsWrittenWholeWithCrLfAndAFailureIsReported) {
  systest::TempFolder f;
  const std::string rec = f.str("show 1.mkv");
  EXPECT_EQ(captionFilePath(rec), f.str("show 1.srt"));
  std::string why;
  ASSERT_TRUE(writeCaptionFile(captionFilePath(rec), "1\n00:00:00,000 --> 00:00:01,000\nhi\n", &why)) << why;
  EXPECT_EQ(speech::test::readFile(f.str("show 1.srt")), "1\r\n00:00:00,000 --> 00:00:01,000\r\nhi\r\n");
  EXPECT_FALSE(std::filesystem::exists(f.str("show 1.srt.tmp")));
  // The folder "missing" does not exist, so the write has to fail and give a reason.
  EXPECT_FALSE(writeCaptionFile(f.str("missing/show.srt"), "x\n", &why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace tavonel
