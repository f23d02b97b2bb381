/*
 * Gathers a child's two output pipes into one text with a poll loop, then makes sure the child has
 * ended. One deadline covers both the reading and the wait for exit. The loop stops when both
 * pipes are closed, the cap is reached, time runs out or poll fails; a full cap leads straight to
 * a kill, the other cases to a wait for whatever time is left.
 */
#include "app/platform/capture/child_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "sys/process.h"

namespace tavonel::platform {

ChildOutput runChildCollect(const std::vector<std::string>& argv, std::chrono::milliseconds limit, size_t cap) {
  ChildOutput out;
  sys::SpawnOptions opts{.in = sys::Stdio::Null, .out = sys::Stdio::Pipe, .err = sys::Stdio::Pipe};
  auto spawned = sys::spawn(argv, opts);
  if (!spawned) {
    out.error = spawned.error;
    return out;
  }
  out.started = true;
  auto& child = *spawned;
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + limit;
  // Clamped to 0..1000 ms: 8000 ms left gives a poll of 1000, after which the loop checks the
  // deadline again.
  auto remainingMs = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
  };

  int fds[2] = {child->stdoutFd(), child->stderrFd()};
  bool open[2] = {fds[0] >= 0, fds[1] >= 0};
  char buf[4096];
  while ((open[0] || open[1]) && out.text.size() < cap && clock::now() < deadline) {
    pollfd p[2];
    int n = 0;
    // Maps poll slots back to streams: once stdout has closed, stderr sits in slot 0 and which[0]
    // is 1.
    int which[2];
    for (int i = 0; i < 2; ++i)
      if (open[i]) {
        p[n] = {fds[i], POLLIN, 0};
        which[n++] = i;
      }
    int r = ::poll(p, static_cast<nfds_t>(n), remainingMs());
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < n; ++k) {
      // A hang-up can arrive without POLLIN; it must reach read, whose 0 marks the stream closed,
      // or the loop would spin until the deadline.
      if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      size_t room = std::min(sizeof buf, cap - out.text.size());
      if (room == 0) break;
      ssize_t got = ::read(p[k].fd, buf, room);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        open[which[k]] = false;
        continue;
      }
      out.text.append(buf, static_cast<size_t>(got));
    }
  }
  // Our ends are closed first, so a program still writing sees a broken pipe instead of waiting on us.
  child->closeStdout();
  child->closeStderr();
  if (out.text.size() >= cap) {
    // Everything we will read is in; a program that has finished writing but lingers is let go now
    // rather than at the time limit.
    child->kill();
    child->wait();
    out.exitCode = child->exitCode().value_or(1);
    return out;
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
  if (left.count() < 0) left = std::chrono::milliseconds(0);
  if (!child->waitFor(left)) {
    child->kill();
    child->wait();
    out.timedOut = true;
    out.exitCode = 1;
  } else {
    out.exitCode = child->exitCode().value_or(1);
  }
  return out;
}

std::vector<std::string> outputLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // With `<=`, "a\n" gives "a" and "", and an empty text gives one empty line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace tavonel::platform
