// Feeds the web remote's router a run of requests over one shared remote that lives for the whole
// fuzzing run, as the server's remote does for the program's: wrong-PIN records, locks, pending state
// changes and the command queue carry over from one input to the next. An input is requests separated
// by a line holding one ".": "METHOD TARGET PEER STEP" (STEP: milliseconds the clock moves first),
// header lines, a blank line and the body. Beyond the sanitizers it checks that every answer has a
// real status, that a JSON answer is JSON and a refusal says why, that the queue holds only objects,
// and that a peer that gave the wrong PIN ten times is refused when it offers a PIN again.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/net/server/http_server.h"
#include "app/web/remote.h"

namespace {

using namespace tavonel::web;

constexpr const char* kPin = "123456";
constexpr const char* kToken = "feedfacefeedfacefeedfacefeedface";

struct Shared {
  Remote remote;
  double now = 1.7e12;
  std::map<std::string, std::string> files{{"switcher-mobile.js", "ui()"}, {"i18n.js", "t()"}};
  AssetReader assets = [this](const std::string& name) {
    auto it = files.find(name);
    return it == files.end() ? std::string() : it->second;
  };
  Shared() {
    remote.configure(kPin, kToken);
    remote.setState(R"({"config":true,"recording":false,"streaming":true,"inputs":[
      {"uid":"cam","num":1,"name":"Cam","kind":"camera"},
      {"uid":"3","num":2,"name":"Odd uid","kind":"camera"},
      {"uid":"mixer","num":3,"name":"Mix","kind":"mix"}]})",
                    now);
    remote.setRemoteFrame("program", "\xff\xd8\xff\xd9");
  }
};

Shared& shared() {
  static Shared* s = new Shared();
  return *s;
}

std::vector<std::string_view> splitOn(std::string_view text, std::string_view mark) {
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

std::string_view nextWord(std::string_view& line) {
  const size_t at = line.find(' ');
  const std::string_view word = line.substr(0, at);
  line = at == std::string_view::npos ? std::string_view() : line.substr(at + 1);
  return word;
}

// The request as the server hands it over: lower-cased header names, values without leading blanks.
Request readRequest(std::string_view block, double& step) {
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

bool isJsonType(const std::string& type) { return type.compare(0, 16, "application/json") == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Shared& s = shared();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view block : splitOn(text, "\n.\n")) {
    double step = 0;
    const Request request = readRequest(block, step);
    s.now += step;
    std::lock_guard<std::mutex> g(s.remote.lock);
    const bool lockedBefore = s.remote.isLockedOut(request.remoteAddress, s.now);
    const size_t queuedBefore = s.remote.commands.size();
    const Response r = handleWebRequest(s.remote, request, s.now, "Studio-PC", s.assets);
    if (r.status < 100 || r.status > 599) std::abort();
    if (isJsonType(r.contentType) && !r.eventStream) {
      const nlohmann::json body = nlohmann::json::parse(r.body, nullptr, false);
      if (body.is_discarded()) std::abort();
      if (r.status >= 400 && body.is_object() && body.contains("error") &&
          (!body["error"].is_string() || body["error"].get<std::string>().empty()))
        std::abort();
    }
    // A peer locked out for wrong PINs that offers a PIN again is refused and gets nothing done.
    const bool credentials = !requestHeader(request, "authorization").empty() || parseTarget(request.path).query.count("pin");
    if (lockedBefore && credentials && (r.status < 400 || s.remote.commands.size() != queuedBefore)) std::abort();
    if (r.eventStream) (void)s.remote.remoteStateEvent(s.now);
    // The frame loop empties the queue every frame; the bridge reads objects only.
    for (const nlohmann::json& c : s.remote.takeCommands())
      if (!c.is_object()) std::abort();
    // Times also move between requests, as the state does once per frame.
    if (step > 0) s.remote.setState(s.remote.stateText, s.now);
  }
  return 0;
}
