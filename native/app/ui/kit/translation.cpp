/*
 * Translates interface texts from a JSON catalogue. loadInterfaceLanguage parses the file and
 * builds the table of one language; a lookup then normalises whitespace and tries exact texts,
 * remembered results, patterns and finally the text's pieces, which go through the same path
 * again. For drawn texts translateDrawnText puts two more caches in front, keyed by the raw text,
 * and both are emptied on each load. trHold and trDone suspend that drawn path and have to be
 * paired. The table and the caches are statics without locking.
 */
#include "app/ui/kit/translation.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace tavonel::ui {

using nlohmann::json;

namespace {

struct State {
  json catalogue;  // null until the first load
  std::string path;
  std::string language = "en";
  bool hook = false;
  int nesting = 0;
  std::unordered_map<std::string, std::string> drawn;
  std::unordered_set<std::string> untranslated;
};

State& state() {
  static State s;
  return s;
}

bool isSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool hasLetter(std::string_view t) {
  for (char c : t) {
    if (isLetter(c)) return true;
  }
  return false;
}

// Signs that a capture is data rather than ordinary words: a digit, a bracket or an opening
// quotation mark. Patterns with little literal text rely on this to avoid matching unrelated
// sentences.
bool hasEvidence(const std::string& capture) {
  for (char c : capture) {
    if ((c >= '0' && c <= '9') || c == '"' || c == '(') return true;
  }
  return capture.find("\xE2\x80\x9C") != std::string::npos || capture.find("\xC2\xAB") != std::string::npos;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Every piece through translateText; the joined pieces when at least one changed.
std::optional<std::string> eachPiece(TranslationTable& table, std::vector<std::string> pieces, std::string_view sep,
                                     bool skipBlank) {
  bool changed = false;
  for (std::string& p : pieces) {
    if (skipBlank && p.find_first_not_of(" \t\r") == std::string::npos) continue;
    // Recurses into lookupTranslation. It ends because callers split only where a separator or
    // sentence break was found, so each piece is shorter than the text it came from.
    std::string t = translateText(table, p);
    if (t != p) changed = true;
    p = std::move(t);
  }
  if (!changed) return std::nullopt;
  return join(pieces, sep);
}

// Needs text after the whitespace: "Saved. Done" counts, "Saved. " and "3.5" do not.
bool sentenceBreak(std::string_view t) {
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] != '.' && t[i] != '!' && t[i] != '?') continue;
    size_t j = i + 1;
    if (!isSpace(t[j])) continue;
    while (j < t.size() && isSpace(t[j])) ++j;
    if (j < t.size()) return true;
  }
  return false;
}

}  // namespace

TranslationTable& translationTable() {
  static TranslationTable t;
  return t;
}

std::string regexEscape(std::string_view text) {
  static const std::string special = ".*+?^$()|[]\\{}";
  std::string out;
  for (char c : text) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// Gives one piece more than there are separators, empty ones included, so join restores the text
// and pieces[0] exists even for an empty text. The separator must not be empty, or the loop would
// not advance.
std::vector<std::string> splitText(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    out.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  out.emplace_back(text.substr(start));
  return out;
}

// Drops the whitespace between sentences, which eachPiece replaces with one space. "Saved. 2 files
// left" gives "Saved." and "2 files left".
std::vector<std::string> splitSentences(std::string_view t) {
  std::vector<std::string> out;
  size_t start = 0, i = 0;
  while (i < t.size()) {
    size_t end = std::string_view::npos;
    if (t[i] == '.' || t[i] == '!' || t[i] == '?') {
      end = i + 1;
    } else if (t.compare(i, 3, "\xE2\x80\xA6") == 0 && i + 3 <= t.size()) {
      end = i + 3;
    }
    if (end != std::string_view::npos && end < t.size() && isSpace(t[end])) {
      size_t j = end;
      while (j < t.size() && isSpace(t[j])) ++j;
      if (j < t.size()) {
        out.emplace_back(t.substr(start, end - start));
        start = j;
        i = j;
        continue;
      }
    }
    ++i;
  }
  out.emplace_back(t.substr(start));
  return out;
}

int utf8CharLength(const char* p) {
  const unsigned char c = static_cast<unsigned char>(*p);
  int n = 1;
  if ((c & 0xE0) == 0xC0) n = 2;
  else if ((c & 0xF0) == 0xE0) n = 3;
  else if ((c & 0xF8) == 0xF0) n = 4;
  // A sequence cut short by the terminator ends there, so a caller stepping by the result does not
  // jump past the end of the string. At the terminator itself the result is 1, so callers test for
  // the end first.
  for (int k = 1; k < n; ++k) {
    if (p[k] == 0) return k;
  }
  return n;
}

std::string toUpperUtf8(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      unsigned char d = static_cast<unsigned char>(out[i + 1]);
      // Second bytes of the accented Latin-1 small letters, whose capitals lie 0x20 lower: C3 A9
      // becomes C3 89. B7 is the division sign and stays. The byte length does not change.
      if (d >= 0xA0 && d <= 0xBE && d != 0xB7) out[i + 1] = static_cast<char>(d - 0x20);
      ++i;
    }
  }
  return out;
}

