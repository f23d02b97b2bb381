/*
 * Holds the built-in table of streaming platforms and the small readers that interpret one
 * destination record of the settings. A record's "platform" picks its preset, and the preset
 * supplies what the record leaves out, such as the name to show. The remaining functions turn
 * loosely typed JSON members and pasted text into plain values, and answer with 0, false or an
 * empty string for input they cannot use. Nothing here changes a record; the only lasting state is
 * the table, built once.
 */
#include "app/services/streaming/presets.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/shell/json_read.h"
#include "app/shell/text.h"

namespace tavonel::streaming {

using json = nlohmann::json;

// The table is built on the first call and kept for the rest of the program, so references to it
// or its entries stay valid. Its ids are what saved records are matched by: renaming one sends its
// existing records to the "custom" fallback.
const std::vector<PlatformPreset>& platformPresets() {
  static const std::vector<PlatformPreset> table = [] {
    std::vector<PlatformPreset> t;
    auto add = [&t](const char* id, const char* name, const char* colour, const char* kind, const char* transport,
                    const char* url, bool managed, std::string help) {
      t.push_back(PlatformPreset{id, name, colour, kind, transport, url, managed, std::move(help)});
    };
    // The one managed entry: it has no address, since there is nothing for the operator to fill
    // in.
    add("tavonel-tv", "Tavonel Live TV", "#2dd4bf", "rtmp", "", "", true,
        "Your own live channel: viewers watch on any phone or browser, apps can play it, and plans with embed give "
        "you code for your website. Nothing to copy: Tavonel connects by itself.");
    add("twitch", "Twitch", "#9146ff", "rtmp", "", "rtmp://live.twitch.tv/app/{key}", false,
        "Twitch Dashboard → Settings → Stream → Primary Stream key.");
    add("youtube", "YouTube Live", "#ff0000", "rtmp", "", "rtmp://a.rtmp.youtube.com/live2/{key}", false,
        "YouTube Studio → Go Live → Stream → Stream key.");
    add("facebook", "Facebook Live", "#1877f2", "rtmp", "", "rtmps://live-api-s.facebook.com:443/rtmp/{key}", false,
        "Live Producer → Stream setup → paste the Stream Key only.");
    add("kick", "Kick", "#53fc18", "rtmp", "", "rtmp://ingest.kick.com/app/{key}", false,
        "Kick Creator Dashboard → Settings → Stream → Stream URL + Stream Key.");
    add("tiktok", "TikTok LIVE", "#fe2c55", "rtmp", "", "", false,
        "TikTok LIVE Producer gives you a Server URL and a Stream key for each LIVE: paste both. (TikTok is watched "
        "upright: its picture becomes Portrait 9:16 with the portrait output.)");
    add("streamingchurch", "StreamingChurch", "#3379b8", "rtmp", "", "", false,
        "Streams to your StreamingChurch channel: sign in with the username and password StreamingChurch gave you "
        "and pick the channel. StreamingChurch recommends 1,500 – 4,000 kbps and a steady upload of at least 8,000 "
        "kbps.");
    add("restream", "Restream", "#5c3cf3", "rtmp", "", "rtmp://live.restream.io/live/{key}", false,
        "Sends one stream to Restream, which passes it on to every channel you set up there. Sign in with Restream "
        "and Tavonel fetches the stream key when you go live, or paste the key from Restream → Stream settings.");
    add("custom", "Custom RTMP", "#60a5fa", "rtmp", "", "rtmp://stream.example.com/live/{key}", false,
        "Any RTMP/RTMPS server. Use {key} as a placeholder, or paste the full URL and leave the key empty.");
    add("srt", "SRT", "#f59e0b", "srt", "", "srt://encoder.example.com:9000", false,
        "SRT output (MPEG-TS, H.264/AAC) — the usual way into a contribution encoder, IRD or teleport. Caller pushes "
        "out; Listener waits for the far end to pull. Optional stream id, passphrase and AES encryption.");
    // This entry and the next share the kind "ts"; only the transport tells UDP from RTP.
    add("udp", "UDP MPEG-TS", "#10b981", "ts", "udp", "udp://239.0.0.1:1234", false,
        "MPEG-TS (H.264/AAC) over UDP to an IP encoder, IRD or IPTV/satellite headend. Use a unicast host:port, or a "
        "multicast group (224–239.x.x.x). Set a mux rate for a constant-rate (CBR) DVB feed.");
    add("rtp", "RTP MPEG-TS", "#14b8a6", "ts", "rtp", "rtp://239.0.0.1:1234", false,
        "MPEG-TS (H.264/AAC) over RTP — like UDP but with RTP sequencing some professional decoders expect. Unicast "
        "host:port or a multicast group. Set a mux rate for a constant-rate (CBR) DVB feed.");
    return t;
  }();
  return table;
}

// An id that matches no entry gets the "custom" preset, and should that entry ever be removed, the
// first one. The result is therefore usable as long as the table is not empty.
const PlatformPreset& findPlatformPreset(const std::string& id) {
  const auto& t = platformPresets();
  for (const auto& p : t)
    if (p.id == id) return p;
  for (const auto& p : t)
    if (p.id == "custom") return p;
  return t.front();
}

const PlatformPreset& presetOf(const json& destination) { return findPlatformPreset(jsonStr(destination, "platform")); }

// A name that is blank after trimming falls back to the preset's: a Twitch record without a name
// shows as "Twitch".
std::string destinationName(const json& destination) {
  std::string name = trimSpace(jsonStr(destination, "name"));
  return name.empty() ? presetOf(destination).name : name;
}

// 350, "350" and "350ms" all give 350. A missing member, a text that does not begin with a number,
// and a value of another type give 0, so a caller cannot tell those from a real 0.
double jsonNumOrString(const json& value, const char* member) {
  if (!value.is_object()) return 0;
  auto it = value.find(member);
  if (it == value.end()) return 0;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise turn a good number into 0.
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || errno == ERANGE) return 0;
    return v;
  }
  return 0;
}

