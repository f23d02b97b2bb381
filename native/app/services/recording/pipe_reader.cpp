#include "app/services/recording/pipe_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "sys/lines.h"
#include "sys/os_error.h"
#include "sys/priority.h"

namespace tavonel::recording {

namespace {

// A file-size limit must end a write with an error, not the whole program with SIGXFSZ.
void keepSizeLimitsAsErrors() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGXFSZ, SIG_IGN); });
}

}  // namespace

RecordingPipeReader::~RecordingPipeReader() { stop(); }

bool RecordingPipeReader::open(const std::filesystem::path& file, std::string* error) {
  stop();
  {
    std::lock_guard lk(mu_);
    error_.clear();
    errorCode_ = 0;
  }
  keepSizeLimitsAsErrors();
  // O_EXCL: a recording never replaces a file that is already there.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = sys::lastOsErrorText();
    return false;
  }
  fd_ = fd;
  return true;
}

void RecordingPipeReader::startCopy(const std::string& pipeName) {
  if (fd_ < 0 || thread_.joinable()) return;
  giveUp_ = false;
  // A copy that falls behind stalls the engine's recording encoder behind it: it is Program's.
  thread_ = sys::startThread(sys::Priority::Program, [this, fd = fd_, pipeName] { copy(this, fd, pipeName); });
  fd_ = -1;
}

void RecordingPipeReader::stop() {
  giveUp_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::string RecordingPipeReader::error() const {
  std::lock_guard lk(mu_);
  return error_;
}

bool RecordingPipeReader::diskFull() const {
  std::lock_guard lk(mu_);
  return errorCode_ == ENOSPC || errorCode_ == EDQUOT;
}

void RecordingPipeReader::setError(const std::string& text, int code) {
  std::lock_guard lk(mu_);
  error_ = text;
  errorCode_ = code;
}

std::string diskFullText(double recordedSeconds, const std::string& keptIn) {
  const char* advice = " Free some space or choose another folder in Settings \xE2\x86\x92 Recording.";
  if (keptIn.empty()) return std::string("The disk is full: nothing could be recorded.") + advice;
  if (recordedSeconds < 0) return "The disk is full. What was recorded until then is kept in " + keptIn + "." + advice;
  const long long s = static_cast<long long>(recordedSeconds);
  std::string length;
  if (s >= 3600) length = std::to_string(s / 3600) + " h " + std::to_string(s / 60 % 60) + " min";
  else if (s >= 60) length = std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  else length = std::to_string(s) + " s";
  return "The disk is full. What was recorded until then is kept: " + length + " in " + keptIn + "." + advice;
}

void RecordingPipeReader::copy(RecordingPipeReader* self, int fd, std::string pipe) {
  // The engine opens its end only once a reader is there, so the pipe is opened without blocking and
  // then watched: a stop before the engine ever wrote does not leave this thread waiting forever.
  int in = -1;
  for (int attempt = 0; attempt < 100 && in < 0; ++attempt) {
    in = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in >= 0) break;
    if (attempt == 99 || self->giveUp_) {
      self->setError("the engine's recording pipe could not be opened (" + sys::lastOsErrorText() + ")");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (in >= 0) {
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISFIFO(st.st_mode)) {
      self->setError("the engine's recording pipe could not be opened (it is not a pipe)");
      ::close(in);
      in = -1;
    }
  }
  if (in >= 0) {
    std::vector<char> buf(1 << 20);
    // Whether the engine has held its end open. Once it has, the copy runs to the end of the stream even
    // after a stop: the engine says the part has ended when its encoder exits, which can be before the
    // encoder's last bytes (on a short part, all of them) have come through the pipe.
    bool writerCame = false;
    for (;;) {
      pollfd p{in, POLLIN, 0};
      int r = ::poll(&p, 1, 100);
      if (r < 0 && errno == EINTR) continue;
      ssize_t n = ::read(in, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        // Nothing to read while a writer holds the pipe: it is there and has more to say.
        writerCame = true;
        continue;
      }
      if (n == 0) {
        // No writer: one that came and went ends the stream; one that never came is waited for until a
        // stop gives it up.
        if (writerCame || (p.revents & POLLHUP) || self->giveUp_) break;
        if (r > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if (n < 0) break;
      writerCame = true;
      if (!sys::writeAll(fd, buf.data(), static_cast<size_t>(n))) {
        const int code = errno;
        self->setError(sys::osErrorText(code), code);
        break;
      }
    }
    ::close(in);
  }
  ::fsync(fd);
  ::close(fd);
}

}  // namespace tavonel::recording
