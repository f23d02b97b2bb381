// The model catalogue's files and the unpacking of the model archive with the system's tar.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "app/services/speech/speech.h"
#include "app/services/speech/tests/speech_fixture.h"

namespace tavonel::speech {
namespace {

namespace fs = std::filesystem;
using namespace test;

TEST(SpeechModels, UnpackingRenamesAWholeModelIntoPlaceOrLeavesNothing) {
  systest::TempFolder f;
  std::string error;
  ASSERT_TRUE(untarModel(modelArchive(), f.str(), &error)) << error;
  EXPECT_TRUE(fs::exists(f.str() + "/" + kVoskModelFolder + "/conf/model.conf"));
  EXPECT_TRUE(fs::exists(f.str() + "/" + kVoskModelFolder + "/am/mdef"));
  // Only the model is left: the unpacking folder is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.str()), fs::directory_iterator()), 1);

  // A cut-off archive: tar's sentence, and no half model under the final name.
  systest::TempFolder g;
  const std::string whole = readFile(modelArchive());
  writeFile(g.str("cut.tar.gz"), whole.substr(0, whole.size() / 2));
  fs::create_directories(g.str("out"));
  EXPECT_FALSE(untarModel(g.str("cut.tar.gz"), g.str("out"), &error));
  EXPECT_EQ(error, "the speech model could not be unpacked (tar exit 2)");
  EXPECT_TRUE(fs::is_empty(g.str("out")));

  writeFile(g.str("junk.tar.gz"), "not an archive at all");
  EXPECT_FALSE(untarModel(g.str("junk.tar.gz"), g.str("out"), &error));
  EXPECT_EQ(error.rfind("the speech model could not be unpacked (tar exit ", 0), 0u) << error;
  EXPECT_TRUE(fs::is_empty(g.str("out")));
}

TEST(SpeechModels, ATarStillRunningAtItsTimeLimitIsStoppedAndCleanedUp) {
  systest::TempFolder f;
  std::string error;
  // A fifo as the archive: tar waits for bytes that never come.
  const std::string fifo = f.str("stuck.tar.gz");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(f.str("out"));
  EXPECT_FALSE(untarModel(fifo, f.str("out"), &error, 300));
  EXPECT_EQ(error, "the speech model could not be unpacked (tar exit 259)");
  EXPECT_TRUE(fs::is_empty(f.str("out")));
}

TEST(SpeechModels, ArchivesAndModelFilesCountOnlyAtTheirExactSizeAndDigest) {
  SpeechModelEntry archive{"vosk", "m.tar.gz", "", 0, "", false};
  systest::TempFolder f;
  writeFile(f.str("m.tar.gz"), "0123456789");
  archive.size = 10;
  archive.sha256 = "84d89877f0d4041efb6bf91a16f0248f2fd573e6af05c19f96bedb9f882f7882";
  EXPECT_TRUE(archiveUsable(f.str("m.tar.gz"), archive));
  archive.sha256[0] = '0';
  EXPECT_FALSE(archiveUsable(f.str("m.tar.gz"), archive));  // right size, changed bytes
  archive.size = 11;
  EXPECT_FALSE(archiveUsable(f.str("m.tar.gz"), archive));

  systest::TempFolder legacy;
  SpeechModelEntry model{"base.en", "ggml-base.en.bin", "", 5, "", false};
  fs::create_directories(f.str("whisper"));
  fs::create_directories(legacy.str("whisper"));
  writeFile(f.str("whisper/ggml-base.en.bin"), "1234");  // a partial copy
  EXPECT_EQ(findWhisperModelFile(f.str(), legacy.str(), model), "");
  writeFile(legacy.str("whisper/ggml-base.en.bin"), "12345");
  EXPECT_EQ(findWhisperModelFile(f.str(), legacy.str(), model), legacy.str("whisper/ggml-base.en.bin"));
}

// A catalogue's sizes and checksums are taken only in range: the largest size there is, which is also
// what a missing file's size once read as, made a missing archive usable and a missing Whisper model
// found. A file that is not there is missing whatever size an entry names.
TEST(SpeechModels, CatalogueSizesAndChecksumsAreTakenOnlyInRangeAndAMissingFileIsMissing) {
  const SpeechCatalogue& builtin = defaultSpeechCatalogue();
  struct Case {
    std::string text;
    uint64_t size;
    std::string sha256;
    size_t refused;
  } cases[] = {
      {R"({"vosk":{"size":18446744073709551615,"sha256":""}})", builtin.vosk.size, builtin.vosk.sha256, 2},
      {R"({"vosk":{"size":0}})", builtin.vosk.size, builtin.vosk.sha256, 1},
      {R"({"vosk":{"size":-5,"sha256":"abc"}})", builtin.vosk.size, builtin.vosk.sha256, 2},
      {R"({"vosk":{"size":10.5}})", builtin.vosk.size, builtin.vosk.sha256, 1},
      {R"({"vosk":{"size":17179869185}})", builtin.vosk.size, builtin.vosk.sha256, 1},
      {R"({"vosk":{"size":10,"sha256":"84D89877F0D4041EFB6BF91A16F0248F2FD573E6AF05C19F96BEDB9F882F7882"}})", 10,
       "84d89877f0d4041efb6bf91a16f0248f2fd573e6af05c19f96bedb9f882f7882", 0},
      {R"({"vosk":{"size":17179869184,"sha256":"84d89877f0d4041efb6bf91a16f0248f2fd573e6af05c19f96bedb9f882f788"}})",
       17179869184u, builtin.vosk.sha256, 1},
  };
  for (const Case& c : cases) {
    SpeechCatalogue cat = builtin;
    std::vector<std::string> refused;
    EXPECT_TRUE(overrideCatalogue(cat, c.text, &refused)) << c.text;
    EXPECT_EQ(cat.vosk.size, c.size) << c.text;
    EXPECT_EQ(cat.vosk.sha256, c.sha256) << c.text;
    EXPECT_EQ(refused.size(), c.refused) << c.text;
    EXPECT_FALSE(archiveUsable("/nonexistent/model.tar.gz", cat.vosk)) << c.text;
  }
  SpeechCatalogue cat = builtin;
  std::vector<std::string> refused;
  overrideCatalogue(cat, R"({"vosk":{"size":18446744073709551615,"sha256":""}})", &refused);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0], "\"vosk\" size 18446744073709551615 is not a size from 1 byte to 16 GiB");
  EXPECT_EQ(refused[1], "\"vosk\" sha256 is not 64 hexadecimal digits");

