/*
 * Feeds captured buffers to a reader through a FIFO, with one detached thread per open pipe. The
 * capture's side pushes into a bounded queue, and the thread waits for a reader, then takes
 * buffers from the front and writes them. Both sides hold the same state block, guarded by its
 * mutex, and closing raises a stop flag there and waits for the thread to report its end. The rest
 * builds unique pipe names that carry the process id, and uses that id to clear away FIFOs of
 * processes that are gone.
 */
#include "sys/capture_pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "sys/fnv1a.h"
#include "sys/lines.h"
#include "sys/runtime_folder.h"

namespace sys {

// State held by both the pipe object and its writer thread. The mutex guards the queue and
// `ended`; the atomics can be read without it. `ended` is what close() waits for through `cv`,
// while `writerEnded` answers the lock-free query.
struct CapturePipe::Shared {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> queue;
  size_t maxQueued = 3;
  size_t bufferBytes = 1048576;
  std::atomic<bool> stop{false};
  bool ended = false;
  std::atomic<bool> connected{false};
  std::atomic<bool> writerEnded{false};
  std::atomic<uint64_t> discarded{0};
  std::string path;
};

namespace {

// Keeps the low `digits` hex digits, padded with zeros: 0x1234567890 at 8 digits gives "34567890".
// `digits` must stay below the buffer size.
std::string hex(uint64_t v, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
  return std::string(buf).substr(std::string(buf).size() - static_cast<size_t>(digits));
}

// Waits for a reader without blocking in open(): a FIFO opened for writing without one fails at once
// (ENXIO), so the writer asks again every 5 ms and a close is noticed within that.
int awaitReader(CapturePipe::Shared& s) {
  std::unique_lock lock(s.m);
  while (!s.stop.load()) {
    // The lock is released around the system call, so push() and close() are not held up by it.
    lock.unlock();
    const int fd = ::open(s.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const int err = errno;
    lock.lock();
    if (fd >= 0) return fd;
    if (err != ENXIO && err != EINTR) return -1;
    s.cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return s.stop.load(); });
  }
  return -1;
}

// Writes the whole buffer; false when the reader went away or the pipe is being closed.
bool writeAll(CapturePipe::Shared& s, int fd, const std::string& buffer) {
  return sys::writeAllWaiting(fd, buffer.data(), buffer.size(), 50, [&s] { return s.stop.load(); });
}

void writerLoop(std::shared_ptr<CapturePipe::Shared> s) {
  // A reader that goes away must end this writer, not the program.
  sigset_t pipeSignal;
  // The mask applies to this thread alone. With the signal blocked, a write without a reader fails
  // with an error that ends the loop.
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  const int fd = awaitReader(*s);
  if (fd >= 0) {
#ifdef F_SETPIPE_SZ
    ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(s->bufferBytes));
#endif
    s->connected = true;
    for (;;) {
      std::string buffer;
      {
        std::unique_lock lock(s->m);
        s->cv.wait(lock, [&] { return s->stop.load() || !s->queue.empty(); });
        // Stop is tested before the queue is used, so buffers still waiting at a close are not
        // written.
        if (s->stop.load()) break;
        // Moved out under the lock but written after it is released, so a slow reader never blocks
        // push(). The buffer in hand no longer counts as queued: with a limit of 3, up to four can
        // be in memory.
        buffer = std::move(s->queue.front());
        s->queue.pop_front();
      }
      if (!writeAll(*s, fd, buffer)) break;
    }
    s->connected = false;
    ::close(fd);
    // A SIGPIPE raised by the last write stays with this thread: take it off before the thread ends.
    const timespec none{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
    }
  }
  s->writerEnded = true;
  std::lock_guard lock(s->m);
  s->ended = true;
  s->cv.notify_all();
}

}  // namespace

void removeStalePipes(const std::string& folder) {
  std::error_code ec;
  // The error-code forms make a folder that cannot be read end the loop instead of throwing.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    size_t at = std::string::npos;
    for (const char* prefix : {"tavonel-ndi-", "tavonel-mf-", "tavonel-dl-"})
      if (name.rfind(prefix, 0) == 0) at = std::strlen(prefix);
    if (at == std::string::npos) continue;
    const size_t dash = name.find('-', at);
    // At most nine digits, so the number fits a pid_t and stol cannot overflow. In
    // "tavonel-mf-4321-cam1-..." `at` is 11 and `dash` 15, which gives 4321.
    if (dash == std::string::npos || dash == at || dash - at > 9) continue;
    const std::string pidText = name.substr(at, dash - at);
    if (pidText.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(pidText));
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a FIFO is left alone.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH proves it gone;
    // EPERM means it runs under another user.
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    ::unlink(it->path().c_str());
  }
}

