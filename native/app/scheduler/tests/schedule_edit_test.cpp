/*
 * Drives the schedule's edits against a real settings store: validation, insertion, source links,
 * undo and redo, import, source labels and the log of what was played. An edit changes the week
 * inside the settings document and is then committed, which records an undo step and reports
 * "schedule" as changed; the Page fixture answers that report by counting it and saving to disk.
 * Tests therefore look at the week in memory, the saved file, the notices and the save count
 * together. The log tests work on a bare settings object and fix the time zone, since entries are
 * filed under local dates.
 */
#include "app/scheduler/schedule_edit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/pages/page_host.h"
#include "app/scheduler/schedule_doc.h"
#include "app/scheduler/schedule_log.h"
#include "app/scheduler/tests/zone.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "sys/tests/temp_folder.h"

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::scheduler;

namespace {

// Goes through the normaliser so that the block has all its keys and can be compared whole with
// one from a week.
json programme(const char* id, const char* title, int day, int start, int end, const char* colour = "#2563eb") {
  return normaliseScheduleBlock(
      json{{"id", id}, {"title", title}, {"day", day}, {"start", start}, {"end", end}, {"color", colour}}, "");
}

// The page's side: the real settings store saved to a file whenever the page says "schedule" changed.
struct Page {
  systest::TempFolder dir;
  AppState app;
  Settings settings;
  // The context is built from app, so app has to be declared before it. It later points at the
  // settings member as well, and its callback captures this, so a Page must not be copied or
  // moved.
  ui::PageContext ctx{app};
  ScheduleEdits edits;
  int saves = 0;
  // Points into settings.document; replacing the "schedule" value there would leave it dangling.
  json* schedule = nullptr;

  explicit Page(json week = json::object()) {
    settings.path = dir.path / "settings.json";
    settings.document["schedule"] = std::move(week);
    ctx.settings = &settings.document;
    // Runs when an edit reports a change, so `saves` counts commits that reached the settings, and
    // a failed write fails the test at once.
    ctx.settingsChanged = [this](const std::string& what) {
      EXPECT_EQ(what, "schedule");
      ++saves;
      EXPECT_TRUE(settings.save()) << settings.lastError;
    };
    // Comes last because it needs the stored week and the context's settings pointer in place.
    schedule = scheduleDocument(ctx, edits);
  }
  json& blocks() { return (*schedule)["blocks"]; }
  // Reads the file afresh on each call; text that does not parse gives a discarded value instead
  // of an exception.
  json onDisk() {
    std::ifstream in(settings.path);
    std::stringstream s;
    s << in.rdbuf();
    return json::parse(s.str(), nullptr, false);
  }
  std::string lastNotice() { return app.notices.empty() ? "" : app.notices.back().title; }
  // Both the block and its earlier state start out as the block is now. A test that has already
  // changed the block has to set `before` itself.
  BlockEdit edit(int index) {
    json& b = blocks()[static_cast<size_t>(index)];
    return BlockEdit{b, b, ctx, *schedule, edits};
  }
};

json week(std::vector<json> blocks) { return json{{"blocks", std::move(blocks)}}; }

}  // namespace

TEST(ScheduleEdits, TheStoredWeekIsNormalisedOnceAndBecomesTheUndoStart) {
  // An array is no schedule document, so it is replaced by an empty one with the four standard
  // keys. Normalising is not an edit: it saves nothing, and the empty list becomes the state the
  // first commit is compared with.
  Page page(json::array({1, 2}));
  ASSERT_NE(page.schedule, nullptr);
  EXPECT_EQ(page.schedule->size(), 4u);
  EXPECT_EQ(page.edits.lastCommittedBlocks, "[]");
  EXPECT_EQ(page.saves, 0);
  page.blocks().push_back(programme("a", "A", 1, 0, 60));
  EXPECT_EQ(scheduleDocument(page.ctx, page.edits), page.schedule);  // not normalised again
  EXPECT_EQ(page.blocks().size(), 1u);
  // A context without settings has no schedule to hand out.
  ui::PageContext bare{page.app};
  EXPECT_EQ(scheduleDocument(bare, page.edits), nullptr);
}