// 800 gives "800 kbps", 6000 gives "6 Mbps" and 2500 gives "2.5 Mbps": the decimal appears only
// when the rate is not a whole number of Mbps.
std::string formatBitrate(int kbps) {
  char buf[48];
  if (kbps < 1000) {
    std::snprintf(buf, sizeof buf, "%d kbps", kbps);
  } else {
    std::snprintf(buf, sizeof buf, kbps % 1000 == 0 ? "%.0f Mbps" : "%.1f Mbps", kbps / 1000.0);
  }
  return buf;
}

// StreamingChurch counts by its platform alone. The four other platforms count only when the
// record carries a whole "account" number above 0; without one they are ordinary stream key
// destinations.
bool usesPlatformAccount(const json& destination) {
  const std::string platform = jsonStr(destination, "platform");
  if (platform == "streamingchurch") return true;
  if (platform != "youtube" && platform != "restream" && platform != "twitch" && platform != "facebook") return false;
  if (!destination.is_object()) return false;
  auto it = destination.find("account");
  if (it == destination.end()) return false;
  // The unsigned test comes first because is_number_integer is true for unsigned values too, and a
  // very large one read as int64_t would turn negative. A text or fractional account counts as
  // none.
  if (it->is_number_unsigned()) return it->get<uint64_t>() > 0;
  if (it->is_number_integer()) return it->get<int64_t>() > 0;
  return false;
}

// Only an explicit false switches a destination off; a missing or non-boolean "enabled" leaves it
// on.
bool destinationEnabled(const json& destination) {
  if (!destination.is_object()) return false;
  auto it = destination.find("enabled");
  return it == destination.end() || !it->is_boolean() || it->get<bool>();
}

// True as soon as one enabled destination goes through an account; a disabled one does not count.
bool hasAccountDestinations(const json& destinations) {
  if (!destinations.is_array()) return false;
  for (const auto& d : destinations)
    if (d.is_object() && destinationEnabled(d) && usesPlatformAccount(d)) return true;
  return false;
}

std::string twitchChannelFromText(const std::string& text) {
  std::string s = trimSpace(text);
  // The prefix is compared in lower case, but cut from the original by length, which works because
  // both have the same length.
  const std::string low = lowerAscii(s);
  for (const char* start : {"https://www.twitch.tv/", "http://www.twitch.tv/", "https://twitch.tv/", "http://twitch.tv/"}) {
    const std::string p = start;
    if (low.compare(0, p.size(), p) == 0) {
      s = s.substr(p.size());
      break;
    }
  }
  if (!s.empty() && s[0] == '#') s.erase(0, 1);
  s = lowerAscii(s.substr(0, s.find_first_of("/?#")));
  if (s.size() < 3 || s.size() > 25) return {};
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return {};
  return s;
}

}  // namespace tavonel::streaming
