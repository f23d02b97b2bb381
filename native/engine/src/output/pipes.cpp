/*
 * Creates named FIFOs in a folder private to the user and opens their write ends without blocking
 * for good. create_pipe first gets the checked folder from runtime_dir, then makes a FIFO in it
 * under a name that is unique within the process. connect_pipe polls that path until a reader is
 * there, the stop flag is raised or the open fails, and removes the name in each case. The write
 * end it returns is a plain descriptor, which the caller must close.
 */
#include "output/pipes.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "output/args.h"
#include "sys/hex.h"
#include "sys/os_error.h"

namespace engine::output {

namespace {

// Uses lstat, so a symbolic link is judged as itself and fails the directory test, even when its
// target would pass.
bool privateFolder(const std::string& path, std::string* why) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    *why = sys::lastOsErrorText();
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
    *why = "the folder " + path + " is not private to this user";
    return false;
  }
  return true;
}

std::string randomHex() {
  unsigned char b[8] = {};
  size_t got = 0;
  while (got < sizeof b) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what it already has.
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<size_t>(n);
  }
  if (got < sizeof b) {
    // No kernel randomness: the folder is still private, the name only less hard to guess.
    auto t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (size_t i = 0; i < sizeof b; ++i) b[i] ^= static_cast<unsigned char>(t >> (8 * i));
  }
  return sys::lowerHex(b, sizeof b);
}

std::atomic<uint64_t> g_counter{0};

}  // namespace

sys::Result<std::string> runtime_dir() {
  using R = sys::Result<std::string>;
  static std::mutex mu;
  std::lock_guard lk(mu);
  std::string base = "/tmp";
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x == '/') {
    std::string why;
    if (privateFolder(x, &why)) base = x;
  }
  std::string dir = base + "/tavonel-" + std::to_string(getuid());
  // An existing folder is no error here; the check below decides whether it may be used.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return R::fail(sys::lastOsErrorText());
  std::string why;
  if (!privateFolder(dir, &why)) return R::fail(why);
  return R::ok(dir);
}

sys::Result<Pipe> create_pipe(std::string_view prefix, std::string_view id) {
  using R = sys::Result<Pipe>;
  auto dir = runtime_dir();
  if (!dir) return R::fail(dir.error);
  uint64_t n = g_counter.fetch_add(1);
  std::string path = *dir + "/tavonel-" + std::string(prefix) + "-" + std::to_string(getpid()) + "-" +
                     pipe_name_part(id) + "-" + std::to_string(n) + "-" + randomHex();
  if (mkfifo(path.c_str(), 0600) != 0) return R::fail(sys::lastOsErrorText());
  return R::ok(Pipe{path});
}

sys::Result<int> connect_pipe(const Pipe& pipe, const std::atomic<bool>& stop) {
  using R = sys::Result<int>;
  for (;;) {
    // A non-blocking open for writing succeeds only once a reader is there (also one waiting in its own
    // open), so polling keeps the wait cancellable without a second thread.
    int fd = open(pipe.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      // Once both ends are open the FIFO works without its name, so nothing else can open it by
      // path.
      remove_pipe(pipe.path);
      int fl = fcntl(fd, F_GETFL);
      // Only the open had to be non-blocking; from here a full pipe makes the writer wait instead
      // of failing with EAGAIN.
      fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
      // Asks for a 1 MiB buffer; the result is ignored, as a refusal leaves the pipe usable at its
      // former size.
      fcntl(fd, F_SETPIPE_SZ, 1 << 20);
      return R::ok(fd);
    }
    // ENXIO means that no reader has the FIFO open yet, so only other errors end the wait.
    if (errno != ENXIO && errno != EINTR) {
      std::string why = sys::lastOsErrorText();
      remove_pipe(pipe.path);
      return R::fail(why);
    }
    if (stop.load()) {
      remove_pipe(pipe.path);
      return R::fail("");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void unblock_pipe(const std::string& path) {
  std::thread([path] {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
  }).detach();
}

void remove_pipe(const std::string& path) { unlink(path.c_str()); }

}  // namespace engine::output
