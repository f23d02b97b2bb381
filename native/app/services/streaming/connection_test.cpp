/*
 * Tries whether a destination's server accepts a TCP connection and puts the outcome into a
 * sentence for the user. testDestination does the blocking work: it takes the address apart, looks
 * up the host and tries the addresses found. ConnectionProbe runs it on a thread, which hands over
 * its result through `done_`. The probe's own methods use no lock, so start, running and take
 * belong on one thread.
 */
#include "app/services/streaming/connection_test.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/services/streaming/addresses.h"
#include "app/shell/text.h"
#include "sys/clock.h"

namespace tavonel::streaming {

namespace {

// The digits at the start of a text as a number (0 when there are none), held to the int range.
int leadingNumber(const char* text) {
  // Text after the digits is ignored. Huge values are held at a million, still outside the port
  // range, so testDestination refuses them instead of seeing a wrapped number.
  const long v = std::strtol(text, nullptr, 10);
  return v > 1000000 ? 1000000 : v < -1000000 ? -1000000 : static_cast<int>(v);
}

// Waits for a non-blocking connect: 1 connected, 0 time-out, -1 failed.
int waitConnected(int fd, int timeoutMs) {
  // The deadline is fixed once, so a wait interrupted by a signal resumes with the time left
  // rather than starting over.
  const auto deadline = sys::realClock().now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - sys::realClock().now());
    if (left.count() <= 0) return 0;
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) return 0;
    int err = 0;
    socklen_t len = sizeof err;
    // poll also reports a socket whose connect failed; only SO_ERROR tells success from failure.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return -1;
    return 1;
  }
}

}  // namespace

// Nothing is sent over the connection, so the stream key stays untested. `timeoutMs` limits each
// address separately and does not cover the name lookup: three silent addresses at 5000 take about
// 15 s.
std::string testDestination(const std::string& address, int timeoutMs, bool& reached) {
  reached = false;
  const size_t sep = address.find("://");
  if (sep == std::string::npos) return "This address has no protocol (rtmp://, rtmps://, srt://...).";
  const std::string scheme = lowerAscii(address.substr(0, sep));
  if (scheme == "srt" || scheme == "udp" || scheme == "rtp")
    return "SRT and UDP send without a connection to test: Tavonel checks them when you go live.";
  int port = 0;
  if (scheme == "rtmps" || scheme == "https") port = 443;
  else if (scheme == "rtmp") port = 1935;
  else if (scheme == "http") port = 80;
  else return "Tavonel cannot test " + scheme + ":// addresses.";
  const size_t start = sep + 3;
  const size_t end = address.find_first_of("/?#", start);
  std::string authority = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // User information is cut off before the host goes into any sentence, which keeps a password
  // there off the screen.
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string host;
  if (!authority.empty() && authority[0] == '[') {
    // IPv6 hosts contain colons themselves, so the port is looked for only after the bracket:
    // "[::1]:1936" gives "::1" and 1936.
    const size_t close = authority.find(']');
    host = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':')
      port = leadingNumber(authority.c_str() + close + 2);
  } else if (size_t colon = authority.rfind(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    port = leadingNumber(authority.c_str() + colon + 1);
  } else {
    host = authority;
  }
  if (host.empty() || port < 1 || port > 65535) return "The server address is not complete.";
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string portText = std::to_string(port);
  if (getaddrinfo(host.c_str(), portText.c_str(), &hints, &found) != 0 || !found) {
    if (found) freeaddrinfo(found);
    return "\"" + host + "\" could not be found. Check the server address and your internet connection.";
  }
  const std::string where = host + ":" + portText;
  std::string sentence = "Could not connect to " + where + " (a firewall, or the server is down).";
  // The first address that connects ends the loop. A time-out sentence survives later refusals,
  // since only success or another time-out replaces it.
  for (addrinfo* a = found; a; a = a->ai_next) {
    // Non-blocking, so that connect returns at once with EINPROGRESS and waitConnected can limit
    // the wait.
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int state = -1;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) state = 1;
    else if (errno == EINPROGRESS) state = waitConnected(fd, timeoutMs);
    ::close(fd);
    if (state == 1) {
      reached = true;
      sentence = "Reached " + where + ". The stream key is checked when you go live.";
      break;
    }
    if (state == 0) sentence = where + " did not answer in " + std::to_string(timeoutMs / 1000) + " s.";
  }
  freeaddrinfo(found);
  return sentence;
}

ConnectionProbe::~ConnectionProbe() {
  // Destroying a joinable std::thread ends the program, so closing waits here until a running test
  // is over.
  if (thread_.joinable()) thread_.join();
}

bool ConnectionProbe::start(const nlohmann::json& destination, int timeoutMs) {
  if (running()) return false;
  // A finished thread whose result was not taken is still joinable, and assigning over it would
  // end the program. Its result is lost.
  if (thread_.joinable()) thread_.join();
  done_ = false;
  if (const std::string problem = checkDestination(destination); !problem.empty()) {
    immediate_ = ProbeResult{problem, false};
    return true;
  }
  const std::string address = destinationOutputUrl(destination);
  // The address is captured by value because the thread may outlive the caller's record.
  thread_ = std::thread([this, address, timeoutMs] {
    bool reached = false;
    std::string sentence = testDestination(address, timeoutMs, reached);
    result_ = ProbeResult{std::move(sentence), reached};
    // Must come after `result_` is written: take reads the result only once it sees this flag.
    done_ = true;
  });
  return true;
}

std::optional<ProbeResult> ConnectionProbe::take() {
  // Moving out of an optional leaves it engaged, so the exchange is what makes the sentence come
  // out only once.
  if (immediate_) return std::exchange(immediate_, std::nullopt);
  if (!thread_.joinable() || !done_) return std::nullopt;
  // After the join the thread is no longer joinable, so further calls return nothing until the
  // next start.
  thread_.join();
  return std::move(result_);
}

}  // namespace tavonel::streaming
