/*
 * Turns wire names into POSIX shared-memory objects and wraps each mapping in a Section, which
 * holds the descriptor, the mapped bytes and the duty to remove the name. Creating and opening
 * fill a Section step by step, so an early return lets the destructor undo what was done so far.
 * Processes that map the same object then signal each other through 32-bit words in it, with
 * acquire loads, release stores and futex calls. The sweeping functions work from names in
 * /dev/shm alone, for owners that ended before their destructor ran.
 */
#include "sys/section.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "sys/os_error.h"

namespace sys {

namespace {

std::string_view stripLocal(std::string_view name) {
  constexpr std::string_view kLocal = "Local\\";
  if (name.substr(0, kLocal.size()) == kLocal) name.remove_prefix(kLocal.size());
  return name;
}

}  // namespace

std::string posixSectionName(std::string_view name) {
  // The prefix goes first, so "Local\cam" and "cam" both give "/cam". An empty name passes these
  // checks and gives a bare "/".
  name = stripLocal(name);
  // NAME_MAX for shm objects is 255 bytes including the leading slash's file name part.
  if (name.size() > 254 || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return {};
  if (name == "." || name == "..") return {};
  return "/" + std::string(name);
}

Section::~Section() {
  // Only our own object's name goes: a name that was swept and made again belongs to someone else.
  if (owner_ && stillNamed()) shm_unlink(posixSectionName(name_).c_str());
  // The name check above compares against fd_, so the descriptor has to stay open until after it.
  if (data_ && size_) munmap(data_, size_);
  if (fd_ >= 0) close(fd_);
}

// Opens the name afresh and compares inode and device with our own descriptor's. A failure at any
// step counts as no, which makes the destructor leave the name alone.
bool Section::stillNamed() const {
  if (fd_ < 0) return false;
  int fd = shm_open(posixSectionName(name_).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat named{}, mine{};
  bool same = fstat(fd, &named) == 0 && fstat(fd_, &mine) == 0 && named.st_ino == mine.st_ino &&
              named.st_dev == mine.st_dev;
  close(fd);
  return same;
}

uint32_t Section::load32(uint64_t offset) const {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(data_ + offset)).load(std::memory_order_acquire);
}

// What this process wrote before the store is visible to a peer whose load32 returns the new
// value. The offset must be a multiple of 4 and lie inside the mapping, as for the other word
// calls.
void Section::store32(uint64_t offset, uint32_t value) {
  std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(data_ + offset)).store(value, std::memory_order_release);
}

void Section::put32(uint64_t offset, uint32_t value) { std::memcpy(data_ + offset, &value, 4); }

// A shared (not process-private) futex: the kernel finds the word by the object and offset it maps, so
// waiters and wakers in different processes meet on it.
void Section::wait32(uint64_t offset, uint32_t seen, std::chrono::microseconds bound) const {
  // Saves the system call when the word has already moved on. The kernel compares it with `seen`
  // again before sleeping, so a store that lands in between is not missed.
  if (load32(offset) != seen) return;
  // A negative bound becomes zero; 2500000 microseconds become 2 s and 500000000 ns.
  const auto us = std::max<int64_t>(bound.count(), 0);
  timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(data_ + offset), FUTEX_WAIT, seen, &ts, nullptr, 0);
}

void Section::wait32(uint64_t offset, uint32_t seen) const {
  if (load32(offset) != seen) return;
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(data_ + offset), FUTEX_WAIT, seen, nullptr, nullptr, 0);
}

