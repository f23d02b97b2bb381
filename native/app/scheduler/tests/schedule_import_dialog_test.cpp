/*
 * Takes schedule files through the picker, the replace prompt and the saved settings, and checks
 * exported workbooks by reading them back. Dialogs stands for one session: a pick sets an
 * environment variable, queues the request, runs the pickers and then lets scheduleImportExport
 * collect the answer, and that order matters. An import into an empty week lands at once, while
 * one into a filled week waits in files.pendingImport until answer() files a button under the
 * prompt's id. The size cap, the workbook writer and the id source are called directly, without a
 * session.
 */
#include "app/scheduler/schedule_import_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/pages/page_host.h"
#include "app/scheduler/schedule_doc.h"
#include "app/scheduler/schedule_edit.h"
#include "app/scheduler/schedule_export.h"
#include "app/scheduler/tests/zone.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "sys/tests/environment.h"
#include "sys/tests/temp_folder.h"
#include "app/window/pickers.h"
#include "app/workbook/zip.h"

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::scheduler;
namespace fs = std::filesystem;

namespace {

// Going through normaliseScheduleBlock gives these blocks the defaults an imported one carries, so
// whole JSON values can be compared. Days count from Sunday as 0 and times are minutes from
// midnight: 3, 600, 660 is Wednesday 10:00 to 11:00.
json importProgramme(const char* id, const char* title, int day, int start, int end, const char* colour = "#2563eb",
               const char* notes = "") {
  return normaliseScheduleBlock(json{{"id", id}, {"title", title}, {"day", day}, {"start", start}, {"end", end},
                                     {"color", colour}, {"notes", notes}},
                                "");
}

// Programmes without their ids, which every import makes anew.
json withoutIds(json blocks) {
  for (json& b : blocks) b.erase("id");
  return blocks;
}

// The scheduler's side of a running program: the settings store saved to a file, the real pickers
// answered by the test aid, the prompt answered by hand.
struct Dialogs {
  systest::TempFolder& dir;  // shared by the dialogs of one test
  AppState app;
  Settings settings;
  ui::PageContext page{app};
  ScheduleEdits edits;
  ScheduleFiles files;
  // The folders asked of the file manager since the last look.
  std::vector<fs::path> revealed() {
    std::vector<fs::path> out;
    for (const RevealFile& r : app.requests.take<RevealFile>()) out.push_back(r.path);
    return out;
  }

  Dialogs(systest::TempFolder& folder, json week) : dir(folder) {
    // Counts across the whole process, so two sessions sharing one folder save to different files,
    // such as settings-1.json and settings-2.json.
    static int made = 0;
    ::setenv("TAVONEL_BACKGROUND", "1", 1);
    settings.path = dir.path / ("settings-" + std::to_string(++made) + ".json");
    settings.document["schedule"] = std::move(week);
    // The page edits the very document that settings.save() writes, which is why a change made
    // through the page shows up in the file.
    page.settings = &settings.document;
    page.settingsChanged = [this](const std::string&) { EXPECT_TRUE(settings.save()) << settings.lastError; };
    scheduleDocument(page, edits);
  }
  // The environment belongs to the process, so a pick left set here could answer a picker in a
  // later test.
  ~Dialogs() {
    ::unsetenv("TAVONEL_TEST_PICK");
    ::unsetenv("TAVONEL_BACKGROUND");
  }
  json& blocks() { return (*scheduleDocument(page, edits))["blocks"]; }
  // One frame in which the picker answers `path`, then the frame that collects it.
  void pick(const fs::path& path, bool import = true) {
    ::setenv("TAVONEL_TEST_PICK", path.c_str(), 1);
    if (import) requestScheduleImport();
    platform::runPendingPickers();
    scheduleImportExport(page, edits, files);
  }
  // With thisWeek true the blocks on the grid are written; with false it is the template with its
  // examples.
  void exportTo(const fs::path& path, bool thisWeek) {
    ::setenv("TAVONEL_TEST_PICK", path.c_str(), 1);
    requestScheduleExport(files, thisWeek);
    platform::runPendingPickers();
    scheduleImportExport(page, edits, files);
  }
  // The button is an index into the prompt's buttons, 0 for Replace and 1 for Cancel. It has to be
  // stored under the prompt's id before the reset, and the frame after that acts on it.
  void answer(int button) {
    app.promptAnswers[app.prompts.id] = button;
    app.prompts.reset();
    scheduleImportExport(page, edits, files);
  }
  std::string lastNotice() const { return app.notices.empty() ? "" : app.notices.back().title; }
};

// A row without an end lasts until the next row's start, and the last row repeats the distance
// above it: News is 06:00 to 07:00, Film and Kids 07:00 to 08:00, three programmes in all.
const char* kCsvWeek = "Time,Mon,Tue\n06:00,News,\n07:00,Film,Kids\n";

}  // namespace

