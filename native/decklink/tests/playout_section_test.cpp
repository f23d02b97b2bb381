// The playout section between the main program, the engine and the card's reader: private to the user,
// one writer only, sound in the rings behind the published count, and the two liveness windows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "decklink/playout_section.h"

using namespace tavonel::platform::dl;

namespace {

std::string uniqueName(const char* what) {
  static int n = 0;
  return std::string("tavonel-test-dl-") + what + "-" + std::to_string(getpid()) + "-" + std::to_string(++n);
}

TEST(PlayoutSection, WriterMakesAPrivateSectionAndRefusesASecondWriter) {
  const std::string name = uniqueName("w");
  auto first = PlayoutWriter::open(name);
  ASSERT_TRUE(first) << first.error;
  struct stat st{};
  ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(uint64_t(st.st_size), kPlayoutSectionBytes);
  sys::Section& s = (*first)->section();
  EXPECT_EQ(std::memcmp(s.data(), "TVDL", 4), 0);
  EXPECT_EQ(s.load32(kHeadVersion), 2u);

  auto second = PlayoutWriter::open(name);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error, kPlayoutInUse);

  // A reader joins the same section; once the first writer is gone another may write.
  auto reader = PlayoutReader::open(name);
  ASSERT_TRUE(reader) << reader.error;
  EXPECT_FALSE((*reader)->wrongVersion());
  first->reset();
  auto again = PlayoutWriter::open(name);
  ASSERT_TRUE(again) << again.error;
}

