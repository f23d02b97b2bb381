#include "app/services/recording/pipe_reader.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "media_fixture.h"

using namespace tavonel::recording;
namespace fs = std::filesystem;

namespace {

// The engine's end of the FIFO: a non-blocking open for writing that succeeds once the reader is there,
// then made blocking; -1 when no reader came within about ten seconds.
int openWriterEnd(const std::string& fifo) {
  int fd = -1;
  for (int i = 0; i < 5000 && fd < 0; ++i) {
    fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A folder of its own for a test, gone with the test: the engine's pipe made in it, and the path of the
// part file. A writer whose reader has left gets EPIPE, as the engine does, instead of the signal.
struct PartFolder {
  fs::path dir;
  std::string fifo, file;
  bool pipeMade;
  explicit PartFolder(const char* tag)
      : dir(recording_test::uniqueFolder(tag)),
        fifo((dir / "rec.fifo").string()),
        file((dir / "part.mkv").string()),
        pipeMade(::mkfifo(fifo.c_str(), 0600) == 0) {
    ::signal(SIGPIPE, SIG_IGN);
  }
  ~PartFolder() { fs::remove_all(dir); }
};

// Writes `bytes` into the FIFO the way the engine does, through its end of the pipe.
std::thread engineWriter(const std::string& fifo, size_t bytes, bool* ok) {
  return std::thread([fifo, bytes, ok] {
    const int fd = openWriterEnd(fifo);
    if (fd < 0) return;
    ::unlink(fifo.c_str());
    std::vector<char> chunk(65536, 'x');
    size_t left = bytes;
    *ok = true;
    while (left > 0) {
      size_t n = std::min(left, chunk.size());
      if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) {
        *ok = false;
        break;
      }
      left -= n;
    }
    ::close(fd);
  });
}

}  // namespace

TEST(PipeReader, CopiesThePipeIntoANewFile) {
  const PartFolder f("pipe");
  ASSERT_TRUE(f.pipeMade);
  RecordingPipeReader r;
  r.startCopy(f.fifo);  // before open: nothing
  EXPECT_FALSE(r.copying());
  ASSERT_TRUE(r.open(f.file));
  bool ok = false;
  std::thread w = engineWriter(f.fifo, 5 * 1048576 + 123, &ok);
  r.startCopy(f.fifo);
  r.startCopy(f.fifo);  // a second announcement starts no second copy
  w.join();
  r.stop();
  r.stop();
  EXPECT_TRUE(ok);
  EXPECT_EQ(r.error(), "");
  EXPECT_EQ(fs::file_size(f.file), 5u * 1048576 + 123);

  // The file is never replaced.
  std::string why;
  EXPECT_FALSE(r.open(f.file, &why));
  EXPECT_NE(why.find("File exists"), std::string::npos) << why;
  EXPECT_EQ(fs::file_size(f.file), 5u * 1048576 + 123);
}

TEST(PipeReader, APipeThatNeverComesLeavesAnEmptyFileAndItsReason) {
  const fs::path dir = recording_test::uniqueFolder("nopipe");
  const std::string file = (dir / "part.mkv").string();
  RecordingPipeReader r;
  ASSERT_TRUE(r.open(file));
  r.startCopy((dir / "never").string());
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  r.stop();
  EXPECT_EQ(r.error().rfind("the engine's recording pipe could not be opened (No such file or directory", 0), 0u)
      << r.error();
  EXPECT_EQ(fs::file_size(file), 0u);

  // A pipe that exists but never gets a writer: stop gives up the wait instead of hanging.
  const std::string fifo = (dir / "silent.fifo").string(), file2 = (dir / "part2.mkv").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(r.open(file2));
  EXPECT_EQ(r.error(), "");
  r.startCopy(fifo);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  r.stop();
  EXPECT_EQ(fs::file_size(file2), 0u);
  fs::remove_all(dir);
}

// The engine tells that a part has ended when its encoder exits, and its end of the pipe may carry the
// encoder's bytes after that, all of them on a short part: a stop waits for a writer that holds the pipe.
TEST(PipeReader, AStopWaitsForTheBytesOfAWriterThatHoldsThePipe) {
  const PartFolder f("late");
  ASSERT_TRUE(f.pipeMade);
  RecordingPipeReader r;
  ASSERT_TRUE(r.open(f.file));
  r.startCopy(f.fifo);
  const int fd = openWriterEnd(f.fifo);
  ASSERT_GE(fd, 0);
  auto stopped = std::async(std::launch::async, [&] { r.stop(); });
  // A starved engine: its bytes come well after the stop, longer than the reader's look for data takes.
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  const std::string bytes(70000, 'x');
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(r.error(), "");
  EXPECT_EQ(fs::file_size(f.file), bytes.size());
}

// A full disk, played by a file-size limit: the copy stops with the system's text and keeps what it wrote.
TEST(PipeReader, AFullDiskKeepsWhatWasWritten) {
  const PartFolder f("full");
  ASSERT_TRUE(f.pipeMade);
  RecordingPipeReader r;
  ASSERT_TRUE(r.open(f.file));
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit lim = old;
  lim.rlim_cur = 3 * 1048576;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  bool ok = false;
  std::thread w = engineWriter(f.fifo, 8 * 1048576, &ok);
  r.startCopy(f.fifo);
  w.join();
  r.stop();
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(ok);  // the reader left, so the writer's end broke
  EXPECT_NE(r.error().find("File too large"), std::string::npos) << r.error();
  EXPECT_FALSE(r.diskFull()) << "a size limit is no full disk";
  EXPECT_EQ(fs::file_size(f.file), 3u * 1048576);
}

// The operator's sentence for a full disk says what was kept.
TEST(PipeReader, AFullDiskIsToldWithWhatWasKept) {
  struct Case {
    double seconds;
    std::string kept, text;
  } cases[] = {
      {12.7, "Tavonel-2025-03-09_18-05-42", "The disk is full. What was recorded until then is kept: 12 s in Tavonel-2025-03-09_18-05-42."},
      {83, "Show", "The disk is full. What was recorded until then is kept: 1 min 23 s in Show."},
      {3725, "Show", "The disk is full. What was recorded until then is kept: 1 h 2 min in Show."},
      {-1, "Cam 1", "The disk is full. What was recorded until then is kept in Cam 1."},
      {40, "", "The disk is full: nothing could be recorded."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(diskFullText(c.seconds, c.kept), c.text + " Free some space or choose another folder in Settings \xE2\x86\x92 Recording.");

}
