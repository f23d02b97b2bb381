/*
 * Checks how a mark in the highlights store becomes a clip request: which file is cut, from where
 * and for how long, at what size and through which filter. The cut helper hands a fixed store and
 * a made-up list of existing files to exportHighlight, and the tests compare the request or the
 * refusal that comes back. No recording is needed, as the paths are only names. The store is
 * parsed anew for each call, so no test can change what another sees. The last tests go on to the
 * file name and to the ffmpeg arguments for clips and thumbnails.
 */
#include "app/services/highlights/highlights.h"

#include <set>

#include <gtest/gtest.h>

namespace tavonel::highlights {
namespace {

using json = nlohmann::json;

// A store with one finished recording (43 s) and one without captions of its own, one recording with a
// portrait file, and one buffer session.
json store() {
  // Mark times count in ms from the start of their session. The odd size 1279 x 719 is there to
  // show the rounding to even numbers. The excerpt of "far" starts at 30 s and is 42 s long, so
  // its mark at 150 s lies 120 s in, and a window from 30 s before it would start at 90 s, past
  // the end.
  return json::parse(R"({"sessions": [
    {"id": "rec", "startedAt": 1000000, "endedAt": 1043000, "landscape": "/r/land.mp4", "portrait": null,
     "width": 1279, "height": 719, "captionsOnLandscape": true,
     "marks": [{"id": "m5", "atMs": 5000, "before": 30, "after": 10},
               {"id": "m40", "atMs": 40000, "before": 30, "after": 10},
               {"id": "m100", "atMs": 100000, "before": 30, "after": 10}]},
    {"id": "withp", "startedAt": 0, "endedAt": 60000, "landscape": "/r/l2.mp4", "portrait": "/r/p2.mp4",
     "portraitOffsetMs": 2000, "captionsOnPortrait": true,
     "marks": [{"id": "p", "atMs": 20000, "framing": {"layout": "blur"}}]},
    {"id": "buf", "buffer": true, "startedAt": 0, "endedAt": 0, "landscape": null,
     "marks": [{"id": "cap", "atMs": 1000, "capturing": true},
               {"id": "far", "atMs": 150000, "capturing": false, "file": "/e/far.ts", "fileStartMs": 30000, "fileLenMs": 42000},
               {"id": "lost", "atMs": 1000, "capturing": false, "captureError": "Nothing of that moment was in the live buffer."},
               {"id": "ok", "atMs": 150000, "capturing": false, "file": "/e/ok.ts", "fileStartMs": 28000, "fileLenMs": 154000}]},
    {"id": "plain", "startedAt": 0, "endedAt": 43000, "landscape": "/r/land.mp4", "marks": [{"id": "m5", "atMs": 5000}]}
  ]})");
}

// Stands in for the disk: a path in this set counts as a usable file. Both "rec" and "plain" use
// /r/land.mp4.
const std::set<std::string> present{"/r/land.mp4", "/r/l2.mp4", "/r/p2.mp4", "/e/far.ts", "/e/ok.ts"};
bool usable(const std::string& p) { return present.count(p) > 0; }

// running is the id of the session still being recorded and now is the clock in ms, on the same
// scale as startedAt. With the defaults no session is running and there are no captions.
ClipRequest cut(const std::string& s, const std::string& m, const std::string& shape = "landscape",
                const std::string& running = "", double now = 0, const std::string& srt = "") {
  return exportHighlight(store(), s, m, shape, running, now, usable, srt, json::object());
}

TEST(ClipExport, Refusals) {
  struct Case {
    ClipRequest r;
    const char* error;
  };
  const UsableFile nothing = [](const std::string&) { return false; };
  // The requests are made while this table is built; the loop only compares. In the last case the
  // clip needs 100 + 10 = 110 s and 104.2 s exist, so 5.8 s are left, which the message rounds up
  // to 6. Since "rec" is passed as running, its endedAt of 43 s does not count there.
  const Case cases[] = {
      {cut("rec", "nope"), "That highlight is gone."},
      {cut("nope", "m5"), "That highlight is gone."},
      {cut("buf", "cap"), "The moment is still being saved from the live buffer (about 30 s after the mark)."},
      {cut("buf", "lost"), "Nothing of that moment was in the live buffer."},
      {cut("buf", "far"), "The clip would be empty."},
      {exportHighlight(store(), "rec", "m5", "landscape", "", 0, nothing, "", {}),
       "The recording file is missing (moved or deleted)."},
      // The running recording has 104.2 s of a mark at 100 s that wants 10 s after it.
      {cut("rec", "m100", "landscape", "rec", 1000000 + 104200), "Wait 6 s: the part after the mark is still being recorded."},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.r.ok) << c.error;
    EXPECT_EQ(c.r.error, c.error);
  }
}

