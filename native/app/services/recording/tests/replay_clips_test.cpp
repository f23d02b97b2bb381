/*
 * Checks the helpers behind replay clips by comparing what they return with literal values. The
 * early tests follow the order of a save: buffer settings become segment muxer arguments, the
 * muxer's CSV list is parsed into timed segments, a mark selects some of them, and those become a
 * concat list and a cut command. The later tests cover naming a clip, labelling it and picking the
 * current clip, angle and speed out of loosely typed JSON, where odd values must give a default
 * and not an exception.
 */
#include "app/services/recording/replay_clips.h"

#include <gtest/gtest.h>

#include "media_fixture.h"

using nlohmann::json;
using namespace tavonel::recording;

namespace {

using recording_test::joined;

TEST(ReplayClips, BufferLengthReadsOnlyTheFourLengths) {
  // Fractions are dropped before matching, so 30.9 counts as 30, while 15, text and non-objects
  // fall back to 10. 1e300 does not fit an int, so it has to be caught before any conversion.
  const std::pair<json, int> cases[] = {
      {json{{"seconds", 20}}, 20}, {json{{"seconds", 15}}, 10}, {json{{"seconds", 30.9}}, 30},
      {json{{"seconds", "20"}}, 10}, {json::object(), 10}, {json(5), 10}, {json{{"seconds", 5u}}, 5},
      {json{{"seconds", 1e300}}, 10}};
  for (const auto& [value, want] : cases) EXPECT_EQ(replayBufferSeconds(value), want) << value.dump();
}

TEST(ReplayClips, BufferArgsKeyEverySecondAndCycleLengthPlusFour) {
  // 30000/1001 is about 29.97 fps, rounded to a key frame every 30 frames so that each one-second
  // segment can start on one. The wrap is 10 + 4 = 14 files.
  const auto a = replayBufferArgs("/d/in1", 10, 30000, 1001);
  ASSERT_EQ(a.size(), 25u);
  EXPECT_EQ(joined(a),
            "-g 30 -keyint_min 30 -force_key_frames expr:gte(t,n_forced*1) -f segment -segment_time 1 "
            "-segment_format mpegts -reset_timestamps 1 -segment_wrap 14 -segment_list_size 14 -segment_list_type "
            "csv -segment_list_flags +live -segment_list /d/in1/list.csv /d/in1/seg%03d.ts");
  // Element 1 is the value of -g. A zero denominator counts as 1, and a zero rate still gives an
  // interval of 1.
  EXPECT_EQ(replayBufferArgs("f", 5, 25, 0)[1], "25");
  EXPECT_EQ(replayBufferArgs("f", 5, 0, 1)[1], "1");
}

TEST(ReplayClips, SegmentListSkipsBadLinesAndSorts) {
  // Dropped are the zero-length 5,5 row, the row without a name, the one with a start that is no
  // number and the one without an end. A carriage return, stray spaces and a missing final newline
  // are tolerated.
  const auto s = parseSegmentList(
      "seg004.ts,5,5\n,1,2\nseg005.ts,x,2\nseg006.ts,1\nseg003.ts,12.000000,13.000000\r\n"
      "seg001.ts, 10.5,11.5 \n\nseg002.ts,11.5,12");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].file, "seg001.ts");
  EXPECT_DOUBLE_EQ(s[0].start, 10.5);
  EXPECT_EQ(s[1].file, "seg002.ts");
  EXPECT_EQ(s[2].file, "seg003.ts");
  EXPECT_DOUBLE_EQ(s[2].start, 12);
  EXPECT_DOUBLE_EQ(s[2].end, 13);
  EXPECT_TRUE(parseSegmentList("").empty());
}