std::optional<std::string> lookupTranslation(TranslationTable& table, const std::string& text) {
  if (auto it = table.exact.find(text); it != table.exact.end()) return it->second;
  // Failures are remembered too, as an empty optional, so an unknown text runs through the
  // patterns once until the memo is cleared.
  if (auto it = table.memo.find(text); it != table.memo.end()) return it->second;
  std::optional<std::string> found;
  for (const TranslationPattern& p : table.patterns) {
    std::smatch m;
    if (!std::regex_match(text, m, p.regex)) continue;
    if (p.needsEvidence && m.size() > 1) {
      bool ok = true;
      // Every capture has to show evidence. With "{x} of {x}", "3 of 10" passes while "Out of
      // date" is refused and the next pattern is tried.
      for (size_t g = 1; g < m.size() && ok; ++g) ok = m[g].matched && hasEvidence(m[g].str());
      if (!ok) continue;
    }
    std::string out;
    size_t counter = 1;
    const std::string& r = p.replacement;
    for (size_t i = 0; i < r.size(); ++i) {
      // "{x}" takes the next capture in order, "{1}" to "{9}" a fixed one, so a translation can
      // reorder them, and "{0}" the whole match. A number beyond the captures gives nothing. A
      // capture that is itself an exact text is translated as well.
      if (r[i] == '{' && i + 2 < r.size() && r[i + 2] == '}' && (r[i + 1] == 'x' || (r[i + 1] >= '0' && r[i + 1] <= '9'))) {
        const size_t g = r[i + 1] == 'x' ? counter++ : static_cast<size_t>(r[i + 1] - '0');
        std::string cap = g < m.size() ? m[g].str() : std::string();
        if (auto e = table.exact.find(cap); e != table.exact.end()) cap = e->second;
        out += cap;
        i += 2;
      } else {
        out += r[i];
      }
    }
    found = std::move(out);
    // The first pattern that matches wins, so their order in the catalogue matters.
    break;
  }
  // Splitting goes from the coarsest unit to the finest: lines, then parts around the middle dot,
  // then sentences. Each step runs only if the one before changed nothing.
  if (!found && text.find('\n') != std::string::npos) found = eachPiece(table, splitText(text, "\n"), "\n", true);
  if (!found && text.find(" \xC2\xB7 ") != std::string::npos) {
    found = eachPiece(table, splitText(text, " \xC2\xB7 "), " \xC2\xB7 ", false);
  }
  if (!found && text.size() >= 2 && sentenceBreak(text)) found = eachPiece(table, splitSentences(text), " ", false);
  if (table.memo.size() > 4000) table.memo.clear();
  table.memo[text] = found;
  return found;
}

bool tryTranslate(TranslationTable& table, std::string_view text, std::string* out) {
  // Length is in bytes and only ASCII letters count, so "12:30" is not looked up.
  if (table.language == "en" || text.size() > 2000 || !hasLetter(text)) return false;
  size_t a = 0, b = text.size();
  while (a < b && isSpace(text[a])) ++a;
  while (b > a && isSpace(text[b - 1])) --b;
  std::string core;
  for (size_t i = a; i < b;) {
    if (isSpace(text[i])) {
      bool newline = false;
      for (; i < b && isSpace(text[i]); ++i) {
        if (text[i] == '\n') newline = true;
      }
      // Inner whitespace shrinks to one space, or to one newline if the run held one, so catalogue
      // keys have to be written that way. The outer whitespace is put back around the result.
      core += newline ? '\n' : ' ';
    } else {
      core += text[i++];
    }
  }
  std::optional<std::string> t = lookupTranslation(table, core);
  if (!t) return false;
  std::string result = std::string(text.substr(0, a)) + *t + std::string(text.substr(b));
  if (result == text) return false;
  *out = std::move(result);
  return true;
}

std::string translateText(TranslationTable& table, std::string_view text) {
  std::string out;
  return tryTranslate(table, text, &out) ? out : std::string(text);
}

