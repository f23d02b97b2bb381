#pragma once
// JSON-lines plumbing over file descriptors: one reader of lines, with a bound on a line when its owner
// gives one, one writer that puts a whole line out under a lock, whole writes to blocking and
// non-blocking descriptors, and the UTF-8 checks both sides need.
#include <functional>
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
  // Line: a line in `line`. End: no more input. Error: reading failed (the descriptor said so).
  // NotUtf8: a whole line that is not valid UTF-8, in `line` as it came. TooLong: a line longer than
  // the bound; it is dropped as it comes, never held whole, and the next call reads on after its line
  // feed. The reader goes on after NotUtf8 and TooLong.
  enum class Status { Line, End, Error, NotUtf8, TooLong };
  // maxLine: the most bytes a line may have without its line feed; 0 for no bound.
  explicit LineReader(int fd, size_t maxLine = 0) : fd_(fd), max_(maxLine) {}
  // Reads the next line without its line feed (a last line without one is still a line). Each byte is
  // looked at once on its way to the line feed, so a long line costs its length, not its square.
  Status next(std::string& line);

 private:
  bool fill();          // one read into the buffer; false at the end of input or on a failure
  bool skipLongLine();  // drops input up to and including the next line feed; false at the end first
  int fd_;
  size_t max_;
  std::string buf_;
  size_t pos_ = 0;      // start of the line being read
  size_t scanned_ = 0;  // buf_ from pos_ to here holds no line feed
  bool eof_ = false, failed_ = false, skipping_ = false;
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
// The same on a non-blocking descriptor: while the reader has no room, waits up to `waitMs` at a time
// for it. `stopped` is asked before each write and after each wait, and true from it gives up. False
// when given up, when the reader went away or on any other failure.
bool writeAllWaiting(int fd, const void* data, size_t len, int waitMs, const std::function<bool()>& stopped);

}  // namespace sys
