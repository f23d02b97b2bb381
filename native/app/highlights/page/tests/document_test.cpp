#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/highlights/page/document.h"
#include "app/services/highlights/highlights.h"
#include "sys/tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tavonel::highlights;

using systest::TempFolder;

json store(std::vector<json> sessions) { return json{{"sessions", json(std::move(sessions))}}; }
json session(const std::string& id, double startedAt, std::vector<json> marks) {
  return json{{"id", id}, {"startedAt", startedAt}, {"marks", json(std::move(marks))}};
}
json mark(const std::string& id, double atMs) { return json{{"id", id}, {"atMs", atMs}}; }

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

json readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return json::parse(in, nullptr, false);
}

// A document over "highlights.json" in `folder`.
HighlightDocument documentIn(const TempFolder& folder) {
  HighlightDocument d;
  d.path = (folder / "highlights.json").string();
  return d;
}

// A write another part of the program makes must carry a modification time of its own.
void writeLater(const std::string& path, const json& doc) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  writeJsonFileAtomic(path, doc);
}

TEST(HighlightsPageDocument, RefreshReadsAtOnceThenAtMostEveryInterval) {
  TempFolder t;
  HighlightDocument d = documentIn(t);
  writeJsonFileAtomic(d.path, store({session("a", 1, {mark("m1", 1000)})}));
  refreshHighlightSessions(d, 0);
  ASSERT_EQ(d.document["sessions"].size(), 1u);

  writeLater(d.path, store({session("a", 1, {}), session("b", 2, {})}));
  refreshHighlightSessions(d, 1.0);  // within 1.5 s: the copy stands
  EXPECT_EQ(d.document["sessions"].size(), 1u);
  refreshHighlightSessions(d, 1.6);
  EXPECT_EQ(d.document["sessions"].size(), 2u);

  // The same file time again: not parsed again (the copy's own change stays).
  d.document["marker"] = true;
  refreshHighlightSessions(d, 3.2);
  EXPECT_TRUE(d.document.contains("marker"));

  // Deleting the file empties the list at the next look; putting it back, with its old time, fills it.
  const auto time = fs::last_write_time(d.path);
  fs::copy_file(d.path, d.path + ".saved");
  fs::remove(d.path);
  refreshHighlightSessions(d, 4.8);
  EXPECT_EQ(d.document, store({}));
  fs::rename(d.path + ".saved", d.path);
  fs::last_write_time(d.path, time);
  refreshHighlightSessions(d, 6.4);
  EXPECT_EQ(d.document["sessions"].size(), 2u);
}

TEST(HighlightsPageDocument, FilesThatAreNotAStoreGiveTheEmptyDocument) {
  const char* texts[] = {"{not json", "[]", "{\"sessions\": 4}", "{}", "", "null"};
  for (const char* text : texts) {
    TempFolder t;
    HighlightDocument d = documentIn(t);
    writeText(d.path, text);
    EXPECT_NO_THROW(refreshHighlightSessions(d, 0)) << text;
    EXPECT_EQ(d.document, store({})) << text;
  }
}

TEST(HighlightsPageDocument, AnEditKeepsWhatTheFrameLoopWroteMeanwhile) {
  TempFolder t;
  HighlightDocument d = documentIn(t);
  writeJsonFileAtomic(d.path, store({session("a", 1, {mark("m1", 1000)})}));
  refreshHighlightSessions(d, 0);

  // The frame loop adds a mark and a saved clip's path before the page looks again.
  json later = store({session("a", 1, {mark("m1", 1000), mark("m2", 2000)})});
  later["sessions"][0]["marks"][0]["clip"] = "/clips/one.mp4";
  writeLater(d.path, later);

  setMarkMember(d, "a", "m1", "before", 12);
  setMarkMember(d, "a", "m1", "shape", "portrait");
  EXPECT_TRUE(d.unsaved);
  ASSERT_TRUE(writeHighlightSessions(d, 0.2));
  EXPECT_FALSE(d.unsaved);

  const json file = readFile(d.path);
  const json& marks = file["sessions"][0]["marks"];
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0]["clip"], "/clips/one.mp4");
  EXPECT_EQ(marks[0]["before"], 12);
  EXPECT_TRUE(marks[0]["before"].is_number_integer());
  EXPECT_EQ(marks[0]["shape"], "portrait");
  EXPECT_EQ(marks[1]["id"], "m2");
  // The copy is what was written; the page's own write is not read back, a later one of the frame loop is.
  EXPECT_EQ(d.document, file);
  d.document["marker"] = true;
  refreshHighlightSessions(d, 2.0);
  EXPECT_TRUE(d.document.contains("marker"));
  writeLater(d.path, store({}));
  refreshHighlightSessions(d, 3.6);
  EXPECT_EQ(d.document, store({}));
}

