#include "sys/lines.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace sys {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
size_t utf8SeqLen(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return 0;  // overlong
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

bool isValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // Plain ASCII, the bulk of every command, eight bytes at a time.
    if (i + 8 <= s.size()) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    size_t n = utf8SeqLen(s, i);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string sanitizeUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8SeqLen(s, i);
    if (!n) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

void ignoreSigpipe() { std::signal(SIGPIPE, SIG_IGN); }

namespace {
constexpr size_t kReadPiece = 1 << 16;
}  // namespace

bool LineReader::fill() {
  if (eof_ || failed_) return false;
  // The finished lines before pos_ go first, so the buffer only ever holds the line being read.
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    scanned_ -= pos_;
    pos_ = 0;
  }
  const size_t had = buf_.size();
  buf_.resize(had + kReadPiece);
  for (;;) {
    const ssize_t n = ::read(fd_, buf_.data() + had, kReadPiece);
    if (n < 0 && errno == EINTR) continue;
    buf_.resize(had + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n < 0) failed_ = true;
    if (n == 0) eof_ = true;
    return n > 0;
  }
}

bool LineReader::skipLongLine() {
  buf_.clear();
  pos_ = scanned_ = 0;
  for (;;) {
    if (!fill()) return false;
    if (const void* nl = std::memchr(buf_.data(), '\n', buf_.size())) {
      pos_ = scanned_ = static_cast<size_t>(static_cast<const char*>(nl) - buf_.data()) + 1;
      skipping_ = false;
      return true;
    }
    buf_.clear();
  }
}

LineReader::Status LineReader::next(std::string& line) {
  if (skipping_ && !skipLongLine()) return failed_ ? Status::Error : Status::End;
  for (;;) {
    const void* nl = scanned_ < buf_.size() ? std::memchr(buf_.data() + scanned_, '\n', buf_.size() - scanned_) : nullptr;
    size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - buf_.data()) : buf_.size();
    scanned_ = end;
    if (max_ > 0 && end - pos_ > max_) {
      // Over the bound: what came of it goes now; the rest is dropped on the next call as it arrives.
      line.clear();
      if (nl) {
        pos_ = scanned_ = end + 1;
      } else {
        skipping_ = true;
        std::string().swap(buf_);  // the memory of the refused line goes too
        pos_ = scanned_ = 0;
      }
      return Status::TooLong;
    }
    if (nl || (eof_ && pos_ < buf_.size())) {
      line.assign(buf_, pos_, end - pos_);
      pos_ = scanned_ = nl ? end + 1 : buf_.size();
      return isValidUtf8(line) ? Status::Line : Status::NotUtf8;
    }
    if (failed_) return Status::Error;
    if (eof_) return Status::End;
    fill();
  }
}

bool writeAll(int fd, const void* data, size_t len) {
  auto p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = ::write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing would be asked again for ever: it fails like any other.
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool writeAllWaiting(int fd, const void* data, size_t len, int waitMs, const std::function<bool()>& stopped) {
  auto p = static_cast<const char*>(data);
  while (len > 0) {
    if (stopped()) return false;
    const ssize_t n = ::write(fd, p, len);
    if (n > 0) {
      p += n;
      len -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd w{fd, POLLOUT, 0};
      ::poll(&w, 1, waitMs);
      if (w.revents & (POLLERR | POLLHUP)) return false;
      continue;
    }
    return false;  // EPIPE (the reader has gone) or a write that took nothing
  }
  return true;
}

bool LineWriter::writeLine(std::string_view text) {
  std::lock_guard lk(mu_);
  if (failed_) return false;
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  if (!writeAll(fd_, line.data(), line.size())) failed_ = true;
  return !failed_;
}

}  // namespace sys
