#pragma once
// The web remote of a running program as a browser on this machine uses it, over a real socket on
// 127.0.0.1: plain requests, the PIN sign-in, and the functions of its API.
#include <string>

#include "app/net/server/tests/web_test_kit.h"

namespace webtest {

// The whole answer to one request; empty when nothing answers. A program under test may be slow to
// answer on a busy machine, so it is given 20 s without a byte.
inline std::string httpExchange(int port, const std::string& request) { return exchange(port, request, 20000); }

inline std::string httpGet(int port, const std::string& path, const std::string& headers = "") {
  return httpExchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n");
}

// Signs in with the PIN; the "Cookie:" header line that carries the session, or "" when no session
// cookie came back (the answer is then in `reply`).
inline std::string remoteLogin(int port, const std::string& pin, std::string* reply = nullptr) {
  const std::string body = "{\"pin\":\"" + pin + "\"}";
  const std::string login = httpExchange(port, "POST /api/auth HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                               "Content-Type: application/json\r\nContent-Length: " +
                                                   std::to_string(body.size()) + "\r\n\r\n" + body);
  if (reply) *reply = login;
  const size_t at = login.find("Set-Cookie: pdr=");
  if (at == std::string::npos) return {};
  return "Cookie: " + login.substr(at + 12, login.find(';', at) - at - 12) + "\r\n";
}

// Signs in and calls one function of the API ("Function=Cut&Input=2"); the whole answer, or "" when
// the sign-in failed.
inline std::string remoteCall(int port, const std::string& pin, const std::string& query) {
  const std::string cookie = remoteLogin(port, pin);
  return cookie.empty() ? std::string() : httpGet(port, "/api?" + query, cookie);
}

}  // namespace webtest