// The marking's own write of the file is still on its way to the disk (its worker held until the page
// writes) when the page writes its change: the page's write waits for it, so the file keeps both the new
// mark and the change, and the marking's write never lands over the page's.
TEST(HighlightsPageDocument, AWriteWaitsForTheMarkingsWriteOnItsWay) {
  TempFolder t;
  HighlightRuntime h = makeHighlightRuntime(t.path.string());
  HighlightDocument d;
  d.path = h.storePath;
  writeJsonFileAtomic(d.path, store({session("a", 1, {mark("m1", 1000)})}));
  refreshHighlightSessions(d, 0);
  std::promise<void> disk;
  bool answered = false;
  const auto answer = [&] {
    if (!std::exchange(answered, true)) disk.set_value();
  };
  h.files->post([held = disk.get_future().share()] { held.wait(); });
  writeHighlightStore(h, store({session("a", 1, {mark("m1", 1000), mark("m2", 2000)})}));
  d.beforeWrite = [&] {
    answer();
    finishFileWork(h, 10000);
  };
  setMarkMember(d, "a", "m1", "before", 12);
  ASSERT_TRUE(writeHighlightSessions(d, 0.2));
  answer();
  ASSERT_TRUE(finishFileWork(h, 10000));
  const json marks = readFile(d.path)["sessions"][0]["marks"];
  ASSERT_EQ(marks.size(), 2u) << marks.dump();
  EXPECT_EQ(marks[0]["before"], 12);
  EXPECT_EQ(marks[1]["id"], "m2");
}

TEST(HighlightsPageDocument, EditsNotYetWrittenSurviveARefresh) {
  TempFolder t;
  HighlightDocument d = documentIn(t);
  writeJsonFileAtomic(d.path, store({session("a", 1, {mark("m1", 1000), mark("m2", 2000)})}));
  refreshHighlightSessions(d, 0);
  setMarkMember(d, "a", "m1", "after", 25);
  writeLater(d.path, store({session("a", 1, {mark("m1", 1000), mark("m2", 2000), mark("m3", 3000)})}));
  refreshHighlightSessions(d, 2);
  const json& marks = d.document["sessions"][0]["marks"];
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0]["after"], 25);
  EXPECT_TRUE(d.unsaved);
}

TEST(HighlightsPageDocument, AFailedWriteKeepsTheEditsAndSaysSo) {
  TempFolder t;
  HighlightDocument d;
  // The data folder's place is taken by a file, so nothing can be written below it.
  writeText((t.path / "data").string(), "x");
  d.path = (t.path / "data" / "highlights.json").string();
  d.document = store({session("a", 1, {mark("m1", 1000)})});
  setMarkMember(d, "a", "m1", "before", 5);
  EXPECT_FALSE(writeHighlightSessions(d, 1));
  EXPECT_TRUE(d.unsaved);
  EXPECT_NE(d.error.find("not saved"), std::string::npos) << d.error;
  EXPECT_EQ(d.edits.size(), 1u);

  // Once the folder can be made the same edit is written.
  fs::remove(t.path / "data");
  writeJsonFileAtomic(d.path, store({session("a", 1, {mark("m1", 1000)})}));
  ASSERT_TRUE(writeHighlightSessions(d, 3));
  EXPECT_TRUE(d.error.empty());
  EXPECT_EQ(readFile(d.path)["sessions"][0]["marks"][0]["before"], 5);
  EXPECT_FALSE(fs::exists(d.path + ".tmp"));
}

