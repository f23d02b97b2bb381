// Data sources of data-driven graphics: bindings as items store them, source texts from temp files and
// from a local HTTP(S) server on 127.0.0.1, tables read from CSV, TSV and JSON, and a row's field values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/net/tests/local_server.h"
#include "app/services/gfxdata/gfxdata.h"
#include "sys/tests/temp_folder.h"

namespace tavonel::gfxdata {
namespace {

using nlohmann::json;
using net::test::Answer;
using net::test::LocalServer;
using net::test::Seen;

// The lambda runs during static initialisation, so the variable is set before a test body fetches
// anything and no test depends on another having run first. The bool exists only to give the
// lambda something to initialise.
const bool caSet = [] {
  ::setenv("TAVONEL_TEST_CA_FILE", net::test::testPki().caFile.c_str(), 1);
  return true;
}();

// Each case goes through read and then write, so what is compared is the form an item stores, with
// defaults and corrections applied.
TEST(DataSourceConfig, EveryMemberIsReadByItsRule) {
  // A null value gives the complete default binding. The whole object is compared, so a member
  // added to what is written must be added here too.
  EXPECT_EQ(writeDataSourceConfig(readDataSourceConfig(json())),
            json({{"enabled", false}, {"kind", "url"}, {"url", ""}, {"path", ""}, {"format", "auto"},
                  {"refreshSec", 10}, {"row", 0}, {"map", json::object()}}));
  struct Case {
    json in;
    const char* key;
    json want;
  };
  // Bad input falls back or is clamped, never refused. A refreshSec of 7 becomes the default 10,
  // not the nearest choice 5, while the text "300" counts as a number. A row loses its fraction
  // (2.9 gives 2), stops at 0 from below, and 1e300 ends at the largest int32_t.
  const Case cases[] = {
      {{{"enabled", true}}, "enabled", true},       {{{"enabled", 2}}, "enabled", true},
      {{{"enabled", 0}}, "enabled", false},         {{{"enabled", "yes"}}, "enabled", false},
      {{{"kind", "file"}}, "kind", "file"},         {{{"kind", "ftp"}}, "kind", "url"},
      {{{"format", "json"}}, "format", "json"},     {{{"format", "xlsx"}}, "format", "auto"},
      {{{"refreshSec", 30}}, "refreshSec", 30},     {{{"refreshSec", "300"}}, "refreshSec", 300},
      {{{"refreshSec", 0}}, "refreshSec", 0},       {{{"refreshSec", 7}}, "refreshSec", 10},
      {{{"refreshSec", 5.5}}, "refreshSec", 10},    {{{"refreshSec", "5s"}}, "refreshSec", 10},
      {{{"row", 2.9}}, "row", 2},                   {{{"row", "3.7"}}, "row", 3},
      {{{"row", -4}}, "row", 0},                    {{{"row", 1e300}}, "row", 2147483647},
      {{{"map", {{"a", "B"}}}}, "map", {{"a", "B"}}}, {{{"map", "x"}}, "map", json::object()},
  };
  // The index operator adds a null for a missing key, so a member that was not written shows up as
  // a mismatch with null.
  for (const Case& c : cases) EXPECT_EQ(writeDataSourceConfig(readDataSourceConfig(c.in))[c.key], c.want) << c.in;
  // Overlong addresses and paths are cut, not dropped. The expected sizes are spelled out, so
  // changing kMaxUrlBytes or kMaxPathBytes fails here.
  const Config long_ = readDataSourceConfig({{"url", std::string(3000, 'u')}, {"path", std::string(3000, 'p')}});
  EXPECT_EQ(long_.url.size(), 2048u);
  EXPECT_EQ(long_.path.size(), 1024u);
}

TEST(DataSourceText, FilesAreReadUpTo2MBWithTheirKindAsHint) {
  systest::TempFolder dir;
  // The upper-case extension must still give the CSV hint. The mark's last escape ends only
  // because "n" is no hex digit; a header starting with a to f would need the literal split, as in
  // the table cases below.
  const SourceText csv = fetchSourceText("file", "", dir.write("scores.CSV", "\xEF\xBB\xBFname,score\nAda,3\n"));
  ASSERT_TRUE(csv.ok) << csv.error;
  EXPECT_EQ(csv.text, "name,score\nAda,3\n") << "the byte-order mark is dropped";
  EXPECT_EQ(csv.hint, "text/csv");
  // Exactly 2 MB is still accepted; big.tsv below is one byte longer and is refused, which pins
  // the limit from both sides.
  EXPECT_TRUE(fetchSourceText("file", "", dir.write("exact.json", std::string(kMaxSourceBytes, ' '))).ok);
  struct Case {
    std::string path, error;
  };
  // A folder with an accepted extension exists but has no text to read, so it must get a different
  // sentence from the missing gone.csv.
  std::filesystem::create_directory((dir / "folder.csv").string());
  const Case cases[] = {
      {dir.write("big.tsv", std::string(kMaxSourceBytes + 1, 'x')), "The file is larger than 2 MB."},
      {dir.write("sheet.xlsx", "PK"), "Choose a .csv, .tsv, .txt or .json file (save Excel sheets as CSV)."},
      {(dir / "gone.csv").string(), "The file could not be found: " + (dir / "gone.csv").string()},
      {(dir / "folder.csv").string(), "The file could not be read: " + (dir / "folder.csv").string()},
      {"", "No data source."},
  };
  for (const Case& c : cases) {
    // The address is filled in to show that the kind alone picks the source: with an empty path
    // the answer is still "No data source.", with no fallback to the address.
    const SourceText t = fetchSourceText("file", "https://ignored.example/", c.path);
    EXPECT_FALSE(t.ok) << c.path;
    EXPECT_EQ(t.error, c.error);
  }
  // The mirror case: a path beside an empty address is not read when the kind is "url".
  EXPECT_EQ(fetchSourceText("url", "", "/etc/hostname").error, "No data source.");
}

TEST(DataSourceText, WebAddressesAreReadOverHttpAndHttpsOnlyAndNeverPast2MB) {
  // Declared before the server because the handler captures it by reference and must not outlive
  // it.
  const std::string big(kMaxSourceBytes + 100000, 'a');
  LocalServer server([&](const Seen& s) -> Answer {
    if (s.target == "/scores.csv") return Answer{200, "name,score\nAda,3\n", {"Content-Type: text/csv"}};
    if (s.target == "/moved") return Answer{302, "", {"Location: /scores.csv"}};
    if (s.target == "/to-file") return Answer{302, "", {"Location: file:///etc/hostname"}};
    if (s.target == "/big") return Answer{200, big, {"Content-Type: text/csv"}};
    return Answer{404, "<h1>Not here</h1>", {"Content-Type: text/html"}};
  });
  LocalServer secure([](const Seen&) { return Answer{200, R"([{"a":1}])", {"Content-Type: application/json"}}; },
                     true);

  const SourceText csv = fetchSourceText("url", server.base() + "/scores.csv", "");
  ASSERT_TRUE(csv.ok) << csv.error;
  EXPECT_EQ(csv.text, "name,score\nAda,3\n");
  EXPECT_EQ(csv.hint, "text/csv");
  // The request must ask caches for a fresh answer, or a repeated read could bring back old data.
  // The emptiness check comes first because back() on an empty list is undefined.
  const auto seen = server.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_NE(seen.back().head.find("Cache-Control: no-cache\r\n"), std::string::npos);

  EXPECT_EQ(fetchSourceText("url", server.base() + "/moved", "").text, "name,score\nAda,3\n")
      << "a redirect to http is followed";
  const SourceText json_ = fetchSourceText("url", secure.base() + "/x", "");
  ASSERT_TRUE(json_.ok) << json_.error;
  EXPECT_EQ(json_.hint, "application/json");

  struct Case {
    std::string url, error;
  };
  // A redirect to file: gets its own sentence, apart from a file: address given directly, so both
  // the first address and the places it leads to are checked.
  const Case cases[] = {
      {server.base() + "/to-file", "The address sent the request on to a place that cannot be read."},
      {server.base() + "/missing", "The address answered with status 404."},
      {server.base() + "/big", "The data is larger than 2 MB."},
      {"file:///etc/hostname", "Only http:// and https:// addresses can be read."},
      {"ftp://127.0.0.1/x.csv", "Only http:// and https:// addresses can be read."},
      {"http://127.0.0.1:" + std::to_string(net::test::closedPort()) + "/x", "The address's server could not be reached."},
  };
  for (const Case& c : cases) {
    const SourceText t = fetchSourceText("url", c.url, "");
    EXPECT_FALSE(t.ok) << c.url;
    // A failed fetch hands back no text, neither the 404 page's HTML nor the part of /big that
    // fits the limit, so neither can be mistaken for data.
    EXPECT_TRUE(t.text.empty()) << c.url;
    EXPECT_EQ(t.error, c.error) << c.url;
  }
}

// The fetch blocks until it gives up, so this test lasts as long as the time-out. The sentence
// differs from the one for a server that cannot be reached.
TEST(DataSourceText, AServerThatStopsAnsweringTimesOut) {
  LocalServer slow([](const Seen&) { return Answer{200, "a\n1\n", {}, 40000}; });
  const SourceText t = fetchSourceText("url", slow.base() + "/slow", "");
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(t.error, "The address did not answer in time.");
}

TEST(DataTableReading, CsvTsvAndJsonGiveColumnsInSourceOrderAndRowsOfText) {
  struct Case {
    std::string text, format, hint;
    std::vector<std::string> columns;
    std::vector<Row> rows;
  };
  // The header " a ,,a" is trimmed, its empty name becomes "Column 2" and its repeat "a 2"; the
  // row's fourth cell has no column and is dropped. JSON columns are the union of members in the
  // order first seen: a null gives an empty cell, a missing member no cell at all. Empty text is
  // an empty table here, not an error.
  const Case cases[] = {
      {"\xEF\xBB\xBF" "name,score\nAda,3\r\nBo,\"1,5\"\n", "auto", "", {"name", "score"},
       {{{"name", "Ada"}, {"score", "3"}}, {{"name", "Bo"}, {"score", "1,5"}}}},
      {"name,score\n", "auto", "text/csv", {"name", "score"}, {}},
      {"a\tb\n1\t\"x \"\"y\"\"\nz\"\n", "csv", "", {"a", "b"}, {{{"a", "1"}, {"b", "x \"y\"\nz"}}}},
      {"a;b\n1;2\n\n", "auto", "text/plain", {"a", "b"}, {{{"a", "1"}, {"b", "2"}}}},
      {" a ,,a\n1,2,3,4\n", "csv", "", {"a", "Column 2", "a 2"}, {{{"a", "1"}, {"Column 2", "2"}, {"a 2", "3"}}}},
      {"[{\"name\":\"Ada\",\"n\":3},{\"team\":\"Red\",\"ok\":true,\"x\":null}]", "auto", "", {"name", "n", "team", "ok", "x"},
       {{{"name", "Ada"}, {"n", "3"}}, {{"team", "Red"}, {"ok", "true"}, {"x", ""}}}},
      {"{\"values\":[[\"home\",\"away\"],[\"2\",1.5]]}", "auto", "application/json; charset=utf-8", {"home", "away"},
       {{{"home", "2"}, {"away", "1.5"}}}},
      {"{\"title\":\"Live\",\"n\":2.0}", "json", "", {"title", "n"}, {{{"title", "Live"}, {"n", "2"}}}},
      {"", "auto", "", {}, {}},
  };
  for (const Case& c : cases) {
    const DataTable t = readDataTable(c.text, c.format, c.hint);
    EXPECT_EQ(t.columns, c.columns) << c.text;
    EXPECT_EQ(t.rows, c.rows) << c.text;
  }
  struct Bad {
    std::string text, format, error;
  };
  // "name,score" fails only because JSON was asked for; as "auto" the same kind of text is read as
  // CSV above.
  const Bad bad[] = {
      {"name,score", "json", "The source is not valid JSON."},
      {"[1,2]", "auto", "The JSON holds no rows: use a list of objects or a list of rows."},
      {"a,b\n\"open,2\n", "auto", "The CSV has a quote that is never closed."},
  };
  for (const Bad& b : bad) {
    // Caught by hand because the sentence itself is compared. An exception of another type is not
    // caught here and fails the test.
    try {
      readDataTable(b.text, b.format, "");
      ADD_FAILURE() << b.text << " was read";
    } catch (const DataTableError& e) {
      EXPECT_EQ(std::string(e.what()), b.error);
    }
  }
}

std::string repeated(const std::string& piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(DataTableReading, RepeatedNamesAreNumberedAndTablesPastTheLimitsSaySo) {
  // A header of one name repeated up to the limit is numbered in order, also around a number the
  // header already holds.
  const DataTable wide = readDataTable("a 3,a" + repeated(",a", kMaxColumns - 2) + "\n1\n", "csv", "");
  // Two names plus kMaxColumns - 2 repeats make exactly 1000 columns, the most a table may have.
  ASSERT_EQ(wide.columns.size(), kMaxColumns);
  EXPECT_EQ(wide.columns[0], "a 3");
  EXPECT_EQ(wide.columns[1], "a");
  EXPECT_EQ(wide.columns[2], "a 2");
  // The third "a" would be "a 3", but the header already holds that name, so it moves on to 4.
  // From there the number is the index plus one, which makes the last name "a 1000".
  EXPECT_EQ(wide.columns[3], "a 4");
  EXPECT_EQ(wide.columns.back(), "a " + std::to_string(kMaxColumns));
  // A short row is not padded: one cell under 1000 columns stays one entry, so only cells present
  // in the source are kept.
  EXPECT_EQ(wide.rows, (std::vector<Row>{{{"a 3", "1"}}}));

  const std::string tooWide = "The table is too wide: a data source can have at most 1000 columns.";
  const std::string tooLarge = "The table is too large: a data source can have at most 200000 cells and 16 MB of text.";
  // Each cell carries its column's name, so 30 one-letter rows come to about 18 million bytes,
  // past the 16 MB limit, from a source of only about 600 KB and 30 cells.
  const std::string longName(600000, 'n');
  struct Case {
    const char* what;
    std::string text, format, error;
  };
  // Each case goes just past one limit: 1001 columns, 20001 rows of 10 (200010 cells), or 100001
  // JSON pairs (200002 cells).
  const Case cases[] = {
      {"a whole source of one repeated name", repeated("a,", kMaxSourceBytes / 2), "auto", tooWide},
      {"one column more than the limit", "a" + repeated(",a", kMaxColumns) + "\n", "csv", tooWide},
      {"a header row of JSON lists", "[[\"a\"" + repeated(",\"a\"", kMaxColumns) + "],[1]]", "json", tooWide},
      {"one JSON object", "{\"k0\":0" + [] {
         std::string s;
         for (size_t i = 1; i <= kMaxColumns; ++i) s += ",\"k" + std::to_string(i) + "\":0";
         return s;
       }() + "}", "json", tooWide},
      {"objects whose members add up", [] {
         // Each object has a single member, so no row is wide by itself; the 1001 different names
         // together pass the limit.
         std::string s = "[";
         for (size_t i = 0; i <= kMaxColumns; ++i) s += (i ? ",{\"k" : "{\"k") + std::to_string(i) + "\":1}";
         return s + "]";
       }(), "auto", tooWide},
      {"many short rows", "a,b,c,d,e,f,g,h,i,j\n" + repeated("1,2,3,4,5,6,7,8,9,0\n", kMaxCells / 10 + 1), "csv", tooLarge},
      {"a long name kept in every cell", longName + "\n" + repeated("x\n", 30), "csv", tooLarge},
      {"JSON rows as lists", "[[\"a\",\"b\"]" + repeated(",[1,2]", kMaxCells / 2 + 1) + "]", "json", tooLarge},
      {"JSON nested past a cell's depth", "[{\"a\":" + repeated("[", 70) + repeated("]", 70) + "}]", "json",
       "The JSON is nested too deeply: a data source can nest at most 64 levels."},
  };
  for (const Case& c : cases) {
    try {
      readDataTable(c.text, c.format, "");
      ADD_FAILURE() << c.what << " was read";
    } catch (const DataTableError& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.what;
    }
  }
  // What a worker hands back: the same sentences, and the fetch's own failure as it was.
  EXPECT_EQ(readSourceTable({true, cases[0].text, "text/csv", ""}, "auto").error, tooWide);
  // The table reader accepts text without columns, so it is readSourceTable that turns an empty
  // table into a refusal.
  EXPECT_EQ(readSourceTable({true, "\n\n", "text/csv", ""}, "auto").error,
            "The source has no columns. A CSV needs a header row.");
  // A failed fetch that brings no sentence of its own gets a general one, so a refusal is never
  // blank.
  EXPECT_EQ(readSourceTable({false, "", "", ""}, "auto").error, "Could not read the source.");
  const SourceTable good = readSourceTable({true, "team\nRed\n", "", ""}, "auto");
  EXPECT_TRUE(good.ok);
  EXPECT_EQ(good.table.rows, (std::vector<Row>{{{"team", "Red"}}}));
}

TEST(DataFieldValues, FieldsTakeTheirMappedOrMatchingColumn) {
  DataTable t;
  t.columns = {"Player Name", "SCORE", "photo", "logo"};
  const Row row = {{"Player Name", "Ada"}, {"SCORE", "3"}, {"photo", "https://x.example/a.png"}, {"logo", "a.png"}};
  // "player_name" finds "Player Name" by its id despite case and underscore, and "pts" finds
  // "SCORE" through its label. "kept" and "note" match nothing and are left out of the result, not
  // set to empty text.
  const json fields = json::array({{{"id", "player_name"}}, {{"id", "pts"}, {"label", "Score"}},
                                   {{"id", "photo"}, {"type", "image"}}, {{"id", "logo"}, {"type", "image"}},
                                   {{"id", "kept"}}, {{"id", "note"}}});
  EXPECT_EQ(fieldValuesForRow(fields, t, &row, json::object()),
            json({{"player_name", "Ada"}, {"pts", "3"}, {"photo", "https://x.example/a.png"}}))
      << "an image takes only a web or inline picture address";
  // A mapped column wins over matching, "-" leaves the field out even though its id would match,
  // and fields the map does not name, such as "photo", still match by themselves.
  const json map = {{"player_name", "-"}, {"pts", "photo"}, {"kept", "Missing"}, {"note", "SCORE"}};
  EXPECT_EQ(fieldValuesForRow(fields, t, &row, map),
            json({{"pts", "https://x.example/a.png"}, {"photo", "https://x.example/a.png"}, {"note", "3"}}));
  // A mapping to a missing column gives no column.
  EXPECT_EQ(columnForField(fields[4], t, map), "") << "a mapped column that is not in the source";
  // Without a row, matched text fields are present and empty, while both image fields are left
  // out, since empty text is no picture address.
  EXPECT_EQ(fieldValuesForRow(fields, t, nullptr, json::object()), json({{"player_name", ""}, {"pts", ""}}))
      << "no row: the matched fields are empty";
  const json inline_ = {{"id", "photo"}, {"type", "image"}};
  // The data: prefix is recognised in any case, and the value is passed on exactly as written.
  const Row dataRow = {{"photo", "DATA:IMAGE/png;base64,AAAA"}};
  EXPECT_EQ(fieldValuesForRow(json::array({inline_}), t, &dataRow, json::object()),
            json({{"photo", "DATA:IMAGE/png;base64,AAAA"}}));
}

}  // namespace
}  // namespace tavonel::gfxdata