TEST(ClipExport, WindowsAndSizes) {
  const ClipRequest early = cut("rec", "m5");
  ASSERT_TRUE(early.ok) << early.error;
  // 5 s - 30 s is before the recording, so the start is held at 0. The end stays at 5 + 10 = 15 s,
  // and the clip gets shorter instead of moving.
  EXPECT_EQ(early.start, 0);
  EXPECT_EQ(early.duration, 15);
  // yuv420p halves the colour planes in both directions and so needs even sizes: 1279 x 719 goes
  // down to 1278 x 718.
  EXPECT_EQ(early.width, 1278);
  EXPECT_EQ(early.height, 718);
  EXPECT_EQ(early.filter, "[0:v]scale=1278:718:force_original_aspect_ratio=decrease,pad=1278:718:(ow-iw)/2:(oh-ih)/2,"
                          "setsar=1,format=yuv420p[v]");
  const ClipRequest late = cut("rec", "m40");
  // 40 - 30 = 10 s is the start. The end would be 50 s, but the recording stops at 43 s, which
  // leaves 33 s.
  EXPECT_EQ(late.start, 10);
  EXPECT_EQ(late.duration, 33) << "ends with the recording";
  const ClipRequest buffered = cut("buf", "ok");
  ASSERT_TRUE(buffered.ok);
  EXPECT_EQ(buffered.source, "/e/ok.ts");
  EXPECT_EQ(buffered.start, 92);  // the mark lies 122 s into the excerpt
  EXPECT_EQ(buffered.duration, 40);
  // Negative values give an empty window at 0, not a negative start. In the next check the
  // fraction of the mark's time must not leak into the length, which is compared with exactly 1.
  EXPECT_EQ(clipWindow(-500, -1, -1, 0), (std::pair<double, double>{0, 0}));
  EXPECT_EQ(clipWindow(1234.5678, 0, 1, 0).second, 1);
}

TEST(ClipExport, PortraitClips) {
  // The portrait file begins 2 s after the session, so the mark at 20 s lies at 18 s in it. The
  // mark has no before or after and gets 30 s and 10 s: 18 - 30 is held at 0 and the end is 28 s.
  const ClipRequest fromPortrait = cut("withp", "p", "portrait");
  ASSERT_TRUE(fromPortrait.ok);
  EXPECT_EQ(fromPortrait.source, "/r/p2.mp4");
  EXPECT_EQ(fromPortrait.start, 0);  // 18 s into the portrait file
  EXPECT_EQ(fromPortrait.duration, 28);
  // A portrait file is scaled as it is; the blur framing stored with the mark is not applied to
  // it.
  EXPECT_EQ(fromPortrait.filter.rfind("[0:v]scale=1080:1920:force_original_aspect_ratio=decrease", 0), 0u);
  // This session has no portrait file, so the portrait picture is composed from the landscape
  // excerpt with the framing graph.
  const ClipRequest framed = cut("buf", "ok", "portrait");
  ASSERT_TRUE(framed.ok);
  EXPECT_EQ(framed.width, 1080);
  EXPECT_EQ(framed.height, 1920);
  EXPECT_EQ(framed.filter.rfind("[0:v]scale=1920:1080,setsar=1[src];[src]split=", 0), 0u) << framed.filter;
  EXPECT_NE(framed.filter.find("format=yuv420p[v]"), std::string::npos);
  EXPECT_NE(framed.fileName.find("-portrait.mp4"), std::string::npos);
}

