// Meeting page tickets: the join record never travels in the page's address, only a one-time ticket
// in its fragment that the page redeems within two minutes. Redeeming opens the page's status channel.
// Also the browser's return from the own-app sign-in, handed to the sign-in job that waits for it.
#include <chrono>

#include "app/net/server/http_server.h"
#include "app/shell/text.h"
#include "app/zoom/zoom_internal.h"
#include "app/shell/json_read.h"

namespace tavonel::zoom {

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr auto kTicketLife = 120s;

bool expired(const MeetingTicket& t, sys::Instant now) { return now - t.issuedAt > kTicketLife; }

}  // namespace

Result openMeetingPage(const std::string& key, const json& joinRecord) {
  Result r;
  if (std::string problem = startZoomPageServer(); !problem.empty()) {
    r.error = problem;
    return r;
  }
  const std::string ticket = randomUrlToken(32);
  Module& m = module();
  {
    std::lock_guard<std::mutex> hold(m.zoomLock);
    const sys::Instant now = zoomClock().now();
    for (auto it = m.meetingTickets.begin(); it != m.meetingTickets.end();) {
      it = it->second.key == key || expired(it->second, now) ? m.meetingTickets.erase(it) : std::next(it);
    }
    for (auto it = m.statusChannels.begin(); it != m.statusChannels.end();) {
      it = it->second == key ? m.statusChannels.erase(it) : std::next(it);
    }
    m.meetingTickets[ticket] = MeetingTicket{key, joinRecord, now};
  }
  r.ok = true;
  r.joinUrl = joinRecord.is_object() ? jsonStr(joinRecord, "join_url") : "";
  r.pageUrl = pageServerOrigin() + "/zoom/meeting#t=" + ticket;
  return r;
}

web::Response redeemTicket(const std::string& query) {
  const std::string ticket = queryValue(query, "t");
  Module& m = module();
  std::unique_lock<std::mutex> hold(m.zoomLock);
  const auto it = m.meetingTickets.find(ticket);
  if (it != m.meetingTickets.end()) {
    if (!expired(it->second, zoomClock().now())) {
      json record = it->second.joinRecord.is_object() ? it->second.joinRecord : json::object();
      record["ok"] = true;
      m.statusChannels[ticket] = it->second.key;
      m.meetingTickets.erase(it);
      hold.unlock();
      return pageAnswer(200, "application/json", record.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    m.meetingTickets.erase(it);
  }
  hold.unlock();
  return pageAnswer(410, "application/json", R"({"ok":false})");
}

web::Response takeStatusReport(const std::string& body) {
  const json report = json::parse(body, nullptr, false);
  if (report.is_object()) {
    Module& m = module();
    std::lock_guard<std::mutex> hold(m.zoomLock);
    const auto channel = m.statusChannels.find(jsonStr(report, "t"));
    if (channel != m.statusChannels.end()) {
      const auto count = report.find("count");
      const int64_t n = count != report.end() && count->is_number() ? count->get<int64_t>() : 0;
      // Cut on a character boundary, so the event stays valid text.
      m.events.push_back({channel->second,
                          json{{"state", cutOnCharacter(jsonStr(report, "state"), 40)},
                               {"message", cutOnCharacter(jsonStr(report, "message"), 300)},
                               {"count", n}}});
    }
  }
  return pageAnswer(204, "text/plain", "");
}

web::Response signInCallback(const std::string& query) {
  const std::string state = queryValue(query, "state");
  const std::string code = queryValue(query, "code");
  Module& m = module();
  std::unique_lock<std::mutex> hold(m.zoomLock);
  SignInExchange& x = m.signIn;
  if (x.expectedState.empty() || x.expectedState != state) {
    hold.unlock();
    return pageAnswer(400, "text/html; charset=utf-8",
                             signInResultPage(false, "This sign-in link has expired. Start again from Tavonel."));
  }
  x.authCode = code;
  x.callbackArrived = true;
  m.signInChanged.notify_all();
  m.signInChanged.wait_for(hold, 30s, [&] { return x.finished; });
  const bool good = x.finished && x.succeeded;
  const std::string text = x.finished ? x.resultText : "Zoom sign-in did not finish.";
  hold.unlock();
  const std::string page =
      good ? "Signed in as " + (text.empty() ? std::string("your Zoom account") : text) + ". You can close this tab and go back to Tavonel."
           : text;
  return pageAnswer(200, "text/html; charset=utf-8", signInResultPage(good, page));
}

std::string signInResultPage(bool good, const std::string& text) {
  const std::string heading = good ? "Zoom is connected" : "Zoom sign-in did not finish";
  const std::string mark = good ? "&#10003;" : "&#10005;";
  const std::string colour = good ? "#2dd4bf" : "#f87171";
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + heading +
         " - Tavonel</title><style>body{margin:0;min-height:100vh;display:grid;place-items:center;background:#0f1114;"
         "color:#e7ebf0;font:15px system-ui,sans-serif}main{max-width:440px;padding:32px;border:1px solid #262c35;"
         "border-radius:12px;background:#161a20;text-align:center}h1{font-size:20px;margin:0 0 10px}p{color:#9aa4b2;"
         "margin:0}b{color:" +
         colour + "}</style></head><body><main><h1><b>" + mark + "</b> " + heading + "</h1><p>" + htmlEscape(text) +
         "</p></main></body></html>";
}

std::string htmlEscape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace tavonel::zoom
