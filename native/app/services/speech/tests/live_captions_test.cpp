// The live captions controller over the real recogniser, with its model fetched from a local server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/net/tests/local_server.h"
#include "app/services/speech/speech.h"
#include "app/services/speech/tests/speech_fixture.h"

namespace tavonel {
namespace {

namespace fs = std::filesystem;
using namespace speech::test;
using net::test::Answer;
using net::test::LocalServer;
using net::test::Seen;

speech::SpeechCatalogue catalogueAt(const std::string& base) {
  speech::SpeechCatalogue c = speech::defaultSpeechCatalogue();
  c.vosk.location = base + "/" + c.vosk.file;
  c.vosk.size = fs::file_size(modelArchive());
  c.vosk.sha256 = archiveSha256();
  return c;
}

struct Rig {
  explicit Rig(net::test::Handler h, std::string vosk = libraryOnlyFolder())
      : server(std::move(h)),
        captions(std::move(vosk), data.str("speech"), legacy.str(), "captions", catalogueAt(server.base())) {}
  systest::TempFolder data, legacy;
  LocalServer server;
  LiveCaptions captions;
  // The frame's part: resume after a download, until the state is reached.
  bool reach(CaptionState s, int seconds = 90) {
    return waitFor([&] {
      captions.resumeAfterDownload();
      return captions.currentState() == s;
    }, seconds);
  }
};

Answer archiveAnswer(const Seen&) { return {200, readFile(modelArchive())}; }

TEST(LiveCaptions, NeedsTheModelThenDownloadsUnpacksListensAndHearsSpeech) {
  Rig r([](const Seen& s) {
    Answer a = archiveAnswer(s);
    a.delayMs = 600;  // long enough to see the download run
    return a;
  });
  r.captions.setEnabled(true);
  r.captions.setEnabled(true);  // a second switch-on starts nothing more
  EXPECT_EQ(r.captions.engineStarts(), 1);
  ASSERT_TRUE(r.reach(CaptionState::ModelNeeded));
  EXPECT_EQ(r.captions.statusText(), "the speech model is not downloaded yet");

  r.captions.downloadModel();
  EXPECT_EQ(r.captions.currentState(), CaptionState::Downloading);
  uint64_t done = 1, total = 0;
  r.captions.downloadProgress(&done, &total);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(total, fs::file_size(modelArchive()));
  r.captions.downloadModel();  // refused while one runs; the frame never waits for it
  r.captions.setEnabled(false);
  EXPECT_EQ(r.captions.currentState(), CaptionState::Downloading);
  r.captions.setEnabled(true);
  ASSERT_TRUE(r.reach(CaptionState::Listening));
  EXPECT_EQ(r.server.seen().size(), 1u);
  EXPECT_TRUE(fs::exists(r.data.str("speech/") + speech::kVoskModelFolder + "/conf/model.conf"));

  const std::vector<float> once = spokenStereo48k("for God so loved the world");
  std::vector<float> said;
  for (int i = 0; i < 3; ++i) said.insert(said.end(), once.begin(), once.end());
  std::string finals;
  // 100 ms a frame as the mixer's tap delivers it, each once the recogniser has taken what it was given:
  // its queue holds only 2 s, and a busy machine would otherwise drop words the test listens for.
  for (size_t at = 0; at < said.size(); at += 9600) {
    r.captions.feedAudio(said.data() + at, std::min<size_t>(9600, said.size() - at));
    waitFor([&] { return r.captions.queuedChunks() == 0; }, 30);
    for (const CaptionResult& c : r.captions.takeResults())
      if (c.final) finals += c.text + " ";
  }
  EXPECT_NEAR(r.captions.inputLevel(), 0.0f, 0.01f);  // the trailing silence
  waitFor([&] {
    for (const CaptionResult& c : r.captions.takeResults())
      if (c.final) finals += c.text + " ";
    return finals.find("world") != std::string::npos;
  }, 30);
  EXPECT_NE(finals.find("god"), std::string::npos) << finals;
  EXPECT_NE(finals.find("world"), std::string::npos) << finals;
  EXPECT_NE(r.captions.heardWords(), "");
  r.captions.setEnabled(false);
  EXPECT_EQ(r.captions.currentState(), CaptionState::Off);
  EXPECT_EQ(r.captions.heardWords(), "");
}

// A fresh machine: nothing downloaded, the model installed beside the recogniser. Captions listen
// without asking the server for anything, and the model is unpacked into the data folder, not beside
// the programs.
TEST(LiveCaptions, TheModelInstalledBesideTheRecogniserNeedsNoDownload) {
  std::atomic<int> asked{0};
  Rig r([&asked](const Seen& s) {
    ++asked;
    return archiveAnswer(s);
  }, speechFolder());
  r.captions.setEnabled(true);
  ASSERT_TRUE(r.reach(CaptionState::Listening)) << r.captions.statusText();
  EXPECT_EQ(asked.load(), 0);
  EXPECT_TRUE(fs::exists(r.data.str("speech/") + speech::kVoskModelFolder + "/conf/model.conf"));
  EXPECT_FALSE(fs::exists(speechFolder() + "/" + speech::kVoskModelFolder));
}

TEST(LiveCaptions, BadDownloadsGiveTheirSentenceAndUnpackNothing) {
  const std::string whole = readFile(modelArchive());
  std::string changed = whole;
  changed[changed.size() / 2] ^= 0x55;
  struct Case {
    const char* what;
    Answer answer;
    std::string sentence;
  } cases[] = {
      {"wrong digest", {200, changed}, "the file's checksum does not match (a damaged or changed download)"},
      {"short body", {200, whole.substr(0, 1000)},
       "the file is cut short (1000 of " + std::to_string(whole.size()) + " bytes)"},
      {"missing", {404, "no such file"}, "the server answered 404"},
      {"oversize", {200, whole + "x"}, "the file is larger than expected"},
  };
  for (const Case& c : cases) {
    Rig r([&c](const Seen&) { return c.answer; });
    r.captions.setEnabled(true);
    ASSERT_TRUE(r.reach(CaptionState::ModelNeeded)) << c.what;
    r.captions.downloadModel();
    ASSERT_TRUE(r.reach(CaptionState::Error)) << c.what;
    EXPECT_EQ(r.captions.statusText(), "the speech model could not be downloaded: " + c.sentence) << c.what;
    EXPECT_TRUE(fs::is_empty(r.data.str("speech"))) << c.what;  // no archive, no part file, no model
  }
}

// Offline, the failure says why in words, not as a number; a download that failed can be asked for
// again, and once the server answers the captions listen.
TEST(LiveCaptions, AFailedDownloadSaysWhyAndCanBeRetried) {
  {
    systest::TempFolder data, legacy;
    LiveCaptions offline(libraryOnlyFolder(), data.str("speech"), legacy.str(), "captions",
                         catalogueAt("http://127.0.0.1:" + std::to_string(net::test::closedPort())));
    offline.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return offline.currentState() == CaptionState::ModelNeeded; }));
    offline.downloadModel();
    ASSERT_TRUE(waitFor([&] { return offline.currentState() == CaptionState::Error; }));
    EXPECT_EQ(offline.statusText(),
              "the speech model could not be downloaded: nothing answered at the server's address; this computer may "
              "be offline or the server down");
  }
  std::atomic<int> asked{0};
  Rig r([&asked](const Seen& s) { return ++asked == 1 ? Answer{503, "busy"} : archiveAnswer(s); });
  r.captions.setEnabled(true);
  ASSERT_TRUE(r.reach(CaptionState::ModelNeeded));
  r.captions.downloadModel();
  ASSERT_TRUE(r.reach(CaptionState::Error));
  EXPECT_EQ(r.captions.statusText(), "the speech model could not be downloaded: the server answered 503");
  r.captions.downloadModel();
  ASSERT_TRUE(r.reach(CaptionState::Listening)) << r.captions.statusText();
  EXPECT_EQ(asked.load(), 2);
}

