// The sentences of a dropped destination, the redaction of its addresses, the back-off, and the framing
// that lets a restarted relay begin a stream cleanly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/services/streaming/failures.h"
#include "app/services/streaming/framing.h"

using namespace tavonel::streaming;

TEST(RelayFailures, SentencesByCause) {
  struct Case {
    std::vector<std::string> lines;
    uint32_t code;
    const char* sentence;
  } cases[] = {
      {{"rtmp://h/app: Connection refused"}, 1, "the server refused the connection (offline or wrong address)"},
      {{"CONNECTION REFUSED"}, 1, "the server refused the connection (offline or wrong address)"},
      {{"Connection reset by peer"}, 1, "the server closed the connection"},
      {{"x: Connection timed out"}, 1, "the connection timed out"},
      {{"Failed to resolve hostname nope.invalid"}, 1, "the server name could not be found (check the internet connection)"},
      {{"Server returned 403 Forbidden"}, 1, "the platform refused the stream (check the stream key)"},
      {{"Server error: NetStream.Publish.BadName"}, 1, "the platform refused the stream (check the stream key)"},
      {{"TLS handshake failed"}, 1, "the secure connection failed"},
      {{"connecting: the server did not answer the RTMP handshake (End of file)"}, 1,
       "the server does not answer as an RTMP server (check the address and port)"},
      {{"Connection refused", "Connection reset by peer"}, 1, "the server closed the connection"},
      {{"Connection refused", "stuck"}, 1, "the connection stopped taking data"},
      {{"error -1040 happened"}, 1, "error -1040 happened"},
      {{"[flv @ 0x55d0c0ffee00]   "}, 4294967295u, "the connection ended (code -1)"},
      {{}, 3, "the connection ended (code 3)"},
      {{"[tee @ 0xabc] rtmp://h/app/SECRETKEY: weird"}, 1, "rtmp://h/\xE2\x80\xA6 weird"},
  };
  for (const auto& c : cases) EXPECT_EQ(classifyOutputError(c.lines, c.code), c.sentence) << c.lines.size();
}

TEST(RelayFailures, RedactionLeavesNoSecret) {
  const std::string e = "\xE2\x80\xA6";
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"rtmp://live.example.com/app/KEY123 x", "rtmp://live.example.com/\xE2\x80\xA6 x"},
      {"srt://h:9000/?mode=caller&passphrase=SECRET&streamid=SID", "srt://h:9000/\xE2\x80\xA6"},
      {"srt://h:9000?passphrase=SECRET&streamid=SID&latency=1", "srt://h:9000?passphrase=\xE2\x80\xA6&streamid=\xE2\x80\xA6&latency=1\xE2\x80\xA6"},
      {"passphrase=SECRET other", "passphrase=\xE2\x80\xA6 other"},
      {"rtmp://user:PASSWORD@ingest.example.com/live/KEY", "rtmp://\xE2\x80\xA6@ingest.example.com/\xE2\x80\xA6"},
      {"rtmp://h?key=KEY123", "rtmp://h\xE2\x80\xA6"},
  };
  for (const auto& c : cases) {
    const std::string out = redactUrlSecrets(c.in);
    EXPECT_EQ(out, c.out) << c.in;
    for (const char* secret : {"KEY123", "SECRET", "SID", "PASSWORD"}) EXPECT_EQ(out.find(secret), std::string::npos);
  }
}

TEST(RelayFailures, BackOff) {
  const std::pair<int, int> cases[] = {{-3, 2000}, {0, 2000}, {1, 4000}, {2, 8000}, {3, 15000}, {4, 30000}, {9, 30000}, {100, 30000}};
  for (auto [attempt, ms] : cases) EXPECT_EQ(relayRetryDelayMs(attempt), ms) << attempt;
}

