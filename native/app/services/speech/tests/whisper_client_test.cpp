// The Whisper client against the stand-in server (a program of the tests that checks the command line
// and the multipart form it is sent, and misbehaves as a file beside its model asks).
#include "app/services/speech/whisper_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/services/speech/tests/speech_fixture.h"

namespace tavonel::speech {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

struct ServerFixture : ::testing::Test {
  systest::TempFolder dir;
  // A blank and quotes in the path: one argument item whatever the path holds.
  std::string model = dir.str("my \"model\" file.bin");
  std::string vad = dir.str("vad.bin");
  std::string log = dir.str("whisper.log");
  void SetUp() override {
    writeFile(model, "model");
    writeFile(vad, "vad");
  }
  // Replaces the previous mode, so one test can go through several, writing each before it starts
  // a client.
  void mode(const std::string& m) { writeFile(model + ".mode", m); }
  // The fixed 3 is the thread count that the argument test expects after "-t".
  bool start(SpeechServerClient& c, std::string* error, const std::string& language = "auto") {
    return c.start(TAVONEL_FAKE_WHISPER, model, vad, language, 3, log, error);
  }
};

TEST_F(ServerFixture, StartsTheServerWithItsArgumentVectorAndTranscribes) {
  SpeechServerClient c;
  std::string error;
  ASSERT_TRUE(start(c, &error, "de")) << error << "\n" << readFile(log);
  EXPECT_TRUE(c.running());
  const std::string argv = readFile(log);
  // Item i is looked up as argv[i + 1], as argv[0] is the program: "de" is items[9] and so
  // argv[10]. The newline at the end of the search text makes the whole value match, so "3" cannot
  // pass for "32".
  const std::vector<std::string> items = {"-m",      model, "--host", "127.0.0.1", "--port", std::to_string(c.port()),
                                          "-t",      "3",   "-l",     "de",        "-ac",    "768",
                                          "--vad",   "-vm", vad,      "-nt",       "-sns",   "--no-fallback"};
  for (size_t i = 0; i < items.size(); ++i)
    EXPECT_NE(argv.find("argv[" + std::to_string(i + 1) + "]=" + items[i] + "\n"), std::string::npos)
        << "item " << i + 1 << " in\n" << argv;

  std::string text;
  double ms = -1;
  // ms and late start with values the checks below would reject, which proves that transcribe()
  // sets both.
  bool late = true;
  ASSERT_TRUE(c.transcribe(std::vector<int16_t>(1600, 7), &text, &ms, &late, &error)) << error;
  EXPECT_EQ(text, "samples=1600");
  EXPECT_FALSE(late);
  EXPECT_GE(ms, 0);
  EXPECT_DOUBLE_EQ(c.lastRequestMs(), ms);
  // The time and late pointers are optional: null is passed for both here.
  ASSERT_TRUE(c.transcribe({}, &text, nullptr, nullptr, &error)) << error;
  EXPECT_EQ(text, "samples=0") << "an empty stretch still goes as a 44-byte WAV";
  EXPECT_NE(readFile(log).find("inference ok samples=1600\n"), std::string::npos) << "the form was as expected";

  // The file ends in a newline and the expected text does not, so the line end must be gone by the
  // time the caller gets it.
  writeFile(model + ".txt", "For God so loved the world\n");
  ASSERT_TRUE(c.transcribe(std::vector<int16_t>(800), &text, nullptr, nullptr, &error)) << error;
  EXPECT_EQ(text, "For God so loved the world");

  c.stop();
  EXPECT_FALSE(c.running());
  EXPECT_EQ(c.port(), 0);
  // A second stop() must do no harm, and a request after it must fail with a sentence of its own.
  c.stop();
  EXPECT_FALSE(c.transcribe({}, &text, nullptr, nullptr, &error));
  EXPECT_EQ(error, "the speech engine is not running");
}

TEST_F(ServerFixture, StartFailuresGiveTheirSentences) {
  {
    mode("exit");
    SpeechServerClient c;
    std::string error;
    EXPECT_FALSE(start(c, &error));
    EXPECT_EQ(error, "the speech engine stopped (exit 3, see " + log + ")") << "names the log that is written";
    EXPECT_NE(readFile(log).find("failed to load the model"), std::string::npos);
    EXPECT_FALSE(c.running());
  }
  {
    mode("silent");
    SpeechServerClient c;
    // The first limit is for the start, the second for a request. Here the start runs out after
    // 1.5 s; the slow-server test below uses the second.
    c.setLimitsForTests(1500, 1000);
    std::string error;
    EXPECT_FALSE(start(c, &error));
    EXPECT_EQ(error, "the speech engine did not start in time");
    EXPECT_FALSE(c.running());
  }
  {
    SpeechServerClient c;
    std::string error;
    // A folder is given as the program, so it cannot be executed. rfind from position 0 tests the
    // beginning only, which leaves the reason in the brackets open.
    EXPECT_FALSE(c.start(dir.str(), model, vad, "auto", 1, log, &error));
    EXPECT_EQ(error.rfind("the speech engine (whisper-server) could not be started (", 0), 0u) << error;
  }
}

TEST_F(ServerFixture, APortTakenBetweenTheLookAndTheStartIsTriedOnceMore) {
  mode("inuse");
  SpeechServerClient c;
  std::string error;
  ASSERT_TRUE(start(c, &error)) << error;
  EXPECT_TRUE(fs::exists(model + ".inuse-done")) << "the first start did fail";
  EXPECT_NE(readFile(log).find("listening on 127.0.0.1:" + std::to_string(c.port())), std::string::npos);
}

TEST_F(ServerFixture, AnswersOtherThanTextAreFailures) {
  {
    mode("500");
    SpeechServerClient c;
    std::string error, text;
    ASSERT_TRUE(start(c, &error)) << error;
    EXPECT_FALSE(c.transcribe(std::vector<int16_t>(100), &text, nullptr, nullptr, &error));
    EXPECT_EQ(error, "bad audio");
    EXPECT_TRUE(c.running()) << "a refused stretch leaves the server running";
  }
  {
    mode("404");
    SpeechServerClient c;
    std::string error, text;
    ASSERT_TRUE(start(c, &error)) << "any answer on / means the server is up: " << error;
    EXPECT_TRUE(c.transcribe(std::vector<int16_t>(100), &text, nullptr, nullptr, &error)) << error;
  }
  {
    mode("crash");
    SpeechServerClient c;
    std::string error, text;
    ASSERT_TRUE(start(c, &error)) << error;
    // The client has to notice the death by itself: running() turns false without a call to
    // stop().
    EXPECT_FALSE(c.transcribe(std::vector<int16_t>(100), &text, nullptr, nullptr, &error));
    EXPECT_EQ(error, "the speech engine is not running");
    EXPECT_FALSE(c.running());
  }
}

TEST_F(ServerFixture, ASlowServerTimesOutAndTheNextRequestWaitsLonger) {
  // The server takes 4 s against a request limit of 1 s. The limit itself is then recorded as the
  // last request's time, and the next limit is double that, 2000 ms.
  mode("slow 4000");
  SpeechServerClient c;
  c.setLimitsForTests(60000, 1000);
  std::string error, text;
  ASSERT_TRUE(start(c, &error)) << error;
  bool late = false;
  EXPECT_FALSE(c.transcribe(std::vector<int16_t>(100), &text, nullptr, &late, &error));
  EXPECT_TRUE(late);
  EXPECT_EQ(error, "the speech engine timed out after 1 s");
  EXPECT_DOUBLE_EQ(c.lastRequestMs(), 1000);
  EXPECT_EQ(c.nextTimeoutMs(), 2000);
}

TEST(WhisperClient, TheRequestTimeOutFollowsTheLastRequest) {
  // The limit is twice the last request, kept between 30 s and 180 s: 10000 doubles to 20000 and
  // is raised to 30000, while 500000 is cut to 180000. 15000.7 doubles to 30001.4 and loses its
  // fraction.
  const std::vector<std::pair<double, long>> cases = {
      {0, 30000}, {10000, 30000}, {15000.7, 30001}, {20000, 40000}, {90000, 180000}, {500000, 180000}};
  for (const auto& [last, expected] : cases) {
    SpeechServerClient c;
    c.setLastRequestMs(last);
    EXPECT_EQ(c.nextTimeoutMs(), expected) << last;
  }
}

TEST(WhisperClient, ThreadCounts) {
  struct Case {
    int logical, physical, requested, threads;
  };
  // A request of 0 means automatic, where 8 and 16 physical cores both give 6 threads. With 8
  // logical cores, an unknown physical count (0) gives 3, the same as 4 physical. A requested 12
  // is cut to the 8 logical cores, 2 is taken as it is, and 17 is out of range and falls back to
  // the automatic 3.
  const std::vector<Case> cases = {{16, 8, 0, 6}, {8, 4, 0, 3}, {4, 2, 0, 2}, {4, 4, 0, 3}, {2, 1, 0, 1},
                                   {8, 0, 0, 3}, {1, 1, 0, 1}, {0, 0, 0, 1}, {32, 16, 0, 6}, {8, 4, 12, 8},
                                   {8, 4, 2, 2}, {8, 4, 17, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(whisperThreadCount(c.logical, c.physical, c.requested), c.threads)
        << c.logical << "/" << c.physical << "/" << c.requested;
  EXPECT_GE(physicalCoreCount(), 1) << "this machine's cores are readable";
}

TEST(WhisperClient, TheLanguageIsAutoOrACode) {
  // A multilingual model accepts the two- and three-letter lower-case codes here; an empty,
  // upper-case, longer or otherwise odd setting becomes "auto". A model that is not multilingual
  // gets "en" whatever is set.
  const std::vector<std::tuple<bool, std::string, std::string>> cases = {
      {true, "auto", "auto"}, {true, "de", "de"},  {true, "yue", "yue"},       {true, "", "auto"},
      {true, "EN", "auto"},   {true, "abcd", "auto"}, {true, "en -t 99", "auto"}, {true, "e\"n", "auto"},
      {false, "de", "en"},    {false, "auto", "en"}};
  for (const auto& [multilingual, setting, expected] : cases)
    EXPECT_EQ(whisperLanguage(multilingual, setting), expected) << setting;
}

TEST(WhisperClient, WavHeader) {
  const std::string empty = makeWav({});
  ASSERT_EQ(empty.size(), 44u);
  // Two 16-bit samples add 4 bytes to the 44 of the header, hence 48. The second sample is
  // negative to check the sign and the byte order.
  const std::string w = makeWav({1, -2});
  ASSERT_EQ(w.size(), 48u);
  // The length is given because the literal contains zero bytes, at which a plain C string would
  // end.
  const std::string expected("RIFF\x28\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0\x02\0\x10\0data\x04\0\0\0"
                             "\x01\0\xfe\xff",
                             48);
  EXPECT_EQ(w, expected);
  EXPECT_EQ(empty.substr(40, 4), std::string(4, '\0'));
}

}  // namespace
}  // namespace tavonel::speech
