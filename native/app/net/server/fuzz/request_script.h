#pragma once
// What the harnesses of request routers share: an input is requests separated by a line holding one
// ".": "METHOD TARGET PEER STEP" (STEP: milliseconds the clock moves first; PEER defaults to
// 192.168.1.50), header lines, a blank line and the body. Requests come out as the web server hands
// them over: lower-cased header names, values without leading blanks.
#include <string>
#include <string_view>
#include <vector>

#include "app/net/server/http_server.h"

namespace tavonel::web::fuzz {

inline std::vector<std::string_view> splitOn(std::string_view text, std::string_view mark) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t at = text.find(mark);
    if (at == std::string_view::npos) {
      out.push_back(text);
      return out;
    }
    out.push_back(text.substr(0, at));
    text.remove_prefix(at + mark.size());
  }
}

inline std::string_view nextWord(std::string_view& line) {
  const size_t at = line.find(' ');
  const std::string_view word = line.substr(0, at);
  line = at == std::string_view::npos ? std::string_view() : line.substr(at + 1);
  return word;
}

inline Request readRequest(std::string_view block, double& step) {
  Request r;
  const size_t headEnd = block.find("\n\n");
  std::string_view head = block.substr(0, headEnd);
  r.body = headEnd == std::string_view::npos ? std::string() : std::string(block.substr(headEnd + 2));
  const size_t lineEnd = head.find('\n');
  std::string_view first = head.substr(0, lineEnd);
  r.method = nextWord(first);
  r.path = nextWord(first);
  r.remoteAddress = nextWord(first);
  if (r.remoteAddress.empty()) r.remoteAddress = "192.168.1.50";
  step = 0;
  for (char c : nextWord(first)) {
    if (c < '0' || c > '9' || step > 1e12) break;
    step = step * 10 + (c - '0');
  }
  if (lineEnd != std::string_view::npos) {
    for (std::string_view line : splitOn(head.substr(lineEnd + 1), "\n")) {
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string name(line.substr(0, colon));
      for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      r.headers[name] = std::string(value);
    }
  }
  return r;
}

}  // namespace tavonel::web::fuzz
