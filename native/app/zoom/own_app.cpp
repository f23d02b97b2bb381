// The user's own Zoom app: its credentials, the HTTPS exchange with Zoom, the browser sign-in with
// the authorization-code grant whose return lands on the page server, and the protected token file.
#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "app/net/http.h"
#include "app/shell/secret.h"
#include "app/zoom/zoom_internal.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"

namespace tavonel::zoom {

namespace fs = std::filesystem;
using nlohmann::json;
using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {


// Reads a whole-number member and gives the fallback for a missing key, a non-object or a
// non-number. A string such as "3600" counts as a non-number, so it yields the fallback and not
// 3600.
int64_t integer(const json& o, const char* key, int64_t fallback) {
  if (!o.is_object()) return fallback;
  const auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return fallback;
  // A float is clamped before the cast, because converting a double outside the int64_t range is
  // undefined. 3599.9 becomes 3599 and 1e300 becomes 9000000000000000.
  if (it->is_number_float()) return static_cast<int64_t>(std::clamp(it->get<double>(), -9.0e15, 9.0e15));
  return it->get<int64_t>();
}

// Narrows by clamping and not by wrapping, so an oversized 3000000000 becomes 2147483647 and never
// a negative number.
int32_t int32Member(const json& o, const char* key, int32_t fallback) {
  return static_cast<int32_t>(std::clamp<int64_t>(integer(o, key, fallback), INT32_MIN, INT32_MAX));
}

// The value for HTTP Basic authentication: id, colon and secret in ordinary padded base64. Id "a"
// with secret "b" gives "YTpi".
std::string basicCredentials(const DevAppConfig& c) { return toBase64(c.clientId + ":" + c.clientSecret, false); }

int64_t wallNowMs(ZoomState& z) { return static_cast<int64_t>(zoomClock(z)->wallMs()); }

}  // namespace

// The environment wins for each field by itself, and zoom.dev.json fills just the fields still
// empty. It is read afresh on each call and never throws for a bad file: the parse gives a
// discarded value, which is not an object. Callers test clientId for emptiness to learn whether
// Zoom is set up.
DevAppConfig loadDevAppConfig(const ZoomState& z) {
  DevAppConfig c;
  if (const char* v = std::getenv("ZOOM_CLIENT_ID")) c.clientId = v;
  if (const char* v = std::getenv("ZOOM_CLIENT_SECRET")) c.clientSecret = v;
  if (c.clientId.empty() || c.clientSecret.empty()) {
    const fs::path file = findInAncestors(z, "zoom.dev.json");
    if (!file.empty()) {
      const json doc = json::parse(readWholeFile(file, 1048576), nullptr, false);
      if (doc.is_object()) {
        if (c.clientId.empty()) c.clientId = jsonStr(doc, "clientId");
        if (c.clientSecret.empty()) c.clientSecret = jsonStr(doc, "clientSecret");
      }
    }
  }
  c.clientId = trimSpace(c.clientId);
  c.clientSecret = trimSpace(c.clientSecret);
  return c;
}

std::string oauthBase() { return net::baseAddress("zoom_oauth", "https://zoom.us"); }
std::string restBase() { return net::baseAddress("zoom_api", "https://api.zoom.us/v2"); }

// Does one exchange and reports by status instead of throwing. An address that is not allowed is
// never contacted and gives status 0 with a null body; zoomApi turns 0 into its "could not be
// reached" message. A body that is not JSON becomes an empty object, so callers can look up
// members without a parse error.
ZoomReply zoomRequest(const std::string& method, const std::string& url, const Pairs& headers, const std::string& body) {
  ZoomReply reply;
  if (!net::addressAllowed(url, false)) {
    reply.body = nullptr;
    return reply;
  }
  net::Request rq;
  rq.method = method;
  rq.url = url;
  rq.headers = headers;
  if (!body.empty()) rq.body = body;
  rq.phaseMs = 15000;
  const net::Response r = net::perform(rq);
  reply.status = static_cast<uint32_t>(r.status);
  const json parsed = json::parse(r.body, nullptr, false);
  // A valid JSON array or number passes through unchanged, which is why callers still test
  // is_object() before they read members.
  reply.body = parsed.is_discarded() ? json::object() : parsed;
  return reply;
}

// Works byte by byte and leaves just the unreserved URL characters as they are. A space becomes
// %20 and the two UTF-8 bytes of é become %C3%A9.
std::string percentEncode(const std::string& s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : s) {
    // Needed where char is signed: byte 0xC3 would be negative, and the shift below would index
    // hex out of range.
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Both names and values are encoded, so an & or = inside a value can't split a pair. The pair
// refresh_token with value a/b becomes refresh_token=a%2Fb. It serves the authorize address's
// query as well as POST bodies.
std::string formEncode(const Pairs& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    out += percentEncode(k) + "=" + percentEncode(v);
  }
  return out;
}

// With urlForm the result uses the URL alphabet without padding, as web tokens require. Without
// it, the standard form is kept for the Authorization header.
std::string toBase64(const std::string& bytes, bool urlForm) {
  std::string s = base64Encode(std::string_view(bytes));
  if (!urlForm) return s;
  while (!s.empty() && s.back() == '=') s.pop_back();
  for (char& c : s) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return s;
}

// The argument counts random bytes, not characters: 24 bytes give a 32-character token. Throws
// Fail when the generator refuses, so callers need a handler for it.
std::string randomUrlToken(size_t n) {
  std::string bytes(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1) {
    // No random source: nothing that must not be guessed is handed out.
    throw Fail("Zoom can't start: this computer gave no random numbers.");
  }
  return toBase64(bytes, true);
}

// The sign-in sends this in the authorize address and again with the code. OAuth requires the two
// to be equal, so both must come from here.
std::string oauthRedirectUri(const ZoomState& z) { return pageServerOrigin(z) + "/zoom/callback"; }

// Takes zoomLock itself, so it must not be called with that lock held. The three results are set
// before the waiters wake, so a waiter sees them together.
void finishSignIn(ZoomState& z, bool ok, const std::string& resultText) {
  std::lock_guard<std::mutex> hold(z.zoomLock);
  z.signIn.finished = true;
  z.signIn.succeeded = ok;
  z.signIn.resultText = resultText;
  z.signInChanged.notify_all();
}

// Runs the whole sign-in on the calling thread and can block for five minutes waiting for the
// browser. Each Fail ends up in lastError, and an empty lastError means success. signingIn is
// cleared last, after the tokens are saved and the result is posted.
void runOwnAppSignIn(ZoomState& z) {
  std::string failure;
  bool callbackCame = false;
  try {
    const DevAppConfig config = loadDevAppConfig(z);
    if (config.clientId.empty()) throw Fail("Zoom is not set up: zoom.dev.json is missing.");
    // The page server must be listening before the browser opens, since Zoom's redirect lands on
    // it.
    if (std::string problem = startZoomPageServer(z); !problem.empty()) throw Fail(problem);
    const std::string state = randomUrlToken(24);
    {
      // The old exchange is wiped under the lock before the browser opens. A callbackArrived left
      // from an earlier attempt would end the wait below at once with a stale code.
      std::lock_guard<std::mutex> hold(z.zoomLock);
      SignInExchange& x = z.signIn;
      x.authCode.clear();
      x.resultText.clear();
      x.callbackArrived = x.finished = x.succeeded = false;
      x.expectedState = state;
    }
    openAddress(z, oauthBase() + "/oauth/authorize?" +
                       formEncode({{"response_type", "code"},
                                   {"client_id", config.clientId},
                                   {"redirect_uri", oauthRedirectUri(z)},
                                   {"state", state}}));
    std::string code;
    {
      std::unique_lock<std::mutex> hold(z.zoomLock);
      // The client's end stops the wait too: no browser can come back to a stopped page server.
      z.signInChanged.wait_for(hold, std::chrono::minutes(5), [&] { return z.signIn.callbackArrived || z.closed; });
      // The wait's own result is not used, as this flag tells the cases apart: a timeout and a
      // closed client both leave it false. A callback that came before the wait began is seen too,
      // because the predicate is tested first.
      if (!z.signIn.callbackArrived) throw Fail("Zoom sign-in was not finished. Try Connect Zoom again.");
      code = z.signIn.authCode;
    }
    // From here on a failure is also posted through finishSignIn. Earlier failures reach just
    // lastError, as no callback has arrived to be given a result.
    callbackCame = true;
    if (code.empty()) throw Fail("Zoom sign-in was cancelled.");
    const json tokens = requestZoomToken(
        z, {{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", oauthRedirectUri(z)}});
    const std::string access = jsonStr(tokens, "access_token");
    const ZoomReply account =
        zoomRequest("GET", restBase() + "/users/me", {{"Authorization", "Bearer " + access}, {"Accept", "application/json"}}, "");
    // Covers an unreachable Zoom as well, since that has status 0. Nothing has been saved yet, so
    // a failure here leaves an earlier account's record in place.
    if (account.status < 200 || account.status > 299 || !account.body.is_object()) {
      throw Fail("Zoom did not return your account details.");
    }
    const json& me = account.body;
    const auto id = me.find("id");
    // userId keeps the id as JSON text, while userIdText is the bare form. The string id abc is
    // stored as "abc" with its quotes and as abc without them; a numeric 42 is 42 in both.
    // prepareOwnJoin compares userIdText with the meeting's host.
    json record = {{"userId", id == me.end() ? "" : id->dump()},
                   {"userIdText", id == me.end() ? "" : id->is_string() ? id->get<std::string>() : id->dump()},
                   {"email", jsonStr(me, "email")},
                   {"accessToken", access},
                   {"refreshToken", jsonStr(tokens, "refresh_token")},
                   {"expiresAt", wallNowMs(z) + static_cast<int64_t>(int32Member(tokens, "expires_in", 3600)) * 1000}};
    {
      // tokenLock is held just for the save and released before finishSignIn takes zoomLock, so
      // this function never holds both.
      std::lock_guard<std::mutex> hold(z.tokenLock);
      saveZoomTokens(z, record);
    }
    finishSignIn(z, true, jsonStr(me, "email"));
  } catch (const Fail& f) {
    failure = f.message;
    if (callbackCame) finishSignIn(z, false, failure);
  }
  std::lock_guard<std::mutex> hold(z.zoomLock);
  z.signIn.signingIn = false;
  z.signIn.lastError = failure;
}

// Used for both grants, the first code and later refreshes. It returns just an object whose
// access_token is a string, so callers may read that member directly; all other outcomes throw
// Fail.
json requestZoomToken(const ZoomState& z, const Pairs& pairs) {
  const DevAppConfig config = loadDevAppConfig(z);
  if (config.clientId.empty()) throw Fail("Zoom is not set up: zoom.dev.json is missing.");
  const ZoomReply r = zoomRequest("POST", oauthBase() + "/oauth/token",
                                  {{"Authorization", "Basic " + basicCredentials(config)},
                                   {"Content-Type", "application/x-www-form-urlencoded"},
                                   {"Accept", "application/json"}},
                                  formEncode(pairs));
  // zoomAccessToken searches this message for "did not accept" to decide that the stored record
  // must go. Changing the wording here without changing it there would keep a refused refresh
  // token on disk.
  if (r.status == 400 || r.status == 401) throw Fail("Zoom did not accept the sign-in. Connect your Zoom account again.");
  if (r.status >= 200 && r.status <= 299 && r.body.is_object() && r.body.contains("access_token") &&
      r.body["access_token"].is_string()) {
    return r.body;
  }
  // Reached for status 0, for server errors and for a success without a usable token.
  // zoomAccessToken keeps the stored record in this case, so a later call can try again.
  throw Fail("Zoom sign-in is temporarily unavailable.");
}

fs::path zoomTokenPath(const ZoomState& z) { return z.dataFolder / "zoom-dev.json"; }

// Undoes the two layers of saveZoomTokens: an outer object with "enc", and the protected text that
// is itself JSON. A failure at either layer gives null, which callers treat as not connected.
json loadZoomTokens(const ZoomState& z) {
  const json file = json::parse(readWholeFile(zoomTokenPath(z), 1048576), nullptr, false);
  if (!file.is_object()) return nullptr;
  const json record = json::parse(unprotectSecret(jsonStr(file, "enc")), nullptr, false);
  return record.is_object() ? record : json(nullptr);
}

// A null record deletes the file. It takes no lock, so the sign-in, refresh and disconnect paths
// hold tokenLock around it. Failures are silent, and a failed write leaves the previous file as it
// was.
void saveZoomTokens(const ZoomState& z, const json& record) {
  const fs::path path = zoomTokenPath(z);
  std::error_code ec;
  if (record.is_null()) {
    fs::remove(path, ec);
    return;
  }
  const std::string sealed = protectSecret(record.dump());
  // Never the token record in the clear: without a key nothing is written.
  if (sealed.empty()) return;
  const std::string bytes = json{{"enc", sealed}}.dump();
  // A name the system made for this write alone (owner-only, never an existing file or link), so two
  // writes never meet in one file.
  std::string name = path.string() + ".XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return;
  const fs::path temp = name;
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from what was done. With 500
    // bytes and a first write of 200, the next starts at offset 200 with 300 left.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The call stands before && ok so that it runs even after a failed write; the same order below
  // makes sure the descriptor is closed. Syncing before the rename keeps the final name from
  // pointing at data that never reached the disk.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    fs::remove(temp, ec);
    return;
  }
  // The temporary file lies in the same folder, so the rename replaces the old record in one step
  // and a reader finds either the old file or the new one, never half of one.
  fs::rename(temp, path, ec);
  if (ec) fs::remove(temp, ec);
}

// Gives a token with more than a minute left, refreshing it first if needed. tokenLock is held
// through the network exchange, so callers must not hold it already, and a second caller may wait
// for that long.
std::string zoomAccessToken(ZoomState& z) {
  // One refresh at a time, reading the file afresh once it is ours: Zoom replaces the refresh token on
  // each use, so a second refresh with the old one would be refused and disconnect the account.
  std::lock_guard<std::mutex> hold(z.tokenLock);
  json record = loadZoomTokens(z);
  if (!record.is_object()) throw Fail("Connect your Zoom account first.");
  // A token with 45 seconds left is refreshed and one with 61 is returned as it is. A record
  // without expiresAt counts as 0 and is refreshed.
  if (integer(record, "expiresAt", 0) > wallNowMs(z) + 60000) return jsonStr(record, "accessToken");
  json answer;
  try {
    answer = requestZoomToken(z, {{"grant_type", "refresh_token"}, {"refresh_token", jsonStr(record, "refreshToken")}});
  } catch (const Fail& f) {
    // Just a refusal drops the record, since the refresh token is then of no more use. A network
    // failure is passed on with the record intact.
    if (f.message.find("did not accept") != std::string::npos) {
      saveZoomTokens(z, nullptr);
      throw Fail("Your Zoom account needs to be connected again.");
    }
    throw;
  }
  record["accessToken"] = jsonStr(answer, "access_token");
  // An answer may leave out the refresh token, and then the stored one stays in use.
  if (answer.contains("refresh_token") && answer["refresh_token"].is_string()) record["refreshToken"] = answer["refresh_token"];
  record["expiresAt"] = wallNowMs(z) + static_cast<int64_t>(int32Member(answer, "expires_in", 3600)) * 1000;
  saveZoomTokens(z, record);
  return record["accessToken"].get<std::string>();
}

// Zoom is asked to revoke the token, but its answer is not looked at: the local record goes even
// when offline. The load must come before the delete, as the token to revoke is in the file.
void disconnectOwnApp(ZoomState& z) {
  std::lock_guard<std::mutex> hold(z.tokenLock);
  const json record = loadZoomTokens(z);
  const DevAppConfig config = loadDevAppConfig(z);
  if (record.is_object() && !config.clientId.empty()) {
    zoomRequest("POST", oauthBase() + "/oauth/revoke",
                {{"Authorization", "Basic " + basicCredentials(config)},
                 {"Content-Type", "application/x-www-form-urlencoded"}},
                formEncode({{"token", jsonStr(record, "accessToken")}}));
  }
  saveZoomTokens(z, nullptr);
}

// "connected" means just that a token record can be read, not that Zoom still accepts it; no
// request is made. The file reads are finished before zoomLock is taken, so the lock covers two
// copies and no disk work.
ZoomStatus ownAppStatus(ZoomState& z) {
  ZoomStatus s;
  const DevAppConfig config = loadDevAppConfig(z);
  s.configured = !config.clientId.empty() && !config.clientSecret.empty();
  s.sdkFound = !meetingSdkBundle(z).empty();
  const json record = loadZoomTokens(z);
  s.connected = record.is_object();
  if (s.connected) s.email = jsonStr(record, "email");
  std::lock_guard<std::mutex> hold(z.zoomLock);
  s.signingIn = z.signIn.signingIn;
  s.lastError = z.signIn.lastError;
  return s;
}

}  // namespace tavonel::zoom
