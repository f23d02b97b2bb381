/*
 * Asks the call server for rooms and guest links, and keeps the server address and the protected
 * host token of each saved room in a JSON file. createRoom writes that record and newGuestLink
 * later reads it back to prove itself to the same server. Both send through CallServerClient,
 * which turns network and server failures into sentences for the user. readCallStore and
 * writeCallStore take no lock themselves: callers hold callStoreLock around them, and across the
 * whole read, change and write when they save.
 */
#include "app/calls/call_client.h"

#include <cctype>
#include <fstream>
#include <iterator>

#include "app/net/http.h"
#include "app/shell/helpers.h"
#include "app/shell/secret.h"
#include "app/shell/json_read.h"

namespace tavonel::call {

// Process-wide: one store file, which every room job of the program reads and writes.
std::mutex callStoreLock;

namespace {

using nlohmann::json;

// The host part of an address, for the failure sentences, with every byte above 127 as "?".
std::string asciiHost(const std::string& url) {
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = url.find_first_of("/:?#", start);
  std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  for (char& c : host)
    if (static_cast<unsigned char>(c) > 127) c = '?';
  return host;
}

bool isLocalHost(const std::string& rest) {
  size_t end = rest.find_first_of("/:?#");
  const std::string host = rest.substr(0, end);
  return host == "localhost" || host == "127.0.0.1";
}

}  // namespace

// `answer` is written only on success. On failure the Result carries the sentence to show, and the
// server's own error code if it sent one.
Result CallServerClient(const std::string& method, const std::string& url, const std::optional<json>& body,
                        const std::string& bearer, json& answer) {
  Result r;
  if (!net::addressAllowed(url, true)) {
    r.error = "The call server address is not valid.";
    return r;
  }
  net::Request request;
  request.method = method;
  request.url = url;
  request.allowLocalHttp = true;
  request.phaseMs = 15000;
  request.headers.emplace_back("Content-Type", "application/json");
  // createRoom has no token yet and passes an empty one, which leaves the header out; newGuestLink
  // passes the stored host token.
  if (!bearer.empty()) request.headers.emplace_back("Authorization", "Bearer " + bearer);
  if (body) request.body = body->dump();
  const net::Response response = net::perform(request);
  if (response.failure == net::Failure::NotAllowed) {
    r.error = "The call server address is not valid.";
    return r;
  }
  if (response.failure != net::Failure::None) {
    const std::string host = asciiHost(url);
    switch (response.errorNumber) {
      case net::kErrTimeout:
        r.error = "The call server (" + host + ") is not answering. It may be down: try again later.";
        break;
      case net::kErrNameNotResolved:
        r.error = "The call server's address (" + host + ") was not found. Check the internet connection.";
        break;
      case net::kErrCannotConnect:
        r.error = "The call server (" + host + ") refused the connection. It may be down: try again later.";
        break;
      case net::kErrSecureFailure:
        r.error = "The call server (" + host + ") has a certificate problem.";
        break;
      default:
        r.error = "The call server (" + host + ") can't be reached (error " + std::to_string(response.errorNumber) + ").";
    }
    return r;
  }
  // Parsing does not throw. A body that is not JSON, such as a proxy's error page, fails the
  // object tests below and ends as an error with the status number.
  const json parsed = json::parse(response.body, nullptr, false);
  // Both a 2xx status and "ok": true are needed, so a 200 answer with "ok": false is still a
  // failure. contains() comes first because reading a missing key of a const json object is
  // undefined.
  if (response.status >= 200 && response.status <= 299 && parsed.is_object() && parsed.contains("ok") &&
      parsed["ok"] == true) {
    r.ok = true;
    answer = parsed;
    return r;
  }
  const json error = parsed.is_object() && parsed.contains("error") && parsed["error"].is_object() ? parsed["error"] : json::object();
  r.code = jsonStr(error, "code");
  r.error = jsonStr(error, "message");
  // An answer without a readable status still gets a sentence, so a failure never shows blank.
  if (r.error.empty()) r.error = "Call server error " + std::to_string(response.status);
  return r;
}

// Returns the typed address without outer blanks and closing slashes, or the default server's when
// it is not usable. A name typed without a scheme also gets the default. Callers append "/api/..."
// directly, so no slash may be left at the end.
std::string normaliseServer(const std::string& typed) {
  std::string s = typed;
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t start = 0;
  while (start < s.size() && std::isspace(static_cast<unsigned char>(s[start]))) ++start;
  s = s.substr(start);
  while (!s.empty() && s.back() == '/') s.pop_back();
  // The lower-cased copy serves the comparisons alone; the address is returned in the case it was
  // typed.
  std::string lower = s;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto usable = [&](size_t prefix) {
    return s.size() > prefix && !std::isspace(static_cast<unsigned char>(s[prefix])) && s[prefix] != '/';
  };
  if (lower.rfind("https://", 0) == 0 && usable(8)) return s;
  // Plain http carries the host token in clear: only to a call server on this PC.
  if (lower.rfind("http://", 0) == 0 && usable(7) && isLocalHost(lower.substr(7))) return s;
  std::string fallback = net::baseAddress("call", kDefaultCallServer);
  while (!fallback.empty() && fallback.back() == '/') fallback.pop_back();
  return fallback;
}

std::filesystem::path callStorePath(const std::filesystem::path& dataFolder) { return dataFolder / "call-rooms.json"; }

// A missing file, broken JSON or a top level that is not an object all read as an empty store, so
// callers can look up keys without checking the type.
json readCallStore(const std::filesystem::path& dataFolder) {
  std::ifstream in(callStorePath(dataFolder), std::ios::binary);
  if (!in) return json::object();
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  json parsed = json::parse(text, nullptr, false);
  return parsed.is_object() ? parsed : json::object();
}

// Writes a temporary file beside the store and then renames it over the old one, so a failed write
// leaves the previous store untouched.
bool writeCallStore(const std::filesystem::path& dataFolder, const json& store) {
  const std::filesystem::path path = callStorePath(dataFolder);
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << store.dump();
    out.close();
    // Buffered data may reach the disk only at close, so a full disk can show up here for the
    // first time.
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    // If the rename is refused, the content is copied over the store instead. The copy reuses
    // `ec`, so the return value tells how the copy went, while the clean-up has its own error
    // code.
    std::filesystem::copy_file(tmp, path, std::filesystem::copy_options::overwrite_existing, ec);
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
  }
  return !ec;
}

