// Presets, destination addresses and checks, the tee output arguments and the upload advice.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services/streaming/addresses.h"
#include "app/services/streaming/bandwidth.h"
#include "app/services/streaming/presets.h"
#include "app/services/streaming/stream_args.h"

using nlohmann::json;
using namespace tavonel::streaming;

// Pins the preset table row by row, then the fallbacks of the lookups and number readers that the
// address code builds on.
TEST(Presets, LookupNamesAndNumbers) {
  // The twelve presets in the order the destination editor offers them.
  struct Row {
    const char *id, *name, *colour, *kind, *transport;
    bool managed;
  };
  const Row rows[] = {{"tavonel-tv", "Tavonel Live TV", "#2dd4bf", "rtmp", "", true},
                      {"twitch", "Twitch", "#9146ff", "rtmp", "", false},
                      {"youtube", "YouTube Live", "#ff0000", "rtmp", "", false},
                      {"facebook", "Facebook Live", "#1877f2", "rtmp", "", false},
                      {"kick", "Kick", "#53fc18", "rtmp", "", false},
                      {"tiktok", "TikTok LIVE", "#fe2c55", "rtmp", "", false},
                      {"streamingchurch", "StreamingChurch", "#3379b8", "rtmp", "", false},
                      {"restream", "Restream", "#5c3cf3", "rtmp", "", false},
                      {"custom", "Custom RTMP", "#60a5fa", "rtmp", "", false},
                      {"srt", "SRT", "#f59e0b", "srt", "", false},
                      {"udp", "UDP MPEG-TS", "#10b981", "ts", "udp", false},
                      {"rtp", "RTP MPEG-TS", "#14b8a6", "ts", "rtp", false}};
  // An assertion that ends the test, because the loop below indexes the preset table by the rows
  // here and would read past the end of a shorter one.
  ASSERT_EQ(platformPresets().size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const PlatformPreset& p = platformPresets()[i];
    EXPECT_EQ(p.id, rows[i].id);
    EXPECT_EQ(p.name, rows[i].name) << rows[i].id;
    EXPECT_EQ(p.colour, rows[i].colour) << rows[i].id;
    EXPECT_EQ(p.kind, rows[i].kind) << rows[i].id;
    EXPECT_EQ(p.transport, rows[i].transport) << rows[i].id;
    EXPECT_EQ(p.managed, rows[i].managed) << rows[i].id;
    // Compares addresses, not contents: the lookup must return the table's own element, so
    // references to it stay valid.
    EXPECT_EQ(&findPlatformPreset(rows[i].id), &p);
  }
  // Ids match by exact case, so "Twitch" falls back to "custom" just as an empty or unknown id
  // does.
  for (const char* id : {"Twitch", "", "nope"}) EXPECT_EQ(findPlatformPreset(id).id, "custom") << id;
  // Without a template the operator has to supply the server, which is why a bare TikTok
  // destination is told "no server URL" in the checks below.
  EXPECT_TRUE(findPlatformPreset("tiktok").urlTemplate.empty());
  EXPECT_EQ(findPlatformPreset("udp").urlTemplate, "udp://239.0.0.1:1234");

  // A name of spaces counts as no name and gives way to the preset's, while a real name is
  // trimmed.
  EXPECT_EQ(destinationName({{"platform", "youtube"}, {"name", "   "}}), "YouTube Live");
  EXPECT_EQ(destinationName({{"platform", "mystery"}}), "Custom RTMP");
  EXPECT_EQ(destinationName({{"name", "  Main  "}}), "Main");

  // Text is read up to its first non-numeric character, so "350ms" gives 350. Text that starts
  // with a letter, a boolean and a missing member all give 0, which callers can treat as "not
  // set".
  const json d = {{"latency", "350ms"}, {"a", "x1"}, {"b", true}, {"muxrate", 2.5}};
  EXPECT_EQ(jsonNumOrString(d, "latency"), 350);
  EXPECT_EQ(jsonNumOrString(d, "a"), 0);
  EXPECT_EQ(jsonNumOrString(d, "b"), 0);
  EXPECT_EQ(jsonNumOrString(d, "muxrate"), 2.5);
  EXPECT_EQ(jsonNumOrString(d, "missing"), 0);

  // The unit changes at exactly 1000, and a whole number of Mbps drops its decimal: 4500 gives
  // "4.5 Mbps" but 6000 gives "6 Mbps".
  const std::pair<int, const char*> rates[] = {{999, "999 kbps"}, {1000, "1 Mbps"}, {4500, "4.5 Mbps"}, {6000, "6 Mbps"}};
  for (auto [kbps, text] : rates) EXPECT_EQ(formatBitrate(kbps), text);
}