void loadTranslationTable(TranslationTable& table, const json& catalogue, const std::string& code) {
  table.exact.clear();
  table.patterns.clear();
  table.memo.clear();
  // English first, so an unknown code or a malformed catalogue leaves an empty table that
  // translates nothing.
  table.language = "en";
  if (code == "en" || !catalogue.is_object()) return;
  auto lang = catalogue.find(code);
  if (lang == catalogue.end() || !lang->is_object()) return;
  table.language = code;
  if (auto ex = lang->find("exact"); ex != lang->end() && ex->is_object()) {
    for (auto it = ex->begin(); it != ex->end(); ++it) {
      if (it->is_string()) table.exact[it.key()] = it->get<std::string>();
    }
  }
  if (auto pats = lang->find("patterns"); pats != lang->end() && pats->is_array()) {
    for (const json& e : *pats) {
      if (!e.is_array() || e.size() < 2 || !e[0].is_string() || !e[1].is_string()) continue;
      const std::vector<std::string> pieces = splitText(e[0].get<std::string>(), "{x}");
      std::string source = "^" + regexEscape(pieces[0]);
      int letters = 0;
      for (size_t i = 0; i < pieces.size(); ++i) {
        // Each gap becomes a shortest-match group of at least one character, newlines included:
        // "Open {x} now" compiles to "^Open ([\s\S]+?) now$".
        if (i) source += "([\\s\\S]+?)" + regexEscape(pieces[i]);
        for (char c : pieces[i]) letters += isLetter(c);
      }
      source += "$";
      try {
        TranslationPattern p;
        p.regex = std::regex(source, std::regex::ECMAScript | std::regex::optimize);
        p.replacement = e[1].get<std::string>();
        // Counts only the literal letters outside the gaps; "{x} of {x}" has 2 and so needs
        // evidence.
        p.needsEvidence = letters < 8;
        table.patterns.push_back(std::move(p));
      } catch (const std::regex_error&) {
        // A pattern that does not compile is skipped; the rest still load.
      }
    }
  }
}

void loadInterfaceLanguage(const std::string& cataloguePath, const std::string& code) {
  State& s = state();
  if (s.catalogue.is_null() || s.path != cataloguePath) {
    s.path = cataloguePath;
    std::ifstream in(cataloguePath, std::ios::binary);
    std::string text;
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    json doc = json::parse(text, nullptr, false);
    // A missing or malformed file becomes an empty object rather than null, so calls with the same
    // path do not read it again.
    s.catalogue = doc.is_discarded() ? json::object() : std::move(doc);
  }
  loadTranslationTable(translationTable(), s.catalogue, code);
  // Taken from the table, not from code, so a language the catalogue lacks is reported as "en" and
  // the hook stays off.
  s.language = translationTable().language;
  s.drawn.clear();
  s.untranslated.clear();
  s.hook = s.language != "en";
}

const std::string& interfaceLanguage() { return state().language; }

std::string readLanguageSetting(const json& settings) {
  if (settings.is_object()) {
    auto it = settings.find("language");
    if (it != settings.end() && it->is_string()) return it->get<std::string>();
  }
  return "en";
}

void trimTranslationCache() {
  State& s = state();
  // translateDrawnText adds entries without a limit of its own, so this has to be called
  // regularly. Clearing costs only new lookups.
  if (s.drawn.size() + s.untranslated.size() > 20000) {
    s.drawn.clear();
    s.untranslated.clear();
  }
}

size_t translationCacheSize() { return state().drawn.size() + state().untranslated.size(); }

bool translateDrawnText(std::string_view text, std::string* out) {
  State& s = state();
  // Returns before the caches are touched, so a text refused while a hold is open is not recorded
  // as untranslated.
  if (!s.hook || s.nesting != 0 || text.size() < 2) return false;
  std::string key(text);
  if (auto it = s.drawn.find(key); it != s.drawn.end()) {
    *out = it->second;
    return true;
  }
  if (s.untranslated.count(key)) return false;
  std::string t;
  if (tryTranslate(translationTable(), key, &t)) {
    *out = s.drawn.emplace(std::move(key), std::move(t)).first->second;
    return true;
  }
  s.untranslated.insert(std::move(key));
  return false;
}

// Skips the hook, the hold count and the drawn caches, so it translates inside a hold too.
std::string trText(std::string_view text) { return translateText(translationTable(), text); }

std::string trHold(std::string_view text) {
  std::string out(text);
  std::string t;
  if (translateDrawnText(text, &t)) out = std::move(t);
  // Raised after the lookup, which would otherwise be refused. Until the matching trDone, drawing
  // the returned text does not translate it a second time, and an inner trHold returns its text
  // unchanged.
  ++state().nesting;
  return out;
}

// Exactly one call per trHold: a negative count also differs from zero and would stop drawn
// translation.
void trDone() { --state().nesting; }

int trNesting() { return state().nesting; }

}  // namespace tavonel::ui
