// The local meeting-page server on 127.0.0.1: the meeting page and the Meeting SDK's files for the
// renderer's web view, the page's ticket and status routes, and the own-app sign-in's return.
// It runs on the program's own HTTP server (loopback only), which caps the request head at 64 KiB,
// times out idle peers and limits the connections served at once.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "app/shell/helpers.h"
#include "app/shell/text.h"
#include "app/net/server/http_server.h"
#include "app/zoom/zoom_internal.h"

namespace tavonel::zoom {

namespace fs = std::filesystem;
using nlohmann::json;

// Takes extra headers as text lines ending in CRLF and splits them into name and value. "A:
// 1\r\nB: 2\r\n" gives A with 1 and B with 2; a line without a colon is dropped. Just the first
// colon divides, so values such as a policy with https: in it stay whole.
web::Response pageAnswer(int status, const std::string& type, std::string body, const std::string& extraLines) {
  web::Response r = web::makeResponse(status, type, std::move(body));
  r.noSniff = true;
  size_t pos = 0;
  while (pos < extraLines.size()) {
    const size_t end = extraLines.find("\r\n", pos);
    const std::string line = extraLines.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      const size_t v = line.find_first_not_of(' ', colon + 1);
      r.headers.emplace_back(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
    }
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return r;
}

namespace {

web::Response answer(int status, const std::string& type, std::string body, const std::string& extraLines = "") {
  return pageAnswer(status, type, std::move(body), extraLines);
}

web::Response notFound() { return answer(404, "text/plain", "Not found"); }

// An empty path is a normal input here and means not found, so callers can pass on a failed
// lookup. The extra lines must end in CRLF, as they are joined to others as plain text.
web::Response pageFile(const fs::path& path, const std::string& extra) {
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) return notFound();
  // The limit is 256 MiB, and a larger file is answered as not found and not cut short.
  std::string body;
  // A file that cannot be read whole is not answered as if it were empty.
  if (readFileUpTo(path, body, 268435456) != FileRead::read) return notFound();
  return answer(200, pageContentType(path.string()), std::move(body),
                "Cross-Origin-Resource-Policy: same-origin\r\n" + extra);
}

// Gives -1 for anything but a hex digit, which urlDecode uses to leave a broken escape alone.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Owned by this user or root, and writable by no one else.
bool trustedEntry(const fs::path& p) {
  // lstat looks at a link itself and not at its target. Linux reports links with all write bits
  // set, so there a link fails the mode test below.
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return false;
  if (st.st_uid != ::getuid() && st.st_uid != 0) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Text that is not a number reads as 0 and, like 70000, falls back to the default port. The value
// is read once, when the state is made.
int portFromEnvironment() {
  const char* v = std::getenv("TAVONEL_ZOOM_PAGE_PORT");
  if (v && *v) {
    const int p = std::atoi(v);
    if (p > 0 && p < 65536) return p;
  }
  return 47621;
}

}  // namespace

ZoomState::ZoomState(fs::path data, fs::path program)
    : dataFolder(std::move(data)), programFolder(std::move(program)), pagePort(portFromEnvironment()) {}

// The server is gone by now (closeZoom took it), so this may run on any job's thread.
ZoomState::~ZoomState() = default;

// Sets closed and takes the server out under one lock, so startZoomPageServer either ran before,
// and its server is stopped here, or runs later and refuses. The notify wakes a sign-in still
// waiting for the browser. A second call finds no server and does nothing more.
void closeZoom(ZoomState& z) {
  std::unique_ptr<platform::HttpServer> server;
  {
    std::lock_guard<std::mutex> hold(z.zoomLock);
    z.closed = true;
    server = std::move(z.server);
    z.signInChanged.notify_all();
  }
  // Stopped outside the lock: a request being answered may be waiting for it.
  if (server) server->stop();
}

// The port must be the one servePageRequest compares with the Host header, so both read pagePort.
std::string pageServerOrigin(const ZoomState& z) { return "http://127.0.0.1:" + std::to_string(z.pagePort.load()); }

// Returns an empty string on success and a sentence for the user on failure. It takes zoomLock, so
// callers must not hold it. Calling it again while the server runs changes nothing, and after a
// failed start the same server object is tried again.
std::string startZoomPageServer(ZoomState& z) {
  std::lock_guard<std::mutex> hold(z.zoomLock);
  // A job that outlived its client never opens the port again.
  if (z.closed) return "Zoom has stopped.";
  if (z.server && z.server->running()) return "";
  if (!z.server) {
    z.server = std::make_unique<platform::HttpServer>();
    // Set before startServer, so the port is never opened on other network interfaces.
    z.server->setLoopbackOnly(true);
  }
  // Each request holds the state while it is answered; the server itself never keeps it alive.
  const auto handler = [weak = z.weak_from_this()](const web::Request& request) {
    const std::shared_ptr<ZoomState> held = weak.lock();
    return held ? servePageRequest(*held, request) : pageAnswer(404, "text/plain", "Not found");
  };
  const int port = z.pagePort;
  if (z.server->startServer(port, handler)) return "";
  return "Port " + std::to_string(port) + " on this PC is in use, so Zoom can't start. Close the other program using it.";
}

// Browsers grant a page cross-origin isolation, and with it SharedArrayBuffer, just when both
// headers are present. The credentialless form still lets files from other origins load, but
// without cookies.
std::string isolationHeaders() {
  return "Cross-Origin-Opener-Policy: same-origin\r\nCross-Origin-Embedder-Policy: credentialless\r\n";
}

// Just the meeting page carries this policy. Scripts may come from this server, blob addresses and
// the listed Zoom hosts; 'wasm-unsafe-eval' permits compiling WebAssembly. The whole value must
// stay on one header line, with the CRLF at its end for pageAnswer to split on.
std::string contentSecurityPolicy() {
  const std::string zoomHosts = "https://source.zoom.us https://*.zoom.us https://dmogdx0jrul3u.cloudfront.net";
  return "Content-Security-Policy: default-src 'self'; script-src 'self' 'unsafe-eval' 'wasm-unsafe-eval' blob: " +
         zoomHosts + "; worker-src 'self' blob: " + zoomHosts +
         "; style-src 'self' 'unsafe-inline' https://*.zoom.us; img-src * data: blob:; media-src * blob: data:; "
         "font-src * data:; connect-src * blob: data:; frame-src https://zoom.us https://*.zoom.us\r\n";
}

// Routes by exact path after the Host test, which comes first so that no route, the ticket and
// status ones included, runs for another host. Anything unmatched, a wrong method too, gets 404.
web::Response servePageRequest(ZoomState& z, const web::Request& request) {
  const auto host = request.headers.find("host");
  const std::string port = std::to_string(z.pagePort.load());
  if (host == request.headers.end() || (host->second != "127.0.0.1:" + port && host->second != "localhost:" + port)) {
    return answer(403, "text/plain", "Forbidden");
  }
  const size_t q = request.path.find('?');
  const std::string path = request.path.substr(0, q);
  const std::string query = q == std::string::npos ? "" : request.path.substr(q + 1);
  const bool get = request.method == "GET";
  const fs::path pages = z.programFolder / "assets" / "zoom";
  if (get && path == "/zoom/callback") return signInCallback(z, query);
  if (get && path == "/zoom/meeting") return pageFile(pages / "meeting.html", isolationHeaders() + contentSecurityPolicy());
  if (get && (path == "/zoom/meeting.js" || path == "/zoom/meeting.css")) {
    // Dropping the six characters of "/zoom/" leaves "meeting.js" or "meeting.css". Just these two
    // names get here, so no request text forms the path.
    return pageFile(pages / path.substr(6), isolationHeaders());
  }
  if (get && path == "/zoom/sdk-info") {
    const std::string bundle = meetingSdkBundle(z);
    // With no bundle found the answer is still 200, with script set to null, so the page can tell
    // a missing SDK from a failed request.
    return answer(200, "application/json", json{{"script", bundle.empty() ? json(nullptr) : json("/zoom/sdk/" + bundle)}}.dump());
  }
  if (get && startsWith(path, "/zoom/sdk/")) {
    const std::string raw = path.substr(10);
    const fs::path folder = meetingSdkFolder(z);
    // An encoded slash would let one segment name a folder the plain rule never sees.
    if (folder.empty() || lowerAscii(raw).find("%2f") != std::string::npos) return notFound();
    // The path is decoded exactly once, and the checks in sdkFileFor then see the decoded text.
    // "%2e%2e" arrives there as ".." and is refused.
    const fs::path file = sdkFileFor(folder, urlDecode(raw));
    if (file.empty()) return notFound();
    return pageFile(file, isolationHeaders());
  }
  if (get && path == "/zoom/join") return redeemTicket(z, query);
  if (request.method == "POST" && path == "/zoom/status") return takeStatusReport(z, request.body);
  return notFound();
}

// Maps a decoded request path to a file below the SDK folder, or gives an empty path. Refused are
// ".." anywhere, even inside a name, and empty pieces, so "a//b" and "lib/" both fail. It doesn't
// test that the file exists; pageFile does.
fs::path sdkFileFor(const fs::path& sdkFolder, const std::string& rest) {
  if (rest.empty() || rest.find("..") != std::string::npos || rest.find(':') != std::string::npos ||
      rest.find('\\') != std::string::npos || rest.find('\0') != std::string::npos) {
    return {};
  }
  // Each piece names one entry: an absolute or empty piece would step outside the folder.
  size_t pos = 0;
  while (true) {
    const size_t slash = rest.find('/', pos);
    const std::string piece = rest.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (piece.empty() || piece == ".") return {};
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  std::error_code ec;
  const fs::path base = fs::canonical(sdkFolder, ec);
  if (ec) return {};
  // Links are resolved here, so the comparison below is made on the real location and a link
  // leading out of the folder is refused.
  const fs::path file = fs::weakly_canonical(base / fs::path(rest), ec);
  if (ec) return {};
  // The slash at the end matters: without it, a base of /sdk/dist would also match
  // /sdk/dist-old/x.js.
  const std::string b = base.string() + "/", f = file.string();
  if (f.compare(0, b.size(), b) != 0) return {};
  return file;
}

// The answers carry the no-sniff mark, so the browser relies on this type and won't run a script
// sent as anything else. Just the last extension counts, in any letter case: "a.min.JS" is a
// script, while ".js" alone has no extension.
std::string pageContentType(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const size_t dot = name.rfind('.');
  if (name == "." || name == ".." || dot == std::string::npos || dot == 0) return "application/octet-stream";
  static const std::pair<const char*, const char*> table[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".wasm", "application/wasm"}, {".png", "image/png"},
      {".svg", "image/svg+xml"}, {".jpg", "image/jpeg"}, {".gif", "image/gif"}, {".mp3", "audio/mpeg"},
      {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".ttf", "font/ttf"}, {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"}};
  const std::string ext = lowerAscii(name.substr(dot));
  for (const auto& [e, type] : table) {
    if (ext == e) return type;
  }
  return "application/octet-stream";
}

// Decodes form-style text: "a%2Fb+c" becomes "a/b c", so a real plus must be sent as %2B. A broken
// escape such as "%zz" or a lone % at the end is copied as it stands.
std::string urlDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else if (text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// Finds the first part whose name matches in full and decodes just the value: for
// "xcode=1&code=a%20b" and "code" it gives "a b". Splitting comes before decoding, so an encoded &
// stays inside its value. A missing key and an empty value both give "".
std::string queryValue(const std::string& query, const std::string& key) {
  size_t pos = 0;
  while (pos <= query.size()) {
    const size_t amp = query.find('&', pos);
    const std::string part = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    if (part.size() > key.size() && part.compare(0, key.size(), key) == 0 && part[key.size()] == '=') {
      return urlDecode(part.substr(key.size() + 1));
    }
    if (part.size() == key.size() + 1 && part.compare(0, key.size(), key) == 0 && part.back() == '=') return "";
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return "";
}

// Looks in the program folder and then upwards, eight folders at most. A candidate that fails the
// ownership test doesn't end the search, which goes on with the parent. It returns an empty path
// when nothing fits.
fs::path findInAncestors(const ZoomState& z, const std::string& relative) {
  fs::path folder = z.programFolder;
  if (folder.empty()) return {};
  const fs::path rel(relative);
  for (int tried = 0; tried < 8; ++tried) {
    const fs::path candidate = folder / rel;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(candidate, ec))) {
      bool trusted = trustedEntry(folder);
      fs::path walk = folder;
      // The folder and each step below it must pass, not just the last entry: for "a/b" that is
      // folder, folder/a and folder/a/b. Someone who can write to a folder in between could swap
      // what lies beneath it.
      for (const fs::path& piece : rel) {
        walk /= piece;
        trusted = trusted && trustedEntry(walk);
      }
      if (trusted) return candidate;
    }
    const fs::path parent = folder.parent_path();
    // The root is its own parent, and a relative path runs out to an empty one; both end the
    // climb.
    if (parent == folder || parent.empty()) return {};
    folder = parent;
  }
  return {};
}

// A node_modules copy in any searched folder wins over a third_party copy, even one that lies
// nearer.
fs::path meetingSdkFolder(const ZoomState& z) {
  fs::path p = findInAncestors(z, "node_modules/@zoom/meetingsdk/dist");
  if (p.empty()) p = findInAncestors(z, "third_party/zoom-meetingsdk/dist");
  return p;
}

// Returns a bare file name, which servePageRequest puts behind "/zoom/sdk/", or "" when there is
// none. The folder's order is not defined, so with several matching bundles any of them may be
// chosen.
std::string meetingSdkBundle(const ZoomState& z) {
  const fs::path folder = meetingSdkFolder(z);
  if (folder.empty()) return "";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // 21 is the 13 characters of the prefix, at least one for the version and 7 for ".min.js", so
    // name[13] exists and the two ends don't overlap. "zoom-meeting-4.0.0.min.js" fits; a name
    // with a letter after the prefix doesn't.
    if (name.size() >= 21 && startsWith(name, "zoom-meeting-") && name.ends_with(".min.js") && name[13] >= '0' &&
        name[13] <= '9') {
      return name;
    }
  }
  return "";
}

}  // namespace tavonel::zoom