TEST(Presets, PlatformAccounts) {
  // YouTube needs a numeric account other than 0, so the text "17" does not count. StreamingChurch
  // uses its account without that member, and "Facebook" with a capital is the custom preset,
  // whose account number is ignored.
  const std::pair<json, bool> cases[] = {
      {{{"platform", "youtube"}}, false},
      {{{"platform", "youtube"}, {"account", 0}}, false},
      {{{"platform", "youtube"}, {"account", "17"}}, false},
      {{{"platform", "youtube"}, {"account", 17}}, true},
      {{{"platform", "streamingchurch"}}, true},
      {{{"platform", "Facebook"}, {"account", 3}}, false},
  };
  for (const auto& [d, uses] : cases) EXPECT_EQ(usesPlatformAccount(d), uses) << d.dump();
  const json off = {{"platform", "streamingchurch"}, {"enabled", false}};
  // Only a boolean false switches a destination off; the number 0 leaves it on, so this one still
  // counts.
  const json zero = {{"platform", "streamingchurch"}, {"enabled", 0}};
  EXPECT_FALSE(hasAccountDestinations(json::array({off})));
  EXPECT_TRUE(hasAccountDestinations(json::array({zero})));
  // Anything but an array holds no destinations, and must not throw.
  EXPECT_FALSE(hasAccountDestinations(json::object()));
}

TEST(Addresses, StreamKeyAndQuery) {
  // Server and key are trimmed and joined by exactly one slash, unless the server has {key} marks;
  // then each mark is replaced, even by an empty key. The last case has a key that is itself
  // "{key}": it must be inserted once and not expanded again. An empty server stays empty whatever
  // the key.
  struct Case {
    const char *server, *key, *want;
  } cases[] = {
      {"rtmp://h/app/", "k", "rtmp://h/app/k"},
      {"rtmp://h/app", "k", "rtmp://h/app/k"},
      {"rtmp://h/{key}/x/{key}", "k", "rtmp://h/k/x/k"},
      {"rtmp://h/app/{key}", "", "rtmp://h/app/"},
      {"  rtmp://h/app  ", "  k ", "rtmp://h/app/k"},
      {"rtmp://h/app", "", "rtmp://h/app"},
      {"", "k", ""},
      {"rtmp://h/{key}", "{key}", "rtmp://h/{key}"},
  };
  for (const auto& c : cases) EXPECT_EQ(substituteStreamKey(c.server, c.key), c.want) << c.server << " " << c.key;
  // A space becomes "+", "~" stays as it is, and the accented letter is encoded as its two UTF-8
  // bytes, C3 and A9.
  EXPECT_EQ(queryEncode("a b&c~é"), "a+b%26c~%C3%A9");
}