TEST(LiveCaptions, ADamagedArchiveOnDiskIsNeverUnpackedAndAMissingLibraryIsAnError) {
  Rig r(archiveAnswer);
  fs::create_directories(r.data.str("speech"));
  std::string damaged = readFile(modelArchive());
  damaged[100] ^= 1;  // the right size, other bytes
  writeFile(r.data.str("speech/") + r.captions.catalogue().vosk.file, damaged);
  r.captions.setEnabled(true);
  ASSERT_TRUE(r.reach(CaptionState::ModelNeeded));
  EXPECT_FALSE(fs::exists(r.data.str("speech/") + speech::kVoskModelFolder));

  systest::TempFolder noLibrary;
  Rig bare(archiveAnswer, noLibrary.str());
  bare.captions.setEnabled(true);
  ASSERT_TRUE(bare.reach(CaptionState::Error));
  EXPECT_EQ(bare.captions.statusText(),
            "the speech engine is not installed with this copy of Tavonel (scripts/run.sh builds it into the speech folder beside the program)");
}

TEST(LiveCaptions, SettingsRestartOnceAndWordListsCountChangesOnly) {
  systest::TempFolder noLibrary;
  Rig r(archiveAnswer, noLibrary.str());
  r.captions.applySettings({});  // unchanged: nothing starts
  EXPECT_EQ(r.captions.engineStarts(), 0);
  r.captions.setEnabled(true);
  SpeechSettings s;
  s.language = "pt";
  r.captions.applySettings(s);
  r.captions.applySettings(s);
  EXPECT_EQ(r.captions.engineStarts(), 2);
  r.captions.setWordList({"john", "three"});
  r.captions.setWordList({"john", "three"});
  EXPECT_EQ(r.captions.wordListGeneration(), 1u);
  EXPECT_TRUE(r.captions.takeResults().empty());
  r.captions.downloadWhisper("no such model");  // not in the catalogue: ignored
  EXPECT_NE(r.captions.currentState(), CaptionState::Downloading);
}

}  // namespace
}  // namespace tavonel