TEST(ClipExport, CaptionsAreBurnedOnceUnlessTheRecordingShowsThemAlready) {
  const std::string srt = "1\n00:00:01,000 --> 00:00:03,000\nhello\n";
  EXPECT_TRUE(cut("rec", "m5", "landscape", "", 0, srt).ass.empty()) << "captionsOnLandscape";
  const ClipRequest ownCaptions = cut("withp", "p", "portrait", "", 0, srt);
  ASSERT_TRUE(ownCaptions.ok);
  EXPECT_EQ(ownCaptions.source, "/r/p2.mp4");
  EXPECT_TRUE(ownCaptions.ass.empty()) << "the portrait recording shows its captions already";
  EXPECT_EQ(ownCaptions.filter.find("subtitles"), std::string::npos) << ownCaptions.filter;
  EXPECT_TRUE(cut("rec", "m5", "portrait", "", 0, srt).ass.empty()) << "framed from a landscape that shows them";
  // "plain" has neither a portrait file nor a flag for captions already in the picture, so its
  // clip is framed and gets the captions.
  const ClipRequest portrait = cut("plain", "m5", "portrait", "", 0, srt);
  ASSERT_TRUE(portrait.ok);
  // The clip starts at 0, so the cue keeps its times of 1 s and 3 s. The text comes out in
  // capitals.
  EXPECT_NE(portrait.ass.find("Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,HELLO"), std::string::npos);
  // The captions are drawn after the framing, at the size of the finished picture; drawn earlier
  // they would be cropped and scaled with it.
  EXPECT_EQ(portrait.filter.substr(portrait.filter.rfind("format=")), "format=yuv420p[pre];[pre]subtitles=captions.ass[v]");
  // captionsOnPortrait speaks for the portrait file alone, so the landscape clip of the same
  // session still gets captions.
  const ClipRequest landscape = cut("withp", "p", "landscape", "", 0, srt);
  EXPECT_FALSE(landscape.ass.empty());
}

TEST(ClipExport, FileNamesAndArguments) {
  // 2024-05-05 14:32 in the local time of the test machine.
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so 124 and 4 mean May 2024. -1 lets mktime work
  // out daylight saving time.
  tm.tm_year = 124, tm.tm_mon = 4, tm.tm_mday = 5, tm.tm_hour = 14, tm.tm_min = 32, tm.tm_isdst = -1;
  EXPECT_EQ(highlightFileName(std::mktime(&tm), 3), "Tavonel-highlight-2024-05-05-1432-3.mp4");
  const ClipRequest c = cut("rec", "m40");
  // m40 is the second mark of its session, hence the 2. The date part depends on the machine's
  // time zone and is left unchecked.
  EXPECT_NE(c.fileName.find("-2-landscape.mp4"), std::string::npos) << c.fileName;
  const auto args = clipSaveArgs(c, {"-c:v", "libx264"}, "/w/clip.mp4");
  // -ss stands before -i and so seeks in the input, while -t after it limits the output. The
  // question mark in 0:a:0? lets a recording without sound pass.
  const std::vector<std::string> expected{"-v", "info", "-y", "-ss", "10.000", "-protocol_whitelist", "file", "-i",
                                          "file:/r/land.mp4", "-t", "33.000", "-filter_complex", c.filter, "-map", "[v]",
                                          "-map", "0:a:0?", "-c:v", "libx264", "-movflags", "+faststart", "/w/clip.mp4"};
  EXPECT_EQ(args, expected);
}

TEST(ClipExport, Thumbnails) {
  json doc = store();
  const json& sessions = doc["sessions"];
  const auto land = highlightThumbnailArgs(sessions[0], sessions[0]["marks"][0], usable, true);
  // The size is checked first because the lines below read fixed positions. The picture is taken
  // half a second before the mark: 5 - 0.5 = 4.500.
  ASSERT_EQ(land.size(), 19u);
  EXPECT_EQ(land[3], "4.500");
  EXPECT_EQ(land[11], "scale=256:144:force_original_aspect_ratio=decrease,pad=256:144:(ow-iw)/2:(oh-ih)/2");
  // The landscape file is gone but the portrait one is there: the portrait picture.
  const UsableFile portraitOnly = [](const std::string& p) { return p == "/r/p2.mp4"; };
  // Landscape is asked for here; the portrait file is taken because it is the one that can be
  // used, and the picture gets the portrait size.
  const auto fallback = highlightThumbnailArgs(sessions[1], sessions[1]["marks"][0], portraitOnly, true);
  ASSERT_FALSE(fallback.empty());
  EXPECT_EQ(fallback[7], "file:/r/p2.mp4");
  EXPECT_EQ(fallback[11], "scale=144:256");
  // This excerpt has to be framed for portrait, which takes a filter graph in place of a plain
  // -vf.
  const auto framed = highlightThumbnailArgs(sessions[2], sessions[2]["marks"][3], usable, false);
  EXPECT_EQ(framed[10], "-filter_complex");
  // The first mark is still being captured and has no file yet, so there are no arguments and
  // nothing to run.
  EXPECT_TRUE(highlightThumbnailArgs(sessions[2], sessions[2]["marks"][0], usable, false).empty());
}

}  // namespace
}  // namespace tavonel::highlights