TEST(Addresses, OutputUrlsByKind) {
  struct Case {
    // SRT latency is entered in milliseconds and written in microseconds, so "350ms" gives 350000
    // and the default of 200 gives 200000. An old query is replaced, and pbkeylen appears only
    // next to a passphrase and not for the value 20. For transport streams the preset decides the
    // scheme, the path and query are dropped, and ttl is cut to a whole number and limited: 4.7
    // gives 4, 1e300 gives 255.
    json d;
    // Empty means that no usable address could be built. Spaces, line breaks and angle brackets
    // inside an address lead there, so they cannot reach the ffmpeg arguments.
    const char* url;
  } cases[] = {
      {{{"platform", "twitch"}, {"key", "abc"}}, "rtmp://live.twitch.tv/app/abc"},
      {{{"platform", "custom"}, {"server", "rtmp://h/a b"}, {"key", "k"}}, ""},
      {{{"platform", "custom"}, {"server", "ftp://h/app"}, {"key", "k"}}, ""},
      {{{"platform", "custom"}, {"server", "h/app"}, {"key", "k"}}, ""},
      {{{"platform", "custom"}, {"server", "rtmp://h/app/<x>"}}, ""},
      {{{"platform", "srt"}, {"server", "srt://192.0.2.10:9000"}},
       "srt://192.0.2.10:9000/?mode=caller&transtype=live&pkt_size=1316&latency=200000"},
      {{{"platform", "srt"}, {"server", "SRT://HOST:9000?old=1"}, {"srtMode", "listener"}, {"latency", "350ms"}},
       "SRT://HOST:9000/?mode=listener&transtype=live&pkt_size=1316&latency=350000"},
      {{{"platform", "srt"}, {"server", "srt://h:1/path"}, {"passphrase", "a b&c"}, {"pbkeylen", 20}, {"streamid", "s"}},
       "srt://h:1/path?mode=caller&transtype=live&pkt_size=1316&latency=200000&streamid=s&passphrase=a+b%26c"},
      {{{"platform", "srt"}, {"server", "srt://h:1"}, {"passphrase", "p"}, {"pbkeylen", 32}},
       "srt://h:1/?mode=caller&transtype=live&pkt_size=1316&latency=200000&passphrase=p&pbkeylen=32"},
      {{{"platform", "srt"}, {"server", "srt://h:1"}, {"pbkeylen", 32}},
       "srt://h:1/?mode=caller&transtype=live&pkt_size=1316&latency=200000"},
      {{{"platform", "srt"}, {"server", "srt://h:1\n-f"}}, ""},
      {{{"platform", "srt"}, {"server", "srt://evil host:1"}}, ""},
      {{{"platform", "srt"}}, ""},
      {{{"platform", "udp"}}, "udp://239.0.0.1:1234?pkt_size=1316"},
      {{{"platform", "udp"}, {"server", "rtp://10.0.0.1:5000/x?y"}, {"ttl", 4.7}}, "udp://10.0.0.1:5000?pkt_size=1316&ttl=4"},
      {{{"platform", "rtp"}, {"server", "udp://10.0.0.1:5000"}}, "rtp://10.0.0.1:5000?pkt_size=1316"},
      {{{"platform", "udp"}, {"server", "udp://10.0.0.1:5000"}, {"ttl", 1e300}}, "udp://10.0.0.1:5000?pkt_size=1316&ttl=255"},
      {{{"platform", "udp"}, {"server", "udp://10.0.0.1"}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(destinationOutputUrl(c.d), c.url) << c.d.dump();
  EXPECT_EQ(destinationMuxer({{"platform", "facebook"}}), "flv");
  EXPECT_EQ(destinationMuxer({{"platform", "srt"}}), "mpegts");
  // The transport-stream presets get an empty name here; their muxer is chosen in
  // buildTeeOutputSpec from the transport.
  EXPECT_EQ(destinationMuxer({{"platform", "rtp"}}), "");
  // A platform that is not text reads as "custom", hence flv.
  EXPECT_EQ(destinationMuxer({{"platform", 5}}), "flv");
}

// One sentence is returned even when several things are missing, so the order matters:
// StreamingChurch reports the sign-in first and the channel only once user and password are there.
// A YouTube account passes without a key, because its address comes at Go Live. Live TV passes
// without a server, but a server that is present must be usable.
TEST(Addresses, ChecksGiveTheFirstSentenceThatApplies) {
  struct Case {
    json d;
    const char* sentence;
  } cases[] = {
      {{{"platform", "twitch"}}, "no stream key"},
      {{{"platform", "twitch"}, {"key", "k"}}, ""},
      {{{"platform", "tiktok"}}, "no server URL"},
      {{{"platform", "streamingchurch"}}, "not signed in to StreamingChurch"},
      {{{"platform", "streamingchurch"}, {"sctvUser", "u"}, {"sctvPass", "p"}}, "no channel chosen"},
      {{{"platform", "custom"}, {"server", "rtmp://h/a b"}}, "the server URL is not an rtmp:// or rtmps:// address"},
      {{{"platform", "custom"}, {"server", "http://h/app"}}, "the server URL is not an rtmp:// or rtmps:// address"},
      {{{"platform", "srt"}}, "the server is not an srt://host:port address"},
      {{{"platform", "srt"}, {"server", "srt://h:1\nx"}}, "the server is not an srt://host:port address"},
      {{{"platform", "udp"}, {"server", "udp://h"}}, "the server is not a udp:// or rtp:// host:port address"},
      {{{"platform", "youtube"}, {"account", 4}}, ""},
      {{{"platform", "tavonel-tv"}}, ""},
      {{{"platform", "tavonel-tv"}, {"server", "nope"}}, "the Live TV server address from tavonel.tv is not usable"},
  };
  for (const auto& c : cases) EXPECT_EQ(checkDestination(c.d), c.sentence) << c.d.dump();
}

TEST(StreamArgs, TeeSlavesInDestinationOrder) {
  EXPECT_EQ(teeEscape(R"(a|b[c]d\e)"), R"(a\|b\[c\]d\\e)");
  // One entry for each way a slave can differ: a plain key, a relay that replaces the address, UDP
  // with a mux rate and service id, RTP with a service name, and SRT with a "|" in its address.
  const json list = json::array({
      {{"platform", "twitch"}, {"key", "k1"}},
      {{"platform", "custom"}, {"server", "rtmp://h/app"}, {"key", "k2"}, {"relayUrl", "tcp://127.0.0.1:5000"}},
      {{"platform", "udp"}, {"server", "udp://10.0.0.1:5000"}, {"muxrate", 2.5}, {"tsServiceId", 7}, {"tsService", " "}},
      {{"platform", "rtp"}, {"server", "rtp://10.0.0.1:5002"}, {"tsServiceId", 0}, {"tsService", "News"}},
      {{"platform", "srt"}, {"server", "srt://h:9|1"}, {"muxrate", 3}, {"tsServiceId", 9}},
  });
  const auto args = buildStreamOutputArgs(json::object(), list, 30, 1, "");
  // Four metadata arguments, four flags and the spec make nine; with fewer, the iterator ranges
  // below would leave the vector.
  ASSERT_GE(args.output.size(), 9u);
  // The UDP entry comes first but its service name is blank, so the RTP entry's "News" is used,
  // with the default provider since none is given.
  EXPECT_EQ(std::vector<std::string>(args.output.begin(), args.output.begin() + 4),
            (std::vector<std::string>{"-metadata", "service_name=News", "-metadata", "service_provider=Tavonel"}));
  EXPECT_EQ(std::vector<std::string>(args.output.end() - 5, args.output.end() - 1),
            (std::vector<std::string>{"-flags", "+global_header", "-f", "tee"}));
  // The separators are bare while the "|" inside the SRT address is escaped. The SRT entry's
  // muxrate and tsServiceId leave no trace, as only the "ts" kind reads them, and the RTP entry's
  // service id of 0 adds no option.
  EXPECT_EQ(args.output.back(),
            "[f=flv:flvflags=no_duration_filesize:onfail=ignore]rtmp://live.twitch.tv/app/k1|"
            "[f=flv:flvflags=no_duration_filesize:onfail=ignore]tcp://127.0.0.1:5000|"
            "[f=mpegts:bsfs/v=dump_extra:muxrate=2500000:mpegts_service_id=7:onfail=ignore]udp://10.0.0.1:5000?pkt_size=1316|"
            "[f=rtp_mpegts:bsfs/v=dump_extra:onfail=ignore]rtp://10.0.0.1:5002?pkt_size=1316|"
            "[f=mpegts:bsfs/v=dump_extra:onfail=ignore]srt://h:9\\|1/?mode=caller&transtype=live&pkt_size=1316&latency=200000");
  EXPECT_FALSE(args.encode.empty());
  const auto empty = buildStreamOutputArgs(json::object(), json::array(), 30, 1, "");
  // An empty list still gives a complete argument list, with an empty tee spec and no metadata.
  EXPECT_EQ(empty.output, (std::vector<std::string>{"-flags", "+global_header", "-f", "tee", ""}));
}

TEST(Bandwidth, NeededUploadAndAdvice) {
  const json one = {{"platform", "custom"}, {"server", "rtmp://203.0.113.5/app"}};
  json two = json::array({one, one});
  // Without a destination list the answer is that of one destination at the default bitrate: 6000
  // + 160 = 6160.
  EXPECT_EQ(neededUploadKbps(json::object()), 6160);
  EXPECT_EQ(neededUploadKbps({{"destinations", two}}), 12320);
  json withPortrait = two;
  withPortrait.push_back({{"picture", "portrait"}});
  withPortrait.push_back({{"enabled", false}});
  // The two landscape destinations need 12320, the portrait one 3000 + 160, and the one switched
  // off nothing.
  EXPECT_EQ(neededUploadKbps({{"destinations", withPortrait}, {"portrait", {{"enabled", true}, {"bitrate", 3000}}}}),
            12320 + 3160);
  // With no portrait settings the portrait destination is counted at the landscape bitrate, 6160.
  EXPECT_EQ(neededUploadKbps({{"destinations", withPortrait}}), 12320 + 6160);

  // A fixed clock keeps the age of each upload test the same on every run.
  const int64_t now = 1797465600000;  // 2026-12-17T00:00:00Z
  auto advice = [&](double mbps, const char* at, json dests) {
    return uploadTestAdvice({{"netTest", {{"mbps", mbps}, {"at", at}}}, {"destinations", dests}}, now);
  };
  // 20 Mbps covers the need, so there is nothing to say. The need in the sentences includes a
  // tenth on top: 12.32 x 1.1 gives the 13.6 below, and 18.48 x 1.1 gives 20.3.
  EXPECT_EQ(advice(20, "2026-12-10T10:00:00", two), "");
  EXPECT_EQ(advice(10, "2026-12-10T10:00:00", two),
            "Your last upload test measured 10.0 Mbps, but these destinations need about 13.6 Mbps. The stream may "
            "stutter; about 3.5 Mbps would fit (Settings \xE2\x86\x92 Video \xE2\x86\x92 Video bitrate).");
  // Three destinations sharing 2 Mbps get about 667 kbit/s each, sound included, so the advice is
  // to turn some off instead of naming a lower bitrate. A date without a time is accepted too.
  EXPECT_EQ(advice(2, "2026-12-10", json::array({one, one, one})),
            "Your last upload test measured 2.0 Mbps, but these destinations need about 20.3 Mbps. Turn some "
            "destinations off, or the stream may stutter.");
  // This test is 77 days old, too old to advise on, although 2 Mbps would be far too little. The
  // ones above are about a week old.
  EXPECT_EQ(advice(2, "2026-10-01T00:00:00", two), "");
  EXPECT_EQ(advice(2, "", two), "");
  // A destination on the local network uses no internet upload, so even a slow test gives no
  // advice.
  EXPECT_EQ(advice(2, "2026-12-10", json::array({{{"server", "rtmp://192.168.1.20/live"}}})), "");
  for (const char* local : {"rtmp://192.168.1.20/x", "srt://10.1.2.3:9000", "udp://239.0.0.1:1234", "rtmp://[::1]/a",
                            "rtmp://localhost:1935/a", "rtmp://u:p@172.16.0.9/a"})
    EXPECT_TRUE(isLocalNetworkUrl(local)) << local;
  for (const char* remote : {"rtmp://203.0.113.5/x", "rtmps://live.example.com:443/a", "rtmp://172.32.0.1/a"})
    EXPECT_FALSE(isLocalNetworkUrl(remote)) << remote;
}