TEST(ScheduleEdits, ChangedTimesAreCheckedAgainstTheDaysOtherProgrammes) {
  Page page(week({programme("p", "Show", 1, 600, 660), programme("n", "News", 1, 630, 690)}));
  // Show ends at 660 and News now starts at 660, so they touch without overlapping.
  page.blocks()[1]["start"] = 660;  // News moves to 11:00 - 11:30 first: touching is allowed
  page.blocks()[1]["end"] = 690;
  {
    BlockEdit e = page.edit(1);
    e.before = programme("n", "News", 1, 630, 690);
    EXPECT_TRUE(validateBlockEdit(e));
  }
  EXPECT_EQ(page.saves, 1);
  EXPECT_EQ(page.onDisk()["schedule"]["blocks"][1]["start"], 660);

  // News stands at 660 to 690 by now, so 630 to 690 runs into it. The 12-hour format leaves out
  // zero minutes, hence "11 AM" beside "11:30 AM". Refused rows put the block back to 600 to 660,
  // so the last row changes nothing and is still accepted.
  struct Case {
    int start, end;
    const char* notice;  // empty: accepted
    const char* format;
  } cases[] = {
      {600, 600, "The end must be after the start.", "24h"},
      {600, 570, "The end must be after the start.", "24h"},
      {630, 690, "That overlaps \"News\" (11:00 \xe2\x80\x93 11:30).", "24h"},
      {630, 690, "That overlaps \"News\" (11 AM \xe2\x80\x93 11:30 AM).", "12h"},
      {600, 660, "", "24h"},  // keeps its own id and never overlaps itself
  };
  for (const Case& c : cases) {
    page.settings.document["timeFormat"] = c.format;
    // A copy, because the block itself is overwritten next.
    const json before = page.blocks()[0];
    page.blocks()[0]["start"] = c.start;
    page.blocks()[0]["end"] = c.end;
    // Set to a mark so that a refusal can be seen to clear it.
    page.edits.timesKey = "k";
    page.app.notices.clear();
    BlockEdit e = page.edit(0);
    e.before = before;
    const bool committed = validateBlockEdit(e);
    EXPECT_EQ(committed, *c.notice == 0) << c.start << "-" << c.end;
    if (*c.notice) {
      EXPECT_EQ(page.lastNotice(), c.notice);
      EXPECT_EQ(page.app.notices.back().level, 2);
      EXPECT_EQ(page.blocks()[0], before);
      EXPECT_EQ(page.edits.timesKey, "");
    }
  }
}

TEST(ScheduleEdits, NewProgrammesFitIntoTheFreeTimeOrAreRefused) {
  // Programmes are asked for on day 1. Where News fills 600 to 630, a request for 615 to 675
  // starts at 630 and keeps its end, leaving 45 minutes. With the next programme at 633 only three
  // minutes remain, which is refused as no free time. When the two programmes touch, there is no
  // gap at all and the notice names the one in the way.
  struct Case {
    std::vector<json> blocks;
    int start, end;
    int wantStart, wantEnd;  // -1: refused with `notice`
    const char* notice;
  } cases[] = {
      {{}, 600, 660, 600, 660, ""},
      {{programme("n", "News", 1, 600, 630)}, 615, 675, 630, 675, ""},
      {{programme("n", "News", 1, 600, 630), programme("x", "Next", 1, 633, 700)}, 615, 675, -1, -1,
       "There is no free time there."},
      {{programme("n", "News", 1, 600, 660), programme("x", "Next", 1, 660, 720)}, 615, 675, -1, -1,
       "There is already a programme then: \"News\"."},
      {{programme("m", "Monday", 2, 600, 700)}, 600, 660, 600, 660, ""},  // another day is no obstacle
  };
  for (const Case& c : cases) {
    Page page(json{{"blocks", c.blocks}});
    const size_t before = page.blocks().size();
    const bool added = addProgrammeAt(page.ctx, page.edits, *page.schedule, 1, c.start, c.end);
    // A refusal must leave the week and the file alone and explain itself with a notice.
    if (c.wantStart < 0) {
      EXPECT_FALSE(added);
      EXPECT_EQ(page.lastNotice(), c.notice);
      EXPECT_EQ(page.blocks().size(), before);
      EXPECT_EQ(page.saves, 0);
      continue;
    }
    ASSERT_TRUE(added);
    const json& b = page.blocks().back();
    EXPECT_EQ(b["start"], c.wantStart);
    EXPECT_EQ(b["end"], c.wantEnd);
    EXPECT_EQ(b["title"], "New programme");
    EXPECT_EQ(b["source"]["type"], "manual");
    // The new programme becomes the selection, and the whole insertion counts as one save.
    EXPECT_EQ(page.edits.selectedBlockId, b["id"]);
    EXPECT_EQ(page.saves, 1);
    EXPECT_EQ(page.onDisk()["schedule"]["blocks"].size(), before + 1);
  }
}

