/*
 * Checks the functions that edit the highlights document, a JSON object whose "sessions" array
 * holds recordings and live buffers with their marks. A test usually opens a session, passes its
 * id to the mark, pause, attach or close calls along with made-up millisecond times, and reads the
 * members back. The id ties the calls together, because a new session goes to the front of the
 * array and shifts the older ones. Times are plain arguments, so the expected values follow by
 * arithmetic, and just the damaged-files test touches the disk.
 */
#include "app/services/highlights/highlights.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/services/highlights/live_buffer.h"
#include "app/shell/text.h"
#include "sys/tests/temp_folder.h"

namespace tavonel::highlights {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Used where the size and flags don't matter; MarkMembers passes a size of 0 x 0 instead, to reach
// the fallback.
RecordingSessionInfo info(const std::string& file = "/rec/a.mp4") { return {file, 1920, 1080, false, true}; }

// 1700000000000 is loyw3v28 in base 36, here after the letter h. Two ids from the same millisecond
// share that beginning, so the counter behind it has to tell them apart.
TEST(HighlightStore, IdsAreTimeThenCounterInBase36) {
  const std::string a = makeHighlightId(1700000000000.0), b = makeHighlightId(1700000000000.0);
  ASSERT_EQ(a.rfind("hloyw3v28", 0), 0u) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(makeHighlightId(-5).rfind("h0", 0), 0u) << "a negative time counts as 0";
}

// A mark's excerpt is named by its id plus .ts, so an id with a slash or a dot could point out of
// the folder. The newline case catches a check that lets a trailing line end through.
TEST(HighlightStore, SafeIdsAreThoseThatCanNameAFile) {
  for (const char* ok : {"hloyw3v280", "A-b_9"}) EXPECT_TRUE(isSafeHighlightId(ok)) << ok;
  for (const char* bad : {"", "../x", "a/b", "a.ts", "a b", "..", "x\n"}) EXPECT_FALSE(isSafeHighlightId(bad)) << bad;
}

TEST(HighlightStore, TruncateKeepsWholeCharacters) {
  // The text has 201 bytes and the limit is 200. A cut at byte 200 would keep two of the last
  // character's three bytes, which is invalid UTF-8, so the cut falls back to 198.
  std::string caption(198, 'a');
  caption += "\xE2\x82\xAC";  // bytes 199..201 are one character
  EXPECT_EQ(cutOnCharacter(caption, 200), std::string(198, 'a'));
  EXPECT_EQ(cutOnCharacter("short", 200), "short");
}

TEST(HighlightStore, FirstRecordingMakesOneOpenSessionAndTheSixtyFirstPushesTheOldestOut) {
  json d = json::object();
  const std::string first = openRecordingSession(d, info(), 1000);
  ASSERT_EQ(d["sessions"].size(), 1u);
  EXPECT_EQ(d["sessions"][0]["endedAt"], 0);
  // JSON numbers compare by value, so 0.0 would pass the check above as well; the type needs its
  // own check.
  EXPECT_TRUE(d["sessions"][0]["endedAt"].is_number_integer());
  EXPECT_TRUE(d["sessions"][0]["marks"].empty());
  std::string last;
  // With the first session this makes 61, one above the limit of 60. The newest is at index 0 and
  // the first one can no longer be found.
  for (int i = 0; i < 60; ++i) last = openRecordingSession(d, info(), 2000 + i);
  ASSERT_EQ(d["sessions"].size(), 60u);
  EXPECT_EQ(d["sessions"][0]["id"], last);
  EXPECT_EQ(findHighlightSession(d, first), nullptr);
}

TEST(HighlightStore, MarksLeaveOutPausesAndTheTwoHundredAndFirstIsRefused) {
  json d;
  const std::string id = openRecordingSession(d, info(), 10000);
  pauseRecordingSession(d, id, 20000);
  MarkResult whilePaused = markInRecordingSession(d, id, {}, 24000);
  // The session began at 10000 and paused at 20000, so the mark lies at 10000 although it is asked
  // for at 24000.
  EXPECT_EQ(whilePaused.atMs, 10000) << "a mark while paused lies at the pause";
  resumeRecordingSession(d, id, 25000);
  MarkResult after = markInRecordingSession(d, id, {}, 26000);
  EXPECT_EQ(after.atMs, 26000 - 10000 - 5000);
  EXPECT_EQ(after.count, 2u);
  json& s = *findHighlightSession(d, id);
  EXPECT_EQ(s["pausedMs"], 5000);
  EXPECT_EQ(s["pausedAt"], 0);
  // Starts at 2 because two marks exist already, and ends with exactly 200.
  for (int i = 2; i < 200; ++i) ASSERT_TRUE(markInRecordingSession(d, id, {}, 30000).ok);
  // A copy of the whole document, to show that a refused mark changes nothing in it.
  const json before = d;
  const MarkResult full = markInRecordingSession(d, id, {}, 30000);
  EXPECT_FALSE(full.ok);
  EXPECT_EQ(full.error, "full");
  EXPECT_EQ(d, before);
  EXPECT_EQ(markInRecordingSession(d, "", {}, 1).error, "not-recording");
}

TEST(HighlightStore, MarkMembers) {
  json d;
  // A width and height of 0 mean the size is unknown; the mark then gets 1920 x 1080.
  const std::string id = openRecordingSession(d, {"/r.mp4", 0, 0, false, false}, 0);
  MarkInput in;
  in.framing = "not an object";
  in.input = std::string(130, 'n');
  ASSERT_TRUE(markInRecordingSession(d, id, in, 5000).ok);
  const json& m = (*findHighlightSession(d, id))["marks"][0];
  EXPECT_TRUE(m["framing"].is_null());
  EXPECT_EQ(m["W"], 1920);
  EXPECT_EQ(m["H"], 1080);
  EXPECT_EQ(m["input"].get<std::string>().size(), 120u);
  EXPECT_EQ(m["before"], 30);
  EXPECT_EQ(m["after"], 10);
  EXPECT_TRUE(m["clip"].is_null());
}

TEST(HighlightStore, BufferMarksMakeTheirSessionOnce) {
  json d;
  std::string sid;
  // The first call fills sid with the new session's id, and the second finds that session by it.
  // The mark's time counts from the buffer's start: 61000 - 1000 = 60000.
  const MarkResult a = markInBufferSession(d, sid, 1000, 1280, 720, {}, 61000);
  ASSERT_TRUE(a.ok);
  ASSERT_FALSE(sid.empty());
  EXPECT_EQ(a.atMs, 60000);
  markInBufferSession(d, sid, 1000, 1280, 720, {}, 62000);
  ASSERT_EQ(d["sessions"].size(), 1u);
  const json& s = d["sessions"][0];
  EXPECT_EQ(s["buffer"], true);
  EXPECT_EQ(s["width"], 1280);
  EXPECT_NE(s["marks"][0]["id"], sid) << "the mark's id differs from its session's";
  EXPECT_EQ(s["marks"][1]["capturing"], true);
  EXPECT_TRUE(s["marks"][1]["file"].is_null());
}

TEST(HighlightStore, ClosingDropsEmptySessionsAndStartUpEndsOpenOnes) {
  json d;
  const std::string empty = openRecordingSession(d, info(), 1000);
  closeRecordingSession(d, empty, 2000);
  EXPECT_TRUE(d["sessions"].empty());
  const std::string kept = openRecordingSession(d, info(), 1000);
  markInRecordingSession(d, kept, {}, 1500);
  pauseRecordingSession(d, kept, 1600);
  // Closed while still paused: pausedAt has to go back to 0, or the ended session would still look
  // paused.
  closeRecordingSession(d, kept, 3000);
  EXPECT_EQ(d["sessions"][0]["endedAt"], 3000);
  EXPECT_EQ(d["sessions"][0]["pausedAt"], 0);
  const std::string open = openRecordingSession(d, info(), 7000);
  // The open session has no marks, yet it is kept and ended here, whereas closeRecordingSession
  // drops an empty one.
  json repaired = closeOpenSessions(d);
  EXPECT_EQ((*findHighlightSession(repaired, open))["endedAt"], 7000) << "a crashed session ends where it began";
  EXPECT_EQ(closeOpenSessions(json::array()), json({{"sessions", json::array()}}));
}

TEST(HighlightStore, PortraitAttachesOnlyEarlyAndOnce) {
  json d;
  const std::string id = openRecordingSession(d, info(), 0);
  // 15 s after the start is too late to belong to this session. At 2 s the file is taken and the
  // delay kept as its offset; the one at 3 s finds the place filled.
  attachPortraitRecording(d, id, "/late.mp4", 15000);
  EXPECT_TRUE(d["sessions"][0]["portrait"].is_null());
  attachPortraitRecording(d, id, "/p.mp4", 2000);
  attachPortraitRecording(d, id, "/other.mp4", 3000);
  EXPECT_EQ(d["sessions"][0]["portrait"], "/p.mp4");
  EXPECT_EQ(d["sessions"][0]["portraitOffsetMs"], 2000);
  // The session is found by its portrait file here, not by its id.
  attachCaptionFile(d, "/p.mp4", "/p.srt");
  EXPECT_EQ(d["sessions"][0]["srt"], "/p.srt");
}

TEST(HighlightStore, MarkTimeInFile) {
  const json session{{"portraitOffsetMs", 4000}};
  // The portrait file began 4 s after the session, so 10000 becomes 6000, and 3000 would become
  // -1000 and is held at 0. A mark with its own excerpt counts from that file's start instead,
  // even for portrait: 150000 - 28000 = 122000.
  EXPECT_EQ(markTimeInFile(session, json{{"atMs", 10000}}, true), 6000);
  EXPECT_EQ(markTimeInFile(session, json{{"atMs", 3000}}, true), 0) << "before the portrait recording began";
  EXPECT_EQ(markTimeInFile(session, json{{"atMs", 10000}}, false), 10000);
  EXPECT_EQ(markTimeInFile(session, json{{"atMs", 150000}, {"file", "/x.ts"}, {"fileStartMs", 28000}}, true), 122000);
}

TEST(HighlightStore, ExcerptOutcomes) {
  json d;
  std::string sid;
  markInBufferSession(d, sid, 1000, 0, 0, {}, 5000);
  markInBufferSession(d, sid, 1000, 0, 0, {}, 6000);
  // This reference stays good because the results below are written into the existing marks and no
  // session is added.
  json& marks = (*findHighlightSession(d, sid))["marks"];
  ExcerptPlan plan;
  plan.fileStartMs = 100;
  plan.fileLenMs = 9000;
  recordExcerptResult(d, sid, marks[0]["id"], plan, "/e/a.ts", "");
  // A default plan with no file gets an explanation instead, and capturing ends in both outcomes,
  // so the mark does not wait forever.
  recordExcerptResult(d, sid, marks[1]["id"], ExcerptPlan{}, "", "");
  EXPECT_EQ(marks[0]["file"], "/e/a.ts");
  EXPECT_EQ(marks[0]["fileLenMs"], 9000);
  EXPECT_EQ(marks[0]["capturing"], false);
  EXPECT_EQ(marks[1]["captureError"], "Nothing of that moment was in the live buffer.");
  EXPECT_EQ(marks[1]["capturing"], false);
}

TEST(HighlightStore, DamagedFilesReadAsEmptyAndWritesAreWhole) {
  systest::TempFolder dir;
  const std::string path = (dir.path / "highlights.json").string();
  const json empty{{"sessions", json::array()}};
  EXPECT_EQ(readHighlightSessions(path), empty) << "missing";
  // In turn: cut off in the middle, a wrong top level, sessions that are not an array, and bytes
  // that are not UTF-8.
  for (const char* text : {"{\"sessions\": [", "[]", "{\"sessions\": 3}", "\xff\xfe"}) {
    std::ofstream(path, std::ios::binary) << text;
    EXPECT_EQ(readHighlightSessions(path), empty) << text;
  }
  json d;
  openRecordingSession(d, info("/r/\xC3\xA9t\xC3\xA9.mp4"), 1);
  // The folder "sub" does not exist yet, so the write has to create it.
  writeJsonFileAtomic((dir.path / "sub" / "highlights.json").string(), d);
  std::ifstream in(dir.path / "sub" / "highlights.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\xC3\xA9t\xC3\xA9"), std::string::npos) << "UTF-8 is written as it is";
  EXPECT_NE(text.find("\n \"sessions\""), std::string::npos) << "one space per level";
  EXPECT_FALSE(fs::exists(dir.path / "sub" / "highlights.json.tmp"));
  EXPECT_EQ(readHighlightSessions((dir.path / "sub" / "highlights.json").string()), d);
}

TEST(HighlightStore, FindRepairsTheTopLevel) {
  json d = json{{"other", 1}};
  // Even a failed lookup adds the missing sessions array, so callers can rely on it afterwards.
  EXPECT_EQ(findHighlightSession(d, "x"), nullptr);
  EXPECT_TRUE(d["sessions"].is_array());
  json s{{"marks", "no"}};
  EXPECT_EQ(findHighlightMark(s, "x"), nullptr);
}

TEST(HighlightStore, MarkTimeTexts) {
  // Times round to the nearest second, halves up: 12500 gives 0:13 and 3599400 stays at 59:59.
  // Hours appear from 3600000 on, and -400 must not show a minus sign.
  const std::pair<double, const char*> cases[] = {
      {65000, "1:05"}, {3599000, "59:59"}, {3600000, "1:00:00"}, {3725000, "1:02:05"}, {5000, "0:05"}, {12500, "0:13"},
      {3599400, "59:59"}, {-5000, "0:00"}, {-400, "0:00"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(markTimeText(ms), text) << ms;
}

}  // namespace
}  // namespace tavonel::highlights
