/*
 * Drives the line reader and writer over real pipes and checks the UTF-8 helpers. The tests hold
 * both pipe ends themselves: closing the write end lets the reader reach End, and closing the read
 * end makes a write fail.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "sys/lines.h"

namespace {

TEST(Lines, ReaderSplitsLongAndUnterminatedLinesAndFlagsBadUtf8) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string big(200000, 'a');
  std::string input = "one\r\n" + big + "\n\nlast";
  // The input is over 200,000 bytes and a Linux pipe holds 64 KiB by default, so writing it from
  // this thread would block before the reader starts.
  std::thread w([&] {
    sys::writeAll(p[1], input.data(), input.size());
    close(p[1]);
  });
  sys::LineReader r(p[0]);
  std::string line;
  ASSERT_EQ(r.next(line), sys::LineReader::Status::Line);
  EXPECT_EQ(line, "one\r");  // the reader leaves the carriage return to its caller
  ASSERT_EQ(r.next(line), sys::LineReader::Status::Line);
  EXPECT_EQ(line.size(), big.size());
  ASSERT_EQ(r.next(line), sys::LineReader::Status::Line);
  EXPECT_EQ(line, "");
  ASSERT_EQ(r.next(line), sys::LineReader::Status::Line);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(r.next(line), sys::LineReader::Status::End);
  w.join();
  close(p[0]);

  ASSERT_EQ(pipe(p), 0);
  // The length is 3 bytes for the first line, 3 for the bad one and 5 for the last; so few fit in
  // the pipe without a writer thread.
  sys::writeAll(p[1], "ok\n\xff\xfe\nafter", 11);
  close(p[1]);
  sys::LineReader r2(p[0]);
  EXPECT_EQ(r2.next(line), sys::LineReader::Status::Line);
  EXPECT_EQ(r2.next(line), sys::LineReader::Status::NotUtf8);
  EXPECT_EQ(line, "\xff\xfe");
  ASSERT_EQ(r2.next(line), sys::LineReader::Status::Line) << "the reader goes on after a bad line";
  EXPECT_EQ(line, "after");
  EXPECT_EQ(r2.next(line), sys::LineReader::Status::End);
  close(p[0]);

  // A failed read is no end of input.
  sys::LineReader r3(-1);
  EXPECT_EQ(r3.next(line), sys::LineReader::Status::Error);
}

// A line over the bound is refused once, whether it came whole in one read or streams in for longer
// than any buffer; the lines around it read as they are.
TEST(Lines, ReaderRefusesALineOverItsBoundAndReadsOnAfterIt) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const std::string piece(1 << 20, 'x');
  std::thread w([&] {
    auto put = [&](std::string_view t) { sys::writeAll(p[1], t.data(), t.size()); };
    // Against the bound of 8, the 13-byte line is refused and the 8-byte one passes: the line feed
    // does not count.
    put("short\n0123456789abc\nexactly8\n");
    for (int i = 0; i < 8; ++i) put(piece);  // 8 MiB without a line feed
    put("\nnext\n0123456789");
    close(p[1]);
  });
  sys::LineReader r(p[0], 8);
  std::string line;
  const std::pair<sys::LineReader::Status, std::string> want[] = {
      {sys::LineReader::Status::Line, "short"},   {sys::LineReader::Status::TooLong, ""},
      {sys::LineReader::Status::Line, "exactly8"}, {sys::LineReader::Status::TooLong, ""},
      {sys::LineReader::Status::Line, "next"},    {sys::LineReader::Status::TooLong, ""},
      {sys::LineReader::Status::End, ""}};
  for (const auto& [status, text] : want) {
    ASSERT_EQ(r.next(line), status) << text;
    // Text is compared for a Line result only; what a refused line leaves in the string is not
    // pinned down.
    if (status == sys::LineReader::Status::Line) { EXPECT_EQ(line, text); }
  }
  w.join();
  close(p[0]);
}

TEST(Lines, Utf8Checks) {
  struct Case { std::string in; bool valid; std::string sanitized; };
  // The replacement mark EF BF BD comes once for each bad byte: one for the cut-off C3, two for
  // the overlong pair, three for the surrogate.
  const Case cases[] = {
      {"plain", true, "plain"},
      {"caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"\xF0\x9F\x8E\xA5", true, "\xF0\x9F\x8E\xA5"},
      {"a\xC3", false, "a\xEF\xBF\xBD"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
  };
  for (auto& c : cases) {
    EXPECT_EQ(sys::isValidUtf8(c.in), c.valid) << c.in;
    EXPECT_EQ(sys::sanitizeUtf8(c.in), c.sanitized) << c.in;
  }
}

TEST(Lines, WriterReportsClosedReaderWithoutDying) {
  // Writing to a pipe with no reader raises SIGPIPE, which by default ends the process; once it is
  // ignored, the write returns an error instead.
  sys::ignoreSigpipe();
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  sys::LineWriter w(p[1]);
  EXPECT_FALSE(w.writeLine("x"));
  EXPECT_FALSE(w.writeLine("y"));
  close(p[1]);
}

}  // namespace
