/*
 * Lets one copy of the program own a data folder and receive file paths from later copies. A file
 * lock decides the role in claim; the owner then opens a Unix socket with listen and collects
 * paths with takeHandOvers, while a later copy sends its path through handOverToFirstInstance. A
 * message has no length field: it ends when the sender closes its writing side. Collected paths
 * can then be fed, one at a time, through takePendingOpen to the page request or the project
 * opener. Lock and socket names come from the same key, so both copies must use an equal one.
 */
#include "app/shell/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/shell/log.h"
#include "app/shell/text.h"
#include "sys/clock.h"
#include "sys/os_error.h"
#include "sys/runtime_folder.h"

namespace tavonel {
namespace {

constexpr size_t kMaxHandOver = 64 * 1024;
// Counted from the moment the connection was accepted, not from its last byte, so a slow sender
// cannot stretch it.
constexpr auto kPendingLimit = std::chrono::seconds(5);

std::string lockName(const std::string& key) { return "Tavonel.Instance." + key + ".lock"; }
std::string socketName(const std::string& key) { return "Tavonel.Instance." + key + ".sock"; }

bool makeAddress(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  // A path as long as the field is refused as well, since the terminator copied below needs the
  // last byte.
  if (p.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return true;
}

// The user id is the one the kernel recorded for the other end, not something the peer sends. Both
// sides ask: the owner for each accepted connection, the later copy before it sends its path.
bool peerIsUs(int fd) {
  ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

void setTimeouts(int fd, std::chrono::milliseconds t) {
  timeval tv {};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  // The microseconds must stay below a million, hence the split: 1500 ms becomes 1 s and 500000
  // µs.
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

}  // namespace

// The lock goes last. Were it released before the socket file is removed, a new copy could take it
// and bind its own socket, and the unlink here would delete that one.
SingleInstance::~SingleInstance() {
  for (Pending& p : pending_) ::close(p.fd);
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink((folder_ / socketName(key_)).c_str());
  }
  if (lockFd_ >= 0) ::close(lockFd_);
}

InstanceRole SingleInstance::claim(const std::string& key) {
  key_ = key;
  auto folder = sys::runtimeFolder();
  if (!folder) {
    logWarn("single instance: no runtime folder: " + folder.error);
    return InstanceRole::Unprotected;
  }
  folder_ = *folder;
  std::filesystem::path lock = folder_ / lockName(key);
  // Close-on-exec keeps the descriptor out of started programs; one that inherited it would hold
  // the lock after this copy has ended. The lock file itself is left in place, as only the lock on
  // it counts.
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    logWarn("single instance: the lock could not be made: " + sys::lastOsErrorText());
    return InstanceRole::Unprotected;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may change errno.
    int err = errno;
    ::close(fd);
    // Only this error means that another copy holds the lock. Any other failure lets the program
    // run unprotected.
    if (err == EWOULDBLOCK) return InstanceRole::Second;
    logWarn("single instance: the lock could not be taken: " + sys::osErrorText(err));
    return InstanceRole::Unprotected;
  }
  // Kept open for the life of the object: the kernel drops the lock when the descriptor closes,
  // also after a crash.
  lockFd_ = fd;
  return InstanceRole::First;
}

bool SingleInstance::listen() {
  // Needs a successful claim. A repeated call changes nothing and reports that the socket is open.
  if (lockFd_ < 0 || listenFd_ >= 0) return listenFd_ >= 0;
  std::filesystem::path path = folder_ / socketName(key_);
  sockaddr_un addr {};
  if (!makeAddress(path, addr)) {
    logWarn("single instance: the hand-over socket path is too long: " + path.string());
    return false;
  }
  // Non-blocking, so that the accept loop in takeHandOvers ends when nobody is waiting.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // We hold the lock, so a socket file left here belongs to a copy that has ended.
  ::unlink(path.c_str());
  // The mode is set between bind and listen: until listen, connections are refused, so none comes
  // in under the wider mode.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 8) != 0) {
    logWarn("single instance: the hand-over socket could not be opened: " + sys::lastOsErrorText());
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  listenFd_ = fd;
  return true;
}

// Accepts whoever is waiting, then reads each open connection as far as it can without blocking.
// Unfinished ones stay in `pending_` with their bytes for the next call.
std::vector<std::string> SingleInstance::takeHandOvers() {
  std::vector<std::string> out;
  if (listenFd_ < 0) return out;
  for (;;) {
    int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) break;
    if (!peerIsUs(c)) {
      logWarn("single instance: refused a hand-over from another user");
      ::close(c);
      continue;
    }
    pending_.push_back({c, {}, sys::realClock().now()});
  }
  auto now = sys::realClock().now();
  for (size_t i = 0; i < pending_.size();) {
    Pending& p = pending_[i];
    bool done = false, drop = false;
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(p.fd, buf, sizeof buf, 0);
      if (n > 0) {
        p.data.append(buf, static_cast<size_t>(n));
        // Exactly 65536 bytes still pass; one more drops the connection.
        if (p.data.size() > kMaxHandOver) {
          drop = true;
          break;
        }
        continue;
      }
      // End of stream marks the message complete, even with no bytes at all, which gives the empty
      // path. No data for now leaves both flags false, and the connection waits.
      if (n == 0) done = true;
      else if (errno == EINTR) continue;
      else if (errno != EAGAIN && errno != EWOULDBLOCK) drop = true;
      break;
    }
    if (!done && !drop && now - p.since > kPendingLimit) drop = true;
    if (done) {
      while (!p.data.empty() && p.data.back() == '\0') p.data.pop_back();
      out.push_back(std::move(p.data));
      ::send(p.fd, "ok\n", 3, MSG_NOSIGNAL);
    } else if (drop) {
      logWarn("single instance: dropped an incomplete or oversized hand-over");
    }
    if (done || drop) {
      ::close(p.fd);
      // The next entry moves into place i, so the index advances only when nothing was removed.
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return out;
}

std::string fileArgument(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  // Searched from the end: {"a.tavo", "-v", "b.tavo"} with `cwd` /home/u gives /home/u/b.tavo.
  for (auto it = args.rbegin(); it != args.rend(); ++it) {
    if (it->empty() || (*it)[0] == '-') continue;
    std::filesystem::path p(*it);
    if (p.is_relative()) p = cwd / p;
    // Tidies "." and ".." in the text alone; the disk is not asked, so the file need not exist and
    // links are not resolved.
    return p.lexically_normal().string();
  }
  return {};
}

bool handOverToFirstInstance(const std::string& key, const std::string& path, const HandOverTiming& timing) {
  auto folder = sys::runtimeFolder();
  sockaddr_un addr {};
  // Without a runtime folder, or with too long a path, no try is made and the call ends in the
  // warning below.
  bool addressed = folder && makeAddress(*folder / socketName(key), addr);
  // The first copy takes the lock before it listens, so early refusals are expected. The default
  // timing makes 149 pauses of 100 ms, about 15 s.
  for (int attempt = 0; addressed && attempt < timing.tries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(timing.interval);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    // A refused or foreign connection is closed and the next try starts with a new socket.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !peerIsUs(fd)) {
      ::close(fd);
      continue;
    }
    setTimeouts(fd, timing.answerTimeout);
    // The answer is awaited but not checked: the first copy either took the path or is hung.
    size_t sent = 0;
    // send may take only part of the bytes, so the rest is offered again from `sent`.
    while (sent < path.size()) {
      ssize_t n = ::send(fd, path.data() + sent, path.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char ack[8];
    (void)!::recv(fd, ack, sizeof ack, 0);
    ::close(fd);
    std::string line = "another Tavonel is running for this data folder: handed it over";
    if (!path.empty()) line += " (" + path + ")";
    logInfo(line);
    return true;
  }
  logWarn("another Tavonel holds this data folder but its window did not answer");
  return false;
}

HandOverRoute routeHandedOverPath(const std::string& path) {
  // Compared in lower case: "/x/Show.TAVO" becomes the request
  // "action:gfxlib:importFile:/x/Show.TAVO", with the path's own case kept. A file named just
  // ".tavo" has no extension and goes to the project opener.
  const std::string ext = lowerAscii(std::filesystem::path(path).extension().string());
  if (ext == ".tavo" || ext == ".tvnt") return {"action:gfxlib:importFile:" + path, {}};
  return {{}, path};
}

bool takePendingOpen(std::vector<std::string>& pendingOpen, std::string& request, std::string& reopenPath) {
  // Waiting for both places to be empty keeps a path from overwriting one not yet handled; the
  // caller must clear them before the next is taken.
  if (pendingOpen.empty() || !request.empty() || !reopenPath.empty()) return false;
  // Routed before the erase, which destroys the front entry. An empty path is used up too: it
  // leaves both places empty and still returns true.
  HandOverRoute r = routeHandedOverPath(pendingOpen.front());
  pendingOpen.erase(pendingOpen.begin());
  request = std::move(r.request);
  reopenPath = std::move(r.reopenPath);
  return true;
}

}  // namespace tavonel