TEST(ScheduleEdits, NewProgrammesTakeTheFirstFreePaletteColour) {
  Page first(week({programme("a", "A", 0, 0, 10, "#2563eb"), programme("b", "B", 0, 10, 20, "#16a34a"),
                   programme("c", "C", 0, 20, 30, "#dc2626")}));
  ASSERT_TRUE(addProgrammeAt(first.ctx, first.edits, *first.schedule, 3, 600, 660));
  EXPECT_EQ(first.blocks().back()["color"], "#9333ea");

  json all = json::array();
  // The 23 programmes use each of ten palette colours at least twice, and indexes 0 to 2 a third
  // time. The colour expected next is the one the first week got after three programmes, matching
  // 23 % 10 = 3.
  for (int i = 0; i < 23; ++i)
    all.push_back(programme(("p" + std::to_string(i)).c_str(), "P", 0, i * 10, i * 10 + 10, kProgrammeColours[i % 10]));
  Page full(json{{"blocks", all}});
  ASSERT_TRUE(addProgrammeAt(full.ctx, full.edits, *full.schedule, 3, 600, 660));
  EXPECT_EQ(full.blocks().back()["color"], "#9333ea");
}

TEST(ScheduleEdits, SourcesAreRememberedByTitleUnlessManual) {
  // The link is stored under the folded title, so the leading spaces and capitals here still give
  // the key "morning news".
  Page page(week({programme("a", "  Morning NEWS", 1, 600, 660)}));
  BlockEdit e = page.edit(0);
  setBlockSource(e, "playlist", json{{"type", "playlist"}, {"id", "pl1"}, {"name", "Loop"}});
  EXPECT_EQ((*page.schedule)["links"]["morning news"]["id"], "pl1");
  EXPECT_EQ(page.onDisk()["schedule"]["blocks"][0]["source"]["id"], "pl1");
  BlockEdit m = page.edit(0);
  setBlockSource(m, "manual", json{{"type", "manual"}});
  EXPECT_EQ(page.blocks()[0]["source"]["type"], "manual");
  // Going back to manual changes the block and is saved, but the remembered playlist stays for the
  // next programme with that title.
  EXPECT_EQ((*page.schedule)["links"]["morning news"]["id"], "pl1");
  EXPECT_EQ(page.saves, 2);
  // A renamed programme with a source is remembered under its new title as well.
  page.blocks()[0]["source"] = normaliseScheduleSource(json{{"type", "input"}, {"id", "in3"}});
  page.blocks()[0]["title"] = "Quiz";
  // Called directly on the document, without a commit.
  linkTitleSource(*page.schedule, page.blocks()[0]);
  EXPECT_EQ((*page.schedule)["links"]["quiz"]["id"], "in3");
}