TEST(PlayoutSection, WriterJoinsTheSectionAReaderMadeAndKeepsItsSoundCount) {
  const std::string name = uniqueName("r");
  auto reader = PlayoutReader::open(name);
  ASSERT_TRUE(reader) << reader.error;
  EXPECT_FALSE((*reader)->wrongVersion());  // no magic yet: the reader waits
  (*reader)->store(kHeadSoundCount, 100'000);
  auto writer = PlayoutWriter::open(name);
  ASSERT_TRUE(writer) << writer.error;
  EXPECT_EQ((*writer)->soundCounter(), 100'000u);
  std::vector<float> block(10 * 2, 0.5f);
  (*writer)->writeSound(block.data(), 2, 10, false);
  EXPECT_EQ((*reader)->load(kHeadSoundCount), 100'002u);
  EXPECT_EQ((*reader)->stereoRing()[(100'000 % kSoundRingFrames) * 2], 16384);
}

// The name stays with the writer: a run that made the section and ends first must not take the section
// away from the engine and the next run; the writer's close removes it.
TEST(PlayoutSection, TheNameOutlivesTheReaderThatMadeItWhileTheWriterWorks) {
  const std::string name = uniqueName("n");
  const std::string path = "/dev/shm/" + name;
  auto reader = PlayoutReader::open(name);
  ASSERT_TRUE(reader) << reader.error;
  auto writer = PlayoutWriter::open(name);
  ASSERT_TRUE(writer) << writer.error;
  (*writer)->heartbeat(tickNow());
  reader->reset();
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0) << "the reader took the name with it";
  auto next = PlayoutReader::open(name);
  ASSERT_TRUE(next) << next.error;
  EXPECT_TRUE((*next)->writerPresent(tickNow())) << "the next run joined another section";
  next->reset();
  writer->reset();
  EXPECT_NE(stat(path.c_str(), &st), 0) << "the writer leaves its name behind";

  // With no writer at work the reader that made the section removes its name.
  auto alone = PlayoutReader::open(name);
  ASSERT_TRUE(alone);
  alone->reset();
  EXPECT_NE(stat(path.c_str(), &st), 0);
}

TEST(PlayoutSection, AnOpenerRefusesASectionOfTheWrongSize) {
  const std::string name = uniqueName("small");
  int fd = shm_open(("/" + name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  EXPECT_FALSE(PlayoutReader::open(name));
  EXPECT_FALSE(PlayoutWriter::open(name));
  close(fd);
  shm_unlink(("/" + name).c_str());
}

TEST(PlayoutSection, AnotherVersionIsTold) {
  const std::string name = uniqueName("v");
  auto reader = PlayoutReader::open(name);
  ASSERT_TRUE(reader);
  std::memcpy((*reader)->section().data(), "TVDL", 4);
  (*reader)->store(kHeadVersion, 3);
  EXPECT_TRUE((*reader)->wrongVersion());
}

TEST(PlayoutSection, SoundSamplesAndTheExtraRing) {
  struct Case {
    float x;
    int16_t want;
  } cases[] = {{-1.5f, -32768}, {-1.0f, -32768}, {1.0f, 32767}, {2.0f, 32767}, {0.0f, 0},
               {0.5f, 16384},   {-0.5f, -16384}, {0.25f, 8192}};
  for (const Case& c : cases) EXPECT_EQ(soundSample(c.x), c.want) << c.x;

  const std::string name = uniqueName("x");
  auto writer = PlayoutWriter::open(name);
  ASSERT_TRUE(writer);
  sys::Section& s = (*writer)->section();
  std::vector<float> ten(10);
  for (int c = 0; c < 10; ++c) ten[c] = 0.1f * c;
  (*writer)->writeSound(ten.data(), 1, 10, true);
  EXPECT_EQ(s.load32(kHeadExtraChannels), 8u);
  EXPECT_EQ(s.load32(kHeadSoundRate), 48000u);
  const int16_t* extra = reinterpret_cast<const int16_t*>(s.data() + kExtraRing);
  EXPECT_EQ(extra[0], soundSample(0.2f));
  EXPECT_EQ(extra[7], soundSample(0.9f));
  (*writer)->writeSound(ten.data(), 1, 10, false);
  EXPECT_EQ(s.load32(kHeadExtraChannels), 0u);
  EXPECT_EQ(extra[8], 0);  // the second frame left the extra ring alone
}

TEST(PlayoutSection, HeartbeatsAndLivenessWindows) {
  const uint32_t now = 50'000;
  struct Case {
    uint32_t live, stamp;
    bool writer, reader;
  } cases[] = {
      {1, now, true, true},           {1, now - 1999, true, false},  {1, now - 2000, false, false},
      {1, now - 1499, true, true},    {1, now - 1500, true, false},  {1, now + 999, true, true},
      {1, now + 1000, false, false},  {0, now, false, true},         {1, 0, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writerPresent(c.live, c.stamp, now), c.writer) << c.live << " " << int(now - c.stamp);
    EXPECT_EQ(readerPresent(c.stamp, now), c.reader) << int(now - c.stamp);
  }
  // The tick's wrap is harmless.
  EXPECT_TRUE(writerPresent(1, 0xFFFFFF00u, 100));
  EXPECT_TRUE(readerPresent(0xFFFFFF01u, 100));

  const std::string name = uniqueName("hb");
  auto writer = PlayoutWriter::open(name);
  ASSERT_TRUE(writer);
  sys::Section& s = (*writer)->section();
  (*writer)->heartbeat(1000);
  EXPECT_EQ(s.load32(kHeadWriterTick), 1000u);
  EXPECT_EQ(s.load32(kHeadLive), 1u);
  (*writer)->heartbeat(1250);
  EXPECT_EQ(s.load32(kHeadWriterTick), 1000u);
  (*writer)->heartbeat(1251);
  EXPECT_EQ(s.load32(kHeadWriterTick), 1251u);
  {
    auto reader = PlayoutReader::open(name);
    ASSERT_TRUE(reader);
    (*reader)->beat(2000);
    EXPECT_EQ(s.load32(kHeadReaderBeat), 2001u);
    EXPECT_TRUE((*writer)->readerPresent(2100));
  }
  EXPECT_EQ(s.load32(kHeadReaderBeat), 0u);  // the reader's close clears its beat
  EXPECT_FALSE((*writer)->readerPresent(2100));
  auto reader = PlayoutReader::open(name);
  ASSERT_TRUE(reader);
  writer->reset();
  EXPECT_EQ((*reader)->load(kHeadLive), 0u);  // the writer's close says it has gone
}

}  // namespace
