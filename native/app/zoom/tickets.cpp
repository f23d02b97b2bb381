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

// An age of exactly 120 s still counts as valid.
bool expired(const MeetingTicket& t, sys::Instant now) { return now - t.issuedAt > kTicketLife; }

}  // namespace

Result openMeetingPage(ZoomState& z, const std::string& key, const json& joinRecord) {
  Result r;
  if (std::string problem = startZoomPageServer(z); !problem.empty()) {
    r.error = problem;
    return r;
  }
  const std::string ticket = randomUrlToken(32);
  {
    // The clock is guarded by aidLock, so it is read before zoomLock is taken and the two are not
    // nested here.
    const sys::Instant now = zoomClock(z)->now();
    std::lock_guard<std::mutex> hold(z.zoomLock);
    // Leaves at most one ticket per key: a new page address cancels the earlier one. Tickets of
    // other keys go too once expired.
    for (auto it = z.meetingTickets.begin(); it != z.meetingTickets.end();) {
      it = it->second.key == key || expired(it->second, now) ? z.meetingTickets.erase(it) : std::next(it);
    }
    // A page opened earlier for this key loses its channel as well, so its late reports can't be
    // taken for the new page's.
    for (auto it = z.statusChannels.begin(); it != z.statusChannels.end();) {
      it = it->second == key ? z.statusChannels.erase(it) : std::next(it);
    }
    z.meetingTickets[ticket] = MeetingTicket{key, joinRecord, now};
  }
  r.ok = true;
  r.joinUrl = joinRecord.is_object() ? jsonStr(joinRecord, "join_url") : "";
  r.pageUrl = pageServerOrigin(z) + "/zoom/meeting#t=" + ticket;
  return r;
}

web::Response redeemTicket(ZoomState& z, const std::string& query) {
  const std::string ticket = queryValue(query, "t");
  const sys::Instant now = zoomClock(z)->now();
  std::unique_lock<std::mutex> hold(z.zoomLock);
  const auto it = z.meetingTickets.find(ticket);
  if (it != z.meetingTickets.end()) {
    if (!expired(it->second, now)) {
      // A record that isn't an object becomes an empty one, since setting a named member on, say,
      // an array would throw.
      json record = it->second.joinRecord.is_object() ? it->second.joinRecord : json::object();
      record["ok"] = true;
      // The spent ticket lives on as the name of the status channel. The key is copied before the
      // erase, which ends the entry `it` points to.
      z.statusChannels[ticket] = it->second.key;
      z.meetingTickets.erase(it);
      hold.unlock();
      return pageAnswer(200, "application/json", record.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    z.meetingTickets.erase(it);
  }
  // Unknown, used and expired tickets all end here with the same 410.
  hold.unlock();
  return pageAnswer(410, "application/json", R"({"ok":false})");
}

// Answers 204 whatever came: malformed JSON parses to a discarded value instead of throwing, and a
// report whose ticket has no channel is dropped.
web::Response takeStatusReport(ZoomState& z, const std::string& body) {
  const json report = json::parse(body, nullptr, false);
  if (report.is_object()) {
    std::lock_guard<std::mutex> hold(z.zoomLock);
    const auto channel = z.statusChannels.find(jsonStr(report, "t"));
    if (channel != z.statusChannels.end()) {
      const auto count = report.find("count");
      // A fraction is cut, so 2.7 becomes 2; a missing or non-numeric count gives 0.
      const int64_t n = count != report.end() && count->is_number() ? count->get<int64_t>() : 0;
      // Cut on a character boundary, so the event stays valid text.
      z.events.push_back({channel->second,
                          json{{"state", cutOnCharacter(jsonStr(report, "state"), 40)},
                               {"message", cutOnCharacter(jsonStr(report, "message"), 300)},
                               {"count", n}}});
    }
  }
  return pageAnswer(204, "text/plain", "");
}

// Hands the code to the waiting sign-in job, then holds the browser's request until the job
// reports its outcome, so the page can show it. The wait releases zoomLock meanwhile, so the job
// can record its result.
web::Response signInCallback(ZoomState& z, const std::string& query) {
  const std::string state = queryValue(query, "state");
  const std::string code = queryValue(query, "code");
  std::unique_lock<std::mutex> hold(z.zoomLock);
  SignInExchange& x = z.signIn;
  // With no sign-in waiting, expectedState is empty and would equal an empty state from the
  // request, so that case is refused first.
  if (x.expectedState.empty() || x.expectedState != state) {
    hold.unlock();
    return pageAnswer(400, "text/html; charset=utf-8",
                             signInResultPage(false, "This sign-in link has expired. Start again from Tavonel."));
  }
  x.authCode = code;
  x.callbackArrived = true;
  z.signInChanged.notify_all();
  // The client's end stops the wait: the server is stopping, and the job will not finish for it.
  z.signInChanged.wait_for(hold, 30s, [&] { return x.finished || z.closed; });
  const bool good = x.finished && x.succeeded;
  // If 30 s pass or the client ends without a result, `finished` is still false and the fixed
  // sentence is shown. The text is copied while the lock is held, as x is shared state.
  const std::string text = x.finished ? x.resultText : "Zoom sign-in did not finish.";
  hold.unlock();
  const std::string page =
      good ? "Signed in as " + (text.empty() ? std::string("your Zoom account") : text) + ". You can close this tab and go back to Tavonel."
           : text;
  return pageAnswer(200, "text/html; charset=utf-8", signInResultPage(good, page));
}

// Only `text` is escaped: heading, mark and colour are fixed here, and mark is itself an entity
// that escaping would break.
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

// Goes through the input once, so the & of an entity just written is not escaped again: "a<b&c"
// gives "a&lt;b&amp;c". Bytes of multi-byte UTF-8 characters pass unchanged.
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
