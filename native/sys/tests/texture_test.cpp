/*
 * Exercises shared textures end to end through real shared memory objects: one side creates a
 * texture, and an opener, in this process or a forked child, reaches the same bytes by id alone.
 * The tests then follow what outlives what: the name goes with its creator, a mapping outlasts the
 * name, and lent handles and open mappings keep a texture in use. Some tests plant objects under
 * chosen names to stand for crashed processes, so they depend on how an id is built from pid and
 * serial.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "sys/texture.h"

namespace {

// Opens without O_CREAT and without going through openSharedTexture, so asking neither makes the
// object nor changes the counts in its header.
bool nameExists(uint64_t id) {
  int fd = shm_open(("/" + sys::sharedTextureName(id)).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Width 16, height 8, format 28, one array layer, rows of 64 bytes and so 64 * 8 = 512 bytes of
// picture; the loops and size cases below rely on these numbers.
sys::SharedTextureInfo info16() { return sys::SharedTextureInfo{16, 8, 28, 1, 64, 64 * 8}; }

TEST(SharedTexture, IdNamesTheObjectAndAnotherProcessReadsIt) {
  auto t = sys::createSharedTexture(info16());
  ASSERT_TRUE(t) << t.error;
  uint64_t id = (*t)->id();
  EXPECT_EQ(id >> 32, static_cast<uint64_t>(getpid()));
  EXPECT_EQ(sys::sharedTextureName(id),
            "tavonel-" + std::to_string(geteuid()) + "-tex-" + std::to_string(getpid()) + "-" +
                std::to_string(id & 0xffffffffu));
  // The pattern wraps at 256, so byte 37 holds 259 - 256 = 3. Byte 0 holds 0, which lets the
  // child's later 0xEE be told from it.
  for (int i = 0; i < 64 * 8; ++i) (*t)->data()[i] = static_cast<uint8_t>(i * 7);

  pid_t child = fork();
  if (child == 0) {
    // The other process knows only the decimal id.
    auto o = sys::openSharedTexture(std::stoull(std::to_string(id)));
    int ok = o && (*o)->info().width == 16 && (*o)->info().height == 8 && (*o)->info().rowPitch == 64 &&
             !(*o)->creator();
    for (int i = 0; ok && i < 64 * 8; ++i) ok = (*o)->data()[i] == static_cast<uint8_t>(i * 7);
    if (ok) (*o)->data()[0] = 0xEE;  // writes land in the same picture
    // The verdict travels as the exit status, since a failed expectation in the child would not
    // reach the parent's results. _exit also keeps the child from running the destructors of its
    // copy of the creator's texture.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ((*t)->data()[0], 0xEE);
}

TEST(SharedTexture, CreatorUnlinksAndOthersKeepTheirMapping) {
  auto t = sys::createSharedTexture(info16());
  ASSERT_TRUE(t) << t.error;
  uint64_t id = (*t)->id();
  auto o = sys::openSharedTexture(id);
  ASSERT_TRUE(o) << o.error;
  (*t)->data()[5] = 42;
  // Drops the creator's only reference, so its destructor runs here while the opener still holds
  // its mapping.
  t.value.reset();
  EXPECT_FALSE(nameExists(id));
  EXPECT_EQ((*o)->data()[5], 42);
  EXPECT_FALSE(sys::openSharedTexture(id));
}

// The creator's note of its last picture reaches an opener of the same object; a note that does not
// fit the texture reads as the whole texture.
TEST(SharedTexture, PictureNoteReachesAnOpener) {
  auto t = sys::createSharedTexture(info16());
  ASSERT_TRUE(t) << t.error;
  auto o = sys::openSharedTexture((*t)->id());
  ASSERT_TRUE(o) << o.error;
  sys::PictureNote fresh = sys::pictureNote(**o);
  EXPECT_EQ(fresh.width, 0u);
  EXPECT_EQ(fresh.stamp, 0u);
  struct Case {
    uint32_t w, h;
    uint64_t stamp;
    uint32_t readW, readH;
  };
  // Against the 16x8 texture, 17 is too wide, 9 too high and 0 is no size, so those three read
  // back as 0x0. Format and stamp must come through even when the size is dropped.
  for (const Case& c : {Case{10, 6, 0x1234567890ull, 10, 6}, Case{16, 8, 1, 16, 8}, Case{17, 8, 2, 0, 0},
                        Case{10, 9, 3, 0, 0}, Case{0, 8, 0, 0, 0}}) {
    sys::notePicture(**t, sys::PictureNote{c.w, c.h, c.stamp, c.w + 70});
    const sys::PictureNote n = sys::pictureNote(**o);
    EXPECT_EQ(n.format, c.w + 70);
    EXPECT_EQ(n.width, c.readW) << c.w << "x" << c.h;
    EXPECT_EQ(n.height, c.readH) << c.w << "x" << c.h;
    EXPECT_EQ(n.stamp, c.stamp);
  }
}

TEST(SharedTexture, HandlesAreCountedAndUnknownIdsAreNoOps) {
  auto t = sys::createSharedTexture(info16());
  ASSERT_TRUE(t) << t.error;
  uint64_t id = (*t)->id();
  EXPECT_FALSE(sys::closeSharedHandle(0));
  // The creator's own mapping is not a hold: only holdSharedHandle puts an entry in the table that
  // closeSharedHandle takes from.
  EXPECT_FALSE(sys::closeSharedHandle(id));  // held by nobody yet
  EXPECT_FALSE(sys::closeSharedHandle(id + 1000));
  ASSERT_TRUE(sys::holdSharedHandle(id));
  ASSERT_TRUE(sys::holdSharedHandle(id));
  EXPECT_EQ(sys::sharedHandleCount(id), 2);
  EXPECT_TRUE(sys::closeSharedHandle(id));
  EXPECT_TRUE(sys::closeSharedHandle(id));
  EXPECT_FALSE(sys::closeSharedHandle(id));
  EXPECT_EQ(sys::sharedHandleCount(id), 0);
  EXPECT_TRUE(nameExists(id));  // dropping handles never unlinks the creator's texture
  EXPECT_FALSE(sys::holdSharedHandle(0));
  EXPECT_FALSE(sys::openSharedTexture(0));
}

TEST(SharedTexture, LentHandlesAreTakenOverByAnOpenOrGivenBack) {
  auto t = sys::createSharedTexture(info16());
  ASSERT_TRUE(t) << t.error;
  EXPECT_FALSE(sys::sharedTextureInUse(**t));
  uint64_t id = sys::lendSharedTexture(**t);
  EXPECT_EQ(id, (*t)->id());
  EXPECT_TRUE(sys::sharedTextureInUse(**t));

  // Another process opens it by id: the lent handle is taken over, and the mapping keeps the texture in
  // use until that process lets go of it.
  int ready[2], done[2];
  // Two pipes keep the processes in step: the child reports on ready after opening and again after
  // letting go, and waits on done in between, so each check of the counts sees a settled state.
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  if (child == 0) {
    auto o = sys::openSharedTexture(id);
    char c = o ? 1 : 0;
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(done[0], &c, 1) != 1) _exit(3);
    // Overwriting the result destroys the opened texture, which takes its mapping off the count.
    // It has to happen by hand because _exit runs no destructors.
    o = decltype(o)::fail("let go");
    if (write(ready[1], &c, 1) != 1) _exit(4);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 1);
  // The open turned the lent handle into a mapping: lent went from 1 to 0 and the mapping count
  // from 0 to 1, so the texture stays in use without a gap.
  EXPECT_EQ(sys::sharedTextureLentHandles(**t), 0u);
  EXPECT_TRUE(sys::sharedTextureInUse(**t));
  ASSERT_EQ(write(done[1], &c, 1), 1);
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_FALSE(sys::sharedTextureInUse(**t));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);

  // A handle given back unopened frees the texture too; a second give-back finds nothing to give.
  auto u = sys::createSharedTexture(info16());
  ASSERT_TRUE(u);
  uint64_t uid = sys::lendSharedTexture(**u);
  EXPECT_TRUE(sys::returnSharedHandle(uid));
  EXPECT_FALSE(sys::returnSharedHandle(uid));
  EXPECT_FALSE(sys::sharedTextureInUse(**u));
  EXPECT_FALSE(sys::returnSharedHandle(0));
  EXPECT_FALSE(sys::returnSharedHandle(uid + 1000));
}

TEST(SharedTexture, NamesLeftByACrashedProcessAreSkipped) {
  auto first = sys::createSharedTexture(info16());
  ASSERT_TRUE(first) << first.error;
  // Serials go up by one with each creation, so this is the id the next createSharedTexture tries
  // first.
  uint64_t next = (*first)->id() + 1;
  // A stale object under the next name, as a dead process with our pid would have left it.
  int fd = shm_open(("/" + sys::sharedTextureName(next)).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  auto t = sys::createSharedTexture(info16());
  // Unlinked before the assertion, so a failed creation does not leave the planted name behind.
  shm_unlink(("/" + sys::sharedTextureName(next)).c_str());
  ASSERT_TRUE(t) << t.error;
  EXPECT_NE((*t)->id(), next);
}

TEST(SharedTexture, SweepRemovesOnlyNamesOfDeadProcesses) {
  auto mine = sys::createSharedTexture(info16());
  ASSERT_TRUE(mine) << mine.error;
  // pid 99999999 cannot run (beyond the kernel's pid range).
  uint64_t dead = (99999999ull << 32) | 7;
  int fd = shm_open(("/" + sys::sharedTextureName(dead)).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  // At least one, not exactly one: the sweep covers all of this user's texture names, and other
  // dead processes may have left some too.
  EXPECT_GE(sys::sweepStaleSharedTextures(), 1);
  EXPECT_FALSE(nameExists(dead));
  EXPECT_TRUE(nameExists((*mine)->id()));
}

TEST(SharedTexture, ObjectIsPrivateToTheUser) {
  auto t = sys::createSharedTexture(info16());
  ASSERT_TRUE(t) << t.error;
  struct stat st{};
  int fd = shm_open(("/" + sys::sharedTextureName((*t)->id())).c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  fstat(fd, &st);
  close(fd);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
