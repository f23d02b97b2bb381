/*
 * Turns a transcript into Bible references by word tables and a single left-to-right scan. At each
 * position the scan tries a book name, then a chapter, a verse and an end verse, where every step
 * returns the index after the words it used and the next step starts there. A rejected candidate
 * moves the scan on by one word, an accepted one to the word after it. The transcript's word list
 * is changed on the way, because number homophones are repaired in place. The book table and the
 * recogniser's vocabulary are built from the same word tables on first use and then kept, so that
 * first call must come after this file's globals are initialised.
 */
#include "app/bible/spoken_words.h"

#include <algorithm>
#include <cctype>

#include "app/bible/translations.h"

namespace tavonel::bible {

const std::set<std::string, std::less<>> chapterWords = {"chapter", "chapters", "chap"};
const std::set<std::string, std::less<>> rangeWords = {"to", "through", "thru", "till", "until", "dash"};
// "and" plays several parts: it may lead to a verse, join two verses into a range, or sit inside a
// number such as "one hundred and nineteen". The parser tells them apart by position.
const std::set<std::string, std::less<>> verseWords = {"verse", "verses", "vs", "colon", "and", "from"};
const std::map<std::string, int, std::less<>> bookOrdinals = {
    {"1", 1}, {"i", 1},   {"first", 1},  {"1st", 1}, {"one", 1},   {"2", 2}, {"ii", 2}, {"second", 2},
    {"2nd", 2}, {"two", 2}, {"3", 3},    {"iii", 3}, {"third", 3}, {"3rd", 3}, {"three", 3}};
const std::map<std::string, int, std::less<>> unitNumbers = {
    {"zero", 0}, {"oh", 0}, {"one", 1}, {"two", 2},   {"three", 3}, {"four", 4},
    {"five", 5}, {"six", 6}, {"seven", 7}, {"eight", 8}, {"nine", 9}};
const std::map<std::string, int, std::less<>> teenNumbers = {
    {"ten", 10},      {"eleven", 11},  {"twelve", 12},    {"thirteen", 13}, {"fourteen", 14},
    {"fifteen", 15},  {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19}};
const std::map<std::string, int, std::less<>> tensNumbers = {
    {"twenty", 20}, {"thirty", 30},  {"forty", 40},  {"fourty", 40}, {"fifty", 50},
    {"sixty", 60},  {"seventy", 70}, {"eighty", 80}, {"ninety", 90}};
// Keys such as "a", "to" and "for" are also ordinary words, so this map may only be applied where
// a number is expected; fixNumberHomophone holds those conditions.
const std::map<std::string, std::string, std::less<>> spokenNumberHomophones = {
    {"a", "eight"}, {"ate", "eight"}, {"for", "four"}, {"fore", "four"}, {"to", "two"}, {"too", "two"},
    {"won", "one"}, {"tree", "three"}, {"free", "three"}, {"sex", "six"}, {"nein", "nine"}};


// Filler words for the recogniser's vocabulary; the matching below does not consult them.
const std::vector<std::string> commonSermonWords = {
    "the", "of", "and", "in", "to", "a", "for", "from", "by", "on", "at", "as", "is", "it", "its", "was", "be",
    "are", "we", "us", "our", "you", "your", "he", "his", "him", "she", "her", "they", "them", "their", "i", "me",
    "my", "this", "that", "these", "those", "there", "here", "what", "who", "which", "when", "where", "why",
    "how", "so", "but", "not", "no", "yes", "all", "one", "if", "then", "than", "now", "with", "into", "unto",
    "upon", "out", "up", "down", "over", "about", "after", "before", "again", "said", "says", "say", "saying",
    "let", "lets", "turn", "turning", "open", "read", "reading", "look", "go", "going", "come", "see", "find",
    "book", "bible", "scripture", "word", "lord", "god", "jesus", "christ", "spirit", "holy", "father", "verse",
    "verses", "chapter", "chapters", "passage", "text", "please", "together", "amen", "also", "first", "second",
    "third", "number", "morning", "today", "tonight", "evening", "church", "brothers", "sisters", "friends",
    "people", "everyone", "tells", "told", "tell", "write", "wrote", "written", "prophet", "apostle", "paul",
    "faith", "hope", "love", "grace", "peace", "power", "might", "nor", "shall", "just", "good", "things",
    "work", "life", "live", "plan", "afraid", "know", "think", "want", "need", "came", "give", "gave", "take",
    "make", "made", "many", "much", "more", "most", "very", "well", "back", "way", "do", "does", "did", "has",
    "have", "had", "will", "would", "can", "could", "should", "man", "men", "day", "time"};

namespace {

// Extra spoken forms and the book each stands for, in the order they are tried after the canonical names.
const std::pair<const char*, int32_t> kExtraForms[] = {
    {"psalm", 19},         {"psalms", 19},       {"song of songs", 22},  {"revelations", 66},   {"proverb", 20},
    {"philippines", 50},   {"phillipians", 50},  {"lamentation", 25},    {"acts of the apostles", 44},
    {"roman", 45},         {"hebrew", 58},       {"galatian", 48},       {"ephesian", 49},      {"colossian", 51},
    {"corinthian", 46},    {"thessalonian", 52}, {"galicians", 48},      {"galician", 48},      {"galatea", 48},
    {"philippine", 50},    {"filipinos", 50},    {"filipino", 50},       {"collisions", 51},    {"collision", 51},
    {"colossus", 51},      {"thessaloniki", 52}, {"salonika", 52},       {"olympians", 50},     {"libyans", 50},
    {"habit cook", 35},    {"havoc cook", 35},   {"have a cook", 35},    {"havoc", 35},         {"abacus", 35},
    {"hag eye", 37},       {"hagee", 37},        {"hag guy", 37},        {"zachariah", 38},     {"zacharias", 38},
    {"zachary", 38},       {"zacarias", 38}};

// Reading past the end gives an empty word, which is in none of the tables and matches no book
// word, so callers can look ahead without checking the length.
const std::string& wordAt(const std::vector<std::string>& words, size_t i) {
  static const std::string empty;
  return i < words.size() ? words[i] : empty;
}

// The ordinal of a numbered book, from a name such as "1 John"; 0 marks a book without one.
int32_t leadingDigit(const std::string& name) {
  return !name.empty() && name[0] >= '1' && name[0] <= '3' ? name[0] - '0' : 0;
}

bool allDigits(const std::string& w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Short words must match exactly. A table word of 6 to 8 letters allows one edit and a longer one
// two, provided the spoken word has at least 5 letters: "roman" still matches "romans", but "jon"
// does not match "john".
bool wordsMatch(const std::string& row, const std::string& spoken) {
  if (spoken.empty()) return false;
  if (row == spoken) return true;
  if (row.size() < 6 || spoken.size() < 5) return false;
  return editDistance(row, spoken) <= (row.size() <= 8 ? 1 : 2);
}

const BookInfo* bookInfo(int32_t book) {
  const auto& books = bibleBooks();
  return book >= 1 && book <= static_cast<int32_t>(books.size()) ? &books[static_cast<size_t>(book - 1)] : nullptr;
}

}  // namespace

std::string spokenBookName(const std::string& canonical) {
  std::string s = toLowerAscii(canonical);
  if (s.size() > 2 && std::isdigit(static_cast<unsigned char>(s[0])) && s[1] == ' ') s.erase(0, 2);
  return s;
}

const std::vector<SpokenBook>& spokenBookTable() {
  static const std::vector<SpokenBook> table = [] {
    std::vector<SpokenBook> t;
    for (const BookInfo& b : bibleBooks())
      t.push_back({b.number, splitWords(spokenBookName(b.name)), leadingDigit(b.name), {}});
    for (const auto& [form, book] : kExtraForms) {
      // The result is used without a null check, so a book number in kExtraForms must exist in
      // bibleBooks().
      const std::string& name = bookInfo(book)->name;
      t.push_back({book, splitWords(form), leadingDigit(name), spokenBookName(name)});
    }
    // The first matching row wins, so longer forms must come first. If "acts" came before "acts of
    // the apostles", the match would end at "of" and no chapter number would follow. The stable
    // sort keeps canonical names ahead of extra forms with the same word count.
    std::stable_sort(t.begin(), t.end(),
                     [](const SpokenBook& a, const SpokenBook& b) { return a.words.size() > b.words.size(); });
    return t;
  }();
  return table;
}

// Levenshtein distance held in two rows. The length difference is a lower bound on the distance,
// so a difference above 2 returns 9 at once: a value over wordsMatch's limit, not the real
// distance.
int editDistance(const std::string& a, const std::string& b) {
  const size_t n = a.size(), m = b.size();
  if ((n > m ? n - m : m - n) > 2) return 9;
  std::vector<int> prev(m + 1), cur(m + 1);
  for (size_t j = 0; j <= m; ++j) prev[j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    cur[0] = static_cast<int>(i);
    for (size_t j = 1; j <= m; ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    // After the swap the finished row is in prev, which is why the result is read from there.
    std::swap(prev, cur);
  }
  return prev[m];
}

// Returns the book and the index after its name, or book 0 when nothing matches. An ordinal in
// front is used up first, and then only numbered books are considered; without one, only
// unnumbered books are.
BookMatch matchSpokenBook(const std::vector<std::string>& words, size_t i) {
  int32_t o = 0;
  const std::string& first = wordAt(words, i);
  // "i" is not taken as an ordinal here, so "i john three sixteen" finds no book at "i" and gives
  // John from the next word.
  if (first != "i") {
    const auto it = bookOrdinals.find(first);
    if (it != bookOrdinals.end()) {
      o = it->second;
      ++i;
    }
  }
  for (const SpokenBook& row : spokenBookTable()) {
    if ((row.ordinal == 0) != (o == 0)) continue;
    bool match = true;
    for (size_t k = 0; k < row.words.size() && match; ++k) match = wordsMatch(row.words[k], wordAt(words, i + k));
    if (!match) continue;
    if (row.ordinal == 0) return {row.book, i + row.words.size()};
    // Moves from the row's book to its sibling with the spoken ordinal. "second corinthians" meets
    // the row of 1 Corinthians: 46 - 1 + 2 = 47.
    const int32_t n = row.book - row.ordinal + o;
    const BookInfo* target = bookInfo(n);
    if (!target) continue;
    std::string spoken = row.spokenName;
    if (spoken.empty())
      for (const std::string& w : row.words) spoken += (spoken.empty() ? "" : " ") + w;
    const std::string lower = toLowerAscii(target->name);
    // The sibling must carry the same name and the spoken digit. "third corinthians" leads to 48,
    // Galatians, and is refused.
    const bool endsWith = lower.size() >= spoken.size() && lower.compare(lower.size() - spoken.size(), spoken.size(), spoken) == 0;
    if (endsWith && !lower.empty() && lower[0] == static_cast<char>('0' + o)) return {n, i + row.words.size()};
  }
  return {0, 0};
}

// Wider than what the parsers accept: "zero", "oh" and digit strings of any length count here,
// although they may not parse as a number.
bool isNumberWord(const std::string& w) {
  return unitNumbers.count(w) || teenNumbers.count(w) || tensNumbers.count(w) || w == "hundred" || allDigits(w);
}

NumberMatch parseTensAndUnits(const std::vector<std::string>& words, size_t i) {
  const std::string& w = wordAt(words, i);
  if (w.empty()) return {};
  if (const auto t = tensNumbers.find(w); t != tensNumbers.end()) {
    const auto u = unitNumbers.find(wordAt(words, i + 1));
    // A zero does not join the tens: "twenty zero" gives 20 and leaves "zero" unread. "twenty
    // three" gives 23 and uses both words.
    if (u != unitNumbers.end() && u->second > 0) return {t->second + u->second, i + 2, true};
    return {t->second, i + 1, true};
  }
  if (const auto t = teenNumbers.find(w); t != teenNumbers.end()) return {t->second, i + 1, true};
  if (const auto u = unitNumbers.find(w); u != unitNumbers.end() && u->second > 0) return {u->second, i + 1, true};
  return {};
}

// Reads digits or number words up to the hundreds; `next` is meaningful only when `ok` is set.
// "one hundred and nineteen" gives 100, skips "and", adds 19 and uses four words.
NumberMatch parseNumberWords(const std::vector<std::string>& words, size_t i) {
  if (i >= words.size()) return {};
  const std::string& w = words[i];
  if (allDigits(w)) {
    // More than three digits is no number here, which also keeps std::stoi within range.
    if (w.size() > 3) return {};
    return {std::stoi(w), i + 1, true};
  }
  int32_t hundreds = 0;
  size_t j = 0;
  const auto unit = unitNumbers.find(w);
  if ((unit != unitNumbers.end() || w == "a") && wordAt(words, i + 1) == "hundred") {
    const int32_t h = w == "a" ? 1 : unit->second;
    if (h == 0) return parseTensAndUnits(words, i);
    hundreds = 100 * h;
    j = i + 2;
  } else if (w == "hundred") {
    hundreds = 100;
    j = i + 1;
  } else {
    return parseTensAndUnits(words, i);
  }
  // "and" is skipped only when a number word other than "hundred" follows. Otherwise it is left
  // for the caller, as in "one hundred and verse two".
  if (wordAt(words, j) == "and" && isNumberWord(wordAt(words, j + 1)) && wordAt(words, j + 1) != "hundred") ++j;
  const NumberMatch r = parseTensAndUnits(words, j);
  if (r.ok) return {hundreds + r.value, r.next, true};
  return {hundreds, j, true};
}

// Replaces the word in place, so later steps and later scan positions see the repaired word. An
// index past the end does nothing.
void fixNumberHomophone(std::vector<std::string>& words, size_t i, const std::string& context) {
  if (i >= words.size()) return;
  const auto h = spokenNumberHomophones.find(words[i]);
  if (h == spokenNumberHomophones.end()) return;
  if (context == "chapter") {
    // A chapter homophone is repaired only when a number, another homophone or a verse word
    // follows: "john for sixteen" becomes 4:16, while "john for us" stays as it is.
    const std::string& next = wordAt(words, i + 1);
    if (next.empty() || !(isNumberWord(next) || spokenNumberHomophones.count(next) || verseWords.count(next))) return;
  }
  if (context == "verse-direct") {
    const std::string& w = words[i];
    // Straight after the chapter these words are more likely ordinary speech. With "verse" in
    // between they are repaired, so "john three verse to" gives verse 2.
    if (w == "a" || w == "to" || w == "too" || w == "for" || w == "fore") return;
  }
  words[i] = h->second;
}

std::vector<Reference> findSpokenReferences(const std::string& text, bool partial) {
  std::string clean;
  clean.reserve(text.size());
  for (unsigned char c : text) {
    const char l = static_cast<char>(std::tolower(c));
    // Other characters become spaces, so "3:16" splits into the words "3" and "16".
    clean.push_back((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == ' ' || l == '\'' ? l : ' ');
  }
  std::vector<std::string> words = splitWords(clean);
  std::vector<Reference> found;
  size_t i = 0;
  while (i < words.size()) {
    const BookMatch m = matchSpokenBook(words, i);
    if (m.book == 0) {
      ++i;
      continue;
    }
    const BookInfo* info = bookInfo(m.book);
    size_t j = m.next;
    bool chapterWord = false;
    while (chapterWords.count(wordAt(words, j))) {
      chapterWord = true;
      ++j;
    }
    bool verseWord = false;
    int32_t chapter = 0, verse = 0, verseEnd = 0;
    size_t h = j;
    bool rejected = false;
    // A one-chapter book named without "chapter" takes the number as its verse: "jude five" is
    // 1:5. With "chapter" said, the usual chapter and verse order applies.
    if (info->chapters != 1 || chapterWord) {
      fixNumberHomophone(words, j, "chapter");
      const NumberMatch c = parseNumberWords(words, j);
      if (!c.ok) {
        rejected = true;
      } else {
        chapter = c.value;
        h = c.next;
        // `k` looks ahead over verse words while `h` stays after the chapter, so these words count
        // as used only if a verse number follows.
        size_t k = h;
        while (verseWords.count(wordAt(words, k))) {
          if (words[k] != "and") verseWord = true;
          ++k;
        }
        fixNumberHomophone(words, k, k == h ? "verse-direct" : "verse");
        const NumberMatch v = parseNumberWords(words, k);
        if (v.ok) {
          verse = v.value;
          h = v.next;
        }
      }
    } else {
      while (verseWords.count(wordAt(words, j))) {
        verseWord = true;
        ++j;
      }
      const NumberMatch v = parseNumberWords(words, j);
      if (!v.ok) {
        rejected = true;
      } else {
        chapter = 1;
        verse = v.value;
        h = v.next;
      }
    }
    if (!rejected && verse != 0 && (rangeWords.count(wordAt(words, h)) || wordAt(words, h) == "and")) {
      const NumberMatch e = parseNumberWords(words, h + 1);
      // An end that does not lie after the verse is ignored, and `h` stays before the joining
      // word. "sixteen and eighteen" gives the range 16 to 18.
      if (e.ok && e.value > verse) {
        verseEnd = e.value;
        h = e.next;
      }
    }
    if (!rejected && (chapter < 1 || chapter > info->chapters)) rejected = true;
    // A bare book and number is dropped, as in "john three", unless "chapter" was said or the book
    // is Psalms (19), so "psalm twenty three" stands.
    if (!rejected && verse == 0 && !chapterWord && m.book != 19) rejected = true;
    if (!rejected && partial) {
      const std::string& after = wordAt(words, h);
      // While the transcript may grow, "john three twenty" could still become "twenty one", so it
      // waits until a word follows that cannot extend it.
      if (h >= words.size() || isNumberWord(after) || rangeWords.count(after) || verseWords.count(after)) rejected = true;
    }
    if (rejected) {
      // Moving one word, not past the name, lets a shorter reading succeed: "first john twenty one
      // five" fails because 1 John has 5 chapters, then "john twenty one five" gives John 21:5.
      ++i;
      continue;
    }
    found.push_back({m.book, chapter, verse, verseEnd, verseWord, static_cast<int32_t>(i)});
    i = h;
  }
  return found;
}

// Words added to the tables above, or to kExtraForms through the book table, reach this list
// without further work.
const std::vector<std::string>& bibleVocabulary() {
  static const std::vector<std::string> vocabulary = [] {
    std::set<std::string> all(commonSermonWords.begin(), commonSermonWords.end());
    for (const SpokenBook& row : spokenBookTable()) all.insert(row.words.begin(), row.words.end());
    for (const auto* table : {&unitNumbers, &teenNumbers, &tensNumbers})
      for (const auto& [k, v] : *table) all.insert(k);
    for (const auto& [k, v] : spokenNumberHomophones) all.insert(k);
    // Ordinals such as "1st" and "ii" are left out; spelled ones such as "second" go in.
    for (const auto& [k, v] : bookOrdinals)
      if (k.size() > 2 && std::all_of(k.begin(), k.end(), [](char c) { return c >= 'a' && c <= 'z'; })) all.insert(k);
    for (const auto* set : {&chapterWords, &verseWords, &rangeWords}) all.insert(set->begin(), set->end());
    all.insert("hundred");
    std::vector<std::string> out;
    for (const std::string& w : all)
      if (std::all_of(w.begin(), w.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '\''; })) out.push_back(w);
    return out;
  }();
  return vocabulary;
}

}  // namespace tavonel::bible
