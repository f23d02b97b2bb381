/*
 * Plays the remote services and the browser for the Zoom tests. A test registers scripts by route
 * key and points the process at the fake through environment variables; the server's handler
 * builds the same kind of key from each request and runs the matching script, or answers 404. One
 * mutex guards the script table. The raw client goes the other way: it sends hand-made HTTP to the
 * page server and splits what comes back.
 */
#include "app/zoom/tests/zoom_fakes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "sys/tests/free_port.h"
#include "sys/tests/wait_for.h"

namespace tavonel::zoom::test {

using nlohmann::json;

// The handler holds `this`; server_ is the last member, so the lock and the script table are built
// before it and destroyed after it.
ZoomFake::ZoomFake() : server_([this](const Seen& s) { return route(s); }, true) {}

// Changes the environment of the whole process, so call it before the code under test reads these
// bases. The service base carries /api/v1 and the REST base /v2, so route keys need those
// prefixes.
void ZoomFake::useHere() const {
  ::setenv("TAVONEL_BASE_SERVICE", (base() + "/api/v1").c_str(), 1);
  ::setenv("TAVONEL_BASE_ZOOM_OAUTH", base().c_str(), 1);
  ::setenv("TAVONEL_BASE_ZOOM_API", (base() + "/v2").c_str(), 1);
  ::setenv("TAVONEL_TEST_CA_FILE", net::test::testPki().caFile.c_str(), 1);
}

void ZoomFake::script(const std::string& route, Script s) {
  std::lock_guard<std::mutex> hold(lock_);
  scripts_[route] = std::move(s);
}

void ZoomFake::answer(const std::string& route, int status, const json& body) {
  script(route, [status, text = body.dump()](const Seen&) {
    Answer a;
    a.status = status;
    a.body = text;
    a.headers = {"Content-Type: application/json"};
    return a;
  });
}

std::vector<Seen> ZoomFake::seen(const std::string& route) {
  std::vector<Seen> out;
  for (const Seen& s : server_.seen()) {
    if (s.method + " " + s.target.substr(0, s.target.find('?')) == route) out.push_back(s);
  }
  return out;
}

Answer ZoomFake::route(const Seen& s) {
  const std::string key = s.method + " " + s.target.substr(0, s.target.find('?'));
  // The script is copied out and run with the lock released, so it may itself call script() or
  // answer(), say to change the next reply, without a deadlock.
  Script fn;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = scripts_.find(key);
    if (it != scripts_.end()) fn = it->second;
  }
  if (fn) return fn(s);
  Answer a;
  a.status = 404;
  a.body = R"({"message":"no such route in the fake"})";
  return a;
}

int pagePort() {
  static const int port = systest::freePort();
  return port;
}

std::function<void(const std::string&)> Opened::opener() const {
  return [list = list_](const std::string& address) {
    std::lock_guard<std::mutex> hold(list->lock);
    list->addresses.push_back(address);
  };
}

std::vector<std::string> Opened::all() const {
  std::lock_guard<std::mutex> hold(list_->lock);
  return list_->addresses;
}

std::string Reply::header(const std::string& name) const {
  const std::string needle = "\r\n" + name + ": ";
  const size_t at = head.find(needle);
  if (at == std::string::npos) return "";
  const size_t start = at + needle.size();
  return head.substr(start, head.find("\r\n", start) - start);
}

Reply rawRequest(const std::string& text) {
  Reply r;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(pagePort()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The 60 s limit holds for each recv, not for the whole exchange; when it runs out, the read
  // loop ends with what has arrived.
  timeval tv{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return r;
  }
  size_t sent = 0;
  while (sent < text.size()) {
    // A peer that has closed gives an error here instead of a SIGPIPE that would end the test
    // process.
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  char buf[8192];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) r.raw.append(buf, static_cast<size_t>(n));
  ::close(fd);
  const size_t end = r.raw.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  // Keeps the last header's line break: for "HTTP/1.1 200 OK\r\nA: b\r\n\r\n", end is 21, head has
  // 23 bytes and the body starts at 25.
  r.head = r.raw.substr(0, end + 2);
  r.body = r.raw.substr(end + 4);
  if (r.raw.rfind("HTTP/1.1 ", 0) == 0) r.status = std::atoi(r.raw.c_str() + 9);
  return r;
}

Reply pageGet(const std::string& target, const std::string& host) {
  const std::string h = host.empty() ? "127.0.0.1:" + std::to_string(pagePort()) : host;
  return rawRequest("GET " + target + " HTTP/1.1\r\nHost: " + h + "\r\n\r\n");
}

Reply pagePost(const std::string& target, const std::string& body) {
  return rawRequest("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(pagePort()) +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                    body);
}

void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the function returns.
  std::ofstream(p, std::ios::binary) << bytes;
}

bool waitFor(const std::function<bool()>& done, double seconds) {
  return systest::waitFor(done, seconds, std::chrono::milliseconds(20));
}

}  // namespace tavonel::zoom::test