TEST(ScheduleImportDialog, AnEmptyWeekTakesTheImportAtOnce) {
  systest::TempFolder dir;
  Dialogs d(dir, json::object());
  systest::writeFile(d.dir.path / "week.csv", kCsvWeek);
  d.pick(d.dir.path / "week.csv");
  EXPECT_TRUE(d.app.prompts.buttons.empty());
  ASSERT_EQ(d.blocks().size(), 3u);
  EXPECT_EQ(d.blocks()[0]["title"], "News");
  // A sheet names no inputs or files, so the number still needing a source equals the number
  // imported.
  EXPECT_EQ(d.lastNotice(), "Imported 3 programmes. Pick what plays in the other 3.");
  EXPECT_TRUE(d.files.pendingImport.is_null());
  // Saved, and one undo step takes it back.
  std::ifstream in(d.settings.path);
  EXPECT_EQ(json::parse(in)["schedule"]["blocks"].size(), 3u);
  ASSERT_TRUE(undoScheduleEdit(d.page, d.edits, *scheduleDocument(d.page, d.edits)));
  EXPECT_TRUE(d.blocks().empty());
}

TEST(ScheduleImportDialog, AWeekWithProgrammesIsReplacedOnlyAfterAskingAsOneUndoStep) {
  systest::TempFolder dir;
  const json before = json::array({importProgramme("a", "Old", 3, 600, 660)});
  Dialogs d(dir, json{{"blocks", before}});
  systest::writeFile(d.dir.path / "week.csv", kCsvWeek);
  d.pick(d.dir.path / "week.csv");
  EXPECT_EQ(d.app.prompts.title, "Replace the week?");
  EXPECT_EQ(d.app.prompts.text, "\"week.csv\" has 3 programmes.");
  EXPECT_EQ(d.app.prompts.detail, "They replace the programmes on the grid now. Ctrl+Z undoes it.");
  EXPECT_EQ(d.app.prompts.buttons, (std::vector<std::string>{"Replace", "Cancel"}));
  EXPECT_EQ(d.app.prompts.id, "sch-replace");
  EXPECT_EQ(d.blocks(), before);

  // Cancel drops it; a later "Replace" of another prompt does nothing here.
  d.answer(1);
  EXPECT_EQ(d.blocks(), before);
  EXPECT_TRUE(d.files.pendingImport.is_null());
  d.app.promptAnswers["other"] = 0;
  // The cancel has already dropped the pending import, so neither this late button 0 nor the
  // answer stored under another id has anything to apply.
  d.answer(0);
  EXPECT_EQ(d.blocks(), before);

  // One programme: the word stays singular. Replace applies it as one undo step.
  systest::writeFile(d.dir.path / "one.csv", "Time,Mon,Tue\n06:00,News,\n");
  d.pick(d.dir.path / "one.csv");
  EXPECT_EQ(d.app.prompts.text, "\"one.csv\" has 1 programme.");
  d.answer(0);
  ASSERT_EQ(d.blocks().size(), 1u);
  EXPECT_EQ(d.blocks()[0]["title"], "News");
  // Counted after the import: if one undo removes a single step and brings the old week back, the
  // replacement was recorded as a whole and not block by block.
  const size_t steps = d.edits.undo.size();
  ASSERT_TRUE(undoScheduleEdit(d.page, d.edits, *scheduleDocument(d.page, d.edits)));
  EXPECT_EQ(d.edits.undo.size(), steps - 1);
  EXPECT_EQ(d.blocks(), before);
}