void Section::wake32(uint64_t offset) const {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(data_ + offset), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

Result<std::shared_ptr<Section>> createSection(std::string_view name, uint64_t bytes) {
  using R = Result<std::shared_ptr<Section>>;
  std::string posix = posixSectionName(name);
  if (posix.empty()) return R::fail(osErrorText(EINVAL));
  if (bytes == 0 || bytes > static_cast<uint64_t>(INT64_MAX)) return R::fail(osErrorText(EINVAL));
  int fd = shm_open(posix.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return R::fail(kSectionNameInUse);
    return R::fail(lastOsErrorText());
  }
  std::shared_ptr<Section> s(new Section());
  s->name_ = std::string(stripLocal(name));
  s->fd_ = fd;
  // Set before the space is reserved, so a failure further down also removes the name just
  // created.
  s->owner_ = true;
  // posix_fallocate reserves the pages so a full /dev/shm fails here, not with SIGBUS on first touch.
  if (int e = posix_fallocate(fd, 0, static_cast<off_t>(bytes)); e != 0) {
    // The file system cannot reserve space, so the object only gets its length. The call returns
    // its error instead of setting errno, hence osErrorText(e) below.
    if (e == EINVAL || e == EOPNOTSUPP) {
      if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) return R::fail(lastOsErrorText());
    } else {
      return R::fail(osErrorText(e));
    }
  }
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return R::fail(lastOsErrorText());
  s->data_ = static_cast<uint8_t*>(p);
  s->size_ = bytes;  // a fresh object is already zero-filled
  return R::ok(std::move(s));
}

Result<std::shared_ptr<Section>> openSection(std::string_view name, uint64_t minBytes, bool writable) {
  using R = Result<std::shared_ptr<Section>>;
  std::string posix = posixSectionName(name);
  if (posix.empty()) return R::fail(osErrorText(EINVAL));
  int fd = shm_open(posix.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
  if (fd < 0) return R::fail(lastOsErrorText());
  std::shared_ptr<Section> s(new Section());
  s->name_ = std::string(stripLocal(name));
  s->fd_ = fd;
  struct stat st{};
  if (fstat(fd, &st) != 0) return R::fail(lastOsErrorText());
  if (st.st_uid != geteuid()) return R::fail(osErrorText(EACCES));
  // The whole object is mapped, not just minBytes, so size() may be larger than what was asked
  // for.
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size < minBytes || size == 0) return R::fail(osErrorText(EINVAL));
  void* p = mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return R::fail(lastOsErrorText());
  s->data_ = static_cast<uint8_t*>(p);
  s->size_ = size;
  return R::ok(std::move(s));
}

int unlinkSectionFamily(std::string_view base) {
  std::string posix = posixSectionName(base);
  // Covers a refused name (empty) and an empty base ("/"), neither of which leaves a stem to
  // match.
  if (posix.size() < 2) return 0;
  std::string stem = posix.substr(1);
  int removed = 0;
  std::error_code ec;
  // POSIX shared memory lives as files in /dev/shm on Linux; only our own objects are touched.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
    std::string n = entry.path().filename().string();
    // With the stem "tavn-12", "tavn-12" and "tavn-12-a" match but "tavn-123" does not.
    if (n != stem && n.rfind(stem + "-", 0) != 0) continue;
    struct stat st{};
    // lstat judges a symbolic link itself rather than its target, so links are passed over.
    if (lstat(entry.path().c_str(), &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode)) continue;
    if (shm_unlink(("/" + n).c_str()) == 0) ++removed;
  }
  return removed;
}

int sweepDeadEngineSections(std::string_view prefix) {
  int removed = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
    const std::string n = entry.path().filename().string();
    if (n.compare(0, prefix.size(), prefix) != 0) continue;
    // With the prefix "tavn-", "tavn-4711-cam" yields "4711"; without a second dash the rest of
    // the name is taken.
    const size_t end = n.find('-', prefix.size());
    const std::string pidText = n.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
    // At most nine digits keep the number within pid_t and keep std::stol from throwing.
    if (pidText.empty() || pidText.size() > 9 || pidText.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::stol(pidText);
    // Alive, or not ours to ask about: left alone.
    if (pid <= 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st{};
    if (lstat(entry.path().c_str(), &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode)) continue;
    if (shm_unlink(("/" + n).c_str()) == 0) ++removed;
  }
  return removed;
}

void unlinkSection(std::string_view name) {
  std::string posix = posixSectionName(name);
  if (!posix.empty()) shm_unlink(posix.c_str());
}

}  // namespace sys
