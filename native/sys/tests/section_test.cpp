#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "sys/process.h"
#include "sys/section.h"

namespace {

std::string uniqueName(const char* tag) {
  return std::string("tv-test-") + tag + "-" + std::to_string(getpid());
}

// One object seen as its creator and as a peer that opened it by name: two mappings, or none when either fails.
std::pair<std::shared_ptr<sys::Section>, std::shared_ptr<sys::Section>> createdAndOpened(const std::string& name) {
  auto created = sys::createSection(name, 64);
  if (!created) return {};
  auto opened = sys::openSection(name, 64, true);
  if (!opened) return {};
  return {*created, *opened};
}

TEST(Section, CreateIsExclusivePrivateAndZeroed) {
  auto name = uniqueName("excl");
  auto a = sys::createSection("Local\\" + name, 4096);
  ASSERT_TRUE(a) << a.error;
  EXPECT_EQ((*a)->osName(), "Local\\" + name);
  for (uint64_t i = 0; i < 4096; ++i) ASSERT_EQ((*a)->data()[i], 0);

  struct stat st{};
  int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  fstat(fd, &st);
  close(fd);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto b = sys::createSection(name, 4096);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error, "shared memory name already in use");
  // The refused creation leaves the first one's contents alone.
  (*a)->put32(0, 0xABCD);
  auto c = sys::openSection(name, 4096, false);
  ASSERT_TRUE(c) << c.error;
  EXPECT_EQ((*c)->load32(0), 0xABCDu);
}

TEST(Section, OpenChecksSizeAndNameIsReleasedWithCreator) {
  auto name = uniqueName("life");
  {
    auto a = sys::createSection(name, 128);
    ASSERT_TRUE(a);
    EXPECT_FALSE(sys::openSection(name, 256, false));
    auto r = sys::openSection(name, 128, true);
    ASSERT_TRUE(r);
    (*r)->store32(4, 7);
    EXPECT_EQ((*a)->load32(4), 7u);
  }
  auto gone = sys::openSection(name, 0, false);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error, "No such file or directory (os error 2)");
}

TEST(Section, NamesThatCannotBeObjectsAreRefused) {
  EXPECT_EQ(sys::posixSectionName("Local\\abc"), "/abc");
  EXPECT_EQ(sys::posixSectionName("a/b"), "");
  EXPECT_EQ(sys::posixSectionName(std::string(255, 'x')), "");
  EXPECT_FALSE(sys::createSection("bad/name", 64));
}

// A waiter on one mapping is woken by a store and wake through another mapping of the same object (as a
// waiter in another process is), long before its bound; an unwoken wait ends at its bound, and a word that
// has already moved on is not waited for at all.
TEST(Section, WaitersOnAWordAreWokenThroughAnyMapping) {
  auto [a, b] = createdAndOpened(uniqueName("wake"));
  ASSERT_TRUE(a && b);
  ASSERT_NE(a->data(), b->data());
  std::atomic<bool> woke{false};
  std::thread waiter([&, b = b] {
    while (b->load32(16) == 0) b->wait32(16, 0, std::chrono::seconds(120));
    woke = true;
  });
  a->store32(16, 1);
  a->wake32(16);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!woke && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(woke) << "the waiter was not woken";
  waiter.join();

  const auto t0 = std::chrono::steady_clock::now();
  b->wait32(16, 1, std::chrono::milliseconds(20));  // nobody wakes it
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(15));
  b->wait32(16, 7, std::chrono::seconds(120));  // the word is not 7: no wait
}

}  // namespace

TEST(Section, CreatorOnlyReleasesItsOwnName) {
  auto name = uniqueName("renamed");
  auto [old, peer] = createdAndOpened(name);
  ASSERT_TRUE(old && peer);
  EXPECT_TRUE(peer->stillNamed());
  sys::unlinkSection(name);  // swept, then made again by someone else
  EXPECT_FALSE(peer->stillNamed());
  auto fresh = sys::createSection(name, 64);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(old->stillNamed());
  EXPECT_TRUE((*fresh)->stillNamed());
  old.reset();
  EXPECT_TRUE(sys::openSection(name, 64, false));  // the new object keeps its name
}

namespace {

TEST(Section, FamilySweepRemovesOnlyTheBaseAndItsDashedNames) {
  std::string base = "tv-test-fam-" + std::to_string(getpid());
  std::vector<std::string> family{base, base + "-fd", base + "-ao", base + "-pv3"};
  std::vector<std::string> others{base + "x", base + "0-fd"};
  std::vector<int> fds;
  for (auto& n : family) fds.push_back(shm_open(("/" + n).c_str(), O_CREAT | O_RDWR, 0600));
  for (auto& n : others) fds.push_back(shm_open(("/" + n).c_str(), O_CREAT | O_RDWR, 0600));
  for (int fd : fds) close(fd);
  EXPECT_EQ(sys::unlinkSectionFamily("Local\\" + base), 4);
  for (auto& n : family) EXPECT_LT(shm_open(("/" + n).c_str(), O_RDONLY, 0), 0) << n;
  for (auto& n : others) {
    int fd = shm_open(("/" + n).c_str(), O_RDONLY, 0);
    EXPECT_GE(fd, 0) << n;
    if (fd >= 0) close(fd);
    shm_unlink(("/" + n).c_str());
  }
}

TEST(Section, DeadEnginesSectionsAreSweptAndLiveOnesKept) {
  // A process that has ended and been waited for: its id names no live process.
  auto gone = sys::spawn({"/bin/true"}, {});
  ASSERT_TRUE(gone);
  ASSERT_TRUE((*gone)->waitFor(std::chrono::seconds(10)));
  const std::string prefix = "tvn-sweep-" + std::to_string(getpid()) + "x";
  const std::string dead = prefix + std::to_string((*gone)->pid()), live = prefix + std::to_string(getppid());
  const std::vector<std::string> names{dead, dead + "-ao", dead + "-pv1", live, live + "-ao", prefix + "12ab"};
  for (const auto& n : names) close(shm_open(("/" + n).c_str(), O_CREAT | O_RDWR, 0600));
  EXPECT_EQ(sys::sweepDeadEngineSections(prefix), 3);
  for (const auto& n : names) {
    const int fd = shm_open(("/" + n).c_str(), O_RDONLY, 0);
    EXPECT_EQ(fd >= 0, n.rfind(dead, 0) != 0) << n;
    if (fd >= 0) close(fd), shm_unlink(("/" + n).c_str());
  }
}

}  // namespace
