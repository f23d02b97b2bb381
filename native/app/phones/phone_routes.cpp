/*
 * Answers the requests of both servers and passes SDP texts between a phone and the receiver page.
 * The phone posts an offer, which raises offerSeq; the receiver's long poll picks it up and posts
 * an answer with the same number; the phone's long poll then returns that answer. Both sides meet
 * in the PhoneLink record under tableLock, and a posted offer or answer wakes the polls through
 * tableChanged. A poll gives up the lock while it sleeps, so whatever it looked up before has to
 * be looked up again.
 */
#include <cctype>
#include <exception>
#include <functional>

#include <nlohmann/json.hpp>

#include "app/phones/phone_cams.h"
#include "app/net/server/http_util.h"
#include "app/shell/text.h"

namespace tavonel {

namespace {

using Clock = std::chrono::steady_clock;
using web::jsonResponse;
using web::Response;

Response plain(int32_t status, std::string body) { return web::makeResponse(status, "text/plain", std::move(body)); }

// Reads an optional sign and then digits, stopping at the first other character: "12x" gives 12,
// while a missing or non-numeric value gives 0.
int64_t queryInt(const std::string& target, const std::string& name) {
  const std::string text = web::queryParam(target, name);
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const int digit = text[i] - '0';
    // Tested before the multiplication, because signed overflow is undefined in C++.
    if (value > (INT64_MAX - digit) / 10) break;  // a number past the range keeps what it had
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

// Waits under `lock` until `condition`, a stop or the link's removal; true when the condition held
// and the service does not stop.
bool waitFor(PhoneCams::Impl& impl, std::unique_lock<std::mutex>& lock, const std::string& code,
             const std::function<bool(const PhoneLink&)>& condition) {
  const auto deadline = Clock::now() + impl.waitLength;
  // A removed link also ends the wait as done, so a true result does not prove that the link still
  // exists; callers must check.
  auto done = [&] {
    if (impl.stopRequested) return true;
    auto it = impl.byCode.find(code);
    return it == impl.byCode.end() || condition(it->second);
  };
  // Changed only while the lock is held; wait_until has taken it again by the time it returns.
  ++impl.waiting;
  const bool held = impl.tableChanged.wait_until(lock, deadline, done);
  --impl.waiting;
  return held && !impl.stopRequested;
}

// True when this peer has used up its tries of unknown codes within the last minute.
bool tooManyUnknown(PhoneCams::Impl& impl, const std::string& peer) {
  // Called with tableLock held. The deque is in time order, so dropping old entries from the front
  // leaves just the last minute.
  auto& hits = impl.unknownHits[peer];
  const auto now = Clock::now();
  while (!hits.empty() && now - hits.front() > std::chrono::minutes(1)) hits.pop_front();
  // A refused try is not recorded, so refusals do not prolong the block. After 30 tries at second
  // 0, one at second 30 gets 429 and one at second 61 is let through to the 404 again.
  if (hits.size() >= PhoneCams::kUnknownCodeHitsPerMinute) return true;
  hits.push_back(now);
  return false;
}

Response phoneApi(PhoneCams::Impl& impl, const web::Request& request, const std::string& code, const std::string& what) {
  std::unique_lock<std::mutex> lock(impl.tableLock);
  auto it = impl.byCode.find(code);
  if (it == impl.byCode.end()) {
    if (tooManyUnknown(impl, request.remoteAddress)) return jsonResponse(429, {{"error", "too many tries"}});
    return jsonResponse(404, {{"error", "This phone link was removed in Tavonel. Ask for a new one."}});
  }
  PhoneLink& link = it->second;
  // Any request on a known code counts as a sign of life, whatever it asks for; loading the page
  // itself does not come through here.
  link.lastSeen = Clock::now();
  link.seen = true;
  if (what == "offer" && request.method == "POST") {
    // With exceptions turned off, broken JSON yields a discarded value, which fails the is_object
    // test and ends in a 400.
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("sdp") || !body["sdp"].is_string()) {
      return jsonResponse(400, {{"error", "bad offer"}});
    }
    link.offer = body["sdp"].get<std::string>();
    link.device = body.contains("device") && body["device"].is_string()
                      ? cutOnCharacter(body["device"].get<std::string>(), 80)
                      : std::string();
    link.offerSeq += 1;
    // Clears the answer to the previous offer; otherwise a poll with a low seq would be handed an
    // answer that does not fit the new offer.
    link.answer.clear();
    const int64_t seq = link.offerSeq;
    impl.tableChanged.notify_all();
    return jsonResponse(200, {{"seq", seq}});
  }
  if (what == "answer" && request.method == "GET") {
    const int64_t seq = queryInt(request.path, "seq");
    // A poll for seq 1 also accepts the answer to offer 2, since the later one replaces it.
    const bool ok = waitFor(impl, lock, code, [seq](const PhoneLink& l) { return l.answerSeq >= seq && !l.answer.empty(); });
    if (!ok) return plain(204, "");
    // The iterator from the top may be stale after the wait, and the link may have been removed
    // meanwhile.
    auto now = impl.byCode.find(code);
    if (now == impl.byCode.end()) return jsonResponse(404, {{"error", "removed"}});
    return jsonResponse(200, {{"sdp", now->second.answer}, {"seq", now->second.answerSeq}});
  }
  if (what == "ping") return jsonResponse(200, {{"name", link.inputName}, {"ok", true}, {"tally", link.tally}});
  return plain(404, "not found");
}

Response receiverApi(PhoneCams::Impl& impl, const web::Request& request, const std::string& code, const std::string& what) {
  std::unique_lock<std::mutex> lock(impl.tableLock);
  auto it = impl.byCode.find(code);
  // An unknown code and a wrong token get the same reply. The end test must come first, as the
  // token is read through the iterator.
  if (it == impl.byCode.end() || !sameSecret(web::queryParam(request.path, "t"), it->second.token)) {
    return jsonResponse(403, {{"error", "unknown"}});
  }
  if (what == "offer" && request.method == "GET") {
    const int64_t after = queryInt(request.path, "after");
    const bool ok = waitFor(impl, lock, code, [after](const PhoneLink& l) { return l.offerSeq > after; });
    if (!ok) return plain(204, "");
    auto now = impl.byCode.find(code);
    if (now == impl.byCode.end()) return jsonResponse(404, {{"error", "removed"}});
    return jsonResponse(200, {{"device", now->second.device}, {"sdp", now->second.offer}, {"seq", now->second.offerSeq}});
  }
  if (what == "answer" && request.method == "POST") {
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("sdp") || !body["sdp"].is_string() || !body.contains("seq")) {
      return jsonResponse(400, {{"error", "bad answer"}});
    }
    const nlohmann::json& seqValue = body["seq"];
    if (!seqValue.is_number()) return jsonResponse(400, {{"error", "bad answer"}});
    int64_t seq = 0;
    if (seqValue.is_number_float()) {
      const double d = seqValue.get<double>();
      // Casting a double outside the int64 range is undefined, so this comes before the cast. The
      // negated form would also turn away a NaN. A number this large matches no offer, hence the
      // 409.
      if (!(d > -9.2e18 && d < 9.2e18)) return jsonResponse(409, {{"error", "a newer offer came"}});
      seq = static_cast<int64_t>(d);
    } else {
      seq = seqValue.get<int64_t>();
    }
    PhoneLink& link = it->second;
    // If the phone has offered again and offerSeq is now 2, an answer made for offer 1 is refused,
    // and the receiver has to fetch the newer offer.
    if (seq != link.offerSeq) return jsonResponse(409, {{"error", "a newer offer came"}});
    link.answer = body["sdp"].get<std::string>();
    link.answerSeq = link.offerSeq;
    impl.tableChanged.notify_all();
    return jsonResponse(200, {{"ok", true}});
  }
  return plain(404, "not found");
}

Response internalError() { return plain(500, "internal error"); }

}  // namespace