// Whatever goes wrong, the week stays as it was and the operator is told why.
TEST(ScheduleImportDialog, BadFilesLeaveTheWeekUntouched) {
  systest::TempFolder dir;
  const json before = json::array({importProgramme("a", "Old", 3, 600, 660)});
  Dialogs d(dir, json{{"blocks", before}});
  const fs::path big = d.dir.path / "big.csv";
  systest::writeFile(big, "");
  // truncate stretches the empty file to one byte past the cap without writing the content out.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kScheduleFileCap) + 1), 0);
  systest::writeFile(d.dir.path / "old.xls", "\xD0\xCF\x11\xE0 not a zip");
  // These four bytes open a zip entry, so the file is taken for a workbook and fails inside the
  // container instead of being read as CSV.
  systest::writeFile(d.dir.path / "cut.xlsx", std::string("PK\x03\x04", 4) + "cut short");
  systest::writeFile(d.dir.path / "notes.txt", "nothing like a week");
  // Opening a named pipe for reading normally blocks until a writer turns up, so a plain open
  // would hang the test here instead of giving a notice.
  ASSERT_EQ(::mkfifo((d.dir.path / "pipe.csv").c_str(), 0600), 0);
  struct Case {
    fs::path file;
    // Level 3 goes with files that could not be taken at all, level 2 with one that was read but
    // held no week.
    int level;
    // An empty title only asks that there be some title, whereas an empty body is compared as it
    // stands.
    std::string title, body;
  };
  const std::vector<Case> cases = {
      {big, 3, "That file is too big for a schedule (over 20 MB).", ""},
      {d.dir.path / "gone.csv", 3, "That file could not be opened.", (d.dir.path / "gone.csv").string()},
      {d.dir.path / "pipe.csv", 3, "That file could not be opened.", (d.dir.path / "pipe.csv").string()},
      {d.dir.path / "old.xls", 3,
       "Old .xls files are not supported \xE2\x80\x94 save it as .xlsx (Excel Workbook) or CSV first.", ""},
      {d.dir.path / "cut.xlsx", 3, "", ""},  // the container's own sentence
      {d.dir.path / "notes.txt", 2, "No row of day names (Sunday, Monday, \xE2\x80\xA6) was found.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    const size_t notices = d.app.notices.size();
    d.pick(c.file);
    ASSERT_EQ(d.app.notices.size(), notices + 1);
    const Notice& n = d.app.notices.back();
    EXPECT_EQ(n.level, c.level);
    if (!c.title.empty()) { EXPECT_EQ(n.title, c.title); }
    EXPECT_FALSE(n.title.empty());
    EXPECT_EQ(n.body, c.body);
    EXPECT_TRUE(d.app.prompts.buttons.empty());
    EXPECT_EQ(d.blocks(), before);
    EXPECT_TRUE(d.edits.undo.empty());
  }
  // A cancelled picker changes nothing either.
  ::setenv("TAVONEL_TEST_PICK", "", 1);
  d.pick("");
  EXPECT_EQ(d.blocks(), before);
}

TEST(ScheduleImportDialog, TheSizeCapIsInclusive) {
  systest::TempFolder dir;
  const fs::path file = dir.path / "edge.csv";
  systest::writeFile(file, "");
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(kScheduleFileCap)), 0);
  std::string bytes;
  EXPECT_EQ(readScheduleFile(file, bytes), FileRead::Read);
  EXPECT_EQ(bytes.size(), kScheduleFileCap);
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(kScheduleFileCap) + 1), 0);
  EXPECT_EQ(readScheduleFile(file, bytes), FileRead::TooBig);
  // On Linux a folder can be opened for reading and fails only when read, so it must not pass for
  // an empty file.
  EXPECT_EQ(readScheduleFile(dir.path, bytes), FileRead::NotOpened);  // a folder
}