Result createRoom(const std::filesystem::path& dataFolder, const std::string& server, const std::string& lease,
                  const std::string& name, const std::string& quality) {
  // The normalised address is used for the request and also stored, so newGuestLink can use it as
  // it stands.
  const std::string base = normaliseServer(server);
  json answer;
  Result r = CallServerClient("POST", base + "/api/rooms", json{{"lease", lease}, {"name", name}, {"quality", quality}}, "", answer);
  if (!r.ok) return r;
  r.roomId = jsonStr(answer, "roomId");
  r.guestUrl = jsonStr(answer, "guestUrl");
  const std::string hostToken = jsonStr(answer, "hostToken");
  if (r.roomId.empty() || hostToken.empty()) {
    // From here on a failure can leave roomId and guestUrl filled in, so callers have to test `ok`
    // and not these fields.
    r.ok = false;
    r.error = "The call server sent an incomplete answer.";
    return r;
  }
  // A room whose host token cannot be kept could never get a new guest link: that is a failure.
  const std::string sealed = protectSecret(hostToken);
  if (sealed.empty()) {
    r.ok = false;
    r.error = "The room's host token could not be protected on this PC.";
    return r;
  }
  // Taken after the network request, so a slow server doesn't hold up other room jobs. It covers
  // reading and writing together, or two rooms created at once could lose one record.
  std::lock_guard<std::mutex> lock(callStoreLock);
  json store = readCallStore(dataFolder);
  store[r.roomId] = {{"server", base}, {"token", sealed}};
  if (!writeCallStore(dataFolder, store)) {
    r.ok = false;
    r.error = "The call room could not be saved in " + callStorePath(dataFolder).string() + ".";
  }
  return r;
}

Result newGuestLink(const std::filesystem::path& dataFolder, const std::string& roomId) {
  const SavedCall saved = loadSavedCall(dataFolder, roomId);
  Result r;
  if (!saved.found) {
    r.error = "This call was created on another PC. Remove it and add a new Call input.";
    return r;
  }
  json answer;
  // The room id becomes part of the path, so it is percent-encoded. The assignment replaces the
  // whole Result, which is why roomId is filled in afterwards.
  r = CallServerClient("POST", saved.server + "/api/rooms/" + percentEncode(roomId) + "/link", std::nullopt, saved.token, answer);
  if (r.ok) {
    r.roomId = roomId;
    r.guestUrl = jsonStr(answer, "guestUrl");
  }
  return r;
}

SavedCall loadSavedCall(const std::filesystem::path& dataFolder, const std::string& roomId) {
  SavedCall saved;
  std::lock_guard<std::mutex> lock(callStoreLock);
  const json store = readCallStore(dataFolder);
  if (roomId.empty() || !store.contains(roomId) || !store[roomId].is_object()) return saved;
  const std::string server = jsonStr(store[roomId], "server");
  const std::string token = unprotectSecret(jsonStr(store[roomId], "token"));
  // A record counts as found only with both parts present. If the token comes back empty,
  // newGuestLink reports the call as created on another PC.
  if (server.empty() || token.empty()) return saved;
  saved.server = server;
  saved.token = token;
  saved.found = true;
  return saved;
}

}  // namespace tavonel::call
