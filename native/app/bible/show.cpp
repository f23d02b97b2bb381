/*
 * Keeps the Bible passage being shown, lays hold of its text from translation files read on worker
 * threads, and puts it on air through a graphic in the app's setup. tick() must be called with a
 * running time: it collects finished loads, joins their threads and fires delayed saves.
 * References go through showReference(), which parks them while a translation loads so that
 * afterLoad() can replay them. Paging is a round trip: pagesRequest() gives a keyed text and
 * layer, and setPages() takes the pages back if the key still matches. Settings live in JSON owned
 * by the caller and are merged over defaults on each read.
 */
#include "app/bible/show.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/models/graphics/templates.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"

namespace tavonel {

using nlohmann::json;
using bible::Reference;

namespace {

// Rounds halves away from zero, so 3.6 gives 4. The range test is written as a negated "inside"
// check so that NaN also ends in the fallback, and it runs before the cast because casting an
// out-of-range double to int32_t is undefined.
int32_t intOf(const json& obj, const char* key, int32_t fallback) {
  if (!obj.is_object()) return fallback;
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return fallback;
  const double d = std::round(it->get<double>());
  if (!(d > -2147483648.0 && d < 2147483647.0)) return fallback;
  return static_cast<int32_t>(d);
}

// A key whose value is null still counts as present.
bool has(const json& obj, const char* key) { return obj.is_object() && obj.contains(key); }

// The built-in Bible layer: the graphics library's built-in item, with the show's defaults for what it
// leaves out.
json builtinBibleLayer(const std::function<std::string()>& newId) {
  json item = graphics::builtinTemplates(json{{"builtin", "bible"}}, newId);
  const json defaults = {{"name", "Bible"},   {"layout", "lower"},  {"theme", "midnight"},  {"font", "serif"},
                         {"textScale", 1},    {"lines", 3},         {"align", "left"},      {"showVersion", true},
                         {"bg", "theme"},     {"anim", "slide"},    {"animMs", 550},        {"duration", 0}};
  item["type"] = "bible";
  // Defaults fill gaps and don't override, so a value the built-in item already carries wins over
  // the one listed here.
  for (const auto& [k, v] : defaults.items())
    if (!item.contains(k)) item[k] = v;
  return item;
}

}  // namespace

// Works on the decimal digits from left to right: 16 becomes the superscript 1 followed by the
// superscript 6. A minus sign is dropped, as it isn't a digit.
std::string superscriptNumber(int32_t n) {
  static const char* const kDigits[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                        "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  std::string out;
  for (char c : std::to_string(n))
    if (c >= '0' && c <= '9') out += kDigits[c - '0'];
  return out;
}

// A std::thread destroyed while joinable ends the program, so every remaining one is joined. If a
// file is still being read, destruction waits for it.
BibleShow::~BibleShow() {
  for (auto& [t, task] : loadThreads_)
    if (t.joinable()) t.join();
}

// ---- model ---------------------------------------------------------------------------------------

void BibleShow::attach(AppState* a, json* root, std::function<void()> changed) {
  // Both pointers are kept without ownership and must stay valid while this object uses them. With
  // a null root, settings read as the defaults and updates are dropped.
  app = a;
  settingsRoot = root;
  onSettingsChanged = std::move(changed);
}

// Returns a fresh copy, not a view: changes to it reach the stored settings through
// updateBibleSettings() alone.
json BibleShow::bibleSettings() const {
  json s = {{"tr", "kjv"},
            {"book", 43},
            {"chapter", 3},
            {"verse", 16},
            {"voice", {{"on", false}, {"source", "program"}, {"delay", 2}, {"mode", "air"}, {"vocab", "focus"}}}};
  if (!settingsRoot || !settingsRoot->is_object()) return s;
  const auto it = settingsRoot->find("bible");
  if (it == settingsRoot->end() || !it->is_object()) return s;
  for (const auto& [k, v] : it->items()) {
    // Voice is merged key by key below, since copying it whole would lose defaults the saved
    // object lacks. A saved {"voice": {"on": true}} thus still reads delay 2 and source "program".
    // A saved voice that isn't an object is ignored.
    if (k == "voice") continue;
    s[k] = v;
  }
  const auto voice = it->find("voice");
  if (voice != it->end() && voice->is_object())
    for (const auto& [k, v] : voice->items()) s["voice"][k] = v;
  return s;
}

// Starts from the merged settings, so keys absent from the patch keep their values and the
// defaults get written out as well. An object under "voice" is merged one level deeper; other
// values replace what was there. The callback runs after the new settings are in place, even if
// the patch changed nothing.
void BibleShow::updateBibleSettings(const json& patch) {
  if (!settingsRoot || !settingsRoot->is_object()) return;
  json s = bibleSettings();
  if (patch.is_object())
    for (const auto& [k, v] : patch.items()) {
      if (k == "voice" && v.is_object()) {
        for (const auto& [vk, vv] : v.items()) s["voice"][vk] = vv;
      } else {
        s[k] = v;
      }
    }
  (*settingsRoot)["bible"] = std::move(s);
  if (onSettingsChanged) onSettingsChanged();
}

// Falls back to the first listed translation when the saved id isn't in the list, and gives null
// for an empty list. The pointer leads into translations, so it must be fetched again after a
// rescan replaces that list.
const bible::TranslationInfo* BibleShow::currentTranslation() const {
  const std::string id = jsonStringOr(bibleSettings(), "tr", "kjv");
  for (const auto& t : translations)
    if (t.id == id) return &t;
  return translations.empty() ? nullptr : &translations.front();
}

// An exception leaves the earlier list in place, because the assignment happens after the scan has
// returned.
bool BibleShow::scanTranslations() {
  try {
    translations = bible::scanBibleTranslations(folders);
    return true;
  } catch (const std::exception& e) {
    logQueue.push_back(std::string("bible: the translations could not be listed: ") + e.what());
    return false;
  }
}

void BibleShow::rescanTranslations() {
  if (!isStarted) return ensureStarted();
  // A new list doesn't disturb a Bible already loaded or loading. The load below serves the case
  // where an earlier scan found nothing to open.
  if (!scanTranslations() || bible || !loadingId.empty()) return;
  const bible::TranslationInfo* t = currentTranslation();
  if (t) startLoad(t->id);
}

void BibleShow::ensureStarted() {
  if (isStarted) return;
  // Set before the scan, so a failed or empty first scan isn't repeated on each call;
  // rescanTranslations() is the way to try again.
  isStarted = true;
  scanTranslations();
  const bible::TranslationInfo* t = currentTranslation();
  if (!t) return;
  const json s = bibleSettings();
  // The browse position has to be restored before startLoad(), because a cached translation runs
  // afterLoad() at once and that reads these fields.
  browseBook = intOf(s, "book", 43);
  browseChapter = intOf(s, "chapter", 3);
  browseVerse = intOf(s, "verse", 16);
  startLoad(t->id);
}

// An unknown id changes nothing. A cached translation is installed within this call; otherwise the
// result arrives in a later tick(). Callers must therefore set up the pending reference and
// settings beforehand.
void BibleShow::startLoad(const std::string& id) {
  const bible::TranslationInfo* entry = nullptr;
  for (const auto& t : translations)
    if (t.id == id) entry = &t;
  if (!entry) return;
  if (const auto it = cache.find(id); it != cache.end()) {
    bible = it->second;
    loadingId.clear();
    // Dropping the task makes tick() ignore the result of a load that was still running for
    // another translation.
    loadTask_.reset();
    afterLoad();
    return;
  }
  loadingId = id;
  loadStartedAt = now;
  auto task = std::make_shared<LoadTask>();
  loadTask_ = task;
  // The thread gets its own copy of the entry and shares the task, and doesn't touch this object.
  // That lets translations be rescanned, or the load be replaced, while the file is still being
  // read. A failed read leaves a null result but still sets done, which is what lets tick() report
  // it and join the thread.
  loadThreads_.emplace_back(std::thread([task, info = *entry] {
    auto loaded = std::make_shared<bible::Bible>();
    std::shared_ptr<const bible::Bible> result;
    if (bible::loadBibleTranslation(info, *loaded)) result = std::move(loaded);
    std::lock_guard<std::mutex> hold(task->lock);
    task->result = std::move(result);
    task->done = true;
  }), task);
}

void BibleShow::tick(double t) {
  // Stored first because everything below, and the methods it calls, measure delays against it.
  now = t;
  if (!loadingId.empty() && loadTask_) {
    bool done = false;
    std::shared_ptr<const bible::Bible> result;
    {
      // The lock covers just the copying of the flag and the shared pointer, so the worker is held
      // up for no longer than that.
      std::lock_guard<std::mutex> hold(loadTask_->lock);
      done = loadTask_->done;
      if (done) result = loadTask_->result;
    }
    if (done) {
      // Cleared before afterLoad(), since showReference() parks its reference as long as a load is
      // marked as running.
      const std::string id = std::exchange(loadingId, {});
      loadTask_.reset();
      if (result) {
        cache[id] = result;
        cacheOrder.erase(std::remove(cacheOrder.begin(), cacheOrder.end(), id), cacheOrder.end());
        cacheOrder.push_back(id);
        // At most two translations stay cached, in the order their loads finished: after A, B and
        // C, A is dropped. Reopening a cached one doesn't move it in that order. The active Bible
        // has its own shared pointer, so eviction can't free it while in use.
        while (cacheOrder.size() > 2) {
          cache.erase(cacheOrder.front());
          cacheOrder.erase(cacheOrder.begin());
        }
        bible = result;
        logQueue.push_back("bible: " + result->shortName + " loaded (" + std::to_string(result->books.size()) +
                           " books, " + std::to_string(std::llround((now - loadStartedAt) * 1000)) + " ms)");
        afterLoad();
      } else {
        noticeQueue.push_back("The Bible \"" + id + "\" could not be read. Check the file in the bibles folder.");
        logQueue.push_back("bible: " + id + " could not be read");
      }
    }
  }
  // Threads whose read has ended are joined here (they are past their last step); one still reading,
  // replaced or not, is left alone so the frame never waits for a file.
  for (auto it = loadThreads_.begin(); it != loadThreads_.end();) {
    bool finished = false;
    {
      std::lock_guard<std::mutex> hold(it->second->lock);
      finished = it->second->done;
    }
    if (finished) {
      it->first.join();
      it = loadThreads_.erase(it);
    } else {
      ++it;
    }
  }
  // A negative saveAt means no save is due. Each move pushes the time 0.8 s ahead, so quick
  // stepping ends in a single write. When nothing is shown, the patch has no verse and the saved
  // one stays.
  if (saveAt >= 0 && now >= saveAt) {
    saveAt = -1;
    if (shown) updateBibleSettings({{"book", shown->book}, {"chapter", shown->chapter}, {"verse", shown->verse}});
    else if (browseBook != 0) updateBibleSettings({{"book", browseBook}, {"chapter", browseChapter}});
  }
  // Stops waiting for the last page 0.6 s after the passage was shown, so pages arriving later
  // don't cause a jump.
  if (wantLastPage && now - shownAt > 0.6) wantLastPage = false;
  if (heardUntil >= 0 && now >= heardUntil) {
    heardUntil = -1;
    heardText.clear();
  }
  if (heardPending && now >= heardPending->dueAt) applyHeard();
}

// Brings the position over to the newly installed translation: first any parked reference, then
// the browse position fitted to the books and chapters this one has, then an open search repeated
// on the new text.
void BibleShow::afterLoad() {
  if (!bible || bible->books.empty()) return;
  if (pendingRef) {
    const Reference ref = *pendingRef;
    // Cleared before the call because showReference() may park a reference again, and a later
    // reset would wipe that.
    pendingRef.reset();
    showReference(ref, 0, pendingQuiet);
  }
  int32_t b = browseBook, c = browseChapter;
  if (!bible::findBook(bible->books, b)) {
    b = bible->books.front().number;
    c = 1;
  }
  const int32_t n = chapterCount(b);
  if (c > n) c = n;
  else if (c <= 0) c = 1;
  const bible::Book* book = bible::findBook(bible->books, b);
  // A translation may lack the wanted chapter number even when it is within the count, so the
  // lowest chapter present is taken instead.
  if (book && !book->chapters.empty() && !book->chapters.count(c)) c = book->chapters.begin()->first;
  const int32_t v = browseVerse != 0 ? browseVerse : (shown ? shown->verse : 0);
  // The query is copied out because setPosition() closes the search.
  const std::optional<std::string> query = searchState ? std::optional<std::string>(searchState->query) : std::nullopt;
  setPosition(b, c, v);
  if (query) searchVerses(*query);
}

// Counts the chapters the loaded translation holds, not the highest chapter number. A book it
// lacks is looked up in the canonical table, where book 43 sits at index 42; a number outside the
// table gives 1.
int32_t BibleShow::chapterCount(int32_t book) const {
  if (bible)
    if (const bible::Book* b = bible::findBook(bible->books, book))
      return std::max<int32_t>(1, static_cast<int32_t>(b->chapters.size()));
  const auto& books = bible::bibleBooks();
  if (book >= 1 && book <= static_cast<int32_t>(books.size())) return books[static_cast<size_t>(book - 1)].chapters;
  return 1;
}

// The fallback to the canonical table lets a notice name a book that the loaded translation
// doesn't contain. An unknown number gives an empty name.
std::string BibleShow::bookNameOf(int32_t book) const {
  if (bible)
    if (const bible::Book* b = bible::findBook(bible->books, book)) return b->name;
  const auto& books = bible::bibleBooks();
  if (book >= 1 && book <= static_cast<int32_t>(books.size())) return books[static_cast<size_t>(book - 1)].name;
  return {};
}

void BibleShow::selectTranslation(const std::string& id) {
  if (bible && bible->id == id && loadingId.empty()) return;
  if (shown) {
    // The shown passage is parked so it comes back in the new translation, quietly if that one
    // lacks it. This and the settings update must both precede startLoad(): a cached translation
    // replays the reference immediately, and showReference() compares the loaded id with the one
    // in the settings.
    pendingRef = Reference{shown->book, shown->chapter, shown->verse, shown->verseEnd, false, 0};
    pendingQuiet = true;
  }
  updateBibleSettings({{"tr", id}});
  startLoad(id);
}

// ---- passage, paging and search -----------------------------------------------------------------

void BibleShow::setPosition(int32_t book, int32_t chapter, int32_t verse) {
  if (!bible || !bible::findChapter(bible->books, book, chapter)) return;
  browseBook = book;
  browseChapter = chapter;
  browseVerse = verse;
  searchState.reset();
  if (!shown) saveAt = now + 0.8;
}

void BibleShow::stepChapter(int32_t delta) {
  if (!bible || browseBook == 0) return;
  const int32_t c = browseChapter + delta;
  const auto& books = bible->books;
  // The list size stands for "not found". Stepping across books follows the translation's own
  // order, not the book numbers.
  size_t index = books.size();
  for (size_t i = 0; i < books.size(); ++i)
    if (books[i].number == browseBook) index = i;
  // From chapter 1 a step back lands on the last chapter of the previous book; a step past the end
  // lands on chapter 1 of the next, however large delta is. At either end of the list nothing
  // moves.
  if (c <= 0) {
    if (index == books.size() || index == 0) return;
    const bible::Book& prev = books[index - 1];
    if (prev.chapters.empty()) return;
    setPosition(prev.number, prev.chapters.rbegin()->first, 0);
  } else if (c > chapterCount(browseBook)) {
    if (index + 1 >= books.size()) return;
    setPosition(books[index + 1].number, 1, 0);
  } else {
    setPosition(browseBook, c, 0);
  }
}

// Returns true once the passage is in place. False means it is missing, no translation is listed,
// or it was parked until loading ends, so callers must not go on air on false. A negative page
// asks for the last page, which isn't known until setPages() delivers the layout.
bool BibleShow::showReference(const Reference& ref, int32_t page, bool quiet) {
  const bible::TranslationInfo* tr = currentTranslation();
  if (!tr) return false;
  if (!(bible && bible->id == tr->id && loadingId.empty())) {
    pendingRef = ref;
    pendingQuiet = quiet;
    return false;
  }
  const std::vector<bible::Verse>* verses = bible::findChapter(bible->books, ref.book, ref.chapter);
  if (!verses || verses->empty()) {
    if (!quiet)
      noticeQueue.push_back(bible::formatReference(ref, bookNameOf(ref.book)) + " isn't in the " +
                            (bible->shortName.empty() ? bible->name : bible->shortName) + ".");
    return false;
  }
  const int32_t last = verses->back().number;
  // A reference to a whole chapter starts at verse 1 and, having no range, shows that verse alone.
  // A verse past the end is pulled back to the last one.
  int32_t first = ref.verse == 0 ? 1 : ref.verse;
  if (first > last) first = last;
  if (first < 1) first = 1;
  int32_t end = 0;
  // A range covers at most 30 verses and stops at the chapter's end: 5-50 in a chapter of 40
  // becomes 5-34. An end at or before the start is treated as no range.
  if (ref.verseEnd != 0 && ref.verseEnd > first) end = std::min({ref.verseEnd, last, first + 29});
  const int32_t upTo = end == 0 ? first : end;
  std::vector<const bible::Verse*> taken;
  for (const bible::Verse& v : *verses)
    if (v.number >= first && v.number <= upTo) taken.push_back(&v);
  if (taken.empty()) return false;
  // When one verse is all that was found, the range is dropped so the label doesn't promise more
  // than the text shows.
  const int32_t storedEnd = taken.size() == 1 ? 0 : end;
  std::string text;
  if (taken.size() == 1) {
    text = taken.front()->text;
  } else {
    for (const bible::Verse* v : taken) {
      if (!text.empty()) text += " ";
      text += superscriptNumber(v->number) + "\u2009" + v->text;
    }
  }
  const bible::Book* book = bible::findBook(bible->books, ref.book);
  ShownPassage s;
  s.translationId = bible->id;
  s.version = bible->shortName.empty() ? bible->id : bible->shortName;
  s.bookName = book ? book->name : bookNameOf(ref.book);
  s.book = ref.book;
  s.chapter = ref.chapter;
  s.verse = first;
  s.verseEnd = storedEnd;
  s.ref = bible::formatReference({ref.book, ref.chapter, first, storedEnd, false, 0}, s.bookName);
  s.text = std::move(text);
  s.page = std::max(0, page);
  shown = std::move(s);
  // The old pages belong to the previous passage. With the key empty, pageCount() answers 1 and
  // pageText() is empty until new pages are accepted.
  pageTexts.clear();
  pagesKey.clear();
  wantLastPage = page < 0;
  shownAt = now;
  if (!searchState) {
    browseBook = ref.book;
    browseChapter = ref.chapter;
  }
  browseVerse = first;
  saveAt = now + 0.8;
  return true;
}

json BibleShow::pagesRequest() const {
  if (!shown) return nullptr;
  const json L = layer();
  // Layer and text are hashed together so that a change to either gives a new key and makes
  // earlier pages stale. The replace handler keeps invalid UTF-8 in the layer from throwing during
  // the dump.
  const std::string hashed = L.dump(-1, ' ', false, json::error_handler_t::replace) + "\n" + shown->text;
  const std::string key = shown->translationId + "|" + shown->ref + "|" + std::to_string(fnv1a64(hashed));
  return {{"key", key}, {"layer", L}, {"text", shown->text}};
}

// The key is compared with a request built now, so pages laid out for an earlier passage or look
// are discarded. The page is then clamped, as the new layout may have fewer pages than the old
// one.
void BibleShow::setPages(const std::string& key, std::vector<std::string> pages) {
  if (!shown) return;
  const json request = pagesRequest();
  if (key != request.value("key", std::string())) return;
  pagesKey = key;
  pageTexts = std::move(pages);
  const int32_t last = std::max<int32_t>(static_cast<int32_t>(pageTexts.size()) - 1, 0);
  if (wantLastPage) {
    shown->page = last;
    wantLastPage = false;
  }
  shown->page = std::clamp(shown->page, 0, last);
}

int32_t BibleShow::pageCount() const {
  if (!shown || pagesKey.empty()) return 1;
  // Pages measured for a layer that has since changed don't count, so the answer is 1 until they
  // are laid out again.
  if (pagesKey != pagesRequest().value("key", std::string())) return 1;
  return std::max<int32_t>(1, static_cast<int32_t>(pageTexts.size()));
}

std::string BibleShow::pageText() const {
  if (!shown || pagesKey.empty() || shown->page < 0 || shown->page >= static_cast<int32_t>(pageTexts.size()))
    return {};
  return pageTexts[static_cast<size_t>(shown->page)];
}

json BibleShow::displayState() const {
  if (!shown) return nullptr;
  // The page is part of the key, so turning a page changes it even though the passage is the same.
  return {{"key", shown->translationId + "|" + shown->ref + "|" + std::to_string(shown->page)},
          {"ref", shown->ref},
          {"version", shown->version},
          {"text", shown->text},
          {"page", shown->page}};
}

// Turns pages within the passage first, then moves on to the neighbouring verse, crossing chapters
// and books. With nothing shown it opens verse 1 of the browsed chapter.
void BibleShow::stepPage(int32_t direction) {
  if (!shown) {
    if (browseBook != 0) showReference({browseBook, browseChapter, 1, 0, false, 0}, 0, false);
    return;
  }
  const int32_t n = pageCount();
  if (direction > 0 && shown->page < n - 1) {
    ++shown->page;
    return;
  }
  if (direction < 0 && shown->page > 0) {
    --shown->page;
    return;
  }
  if (!bible) return;
  const std::vector<bible::Verse>* verses = bible::findChapter(bible->books, shown->book, shown->chapter);
  if (!verses || verses->empty()) return;
  const bool back = direction <= 0;
  int32_t book = shown->book, chapter = shown->chapter;
  // Moves from the edges of the range: with 16-18 shown, forward gives 19 and back gives 15. The
  // new passage is a single verse.
  int32_t verse = back ? shown->verse - 1 : (shown->verseEnd != 0 ? shown->verseEnd : shown->verse) + 1;
  const auto& books = bible->books;
  size_t index = books.size();
  for (size_t i = 0; i < books.size(); ++i)
    if (books[i].number == book) index = i;
  if (verse > verses->back().number) {
    if (chapter < chapterCount(book)) {
      ++chapter;
    } else {
      if (index == books.size() || index + 1 >= books.size()) return;
      book = books[index + 1].number;
      chapter = 1;
    }
    verse = 1;
  } else if (verse <= 0) {
    if (chapter >= 2) {
      --chapter;
    } else {
      if (index == books.size() || index == 0) return;
      book = books[index - 1].number;
      if (books[index - 1].chapters.empty()) return;
      chapter = books[index - 1].chapters.rbegin()->first;
    }
    const std::vector<bible::Verse>* prev = bible::findChapter(books, book, chapter);
    if (!prev || prev->empty()) return;
    verse = prev->back().number;
  }
  // Going back asks for the last page, so reading backwards enters the earlier verse at its end.
  showReference({book, chapter, verse, 0, false, 0}, back ? -1 : 0, false);
}

// Surrounding spaces are trimmed and fewer than three bytes are refused, which leaves an earlier
// search as it was. The limit counts bytes, so two accented letters in UTF-8 can pass.
void BibleShow::searchVerses(const std::string& query) {
  size_t a = 0, b = query.size();
  while (a < b && query[a] == ' ') ++a;
  while (b > a && query[b - 1] == ' ') --b;
  const std::string rest = query.substr(a, b - a);
  if (!bible || rest.size() <= 2) return;
  SearchState s;
  s.query = rest;
  s.total = bible::searchBible(bible->books, rest, 80, &s.hits);
  searchState = std::move(s);
}

void BibleShow::clearSearch() {
  if (!searchState) return;
  searchState.reset();
  if (shown) browseVerse = shown->verse;
}

// ---- the Bible graphic --------------------------------------------------------------------------

json* BibleShow::findBibleLayer(json& g) {
  if (!g.is_object()) return nullptr;
  const std::string type = jsonStringOr(g, "type", "");
  if (type == "workspace" && g.contains("layers") && g["layers"].is_array()) {
    for (json& l : g["layers"])
      if (l.is_object() && jsonStringOr(l, "type", "") == "bible") return &l;
    return nullptr;
  }
  return type == "bible" ? &g : nullptr;
}

// Gives a writable pointer into the app's setup although the method is const. Fetch it again after
// anything adds graphics or reloads them.
json* BibleShow::findBibleGraphic() const {
  if (!app || !app->setup.is_object()) return nullptr;
  const auto it = app->setup.find("graphics");
  if (it == app->setup.end() || !it->is_array()) return nullptr;
  for (json& g : *it)
    if (findBibleLayer(g)) return &g;
  return nullptr;
}

std::string BibleShow::bibleGraphicId() const {
  const json* g = findBibleGraphic();
  return g ? jsonStringOr(*g, "id", "") : std::string();
}

json BibleShow::layer() const {
  if (json* g = findBibleGraphic())
    if (json* l = findBibleLayer(*g)) return *l;
  // The id is fixed because pagesRequest() hashes the layer: an id that differed on each call
  // could keep the keys from ever matching.
  return builtinBibleLayer([] { return std::string("bible-defaults"); });
}

std::string BibleShow::makeGraphicId() {
  const uint64_t ms = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  static const char* const kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string base36;
  uint64_t v = ms;
  // Builds the number from its last digit forward: 71 gives "z" for the remainder 35, then "1", so
  // "1z". The counter at the end keeps ids made within the same millisecond apart.
  do {
    base36.insert(base36.begin(), kDigits[v % 36]);
    v /= 36;
  } while (v);
  return "g" + base36 + "b" + std::to_string(graphicIds_++);
}

// An existing graphic is patched and its id returned; otherwise one is created. This and
// patchBibleLayer() call each other, but each does so in the opposite case, graphic found or not
// found, so the calls can't loop.
std::string BibleShow::ensureBibleGraphic(const json& patch) {
  if (!app) return {};
  if (json* g = findBibleGraphic()) {
    const std::string id = jsonStringOr(*g, "id", "");
    if (patch.is_object() && !patch.empty()) patchBibleLayer(patch);
    return id;
  }
  if (!app->setup.is_object()) app->setup = json::object();
  if (!app->setup.contains("graphics") || !app->setup["graphics"].is_array()) app->setup["graphics"] = json::array();
  json& graphics = app->setup["graphics"];
  json l = builtinBibleLayer([this] { return makeGraphicId(); });
  if (patch.is_object())
    for (const auto& [k, v] : patch.items()) l[k] = v;
  // Takes the lowest free slot from 1 to 21. If all are used the slot stays null, which
  // slotIndex() reads as 0 and reports as -1.
  json slot = nullptr;
  for (int32_t s = 1; s <= 21; ++s) {
    bool used = false;
    for (const json& g : graphics)
      if (intOf(g, "slot", 0) == s) used = true;
    if (!used) {
      slot = s;
      break;
    }
  }
  const std::string id = makeGraphicId();
  graphics.push_back({{"id", id},   {"type", "workspace"}, {"name", "Bible"}, {"slot", slot},  {"duration", 0},
                      {"anim", "fade"}, {"animMs", 450}, {"dx", 0}, {"dy", 0}, {"scale", 1}, {"layers", json::array({l})}});
  app->reloadGraphics();
  return id;
}

void BibleShow::patchBibleLayer(const json& patch) {
  json* g = findBibleGraphic();
  if (!g) {
    ensureBibleGraphic(patch);
    return;
  }
  json* l = findBibleLayer(*g);
  if (!l || !patch.is_object()) return;
  for (const auto& [k, v] : patch.items()) (*l)[k] = v;
}

const std::vector<BibleTheme>& BibleShow::bibleThemes() {
  static const std::vector<BibleTheme> themes = {{"midnight", "Midnight & gold"}, {"royal", "Royal purple"},
                                                 {"emerald", "Emerald"},          {"crimson", "Crimson"},
                                                 {"light", "Parchment light"},    {"glass", "Glass (translucent)"}};
  return themes;
}

// Gives the key form that applyLook() accepts, such as "tpl:" plus an id or "theme:royal". An
// unknown theme reads as midnight.
std::string BibleShow::lookKey() const {
  const json L = layer();
  if (jsonStringOr(L, "layout", "lower") == "template" && L.contains("tpl") && L["tpl"].is_object())
    return "tpl:" + jsonStringOr(L, "tplId", "");
  const std::string t = jsonStringOr(L, "theme", "midnight");
  for (const BibleTheme& th : bibleThemes())
    if (t == th.id) return "theme:" + t;
  return "theme:midnight";
}

void BibleShow::applyLook(const std::string& key) {
  const size_t colon = key.find(':');
  if (key.empty() || colon == std::string::npos) return;
  const std::string kind = key.substr(0, colon), value = key.substr(colon + 1);
  const json L = layer();
  // Remembers the built-in layout beneath a template. Going from "full" to a template stores
  // builtLayout "full", and choosing a theme later brings "full" back.
  std::string built = jsonStringOr(L, "layout", "lower");
  if (built == "template") built = jsonStringOr(L, "builtLayout", "lower");
  if (kind == "tpl") {
    json def;
    bool found = false;
    // The "\x01" default stands for a missing id, so an item without one doesn't match an empty
    // value.
    if (app && app->graphicsLibrary.is_array())
      for (const json& item : app->graphicsLibrary)
        if (item.is_object() && jsonStringOr(item, "id", "\x01") == value && item.contains("def")) {
          def = item["def"];
          found = true;
        }
    // The layer carries its own copy of the template, so the current one can be applied again even
    // when the library no longer has it.
    if (!found && jsonStringOr(L, "tplId", "\x01") == value && has(L, "tpl")) def = L["tpl"];
    if (!def.is_object()) return;
    if (!def.contains("id")) def["id"] = value;
    // Field values are kept when the same template is applied again and emptied for a different
    // one.
    const bool same = jsonStringOr(L, "tplId", "\x01") == value && has(L, "fields");
    patchBibleLayer({{"layout", "template"},
                     {"tpl", def},
                     {"tplId", value},
                     {"fields", same ? L["fields"] : json::object()},
                     {"builtLayout", built}});
    return;
  }
  patchBibleLayer({{"theme", value}, {"layout", built}});
}

// Lists templates that have both a "verse" and a "reference" field, as pairs of id and name sorted
// by name. The name in the definition is preferred to the library item's.
std::vector<std::pair<std::string, std::string>> BibleShow::bibleTemplates() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!app || !app->graphicsLibrary.is_array()) return out;
  for (const json& item : app->graphicsLibrary) {
    if (!item.is_object() || !item.contains("def") || !item["def"].is_object()) continue;
    const json& def = item["def"];
    const auto fields = def.find("fields");
    if (fields == def.end() || !fields->is_array()) continue;
    bool verse = false, reference = false;
    for (const json& f : *fields) {
      if (!f.is_object()) continue;
      const std::string id = jsonStringOr(f, "id", "");
      verse |= id == "verse";
      reference |= id == "reference";
    }
    if (!verse || !reference) continue;
    out.emplace_back(jsonStringOr(item, "id", ""), jsonStringOr(def, "name", jsonStringOr(item, "name", "")));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return out;
}

// Slots are numbered from 1 in the setup and from 0 here, so slot 3 is index 2. The ids are
// compared because the live slot may hold another graphic than the setup names.
int32_t BibleShow::slotIndex() const {
  if (!app) return -1;
  const json* g = findBibleGraphic();
  if (!g) return -1;
  const int32_t s = intOf(*g, "slot", 0);
  if (s <= 0 || s > static_cast<int32_t>(app->gfxSlots.size())) return -1;
  return app->gfxSlots[static_cast<size_t>(s - 1)].graphicId == jsonStringOr(*g, "id", "") ? s - 1 : -1;
}

bool BibleShow::isOnAir() const {
  const int32_t i = slotIndex();
  return i >= 0 && app->gfxSlots[static_cast<size_t>(i)].onAir;
}

void BibleShow::setOnAir(bool on) {
  if (!app) return;
  int32_t i = slotIndex();
  if (i < 0 && on) {
    ensureBibleGraphic(json::object());
    // Also needed when the graphic already existed, since ensureBibleGraphic() reloads just after
    // creating one and the live slots might not hold it yet.
    app->reloadGraphics();
    i = slotIndex();
  }
  if (i < 0) {
    if (on) noticeQueue.push_back("All 21 graphics slots are taken: free one in Graphics to show the Bible.");
    return;
  }
  app->setGraphicOn(i, on);
  // A graphic that goes on air is taken out of preview.
  if (on && !app->previewGfx.empty() && app->previewGfx == bibleGraphicId()) app->previewGfx.clear();
}

// Switching off keeps the passage. The verse argument matters when nothing is shown yet; 0 then
// means the saved verse, at least 1. If the passage can't be shown now, nothing goes on air.
void BibleShow::toggleOnAir(int32_t verse) {
  if (isOnAir() && shown) {
    setOnAir(false);
    return;
  }
  if (!shown) {
    if (browseBook == 0) return;
    const int32_t v = verse != 0 ? verse : std::max(1, intOf(bibleSettings(), "verse", 1));
    if (!showReference({browseBook, browseChapter, v, 0, false, 0}, 0, false)) return;
  }
  ensureBibleGraphic(json::object());
  if (!isOnAir()) setOnAir(true);
}

void BibleShow::showReferenceOnAir(const Reference& ref) {
  if (!showReference(ref, 0, false)) return;
  ensureBibleGraphic(json::object());
  if (!isOnAir()) setOnAir(true);
}

void BibleShow::setupFromAddInput(const json& doc) {
  ensureStarted();
  const std::string tr = jsonStringOr(doc, "translation", "");
  if (!tr.empty() && tr != jsonStringOr(bibleSettings(), "tr", "kjv")) selectTranslation(tr);
  json patch = json::object();
  const std::string layout = jsonStringOr(doc, "layout", "");
  // The template layout isn't patched in here because it needs a definition as well; applyLook()
  // sets both together further down.
  if (layout == "full" || layout == "lower") patch["layout"] = layout;
  const std::string theme = jsonStringOr(doc, "theme", "");
  for (const BibleTheme& th : bibleThemes())
    if (theme == th.id) patch["theme"] = theme;
  // Read before the graphic is ensured, as afterwards it would exist in either case and the
  // closing notice couldn't tell added from updated.
  const bool existed = findBibleGraphic() != nullptr;
  ensureBibleGraphic(patch);
  const std::string tplId = jsonStringOr(doc, "tplId", "");
  if (layout == "template" && !tplId.empty()) applyLook("tpl:" + tplId);
  if (!shown && browseBook != 0)
    showReference({browseBook, browseChapter, std::max(1, intOf(bibleSettings(), "verse", 1)), 0, false, 0}, 0, true);
  // A true value switches voice on; false or a missing value leaves the saved setting as it is.
  if (doc.is_object() && doc.contains("voice") && doc["voice"].is_boolean() && doc["voice"].get<bool>()) {
    json voice = bibleSettings()["voice"];
    voice["on"] = true;
    updateBibleSettings({{"voice", voice}});
  }
  if (existed) {
    noticeQueue.push_back("Bible show updated.");
  } else {
    const json* g = findBibleGraphic();
    const int32_t slot = g ? intOf(*g, "slot", 0) : 0;
    noticeQueue.push_back(slot > 0 ? "Bible show added to graphics slot " + std::to_string(slot) + "."
                                   : "Bible show added.");
  }
}

}  // namespace tavonel
