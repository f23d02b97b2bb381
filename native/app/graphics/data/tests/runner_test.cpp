// The data runner over temp files: reads on worker threads, refreshes, row and mapping changes, source
// changes and failures, and the ids it keys values by.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/graphics/data/runner.h"
#include "sys/tests/temp_folder.h"

namespace tavonel {
namespace {

using nlohmann::json;

// The least that consider() accepts as a bound template: a type, an id, a field list and a data
// block. The name is fixed because the failure texts quote it.
json templateItem(const std::string& id, const json& data) {
  return {{"id", id},
          {"type", "template"},
          {"name", "Score"},
          {"tpl", {{"fields", json::array({{{"id", "team"}}, {{"id", "score"}}})}}},
          {"data", data}};
}

// A runner whose fetch counts its calls, with the changes and errors of all ticks gathered so that
// a test can check how many there were in total. The counter is atomic because the fetch runs on
// worker threads.
struct Fixture {
  std::atomic<int> reads{0};
  GfxDataRunner runner{[this](const gfxdata::Config& c) {
    ++reads;
    return gfxdata::fetchSourceText(c.kind, c.url, c.path);
  }};
  std::vector<std::pair<std::string, json>> changes;
  std::vector<GfxDataRunner::Error> errors;
  // Ticks at `now` until `done` holds (reads finish on their own threads), at most 10 s.
  bool tickUntil(const json& graphics, double now, const std::function<bool()>& done) {
    // The deadline uses the real clock, while the runner sees the same `now` on each tick, so
    // waiting for a thread never makes a refresh due.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      runner.tick(graphics, now);
      for (auto& c : runner.takeChanges()) changes.push_back(std::move(c));
      for (auto& e : runner.takeErrors()) errors.push_back(std::move(e));
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Keeps ticking for the whole time, which gives an unwanted read or change the chance to show up
  // before a test asserts there was none.
  bool tickFor(const json& graphics, double now, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    return !tickUntil(graphics, now, [&] { return std::chrono::steady_clock::now() >= end; });
  }
};

TEST(GfxDataRunner, ABoundTemplateHoldsItsRowAndFollowsRefreshRowAndMapping) {
  systest::TempFolder files;
  const std::string csv = files.write("s.csv", "team,score\nRed,1\nBlue,2\n");
  json graphics = json::array({templateItem("g1", {{"enabled", true}, {"kind", "file"}, {"path", csv}, {"refreshSec", 5}})});
  Fixture f;
  ASSERT_TRUE(f.tickUntil(graphics, 0, [&] { return !f.changes.empty(); }));
  EXPECT_EQ(f.changes, (std::vector<std::pair<std::string, json>>{{"g1", {{"team", "Red"}, {"score", "1"}}}}));
  EXPECT_EQ(f.runner.rowCount("g1"), 2);
  EXPECT_EQ(f.runner.values(), f.changes);

  // The same data again changes nothing; the file is read again only after the refresh time.
  files.write("s.csv", "team,score\nRed,7\nBlue,2\n");
  // 4.9 s after the read at 0 is still short of refreshSec 5, so the rewritten file is not noticed
  // yet.
  f.tickFor(graphics, 4.9, 200);
  EXPECT_EQ(f.changes.size(), 1u);
  EXPECT_EQ(f.reads, 1);
  // At exactly 5.0 the refresh is due, and the new score makes the values differ from those held.
  ASSERT_TRUE(f.tickUntil(graphics, 5.0, [&] { return f.changes.size() == 2; }));
  EXPECT_EQ(f.changes[1].second, json({{"team", "Red"}, {"score", "7"}}));
  EXPECT_EQ(f.reads, 2);

  // Row and mapping changes are worked out from the table held, without reading again; a row past the
  // end shows the last one.
  graphics[0]["data"]["row"] = 9;
  // Mapping a field to "-" leaves it out of the values altogether. Row 9 is held to index 1 of the
  // two rows, so only Blue's team remains, and both edits arrive as one change because they land
  // in the same tick.
  graphics[0]["data"]["map"] = {{"score", "-"}};
  ASSERT_TRUE(f.tickUntil(graphics, 5.1, [&] { return f.changes.size() == 3; }));
  EXPECT_EQ(f.changes[2].second, json({{"team", "Blue"}}));
  EXPECT_EQ(f.reads, 2);

  // Switched off: its values are withdrawn once.
  graphics[0]["data"]["enabled"] = false;
  // A disabled binding is not marked as seen, so the first tick queues the null and erases it; the
  // later ticks find nothing left to withdraw.
  f.tickFor(graphics, 5.2, 100);
  ASSERT_EQ(f.changes.size(), 4u);
  EXPECT_EQ(f.changes[3], (std::pair<std::string, json>{"g1", nullptr}));
  EXPECT_TRUE(f.runner.values().empty());
  EXPECT_TRUE(f.errors.empty());
}

TEST(GfxDataRunner, WorkspaceItemsAreKeyedByTheirOwnIdAndNeverRefreshWhenAskedNotTo) {
  systest::TempFolder files;
  const std::string json_ = files.write("s.json", R"([{"team":"Green","score":"4"}])");
  // The workspace is no template and holds no values itself; its layers are still walked. The
  // second item is disabled, so a read of it would show in the count below.
  json graphics = json::array({{{"id", "ws"}, {"type", "workspace"}, {"name", "Match"},
                                {"layers", json::array({templateItem("it1", {{"enabled", 1}, {"kind", "file"},
                                                                             {"path", json_}, {"refreshSec", 0}}),
                                                        templateItem("it2", {{"enabled", false}, {"kind", "file"},
                                                                             {"path", json_}})})}}});
  Fixture f;
  ASSERT_TRUE(f.tickUntil(graphics, 0, [&] { return !f.changes.empty(); }));
  EXPECT_EQ(f.changes, (std::vector<std::pair<std::string, json>>{{"it1", {{"team", "Green"}, {"score", "4"}}}}));
  // Even a jump of 1000 s makes no read due when refreshSec is 0.
  f.tickFor(graphics, 1000, 200);
  EXPECT_EQ(f.reads, 1) << "refresh 0: read once";
}

TEST(GfxDataRunner, AFailedReadIsToldOnceAndKeepsTheLastGoodRowOnAir) {
  systest::TempFolder files;
  const std::string csv = files.write("s.csv", "team,score\nRed,1\n");
  json graphics = json::array({templateItem("g1", {{"enabled", true}, {"kind", "file"}, {"path", csv}, {"refreshSec", 5}})});
  Fixture f;
  ASSERT_TRUE(f.tickUntil(graphics, 0, [&] { return f.changes.size() == 1; }));
  std::filesystem::remove(csv);
  // The count goes up when the fetch begins, before its result is taken, so the error has to be
  // waited for as well.
  ASSERT_TRUE(f.tickUntil(graphics, 5, [&] { return f.reads == 2 && !f.errors.empty(); }));
  // The third read fails with the same text. Its result may still be on the way when the count
  // reaches 3, hence the extra ticking before the errors are counted.
  ASSERT_TRUE(f.tickUntil(graphics, 10, [&] { return f.reads == 3; }));
  f.tickFor(graphics, 10, 100);
  ASSERT_EQ(f.errors.size(), 1u) << "the same failure is told once";
  EXPECT_EQ(f.errors[0].text, "\u201cScore\u201d: The file could not be found: " + csv);
  EXPECT_FALSE(f.errors[0].severe) << "the last data stays";
  // The failed refreshes queued no change: the table was kept, so the values worked out from it
  // stayed equal.
  EXPECT_EQ(f.changes.size(), 1u);
  EXPECT_EQ(f.runner.values().size(), 1u);

  // A new source that cannot be read: the old source's row goes; the failure is severe.
  graphics[0]["data"]["path"] = (files / "other.xlsx").string();
  // Only 0.1 s after the last read, yet the new path changes the source key, which makes a read
  // due at once.
  ASSERT_TRUE(f.tickUntil(graphics, 10.1, [&] { return f.errors.size() == 2; }));
  EXPECT_TRUE(f.errors[1].severe);
  EXPECT_EQ(f.errors[1].text, "\u201cScore\u201d: Choose a .csv, .tsv, .txt or .json file (save Excel sheets as CSV).");
  // The withdrawal comes from finish(): the change of source dropped the table, the read brought
  // none, and the old values were still held.
  ASSERT_EQ(f.changes.size(), 2u);
  EXPECT_EQ(f.changes[1], (std::pair<std::string, json>{"g1", nullptr}));
  EXPECT_EQ(f.runner.rowCount("g1"), 0);

  // An empty file reads but has no columns to show.
  graphics[0]["data"]["path"] = files.write("h.csv", "").string();
  // The new path also clears the last error text, so this failure is compared with nothing and
  // told.
  ASSERT_TRUE(f.tickUntil(graphics, 10.2, [&] { return f.errors.size() == 3; }));
  EXPECT_EQ(f.errors[2].text, "\u201cScore\u201d: The source has no columns. A CSV needs a header row.");
}

TEST(GfxDataRunner, ASourceOfOneNameRepeatedIsToldAsTooWide) {
  systest::TempFolder files;
  std::string text;
  while (text.size() + 2 <= gfxdata::kMaxSourceBytes) text += "a,";
  // The text is a single line of repeated "a," that stops within the byte limit, so it is the
  // number of columns that gets refused.
  const std::string csv = files.write("wide.csv", text);
  json graphics = json::array({templateItem("g1", {{"enabled", true}, {"kind", "file"}, {"path", csv}})});
  Fixture f;
  ASSERT_TRUE(f.tickUntil(graphics, 0, [&] { return !f.errors.empty(); }));
  EXPECT_EQ(f.errors[0].text, "\u201cScore\u201d: The table is too wide: a data source can have at most 1000 columns.");
  EXPECT_TRUE(f.errors[0].severe);
  EXPECT_EQ(f.runner.rowCount("g1"), 0);
  // No values were ever held for this graphic, so there is nothing to withdraw and no null is
  // queued.
  EXPECT_TRUE(f.changes.empty());
}

}  // namespace
}  // namespace tavonel
