// Feeds the Zoom side its outside input. With an even first byte the rest is requests (request_script.h)
// to the local meeting-page server's router, over a client state that holds one meeting ticket and one
// status channel, so pages, the SDK files, ticket redemption, status reports and the sign-in return
// are all reached. With an odd one, a local TLS server (the run's test CA) standing in for Zoom's
// OAuth and REST addresses answers every request with the status the second byte picks and the rest
// as the body, and the token exchange, the token record's round trip and a meeting's creation are run
// against it. Beyond the sanitizers it checks that every answer has a real status, that the page
// server never serves a request for another host, that a refusal is a sentence, and that the token
// record never lands on disk in the clear.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/net/fuzz/answer_server.h"
#include "app/net/server/fuzz/request_script.h"
#include "app/net/server/http_server.h"
#include "app/zoom/zoom_internal.h"
#include "sys/tests/fuzz_check.h"

namespace {

using nlohmann::json;
using namespace tavonel;

void check(bool ok, const char* what) { systest::fuzzCheck("zoom_answers_fuzz", ok, what); }

// The stand-in for Zoom and one client over a scratch folder, made once for the whole run.
struct Rig {
  net::fuzz::AnswerServer* server;
  zoom::ZoomClient* client;
};

Rig& rig() {
  static Rig r = [] {
    std::string path = systest::fuzzScratchFolder("tavonel-zoom-fuzz").string();
    const char* dir = path.c_str();
    std::filesystem::create_directories(std::string(dir) + "/data");
    std::filesystem::create_directories(std::string(dir) + "/program/assets/zoom");
    std::ofstream(std::string(dir) + "/program/assets/zoom/meeting.html") << "<!doctype html><title>meeting</title>";
    ::setenv("XDG_CONFIG_HOME", dir, 1);
    ::setenv("TAVONEL_ZOOM_PROVIDER", "dev", 1);
    ::setenv("ZOOM_CLIENT_ID", "fuzz-client", 1);
    ::setenv("ZOOM_CLIENT_SECRET", "fuzz-secret", 1);
    ::setenv("TAVONEL_ZOOM_PAGE_PORT", "47999", 1);
    auto* srv = new net::fuzz::AnswerServer(true);
    ::setenv("TAVONEL_BASE_ZOOM_OAUTH", srv->base().c_str(), 1);
    ::setenv("TAVONEL_BASE_ZOOM_API", srv->base().c_str(), 1);
    return Rig{srv, new zoom::ZoomClient(std::string(dir) + "/data", std::string(dir) + "/program")};
  }();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  net::fuzz::AnswerServer& s = *rig().server;
  zoom::ZoomClient& zoomClient = *rig().client;
  zoom::ZoomState& m = *zoomClient.state();
  if (data[0] % 2 == 0) {
    {
      const sys::Instant now = zoom::zoomClock(m)->now();
      std::lock_guard<std::mutex> hold(m.zoomLock);
      m.meetingTickets["fuzzticket"] = zoom::MeetingTicket{"in1", json{{"meeting", "123456789"}}, now};
      m.statusChannels["fuzzchannel"] = "meeting:in1";
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (std::string_view block : web::fuzz::splitOn(text, "\n.\n")) {
      double step = 0;
      web::Request request = web::fuzz::readRequest(block, step);
      const std::string own = "127.0.0.1:" + std::to_string(m.pagePort.load());
      if (!request.headers.count("host")) request.headers["host"] = own;
      const auto host = request.headers.find("host");
      const bool ours = host->second == own || host->second == "localhost:" + std::to_string(m.pagePort.load());
      const web::Response r = zoom::servePageRequest(m, request);
      check(r.status >= 100 && r.status <= 599, "an answer has a real status");
      check(ours || r.status == 403, "a request for another host is refused");
    }
    zoomClient.takeEvents();
    return 0;
  }
  s.answer(net::fuzz::statusOf(data[1]), std::string(reinterpret_cast<const char*>(data + 2), size - 2));
  try {
    const json record = zoom::requestZoomToken(m, {{"grant_type", "refresh_token"}, {"refresh_token", "r"}});
    check(record.is_object() && record.contains("access_token"), "a token answer taken has its token");
    zoom::saveZoomTokens(m, record);
    std::ifstream in(zoom::zoomTokenPath(m));
    const std::string kept((std::istreambuf_iterator<char>(in)), {});
    const std::string token = record["access_token"].get<std::string>();
    check(kept.empty() || token.size() < 4 || kept.find(token) == std::string::npos, "the token is never kept in the clear");
    zoom::loadZoomTokens(m);
  } catch (const zoom::Fail& f) {
    check(!f.message.empty(), "a refusal is a sentence");
  }
  const zoom::Result made = zoom::createOwnMeeting(m, "Fuzz meeting");
  if (!made.ok) check(!made.error.empty(), "a meeting not made says why");
  zoom::saveZoomTokens(m, nullptr);
  zoomClient.takeEvents();
  return 0;
}
