/*
 * Runs a real Bible show over small generated translations, with no window and with time passed in
 * by hand. A translation is read in the background and taken over during ticks, so most tests
 * start the show and settle it before they ask for passages. They then change the position,
 * passage, pages, translation or graphic, and compare the show's fields, the settings and the
 * session. Notices and log lines are emptied by taking them, so a test takes old ones first where
 * it needs an exact list.
 */
#include "app/bible/show.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sys/tests/temp_folder.h"
#include "app/session/app_state.h"

namespace tavonel {
namespace {

using nlohmann::json;

// Book 1 with chapters 1 (3 verses) and 2 (40 verses), book 2 with one chapter of 2 verses.
std::string smallBible(const std::string& tag) {
  // Each verse's text is the tag and its own position, such as "AAA 1:2:5", so a test can tell
  // from the text which translation and verse were used. There are 3 + 40 + 2 = 45 verses.
  json verses = json::array();
  auto add = [&](int b, int c, int v) {
    verses.push_back({{"book", b}, {"chapter", c}, {"verse", v}, {"text", tag + " " + std::to_string(b) + ":" +
                      std::to_string(c) + ":" + std::to_string(v)}, {"book_name", b == 1 ? "First" : "Second"}});
  };
  for (int v = 1; v <= 3; ++v) add(1, 1, v);
  for (int v = 1; v <= 40; ++v) add(1, 2, v);
  for (int v = 1; v <= 2; ++v) add(2, 1, v);
  return json{{"name", tag + " Bible"}, {"shortname", tag}, {"verses", verses}}.dump();
}

// A show over three translations, one more than its cache holds. The saved position is verse 2,
// not 1, so a test can tell the saved verse from a default. Folders and settings are filled before
// attach, and a test may still change the settings before start().
struct Rig {
  systest::TempFolder folder;
  AppState app;
  json settings = json::object();
  int saves = 0;
  BibleShow show;
  // The clock given to tick(). It moves only in settle(), so tests can tick at t plus an offset to
  // check a delay exactly.
  double t = 1;

