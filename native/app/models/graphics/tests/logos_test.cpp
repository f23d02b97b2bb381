/*
 * Checks reading logo files, importing them and finding their first frame by URL. readLogo is
 * tested on bytes in memory. The import test writes real files into a temporary folder and points
 * the logo folders there with setLogoFolders. That setting is shared by the whole process, so it
 * is cleared when the test's folder object is destroyed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/graphics/logos.h"
#include "sys/tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace tavonel::gfx;

// The logo folders are set back to none when the test's folder goes.
struct Folder : systest::TempFolder {
  // A derived destructor runs before its base's, so the folder setting is dropped first. Without
  // this, later tests would still see folders of this one.
  ~Folder() { setLogoFolders({}); }
};

// A signature line, then the JSON. One frame is a data URL and the other is bare base64, so both
// ways of writing a frame have to be accepted.
const std::string kLogo = "TVLOGO1\n" + nlohmann::json{{"name", "Bug"}, {"fps", 30}, {"width", 4}, {"height", 2},
                                                       {"frames", {"data:image/png;base64,AAEC", "AwQF"}}}
                                           .dump();

TEST(LogoFiles, SayWhyAFileIsNoUsableLogo) {
  // The newline belongs to the signature: "TVLOGO1{}" is not recognised at all, while the rows
  // with the newline get as far as the JSON and fail there. A graphic template has its own
  // message, because it shares the extension.
  const std::pair<std::string, std::string> cases[] = {
      {"TVNT1xxxx", "This .tavo file is a graphic template, not a logo. Import it in Graphics \xe2\x86\x92 Library."},
      {"PK\x03\x04", "This is not a Tavonel file (only .tavo files made by Tavonel Crestwork can be used)."},
      {"TVLOGO1{}", "This is not a Tavonel file (only .tavo files made by Tavonel Crestwork can be used)."},
      {"TVLOGO1\n{\"frames\": [", "The logo file is damaged: its description could not be read."},
      {"TVLOGO1\n{\"frames\": []}", "The logo file is damaged: it has no frames."},
      {"TVLOGO1\n{\"frames\": [7]}", "The logo file is damaged: one of its frames is not a picture."},
      {"TVLOGO1\n{\"frames\": [\"!!\"]}", "The logo file is damaged: its first frame is empty."},
  };
  for (const auto& [bytes, why] : cases) {
    Logo logo;
    EXPECT_EQ(readLogo(bytes, logo), why) << bytes;
  }
  Logo logo;
  // An empty text means success.
  EXPECT_EQ(readLogo(kLogo, logo), "");
  EXPECT_EQ(logo.name, "Bug");
  EXPECT_EQ(logo.frames.size(), 2u);
  EXPECT_EQ(logo.width, 4);
}

TEST(LogoFiles, ImportCopiesIntoTheFirstFolderAndTheFirstFrameIsFoundByUrl) {
  Folder f;
  const fs::path file = f.write("bug.tavo", kLogo);
  // With no folder set, a good file fails on the folder, but a missing or empty one still fails on
  // reading: the file is read before the folder is looked at.
  setLogoFolders({});
  EXPECT_EQ(importLogo(file).error, "The logos folder is not set.");
  EXPECT_EQ(importLogo(f.path / "missing.tavo").error, "The file could not be read.");
  EXPECT_EQ(importLogo(f.write("empty.tavo", "")).error, "The file could not be read.");

  // Neither folder has been made yet, and the import still has to succeed.
  setLogoFolders({(f.path / "logos").string(), (f.path / "other").string()});
  const LogoImport a = importLogo(file);
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.name, "Bug");
  EXPECT_EQ(a.frameCount, 2);
  EXPECT_DOUBLE_EQ(a.fps, 30);
  // What follows the prefix is the stored name, which is also the file's name without its
  // extension.
  const std::string name = a.url.substr(std::string(kLogoUrlPrefix).size());
  EXPECT_TRUE(fs::exists(f.path / "logos" / (name + ".tavo")));
  EXPECT_EQ(importLogo(file).url, a.url);  // the same file keeps its stored name

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(logoFirstFrame(a.url, bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 1, 2}));
  // A frame part after the name is accepted, though this logo has just two frames.
  EXPECT_TRUE(logoFirstFrame(a.url + "/frame/3", bytes));
  // Among these are the name with one character more, the name with one fewer and an address
  // without the logo prefix. None of them may lead to a file.
  for (const std::string& bad : {a.url + "x", a.url.substr(0, a.url.size() - 1), std::string(kLogoUrlPrefix) + "ABCDEF0123456789ABCD",
                                 std::string(kLogoUrlPrefix) + "00000000000000000000", std::string("data:,x")})
    EXPECT_FALSE(logoFirstFrame(bad, bytes)) << bad;

  // A logo in the second folder is found too.
  fs::create_directories(f.path / "other");
  // The copy gets a name that the first folder does not have, so the lookup has to go on to the
  // second.
  fs::copy_file(f.path / "logos" / (name + ".tavo"), f.path / "other" / "0123456789abcdef0123.tavo");
  EXPECT_TRUE(logoFirstFrame(std::string(kLogoUrlPrefix) + "0123456789abcdef0123", bytes));
}

}  // namespace
