#pragma once
// JSON-lines plumbing over file descriptors: one reader of lines with no length limit,
// one writer that puts a whole line out under a lock, and the UTF-8 checks both sides need.
#include <mutex>
#include <string>
#include <string_view>

namespace sys {

bool isValidUtf8(std::string_view s);
// Replaces every invalid sequence by U+FFFD, so texts from children can go into events.
std::string sanitizeUtf8(std::string_view s);

// A failed write to a closed pipe must be an error return, not the end of the process.
void ignoreSigpipe();

class LineReader {
 public:
  enum class Status { Line, End, Error };
  explicit LineReader(int fd) : fd_(fd) {}
  // Reads the next line without its line feed (a last line without one is still a line).
  // A line that is not valid UTF-8 reads as Error.
  Status next(std::string& line);

 private:
  int fd_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
};

class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  // Writes the text and a line feed as one unit; false once a write has failed.
  bool writeLine(std::string_view text);

 private:
  int fd_;
  std::mutex mu_;
  bool failed_ = false;
};

// Writes all bytes, retrying on interruption; false on any failure, with errno saying why (EIO for a
// write that took nothing).
bool writeAll(int fd, const void* data, size_t len);

}  // namespace sys
