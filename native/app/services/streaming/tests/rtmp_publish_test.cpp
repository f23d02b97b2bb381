// Our RTMP publisher against real receivers on 127.0.0.1: ffmpeg listening for rtmp:// and rtmps://
// decodes what it publishes; a server that refuses the publish is told without the key; a server that
// never answers is left at once when the relay stops; a certificate nobody vouches for is refused.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/shell/log.h"
#include "app/services/streaming/failures.h"
#include "app/services/streaming/fanout.h"
#include "app/services/streaming/rtmp_publish.h"
#include <openssl/ssl.h>

#include "relay_helpers.h"
#include "sys/lines.h"
#include "sys/tests/free_port.h"
#include "sys/tests/loopback.h"

using namespace tavonel::streaming;
using namespace relaytest;

namespace {

std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool runQuiet(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

// Media for the publisher, made once: 3 s of a 320x180 25 fps picture (H.264, a key picture each second)
// and a tone (AAC), as FLV.
const std::string& testFlv() {
  static const std::string bytes = [] {
    const fs::path dir = scratch("media");
    const fs::path file = dir / "show.flv";
    runQuiet("ffmpeg -hide_banner -y -f lavfi -i testsrc=s=320x180:r=25 -f lavfi -i sine=f=440:sample_rate=48000 -t 3 "
             "-map 0:v -map 1:a -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -f flv '" +
             file.string() + "'");
    std::string out = readAll(file);
    fs::remove_all(dir);
    return out;
  }();
  return bytes;
}

// A CA and a certificate it issued for 127.0.0.1, and one for 127.0.0.1 that no CA issued; made once
// and removed when the tests end.
struct Pki {
  fs::path dir;
  std::string ca, cert, key, rogueCert, rogueKey;
  Pki() : dir(scratch("pki")) {
    const std::string d = dir.string();
    std::ofstream(dir / "ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
    runQuiet("cd '" + d + "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key "
             "-out ca.pem -days 2 -subj /CN=RelayTestCA && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
             "-nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 && openssl x509 -req -in server.csr -CA ca.pem "
             "-CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext.cnf && openssl req -x509 -newkey ec "
             "-pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout rogue.key -out rogue.pem -days 2 -subj /CN=127.0.0.1 "
             "-addext subjectAltName=IP:127.0.0.1");
    ca = d + "/ca.pem";
    cert = d + "/server.pem";
    key = d + "/server.key";
    rogueCert = d + "/rogue.pem";
    rogueKey = d + "/rogue.key";
  }
  ~Pki() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
const Pki& pki() {
  static const Pki made;
  return made;
}

// ffmpeg listening at the rtmp:// `url`, copying what arrives to `file`.
std::unique_ptr<sys::Child> listener(const std::string& url, const fs::path& file) {
  return run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-listen", "1", "-f", "flv", "-i", url, "-map", "0",
              "-c", "copy", "-f", "mpegts", file.string()});
}

// Writes the media in uneven pieces, as a muxer's buffer hands them over.
bool publishAll(RtmpPublisher& p, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min<size_t>(7919, bytes.size() - at);
    if (!p.write(reinterpret_cast<const uint8_t*>(bytes.data() + at), n)) return false;
    at += n;
  }
  return p.finish();
}

// A local TCP listener that the test drives by hand.
struct Server {
  int fd = -1, port = 0;
  Server() { fd = systest::listenOnLoopback(port, 8); }
  ~Server() { ::close(fd); }
};

// TLS in front of a plain local server, as ffmpeg listens for rtmp:// only: takes connections on its
// own port with the given certificate and passes the bytes both ways to the server's port.
class TlsFront {
 public:
  TlsFront(int backendPort, const std::string& cert, const std::string& key) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx_, cert.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM);
    thread_ = std::thread([this, backendPort] { serve(backendPort); });
  }
  ~TlsFront() {
    stop_ = true;
    thread_.join();
    SSL_CTX_free(ctx_);
  }
  int port() const { return listen_.port; }

 private:
  void serve(int backendPort) {
    while (!stop_) {
      pollfd p{listen_.fd, POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) continue;
      const int c = ::accept(listen_.fd, nullptr, nullptr);
      if (c < 0) continue;
      timeval tv{10, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, c);
      const int b = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(backendPort));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (SSL_accept(ssl) == 1 && ::connect(b, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        char buf[16384];
        while (!stop_) {
          pollfd both[2] = {{c, POLLIN, 0}, {b, POLLIN, 0}};
          if (SSL_pending(ssl) == 0 && ::poll(both, 2, 100) <= 0) continue;
          if (SSL_pending(ssl) > 0 || both[0].revents) {
            const int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0 || ::send(b, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
          }
          if (both[1].revents) {
            const ssize_t n = ::recv(b, buf, sizeof buf, 0);
            if (n <= 0 || SSL_write(ssl, buf, static_cast<int>(n)) != n) break;
          }
        }
      }
      SSL_free(ssl);
      ::close(b);
      ::close(c);
    }
  }
  Server listen_;
  SSL_CTX* ctx_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

bool readExact(int fd, std::string& into, size_t n) {
  char buf[4096];
  while (into.size() < n) {
    const ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - into.size()), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into.append(buf, static_cast<size_t>(got));
  }
  return true;
}

