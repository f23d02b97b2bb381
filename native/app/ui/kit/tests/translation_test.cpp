// The interface language: catalogue loading, the lookup and its fallbacks, held texts and the text
// helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/ui/kit/tr.h"
#include "app/ui/kit/translation.h"

using namespace tavonel::ui;
using nlohmann::json;

namespace {

const json kCatalogue = json::parse(R"cat({
  "xx": {
    "exact": {"Settings": "Réglages", "Video": "Vidéo", "Save now.": "Sauver.", "Same": "Same", "Audio": 5,
              "Close.": "Fermer.", "Open": "Ouvrir"},
    "patterns": [
      ["{x} devices", "{x} appareils"],
      ["{x} of {x}", "{2} sur {1}"],
      ["Input {x}", "Entrée {x} ({0})"],
      ["Copy {x} now please", "Copier {x} {5}"],
      ["{x} devices connected", "never reached"],
      [1, 2], ["only one"]
    ]
  },
  "bad": "not an object"
})cat");

std::string translated(const std::string& text) {
  std::string out;
  return tryTranslate(translationTable(), text, &out) ? out : "<none>";
}

}  // namespace

TEST(Translation, LookupExactPatternsAndFallbacks) {
  loadTranslationTable(translationTable(), kCatalogue, "xx");
  struct Case {
    const char* text;
    const char* expect;
  } cases[] = {
      {"Settings", "Réglages"},
      {"  Settings\n", "  Réglages\n"},          // outer whitespace kept
      {"Save   now.", "Sauver."},                 // inner runs of spaces looked up as one
      {"Same", "<none>"},                        // a translation equal to the text is none
      {"Audio", "<none>"},                       // non-string entries are ignored
      {"", "<none>"},
      {"12:30 - 4", "<none>"},                   // no letter
      {"3 devices", "3 appareils"},              // short pattern, capture with a digit
      {"many devices", "<none>"},                // short pattern, plain word: no evidence
      {"2 of 3 devices", "2 of 3 appareils"},   // first matching pattern wins
      {"1 of 5", "5 sur 1"},                     // digit placeholders swap captures
      {"Input (a)", "Entrée (a) (Input (a))"},   // {0} is the whole match
      {"Copy Video now please", "Copier Vidéo "},  // exact capture translated; missing group empty
      {"Settings\n\nVideo", "Réglages\nVidéo"},  // line by line, blank lines fold
      {"Settings · Video · Other", "Réglages · Vidéo · Other"},
      {"Close. Open", "Fermer. Ouvrir"},       // sentence by sentence
      {"Close… Open", "<none>"},               // no sentence break ends without ".", "!" or "?" first
  };
  for (const Case& c : cases) EXPECT_EQ(translated(c.text), c.expect) << c.text;
  EXPECT_EQ(translated(std::string(2001, 'a')), "<none>");
}

TEST(Translation, SwitchingLanguageAndHeldTexts) {
  const auto dir = std::filesystem::temp_directory_path() / ("tvtr-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "catalogue.json").string();
  std::ofstream(path) << kCatalogue.dump();
  struct Case {
    const char* code;
    const char* language;
    const char* settings;
  } cases[] = {{"xx", "xx", "Réglages"}, {"bad", "en", "Settings"}, {"zz", "en", "Settings"},
               {"", "en", "Settings"}, {"en", "en", "Settings"}};
  for (const Case& c : cases) {
    loadInterfaceLanguage(path, c.code);
    EXPECT_EQ(interfaceLanguage(), c.language) << c.code;
    EXPECT_EQ(tr("Settings"), c.settings) << c.code;
  }
  // Held: one translation for the holder, none for what is measured or drawn inside its scope.
  loadInterfaceLanguage(path, "xx");
  EXPECT_EQ(trHold("Settings"), "Réglages");
  EXPECT_EQ(tr("Video"), "Video");
  EXPECT_EQ(trHold("Video"), "Video");
  trDone();
  trDone();
  EXPECT_EQ(tr("Video"), "Vidéo");
  EXPECT_EQ(tr("V"), "V");  // one byte is never looked up
  EXPECT_EQ(trText("Settings · Video"), "Réglages · Vidéo");
  loadInterfaceLanguage(path, "en");
  EXPECT_EQ(translationCacheSize(), 0u);
  EXPECT_EQ(tr("Video"), "Video");
  std::filesystem::remove_all(dir);
  // A missing catalogue loads as English.
  loadInterfaceLanguage((dir / "none.json").string(), "xx");
  EXPECT_EQ(interfaceLanguage(), "en");
}

TEST(Translation, TextHelpers) {
  EXPECT_EQ(readLanguageSetting(json{{"language", "fr"}}), "fr");
  EXPECT_EQ(readLanguageSetting(json{{"language", ""}}), "");
  EXPECT_EQ(readLanguageSetting(json{{"language", 3}}), "en");
  EXPECT_EQ(readLanguageSetting(json()), "en");
  EXPECT_EQ(regexEscape("a.b(c)"), "a\\.b\\(c\\)");
  EXPECT_EQ(splitText("a··b", "·"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(splitSentences("One. Two!  Three"), (std::vector<std::string>{"One.", "Two!", "Three"}));
  EXPECT_EQ(splitSentences("Wait\xE2\x80\xA6 Go"), (std::vector<std::string>{"Wait\xE2\x80\xA6", "Go"}));
  EXPECT_EQ(splitSentences("End."), (std::vector<std::string>{"End."}));
  EXPECT_EQ(utf8CharLength("a"), 1);
  EXPECT_EQ(utf8CharLength("\xC3\xA0"), 2);
  EXPECT_EQ(utf8CharLength("\x80"), 1);
  EXPECT_EQ(utf8CharLength("\xFF"), 1);
  EXPECT_EQ(utf8CharLength("\xE2\x80"), 2);  // ends inside the sequence
  EXPECT_EQ(toUpperUtf8("àþ÷ÿ abc жz"), "ÀÞ÷ÿ ABC жZ");
}
