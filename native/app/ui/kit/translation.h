#pragma once
// The interface language: a catalogue of translations beside the program ("assets/i18n/catalogue.json"),
// the table of the chosen language (whole texts and patterns with "{x}" parts), and the lookup with its
// fallbacks line by line, part by part (" · ") and sentence by sentence.
//
// Every text a kit widget measures or draws goes through `tr` (tr.h), which translates it here while a
// language other than "en" is loaded. Code that cuts a translated text into pieces of its own (wrapping,
// upper-casing) takes it with `trHold`, which translates once and keeps every `tr` inside its scope from
// translating the pieces again, and gives it back with `trDone`. `trText` translates a text to keep or
// hand on. Text the user types in a field never reaches `tr`, so it is shown as typed.
//
// Interface thread only.
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::ui {

struct TranslationPattern {
  std::regex regex;
  std::string replacement;
  bool needsEvidence = false;
};

struct TranslationTable {
  std::string language = "en";
  std::unordered_map<std::string, std::string> exact;
  std::vector<TranslationPattern> patterns;
  std::unordered_map<std::string, std::optional<std::string>> memo;
};

TranslationTable& translationTable();

bool tryTranslate(TranslationTable& table, std::string_view text, std::string* out);
std::string translateText(TranslationTable& table, std::string_view text);
std::optional<std::string> lookupTranslation(TranslationTable& table, const std::string& normalised);
void loadTranslationTable(TranslationTable& table, const nlohmann::json& catalogue, const std::string& code);
// Reads the catalogue once per path, fills the table for the code and empties the drawn-text caches.
void loadInterfaceLanguage(const std::string& cataloguePath, const std::string& code);
const std::string& interfaceLanguage();
// "language" of the settings when it is a string (also empty), else "en".
std::string readLanguageSetting(const nlohmann::json& settings);
// Empties the drawn-text caches once together they hold more than 20000 texts; once a frame.
void trimTranslationCache();
size_t translationCacheSize();

std::string trText(std::string_view text);
std::string trHold(std::string_view text);
void trDone();
int trNesting();

std::string regexEscape(std::string_view text);
std::vector<std::string> splitText(std::string_view text, std::string_view separator);
std::vector<std::string> splitSentences(std::string_view text);
int utf8CharLength(const char* p);
std::string toUpperUtf8(std::string_view text);

// The translation of a measured or drawn text (the work behind `tr`): nothing while the language is
// "en" or a held text is alive.
bool translateDrawnText(std::string_view text, std::string* out);

}  // namespace tavonel::ui
