// Capture pipes on real FIFOs: the queue keeps the newest frames up to its bound, a reader that comes
// late gets them oldest first, close never waits long for a reader that never came, names never repeat
// and never collide, and a path that exists is never taken over.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "sys/capture_pipes.h"

using namespace sys;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

std::string numbered(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%07d\n", n);
  return b;
}

// Everything a reader gets until `bytes` arrived or the writer closed (at most 20 s).
std::string readFifo(const std::string& path, size_t bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return "(no open)";
  std::string got;
  const auto end = steady_clock::now() + seconds(20);
  bool writerSeen = false;
  while (got.size() < bytes && steady_clock::now() < end) {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      writerSeen = true;
    } else if (n == 0 && writerSeen) {
      break;  // the writer closed
    } else {
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
  ::close(fd);
  return got;
}

TEST(CapturePipe, KeepsTheNewestUpToItsBoundForALateReader) {
  for (const size_t bound : {size_t{3}, size_t{50}, size_t{200}}) {
    SCOPED_TRACE(bound);
    CapturePipe pipe;
    ASSERT_TRUE(pipe.open(capturePipePath(PipeProducer::Card, "in1", 1, PipeStream::Audio), bound));
    const int pushed = static_cast<int>(bound) + 7;
    for (int i = 0; i < pushed; ++i) pipe.push(numbered(i));
    EXPECT_EQ(pipe.queued(), bound);
    EXPECT_EQ(pipe.discarded(), 7u);
    EXPECT_FALSE(pipe.connected());
    std::string want;
    for (int i = 7; i < pushed; ++i) want += numbered(i);
    EXPECT_EQ(readFifo(pipe.path(), want.size()), want);
  }
}

TEST(CapturePipe, CloseWithoutAReaderEndsSoonAndRemovesTheFifo) {
  CapturePipe pipe;
  ASSERT_TRUE(pipe.open(capturePipePath(PipeProducer::Camera, "cam", 0, PipeStream::Video), 3));
  const std::string path = pipe.path();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  struct stat folder {};
  ASSERT_EQ(::stat(fs::path(path).parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  for (int i = 0; i < 10; ++i) pipe.push(std::string(1000, 'x'));
  const auto began = steady_clock::now();
  pipe.close();
  EXPECT_LT(steady_clock::now() - began, seconds(3));
  EXPECT_FALSE(fs::exists(path));
  pipe.close();  // twice is harmless
}

TEST(CapturePipe, AReaderSeesTheEndAtCloseAndAGoneReaderEndsTheWriterOnly) {
  CapturePipe pipe;
  ASSERT_TRUE(pipe.open(capturePipePath(PipeProducer::Network, "n", 1, PipeStream::Video), 3));
  pipe.push(numbered(1));
  std::string got;
  std::thread reader([&] { got = readFifo(pipe.path(), 1 << 20); });
  const auto end = steady_clock::now() + seconds(20);
  while (!pipe.connected() && steady_clock::now() < end) std::this_thread::sleep_for(milliseconds(5));
  ASSERT_TRUE(pipe.connected());
  pipe.push(numbered(2));
  std::this_thread::sleep_for(milliseconds(200));
  pipe.close();
  reader.join();
  EXPECT_EQ(got, numbered(1) + numbered(2));  // ended by the close, not by the 1 MiB

  // A reader that leaves: the next writes fail, the writer ends, and pushes stay bounded.
  CapturePipe second;
  ASSERT_TRUE(second.open(capturePipePath(PipeProducer::Network, "n", 2, PipeStream::Video), 3));
  second.push(numbered(1));
  EXPECT_EQ(readFifo(second.path(), numbered(1).size()), numbered(1));
  const auto until = steady_clock::now() + seconds(20);
  while (!second.writerEnded() && steady_clock::now() < until) {
    second.push(std::string(65536, 'y'));
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_TRUE(second.writerEnded());
  for (int i = 0; i < 20; ++i) second.push(numbered(i));
  EXPECT_EQ(second.queued(), 3u);
}

TEST(CapturePipe, NamesAreNewEachTimeAndKeepIdsApart) {
  const std::string pid = std::to_string(::getpid());
  const std::string a = capturePipePath(PipeProducer::Camera, "cam-1", 0, PipeStream::Video);
  const std::string b = capturePipePath(PipeProducer::Camera, "cam_1", 0, PipeStream::Video);
  const std::string c = capturePipePath(PipeProducer::Camera, "cam1", 0, PipeStream::Video);
  EXPECT_EQ(fs::path(a).filename().string().rfind("tavonel-mf-" + pid + "-cam1-", 0), 0u) << a;
  EXPECT_EQ(std::set<std::string>({pipeIdPart("cam-1"), pipeIdPart("cam_1"), pipeIdPart("cam1")}).size(), 3u);
  EXPECT_EQ(std::set<std::string>({a, b, c}).size(), 3u);
  // Spaces, a slash and letters beyond ASCII never reach the file name.
  const std::string odd = fs::path(capturePipePath(PipeProducer::Network, "cam 1/\xce\xb1", 4, PipeStream::Audio)).filename().string();
  EXPECT_EQ(odd.rfind("tavonel-ndi-" + pid + "-cam1-", 0), 0u) << odd;
  EXPECT_EQ(odd.substr(odd.size() - 4), "-4-a");
  EXPECT_EQ(odd.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"), std::string::npos);
  const std::string card = capturePipePath(PipeProducer::Card, "in7", 3, PipeStream::Video);
  EXPECT_EQ(card.substr(card.size() - 3), "-v3");
  // Every generation, and every open of the same generation, gets a name of its own.
  EXPECT_NE(capturePipePath(PipeProducer::Card, "in7", 3, PipeStream::Video), card);
  EXPECT_NE(capturePipePath(PipeProducer::Card, "in7", 4, PipeStream::Video), card);
}

TEST(CapturePipe, APathThatExistsIsNeverTakenOver) {
  const std::string path = capturePipePath(PipeProducer::Camera, "cam", 0, PipeStream::Video);
  { std::ofstream(path) << "someone else's"; }
  CapturePipe pipe;
  EXPECT_FALSE(pipe.open(path, 3));
  pipe.push("frame");  // harmless on a pipe that did not open
  pipe.close();
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "someone else's");
  fs::remove(path);
  EXPECT_FALSE(pipe.open("", 3));
}

}  // namespace

namespace {

// A pipe left behind by a run that has ended is removed; one of a running program, and a file that
// is no FIFO, stay.
TEST(CapturePipeSweep, PipesOfEndedRunsAreRemoved) {
  const fs::path folder = fs::path(capturePipePath(PipeProducer::Camera, "x", 0, PipeStream::Video)).parent_path();
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const fs::path stale = folder / ("tavonel-mf-" + std::to_string(gone) + "-cam-00000000-11111111");
  const fs::path alive = folder / ("tavonel-ndi-" + std::to_string(::getppid()) + "-cam-00000000-22222222-1-v");
  const fs::path plain = folder / ("tavonel-dl-" + std::to_string(gone) + "-in-v1");
  ASSERT_EQ(::mkfifo(stale.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(alive.c_str(), 0600), 0);
  { std::ofstream(plain) << "not a pipe"; }
  removeStalePipes(folder.string());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(alive));
  EXPECT_TRUE(fs::exists(plain));
  fs::remove(alive);
  fs::remove(plain);
}

}  // namespace