std::string amfText(const std::string& s) {
  return std::string("\x02", 1) + char(s.size() >> 8) + char(s.size() & 0xFF) + s;
}

// One command message on chunk stream 3 in a single chunk (the server announced 4096 first).
std::string command(const std::string& body) {
  std::string m("\x03\x00\x00\x00", 4);
  m += char(body.size() >> 16);
  m += char(body.size() >> 8);
  m += char(body.size());
  m += '\x14';
  m += std::string(4, '\0');
  return m + body;
}

// The transaction number that follows a command's name in what the client sent.
std::string transactionAfter(const std::string& seen, size_t nameEnd) { return seen.substr(nameEnd, 9); }

// A scripted server: takes the handshake, asks for acknowledgements every 64 bytes and pings before it
// answers the connect, answers createStream, and then refuses the publish with a description that
// names the stream, as some servers do, or (with `heard`) starts it and keeps all the client sends.
// `streamNumber` is the AMF number (8 bytes, big-endian IEEE) createStream's answer names.
void scriptedServer(int listenFd, std::atomic<bool>& stop, std::string* heard = nullptr,
                    const std::string& streamNumber = std::string("\x3f\xf0\x00\x00\x00\x00\x00\x00", 8)) {
  while (!stop) {
    pollfd p{listenFd, POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    const int c = ::accept(listenFd, nullptr, nullptr);
    if (c < 0) continue;
    timeval tv{5, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string seen;
    if (readExact(c, seen, 1537)) {
      std::string reply(1 + 2 * 1536, '\x01');
      reply[0] = 3;
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      seen.clear();
      readExact(c, seen, 1536);
      seen.clear();
      // Set Chunk Size 4096, Window Acknowledgement Size 64, a ping (User Control 6) at 0x01020304.
      const std::string control = std::string("\x02\x00\x00\x00\x00\x00\x04\x01\x00\x00\x00\x00\x00\x00\x10\x00", 16) +
                                  std::string("\x02\x00\x00\x00\x00\x00\x04\x05\x00\x00\x00\x00\x00\x00\x00\x40", 16) +
                                  std::string("\x02\x00\x00\x00\x00\x00\x06\x04\x00\x00\x00\x00\x00\x06\x01\x02\x03\x04", 18);
      ::send(c, control.data(), control.size(), MSG_NOSIGNAL);
      const struct Step {
        std::string name, answer;
      } steps[] = {{"connect", "_result"}, {"createStream", "_result"}, {"publish", "onStatus"}};
      for (const Step& step : steps) {
        const std::string marker = amfText(step.name);
        size_t at;
        while ((at = seen.find(marker)) == std::string::npos) {
          char buf[4096];
          const ssize_t got = ::recv(c, buf, sizeof buf, 0);
          if (got < 0 && errno == EINTR) continue;
          if (got <= 0) break;
          seen.append(buf, static_cast<size_t>(got));
        }
        if (at == std::string::npos) break;
        std::string body = amfText(step.answer) + transactionAfter(seen, at + marker.size());
        if (step.name == "connect") {
          body += std::string("\x05", 1);
          body += '\x03' + std::string("\x00\x04", 2) + "code" + amfText("NetConnection.Connect.Success") + std::string("\x00\x00\x09", 3);
        } else if (step.name == "createStream") {
          body += std::string("\x05\x00", 2) + streamNumber;
        } else if (heard) {
          body += std::string("\x05\x03", 2) + std::string("\x00\x05", 2) + "level" + amfText("status") + std::string("\x00\x04", 2) +
                  "code" + amfText("NetStream.Publish.Start") + std::string("\x00\x00\x09", 3);
        } else {
          body += std::string("\x05\x03", 2) + std::string("\x00\x05", 2) + "level" + amfText("error") + std::string("\x00\x04", 2) +
                  "code" + amfText("NetStream.Publish.BadName") + std::string("\x00\x0b", 2) + "description" +
                  amfText("Stream name sk_live_SECRET0099 is not allowed") + std::string("\x00\x00\x09", 3);
        }
        const std::string m = command(body);
        ::send(c, m.data(), m.size(), MSG_NOSIGNAL);
        if (heard) *heard += seen.substr(0, at + marker.size());
        seen.erase(0, at + marker.size());
      }
      if (heard) {
        char buf[65536];
        for (ssize_t got; (got = ::recv(c, buf, sizeof buf, 0)) > 0 || (got < 0 && errno == EINTR);)
          if (got > 0) seen.append(buf, static_cast<size_t>(got));
        *heard += seen;
      }
    }
    ::close(c);
    if (heard) return;
  }
}

}  // namespace

TEST(RtmpPublisher, ReadsItsAddresses) {
  struct Case {
    std::string url;
    bool ok;
    bool secure;
    std::string host, port, app;
  } cases[] = {
      {"rtmp://a.example/live", true, false, "a.example", "1935", "live"},
      {"rtmp://a.example:1936/app/inst", true, false, "a.example", "1936", "app/inst"},
      {"RTMPS://b.example/live2", true, true, "b.example", "443", "live2"},
      {"rtmps://[::1]:8443/app", true, true, "::1", "8443", "app"},
      {"rtmp://user:pass@a.example/live", false},
      {"rtmpt://a.example/live", false},
      {"srt://a.example:9000", false},
      {"rtmp://a.example", false},
      {"rtmp://a.example/", false},
      {"rtmp://a.example:x/live", false},
  };
  for (const Case& c : cases) {
    RtmpTarget t;
    ASSERT_EQ(rtmpTargetOf(c.url, t), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(t.secure, c.secure) << c.url;
    EXPECT_EQ(t.host, c.host) << c.url;
    EXPECT_EQ(t.port, c.port) << c.url;
    EXPECT_EQ(t.app, c.app) << c.url;
    EXPECT_EQ(t.tcUrl, c.url);
  }
}

// What ffmpeg receives over rtmp:// and over rtmps:// (its certificate issued by the test's CA, which
// the program is told to trust) decodes to every picture published, with its sound.
TEST(RtmpPublisher, AListeningReceiverDecodesWhatIsPublished) {
  sys::ignoreSigpipe();
  const std::string& media = testFlv();
  ASSERT_GT(media.size(), 10000u);
  ::setenv("TAVONEL_TEST_CA_FILE", pki().ca.c_str(), 1);
  for (const bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "rtmps" : "rtmp");
    const fs::path dir = scratch("out");
    const int port = freePort();
    auto recv = listener("rtmp://127.0.0.1:" + std::to_string(port) + "/live/KEY0042", dir / "got.ts");
    ASSERT_TRUE(recv);
    ASSERT_TRUE(waitUntil([&] { return systest::listeningOn(SOCK_STREAM, port); }, 20));
    std::unique_ptr<TlsFront> front;
    if (secure) front = std::make_unique<TlsFront>(port, pki().cert, pki().key);
    const std::string base = std::string(secure ? "rtmps" : "rtmp") + "://127.0.0.1:" + std::to_string(front ? front->port() : port) + "/live";
    RtmpPublisher p(nullptr);
    ASSERT_TRUE(p.open(base, "KEY0042")) << p.error();
    EXPECT_TRUE(publishAll(p, media)) << p.error();
    if (!recv->waitFor(std::chrono::seconds(20))) recv->terminate();
    recv->waitFor(std::chrono::seconds(10));
    EXPECT_EQ(streamKinds(dir / "got.ts"), "video,audio");
    EXPECT_EQ(decodedFrames(dir / "got.ts"), 75);
    fs::remove_all(dir);
  }
  ::unsetenv("TAVONEL_TEST_CA_FILE");
}

TEST(RtmpPublisher, ACertificateNoTrustedAuthorityIssuedIsRefused) {
  ::setenv("TAVONEL_TEST_CA_FILE", pki().ca.c_str(), 1);
  TlsFront rogue(1, pki().rogueCert, pki().rogueKey);
  RtmpPublisher p(nullptr);
  EXPECT_FALSE(p.open("rtmps://127.0.0.1:" + std::to_string(rogue.port()) + "/live", "k"));
  EXPECT_EQ(classifyOutputError({"connecting: " + p.error()}, 1), "the secure connection failed") << p.error();
  EXPECT_NE(p.error().find("certificate"), std::string::npos) << p.error();
  ::unsetenv("TAVONEL_TEST_CA_FILE");
}

// A destination whose TLS answers but that is no RTMP server (it closes the connection after the secure
// handshake): the reason says that the RTMP handshake went unanswered, and never the "Success" of an
// error number nothing set.
TEST(RtmpPublisher, ASecureServerThatIsNotRtmpIsSaidToBeSo) {
  // As in the fan-out that runs publishers: the closed connection fails the write, not the process.
  sys::ignoreSigpipe();
  ::setenv("TAVONEL_TEST_CA_FILE", pki().ca.c_str(), 1);
  Server nothing;  // the front's backend: it takes the connection and closes it
  std::thread closer([&] {
    for (int i = 0; i < 2; ++i) {
      pollfd p{nothing.fd, POLLIN, 0};
      if (::poll(&p, 1, 20000) != 1) return;
      const int c = ::accept(nothing.fd, nullptr, nullptr);
      if (c >= 0) ::close(c);
    }
  });
  {
    TlsFront front(nothing.port, pki().cert, pki().key);
    RtmpPublisher p(nullptr);
    EXPECT_FALSE(p.open("rtmps://127.0.0.1:" + std::to_string(front.port()) + "/live", "k"));
    EXPECT_NE(p.error().find("the server did not answer the RTMP handshake"), std::string::npos) << p.error();
    EXPECT_EQ(p.error().find("Success"), std::string::npos) << p.error();
    EXPECT_EQ(classifyOutputError({"connecting: " + p.error()}, 1),
              "the server does not answer as an RTMP server (check the address and port)")
        << p.error();
  }
  ::shutdown(nothing.fd, SHUT_RDWR);
  closer.join();
  ::unsetenv("TAVONEL_TEST_CA_FILE");
}

// A server that takes the connection and never answers the handshake, or answers it and never the
// connect: the wait ends as soon as the relay says so.
TEST(RtmpPublisher, AWaitOnAServerThatNeverAnswersEndsWhenInterrupted) {
  for (const bool answersHandshake : {false, true}) {
    SCOPED_TRACE(answersHandshake ? "after the handshake" : "in the handshake");
    Server silent;
    std::atomic<bool> stop{false};
    std::thread server([&] {
      if (!answersHandshake) return;
      const int c = ::accept(silent.fd, nullptr, nullptr);
      std::string seen;
      if (readExact(c, seen, 1537)) {
        std::string reply(1 + 2 * 1536, '\0');
        reply[0] = 3;
        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::close(c);
    });
    std::atomic<bool> interrupt{false};
    RtmpPublisher p([&] { return interrupt.load(); });
    std::thread later([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      interrupt = true;
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(p.open("rtmp://127.0.0.1:" + std::to_string(silent.port) + "/live", "k"));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(p.error(), "Immediate exit requested");
    later.join();
    stop = true;
    server.join();
  }
}

// Through a relay: the server's refusal of the stream key is told as the refused-key sentence, and
// neither the status nor the log holds the key, though the server's own words named it.
TEST(RtmpPublisher, ARelaysRefusedPublishIsToldWithoutTheKey) {
  const fs::path dir = scratch("out");
  tavonel::openLog(dir / "tavonel.log");
  const std::string key = "sk_live_SECRET0099";
  Server server;
  std::atomic<bool> stop{false};
  std::thread serve([&] { scriptedServer(server.fd, stop); });
  nlohmann::json list = nlohmann::json::array(
      {{{"name", "Refusing"}, {"server", "rtmp://127.0.0.1:" + std::to_string(server.port) + "/live"}, {"key", key}}});
  StreamFanout fanout;
  std::string error;
  ASSERT_TRUE(fanout.start(list, "ffmpeg", error)) << error;
  std::atomic<bool> feedStop{false};
  std::thread feed([&] {
    const int fd = connectToRelay(list[0]["relayUrl"]);
    if (fd >= 0)
      ::send(fd, testFlv().data(), testFlv().size(), MSG_NOSIGNAL);
    while (!feedStop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::close(fd);
  });
  std::vector<RelayStatus> seen;
  EXPECT_TRUE(waitUntil([&] {
    for (auto& s : fanout.takeStatus()) seen.push_back(s);
    return std::any_of(seen.begin(), seen.end(), [](const RelayStatus& s) { return s.state == "reconnecting" && !s.detail.empty(); });
  }, 40));
  fanout.stop();
  feedStop = true;
  feed.join();
  stop = true;
  serve.join();
  for (auto& s : fanout.takeStatus()) seen.push_back(s);
  for (const auto& s : seen) {
    EXPECT_EQ(s.detail.find(key), std::string::npos) << s.detail;
    if (s.state == "reconnecting") {
      EXPECT_EQ(s.detail, "the platform refused the stream (check the stream key)");
    }
  }
  tavonel::closeLog();
  const std::string log = readAll(dir / "tavonel.log");
  EXPECT_NE(log.find("stream: Refusing dropped: the platform refused the stream (check the stream key)"), std::string::npos) << log;
  EXPECT_EQ(log.find(key), std::string::npos);
  fs::remove_all(dir);
}

// Through a relay, a destination that takes the connection and never answers the handshake: the relay
// is connecting while its data waits, and its stop ends the wait within the time a stop is allowed.
TEST(RtmpPublisher, ARelayStopsWhileTheServerNeverAnswersTheHandshake) {
  Server silent;
  nlohmann::json list = nlohmann::json::array(
      {{{"name", "Silent"}, {"server", "rtmp://127.0.0.1:" + std::to_string(silent.port) + "/live"}, {"key", "k"}}});
  StreamFanout fanout;
  std::string error;
  ASSERT_TRUE(fanout.start(list, "ffmpeg", error)) << error;
  const int fd = connectToRelay(list[0]["relayUrl"]);
  ASSERT_GE(fd, 0);
  ::send(fd, testFlv().data(), testFlv().size(), MSG_NOSIGNAL);
  std::vector<RelayStatus> seen;
  EXPECT_TRUE(waitUntil([&] {
    for (auto& s : fanout.takeStatus()) seen.push_back(s);
    return std::any_of(seen.begin(), seen.end(), [](const RelayStatus& s) { return s.state == "connecting"; });
  }, 20));
  // Long enough for the connection to be made and the handshake to be waited on.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto t0 = std::chrono::steady_clock::now();
  fanout.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(6));
  for (auto& s : fanout.takeStatus()) seen.push_back(s);
  EXPECT_EQ(seen.back().state, "stopped");
  for (const auto& s : seen) EXPECT_NE(s.state, "live");
  ::close(fd);
}

// What goes to the server: its pings answered and its window acknowledged, Set Chunk Size 4096 before
// the media, the metadata as @setDataFrame, pictures in chunks of 4096 bytes, and the end of the
// publication.
// The stream number goes into every media header: one no header can carry ends the connection with a
// sentence instead of publishing on whatever a cast made of it.
TEST(RtmpPublisher, AStreamNumberNoHeaderCanCarryIsRefused) {
  const auto number = [](double n) {
    uint64_t bits;
    std::memcpy(&bits, &n, 8);
    std::string b(8, '\0');
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(bits >> (56 - 8 * i));
    return b;
  };
  for (const double n : {1e300, -1.0, 1.5, 4294967296.0, std::nan("")}) {
    Server server;
    std::atomic<bool> stop{false};
    std::thread serve([&] { scriptedServer(server.fd, stop, nullptr, number(n)); });
    RtmpPublisher p(nullptr);
    EXPECT_FALSE(p.open("rtmp://127.0.0.1:" + std::to_string(server.port) + "/live", "k1")) << n;
    EXPECT_EQ(p.error(), "the server's createStream answer named no usable stream") << n;
    p.close();
    stop = true;
    serve.join();
  }
}

TEST(RtmpPublisher, AnswersTheServerAndSendsTheMediaInLargeChunks) {
  const std::string& media = testFlv();
  Server server;
  std::atomic<bool> stop{false};
  std::string heard;
  std::thread serve([&] { scriptedServer(server.fd, stop, &heard); });
  RtmpPublisher p(nullptr);
  ASSERT_TRUE(p.open("rtmp://127.0.0.1:" + std::to_string(server.port) + "/live", "k1")) << p.error();
  EXPECT_TRUE(publishAll(p, media)) << p.error();
  serve.join();
  const auto at = [&](const std::string& bytes) { return heard.find(bytes); };
  const std::string ack("\x02\x00\x00\x00\x00\x00\x04\x03\x00\x00\x00\x00", 12);
  const std::string pong("\x02\x00\x00\x00\x00\x00\x06\x04\x00\x00\x00\x00\x00\x07\x01\x02\x03\x04", 18);
  const std::string chunkSize("\x02\x00\x00\x00\x00\x00\x04\x01\x00\x00\x00\x00\x00\x00\x10\x00", 16);
  EXPECT_NE(at(ack), std::string::npos);
  EXPECT_NE(at(pong), std::string::npos);
  ASSERT_NE(at(chunkSize), std::string::npos);
  EXPECT_LT(at(chunkSize), at(amfText("publish")));
  EXPECT_GT(at(amfText("@setDataFrame") + amfText("onMetaData")), at(amfText("publish")));
  // The first key picture: a whole message header on chunk stream 6 (type 9, stream 1), its first 4096
  // bytes, then a continuation chunk's one-byte header.
  size_t video = std::string::npos;
  for (size_t i = at(amfText("publish")); i + 12 < heard.size() && video == std::string::npos; ++i)
    if (heard[i] == '\x06' && heard[i + 7] == '\x09' && heard.compare(i + 8, 4, std::string("\x01\x00\x00\x00", 4)) == 0 &&
        uint8_t(heard[i + 12]) == 0x17 && heard[i + 13] == 1)
      video = i;
  ASSERT_NE(video, std::string::npos);
  const size_t length = (uint8_t(heard[video + 4]) << 16) | (uint8_t(heard[video + 5]) << 8) | uint8_t(heard[video + 6]);
  ASSERT_GT(length, 4096u);
  EXPECT_EQ(uint8_t(heard[video + 12 + 4096]), 0xC6);
  EXPECT_NE(at(amfText("FCUnpublish") ), std::string::npos);
  EXPECT_NE(at(amfText("deleteStream")), std::string::npos);
}
