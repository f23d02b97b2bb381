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
#include "app/net/server/fuzz/request_script.h"
#include "app/web/remote.h"

namespace {

using namespace tavonel::web;
using tavonel::web::fuzz::readRequest;
using tavonel::web::fuzz::splitOn;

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