  // Whatever an entry says, a file that is not there is neither usable nor found.
  systest::TempFolder f;
  for (uint64_t size : {uint64_t{0}, UINT64_MAX}) {
    SpeechModelEntry model{"base.en", "ggml-base.en.bin", "", size, "", false};
    EXPECT_EQ(findWhisperModelFile(f.str(), f.str(), model), "") << size;
    SpeechModelEntry archive{"vosk", "m.tar.gz", "", size, "", false};
    EXPECT_FALSE(archiveUsable(f.str("m.tar.gz"), archive)) << size;
  }
  // An archive whose entry has no checksum is never usable, whatever its size.
  writeFile(f.str("m.tar.gz"), "0123456789");
  EXPECT_FALSE(archiveUsable(f.str("m.tar.gz"), SpeechModelEntry{"vosk", "m.tar.gz", "", 10, "", false}));
}

TEST(SpeechModels, TheCatalogueNamesTheWhisperModelsAndTheArchiveOfThisRecogniser) {
  const SpeechCatalogue& c = defaultSpeechCatalogue();
  ASSERT_EQ(c.whisper.size(), 4u);
  EXPECT_EQ(c.whisper[3].name, "large-v3-turbo");
  EXPECT_TRUE(c.whisper[2].multilingual);
  EXPECT_FALSE(whisperModelByName(c, "vad"));
  EXPECT_FALSE(whisperModelByName(c, "Base.en"));
  // The script's archive is the same byte for byte on every run: the catalogue holds its size and digest.
  EXPECT_EQ(c.vosk.size, fs::file_size(modelArchive()));
  EXPECT_EQ(c.vosk.sha256, archiveSha256());
  EXPECT_EQ(megabytes(c.vosk.size), 29u);
}

}  // namespace
}  // namespace tavonel::speech