  Rig() {
    folder.write("aaa.json", smallBible("AAA"));
    folder.write("bbb.json", smallBible("BBB"));
    folder.write("ccc.json", smallBible("CCC"));
    settings["bible"] = {{"tr", "aaa"}, {"book", 1}, {"chapter", 1}, {"verse", 2}};
    app.reloadGraphics();
    show.folders = {folder.path};
    show.attach(&app, &settings, [this] { ++saves; });
  }
  // Ticks until no load runs (a background read; generous for a busy machine).
  void settle() {
    // The check on t forces one tick on a fresh rig even if no load runs. Each pass adds 0.01 to
    // the clock but sleeps 5 ms of real time only while a load runs.
    for (int i = 0; i < 2000 && (show.loadRunning() || t < 1.01); ++i) {
      t += 0.01;
      show.tick(t);
      if (show.loadRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A failed ASSERT leaves this function only, and the calling test goes on.
    ASSERT_FALSE(show.loadRunning());
  }
  void start() {
    show.ensureStarted();
    settle();
  }
};

TEST(BibleShowModel, SettingsDefaultsAndStart) {
  BibleShow bare;
  json empty = json::object();
  // The settings are empty and no app is given: the defaults must come without either, and without
  // a load.
  bare.attach(nullptr, &empty, {});
  const json s = bare.bibleSettings();
  EXPECT_EQ(s["tr"], "kjv");
  EXPECT_EQ(s["book"], 43);
  EXPECT_EQ(s["chapter"], 3);
  EXPECT_EQ(s["verse"], 16);
  EXPECT_EQ(s["voice"]["mode"], "air");

  Rig r;
  // A member the show doesn't know, there to prove that a later save keeps it.
  r.settings["bible"]["keep"] = "me";
  r.start();
  ASSERT_TRUE(r.show.bible);
  EXPECT_EQ(r.show.bible->id, "aaa");
  EXPECT_EQ(r.show.translations.size(), 3u);
  EXPECT_EQ(r.show.browseBook, 1);
  EXPECT_EQ(r.show.browseChapter, 1);
  const auto lines = r.show.takeLogLines();
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 tests for a prefix, so the end of the line is left open.
  EXPECT_EQ(lines[0].rfind("bible: AAA loaded (2 books, ", 0), 0u) << lines[0];
  // A position change is written once, 0.8 s later, other members carried over.
  r.show.setPosition(1, 2, 0);
  // Two changes at the same clock time share one save: none at 0.5 s, exactly one at 0.9 s. The
  // count is read after both, so saves made during the start don't matter.
  r.show.setPosition(1, 2, 5);
  const int before = r.saves;
  r.show.tick(r.t + 0.5);
  EXPECT_EQ(r.saves, before);
  r.show.tick(r.t + 0.9);
  EXPECT_EQ(r.saves, before + 1);
  EXPECT_EQ(r.settings["bible"]["chapter"], 2);
  EXPECT_EQ(r.settings["bible"]["keep"], "me");
}

// A translation put in a bibles folder while the program runs shows when the dock opens again; with
// none before, it is loaded too.
TEST(BibleShowModel, TranslationsAddedWhileRunningShowWhenListedAgain) {
  systest::TempFolder empty;
  AppState app;
  json settings = {{"bible", {{"tr", "kjv"}}}};
  BibleShow show;
  show.folders = {empty.path};
  show.attach(&app, &settings, {});
  show.rescanTranslations();
  EXPECT_TRUE(show.translations.empty());
  EXPECT_FALSE(show.bible);
  empty.write("web.json", smallBible("WEB"));
  show.rescanTranslations();
  ASSERT_EQ(show.translations.size(), 1u);
  // The saved id "kjv" is not in the folder, so the show takes the one translation it finds. The
  // loop also waits for `bible`, and its clock limit of 21 ends it after about 2000 ticks if
  // nothing loads.
  for (double t = 1; t < 21 && (show.loadRunning() || !show.bible); t += 0.01) {
    show.tick(t);
    if (show.loadRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(show.bible);
  EXPECT_EQ(show.bible->id, "web");
}

TEST(BibleShowModel, StoredPositionBeyondTheTranslationFallsBack) {
  Rig r;
  r.settings["bible"] = {{"tr", "aaa"}, {"book", 1}, {"chapter", 9}, {"verse", 0}};
  r.start();
  EXPECT_EQ(r.show.browseChapter, 2) << "a chapter beyond the book's count: the last chapter";
  Rig q;
  // Book 43 is not in this translation either, so the position falls to its first book and
  // chapter, and the saved chapter 3 is not used.
  q.settings["bible"] = {{"tr", "nope"}, {"book", 43}, {"chapter", 3}};
  q.start();
  EXPECT_EQ(q.show.bible->id, "aaa") << "an unknown id: the first translation";
  EXPECT_EQ(q.show.browseBook, 1);
  EXPECT_EQ(q.show.browseChapter, 1);
}

TEST(BibleShowModel, PassageClampsAndText) {
  Rig r;
  r.start();
  struct Case {
    bible::Reference ref;
    int32_t verse, verseEnd;
    const char* ref_;
  };
  // A range holds at most 30 verses, so 1-40 becomes 1-30, while 38-99 ends at the chapter's last
  // verse, 40. A start of 0 becomes 1 and 99 becomes 40. A last verse equal to or before the first
  // gives 0, a single verse.
  const Case cases[] = {
      {{1, 2, 1, 40}, 1, 30, "First 2:1-30"},  {{1, 2, 38, 99}, 38, 40, "First 2:38-40"},
      {{1, 2, 0, 0}, 1, 0, "First 2:1"},       {{1, 2, 99, 0}, 40, 0, "First 2:40"},
      {{1, 2, 5, 5}, 5, 0, "First 2:5"},       {{1, 2, 5, 3}, 5, 0, "First 2:5"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(r.show.showReference(c.ref, 0, false));
    EXPECT_EQ(r.show.shown->verse, c.verse);
    EXPECT_EQ(r.show.shown->verseEnd, c.verseEnd);
    EXPECT_EQ(r.show.shown->ref, c.ref_);
  }
  ASSERT_TRUE(r.show.showReference({1, 1, 1, 2}, 0, false));
  // In a range each verse is led by its number in superscript digits and a thin space, and a plain
  // space joins the verses.
  EXPECT_EQ(r.show.shown->text, "\u00b9\u2009AAA 1:1:1 \u00b2\u2009AAA 1:1:2");
  EXPECT_EQ(r.show.shown->version, "AAA");
  ASSERT_TRUE(r.show.showReference({1, 2, 10, 12}, 0, false));
  // Verse 10 needs two superscript digits.
  EXPECT_EQ(r.show.shown->text.rfind("\u00b9\u2070\u2009AAA", 0), 0u);
  ASSERT_TRUE(r.show.showReference({1, 1, 3, 0}, 0, false));
  EXPECT_EQ(r.show.shown->text, "AAA 1:1:3") << "a single verse carries no number";
  // A chapter the translation lacks: a notice, the passage stays.
  r.show.takeNotices();
  // The book's name comes from the general book table, since the translation has no book 43.
  EXPECT_FALSE(r.show.showReference({43, 3, 16, 0}, 0, false));
  EXPECT_EQ(r.show.takeNotices(), std::vector<std::string>{"John 3:16 isn't in the AAA."});
  // With true as the last argument the same refusal gives no notice.
  EXPECT_FALSE(r.show.showReference({43, 3, 16, 0}, 0, true));
  EXPECT_TRUE(r.show.takeNotices().empty());
  EXPECT_EQ(r.show.shown->ref, "First 1:3");
}

TEST(BibleShowModel, PageKeysAndPageLists) {
  // Known 64-bit FNV-1a results. The page keys below carry this hash, so a different hash would
  // change them.
  EXPECT_EQ(fnv1a64(""), 14695981039346656037ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  Rig r;
  r.start();
  EXPECT_TRUE(r.show.pagesRequest().is_null());
  ASSERT_TRUE(r.show.showReference({1, 1, 1, 0}, 0, false));
  const json req = r.show.pagesRequest();
  // Rebuilds the key by hand from the layer's JSON, a line break and the passage text. A change to
  // the look or the text therefore gives a new key, and pages made for the old one can't be used
  // by mistake.
  const std::string hashed = req["layer"].dump() + "\n" + r.show.shown->text;
  EXPECT_EQ(req["key"], "aaa|First 1:1|" + std::to_string(fnv1a64(hashed)));
  // No Bible graphic exists yet, so the request carries the default layer.
  EXPECT_EQ(req["layer"]["id"], "bible-defaults");
  EXPECT_EQ(r.show.pageCount(), 1);
  r.show.setPages("stale", {"x", "y"});
  EXPECT_EQ(r.show.pageCount(), 1) << "a list for another key is dropped";
  // The key matches the request, so the count goes from the 1 assumed without a list to 3.
  r.show.setPages(req["key"], {"p1", "p2", "p3"});
  EXPECT_EQ(r.show.pageCount(), 3);
  EXPECT_EQ(r.show.pageText(), "p1");
  // A change of look changes the key: the old pages no longer count.
  r.show.patchBibleLayer({{"theme", "royal"}});
  EXPECT_NE(r.show.pagesRequest()["key"], req["key"]);
  EXPECT_EQ(r.show.pageCount(), 1);
  EXPECT_EQ(r.show.displayState()["key"], "aaa|First 1:1|0");
}

TEST(BibleShowModel, StepPageAcrossPageVerseChapterAndBookEnds) {
  Rig r;
  r.start();
  // Answers the current request with n pages. The key is read at the call, so the list fits only
  // the passage shown at that moment and has to be given again after a step to another verse.
  auto pages = [&](int n) {
    std::vector<std::string> list;
    for (int i = 0; i < n; ++i) list.push_back("p" + std::to_string(i));
    r.show.setPages(r.show.pagesRequest()["key"], list);
  };
  r.show.stepPage(1);
  ASSERT_TRUE(r.show.shown) << "nothing shown: verse 1 of the browse chapter";
  EXPECT_EQ(r.show.shown->ref, "First 1:1");
  pages(2);
  // With two pages the first step stays in the verse and the second leaves it.
  r.show.stepPage(1);
  EXPECT_EQ(r.show.shown->page, 1);
  r.show.stepPage(1);
  EXPECT_EQ(r.show.shown->ref, "First 1:2");
  // Verse 3 ends chapter 1, so the step goes on from the range's end, not from its start.
  ASSERT_TRUE(r.show.showReference({1, 1, 2, 3}, 0, false));
  r.show.stepPage(1);
  EXPECT_EQ(r.show.shown->ref, "First 2:1") << "past a range's end into the next chapter";
  // Back from page 0 opens the previous verse on its last page once the pages come.
  r.show.stepPage(-1);
  EXPECT_EQ(r.show.shown->ref, "First 1:3");
  EXPECT_TRUE(r.show.wantLastPage);
  EXPECT_TRUE(r.show.displayState().is_object());
  // The list arrives while the wish for the last page stands: three pages give index 2, and the
  // wish is used up.
  pages(3);
  EXPECT_EQ(r.show.shown->page, 2);
  EXPECT_FALSE(r.show.wantLastPage);
  // Without a page list the wish ends after 0.6 s, on page 0.
  ASSERT_TRUE(r.show.showReference({1, 2, 1, 0}, 0, false));
  r.show.stepPage(-1);
  EXPECT_EQ(r.show.shown->ref, "First 1:3");
  // The rig's clock has not moved since the step, so this tick is 0.7 s after it.
  r.show.tick(r.t + 0.7);
  EXPECT_FALSE(r.show.wantLastPage);
  EXPECT_EQ(r.show.shown->page, 0);
  // Into the next book, and nothing at either end of the translation.
  ASSERT_TRUE(r.show.showReference({1, 2, 40, 0}, 0, false));
  // Verse 40 is the last of the book's last chapter, so the step has to change the book.
  r.show.stepPage(1);
  EXPECT_EQ(r.show.shown->ref, "Second 1:1");
  EXPECT_EQ(r.show.shown->book, 2);
  r.show.stepPage(-1);
  EXPECT_EQ(r.show.shown->ref, "First 2:40") << "back into the previous book's last chapter";
  ASSERT_TRUE(r.show.showReference({2, 1, 2, 0}, 0, false));
  // The last verse of the last book: the step leaves the passage as it is.
  r.show.stepPage(1);
  EXPECT_EQ(r.show.shown->book, 2);
  EXPECT_EQ(r.show.shown->verse, 2);
  ASSERT_TRUE(r.show.showReference({1, 1, 1, 0}, 0, false));
  r.show.stepPage(-1);
  EXPECT_EQ(r.show.shown->ref, "First 1:1");
  // Chapters step across books too.
  r.show.setPosition(1, 2, 0);
  r.show.stepChapter(1);
  EXPECT_EQ(r.show.browseBook, 2);
  r.show.stepChapter(1);
  EXPECT_EQ(r.show.browseBook, 2);
  // Going back into a book opens its last chapter, 2, not its first.
  r.show.stepChapter(-1);
  EXPECT_EQ(r.show.browseBook, 1);
  EXPECT_EQ(r.show.browseChapter, 2);
}

TEST(BibleShowModel, SearchAndShortQueries) {
  Rig r;
  r.start();
  // The spaces around the query are cut before its length is checked, so "ab" counts as two bytes
  // and not five.
  r.show.searchVerses("  ab ");
  EXPECT_FALSE(r.show.searchState) << "two bytes start nothing";
  r.show.searchVerses(" aaa ");
  ASSERT_TRUE(r.show.searchState);
  EXPECT_EQ(r.show.searchState->query, "aaa");
  // Every verse starts with the tag in capitals and is still found by small letters, so all 45
  // count.
  EXPECT_EQ(r.show.searchState->total, 45);
  EXPECT_EQ(r.show.searchState->hits.size(), 45u);
  r.show.searchVerses(" 2:24 ");
  EXPECT_EQ(r.show.searchState->total, 0) << "the query's punctuation goes (224), the verse's stays";
  r.show.searchVerses("x");
  EXPECT_EQ(r.show.searchState->query, "2:24") << "a short query leaves the earlier search";
  r.show.clearSearch();
  EXPECT_FALSE(r.show.searchState);
}

TEST(BibleShowModel, TranslationSwitchKeepsThePassageAndTheCacheHoldsTwo) {
  Rig r;
  r.start();
  ASSERT_TRUE(r.show.showReference({1, 1, 2, 0}, 0, false));
  r.show.selectTranslation("bbb");
  EXPECT_TRUE(r.show.loadRunning());
  // The load was only started above, and no tick has run since. The call returns false, but the
  // reference is kept and replaces verse 2 once the load ends.
  EXPECT_FALSE(r.show.showReference({1, 1, 3, 0}, 0, false)) << "parked while the load runs";
  r.settle();
  EXPECT_EQ(r.show.shown->text, "BBB 1:1:3") << "the reference parked during the load is shown after it";
  EXPECT_EQ(r.settings["bible"]["tr"], "bbb");
  r.show.selectTranslation("ccc");
  r.settle();
  // After aaa, bbb and ccc the cache keeps the last two, so aaa is the one dropped.
  EXPECT_EQ(r.show.cache.size(), 2u);
  EXPECT_FALSE(r.show.cache.count("aaa"));
  r.show.takeLogLines();
  // The log was emptied just before, so an empty log afterwards shows that nothing was read again.
  r.show.selectTranslation("bbb");
  EXPECT_FALSE(r.show.loadRunning()) << "a cached translation is instant";
  EXPECT_TRUE(r.show.takeLogLines().empty());
  EXPECT_EQ(r.show.shown->text, "BBB 1:1:3");
  // An unreadable file: a notice naming it, the translation in use stays.
  r.folder.write("ccc.json", "{ not json");
  // ccc is still cached from before. Without this erase the switch would use that copy and never
  // read the broken file.
  r.show.cache.erase("ccc");
  r.show.selectTranslation("ccc");
  r.settle();
  EXPECT_EQ(r.show.bible->id, "bbb");
  EXPECT_EQ(r.show.takeNotices(),
            std::vector<std::string>{"The Bible \"ccc\" could not be read. Check the file in the bibles folder."});
}

TEST(BibleShowGraphic, SlotsOnAirAndPreview) {
  Rig r;
  r.start();
  // Slot 2.2 counts as 2, so the first free slot is 3 and not 2.
  r.app.setup = {{"graphics", json::array({{{"id", "a"}, {"name", "A"}, {"slot", 1}},
                                           {{"id", "b"}, {"name", "B"}, {"slot", 2.2}},
                                           {{"id", "d"}, {"name", "D"}, {"slot", 4}}})}};
  // The session's graphics were replaced directly, so the app has to read them again before the
  // show looks for a slot.
  r.app.reloadGraphics();
  r.app.previewGfx = "";
  const std::string id = r.show.ensureBibleGraphic({{"theme", "royal"}});
  const json* g = r.show.findBibleGraphic();
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)["slot"], 3);
  EXPECT_EQ((*g)["type"], "workspace");
  EXPECT_EQ((*g)["name"], "Bible");
  EXPECT_EQ((*g)["layers"][0]["theme"], "royal");
  EXPECT_EQ((*g)["layers"][0]["type"], "bible");
  EXPECT_EQ(r.show.ensureBibleGraphic({}), id) << "found again, not made twice";
  // Puts the graphic in Preview first, to check that going on air clears it there.
  r.app.previewGfx = id;
  r.show.toggleOnAir(0);
  EXPECT_TRUE(r.show.isOnAir());
  EXPECT_TRUE(r.show.shown) << "the saved verse of the browse chapter is shown";
  EXPECT_EQ(r.show.shown->verse, 2);
  EXPECT_TRUE(r.app.previewGfx.empty()) << "taken on air from Preview";
  r.show.toggleOnAir(0);
  EXPECT_FALSE(r.show.isOnAir());
}

TEST(BibleShowGraphic, AllSlotsTakenKeepsEverything) {
  Rig r;
  r.start();
  json list = json::array();
  // Fills all 21 slots, so the Bible graphic finds none free.
  for (int s = 1; s <= 21; ++s) list.push_back({{"id", "g" + std::to_string(s)}, {"name", "G"}, {"slot", s}});
  r.app.setup = {{"graphics", list}};
  r.app.reloadGraphics();
  ASSERT_TRUE(r.show.showReference({1, 1, 1, 0}, 0, false));
  r.show.toggleOnAir(0);
  const json* g = r.show.findBibleGraphic();
  ASSERT_TRUE(g);
  EXPECT_TRUE((*g)["slot"].is_null());
  // The Bible graphic is still added as the 22nd, with a null slot. It keeps its look, but without
  // a slot it can't go on air.
  EXPECT_EQ(r.app.setup["graphics"].size(), 22u);
  EXPECT_FALSE(r.show.isOnAir());
  EXPECT_EQ(r.show.takeNotices(),
            std::vector<std::string>{"All 21 graphics slots are taken: free one in Graphics to show the Bible."});
  for (const auto& slot : r.app.gfxSlots) EXPECT_FALSE(slot.onAir);
}

TEST(BibleShowGraphic, LooksAndTemplates) {
  Rig r;
  json notObject = "x";
  // The session is a string here. Reading the look must give the default, and a look key without a
  // colon must create nothing.
  r.app.setup = notObject;
  EXPECT_EQ(r.show.lookKey(), "theme:midnight");
  r.show.applyLook("nocolon");
  EXPECT_FALSE(r.show.findBibleGraphic());
  r.show.applyLook("theme:emerald");
  ASSERT_TRUE(r.show.findBibleGraphic()) << "a session that is no object is made one";
  EXPECT_EQ(r.show.lookKey(), "theme:emerald");
  // Sets a layout other than the default, so the later return from a template can be told apart
  // from a reset.
  r.show.patchBibleLayer({{"layout", "full"}});
  // Only t1 and t2 have both a verse and a reference field, so t3 is left out. t1 comes first in
  // the library, but the result is in name order and starts with Alpha.
  r.app.graphicsLibrary = json::array(
      {{{"id", "t1"}, {"name", "Item"}, {"def", {{"name", "Zeta"}, {"fields", {{{"id", "verse"}}, {{"id", "reference"}}}}}}},
       {{"id", "t2"}, {"def", {{"name", "Alpha"}, {"fields", {{{"id", "verse"}}, {{"id", "reference"}}}}}}},
       {{"id", "t3"}, {"def", {{"name", "No ref"}, {"fields", {{{"id", "verse"}}}}}}}});
  const auto tpls = r.show.bibleTemplates();
  ASSERT_EQ(tpls.size(), 2u);
  EXPECT_EQ(tpls[0].second, "Alpha");
  r.show.applyLook("tpl:t1");
  json L = r.show.layer();
  EXPECT_EQ(L["layout"], "template");
  // The built-in layout is put aside while a template is used, and choosing a theme later brings
  // it back.
  EXPECT_EQ(L["builtLayout"], "full");
  EXPECT_EQ(L["tpl"]["id"], "t1");
  EXPECT_EQ(r.show.lookKey(), "tpl:t1");
  r.show.patchBibleLayer({{"fields", {{"verse", "kept"}}}});
  r.show.applyLook("tpl:t1");
  EXPECT_EQ(r.show.layer()["fields"]["verse"], "kept") << "the same template keeps its fields";
  // Another template starts with empty fields, since the kept ones belong to the old template.
  r.show.applyLook("tpl:t2");
  EXPECT_TRUE(r.show.layer()["fields"].empty());
  // An id not in the library changes nothing, so t2 stays.
  r.show.applyLook("tpl:missing");
  EXPECT_EQ(r.show.lookKey(), "tpl:t2");
  r.show.applyLook("theme:crimson");
  EXPECT_EQ(r.show.layer()["layout"], "full") << "back to the built-in layout";
  // The layer accepts any theme text, but an unknown one reads as midnight.
  r.show.patchBibleLayer({{"theme", "unknown"}});
  EXPECT_EQ(r.show.lookKey(), "theme:midnight");
  r.show.patchBibleLayer({{"layout", "template"}});
  r.show.layer();
  EXPECT_EQ(r.show.lookKey().rfind("tpl:", 0), 0u) << "the layer still holds its tpl object";
  // A graphic of type "bible" directly in the list is its own layer.
  json g = {{"type", "bible"}, {"id", "x"}};
  // Compares addresses: the result must be the object itself and not a copy, so that changes
  // through it reach the graphic.
  EXPECT_EQ(BibleShow::findBibleLayer(g), &g);
  const std::string a = r.show.makeGraphicId(), b = r.show.makeGraphicId();
  EXPECT_NE(a, b);
  EXPECT_EQ(a[0], 'g');
}

TEST(BibleShowGraphic, SetUpFromAddInput) {
  Rig r;
  r.app.setup = json::object();
  r.app.reloadGraphics();
  // start() is not called here: this call starts the show itself, with bbb in place of the saved
  // aaa. The load still has to be settled before the passage can be checked.
  r.show.setupFromAddInput({{"kind", "bible"}, {"translation", "bbb"}, {"layout", "full"}, {"theme", "glass"},
                            {"voice", true}});
  r.settle();
  EXPECT_EQ(r.show.bible->id, "bbb");
  EXPECT_EQ(r.show.layer()["layout"], "full");
  EXPECT_EQ(r.show.layer()["theme"], "glass");
  EXPECT_EQ(r.settings["bible"]["voice"]["on"], true);
  EXPECT_TRUE(r.show.shown) << "the saved position is shown, quietly";
  const auto notices = r.show.takeNotices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back(), "Bible show added to graphics slot 1.");
  // The graphic exists now, so this is an update. The unknown theme is ignored and "glass" stays.
  r.show.setupFromAddInput({{"kind", "bible"}, {"theme", "bogus"}});
  EXPECT_EQ(r.show.takeNotices().back(), "Bible show updated.");
  EXPECT_EQ(r.show.layer()["theme"], "glass");
}

}  // namespace
}  // namespace tavonel
