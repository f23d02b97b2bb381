#include "app/shell/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "app/shell/replace_file.h"
#include "protocol/mask.h"
#include "sys/lines.h"
#include "sys/os_error.h"

namespace tavonel {
namespace {

// The open log: one descriptor opened for appending, so lines of a second copy of the program
// (which opens the same file before it finds the first) land whole between ours.
std::mutex gMutex;
int gFd = -1;
std::filesystem::path gPath;

const char* levelWord(LogLevel level) {
  switch (level) {
    case LogLevel::Warn: return "warn";
    case LogLevel::Error: return "error";
    default: return "info";
  }
}

// The log tells what the operator did and where their files are: the owner's alone, also when an
// earlier version of the program made it readable by others.
int openAppend(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  return fd;
}

bool sameFile(int fd, const std::filesystem::path& path) {
  struct stat a {}, b {};
  if (::fstat(fd, &a) != 0 || ::stat(path.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes a shared lock on the open log. Every copy of the program holds one while it logs, so the
// copy that wants to roll the file over can tell that nobody else is writing to it. Gives up after
// about a second (a copy rolling over holds its exclusive lock only briefly) and logs unlocked.
void lockShared(int fd) {
  for (int i = 0; i < 100; ++i) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Moves the log aside to its one older name; up to 5 tries 50 ms apart. Returns the reason of the
// last failure, empty on success.
std::string rollOver(const std::filesystem::path& path) {
  std::filesystem::path rolled = path;
  rolled.replace_extension(".1" + path.extension().string());
  std::string why;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::unlink(rolled.c_str());
    if (::rename(path.c_str(), rolled.c_str()) == 0) return {};
    why = sys::lastOsErrorText();
  }
  return why;
}

void closeLocked() {
  if (gFd >= 0) ::close(gFd);
  gFd = -1;
  gPath.clear();
}

}  // namespace

std::filesystem::path logFileIn(const std::filesystem::path& dataDir) {
  return dataDir / "logs" / "tavonel.log";
}

bool openLog(const std::filesystem::path& path, uint64_t limit) {
  std::lock_guard<std::mutex> lock(gMutex);
  closeLocked();
  makeOwnerOnlyFolder(path.parent_path(), true);

  std::string rollError;
  int fd = -1;
  for (int tries = 0; tries < 3 && fd < 0; ++tries) {
    fd = openAppend(path);
    if (fd < 0) break;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Nobody else has the log open: this copy may roll it over.
      struct stat st {};
      if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > limit) {
        rollError = rollOver(path);
        if (rollError.empty()) {
          ::close(fd);
          fd = openAppend(path);
          if (fd < 0) break;
          ::flock(fd, LOCK_EX | LOCK_NB);
        }
      }
      ::flock(fd, LOCK_SH);  // converts the exclusive lock
    } else {
      lockShared(fd);
    }
    // Another copy may have rolled the file away between our open and our lock: follow the name.
    if (!sameFile(fd, path)) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return false;
  gFd = fd;
  gPath = path;
  if (!rollError.empty()) {
    std::string line = "[warn] the previous log could not be rolled over: " + rollError + "\n";
    sys::writeAll(gFd, line.data(), line.size());
  }
  return true;
}

void closeLog() {
  std::lock_guard<std::mutex> lock(gMutex);
  closeLocked();
}

std::filesystem::path openLogPath() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gPath;
}

void logLine(LogLevel level, std::string_view text) {
  // The time is read before the lock, so two threads' lines may show their times out of order.
  auto now = std::chrono::system_clock::now().time_since_epoch();
  int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  time_t secs = static_cast<time_t>(ms / 1000);
  if (ms < 0 && ms % 1000 != 0) --secs;
  struct tm t {};
  localtime_r(&secs, &t);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ms - int64_t(secs) * 1000));

  // A NUL inside the text ends it, as printing with a counted "%.*s" would.
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::string line;
  line.reserve(text.size() + 40);
  line += stamp;
  line += " [";
  line += levelWord(level);
  line += "] ";
  line += protocol::mask_secrets(text);
  line += '\n';

  std::lock_guard<std::mutex> lock(gMutex);
  if (gFd >= 0) sys::writeAll(gFd, line.data(), line.size());
}

std::string fileTimeStamp(int64_t secondsSince1970) {
  time_t secs = static_cast<time_t>(secondsSince1970);
  struct tm t {};
  localtime_r(&secs, &t);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

}  // namespace tavonel