TEST(ScheduleEdits, CommitsKeepEightyUndoStepsAndSaveOnlyChanges) {
  Page page(week({programme("a", "A", 1, 0, 60)}));
  // A commit compares the blocks with the last committed text; when they are equal it returns
  // false, and neither records a step nor saves.
  EXPECT_FALSE(commitScheduleEdit(page.ctx, page.edits, *page.schedule));  // nothing changed
  EXPECT_TRUE(page.edits.undo.empty());
  EXPECT_EQ(page.saves, 0);
  // 81 commits offer 81 earlier states, from "A" to "T80". With room for 80, the oldest, "A", is
  // dropped and "T1" moves to the front.
  for (int i = 1; i <= 81; ++i) {
    page.blocks()[0]["title"] = "T" + std::to_string(i);
    EXPECT_TRUE(commitScheduleEdit(page.ctx, page.edits, *page.schedule));
  }
  EXPECT_EQ(page.edits.undo.size(), 80u);
  // Undo steps are kept as JSON text. The quotes in the search keep "T10" and its like from
  // matching.
  EXPECT_NE(page.edits.undo.front().find("\"T1\""), std::string::npos);  // the original state was pushed out
  EXPECT_EQ(page.saves, 81);

  page.edits.selectedBlockId = "a";
  ASSERT_TRUE(undoScheduleEdit(page.ctx, page.edits, *page.schedule));
  EXPECT_EQ(page.blocks()[0]["title"], "T80");
  // Undo writes the restored week to disk too, and the selection survives because block "a" still
  // exists.
  EXPECT_EQ(page.onDisk()["schedule"]["blocks"][0]["title"], "T80");
  EXPECT_EQ(page.edits.selectedBlockId, "a");
  ASSERT_TRUE(redoScheduleEdit(page.ctx, page.edits, *page.schedule));
  EXPECT_EQ(page.blocks()[0]["title"], "T81");
  ASSERT_TRUE(undoScheduleEdit(page.ctx, page.edits, *page.schedule));
  // A new edit after an undo starts another branch, so the step that could have been redone is
  // discarded.
  page.blocks()[0]["title"] = "Other";
  EXPECT_TRUE(commitScheduleEdit(page.ctx, page.edits, *page.schedule));
  EXPECT_TRUE(page.edits.redo.empty());
  EXPECT_FALSE(redoScheduleEdit(page.ctx, page.edits, *page.schedule));
}

TEST(ScheduleEdits, RestoringAKeptWeekNormalisesItAndDropsAGoneSelection) {
  Page page(week({programme("a", "A", 1, 0, 60)}));
  page.edits.selectedBlockId = "a";
  const int saves = page.saves;
  // Text that does not parse, an object in place of the array, and empty text all leave the week
  // as it was and save nothing.
  for (const char* bad : {"not json", "{\"blocks\":[]}", ""}) {
    restoreScheduleBlocks(page.ctx, page.edits, *page.schedule, bad);
    EXPECT_EQ(page.blocks().size(), 1u);
  }
  EXPECT_EQ(page.saves, saves);
  // The second programme lacks an id and times: it gets a generated "sb" id, and the default start
  // of 0 gives it an end of 60.
  const std::string text = R"([{"id":"a","title":"Kept","day":1,"start":0,"end":60},{"title":"New","day":2}])";
  restoreScheduleBlocks(page.ctx, page.edits, *page.schedule, text);
  EXPECT_EQ(page.blocks()[0]["title"], "Kept");
  EXPECT_EQ(page.blocks()[1]["id"].get<std::string>().rfind("sb", 0), 0u);
  EXPECT_EQ(page.blocks()[1]["end"], 60);
  // The text is remembered exactly as it was given, not as the normalised blocks would be written.
  EXPECT_EQ(page.edits.lastCommittedBlocks, text);
  EXPECT_EQ(page.edits.selectedBlockId, "a");
  // An empty array is a valid week, unlike the texts above: it removes the programmes, and the
  // selection goes with its block.
  restoreScheduleBlocks(page.ctx, page.edits, *page.schedule, "[]");
  EXPECT_EQ(page.edits.selectedBlockId, "");
  EXPECT_EQ(findBlockById(*page.schedule, "a"), nullptr);
}

