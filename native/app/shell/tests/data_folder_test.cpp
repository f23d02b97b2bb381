/*
 * Checks how the data folder is chosen and how its path becomes the instance key. chooseDataFolder
 * takes the override, the program's folder and the config folder as arguments, so its order of
 * preference can be tested without touching the environment; setUpDataFolder works on the real
 * environment and exports its result there. Environment variables belong to the whole process, so
 * the tests that change them first name them in a ScopedEnv. The key tests compare with fixed
 * hashes and with a second implementation of the hash.
 */
#include "app/shell/data_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "sys/tests/environment.h"
#include "sys/tests/temp_folder.h"
#include "app/shell/text.h"

namespace tavonel {
namespace {

TEST(DataFolder, OverrideThenBuildTreeThenUserFolder) {
  systest::TempFolder dir;
  auto tree = dir.path / "tree";
  std::filesystem::create_directories(tree / "build" / "Release");
  std::filesystem::create_directories(dir.path / "elsewhere" / "build" / "bin");
  systest::writeFile(tree / "CMakeLists.txt", "");

  // The program may sit below the build folder or, as in the next check, in it; both give the same
  // development folder.
  EXPECT_EQ(chooseDataFolder("", tree / "build" / "Release", "/home/u/.config"), tree / "build" / "appdata-dev");
  EXPECT_EQ(chooseDataFolder("", tree / "build", "/home/u/.config"), tree / "build" / "appdata-dev");
  // A "build" folder without a CMakeLists.txt beside it is no build tree.
  EXPECT_EQ(chooseDataFolder("", dir.path / "elsewhere" / "build" / "bin", "/home/u/.config"),
            std::filesystem::path("/home/u/.config/Tavonel/native"));
  // With no config folder known, the result is a relative path.
  EXPECT_EQ(chooseDataFolder("", "/usr/bin", ""), std::filesystem::path("Tavonel/native"));
  // The override wins even though this program folder lies in a build tree.
  EXPECT_EQ(chooseDataFolder("/srv/show", tree / "build" / "Release", "/home/u/.config"),
            std::filesystem::path("/srv/show"));
  // Used as it stands: no normalisation.
  EXPECT_EQ(chooseDataFolder("rel/../x/", "/usr/bin", ""), std::filesystem::path("rel/../x/"));
}

TEST(DataFolder, TestsRunFromTheBuildTreeUseItsDevelopmentFolder) {
  // The build script puts this test program in native/build/linux/bin of the source tree.
  if (exeFolder().string().find("/native/build/") == std::string::npos) GTEST_SKIP() << "built outside the tree";
  auto dev = devDataFolder(exeFolder());
  ASSERT_FALSE(dev.empty());
  EXPECT_EQ(dev.filename(), "appdata-dev");
  // Two levels above appdata-dev is the folder that holds build, where the CMakeLists.txt marks a
  // source tree.
  EXPECT_TRUE(std::filesystem::exists(dev.parent_path().parent_path() / "CMakeLists.txt"));
}

TEST(DataFolder, SetUpExportsTheChoiceToChildren) {
  systest::ScopedEnv env{"TAVONEL_DATA_DIR"};
  ::setenv("TAVONEL_DATA_DIR", "/tmp/tavonel-export-check", 1);
  EXPECT_EQ(setUpDataFolder(), std::filesystem::path("/tmp/tavonel-export-check"));
  ::unsetenv("TAVONEL_DATA_DIR");
  // With the variable unset the choice is made afresh and written to the environment, from which
  // child processes inherit it.
  auto chosen = setUpDataFolder();
  ASSERT_NE(std::getenv("TAVONEL_DATA_DIR"), nullptr);
  EXPECT_EQ(std::string(std::getenv("TAVONEL_DATA_DIR")), chosen.string());
  // The override is passed as empty because the variable by now holds the exported choice.
  EXPECT_EQ(chosen, chooseDataFolder("", exeFolder(), userConfigFolder()));
}

TEST(DataFolder, UserFolderFollowsXdg) {
  systest::ScopedEnv env{"XDG_CONFIG_HOME", "HOME"};
  ::setenv("XDG_CONFIG_HOME", "/x/conf", 1);
  EXPECT_EQ(userConfigFolder(), std::filesystem::path("/x/conf"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  ::setenv("HOME", "/home/someone", 1);
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and HOME decides.
  EXPECT_EQ(userConfigFolder(), std::filesystem::path("/home/someone/.config"));
}

// FNV-1a 64 over the UTF-16 little-endian units, written out for the check.
uint64_t referenceFnv(const std::u16string& s) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (char16_t u : s) {
    // The shift takes the low byte first whatever the machine's byte order: "a" is 0x0061 and
    // feeds in 0x61, then 0x00.
    for (int b = 0; b < 2; ++b) {
      h ^= static_cast<uint8_t>(u >> (8 * b));
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

TEST(InstanceKey, NameHashIsFnv1aOverTheUtf16Units) {
  // With no input the hash is its starting value, 0xcbf29ce484222325 in decimal.
  EXPECT_EQ(instanceNameHash(u""), 14695981039346656037ull);
  EXPECT_EQ(instanceNameHash(u"a"), 620337896427418084ull);
  EXPECT_EQ(instanceNameHash(u"Local"), 8318358359710573752ull) << "no folding of its own";
  // A letter beyond the basic plane is hashed as its two surrogate units.
  EXPECT_EQ(instanceNameHash(u"\u00e9\U0001F600"), 15623470153636321143ull);
}

TEST(InstanceKey, HashOfTheLowerCasedFolder) {
  EXPECT_EQ(instanceKey(""), "14695981039346656037");
  EXPECT_EQ(instanceKey("/srv/show"), std::to_string(referenceFnv(u"/srv/show")));
  EXPECT_EQ(instanceKey("C:\\Show"), instanceKey("c:\\show"));
  // Lower-casing reaches beyond ASCII: the first path has a capital and a small accented e, the
  // second two small ones.
  EXPECT_EQ(instanceKey("/Srv/\xC3\x89t\xC3\xA9"), instanceKey("/srv/\xC3\xA9t\xC3\xA9"));
  // The path is not normalised, so one folder spelled in two ways has two keys.
  EXPECT_NE(instanceKey("C:\\Show"), instanceKey("C:\\Show\\"));
  EXPECT_NE(instanceKey("/srv/show"), instanceKey("srv/show"));
  // Decimal without leading zeros.
  std::string k = instanceKey("/srv/show");
  EXPECT_NE(k[0], '0');
  EXPECT_EQ(k.find_first_not_of("0123456789"), std::string::npos);
}

}  // namespace
}  // namespace tavonel
