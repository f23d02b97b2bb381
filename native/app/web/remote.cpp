/*
 * Answers the web remote's HTTP requests against one shared record and turns the accepted ones
 * into JSON commands that another part of the program takes from a queue. serveWebRemote holds the
 * record's lock while handleWebRequest passes a request through its gates in a fixed order: host
 * and origin, sign-in, PIN tries, the pages open to anyone, then the routes that need a login. The
 * handlers don't change the show themselves: they push commands that takeCommands hands over, and
 * setState brings the resulting state back and settles the changes still pending. Wrong PINs are
 * counted per address and over all addresses together. The Remote methods take no lock themselves,
 * so threads that share a record must hold `lock` around them.
 */
#include "app/web/remote.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/session/kinds.h"
#include "app/session/session_doc.h"
#include "app/shell/helpers.h"
#include "app/shell/text.h"
#include "app/net/server/http_util.h"
#include "app/web/remote_pages.h"

namespace tavonel::web {

namespace {

// Times here are in milliseconds. Ten wrong PINs within a minute of the first lock an address for
// five minutes.
constexpr double kWrongPinWindowMs = 60000;
constexpr double kLockMs = 300000;
// Up to this many records nothing is pruned; above it unlocked records go, and above twenty times
// as many locks go too.
constexpr size_t kWrongPinPeers = 1000;
// How long an asked-for change holds back further ones while the state has not yet shown it.
constexpr double kPendingMs = 5000;

const char* kHtml = "text/html; charset=utf-8";
const char* kScript = "application/javascript; charset=utf-8";
const char* kCss = "text/css; charset=utf-8";

// An empty body reads as {}, so a POST without one is valid. Broken JSON doesn't throw but gives a
// discarded value, which the caller has to check for before using it.
Json parseLoose(const std::string& body) {
  return Json::parse(body.empty() ? std::string("{}") : body, nullptr, false);
}

// Decoded request text can hold bytes that are not UTF-8; the replace handler swaps them for a
// substitute character where a plain dump would throw.
std::string compact(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// False for an empty string. It doesn't limit the length, so callers that go on to atoi check that
// themselves.
bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal number written whole: digits with at most one point, nothing else.
bool readDecimal(const std::string& s, double& out) {
  if (s.empty()) return false;
  int points = 0, digits = 0;
  for (char c : s) {
    if (c == '.')
      ++points;
    else if (c >= '0' && c <= '9')
      ++digits;
    else
      return false;
  }
  // "5." and ".5" pass, a lone "." has no digit and fails. Signs and exponents were refused above,
  // so the result is never negative and "1e3" is no number here.
  if (points > 1 || digits == 0) return false;
  out = std::strtod(s.c_str(), nullptr);
  return true;
}

// Whole numbers are written as JSON integers: 250.0 goes out as 250, while 0.5 stays 0.5.
Json numberValue(double v) {
  if (v == static_cast<double>(static_cast<int64_t>(v)) && std::abs(v) < 9e15) return Json(static_cast<int64_t>(v));
  return Json(v);
}

std::string trimBlanks(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Empty content stands for a missing file, so an asset that exists but is empty is answered with
// 404 too.
Response assetAnswer(const AssetReader& assets, const std::string& name, const char* type) {
  std::string content = assets ? assets(name) : std::string();
  if (content.empty()) return makeResponse(404, "text/plain", "missing");
  return makeResponse(200, type, std::move(content));
}

// Says that a command was queued, not that it has been carried out.
Response accepted() { return jsonResponse(200, Json{{"accepted", true}, {"ok", true}}); }

}  // namespace

double unixTimeMs() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// gmtime_r fills our own struct, where gmtime would share one buffer between threads. Zero seconds
// gives "1970-01-01T00:00:00Z".
std::string utcTimestamp(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::string utcTimestamp() { return utcTimestamp(static_cast<int64_t>(std::time(nullptr))); }

Response jsonError(int32_t status, const std::string& message) {
  return jsonResponse(status, Json{{"error", message}, {"ok", false}});
}

// Never fails: an escape that is cut short or not hexadecimal is copied as it stands, so "100%"
// and "%zz" come out unchanged, while "%41" becomes "A". The result can hold any byte, a zero byte
// included.
std::string urlDecode(const std::string& text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Splits first and decodes afterwards, so an escaped "&" or "=" inside a value (%26, %3D) doesn't
// end it.
Target parseTarget(const std::string& target) {
  Target t;
  size_t q = target.find('?');
  t.path = urlDecode(target.substr(0, q));
  if (q == std::string::npos) return t;
  std::string query = target.substr(q + 1);
  size_t pos = 0;
  // `<=` lets a query that ends in "&" finish with one empty piece, which is skipped; the loop is
  // left by the break below.
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    std::string piece = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      // Only the first "=" splits, so "a=b=c" gives a the value "b=c". A name without "=" gets an
      // empty value, and of repeated names the last one counts.
      t.query[urlDecode(piece.substr(0, eq))] = eq == std::string::npos ? std::string() : urlDecode(piece.substr(eq + 1));
    }
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return t;
}

// Goes through all bytes instead of stopping at the first difference, so the time taken doesn't
// tell how much of a guess was right. Two empty strings are equal, which is why the callers rule
// out an empty PIN or token first.
bool pinEquals(const std::string& text, const std::string& pin) {
  if (text.size() != pin.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < text.size(); ++i)
    diff |= static_cast<unsigned char>(text[i]) ^ static_cast<unsigned char>(pin[i]);
  return diff == 0;
}

// The lookup uses the lower-cased name, so the map's keys have to be lower case. A missing header
// and an empty one both give "".
std::string requestHeader(const Request& request, const std::string& name) {
  auto it = request.headers.find(lowerAscii(name));
  return it == request.headers.end() ? std::string() : it->second;
}

// Accepts hosts named as a local network names them: numeric addresses, IPv6, localhost, this
// computer's name, names ending in .local and names without a point. A dotted public name is
// refused even when it resolves to this machine. A request without a Host header passes this
// check.
bool isLocalOrigin(const std::string& hostHeader, const std::string& origin, const std::string& computer) {
  std::string h = lowerAscii(hostHeader);
  std::string name;
  // For "[::1]:8080" the bracket closes at index 4, so the three characters from index 1 give
  // "::1" and the port is dropped.
  if (!h.empty() && h[0] == '[') {
    size_t close = h.find(']');
    name = h.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  } else if (std::count(h.begin(), h.end(), ':') == 1) {
    name = h.substr(0, h.find(':'));
  } else {
    // No port, or several colons as in an IPv6 address without brackets: the whole text is the
    // name.
    name = h;
  }
  std::string pc = lowerAscii(computer);
  bool numeric = std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  bool hostOk = name.empty() || numeric || name.find(':') != std::string::npos || name == "localhost" ||
                (!pc.empty() && (name == pc || name == pc + ".local")) || (name.size() > 6 && endsWith(name, ".local")) ||
                name.find('.') == std::string::npos;
  if (!hostOk) return false;
  // An origin of "null" passes here, since pages and reads may be fetched with it;
  // pinTryFromAnotherPage refuses it later for PIN tries and for changes to the show.
  if (origin.empty() || origin == "null") return true;
  size_t scheme = origin.find("://");
  if (origin.size() < 3 || scheme == std::string::npos) return false;
  std::string rest = origin.substr(scheme + 3);
  return lowerAscii(rest.substr(0, rest.find('/'))) == h;
}

// ---- The shared record ----

void Remote::configure(const std::string& newPin, const std::string& newToken) {
  pin = newPin;
  // Login cookies carry this token, so those handed out earlier stop matching once it differs. The
  // wrong-PIN records are left as they are.
  token = newToken;
  pending.clear();
  signedIn.clear();  // a new PIN signs every phone out
}

// Text that doesn't parse leaves the last good state in place, but pending changes are still
// checked against it and run out on time.
void Remote::setState(const std::string& text, double now) {
  Json parsed = Json::parse(text, nullptr, false);
  if (!parsed.is_discarded()) {
    // The parsed form and its text are replaced together; answers send the text as received
    // instead of writing the state out again.
    state = std::move(parsed);
    stateText = text;
  }
  for (auto it = pending.begin(); it != pending.end();) {
    // A missing key or one that isn't a boolean counts as false, just as requestStateChange reads
    // it; the two must agree or a change could never settle. Asking for the key with contains
    // first keeps [] from adding it to the state.
    const Json* v = state.is_object() && state.contains(it->first) ? &state[it->first] : nullptr;
    bool current = v != nullptr && v->is_boolean() && v->get<bool>();
    // A change asked for at 1000 is dropped when the state shows its target, or at the first call
    // after 6000 if it never does.
    if (current == it->second.target || it->second.until < now)
      it = pending.erase(it);
    else
      ++it;
  }
}

// One server-sent event: the blank line at the end closes it. The JSON is joined by hand so that
// stateText goes in as it is; before any state has been set, the parsed value is written out
// instead.
std::string Remote::remoteStateEvent(double now) const {
  return "data: {\"now\":" + compact(numberValue(now)) + ",\"state\":" + (stateText.empty() ? compact(state) : stateText) +
         ",\"type\":\"state\"}\n\n";
}

// Keeps the latest picture of each channel and replaces the one before. An empty picture makes
// /api/frame answer 204.
void Remote::setRemoteFrame(const std::string& channel, std::string picture) {
  if (channel.empty()) return;
  frames[channel] = std::move(picture);
}

// The swap hands over the whole queue and leaves it empty, so each command is taken once and in
// the order it was queued.
std::vector<Json> Remote::takeCommands() {
  std::vector<Json> out;
  out.swap(commands);
  return out;
}

bool Remote::hasLoginCookie(const Request& request) const {
  // Without this check a bare "pdr=" cookie would match an empty token.
  if (pin.empty() || token.empty()) return false;
  const std::string cookie = requestHeader(request, "cookie");
  size_t pos = 0;
  while (pos <= cookie.size()) {
    size_t semi = cookie.find(';', pos);
    std::string piece = cookie.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
    size_t a = piece.find_first_not_of(' ');
    size_t b = piece.find_last_not_of(' ');
    // Name and value are compared as one piece, after the spaces that follow each ";" are cut off.
    if (a != std::string::npos && pinEquals(piece.substr(a, b - a + 1), "pdr=" + token)) return true;
    if (semi == std::string::npos) break;
    pos = semi + 1;
  }
  return false;
}

// Takes a login cookie, a Bearer header or a `pin` in the query, in that order; a wrong Bearer PIN
// still leaves the query to be tried. With no PIN set nobody is authorised. It counts nothing:
// handleWebRequest records the outcome.
bool Remote::isAuthorised(const Request& request) const {
  if (pin.empty()) return false;
  if (hasLoginCookie(request)) return true;
  std::string auth = requestHeader(request, "authorization");
  // Eight characters are "bearer " and at least one more; the scheme's case doesn't matter.
  if (auth.size() >= 8 && lowerAscii(auth.substr(0, 7)) == "bearer ") {
    std::string rest = auth.substr(7);
    size_t a = rest.find_first_not_of(' ');
    if (pinEquals(a == std::string::npos ? std::string() : rest.substr(a), pin)) return true;
  }
  Target t = parseTarget(request.path);
  auto p = t.query.find("pin");
  return p != t.query.end() && !p->second.empty() && pinEquals(p->second, pin);
}

// Looks up with find, so asking about an unknown address adds no record. The lock is over at the
// very moment lockedUntil is reached.
bool Remote::isLockedOut(const std::string& peer, double now) const {
  auto it = wrongPins.find(peer);
  return it != wrongPins.end() && now < it->second.lockedUntil;
}

// Counts wrong and refused tries alike. Once kNamedPeers addresses are held, a new one only sets
// morePeers, so the map stops growing while known addresses go on counting.
void RemoteWrongPins::notePeer(const std::string& peer) {
  ++serial;
  auto it = peers.find(peer);
  if (it != peers.end()) {
    ++it->second;
  } else if (peers.size() < kNamedPeers) {
    peers.emplace(peer, 1);
  } else {
    morePeers = true;
  }
}

void RemoteWrongPins::noteWrong(const std::string& peer, double now) {
  // lastAt is the time of the last wrong PIN, so a long enough spell without one starts the whole
  // count afresh. This has to come before the new try is counted, or that try would be wiped too.
  if (now - lastAt > kBudgetBackMs) *this = RemoteWrongPins{};
  // Must run before ++wrong: both counts at zero mark the first try of this run, from which the
  // notice measures its span.
  if (wrong == 0 && refused == 0) firstAt = now;
  lastAt = now;
  ++wrong;
  // The wait grows by one step for each wrong PIN above the budget, up to the longest wait: two
  // above it gives 2 * kWaitStepMs from now.
  if (overBudget()) judgedAfter = now + std::min(static_cast<double>(wrong - kBudget) * kWaitStepMs, kLongestWaitMs);
  notePeer(peer);
}

// Leaves lastAt and judgedAfter alone, so tries made during a wait don't lengthen it.
void RemoteWrongPins::noteRefused(const std::string& peer) {
  ++refused;
  notePeer(peer);
}

namespace {

// Puts a comma where the digits still to come are a multiple of three: 1234567 becomes
// "1,234,567". It expects zero or more, as a minus sign would be counted as a digit.
std::string grouped(int64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string counted(int64_t n, const char* one, const char* many) { return grouped(n) + " " + (n == 1 ? one : many); }

// A span as the operator reads it, rounded up: "40 seconds", "3 minutes", "2 hours".
std::string spanText(double ms) {
  // A negative span counts as zero, and zero is shown as "1 second", so the text never promises no
  // wait at all.
  const int64_t seconds = static_cast<int64_t>(std::ceil(std::max(ms, 0.0) / 1000.0));
  if (seconds < 60) return counted(std::max<int64_t>(seconds, 1), "second", "seconds");
  // 61 seconds give (61 + 59) / 60 = 2 minutes. Minutes are used up to 119; 120 become "2 hours"
  // and 121 already "3 hours".
  const int64_t minutes = (seconds + 59) / 60;
  if (minutes < 120) return counted(minutes, "minute", "minutes");
  return counted((minutes + 59) / 60, "hour", "hours");
}

}  // namespace

std::string wrongPinsNoticeText(const RemoteWrongPins& tries, double now) {
  std::vector<std::pair<int64_t, std::string>> byCount;
  // The negated count makes the plain sort put the busiest address first, with ties in order of
  // address; it is negated back when written out.
  for (const auto& [peer, n] : tries.peers) byCount.push_back({-n, peer});
  std::sort(byCount.begin(), byCount.end());
  const size_t addresses = tries.peers.size();
  std::string text = counted(tries.wrong, "wrong PIN", "wrong PINs");
  if (tries.refused > 0) text += " and " + counted(tries.refused, "try", "tries") + " refused while sign-ins waited";
  text += " in the last " + spanText(now - tries.firstAt) + ", from " + (tries.morePeers ? "more than " : "") +
          counted(static_cast<int64_t>(addresses), "address", "addresses") + ": ";
  // Names at most three addresses; the rest become "and others", as do those that were never
  // stored by name.
  const size_t named = std::min<size_t>(byCount.size(), 3);
  for (size_t i = 0; i < named; ++i) text += (i ? ", " : "") + byCount[i].second + " (" + grouped(-byCount[i].first) + ")";
  if (addresses > named || tries.morePeers) text += " and others";
  text += ". ";
  const double wait = tries.waitMs(now);
  text += wait > 0 ? "A new sign-in now waits " + spanText(wait) + "; phones" : std::string("Phones");
  text += " and tablets already signed in keep working.";
  return text;
}

void Remote::noteWrongPin(const std::string& peer, double now) {
  // The count over all addresses goes on even while this address's own record starts over.
  remoteWrongPins.noteWrong(peer, now);
  WrongPinRecord& r = wrongPins[peer];
  // The window is fixed, not sliding: wrong PINs at 0 and 59 seconds count together, while one at
  // 61 seconds opens a new window with a count of 1.
  if (now - r.windowStart > kWrongPinWindowMs) {
    r.count = 0;
    r.windowStart = now;
  }
  r.count += 1;
  // The tenth wrong PIN sets the lock and empties the count, so after the lock has run out the
  // address starts again from zero.
  if (r.count > 9) {
    r.lockedUntil = now + kLockMs;
    r.count = 0;
    r.windowStart = now;
  }
  if (wrongPins.size() <= kWrongPinPeers) return;
  // Too many addresses: forget those that are not locked, oldest first, so nobody can clear the
  // locks by showing up from many addresses. Locks stay until they run out.
  std::vector<std::pair<double, std::string>> unlocked;
  for (const auto& [key, rec] : wrongPins)
    if (now >= rec.lockedUntil) unlocked.push_back({rec.windowStart, key});
  std::sort(unlocked.begin(), unlocked.end());
  for (const auto& u : unlocked) {
    if (wrongPins.size() <= kWrongPinPeers) break;
    // The address just noted is spared, otherwise a crowded table could drop its new count at once
    // and it would never reach a lock.
    if (u.second != peer) wrongPins.erase(u.second);
  }
  // Memory stays bounded even when every record is a lock: the locks nearest their end go first.
  if (wrongPins.size() > 20 * kWrongPinPeers) {
    std::vector<std::pair<double, std::string>> locks;
    for (const auto& [key, rec] : wrongPins) locks.push_back({rec.lockedUntil, key});
    std::sort(locks.begin(), locks.end());
    // With 20,001 records left, all of them locks, one goes: the lock that would end soonest,
    // unless it belongs to the address just noted.
    for (const auto& l : locks) {
      if (wrongPins.size() <= 20 * kWrongPinPeers) break;
      if (l.second != peer) wrongPins.erase(l.second);
    }
  }
}

// Forgives one address after a right PIN; the count over all addresses stays. login calls it after
// its lock check, so it can't be used to end a running lock.
void Remote::clearWrongPins(const std::string& peer) { wrongPins.erase(peer); }

namespace {
constexpr double kSignedInMs = 86400000;  // as long as the login cookie lasts
}

void Remote::noteSignedIn(const std::string& peer, double now) {
  // The address seen longest ago goes; the one just seen stays.
  noteSeenKeepingNewest(signedIn, peer, now, kSignedInPeers);
}

// An entry a day old or more no longer counts, though it isn't removed here.
bool Remote::hasSignedIn(const std::string& peer, double now) const {
  const auto it = signedIn.find(peer);
  return it != signedIn.end() && now - it->second < kSignedInMs;
}

// ---- Functions and commands ----

std::string resolveInputUid(const Remote& remote, const std::string& text) {
  std::string t = trimBlanks(text);
  // Blank text has to stop here, because it would equal the empty UID that an input without one
  // gets below.
  if (t.empty() || !remote.state.is_object()) return {};
  auto it = remote.state.find("inputs");
  if (it == remote.state.end() || !it->is_array()) return {};
  // The first input that matches by UID or number wins. If the second input has the UID "3" and
  // the third has the number 3, "3" finds the second.
  for (const auto& in : *it) {
    if (!in.is_object()) continue;
    std::string uid = in.contains("uid") && in["uid"].is_string() ? in["uid"].get<std::string>() : std::string();
    // Numbers are compared as text, so "02" doesn't find input 2.
    bool byNum = in.contains("num") && in["num"].is_number_integer() && t == std::to_string(in["num"].get<int64_t>());
    if (t == uid || byNum) return uid;
  }
  return {};
}

// Commands must be JSON objects, as the reader of the queue takes nothing else.
Response enqueueCommand(Remote& remote, Json command) {
  remote.commands.push_back(std::move(command));
  return accepted();
}

// `want` is 1 for on, 0 for off and -1 for the opposite of the state last reported.
Response requestStateChange(Remote& remote, const std::string& key, const std::string& action, int want, double now) {
  bool current = remote.state.is_object() && remote.state.contains(key) && remote.state[key].is_boolean() &&
                 remote.state[key].get<bool>();
  bool target = want == -1 ? !current : want == 1;
  auto p = remote.pending.find(key);
  // The queued action is itself a toggle, so sending it twice would undo it. With recording off, a
  // toggle at 1000 is queued and held until 6000; a second tap at 3000 finds it pending and
  // answers changed: false. The pending entry holds back a change in either direction.
  if (target == current || (p != remote.pending.end() && p->second.until >= now))
    return jsonResponse(200, Json{{"accepted", true}, {"changed", false}, {"ok", true}});
  remote.pending[key] = PendingChange{target, now + kPendingMs};
  remote.commands.push_back(Json{{"action", action}});
  return jsonResponse(200, Json{{"accepted", true}, {"changed", true}, {"ok", true}});
}

namespace {

// What a function is called with; `f` is its name in lower case.
struct FunctionCall {
  // Holds references only, so it must not outlive the call it is built for.
  Remote& remote;
  const std::string& f;
  const std::string& input;
  const std::string& value;
  double now;
};

Response replayAngle(const FunctionCall& c) {
  // Fewer than six digits keep atoi within an int. Anything else becomes 0, which the range check
  // refuses; "007" is read as 7.
  int n = allDigits(c.value) && c.value.size() < 6 ? std::atoi(c.value.c_str()) : 0;
  if (n < 1 || n > 16) return jsonError(400, "Value must be an angle number from 1 to 16");
  return enqueueCommand(c.remote, Json{{"action", "replayAngle"}, {"n", n}});
}

Response mixFunction(const FunctionCall& c) {
  std::string uid = resolveInputUid(c.remote, c.input);
  // A UID that was found proves that the state holds an "inputs" array, so the loop can index it
  // directly.
  bool isMix = false;
  if (!uid.empty())
    for (const auto& in : c.remote.state["inputs"])
      if (in.is_object() && in.value("uid", std::string()) == uid) {
        isMix = kindOf(in.value("kind", std::string())).composite == Composite::Mix;
        break;
      }
  if (!isMix) return jsonError(400, "Input must identify a Mix input by UID or number");
  char* end = nullptr;
  // Reads the number at the start, so "2abc" gives 2; text without one gives 0, which mixcut and
  // mixtake pass along but mixpreview refuses.
  double v = std::strtod(c.value.c_str(), &end);
  if (end == c.value.c_str()) v = 0;
  if (c.f == "mixpreview" && !(v > 0)) return jsonError(400, "Value must be the number of the input to preview");
  // The op is the function's name without its first three letters, "mixpreview" giving "preview",
  // so a function served here must start with "mix".
  return enqueueCommand(c.remote, Json{{"action", "mix"}, {"uid", uid}, {"op", c.f.substr(3)}, {"value", numberValue(v)}});
}

// Serves two rows of the table: "cutdirect" queues cutTo and "previewinput" queues cue.
Response inputFunction(const FunctionCall& c) {
  std::string uid = resolveInputUid(c.remote, c.input);
  if (uid.empty()) return jsonError(400, "Input must identify an existing input by UID or number");
  return enqueueCommand(c.remote, Json{{"action", c.f == "cutdirect" ? "cutTo" : "cue"}, {"uid", uid}});
}

// The name matches in any case, but the command carries the table's own spelling.
Response setTransition(const FunctionCall& c) {
  std::string v = lowerAscii(c.value);
  for (const auto& row : transitionTable())
    if (lowerAscii(row.id) == v) return enqueueCommand(c.remote, Json{{"action", "fx"}, {"fx", row.id}});
  return jsonError(400, "Value must be a supported transition name");
}

Response setTransitionDuration(const FunctionCall& c) {
  double ms = 0;
  // readDecimal has to come first: it fills `ms` and keeps out forms that strtod alone would
  // accept, such as "1e3" or "inf". Both limits are allowed values.
  if (!readDecimal(c.value, ms) || ms < 100 || ms > 5000)
    return jsonError(400, "Value must be a duration from 100 to 5000 milliseconds");
  return enqueueCommand(c.remote, Json{{"action", "fxMs"}, {"ms", numberValue(ms)}});
}

Response toggleKey(const FunctionCall& c) {
  int n = allDigits(c.value) && c.value.size() < 6 ? std::atoi(c.value.c_str()) : 0;
  if (n < 1 || n > 4) return jsonError(400, "Value must be a graphics key slot from 1 to 4");
  return enqueueCommand(c.remote, Json{{"action", "toggleKey"}, {"n", n}});
}

// A start, stop or toggle of the recording or the stream: asked only when the state it reaches differs.
template <int Want>
Response recordingChange(const FunctionCall& c) {
  return requestStateChange(c.remote, "recording", "toggleRecord", Want, c.now);
}
template <int Want>
Response streamingChange(const FunctionCall& c) {
  return requestStateChange(c.remote, "streaming", "toggleStream", Want, c.now);
}

// The remote's functions by their lower-case names: each checks its input and value and queues the
// command the frame carries out.
struct FunctionRow {
  const char* name;
  // A plain function pointer, so a lambda in the table can't capture anything and gets what it
  // needs from the call.
  Response (*serve)(const FunctionCall&);
};

// The name asked for is lower-cased before the search, so a row written with a capital letter
// would never be found.
const FunctionRow kFunctions[] = {
    {"cut", [](const FunctionCall& c) { return enqueueCommand(c.remote, Json{{"action", "cut"}}); }},
    {"take", [](const FunctionCall& c) { return enqueueCommand(c.remote, Json{{"action", "take"}}); }},
    {"replayangle", replayAngle},
    {"mixcut", mixFunction},
    {"mixtake", mixFunction},
    {"mixpreview", mixFunction},
    {"punchin", [](const FunctionCall& c) { return enqueueCommand(c.remote, Json{{"action", "punchIn"}}); }},
    {"markhighlight", [](const FunctionCall& c) { return enqueueCommand(c.remote, Json{{"action", "markHighlight"}}); }},
    {"portraitgoal",
     [](const FunctionCall& c) {
       // The value is passed on as text. In a query the plus has to be sent as %2B, since
       // urlDecode turns a bare "+" into a space.
       return enqueueCommand(c.remote, Json{{"action", "portraitGoal"}, {"value", c.value.empty() ? "+1" : c.value}});
     }},
    {"previewinput", inputFunction},
    {"cutdirect", inputFunction},
    {"settransition", setTransition},
    {"settransitionduration", setTransitionDuration},
    {"togglekey", toggleKey},
    {"startrecording", recordingChange<1>},
    {"stoprecording", recordingChange<0>},
    {"togglerecording", recordingChange<-1>},
    {"startstreaming", streamingChange<1>},
    {"stopstreaming", streamingChange<0>},
    {"togglestreaming", streamingChange<-1>},
};

}  // namespace

Response runRemoteFunction(Remote& remote, const std::string& name, const std::string& input,
                           const std::string& value, double now) {
  // Lives until the handler returns, as FunctionCall refers to it. The error below repeats the
  // name as the caller wrote it.
  const std::string f = lowerAscii(name);
  for (const FunctionRow& row : kFunctions)
    if (f == row.name) return row.serve(FunctionCall{remote, f, input, value, now});
  return jsonError(404, "unknown function: " + name);
}

namespace {

Response functionCall(Remote& remote, const Request& request, const Target& target, double now) {
  // The query comes first and a POST body then overrides values of the same name; a null in the
  // body leaves the query's value standing.
  std::map<std::string, std::string> params = target.query;
  if (request.method == "POST") {
    Json body = parseLoose(request.body);
    if (body.is_discarded()) return jsonError(400, "invalid JSON");
    if (!body.is_object()) return jsonError(400, "expected a JSON object");
    for (const auto& [k, v] : body.items()) {
      if (v.is_null()) continue;
      // Other JSON types become their text, 3 turning into "3" and true into "true", so the
      // handlers deal with strings alone.
      params[k] = v.is_string() ? v.get<std::string>() : compact(v);
    }
  }
  // Tries the name as written, then in lower case, and treats an empty value as absent. "Function"
  // therefore wins over "function", whichever of query and body it came from.
  auto look = [&](const std::string& key) -> std::string {
    auto it = params.find(key);
    if (it != params.end() && !it->second.empty()) return it->second;
    it = params.find(lowerAscii(key));
    if (it != params.end() && !it->second.empty()) return it->second;
    return {};
  };
  return runRemoteFunction(remote, look("Function"), look("Input"), look("Value"), now);
}

// The part of an Origin or Referer after "://" up to the next "/", lower-cased; "" when it has none.
std::string namedHost(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  std::string rest = url.substr(scheme + 3);
  return lowerAscii(rest.substr(0, rest.find('/')));
}

// Whether a request that changes the show came from a page of another site: the browser says so, or
// its Origin or Referer names another host than the one it asked. Scripts that send none of these
// (the documented API from curl and the like) are not affected.
bool fromAnotherSite(const Request& request) {
  if (lowerAscii(requestHeader(request, "sec-fetch-site")) == "cross-site") return true;
  // The port is part of the comparison: a page on "studio-pc:9090" counts as another site for the
  // host "studio-pc:8080".
  const std::string host = lowerAscii(requestHeader(request, "host"));
  for (const char* name : {"origin", "referer"}) {
    std::string value = requestHeader(request, name);
    if (value.empty() || value == "null") continue;
    std::string named = namedHost(value);
    if (!named.empty() && named != host) return true;
  }
  return false;
}

// A try of the PIN that a page of another site made in the browser's name. It is refused before it
// counts, so such a page cannot lock the operator's own address out. Besides what fromAnotherSite
// sees, a page of the same site on another port, and an origin the browser keeps opaque ("null": a
// sandboxed frame, which any site can make), are no page of ours.
bool pinTryFromAnotherPage(const Request& request) {
  if (fromAnotherSite(request)) return true;
  return lowerAscii(requestHeader(request, "sec-fetch-site")) == "same-site" || requestHeader(request, "origin") == "null";
}

// Whether a request that changes the show did not come from one of the remote's own pages. Browsers
// say where a request comes from: anything but a page of this very origin (another site, a sibling
// on the same site, an opaque origin, or a link opened from another program, which the browser
// calls "none" and still sends the login with) is refused. Programs that are no browser send none of
// this and are taken.
bool notFromOurPages(const Request& request) {
  if (pinTryFromAnotherPage(request)) return true;
  const std::string site = lowerAscii(requestHeader(request, "sec-fetch-site"));
  return !site.empty() && site != "same-origin";
}

// A refusal that says when to try again (whole seconds, rounded up).
Response waitAnswer(Response r, double waitMs) {
  // 1500 ms gives "2"; rounding down would invite a try that is still refused.
  r.headers.push_back({"Retry-After", std::to_string(static_cast<int64_t>(std::ceil(waitMs / 1000.0)))});
  return r;
}

Response login(Remote& remote, const Request& request, double now) {
  if (pinTryFromAnotherPage(request)) return makeResponse(403, "text/plain; charset=utf-8", "Forbidden");
  // The lock and the wait are checked before the PIN is read, so even the right one is refused and
  // the answer doesn't show that it was right. Tries refused for a lock neither count nor extend
  // it.
  if (remote.isLockedOut(request.remoteAddress, now))
    return jsonResponse(429, Json{{"error", "too many wrong PINs, wait 5 minutes"}, {"ok", false}});
  if (const double wait = remote.remoteWrongPins.waitMs(now); wait > 0) {
    remote.remoteWrongPins.noteRefused(request.remoteAddress);
    return waitAnswer(jsonResponse(429, Json{{"error", "too many wrong PINs on this remote, wait " + spanText(wait)}, {"ok", false}}),
                      wait);
  }
  // A body that isn't JSON, isn't an object or has no "pin" leaves the candidate empty and is
  // counted as a wrong PIN below.
  Json body = parseLoose(request.body);
  std::string candidate;
  // The PIN may also come as a JSON number: 123456 is turned into "123456" before it is compared.
  if (body.is_object() && body.contains("pin"))
    candidate = body["pin"].is_string() ? body["pin"].get<std::string>() : compact(body["pin"]);
  if (!remote.pin.empty() && pinEquals(candidate, remote.pin)) {
    remote.clearWrongPins(request.remoteAddress);
    remote.noteSignedIn(request.remoteAddress, now);
    Response r = jsonResponse(200, Json{{"ok", true}});
    // HttpOnly: no page script needs the cookie, so a script injected anywhere cannot read it.
    // Strict: a link or a form on another site never carries the login, so it cannot drive the show.
    r.headers.push_back({"Set-Cookie", "pdr=" + remote.token + "; Path=/; SameSite=Strict; Max-Age=86400; HttpOnly"});
    return r;
  }
  remote.noteWrongPin(request.remoteAddress, now);
  return jsonResponse(401, Json{{"ok", false}});
}

}  // namespace

Response handleWebRequest(Remote& remote, const Request& request, double now, const std::string& computer,
                          const AssetReader& assets) {
  const Target target = parseTarget(request.path);
  const std::string& path = target.path;
  if (!isLocalOrigin(requestHeader(request, "host"), requestHeader(request, "origin"), computer))
    return makeResponse(403, "text/plain; charset=utf-8", "Forbidden");
  // Goes ahead of the general PIN gate because login makes its own checks and counts; a `pin` in
  // the query of this route would otherwise be judged a second time.
  if (request.method == "POST" && path == "/api/auth") return login(remote, request, now);

  // A PIN on any route is one try: a locked client is refused, and a wrong PIN counts whatever the
  // route then answers (a page, the login state, the tally login page or a refusal).
  const bool credentials = !requestHeader(request, "authorization").empty() || target.query.count("pin") > 0;
  if (credentials && pinTryFromAnotherPage(request)) return makeResponse(403, "text/plain; charset=utf-8", "Forbidden");
  // A locked address that sends a PIN is refused even if it has a valid cookie as well. With the
  // cookie alone `credentials` is false and the request goes on.
  if (credentials && remote.isLockedOut(request.remoteAddress, now)) return jsonResponse(429, Json{{"error", "locked"}});
  // While sign-ins wait, a PIN is not judged at all; a login cookie goes on as ever.
  if (const double wait = remote.remoteWrongPins.waitMs(now); credentials && wait > 0 && !remote.hasLoginCookie(request)) {
    remote.remoteWrongPins.noteRefused(request.remoteAddress);
    return waitAnswer(jsonResponse(429, Json{{"error", "locked"}}), wait);
  }
  const bool authorised = remote.isAuthorised(request);
  // A valid cookie makes the request authorised whatever PIN comes with it, so an old PIN kept in
  // a link counts nothing on a phone that is signed in.
  if (credentials && !authorised) remote.noteWrongPin(request.remoteAddress, now);
  if (authorised) remote.noteSignedIn(request.remoteAddress, now);

  // From here to the i18n script nothing looks at `authorised`, so the pages can load and show
  // their sign-in before there is a login.
  if (path == "/" || path == "/index.html") return makeResponse(200, kHtml, switcherPage());
  if (path == "/manifest.webmanifest") return makeResponse(200, "application/manifest+json", manifestText());
  if (path == "/pd/shim.js") return makeResponse(200, kScript, switcherScript());
  if (path == "/pd/switcher-mobile.css" || path == "/pd/switcher.css") return assetAnswer(assets, "switcher-mobile.css", kCss);
  if (path == "/pd/switcher-mobile.js" || path == "/pd/switcher.js") return assetAnswer(assets, "switcher-mobile.js", kScript);
  if (path == "/creator" || path == "/creator/") return makeResponse(200, kHtml, creatorPage());
  if (path == "/pd/creator-view.js") return assetAnswer(assets, "creator-view.js", kScript);
  if (path == "/pd/creator-view.css") return assetAnswer(assets, "creator-view.css", kCss);
  if (path == "/pd/i18n.js") return assetAnswer(assets, "i18n.js", kScript);

  bool tally = false;
  std::string tallyId;
  // "/tally/cam/" and "/tally/cam" both give "cam", and "/tally/" alone is a 400. "/tally/a/b" is
  // no tally page and falls through to the checks below.
  if (path.size() >= 7 && path.compare(0, 7, "/tally/") == 0) {
    tallyId = path.substr(7);
    if (!tallyId.empty() && tallyId.back() == '/') tallyId.pop_back();
    if (tallyId.find('/') == std::string::npos) {
      if (tallyId.empty()) return makeResponse(400, "text/plain; charset=utf-8", "invalid input");
      tally = true;
    }
  }

  // Has to stand before the 401 below, as a page asks it to learn whether it is signed in and
  // whether a PIN is set at all.
  if (path == "/api/needauth") return jsonResponse(200, Json{{"ok", authorised}, {"pin", !remote.pin.empty()}});
  // A tally page is opened directly in a browser, so it gets a login page with status 200 and not
  // the JSON refusal.
  if (tally && !authorised) return makeResponse(200, kHtml, tallyLoginPage());
  // The routes below this line can rely on a valid login.
  if (!authorised) return jsonResponse(401, Json{{"error", "pin"}});

  const std::string& m = request.method;
  if (tally && m == "GET") return makeResponse(200, kHtml, tallyPage(tallyId));
  if (m == "GET" && path == "/api/v1/state")
    return makeResponse(200, "application/json",
                        "{\"state\":" + (remote.stateText.empty() ? compact(remote.state) : remote.stateText) +
                            ",\"version\":1}");
  // Lists the routes that can queue commands, GET on /api among them because it runs functions
  // too. A new route that queues anything has to be added here, or requests from other pages would
  // reach it.
  const bool changesShow = ((m == "GET" || m == "POST") && path == "/api") || (m == "POST" && path == "/api/v1/call") ||
                           (m == "POST" && path == "/api/cmd");
  if (changesShow && notFromOurPages(request)) return makeResponse(403, "text/plain; charset=utf-8", "Forbidden");
  if (((m == "GET" || m == "POST") && path == "/api") || (m == "POST" && path == "/api/v1/call"))
    return functionCall(remote, request, target, now);
  if (path == "/api/events") {
    auto v = target.query.find("view");
    // The creator view is noted as open when it starts its event stream, and again whenever it
    // fetches a portrait frame below.
    if (v != target.query.end() && v->second == "creator") remote.creatorSeenAt = now;
    Response r = makeResponse(200, "text/event-stream", "");
    // Only marks the answer as a stream; serveWebRemote then fills in the first event.
    r.eventStream = true;
    return r;
  }
  if (path == "/api/levels") return jsonResponse(200, remote.levels);
  if (m == "POST" && path == "/api/cmd") {
    Json body = parseLoose(request.body);
    // Checking for an object here keeps the rule that the queue holds nothing else. The answer is
    // the same whether or not something was queued.
    if (body.is_object() && body.contains("action")) remote.commands.push_back(std::move(body));
    return jsonResponse(200, Json{{"ok", true}});
  }
  if (path == "/api/frame") {
    auto c = target.query.find("c");
    std::string channel = c != target.query.end() && !c->second.empty() ? c->second : "program";
    if (channel == "portrait") remote.creatorSeenAt = now;
    auto f = remote.frames.find(channel);
    // A channel with no picture yet is answered with 204, so a page can simply ask again.
    if (f != remote.frames.end() && !f->second.empty()) return makeResponse(200, "image/jpeg", f->second);
    return makeResponse(204, "image/jpeg", "");
  }
  return makeResponse(404, "text/plain", "not found");
}

Response serveWebRemote(Remote& remote, const Request& request, const std::string& computer, const AssetReader& assets) {
  // Held for the whole answer, so the first event of a stream shows the same state the request was
  // judged by. `assets` runs under it too and must not take this lock itself.
  std::lock_guard<std::mutex> g(remote.lock);
  Response r = handleWebRequest(remote, request, unixTimeMs(), computer, assets);
  if (r.eventStream) r.body = remote.remoteStateEvent(unixTimeMs());
  return r;
}

// ---- Asset files ----

std::string AssetFolder::read(const std::string& name) {
  // Accepts bare file names only, so a request can't name anything outside the folder. A zero byte
  // is refused because it would cut the path short when the file is opened.
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos || name.find('\0') != std::string::npos)
    return {};
  std::lock_guard<std::mutex> g(lock_);
  // A name is read from disk once and then answered from memory. Missing files are kept as "" too,
  // so one added later isn't picked up here. Holding the lock during the read keeps two threads
  // from loading the same file twice.
  auto it = kept_.find(name);
  if (it != kept_.end()) return it->second;
  std::ifstream in(folder_ / name, std::ios::binary);
  std::string content;
  if (in) {
    std::ostringstream s;
    s << in.rdbuf();
    content = s.str();
  }
  kept_[name] = content;
  return content;
}

// ---- Secrets ----

namespace {
uint32_t randomWord() {
  uint32_t v = 0;
  // RAND_bytes returns 1 on success. If it fails, the kernel is asked instead, again and again
  // until all four bytes arrive, because getrandom can be interrupted by a signal.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1) {
    while (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
    }
  }
  return v;
}
}  // namespace

std::string makeRemotePin() {
  // Rejection sampling keeps every PIN equally likely.
  uint32_t v;
  // 4294800000 is 4772 * 900000, the largest multiple that fits in 32 bits. The 167,296 values
  // from there up are drawn again; kept, they would give the lowest PINs one extra chance each.
  do {
    v = randomWord();
  } while (v >= 4294800000u);
  // Gives 100000 to 999999: six digits with no leading zero, so a PIN sent as a JSON number loses
  // nothing.
  return std::to_string(100000 + v % 900000);
}

std::string makeLoginToken() {
  char text[40];
  // %08x keeps leading zeros, so the token has 32 hex digits each time and fits the buffer with
  // its end mark. Hex digits also need no quoting in a cookie.
  std::snprintf(text, sizeof text, "%08x%08x%08x%08x", randomWord(), randomWord(), randomWord(), randomWord());
  return text;
}

}  // namespace tavonel::web
