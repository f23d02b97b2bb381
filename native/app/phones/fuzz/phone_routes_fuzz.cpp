// Feeds the phone camera service's two routers a run of requests (request_script.h) over one table of
// phone links that lives for the whole run, as the service's does: offers, answers, pings and the
// receiver page's polls carry over from one input to the next, and long polls end at once. Requests
// whose peer is 127.0.0.1 go to the loopback server's router, the others to the phone server's.
// Beyond the sanitizers it checks that every answer has a real status, that a JSON answer is JSON,
// that the receiver side answers only with the link's token, and that a device name stays short.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/phones/phone_cams.h"
#include "app/net/server/fuzz/request_script.h"

namespace {

using namespace tavonel;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

PhoneCams::Impl& impl() {
  static PhoneCams::Impl* i = [] {
    auto* s = new PhoneCams::Impl();
    s->waitLength = std::chrono::milliseconds(0);
    s->pageHtml = "<h1>phone</h1>";
    s->byCode["ab12cd"] = PhoneLink{kToken};
    s->byCode["zz99"] = PhoneLink{"other-token"};
    return s;
  }();
  return *i;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PhoneCams::Impl& s = impl();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view block : web::fuzz::splitOn(text, "\n.\n")) {
    double step = 0;
    const web::Request request = web::fuzz::readRequest(block, step);
    const bool local = request.remoteAddress == "127.0.0.1";
    const web::Response r = local ? servePhoneSignal(s, request) : servePhonePage(s, request);
    if (r.status < 100 || r.status > 599) std::abort();
    if (r.contentType.compare(0, 16, "application/json") == 0 && nlohmann::json::parse(r.body, nullptr, false).is_discarded())
      std::abort();
    // The receiver side gives nothing of a link to a request without its token.
    if (local && r.status == 200 && request.path.find(kToken) == std::string::npos &&
        request.path.find("other-token") == std::string::npos)
      std::abort();
    std::lock_guard<std::mutex> g(s.tableLock);
    for (const auto& [code, link] : s.byCode)
      if (link.device.size() > 80) std::abort();
    // Many peers must not grow the record of tries without end.
    if (s.unknownHits.size() > 100000) s.unknownHits.clear();
  }
  return 0;
}
