// The recogniser binding against the recogniser library built beside the tests, over real speech.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/services/speech/tests/speech_fixture.h"
#include "app/services/speech/vosk_binding.h"

namespace tavonel::speech {
namespace {

using namespace test;

// Every final text the recogniser gives for the chunks, joined by " | ".
std::string finalTexts(VoskBinding& b, const std::vector<std::vector<int16_t>>& chunks) {
  std::string all;
  for (const auto& c : chunks) {
    std::string text;
    if (feedVosk(b, c.data(), static_cast<int>(c.size()), &text) && !text.empty()) all += (all.empty() ? "" : " | ") + text;
  }
  return all;
}

// Kilobytes of this process's memory held in large pages.
long largePageKb() {
  std::ifstream in("/proc/self/smaps_rollup");
  for (std::string key; in >> key;) {
    long kb = 0;
    if (key == "AnonHugePages:" && in >> kb) return kb;
  }
  return -1;
}

// Whether the kernel turns memory already in use into large pages on request.
bool kernelCollapses() {
  constexpr size_t kLarge = size_t(2) << 20;
  void* m = mmap(nullptr, 2 * kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return false;
  auto* at = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(m) + kLarge - 1) & ~(kLarge - 1));
  std::memset(at, 1, kLarge);
  const bool ok = madvise(at, kLarge, 25 /* MADV_COLLAPSE */) == 0;
  munmap(m, 2 * kLarge);
  return ok;
}

// The language model alone is some 27 MB, read at random for every frame: a recogniser made holds its
// tables in large pages wherever the kernel can give them.
TEST(VoskBinding, ALoadedRecogniserHoldsItsTablesInLargePages) {
  if (!kernelCollapses() || largePageKb() < 0) GTEST_SKIP() << "this kernel gives no large pages on request";
  const long before = largePageKb();
  VoskBinding b;
  std::string error;
  ASSERT_TRUE(loadVosk(b, speechFolder(), unpackedModel(), &error)) << error;
  EXPECT_GE(largePageKb() - before, 16 * 1024);
  unloadVosk(b);
}

TEST(VoskBinding, LoadFailuresGiveTheirSentencesAndLeaveNothingLoaded) {
  systest::TempFolder empty;
  EXPECT_FALSE(hasVoskLibrary(empty.str()));
  EXPECT_TRUE(hasVoskLibrary(speechFolder()));
  struct Case {
    std::string folder, model, sentence;
  } cases[] = {
      {empty.str(), unpackedModel(), "the speech engine (libvosk.dll) could not be loaded (error 2)"},
      {"speech", unpackedModel(), "the speech engine (libvosk.dll) could not be loaded (error 22)"},  // never a relative name
      {speechTestFolder("old"), unpackedModel(), "the speech engine (libvosk.dll) is not the expected version"},
      {speechFolder(), empty.str(), "the speech model could not be loaded"},
  };
  for (const Case& c : cases) {
    VoskBinding b;
    std::string error;
    EXPECT_FALSE(loadVosk(b, c.folder, c.model, &error)) << c.folder;
    EXPECT_EQ(error, c.sentence);
    EXPECT_EQ(b.library, nullptr);
    EXPECT_EQ(b.model, nullptr);
    EXPECT_EQ(b.recognizer, nullptr);
    unloadVosk(b);  // harmless on an unloaded binding
  }
}

TEST(VoskBinding, HearsSpokenWordsAndAGrammarOfTheBibleVocabulary) {
  VoskBinding b;
  std::string error;
  ASSERT_TRUE(loadVosk(b, speechFolder(), unpackedModel(), &error)) << error;
  const std::string heard = finalTexts(b, spokenChunks("for God so loved the world"));
  for (const char* w : {"god", "loved", "world"}) EXPECT_NE(heard.find(w), std::string::npos) << heard;

  const std::vector<std::string> vocabulary = {"genesis", "exodus", "matthew", "mark",  "luke",    "john",
                                               "romans",  "one",    "two",     "three", "sixteen", "chapter", "verse"};
  ASSERT_TRUE(setVoskPhrases(b, vocabulary));
  const std::string reference = finalTexts(b, spokenChunks("John three sixteen"));
  EXPECT_NE(reference.find("john three sixteen"), std::string::npos) << reference;

  ASSERT_TRUE(setVoskPhrases(b, {}));  // every word again
  const std::string again = finalTexts(b, spokenChunks("for God so loved the world"));
  EXPECT_NE(again.find("world"), std::string::npos) << again;
  unloadVosk(b);
  unloadVosk(b);
  EXPECT_FALSE(feedVosk(b, nullptr, 0, nullptr));
}

TEST(VoskBinding, ALibraryWithoutTheOptionalEntryPointsLoadsAndKeepsItsRecogniserForPhrases) {
  VoskBinding b;
  std::string error;
  ASSERT_TRUE(loadVosk(b, speechTestFolder("plain"), unpackedModel(), &error)) << error;
  EXPECT_EQ(b.vosk_recognizer_new_grm, nullptr);
  void* before = b.recognizer;
  EXPECT_FALSE(setVoskPhrases(b, {"john"}));
  EXPECT_EQ(b.recognizer, before);
  unloadVosk(b);
}

TEST(VoskBinding, GrammarAndAnswerTexts) {
  EXPECT_EQ(voskGrammar({"john", "three sixteen"}), R"(["john","three sixteen","[unk]"])");
  EXPECT_EQ(voskGrammar({"\xC3\xA9glise"}), "[\"\xC3\xA9glise\",\"[unk]\"]");  // raw UTF-8, not escaped
  EXPECT_THROW(voskGrammar({"\xFF"}), std::exception);
  EXPECT_EQ(jsonTextString(R"({"text": "hello world"})", "text"), "hello world");
  EXPECT_EQ(jsonTextString(R"({"text": ""})", "text"), "");
  EXPECT_EQ(jsonTextString(R"({"text": 3})", "text"), "");
  EXPECT_EQ(jsonTextString(R"({"text": "x")", "text"), "");
  EXPECT_EQ(jsonTextString(R"(["text"])", "text"), "");
  EXPECT_EQ(jsonTextString(nullptr, "partial"), "");
}

}  // namespace
}  // namespace tavonel::speech
