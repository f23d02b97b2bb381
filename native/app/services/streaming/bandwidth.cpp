/*
 * Estimates the upload that the enabled destinations need and warns when the last upload test
 * looks too small for it. uploadTestAdvice filters local destinations out of a copy of the
 * settings and has neededUploadKbps add up the rest, so a direct call to neededUploadKbps still
 * counts the local ones. Missing or mistyped settings fall back to defaults or end in no advice.
 */
#include "app/services/streaming/bandwidth.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "app/shell/json_read.h"
#include "app/shell/text.h"
#include "app/services/streaming/presets.h"

namespace tavonel::streaming {

using json = nlohmann::json;

namespace {

// `find` on a json value that is not an object returns `end`, so a null section gives the fallback
// too. A number stored as text also counts as missing.
double numberOr(const json& section, const char* member, double fallback) {
  auto it = section.find(member);
  return it != section.end() && it->is_number() ? it->get<double>() : fallback;
}

bool portraitOn(const json& settings) {
  const json& p = jsonObjectMember(settings, "portrait");
  auto it = p.find("enabled");
  return it != p.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// With video at 6000 and portrait on at 4000, one destination of each needs 6160 + 4160 = 10320.
// While portrait is off, a destination marked "portrait" counts at the video rate. With none
// enabled the answer is what a single one would need.
int neededUploadKbps(const json& settings) {
  const double video = numberOr(jsonObjectMember(settings, "video"), "bitrate", 6000);
  const bool portrait = portraitOn(settings);
  const double portraitRate = portrait ? numberOr(jsonObjectMember(settings, "portrait"), "bitrate", 6000) : 0;
  double sum = 0;
  int counted = 0;
  if (settings.is_object() && settings.contains("destinations") && settings["destinations"].is_array()) {
    for (const json& d : settings["destinations"]) {
      if (!d.is_object() || !destinationEnabled(d)) continue;
      ++counted;
      sum += (portrait && jsonStr(d, "picture") == "portrait" ? portraitRate : video) + 160;
    }
  }
  // The clamp comes before the cast because converting a double outside the int range is
  // undefined.
  return static_cast<int>(std::clamp(std::round(counted > 0 ? sum : video + 160), -2e9, 2e9));
}

int enabledDestinations(const json& settings) {
  int n = 0;
  if (settings.is_object() && settings.contains("destinations") && settings["destinations"].is_array())
    for (const json& d : settings["destinations"]) n += d.is_object() && destinationEnabled(d) ? 1 : 0;
  return n;
}

bool isLocalNetworkUrl(const std::string& url) {
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string host;
  if (!authority.empty() && authority[0] == '[') {
    // Without a closing bracket the count becomes huge and substr simply takes the rest.
    host = authority.substr(1, authority.find(']') - 1);
  } else {
    host = authority.substr(0, authority.rfind(':'));
  }
  host = lowerAscii(host);
  if (host == "localhost" || host.ends_with(".local") || host.ends_with(".lan")) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    const uint32_t a = ntohl(v4.s_addr);
    return (a >> 24) == 10 || (a >> 24) == 127 || (a >> 20) == 0xAC1 || (a >> 16) == 0xC0A8 || (a >> 16) == 0xA9FE ||
           (a >> 28) == 0xE;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    static const uint8_t loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::equal(loop, loop + 16, v6.s6_addr)) return true;
    // The masks ignore the bits that may vary: FC and FD both pass the first test, FE80 to FEBF
    // the second.
    return (v6.s6_addr[0] & 0xFE) == 0xFC || (v6.s6_addr[0] == 0xFE && (v6.s6_addr[1] & 0xC0) == 0x80);
  }
  return false;
}

std::string uploadTestAdvice(const json& settings, int64_t nowUnixMs) {
  if (!settings.is_object() || !settings.contains("netTest") || !settings["netTest"].is_object()) return {};
  const json& net = settings["netTest"];
  const double mbps = numberOr(net, "mbps", 0);
  if (!(mbps > 0)) return {};
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  const std::string at = jsonStr(net, "at");
  // The date alone is enough; a missing time of day stays at midnight.
  if (std::sscanf(at.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s) < 3) return {};
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // timegm reads the fields as UTC, where mktime would shift them by the PC's time zone.
  const int64_t testedMs = static_cast<int64_t>(timegm(&t)) * 1000;
  // Tests older than 30 days are ignored. One dated in the future gives a negative age and still
  // counts as recent.
  if (nowUnixMs - testedMs > int64_t{30} * 86400000) return {};
  json kept = json::array();
  if (settings.contains("destinations") && settings["destinations"].is_array())
    for (const json& dest : settings["destinations"])
      if (dest.is_object() && destinationEnabled(dest) && !isLocalNetworkUrl(jsonStr(dest, "server")))
        kept.push_back(dest);
  if (kept.empty()) return {};
  json copy = settings;
  // The count must be taken before `kept` is moved into the copy.
  const size_t n = kept.size();
  copy["destinations"] = std::move(kept);
  // Two destinations at 6160 need 12320, or 13552 with the tenth added. A test of 16 Mbps counts
  // as 13600 after the 0.85 and stays silent; 15 Mbps counts as 12750 and warns.
  const long long needed = std::llround(neededUploadKbps(copy) * 1.1);
  const double available = mbps * 1000;
  if (available * 0.85 >= static_cast<double>(needed)) return {};
  const double sound = numberOr(jsonObjectMember(settings, "audio"), "bitrate", 160);
  const double video = numberOr(jsonObjectMember(settings, "video"), "bitrate", 6000);
  // Solves for one picture bitrate, rounded down to a full hundred: 15000 * 0.75 / 2 - 160 = 5465
  // becomes 5400. The next line keeps the suggestion from exceeding the present video bitrate.
  double fitKbps = std::floor((available * 0.75 / static_cast<double>(n) - sound) / 100) * 100;
  fitKbps = std::min(fitKbps, std::trunc(video));
  const long long fit = fitKbps > 0 ? static_cast<long long>(std::min(fitKbps, 1e12)) : 0;
  char buf[400];
  // Below 800 kbit/s no bitrate is suggested; the advice is to turn destinations off instead.
  if (fit >= 800)
    std::snprintf(buf, sizeof buf,
                  "Your last upload test measured %.1f Mbps, but these destinations need about %.1f Mbps. The stream "
                  "may stutter; about %.1f Mbps would fit (Settings \xE2\x86\x92 Video \xE2\x86\x92 Video bitrate).",
                  mbps, needed / 1000.0, fit / 1000.0);
  else
    std::snprintf(buf, sizeof buf,
                  "Your last upload test measured %.1f Mbps, but these destinations need about %.1f Mbps. Turn some "
                  "destinations off, or the stream may stutter.",
                  mbps, needed / 1000.0);
  return buf;
}

}  // namespace tavonel::streaming