std::string pipeIdPart(const std::string& inputId) {
  std::string part;
  for (const char c : inputId) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) part += c;
  }
  // Ids that share their first 40 kept characters still differ by the hash, which is taken over
  // the whole id.
  if (part.size() > 40) part.resize(40);
  return part + "-" + hex(fnv1a64(inputId), 8);
}

std::string capturePipeBase(PipeProducer producer, const std::string& inputId) {
  const auto folder = runtimeFolder();
  if (!folder) return {};
  static std::once_flag swept;
  // Once per process, before the first name is handed out.
  std::call_once(swept, [&] { removeStalePipes(folder->string()); });
  static std::mutex randomLock;
  static std::mt19937_64 random{std::random_device{}()};
  uint64_t r;
  {
    // The generator is shared by all callers and is not thread-safe by itself.
    std::lock_guard lock(randomLock);
    r = random();
  }
  const char* prefix = producer == PipeProducer::Network ? "tavonel-ndi-"
                       : producer == PipeProducer::Camera ? "tavonel-mf-"
                                                          : "tavonel-dl-";
  const std::string name = prefix + std::to_string(::getpid()) + "-" + pipeIdPart(inputId) + "-" + hex(r, 8);
  return (*folder / name).string();
}

std::string capturePipePath(PipeProducer producer, const std::string& inputId, int64_t generation, PipeStream stream) {
  std::string path = capturePipeBase(producer, inputId);
  if (path.empty()) return {};
  const char s = stream == PipeStream::Video ? 'v' : 'a';
  // Generation 7 of a video stream ends in "-7-v" for a receiver and "-v7" for a card. A camera
  // path gets no suffix, so its generation and stream have no effect.
  if (producer == PipeProducer::Network) path += "-" + std::to_string(generation) + "-" + s;
  if (producer == PipeProducer::Card) path += std::string("-") + s + std::to_string(generation);
  return path;
}

CapturePipe::~CapturePipe() { close(); }

bool CapturePipe::open(const std::string& path, size_t maxQueued, size_t bufferBytes) {
  close();
  if (path.empty()) return false;
  // mkfifo refuses a path that exists: a name somebody else made is never taken over.
  if (::mkfifo(path.c_str(), 0600) != 0) return false;
  auto s = std::make_shared<Shared>();
  s->path = path;
  // With a limit of 0, push() would drop each buffer it had just queued.
  s->maxQueued = maxQueued == 0 ? 1 : maxQueued;
  s->bufferBytes = bufferBytes;
  try {
    // Detached, so there is no join: close() relies on `ended` instead. The thread's own
    // shared_ptr keeps the state alive.
    std::thread(writerLoop, s).detach();
  } catch (...) {
    ::unlink(path.c_str());
    return false;
  }
  // Set only once the thread runs, so after a failed open the object stays closed and push() does
  // nothing.
  shared_ = std::move(s);
  path_ = path;
  return true;
}

void CapturePipe::push(std::string buffer) {
  if (!shared_) return;
  Shared& s = *shared_;
  {
    std::lock_guard lock(s.m);
    // Only close() sets `stop`. After a writer that ended by itself, pushes still queue and the
    // overflow counts as discarded.
    if (s.stop.load()) return;
    s.queue.push_back(std::move(buffer));
    while (s.queue.size() > s.maxQueued) {
      s.queue.pop_front();
      s.discarded.fetch_add(1);
    }
  }
  s.cv.notify_all();
}

void CapturePipe::close() {
  if (!shared_) return;
  // Emptying the member first makes a second close(), or the destructor after it, return at once.
  std::shared_ptr<Shared> s = std::move(shared_);
  {
    std::unique_lock lock(s->m);
    // Set under the mutex, so the writer cannot miss the wake-up between testing its condition and
    // going to sleep.
    s->stop = true;
    s->queue.clear();
    s->cv.notify_all();
    // The writer notices the stop within one poll of 5 to 50 ms; a writer that still has not ended after
    // 2 s is left behind with its own reference to the shared state.
    s->cv.wait_for(lock, std::chrono::seconds(2), [&] { return s->ended; });
  }
  ::unlink(path_.c_str());
  path_.clear();
}

bool CapturePipe::connected() const { return shared_ && shared_->connected.load(); }
// True as well when no pipe is open.
bool CapturePipe::writerEnded() const { return !shared_ || shared_->writerEnded.load(); }
uint64_t CapturePipe::discarded() const { return shared_ ? shared_->discarded.load() : 0; }
size_t CapturePipe::queued() const {
  if (!shared_) return 0;
  std::lock_guard lock(shared_->m);
  return shared_->queue.size();
}

}  // namespace sys