TEST(ScheduleEdits, AnImportedWeekReplacesTheProgrammesAsOneStep) {
  Page page(week({programme("old", "Old", 1, 0, 60)}));
  (*page.schedule)["links"] = {{"news", {{"type", "input"}, {"id", "in1"}, {"path", ""}, {"name", "Cam"}}}};
  page.edits.selectedBlockId = "old";
  // "NEWS" finds the link stored as "news", so one of three is linked and two are left to pick.
  // The five warnings are shorter than they look in the notice, which quotes the first three.
  const json import{{"file", "week.xlsx"},
                    {"blocks", {programme("1", "NEWS", 1, 0, 60), programme("2", "Quiz", 2, 0, 60),
                                programme("3", "Film", 3, 0, 60)}},
                    {"warnings", {"One.", "Two.", "Three.", "Four.", "Five."}}};
  applyImportedProgrammes(page.ctx, page.edits, *page.schedule, import);
  ASSERT_EQ(page.blocks().size(), 3u);
  EXPECT_EQ(page.blocks()[0]["source"]["id"], "in1");
  EXPECT_EQ(page.edits.selectedBlockId, "");
  ASSERT_EQ(page.app.notices.size(), 2u);
  EXPECT_EQ(page.app.notices[0].title, "Imported 3 programmes, 1 linked to what they play. Pick what plays in the other 2.");
  EXPECT_EQ(page.app.notices[0].level, 1);
  EXPECT_EQ(page.app.notices[1].title, "Some rows were left out");
  EXPECT_EQ(page.app.notices[1].body, "One. Two. Three.");
  // A single undo brings the old week back, so replacing the programmes was one step.
  ASSERT_TRUE(undoScheduleEdit(page.ctx, page.edits, *page.schedule));
  EXPECT_EQ(page.blocks()[0]["id"], "old");

  // With one programme the noun is singular, and with none linked the notice leaves that part out.
  Page one;
  applyImportedProgrammes(one.ctx, one.edits, *one.schedule, json{{"file", "a.csv"}, {"blocks", {programme("1", "X", 1, 0, 60)}}});
  EXPECT_EQ(one.lastNotice(), "Imported 1 programme. Pick what plays in the other 1.");
  Page five;
  (*five.schedule)["links"] = {{"x", {{"type", "playlist"}, {"id", "p"}}}};
  json blocks = json::array();
  // The title " x " is folded to "x", so all five are linked and the closing request to pick
  // something is absent.
  for (int i = 0; i < 5; ++i) blocks.push_back(programme("i", " x ", i, 0, 60));
  applyImportedProgrammes(five.ctx, five.edits, *five.schedule, json{{"file", "b"}, {"blocks", blocks}});
  EXPECT_EQ(five.lastNotice(), "Imported 5 programmes, 5 linked to what they play.");
}

TEST(ScheduleEdits, SourceLabelsComeFromTheOpenSession) {
  AppState app;
  app.setup = json{{"playlists", {{{"id", "p1"}, {"name", "Morning loop (today)"}}}}};
  Input cam;
  cam.id = "in1";
  cam.name = "Camera 1";
  app.inputs.push_back(cam);
  // A name from the open session wins over the one stored in the source, as "Old name" shows. An
  // id the session does not know gives the stored name, or else the kind, marked "(missing)". A
  // file shows its stored name, then the last part of its path with either kind of slash, then
  // "Video". Having nothing chosen sets `pick`, which is different from `missing`.
  struct Case {
    json source;
    int icon;
    const char* label;
    bool pick, missing;
  } cases[] = {
      {{{"type", "manual"}, {"id", "x"}, {"path", "y"}}, 17, "Live / manual", false, false},
      {json::object(), 17, "Live / manual", false, false},
      {{{"type", "playlist"}}, 4, "Pick a playlist", true, false},
      {{{"type", "input"}}, 25, "Pick an input", true, false},
      {{{"type", "file"}}, 29, "Pick a video", true, false},
      {{{"type", "playlist"}, {"id", "p1"}, {"name", "Old name"}}, 4, "Morning loop (today)", false, false},
      {{{"type", "playlist"}, {"id", "gone"}, {"name", "Morning loop"}}, 4, "Morning loop (missing)", false, true},
      {{{"type", "playlist"}, {"id", "gone"}}, 4, "Playlist (missing)", false, true},
      {{{"type", "input"}, {"id", "in1"}}, 25, "Camera 1", false, false},
      {{{"type", "input"}, {"id", "in9"}}, 25, "Input (missing)", false, true},
      {{{"type", "file"}, {"path", "C:\\Media\\Intro.mp4"}}, 29, "Intro.mp4", false, false},
      {{{"type", "file"}, {"path", "/media/clips/"}}, 29, "Video", false, false},
      {{{"type", "file"}, {"path", "/a/b.mp4"}, {"name", "Opening"}}, 29, "Opening", false, false},
  };
  for (const Case& c : cases) {
    const SourceLabel l = describeBlockSource(app, c.source);
    EXPECT_EQ(l.icon, c.icon) << c.source.dump();
    EXPECT_EQ(l.label, c.label) << c.source.dump();
    EXPECT_EQ(l.pick, c.pick) << c.source.dump();
    EXPECT_EQ(l.missing, c.missing) << c.source.dump();
  }
}