namespace {

Bytes tag(uint8_t type, std::vector<uint8_t> data) {
  Bytes t{type, 0, 0, static_cast<uint8_t>(data.size()), 0, 0, 0, 0, 0, 0, 0};
  t[1] = static_cast<uint8_t>(data.size() >> 16);
  t[2] = static_cast<uint8_t>(data.size() >> 8);
  t.insert(t.end(), data.begin(), data.end());
  const uint32_t prev = static_cast<uint32_t>(data.size() + 11);
  t.insert(t.end(), {uint8_t(prev >> 24), uint8_t(prev >> 16), uint8_t(prev >> 8), uint8_t(prev)});
  return t;
}

const Bytes kHeader{'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A real stream of a few seconds of picture and sound, made by ffmpeg: FLV, or MPEG-TS with `extra`
// arguments before its name.
Bytes realFlv(const std::string& format = "flv", const std::string& extra = "") {
  const auto path = std::filesystem::temp_directory_path() / ("tv-flv-" + std::to_string(::getpid()) + "." + format);
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=s=160x90:r=25:d=3 -f lavfi -i sine=d=3 "
                          "-c:v libx264 -g 25 -c:a aac " + extra + " -f " + format + " '" + path.string() + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(path, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return b;
}

}  // namespace

TEST(RelayFraming, FlvTagsKeyFramesAndSavedStart) {
  const Bytes script1 = tag(18, {2, 0, 1}), script2 = tag(18, {2, 0, 2});
  const Bytes avc1 = tag(9, {0x17, 0, 1}), avc2 = tag(9, {0x17, 0, 2});
  const Bytes aac = tag(8, {0xAF, 0, 0x12});
  const Bytes key = tag(9, {0x17, 1, 9}), inter = tag(9, {0x27, 1, 9}), other = tag(9, {0x12, 1, 9});
  const Bytes end = tag(9, {0x17, 2, 0});  // the end of the sequence, marked as a keyframe
  FlvTagSplitter s;
  EXPECT_TRUE(s.startBytes().empty());
  const auto tags = s.push(join({kHeader, script1, avc1, aac, key, inter, other, script2, avc2, end}));
  ASSERT_EQ(tags.size(), 9u);
  const std::pair<int, bool> want[] = {{18, false}, {9, false}, {8, false}, {9, true}, {9, false},
                                       {9, false},  {18, false}, {9, false}, {9, false}};
  for (size_t i = 0; i < tags.size(); ++i) {
    EXPECT_EQ(tags[i].type, want[i].first) << i;
    EXPECT_EQ(tags[i].keyframe, want[i].second) << i;
  }
  // The first script tag stays, the latest AVC sequence header replaces the first.
  EXPECT_EQ(s.startBytes(), join({kHeader, script1, avc2, aac}));

  FlvTagSplitter headerOnly;
  EXPECT_TRUE(headerOnly.push(kHeader).empty());
  EXPECT_EQ(headerOnly.startBytes(), kHeader);

  FlvTagSplitter notFlv;
  EXPECT_TRUE(notFlv.push(join({Bytes{'X', 'Y', 'Z'}, kHeader, key})).empty());
  EXPECT_EQ(notFlv.pendingBytes(), 0u);
}

TEST(RelayFraming, AnyChunkingGivesTheSameOutput) {
  const Bytes flv = realFlv();
  ASSERT_GT(flv.size(), 10000u) << "ffmpeg could not make the FLV fixture";
  Bytes ts(5000);
  for (size_t i = 0; i < ts.size(); ++i) ts[i] = static_cast<uint8_t>(i % 188 == 17 ? 0x47 : (i * 31) & 0x3F);

  FlvTagSplitter whole;
  const auto wholeTags = whole.push(flv);
  ASSERT_GT(wholeTags.size(), 100u);
  TsPacketAligner wholeTs;
  const Bytes wholePackets = wholeTs.push(ts);
  EXPECT_EQ(wholePackets.size() % 188, 0u);
  EXPECT_EQ(wholePackets.front(), 0x47);

  for (size_t chunk : {size_t{1}, size_t{7}, size_t{188}, size_t{1000}, size_t{65536}}) {
    FlvTagSplitter s;
    std::vector<FlvTag> got;
    for (size_t i = 0; i < flv.size(); i += chunk)
      for (auto& t : s.push(flv.data() + i, std::min(chunk, flv.size() - i))) got.push_back(std::move(t));
    ASSERT_EQ(got.size(), wholeTags.size()) << chunk;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].bytes, wholeTags[i].bytes) << chunk << " tag " << i;
      ASSERT_EQ(got[i].keyframe, wholeTags[i].keyframe);
    }
    EXPECT_EQ(s.startBytes(), whole.startBytes()) << chunk;

    TsPacketAligner a;
    Bytes packets;
    for (size_t i = 0; i < ts.size(); i += chunk) {
      const Bytes out = a.push(ts.data() + i, std::min(chunk, ts.size() - i));
      EXPECT_EQ(out.size() % 188, 0u);
      packets.insert(packets.end(), out.begin(), out.end());
    }
    EXPECT_EQ(packets, wholePackets) << chunk;
  }
}

TEST(RelayFraming, TsAlignerFindsSyncOnce) {
  TsPacketAligner a;
  Bytes b(400, 0x11);
  b[0] = 0x47;
  EXPECT_EQ(a.push(b).size(), 376u);
  EXPECT_EQ(a.pendingBytes(), 24u);

  TsPacketAligner lead;
  EXPECT_TRUE(lead.push(Bytes(50, 0x00)).empty());
  EXPECT_EQ(lead.pendingBytes(), 0u);
  Bytes c(10, 0x00);
  c.push_back(0x47);
  c.resize(10 + 188 + 5, 0x00);  // a second packet start need not be 0x47 once synced
  EXPECT_EQ(lead.push(c).size(), 188u);
  lead.reset();
  EXPECT_EQ(lead.pendingBytes(), 0u);
  EXPECT_TRUE(lead.push(Bytes(20, 0x00)).empty());
}

// A transport stream's key pictures are told by their first packet, with the random-access mark or
// without it (the picture's parameter sets in its payload), and its newest tables make a reader's start.
TEST(RelayFraming, TsKeyPicturesAndTables) {
  for (const char* extra : {"", "-bsf:v dump_extra -flags +global_header"}) {
    SCOPED_TRACE(extra);
    const Bytes ts = realFlv("mpegts", extra);
    ASSERT_GT(ts.size(), 188u * 100) << "ffmpeg could not make the TS fixture";
    ASSERT_EQ(ts.size() % 188, 0u);
    for (const bool mark : {true, false}) {
      TsStreamStart start;
      EXPECT_FALSE(start.hasTables());
      int keys = 0;
      for (size_t at = 0; at < ts.size(); at += 188) {
        Bytes p(ts.begin() + static_cast<long>(at), ts.begin() + static_cast<long>(at) + 188);
        // Without the mark a key picture is still known by the SPS at its start.
        if (!mark && (p[3] & 0x20) && p[4] > 0) p[5] &= static_cast<uint8_t>(~0x40);
        keys += start.note(p.data());
      }
      EXPECT_EQ(keys, 3);  // three seconds, a key picture every second
      EXPECT_TRUE(start.hasTables());
      const Bytes tables = start.startBytes();
      ASSERT_EQ(tables.size(), 3u * 188);  // the programs, the service and the program's streams
      EXPECT_EQ(tables[1] & 31, 0);
      EXPECT_EQ(tables[2], 0x00);
      EXPECT_EQ((tables[188 + 1] & 31) << 8 | tables[188 + 2], 0x11);
      EXPECT_EQ(tables[2 * 188], 0x47);
    }
  }
}