// The week written as a workbook: another program reads the grid, merges and fills; our import reads
// the same week back; a failed save keeps the old file and shows no folder.
TEST(ScheduleImportDialog, ExportedWeeksReadBackAndImportAsTheSameWeek) {
  systest::TempFolder dir;
  const json week = json::array({
      importProgramme("a", "Breakfast & <News>", 1, 360, 540, "#2563eb", "with Ann\nand Bob"),
      importProgramme("b", "Late", 1, 1380, 1440, "#fde68a"),
      importProgramme("c", "Quarter", 2, 375, 405, "#16a34a"),
      importProgramme("d", "Short", 6, 600, 630, "#2563eb"),
  });
  Dialogs d(dir, json{{"blocks", week}});
  const fs::path file = d.dir.path / "This week.xlsx";
  d.exportTo(file, true);
  EXPECT_EQ(d.lastNotice(), "Saved This week.xlsx. Fill it in and use Import Excel / CSV.");
  EXPECT_EQ(d.revealed(), std::vector<fs::path>{file});

  // Errors of the script are sent into the same text, so a failed expectation prints them too.
  const std::string readback = systest::commandOutput("/usr/bin/python3 '" WORKBOOK_TESTS_DIR "/readback.py' '" + file.string() + "' 2>&1");
  // Rows are half hours with 00:00 in row 2, which puts 06:00 in row 14. Quarter, 06:15 to 06:45,
  // adds rows 15 and 17, so 23:00 moves from row 48 to row 50. Breakfast, 06:00 to 09:00,
  // therefore covers C14 to C21, and Monday is column C because A holds the times and B Sunday.
  for (const char* line : {"intact\n", "sheet Weekly schedule\n", "cell A1 \"Time\" FF1F2937 bold\n",
                           "cell H1 \"Saturday\" FF1F2937 bold\n", "cell A14 \"06:00\" FFF3F4F6 bold\n",
                           "cell A15 \"06:15\" FFF3F4F6 bold\n", "cell A17 \"06:45\" FFF3F4F6 bold\n",
                           "cell C14 \"Breakfast & <News>\\nwith Ann\\nand Bob\" FF2563EB bold\n",
                           "cell C50 \"Late\" FFFDE68A bold\n", "cell D15 \"Quarter\" FF16A34A bold\n",
                           "merge C14:C21\n", "merge C50:C51\n", "merge D15:D16\n", "sheet How to fill it in\n",
                           "cell A1 \"How to fill in this programme schedule (Tavonel Scheduler)\" FFF3F4F6 bold\n"})
    EXPECT_NE(readback.find(line), std::string::npos) << line << readback;
  EXPECT_EQ(readback.find("merge H"), std::string::npos) << readback;  // one row: no merge

  // Our own export imported gives the week back (into an empty week: at once).
  Dialogs again(dir, json::object());
  again.pick(file);
  EXPECT_EQ(again.lastNotice(), "Imported 4 programmes. Pick what plays in the other 4.");
  EXPECT_EQ(withoutIds(again.blocks()), withoutIds(week));

  // The template ignores the week: the examples, whatever is on the grid.
  const fs::path tpl = d.dir.path / "template.xlsx";
  d.exportTo(tpl, false);
  Dialogs fromTemplate(dir, json::object());
  fromTemplate.pick(tpl);
  json examples = exampleSchedule();
  for (json& b : examples) b = normaliseScheduleBlock(b, "");
  // The import lists blocks by day and then by start, so the examples need the same order before
  // the comparison; stable sorting keeps ties as given.
  std::stable_sort(examples.begin(), examples.end(), [](const json& a, const json& b) {
    return a["day"] != b["day"] ? a["day"] < b["day"] : a["start"] < b["start"];
  });
  EXPECT_EQ(withoutIds(fromTemplate.blocks()), withoutIds(examples));

  // A folder that is not there: the errno's sentence with the path, no folder shown, the week kept.
  d.revealed();
  const fs::path nowhere = d.dir.path / "gone" / "week.xlsx";
  d.exportTo(nowhere, true);
  EXPECT_EQ(d.lastNotice(), "That folder is not there any more \xE2\x80\x94 choose another one.");
  EXPECT_EQ(d.app.notices.back().body, nowhere.string());
  EXPECT_TRUE(d.revealed().empty());
  EXPECT_EQ(d.blocks(), week);
}

// The empty week's template, byte for byte (its archive dated in a pinned zone).
TEST(ScheduleExport, TheEmptyWeekMatchesItsGolden) {
  scheduler_test::Zone zone("UTC");
  const std::time_t when = scheduler_test::local(2026, 3, 2, 9, 30, 0);
  // Zip entries carry a date and time, so the moment is passed in; taken from the clock, the bytes
  // would differ on each run.
  const std::string bytes = writeScheduleXlsx(json::array(), when);
  const std::string golden = systest::readFile(SCHEDULER_TESTS_DIR "/empty-week.xlsx");
  EXPECT_EQ(bytes, golden);
  for (const json& notWeek : {json(), json::object(), json(3)}) EXPECT_EQ(writeScheduleXlsx(notWeek, when), golden);
  // Entry order, as the package lists them.
  std::vector<std::string> names;
  // Walks the zip's central directory, where a header holds the name's length at offset 28, low
  // byte first, and the name itself at 46. For "_rels/.rels" the two bytes are 11 and 0. The casts
  // to uint8_t stop a byte above 127 from turning negative.
  for (size_t at = 0; (at = bytes.find(std::string("PK\x01\x02", 4), at)) != std::string::npos; at += 4) {
    const uint16_t len = static_cast<uint8_t>(bytes[at + 28]) | static_cast<uint8_t>(bytes[at + 29]) << 8;
    names.push_back(bytes.substr(at + 46, len));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                              "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                              "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}));
}

TEST(ScheduleExport, RandomIdsAreFreshAndCount) {
  RandomScheduleIds ids;
  const std::string a = ids.next(), b = ids.next();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind("sb", 0), 0u);
  EXPECT_EQ(a.size(), b.size());
  // Two ids in a row differ by one in their last digit, and the remainder lets a 9 be followed by
  // a 0.
  EXPECT_EQ((a.back() - '0' + 1) % 10, b.back() - '0');
  for (char ch : a.substr(2)) EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z')) << a;
}
