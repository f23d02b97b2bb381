// The line reader on one long line through a pipe, as the engine's command loop reads its input: a
// writer thread sends N MB without a line feed, then the line feed and a short line; the reader takes
// both. Printed per size: the wall time until the long line's status, and the reader thread's CPU
// time, with the engine's bound (128 MiB: a 64 MB line is read whole, a 256 MB one refused as it
// streams) and with no bound (every byte kept). A reader that searched the unfinished line again after
// every read would take the square of the length; this one looks at each byte once.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench_cpu.h"
#include "sys/lines.h"

namespace {

const char* statusText(sys::LineReader::Status s) {
  switch (s) {
    case sys::LineReader::Status::Line: return "read whole";
    case sys::LineReader::Status::TooLong: return "refused";
    case sys::LineReader::Status::NotUtf8: return "not UTF-8";
    case sys::LineReader::Status::End: return "end";
    default: return "read failure";
  }
}

void run(size_t megabytes, size_t bound) {
  int p[2];
  if (pipe(p) != 0) return;
  const std::string piece(1 << 20, 'A');
  std::thread writer([&] {
    for (size_t i = 0; i < megabytes; ++i) sys::writeAll(p[1], piece.data(), piece.size());
    sys::writeAll(p[1], "\nnext\n", 6);
    close(p[1]);
  });
  sys::LineReader reader(p[0], bound);
  std::string line;
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const sys::LineReader::Status status = reader.next(line);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0;
  const bool nextRead = reader.next(line) == sys::LineReader::Status::Line && line == "next";
  writer.join();
  close(p[0]);
  std::printf("%4zu MB line, %-9s %-10s in %6.3f s (reader CPU %6.3f s)%s\n", megabytes,
              bound ? "bound" : "no bound", statusText(status), wall, cpu, nextRead ? "" : "  NEXT LINE LOST");
}

}  // namespace

int main() {
  constexpr size_t kEngineBound = size_t(128) << 20;
  for (size_t mb : {64, 256}) run(mb, kEngineBound);
  for (size_t mb : {64, 256}) run(mb, 0);
  return 0;
}
