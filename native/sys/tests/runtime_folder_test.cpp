// The private runtime folder: ours is closed up when it was left open, and a system folder open to
// others is passed over for the one in /tmp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "sys/runtime_folder.h"
#include "sys/tests/environment.h"
#include "sys/tests/temp_folder.h"

TEST(RuntimeFolder, IsPrivate) {
  systest::ScopedEnv env{"XDG_RUNTIME_DIR"};
  systest::TempFolder dir;
  ::setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
  ::chmod(dir.path.c_str(), 0700);
  std::filesystem::create_directory(dir.path / "tavonel");
  ::chmod((dir.path / "tavonel").c_str(), 0755);  // our folder left open is closed up
  auto f = sys::runtimeFolder();
  ASSERT_TRUE(f) << f.error;
  EXPECT_EQ(*f, dir.path / "tavonel");
  struct stat st {};
  ASSERT_EQ(::stat(f->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  // A system runtime folder open to others is not used at all.
  ::chmod(dir.path.c_str(), 0755);
  auto other = sys::runtimeFolder();
  ASSERT_TRUE(other) << other.error;
  EXPECT_EQ(*other, std::filesystem::path("/tmp/tavonel-" + std::to_string(::geteuid())));
}
