/*
 * Turns web addresses into what a web page input loads and what it is called. splitUrl takes an
 * address apart, normalizeYouTubeUrl builds on it to find a video id, and youTubeEmbedUrl and
 * webSiteLabel build on that id. An empty string is the answer for no match, so callers test for
 * emptiness and nothing here reports an error. The functions keep no state.
 */
#include "app/platform/capture/web_urls.h"

#include <nlohmann/json.hpp>

#include "app/platform/capture/input_args.h"
#include "app/shell/text.h"

namespace tavonel::platform {

namespace {

// The video site's hosts, compared as exact lower-case texts.
constexpr const char* kMainHost = "youtube.com";
constexpr const char* kShortHost = "youtu.be";
constexpr const char* kPrivacyHost = "youtube-nocookie.com";
constexpr const char* kEmbedWebHost = "www.youtube-nocookie.com";
// Our own web site, named to the player as the page's origin.
constexpr const char* kOriginDomain = "tavonel.com";

// Compares plain ASCII ranges, so the result does not depend on the locale and a byte of a
// non-ASCII letter is refused.
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

// An id that passes holds only letters, digits, underscore and hyphen, which is why
// youTubeEmbedUrl can put it into an address without escaping it.
bool isVideoId(const std::string& id) {
  if (id.size() < 6 || id.size() > 20) return false;
  for (char c : id)
    if (!isNameChar(c)) return false;
  return true;
}

void splitUrl(const std::string& url, std::string& host, std::string& path, std::string& query) {
  host.clear();
  path.clear();
  query.clear();
  std::string low = lowerAscii(url);
  size_t scheme = 0;
  if (startsWith(low, "https://") && low.size() > 7) scheme = 8;
  else if (startsWith(low, "http://") && low.size() > 6) scheme = 7;
  else return;
  size_t end = url.find_first_of("/?#", scheme);
  host = lowerAscii(url.substr(scheme, end == std::string::npos ? std::string::npos : end - scheme));
  host = host.substr(0, host.find(':'));
  size_t at = host.rfind('@');
  if (at != std::string::npos) host = host.substr(at + 1);
  if (end == std::string::npos) return;
  size_t hash = url.find('#', end);
  std::string rest = url.substr(end, hash == std::string::npos ? std::string::npos : hash - end);
  size_t q = rest.find('?');
  if (q != std::string::npos) {
    path = rest.substr(0, q);
    query = rest.substr(q + 1);
  } else {
    path = rest;
  }
}

std::string normalizeWebUrl(const std::string& typed) {
  std::string t = trimSpace(typed);
  if (t.empty()) return {};
  std::string low = lowerAscii(t);
  if (startsWith(low, "http://") || startsWith(low, "https://")) return t;
  size_t i = 0;
  // Steps i over one run of name characters and tells whether there was at least one, so "a..b"
  // and a trailing dot are refused.
  auto run = [&] {
    size_t s = i;
    while (i < t.size() && isNameChar(t[i])) ++i;
    return i > s;
  };
  if (!run()) return {};
  int groups = 0;
  while (i < t.size() && t[i] == '.') {
    ++i;
    if (!run()) return {};
    ++groups;
  }
  // At least one dot is required, so a single word such as "localhost" is not taken for an
  // address.
  if (groups == 0) return {};
  if (i < t.size() && t[i] == ':') {
    ++i;
    size_t s = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == s) return {};
  }
  if (i < t.size() && t[i] != '/') return {};
  return "https://" + t;
}

// Returns the bare video id, not an address; empty when the host, the path or the id does not fit.
std::string normalizeYouTubeUrl(const std::string& url) {
  std::string host, path, query;
  splitUrl(trimSpace(url), host, path, query);
  // Only one prefix is removed, and the rest must then equal a known host exactly.
  for (const char* p : {"www.", "m.", "music."}) {
    if (startsWith(host, p)) {
      host = host.substr(std::string(p).size());
      break;
    }
  }
  std::string id;
  if (host == kShortHost) {
    if (path.size() >= 2) id = path.substr(1);
  } else if (host == kMainHost || host == kPrivacyHost) {
    if (path == "/watch") {
      size_t start = 0;
      // The first "v=" part wins. For "list=x&v=abc123" the first part is "list=x", the next
      // starts at 7 and gives "abc123".
      while (start <= query.size()) {
        size_t amp = query.find('&', start);
        std::string part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (startsWith(part, "v=")) {
          id = part.substr(2);
          break;
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
      }
    } else {
      for (const char* p : {"/embed/", "/shorts/", "/live/", "/v/"}) {
        if (startsWith(path, p)) {
          std::string rest = path.substr(std::string(p).size());
          // Anything after a further slash is dropped: "/shorts/abc123/more" gives "abc123".
          id = rest.substr(0, rest.find('/'));
          break;
        }
      }
    }
  }
  return isVideoId(id) ? id : std::string();
}

std::string youTubeEmbedUrl(const nlohmann::json& settings) {
  std::string url, id;
  bool autoplay = true, loop = false;
  if (settings.is_object()) {
    // A setting that is missing or of another type leaves the default, here and in the three lines
    // below.
    if (auto it = settings.find("url"); it != settings.end() && it->is_string()) url = it->get<std::string>();
    if (auto it = settings.find("youtube"); it != settings.end() && it->is_string()) id = it->get<std::string>();
    if (auto it = settings.find("autoplay"); it != settings.end() && it->is_boolean()) autoplay = it->get<bool>();
    if (auto it = settings.find("loop"); it != settings.end() && it->is_boolean()) loop = it->get<bool>();
  }
  // A valid stored id goes before the address; the address is read only when there is none.
  if (!isVideoId(id)) id = normalizeYouTubeUrl(url);
  // An address that is no video is loaded as it stands.
  if (id.empty()) return url;
  std::string out = "https://";
  out += kEmbedWebHost;
  out += "/embed/";
  out += id;
  out += autoplay ? "?autoplay=1" : "?autoplay=0";
  out += "&controls=0&rel=0&playsinline=1&iv_load_policy=3&cc_load_policy=0&modestbranding=1&origin=https%3A%2F%2F";
  out += kOriginDomain;
  // The player loops a single video only when the playlist parameter names that same video.
  if (loop) out += "&loop=1&playlist=" + id;
  return out;
}

std::string webSiteLabel(const std::string& url) {
  if (!normalizeYouTubeUrl(url).empty()) return "YouTube";
  std::string host, path, query;
  splitUrl(url, host, path, query);
  if (startsWith(host, "www.")) host = host.substr(4);
  return host.empty() ? "Web" : host;
}

}  // namespace tavonel::platform
