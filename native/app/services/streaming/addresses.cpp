/*
 * Builds the address a destination's stream is sent to and explains in a sentence why a
 * destination cannot be used. The preset's kind picks the builder: SRT, UDP/RTP, or RTMP for
 * whatever is left. A builder answers unusable settings with an empty string, and checkDestination
 * depends on that: it tries the address first and looks for a reason only when none came back. A
 * new refusal in a builder therefore needs a fitting sentence there. Finished addresses can
 * contain the stream key or passphrase.
 */
#include "app/services/streaming/addresses.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/json_read.h"
#include "app/shell/text.h"
#include "app/services/streaming/presets.h"

namespace tavonel::streaming {

using json = nlohmann::json;

namespace {

bool holdsBlankOrAngle(const std::string& text) {
  for (char c : text)
    if (c == '<' || c == '>' || std::isspace(static_cast<unsigned char>(c))) return true;
  return false;
}

// Only a truly empty server takes the preset's template. One made of blanks is kept, trims to
// nothing later and is reported as missing.
std::string rtmpServerText(const json& d) {
  std::string server = jsonStr(d, "server");
  return server.empty() ? presetOf(d).urlTemplate : server;
}

std::string rtmpOutputUrl(const json& d) {
  const std::string server = rtmpServerText(d);
  const std::string key = jsonStr(d, "key");
  const std::string url = substituteStreamKey(server, key);
  if (!startsWith(lowerAscii(url), "rtmp://") && !startsWith(lowerAscii(url), "rtmps://")) return {};
  // Substitution does not look into the inserted key, so a key that itself contains "{key}" leaves
  // the mark in the address and is refused here.
  if (url.find("{key}") != std::string::npos || holdsBlankOrAngle(url)) return {};
  if (server.find("{key}") != std::string::npos && trimSpace(key).empty()) return {};
  return url;
}

}  // namespace

std::string substituteStreamKey(const std::string& serverText, const std::string& keyText) {
  const std::string server = trimSpace(serverText), key = trimSpace(keyText);
  if (server.empty()) return {};
  static const std::string placeholder = "{key}";
  if (server.find(placeholder) != std::string::npos) {
    std::string out;
    size_t pos = 0;
    for (size_t at; (at = server.find(placeholder, pos)) != std::string::npos; pos = at + placeholder.size())
      out.append(server, pos, at - pos).append(key);
    out.append(server, pos, std::string::npos);
    return out;
  }
  if (key.empty()) return server;
  return server + (server.back() == '/' ? "" : "/") + key;
}

std::string queryEncode(const std::string& text) { return formEncode(text, "-._~"); }

std::string buildSrtUrl(const json& d) {
  const std::string server = trimSpace(jsonStr(d, "server"));
  if (!startsWith(lowerAscii(server), "srt://")) return {};
  // A query typed with the server is dropped; the options come from the record's own fields.
  std::string base = server.substr(0, server.find('?'));
  // A blank or line break inside the address would reach ffmpeg and the log as a broken argument.
  if (holdsBlankOrAngle(base)) return {};
  std::vector<std::pair<std::string, std::string>> q;
  q.emplace_back("mode", jsonStr(d, "srtMode") == "listener" ? "listener" : "caller");
  q.emplace_back("transtype", "live");
  q.emplace_back("pkt_size", "1316");
  double latency = jsonNumOrString(d, "latency");
  // Written as a negation so that a NaN also takes the default. The field is in milliseconds: 200
  // goes out as latency=200000.
  if (!(latency > 0)) latency = 200;
  latency = std::min(latency, 1e9);  // keeps the microseconds a number ffmpeg can read
  q.emplace_back("latency", std::to_string(static_cast<long long>(std::llround(latency * 1000))));
  const std::string streamid = jsonStr(d, "streamid");
  if (!streamid.empty()) q.emplace_back("streamid", streamid);
  const std::string passphrase = jsonStr(d, "passphrase");
  if (!passphrase.empty()) {
    q.emplace_back("passphrase", passphrase);
    // The key length is sent only along with a passphrase and only as 16, 24 or 32; 16.7 is cut to
    // 16, and other values are left out.
    const double len = std::trunc(jsonNumOrString(d, "pbkeylen"));
    if (len == 16 || len == 24 || len == 32) q.emplace_back("pbkeylen", std::to_string(static_cast<int>(len)));
  }
  if (base.size() <= 6 || base.find('/', 6) == std::string::npos) base += '/';
  std::string out = base + "?";
  for (size_t i = 0; i < q.size(); ++i) out += (i ? "&" : "") + q[i].first + "=" + queryEncode(q[i].second);
  return out;
}

std::string buildUdpRtpUrl(const json& d) {
  const PlatformPreset& preset = presetOf(d);
  const std::string scheme = preset.transport == "rtp" ? "rtp" : "udp";
  std::string server = trimSpace(jsonStr(d, "server"));
  if (server.empty()) server = preset.urlTemplate;
  // The pattern has no end anchor, so a path or query after the port is ignored. An address
  // without a port does not match and gives an empty result.
  static const std::regex re(R"(^(?:udp|rtp)://([^:/?\s]+):(\d+))", std::regex::ECMAScript | std::regex::icase);
  std::smatch m;
  if (!std::regex_search(server, m, re)) return {};
  std::string out = scheme + "://" + m[1].str() + ":" + m[2].str() + "?pkt_size=1316";
  // A datagram's time to live is one byte: larger values are sent as its largest.
  const double ttl = std::min(std::trunc(jsonNumOrString(d, "ttl")), 255.0);
  if (ttl > 0) out += "&ttl=" + std::to_string(static_cast<int>(ttl));
  return out;
}

std::string destinationOutputUrl(const json& d) {
  const std::string& kind = presetOf(d).kind;
  if (kind == "srt") return buildSrtUrl(d);
  if (kind == "ts") return buildUdpRtpUrl(d);
  return rtmpOutputUrl(d);
}

std::string destinationMuxer(const json& d) {
  const std::string& kind = presetOf(d).kind;
  if (kind == "ts") return {};
  if (kind == "srt") return "mpegts";
  return "flv";
}

// An empty result means no problem to report, which is not the same as having an address: a
// managed destination without a server passes, and so do account destinations on platforms other
// than "streamingchurch".
std::string checkDestination(const json& d) {
  const PlatformPreset& preset = presetOf(d);
  if (preset.managed) {
    if (trimSpace(jsonStr(d, "server")).empty() || !destinationOutputUrl(d).empty()) return {};
    return std::string("the Live TV server address from ") + kMakerSiteName + " is not usable";
  }
  if (!destinationOutputUrl(d).empty()) return {};
  if (usesPlatformAccount(d)) {
    if (jsonStr(d, "platform") != "streamingchurch") return {};
    if (trimSpace(jsonStr(d, "sctvUser")).empty() || jsonStr(d, "sctvPass").empty())
      return "not signed in to StreamingChurch";
    if (jsonStr(d, "sctvChannel").empty()) return "no channel chosen";
    return {};
  }
  if (preset.kind == "rtmp") {
    // The questions follow rtmpOutputUrl's refusals, with the last sentence covering all that
    // remains. Both must read the server through rtmpServerText, or the reason could concern a
    // different text.
    const std::string server = rtmpServerText(d);
    if (trimSpace(server).empty()) return "no server URL";
    if (server.find("{key}") != std::string::npos && trimSpace(jsonStr(d, "key")).empty()) return "no stream key";
    return "the server URL is not an rtmp:// or rtmps:// address";
  }
  if (preset.kind == "srt") return "the server is not an srt://host:port address";
  return "the server is not a udp:// or rtp:// host:port address";
}

}  // namespace tavonel::streaming