TEST(ReplayClips, SegmentsForMark) {
  // The counts fit a 1.0 s lead before the in point and none after the out point: 11.5..12.2
  // reaches back to 10.5 and takes all three, while 10..10.5 takes only the first. An in point
  // older than the list gives nothing, but an out point past its end still gives what there is.
  const std::vector<ReplaySegment> list = {{"a", 10, 11}, {"b", 11, 12}, {"c", 12, 13}};
  struct Case {
    double in, out;
    size_t count;
  } cases[] = {{11.5, 12.2, 3}, {9.9, 12, 0}, {13, 14, 0}, {12.5, 12.5, 0}, {12.5, 20, 2}, {10, 10.5, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(segmentsForMark(list, c.in, c.out, 1.0).size(), c.count) << c.in << ".." << c.out;
  EXPECT_TRUE(segmentsForMark({}, 1, 2, 1.0).empty());
}

TEST(ReplayClips, ConcatListAndCutArgs) {
  // Inside single quotes the concat format has no escape, so the quote is closed, written as \'
  // and opened again.
  EXPECT_EQ(concatListText({"C:\\Rec\\it's.ts", "/b.ts"}), "file 'C:/Rec/it'\\''s.ts'\nfile '/b.ts'\n");
  EXPECT_EQ(concatListText({}), "");
  // A negative start is raised to 0 and a tiny length to 0.050 s. The audio codec pair is gone
  // because only the picture is mapped.
  EXPECT_EQ(joined(replayCutArgs("/w/concat.txt", -0.2, 0.01, "/o/c.mp4", {"-c:v", "libx264", "-c:a", "aac"})),
            "-y -hide_banner -loglevel error -f concat -safe 0 -i /w/concat.txt -ss 0.000 -t 0.050 -map 0:v:0 "
            "-pix_fmt yuv420p -c:v libx264 -movflags +faststart /o/c.mp4");
  EXPECT_EQ(joined(stripAudioArgs({"-c:v", "h264_nvenc", "-af", "aresample=async=1000", "-c:a", "aac", "-ac"})),
            "-c:v h264_nvenc -ac");
}

TEST(ReplayClips, BaseNameSlug) {
  // A run of other characters becomes one hyphen, trimmed at the ends, but a hyphen already in the
  // name stays, hence "a--b". The split literal keeps the c of "code" from being read as part of
  // the hex escape.
  const std::pair<std::string, std::string> cases[] = {
      {"Cam 1 (wide)", "Cam-1-wide"}, {"###", "Replay"}, {"\xC3\x9Cn\xC3\xAF" "code", "n-code"}, {"a -b", "a--b"},
      {std::string(60, 'x'), std::string(48, 'x')}};
  for (const auto& [name, slug] : cases)
    EXPECT_EQ(replayClipBaseName("2024-05-01_18-04-09", name), "Tavonel-Replay-2024-05-01_18-04-09-" + slug) << name;
}

TEST(ReplayClips, LabelPathCurrentAndSpeed) {
  const json clip = {{"sourceName", "Cam 1"},
                     {"createdAt", "2024-05-01T18:04:09"},
                     {"durationSec", 7.5},
                     {"path", "/a.mp4"},
                     {"angles", {{{"path", "/a.mp4"}, {"sourceName", "Cam 1"}}, {{"path", "/b.mp4"}}}},
                     {"angle", 1}};
  EXPECT_EQ(replayClipLabel(clip), "Cam 1 \xC2\xB7 18:04:09 \xC2\xB7 7.5 s \xC2\xB7 2 angles");
  EXPECT_EQ(replayClipLabel(json::object()), "Replay clip");
  // An empty source name is kept as it is; only a missing one gives "Replay clip".
  EXPECT_EQ(replayClipLabel(json{{"sourceName", ""}}), "");
  EXPECT_EQ(replayClipPath(clip), "/b.mp4");
  json other = clip;
  other["angle"] = 5;
  EXPECT_EQ(replayClipPath(other), "/a.mp4");
  EXPECT_EQ(replayClipPath(json{{"path", 3}}), "");

  json s = {{"clips", {json{{"n", 0}}, json{{"n", 1}}, json{{"n", 2}}}}};
  // Only an integer within the list selects a clip. 1.0 is stored as a float, so like 5, -1 and
  // null it gives the last clip.
  const std::pair<json, int> current[] = {{json(1), 1}, {json(1.0), 2}, {json(5), 2}, {json(-1), 2}, {json(), 2}};
  for (const auto& [value, want] : current) {
    s["current"] = value;
    ASSERT_NE(currentReplayClip(s), nullptr);
    EXPECT_EQ((*currentReplayClip(s))["n"], want) << value.dump();
  }
  EXPECT_EQ(currentReplayClip(json{{"clips", json::array()}}), nullptr);
  EXPECT_EQ(currentReplayClip(json::array()), nullptr);

  // Numeric text is accepted and near values snap to a known speed; anything else plays at 1.
  const std::pair<json, double> speeds[] = {{json("0.5"), 0.5}, {json(0.7500001), 0.75}, {json(2), 1},
                                            {json("fast"), 1},  {json(), 1},           {json(0.25), 0.25}};
  for (const auto& [value, want] : speeds) EXPECT_DOUBLE_EQ(replaySpeed(value), want) << value.dump();
}

}  // namespace