TEST(HighlightsPageDocument, AFileThatCannotBeReadIsNotWrittenOver) {
  TempFolder t;
  HighlightDocument d = documentIn(t);
  d.document = store({session("a", 1, {mark("m1", 1000)})});
  removeHighlightMark(d, "a", "m1");
  writeText(d.path, "{damaged");
  EXPECT_FALSE(writeHighlightSessions(d, 0));
  EXPECT_TRUE(d.unsaved);
  EXPECT_FALSE(d.error.empty());
  std::ifstream in(d.path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{damaged");
}

TEST(HighlightsPageDocument, RemovalsWorkBySessionAndMarkId) {
  const json doc = store({session("a", 3, {mark("m1", 1), mark("m1", 2), mark("m2", 3)}),
                          session("b", 2, {mark("m1", 4)}), session("a", 1, {mark("m1", 5)}), json(7)});
  struct Case {
    HighlightEdit edit;
    std::vector<std::pair<std::string, size_t>> left;  // session id and mark count, in order
  };
  const Case cases[] = {
      {{HighlightEdit::RemoveSession, "a", "", json::object()}, {{"b", 1}}},
      {{HighlightEdit::RemoveMark, "a", "m1", json::object()}, {{"a", 2}, {"b", 1}, {"a", 0}}},
      {{HighlightEdit::RemoveMark, "a", "zz", json::object()}, {{"a", 3}, {"b", 1}, {"a", 1}}},
      {{HighlightEdit::RemoveSession, "c", "", json::object()}, {{"a", 3}, {"b", 1}, {"a", 1}}},
  };
  for (const Case& c : cases) {
    json d = doc;
    applyHighlightEdits(d, {c.edit});
    std::vector<std::pair<std::string, size_t>> left;
    for (const json& s : d["sessions"])
      if (s.is_object()) left.emplace_back(s["id"].get<std::string>(), s["marks"].size());
    EXPECT_EQ(left, c.left) << c.edit.session << "/" << c.edit.mark;
  }
  // A mark removal keeps the later mark of the same id.
  json d = doc;
  applyHighlightEdits(d, {{HighlightEdit::RemoveMark, "a", "m1", json::object()}});
  EXPECT_EQ(d["sessions"][0]["marks"][0]["atMs"], 2);
}

TEST(HighlightsPageDocument, SessionsComeNewestFirst) {
  const json sessions = json::array({{{"startedAt", 3}}, {{"startedAt", 1}}, json::object(), {{"startedAt", 2}},
                                     {{"startedAt", "late"}}, json(5)});
  std::vector<size_t> order = {0, 1, 2, 3, 4, 5};
  sortSessionsNewestFirst(order, sessions);
  EXPECT_EQ(std::vector<size_t>(order.begin(), order.begin() + 3), (std::vector<size_t>{0, 3, 1}));
}

TEST(HighlightsPageDocument, FolderAndTextHelpers) {
  const std::pair<const char*, const char*> names[] = {
      {"/rec/2026/show.mp4", "show.mp4"}, {"show.mp4", "show.mp4"}, {"C:\\rec\\show.mp4", "show.mp4"},
      {"C:\\rec\\", ""}, {"", ""}};
  for (const auto& [path, name] : names) EXPECT_EQ(pathFileName(path), name) << path;

  ::setenv("HOME", "/home/op", 1);
  const std::pair<json, std::string> folders[] = {
      {json{{"record", {{"folder", "/media/rec"}}}}, "/media/rec/Clips"},
      {json{{"record", {{"folder", "/media/rec/"}}}}, "/media/rec/Clips"},
      {json{{"record", {{"folder", ""}}}}, "/home/op/Tavonel Recordings/Clips"},
      {json{{"record", {{"folder", 4}}}}, "/home/op/Tavonel Recordings/Clips"},
      {json{{"record", "x"}}, "/home/op/Tavonel Recordings/Clips"},
      {json(nullptr), "/home/op/Tavonel Recordings/Clips"}};
  for (const auto& [settings, folder] : folders) EXPECT_EQ(resolveRecordingsFolder(&settings), folder) << settings;
  EXPECT_EQ(resolveRecordingsFolder(nullptr), "/home/op/Tavonel Recordings/Clips");

  ::setenv("TAVONEL_DATA_DIR", "/data/here", 1);
  EXPECT_EQ(resolveDataDir(), "/data/here");
  EXPECT_EQ(highlightsFilePath(HighlightDocument{}), "/data/here/highlights.json");

  // TZ=UTC for this test program.
  EXPECT_EQ(sessionDateText(0), "Thu, Jan 1, 12:00 AM");
  EXPECT_EQ(sessionDateText(1766152800000.0 + 999), "Fri, Dec 19, 02:00 PM");
}

}  // namespace