Response servePhonePage(PhoneCams::Impl& impl, const web::Request& request) {
  try {
    const std::vector<std::string> pieces = web::splitPath(web::stripQuery(request.path));
    // The code in the path is not looked up here: the page is served for any code, and an unknown
    // one first shows in the API replies.
    if (request.method == "GET" && (pieces.empty() || (pieces[0] == "p" && pieces.size() >= 2))) {
      Response r = web::makeResponse(200, "text/html; charset=utf-8",
                                     impl.pageHtml.empty() ? "<h1>Tavonel</h1><p>The phone page is missing.</p>" : impl.pageHtml);
      r.headers.emplace_back("Referrer-Policy", "no-referrer");
      return r;
    }
    if (pieces.size() == 4 && pieces[0] == "api" && pieces[1] == "p") return phoneApi(impl, request, pieces[2], pieces[3]);
    return plain(404, "not found");
  } catch (const std::exception&) {
    return internalError();
  }
}

Response servePhoneSignal(PhoneCams::Impl& impl, const web::Request& request) {
  try {
    // Browsers send this preflight without the real request's data, so it is answered before any
    // path or token check.
    if (request.method == "OPTIONS") return web::withCors(plain(204, ""));
    const std::vector<std::string> pieces = web::splitPath(web::stripQuery(request.path));
    if (pieces.size() == 4 && pieces[0] == "api" && pieces[1] == "s") {
      return web::withCors(receiverApi(impl, request, pieces[2], pieces[3]));
    }
    return web::withCors(plain(404, "not found"));
  } catch (const std::exception&) {
    // Errors carry the CORS headers too, or a page from another origin could not read the status.
    return web::withCors(internalError());
  }
}

}  // namespace tavonel