TEST(ScheduleLog, KeepsAHundredAndTwentyDaysAndUnderAThousandEntries) {
  // The entry's date is the local one, so the zone is fixed to make it the same on every machine.
  scheduler_test::Zone zone("Europe/London");
  const int64_t now = scheduler_test::local(2025, 6, 3, 10, 0) * 1000LL;
  json settings = json::object();
  const json block{{"id", "b1"}, {"title", "News"}};
  appendScheduleLog(settings, block, "played", "", now);
  EXPECT_EQ(settings["scheduleLog"], (json::array({{{"at", now}, {"blockId", "b1"}, {"date", "2025-06-03"},
                                                    {"title", "News"}, {"status", "played"}, {"note", ""}}})));

  settings["scheduleLog"] = json::array();
  // All these entries are at most a second old, so the limit on the count is what removes one, not
  // their age. Adding one to 1000 pushes out n = 0.
  for (int i = 0; i < 1000; ++i) settings["scheduleLog"].push_back({{"at", now - 1000 + i}, {"n", i}});
  appendScheduleLog(settings, block, "missed", "its input was removed", now);
  EXPECT_EQ(settings["scheduleLog"].size(), 1000u);
  EXPECT_EQ(settings["scheduleLog"][0]["n"], 1);
  EXPECT_EQ(settings["scheduleLog"][999]["note"], "its input was removed");

  // The entry 121 days old goes, and so do those without a usable time; the one from 119 days ago
  // stays, which makes two with the new entry.
  settings["scheduleLog"] = json::array({{{"at", now - 121LL * 86400000}}, {{"n", "no at"}}, 5, {{"at", "x"}},
                                         {{"at", now - 119LL * 86400000}}});
  appendScheduleLog(settings, json::array(), "played", "live / manual", now);
  ASSERT_EQ(settings["scheduleLog"].size(), 2u);
  EXPECT_EQ(settings["scheduleLog"][1]["blockId"], "");
  // A log that is not an array is replaced by a new one instead of stopping the append.
  settings["scheduleLog"] = "broken";
  appendScheduleLog(settings, block, "played", "", now);
  EXPECT_EQ(settings["scheduleLog"].size(), 1u);
}

TEST(ScheduleLog, EntriesAreFoundByProgrammeAndDate) {
  scheduler_test::Zone zone("Europe/London");
  const int64_t monday = scheduler_test::local(2025, 6, 2, 9, 0);
  json settings = json::object();
  EXPECT_EQ(findScheduleLogEntry(&settings, json{{"id", "b1"}}, monday), nullptr);
  appendScheduleLog(settings, json{{"id", "b1"}}, "missed", "its playlist was deleted", monday * 1000);
  // A second entry for the same programme and date, a minute later; the lookup below returns the
  // earlier one.
  appendScheduleLog(settings, json{{"id", "b1"}}, "played", "", (monday + 60) * 1000);
  // Twelve hours after 9:00 is still the same local date, so the time of day plays no part in the
  // match.
  const json* found = findScheduleLogEntry(&settings, json{{"id", "b1"}}, monday + 3600 * 12);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ((*found)["status"], "missed");
  // The weekly programme keeps its id, so the date alone separates next Monday's showing from this
  // one.
  EXPECT_EQ(findScheduleLogEntry(&settings, json{{"id", "b1"}}, monday + 7 * 86400), nullptr);
  EXPECT_EQ(findScheduleLogEntry(&settings, json{{"id", "b2"}}, monday), nullptr);
  EXPECT_EQ(findScheduleLogEntry(nullptr, json{{"id", "b1"}}, monday), nullptr);
}
