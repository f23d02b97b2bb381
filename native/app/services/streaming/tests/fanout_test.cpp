// The stream fan-out on 127.0.0.1, with the real ffmpeg as encoder and receivers: local RTMP, SRT and
// UDP receivers get the stream; a dropped destination reconnects on its own while the others go on; a
// destination that stops taking data is ended and retried; a refused push is told without its key;
// pause and resume.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/shell/log.h"
#include "app/shell/tests/occurrences.h"
#include "app/services/streaming/fanout.h"
#include "app/services/streaming/stream_args.h"
#include "relay_helpers.h"
#include "sys/lines.h"
#include "sys/tests/free_port.h"
#include "sys/tests/loopback.h"

using nlohmann::json;
using namespace tavonel::streaming;
using namespace relaytest;
using tavonel::closeLog;
using tavonel::openLog;

namespace {

// A scratch folder with the program's log opened in it; when the test ends, after everything it
// made, the log is closed and the folder removed.
struct LoggedScratch {
  const fs::path dir;
  explicit LoggedScratch(const std::string& tag) : dir(scratch(tag)) { openLog(dir / "tavonel.log"); }
  ~LoggedScratch() {
    closeLog();
    fs::remove_all(dir);
  }
  LoggedScratch(const LoggedScratch&) = delete;
  LoggedScratch& operator=(const LoggedScratch&) = delete;
};

// Collects every status a fan-out posts, from a thread of its own, as the frame loop would.
struct StatusLog {
  std::vector<RelayStatus> all;
  std::mutex m;
  void take(StreamFanout& f) {
    auto s = f.takeStatus();
    std::lock_guard<std::mutex> g(m);
    all.insert(all.end(), s.begin(), s.end());
  }
  bool has(const std::string& name, const std::string& state, bool reconnected = false) {
    std::lock_guard<std::mutex> g(m);
    return std::any_of(all.begin(), all.end(), [&](const RelayStatus& s) {
      return s.name == name && s.state == state && (!reconnected || s.reconnected);
    });
  }
  std::vector<RelayStatus> of(const std::string& name) {
    std::lock_guard<std::mutex> g(m);
    std::vector<RelayStatus> out;
    for (const auto& s : all)
      if (s.name == name) out.push_back(s);
    return out;
  }
  // Takes the fan-out's statuses until every one of `names` has been live; false after 40 s.
  bool untilAllLive(StreamFanout& f, std::initializer_list<const char*> names) {
    return waitUntil([&] {
      take(f);
      return std::all_of(names.begin(), names.end(), [&](const char* n) { return has(n, "live"); });
    }, 40);
  }
};

// A receiver whose stream has ended: it has 5 s to end by itself, then it is ended.
void letGo(sys::Child& receiver) {
  if (!receiver.waitFor(std::chrono::seconds(5))) receiver.terminate();
  receiver.waitFor(std::chrono::seconds(10));
}

// The encoder's stand-in: ffmpeg encodes a test picture and tone once and its tee output writes every
// destination, as the engine's stream output does.
std::unique_ptr<sys::Child> encoder(const json& destinations) {
  const auto args = buildStreamOutputArgs({{"video", {{"bitrate", 800}}}}, destinations, 25, 1, "");
  std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                "testsrc=s=320x180:r=25", "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000",
                                "-map", "0:v", "-map", "1:a", "-pix_fmt", "yuv420p"};
  argv.insert(argv.end(), args.encode.begin(), args.encode.end());
  argv.insert(argv.end(), args.output.begin(), args.output.end());
  return run(argv);
}

std::string readFile(const fs::path& p) {
  std::ifstream f(p);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Sends bytes to a relay's local address from a thread, the way the engine's tee output does; with a
// stop flag, sends them over and over until it is raised.
// Sends `first` once, then the bytes (over and over until `stop`), a 64 KiB piece every `paceMs` (0: as
// fast as it goes).
void sendTo(const std::string& relayUrl, const std::vector<uint8_t>& bytes, std::atomic<bool>* stop = nullptr,
            int paceMs = 0, const std::vector<uint8_t>& first = {}) {
  const int fd = connectToRelay(relayUrl);
  if (fd >= 0 &&
      (first.empty() || ::send(fd, first.data(), first.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(first.size()))) {
    size_t done = 0;
    while (!(stop && *stop)) {
      if (done == bytes.size()) {
        if (!stop) break;
        done = 0;
      }
      const ssize_t n = ::send(fd, bytes.data() + done, std::min<size_t>(65536, bytes.size() - done), MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
      if (paceMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(paceMs));
    }
  }
  if (fd >= 0) ::close(fd);
}

// The command lines of this process's children and theirs, by pid.
std::map<long, std::string> descendantCommandLines() {
  std::map<long, long> parentOf;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text) || text.rfind(')') == std::string::npos) continue;
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    parentOf[std::stol(name)] = ppid;
  }
  std::map<long, std::string> out;
  for (const auto& [pid, ppid] : parentOf) {
    long up = ppid;
    for (int depth = 0; depth < 8 && up > 1 && up != ::getpid(); ++depth) up = parentOf.count(up) ? parentOf[up] : 0;
    if (up != ::getpid()) continue;
    std::string line = readFile(fs::path("/proc") / std::to_string(pid) / "cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    out[pid] = line;
  }
  return out;
}

}  // namespace

TEST(StreamFanout, AddressesKeepTheirSecretsOutOfTheCommandLine) {
  struct Case {
    std::string url, shown;
    std::vector<std::pair<std::string, std::string>> secrets;
  } cases[] = {
      {"rtmp://a.example:1935/live/KEY123", "rtmp://a.example:1935/live", {{"rtmp_playpath", "KEY123"}}},
      {"rtmps://a.example/app/inst/KEY?x=1", "rtmps://a.example/app/inst", {{"rtmp_playpath", "KEY?x=1"}}},
      {"rtmp://a.example/app/mp4:dir/name", "rtmp://a.example/app", {{"rtmp_playpath", "mp4:dir/name"}}},
      {"rtmp://a.example/app/show.flv", "rtmp://a.example/app", {{"rtmp_playpath", "show"}}},
      {"rtmp://a.example/app/show.mp4", "rtmp://a.example/app", {{"rtmp_playpath", "mp4:show.mp4"}}},
      {"rtmp://a.example/app", "rtmp://a.example/app", {}},
      {"rtmp://a.example/app/", "rtmp://a.example/app/", {}},
      {"srt://b.example:9000/?mode=caller&streamid=%23%21%3A%3Ar%3Dlive&latency=200000&passphrase=pass%26word1234",
       "srt://b.example:9000/?mode=caller&latency=200000",
       {{"streamid", "#!::r=live"}, {"passphrase", "pass&word1234"}}},
      {"srt://b.example:9000/?mode=caller", "srt://b.example:9000/?mode=caller", {}},
  };
  for (const Case& c : cases) {
    const RelayAddress a = relayAddressOf(c.url);
    EXPECT_EQ(a.url, c.shown) << c.url;
    EXPECT_EQ(a.secrets, c.secrets) << c.url;
  }
}

// While every relay is live, no command line of any child holds the RTMP key or the SRT pass phrase and
// stream id, and the relays start no child at all; the receivers got the key all the same.
TEST(StreamFanout, NoChildsCommandLineHoldsAKey) {
  const LoggedScratch scratchLog("keys");
  const fs::path& dir = scratchLog.dir;
  const int rtmpPort = freePort(), srtPort = freePort(SOCK_DGRAM);
  const std::string key = "KEYsecret0123456789", pass = "PASSsecret0123456", streamId = "IDsecret0123";
  // The RTMP receiver says, as a warning, when a stream arrives under another name than its key.
  auto rtmp = run({"/bin/sh", "-c",
                   "exec ffmpeg -hide_banner -loglevel warning -y -listen 1 -f flv -i \"$0\" -map 0 -c copy -f mpegts \"$1\" "
                   "2>\"$2\"",
                   "rtmp://127.0.0.1:" + std::to_string(rtmpPort) + "/live/" + key, (dir / "rtmp.ts").string(),
                   (dir / "rtmp.log").string()});
  auto srt = receiver("mpegts", "srt://127.0.0.1:" + std::to_string(srtPort) + "?mode=listener&passphrase=" + pass,
                      dir / "srt.ts", false);
  ASSERT_TRUE(rtmp && srt);
  ASSERT_TRUE(waitUntil([&] { return systest::listeningOn(SOCK_STREAM, rtmpPort) && systest::listeningOn(SOCK_DGRAM, srtPort); }, 20));
  json list = json::array({
      {{"name", "RTMP"}, {"platform", "custom"}, {"server", "rtmp://127.0.0.1:" + std::to_string(rtmpPort) + "/live"}, {"key", key}},
      {{"name", "SRT"}, {"platform", "srt"}, {"server", "srt://127.0.0.1:" + std::to_string(srtPort)}, {"passphrase", pass},
       {"streamid", streamId}},
  });
  StreamFanout fanout;
  std::string error;
  ASSERT_TRUE(fanout.start(list, "ffmpeg", error)) << error;
  auto enc = encoder(list);
  ASSERT_TRUE(enc);
  StatusLog st;
  EXPECT_TRUE(st.untilAllLive(fanout, {"RTMP", "SRT"}));
  // The relays copy the stream in this process: besides the receivers only the encoder runs.
  int others = 0;
  for (const auto& [pid, line] : descendantCommandLines()) {
    if (pid == rtmp->pid() || pid == srt->pid()) continue;
    others += pid != enc->pid();
    for (const std::string& secret : {key, pass, streamId}) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
  EXPECT_EQ(others, 0);
  // Pictures must have reached both files before the stream ends: on a busy machine a relay is live well
  // before the first pictures are through the SRT listener into its file.
  EXPECT_TRUE(waitUntil([&] { return decodedFrames(dir / "rtmp.ts") > 10 && decodedFrames(dir / "srt.ts") > 10; }, 30));
  enc->terminate();
  enc->waitFor(std::chrono::seconds(10));
  fanout.stop();
  for (auto* r : {rtmp.get(), srt.get()}) letGo(*r);
  for (const char* name : {"rtmp.ts", "srt.ts"}) EXPECT_GT(decodedFrames(dir / name), 10) << name;
  EXPECT_EQ(readFile(dir / "rtmp.log").find("Unexpected stream"), std::string::npos) << readFile(dir / "rtmp.log");
  EXPECT_EQ(readFile(dir / "tavonel.log").find(key), std::string::npos);
}

// Another program of this machine that reaches a relay's socket first is refused, and the stream the
// engine sends next goes out as ever. One that knocks again and again is told in one line, and the
// rest as their count when the relay ends.
TEST(StreamFanout, AConnectionFromAnotherProgramIsRefusedAndTheStreamGoesOn) {
  const LoggedScratch scratchLog("foreign");
  const fs::path& dir = scratchLog.dir;
  const int rtmpPort = freePort();
  auto rtmp = receiver("flv", "rtmp://127.0.0.1:" + std::to_string(rtmpPort) + "/live/k", dir / "rtmp.ts", true);
  ASSERT_TRUE(rtmp);
  ASSERT_TRUE(waitUntil([&] { return systest::listeningOn(SOCK_STREAM, rtmpPort); }, 20));
  json list = json::array(
      {{{"name", "RTMP"}, {"platform", "custom"}, {"server", "rtmp://127.0.0.1:" + std::to_string(rtmpPort) + "/live"}, {"key", "k"}}});
  StreamFanout fanout;
  std::string error;
  ASSERT_TRUE(fanout.start(list, "ffmpeg", error)) << error;
  const std::string url = list[0]["relayUrl"];
  const std::string path = url.substr(7);
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(fs::path(path).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << "the folder is private";

  // A program this one did not start: forked off and left to the system before it connects.
  sys::SpawnOptions o{.out = sys::Stdio::Pipe};
  auto foreign = sys::spawn({"/usr/bin/python3", "-c",
                             "import os, socket, sys, time\n"
                             "first = os.getpid()\n"
                             "if os.fork(): sys.exit(0)\n"
                             "while os.getppid() == first: time.sleep(0.02)\n"
                             "closed = 0\n"
                             "for n in range(300):\n"
                             "  s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])\n"
                             "  s.settimeout(20)\n"
                             "  try:\n"
                             "    s.sendall(b'FLV\\x01\\x05' + bytes(4000))\n"
                             "    got = s.recv(1)\n"
                             "  except (BrokenPipeError, ConnectionResetError):\n"
                             "    got = b''\n"
                             "  closed += got == b''\n"
                             "  s.close()\n"
                             "print('closed' if closed == 300 else 'open', flush=True)\n",
                             path},
                            o);
  ASSERT_TRUE(foreign) << foreign.error;
  sys::LineReader said((*foreign)->stdoutFd());
  std::string line;
  ASSERT_EQ(said.next(line), sys::LineReader::Status::Line);
  EXPECT_EQ(line, "closed");
  EXPECT_TRUE(waitUntil([&] { return readFile(dir / "tavonel.log").find("stream: RTMP: a connection from another program (process ") != std::string::npos; }, 10))
      << readFile(dir / "tavonel.log");
  EXPECT_EQ(shelltest::occurrences(readFile(dir / "tavonel.log"), "stream: RTMP: a connection from another program"), 1u);

  auto enc = encoder(list);
  ASSERT_TRUE(enc);
  StatusLog status;
  EXPECT_TRUE(status.untilAllLive(fanout, {"RTMP"}));
  EXPECT_TRUE(waitUntil([&] { return decodedFrames(dir / "rtmp.ts") > 10; }, 30));
  enc->terminate();
  enc->waitFor(std::chrono::seconds(10));
  fanout.stop();
  EXPECT_FALSE(fs::exists(path)) << "the socket goes with the relay";
  const std::string log = readFile(dir / "tavonel.log");
  EXPECT_EQ(shelltest::occurrences(log, "stream: RTMP: a connection from another program"), 1u) << log;
  // The rest in a line with their count (a line a minute on a machine slow enough to take that long).
  size_t counted = 0, lines = 0;
  const std::string more = "[warn] stream: RTMP: ";
  for (size_t at = log.find(more); at != std::string::npos; at = log.find(more, at + 1)) {
    const std::string line = log.substr(at + more.size(), log.find('\n', at) - at - more.size());
    if (line.find(" more connections from other programs refused (process ") == std::string::npos) continue;
    counted += std::stoul(line);
    ++lines;
  }
  EXPECT_EQ(counted, 299u) << log;
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 3u) << log;
  letGo(*rtmp);
}

// What a run opens: the address without its key, the secrets and time-out as options of the connection,
// and the FLV muxer's options.
TEST(StreamFanout, ARunOpensTheAddressWithoutItsSecretsAndTheMuxerOptions) {
  using Options = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string url, format, shown;
    Options connection, muxer;
  } cases[] = {
      {"rtmp://a.example/live/KEY1", "flv", "rtmp://a.example/live",
       {{"rtmp_playpath", "KEY1"}, {"rw_timeout", "15000000"}}, {{"flvflags", "no_duration_filesize"}}},
      {"srt://b.example:9000/?mode=caller&passphrase=pass0123456789", "mpegts", "srt://b.example:9000/?mode=caller",
       {{"passphrase", "pass0123456789"}}, {}},
  };
  for (const Case& c : cases) {
    const RelayOutput o = relayOutputOf(c.url, c.format);
    EXPECT_EQ(o.url, c.shown) << c.url;
    EXPECT_EQ(o.connection, c.connection) << c.url;
    EXPECT_EQ(o.muxer, c.muxer) << c.url;
  }
}

TEST(StreamFanout, UdpOnlyOrEmptyListsGetNoRelay) {
  for (json list : {json::array(), json::array({{{"platform", "udp"}, {"id", "u"}}, {{"platform", "rtp"}}})}) {
    StreamFanout f;
    std::string error;
    EXPECT_TRUE(f.start(list, "ffmpeg", error));
    EXPECT_EQ(f.size(), 0u);
    for (const auto& d : list) EXPECT_FALSE(d.contains("relayUrl"));
    EXPECT_FALSE(f.setPaused("u", true));
    EXPECT_TRUE(f.takeStatus().empty());
    f.stop();
    f.stop();
  }
}

TEST(StreamFanout, RtmpSrtAndUdpReceiversGetPictureAndSound) {
  const LoggedScratch scratchLog("out");
  const fs::path& dir = scratchLog.dir;
  const int rtmpPort = freePort(), srtPort = freePort(SOCK_DGRAM), udpPort = freePort(SOCK_DGRAM);
  const std::string rtmpKey = "KEYrtmp0123456789";
  auto rtmp = receiver("flv", "rtmp://127.0.0.1:" + std::to_string(rtmpPort) + "/live/" + rtmpKey, dir / "rtmp.ts", true);
  auto srt = receiver("mpegts", "srt://127.0.0.1:" + std::to_string(srtPort) + "?mode=listener", dir / "srt.ts", false);
  auto udp = receiver("mpegts", "udp://127.0.0.1:" + std::to_string(udpPort), dir / "udp.ts", false);
  ASSERT_TRUE(rtmp && srt && udp);
  ASSERT_TRUE(waitUntil([&] { return systest::listeningOn(SOCK_STREAM, rtmpPort) && systest::listeningOn(SOCK_DGRAM, srtPort); }, 20));

  json list = json::array({
      {{"id", "a"}, {"name", "Local RTMP"}, {"platform", "custom"}, {"server", "rtmp://127.0.0.1:" + std::to_string(rtmpPort) + "/live"}, {"key", rtmpKey}},
      {{"id", "b"}, {"name", "Local SRT"}, {"platform", "srt"}, {"server", "srt://127.0.0.1:" + std::to_string(srtPort)}},
      {{"id", "c"}, {"name", "Local UDP"}, {"platform", "udp"}, {"server", "udp://127.0.0.1:" + std::to_string(udpPort)}},
  });
  StreamFanout fanout;
  std::string error;
  ASSERT_TRUE(fanout.start(list, "ffmpeg", error)) << error;
  EXPECT_EQ(fanout.size(), 2u);
  EXPECT_TRUE(list[0]["relayUrl"].get<std::string>().starts_with("unix:///"));
  EXPECT_TRUE(list[1]["relayUrl"].get<std::string>().starts_with("unix:///"));
  EXPECT_FALSE(list[2].contains("relayUrl"));
  // The engine's tee writes to the relays, never to the platform addresses with their keys.
  const auto args = buildStreamOutputArgs(json::object(), list, 25, 1, "");
  EXPECT_EQ(args.output.back().find(rtmpKey), std::string::npos);

  auto enc = encoder(list);
  ASSERT_TRUE(enc);
  StatusLog st;
  EXPECT_TRUE(st.untilAllLive(fanout, {"Local RTMP", "Local SRT"}));
  EXPECT_TRUE(waitUntil([&] {
    for (const char* name : {"rtmp.ts", "srt.ts", "udp.ts"})
      if (decodedFrames(dir / name) <= 25) return false;
    return true;
  }, 60));
  enc->terminate();
  enc->waitFor(std::chrono::seconds(10));
  fanout.stop();
  st.take(fanout);
  EXPECT_TRUE(st.has("Local RTMP", "stopped"));
  for (auto* r : {rtmp.get(), srt.get(), udp.get()}) letGo(*r);
  for (const char* name : {"rtmp.ts", "srt.ts", "udp.ts"}) {
    EXPECT_EQ(streamKinds(dir / name), "video,audio") << name;
    EXPECT_GT(decodedFrames(dir / name), 25) << name;
  }
  EXPECT_FALSE(st.has("Local RTMP", "reconnecting"));
  EXPECT_EQ(readFile(dir / "tavonel.log").find(rtmpKey), std::string::npos);
}

TEST(StreamFanout, ADroppedDestinationReconnectsAloneAndComesBack) {
  const LoggedScratch scratchLog("out");
  const fs::path& dir = scratchLog.dir;
  const int portA = freePort(), portB = freePort();
  const std::string urlA = "rtmp://127.0.0.1:" + std::to_string(portA) + "/live/a";
  const std::string urlB = "rtmp://127.0.0.1:" + std::to_string(portB) + "/live/b";
  auto recvA = receiver("flv", urlA, dir / "a1.ts", true);
  auto recvB = receiver("flv", urlB, dir / "b.ts", true);
  ASSERT_TRUE(waitUntil([&] { return systest::listeningOn(SOCK_STREAM, portA) && systest::listeningOn(SOCK_STREAM, portB); }, 20));
  json list = json::array({{{"name", "A"}, {"server", urlA}}, {{"name", "B"}, {"server", urlB}}});
  StreamFanout fanout;
  std::string error;
  ASSERT_TRUE(fanout.start(list, "ffmpeg", error)) << error;
  auto enc = encoder(list);
  StatusLog st;
  ASSERT_TRUE(st.untilAllLive(fanout, {"A", "B"}));

  recvA->kill();
  recvA->wait();
  ASSERT_TRUE(waitUntil([&] {
    st.take(fanout);
    return st.has("A", "reconnecting");
  }, 20));
  // The receiver comes back while the relay waits 4 s after its first retry (2 s later) was refused.
  ASSERT_TRUE(waitUntil([&] { return readFile(dir / "tavonel.log").find("reconnecting in 4 s (attempt 2)") != std::string::npos; }, 30));
  recvA = receiver("flv", urlA, dir / "a2.ts", true);
  ASSERT_TRUE(waitUntil([&] { return systest::listeningOn(SOCK_STREAM, portA); }, 20));
  EXPECT_TRUE(waitUntil([&] {
    st.take(fanout);
    return st.has("A", "live", true);
  }, 40));
  for (const auto& s : st.of("B")) EXPECT_NE(s.state, "reconnecting");
  const auto a = st.of("A");
  const auto back = std::find_if(a.begin(), a.end(), [](const RelayStatus& s) { return s.reconnected; });
  ASSERT_NE(back, a.end());
  EXPECT_EQ(back->detail, "reconnected");
  const std::string log = readFile(dir / "tavonel.log");
  EXPECT_NE(log.find("stream: A dropped: "), std::string::npos);
  EXPECT_NE(log.find("; reconnecting in 2 s (attempt 1)"), std::string::npos);
  EXPECT_NE(log.find("; reconnecting in 4 s (attempt 2)"), std::string::npos);
  EXPECT_NE(log.find("stream: A: back live"), std::string::npos);

  const auto t0 = std::chrono::steady_clock::now();
  fanout.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(6));
  enc->terminate();
  enc->waitFor(std::chrono::seconds(10));
  for (auto* r : {recvA.get(), recvB.get()}) letGo(*r);
  EXPECT_GT(decodedFrames(dir / "a2.ts"), 10);
}

TEST(StreamFanout, ARefusedPushIsToldWithoutItsKey) {
  const LoggedScratch scratchLog("out");
  const fs::path& dir = scratchLog.dir;
  const std::string key = "sk_live_SECRET0042";
  json list = json::array({{{"name", "Closed"}, {"server", "rtmp://127.0.0.1:" + std::to_string(freePort()) + "/app"}, {"key", key}}});
  StreamFanout fanout;
  std::string error;
  ASSERT_TRUE(fanout.start(list, "ffmpeg", error));
  auto enc = encoder(list);
  StatusLog st;
  ASSERT_TRUE(waitUntil([&] {
    st.take(fanout);
    for (const auto& s : st.of("Closed"))
      if (s.state == "reconnecting" && !s.detail.empty()) return true;
    return false;
  }, 30));
  fanout.stop();
  enc->terminate();
  enc->waitFor(std::chrono::seconds(10));
  st.take(fanout);
  for (const auto& s : st.of("Closed")) {
    EXPECT_EQ(s.detail.find(key), std::string::npos);
    if (s.state == "reconnecting") {
      EXPECT_EQ(s.detail, "the server refused the connection (offline or wrong address)");
    }
  }
  const std::string log = readFile(dir / "tavonel.log");
  EXPECT_NE(log.find("stream: Closed dropped: the server refused the connection"), std::string::npos);
  EXPECT_EQ(log.find(key), std::string::npos);
}

TEST(StreamFanout, AStalledDestinationIsEndedAndRetried) {
  const LoggedScratch scratchLog("out");
  const fs::path& dir = scratchLog.dir;
  // A server that takes connections into its queue and never answers: the relay's run waits on it while
  // the stream piles up in front of it.
  int silentPort = 0;
  const int silent = systest::listenOnLoopback(silentPort, 8);
  json list = json::array({{{"name", "Stalled"}, {"server", "rtmp://127.0.0.1:" + std::to_string(silentPort) + "/live/k"}}});
  StreamFanout fanout;
  std::string error;
  ASSERT_TRUE(fanout.start(list, "ffmpeg", error));
  // Whole FLV tags, over and over until the relay gives up: a header, then key pictures of 64 KiB each.
  const std::vector<uint8_t> header{'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
  std::vector<uint8_t> flv;
  const uint32_t body = 65536;
  for (uint32_t i = 0; i < 64; ++i) {
    const uint32_t ms = i * 33;
    const uint8_t head[11] = {9, uint8_t(body >> 16), uint8_t(body >> 8), uint8_t(body), uint8_t(ms >> 16), uint8_t(ms >> 8),
                              uint8_t(ms), uint8_t(ms >> 24), 0, 0, 0};
    flv.insert(flv.end(), head, head + 11);
    flv.push_back(0x17);
    flv.push_back(1);
    flv.insert(flv.end(), body - 2, 0);
    const uint32_t tag = body + 11;
    for (int shift : {24, 16, 8, 0}) flv.push_back(uint8_t(tag >> shift));
  }
  std::atomic<bool> stop{false};
  std::thread feed([&] { sendTo(list[0]["relayUrl"], flv, &stop, 0, header); });
  StatusLog st;
  EXPECT_TRUE(waitUntil([&] {
    st.take(fanout);
    for (const auto& s : st.of("Stalled"))
      if (s.state == "reconnecting" && s.detail == "the connection stopped taking data") return true;
    return false;
  }, 60));
  stop = true;
  const auto t0 = std::chrono::steady_clock::now();
  fanout.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(6));
  feed.join();
  ::close(silent);
  EXPECT_NE(readFile(dir / "tavonel.log").find("stream: Stalled: the connection is stuck (data not leaving); reconnecting"),
            std::string::npos);
}

TEST(StreamFanout, PauseEndsOneDestinationAndResumeStartsItAgain) {
  const fs::path dir = scratch("out");
  const char* names[] = {"X", "X2", "Y"};
  std::vector<int> ports;
  std::vector<std::string> urls;
  std::vector<std::unique_ptr<sys::Child>> receivers;
  json list = json::array();
  for (int i = 0; i < 3; ++i) {
    ports.push_back(freePort());
    urls.push_back("rtmp://127.0.0.1:" + std::to_string(ports[i]) + "/live/k" + std::to_string(i));
    receivers.push_back(receiver("flv", urls[i], dir / (std::string(names[i]) + "-1.ts"), true));
    list.push_back({{"id", i < 2 ? "x" : "y"}, {"name", names[i]}, {"server", urls[i]}});
  }
  ASSERT_TRUE(waitUntil([&] {
    return std::all_of(ports.begin(), ports.end(), [](int p) { return systest::listeningOn(SOCK_STREAM, p); });
  }, 20));
  StreamFanout fanout;
  std::string error;
  ASSERT_TRUE(fanout.start(list, "ffmpeg", error));
  auto enc = encoder(list);
  StatusLog st;
  ASSERT_TRUE(st.untilAllLive(fanout, {"X", "X2", "Y"}));
  EXPECT_TRUE(fanout.setPaused("x", true));
  EXPECT_TRUE(fanout.setPaused("x", true));
  EXPECT_FALSE(fanout.setPaused("", true));
  EXPECT_TRUE(waitUntil([&] {
    st.take(fanout);
    return st.has("X", "paused") && st.has("X2", "paused");
  }, 20));
  // A paused destination lets its connection go: its receiver ends, and a new one waits for the resume.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(receivers[i]->waitFor(std::chrono::seconds(20))) << names[i];
    receivers[i] = receiver("flv", urls[i], dir / (std::string(names[i]) + "-2.ts"), true);
  }
  ASSERT_TRUE(waitUntil([&] { return systest::listeningOn(SOCK_STREAM, ports[0]) && systest::listeningOn(SOCK_STREAM, ports[1]); }, 20));
  EXPECT_TRUE(fanout.setPaused("x", false));
  EXPECT_TRUE(waitUntil([&] {
    st.take(fanout);
    return st.of("X").back().state == "live" && st.of("X2").back().state == "live";
  }, 40));
  st.take(fanout);
  for (const char* name : names)
    for (const auto& s : st.of(name)) EXPECT_NE(s.state, "reconnecting") << name << " " << s.detail;
  EXPECT_EQ(st.of("X").back().attempt, 0);
  EXPECT_FALSE(st.has("Y", "paused"));
  enc->terminate();
  enc->waitFor(std::chrono::seconds(10));
  fanout.stop();
  for (auto& r : receivers) letGo(*r);
  for (const char* file : {"X-2.ts", "X2-2.ts", "Y-1.ts"}) EXPECT_GT(decodedFrames(dir / file), 10) << file;
  fs::remove_all(dir);
}

// A stream whose first keyframe came while no run could take it (the destination paused here; on a
// busy machine, the moments before the relay's run starts) is sent from that keyframe once a run
// starts, not from the next keyframe: with one keyframe in the whole stream, from it or not at all.
// A run that begins after the stream's keyframe went by (here: while the destination was paused)
// starts with that keyframe, for RTMP and for SRT, so its receiver decodes from the first picture.
TEST(StreamFanout, ARunStartsWithTheKeyframeThatCameBeforeIt) {
  for (const bool srt : {false, true}) {
    SCOPED_TRACE(srt ? "SRT" : "RTMP");
    const fs::path dir = scratch("held");
    const int port = freePort(srt ? SOCK_DGRAM : SOCK_STREAM);
    const std::string url = srt ? "srt://127.0.0.1:" + std::to_string(port)
                                : "rtmp://127.0.0.1:" + std::to_string(port) + "/live/k";
    auto got = srt ? receiver("mpegts", url + "?mode=listener", dir / "got.ts", false)
                   : receiver("flv", url, dir / "got.ts", true);
    ASSERT_TRUE(waitUntil([&] { return systest::listeningOn(srt ? SOCK_DGRAM : SOCK_STREAM, port); }, 20));
    json list = json::array({{{"id", "a"}, {"name", "A"}, {"server", url}}});
    if (srt) list[0]["platform"] = "srt";
    StreamFanout fanout;
    std::string error;
    ASSERT_TRUE(fanout.start(list, "ffmpeg", error)) << error;
    ASSERT_TRUE(fanout.setPaused("a", true));
    // Eight seconds of stream, all of it sent at once: one keyframe, then 199 pictures that lean on it.
    const auto args = buildStreamOutputArgs({{"video", {{"bitrate", 800}}}}, list, 25, 1, "");
    std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                  "testsrc=s=320x180:r=25:d=8", "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:d=8",
                                  "-map", "0:v", "-map", "1:a", "-pix_fmt", "yuv420p"};
    argv.insert(argv.end(), args.encode.begin(), args.encode.end());
    argv.insert(argv.end(), {"-g", "1000"});
    argv.insert(argv.end(), args.output.begin(), args.output.end());
    auto enc = run(argv);
    ASSERT_TRUE(enc->waitFor(std::chrono::seconds(60)));
    StatusLog st;
    EXPECT_TRUE(fanout.setPaused("a", false));
    ASSERT_TRUE(st.untilAllLive(fanout, {"A"}));
    // The stream ends there: the run sends what it holds and finishes the receiver's stream.
    fanout.loseInput("the video engine stopped");
    if (srt) {
      // An SRT listener does not end with its caller's stream: it has what was sent once it stops growing.
      uintmax_t size = 0;
      waitUntil([&] {
        std::error_code e;
        const uintmax_t now = fs::file_size(dir / "got.ts", e);
        const bool still = !e && now > 0 && now == size;
        size = e ? 0 : now;
        return still && decodedFrames(dir / "got.ts") >= 150;
      }, 30);
      got->terminate();
    }
    EXPECT_TRUE(got->waitFor(std::chrono::seconds(30)));
    EXPECT_GE(decodedFrames(dir / "got.ts"), 150);
    const FileStart s = fileStart(dir / "got.ts");
    EXPECT_TRUE(s.keyWithParameters);
    EXPECT_EQ(s.decodeErrors, "");
    EXPECT_LT(std::fabs(s.picture - s.sound), 1.0 / 25) << s.picture << " s picture, " << s.sound << " s sound";
    fanout.stop();
    letGo(*got);
    fs::remove_all(dir);
  }
}

// The encoder's stream ends under the relays and a new encoder (a restarted engine given the same
// stream) connects to the same addresses: every destination reconnects, as after a drop, and gets the
// new stream from its start. The frame loop says first that the stream was lost; without that word the
// new connection itself ends the old run.
TEST(StreamFanout, AStreamThatBeginsAgainOnANewConnectionReconnectsItsDestination) {
  struct Case {
    bool told;
    const char* reason;
  };
  for (const Case& k : {Case{true, "the video engine stopped"}, Case{false, "the video engine restarted"}}) {
    const LoggedScratch scratchLog("again");
    const fs::path& dir = scratchLog.dir;
    const int port = freePort();
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/k";
    auto first = receiver("flv", url, dir / "first.ts", true);
    ASSERT_TRUE(waitUntil([&] { return systest::listeningOn(SOCK_STREAM, port); }, 20));
    json list = json::array({{{"name", "A"}, {"server", url}}});
    StreamFanout fanout;
    std::string error;
    ASSERT_TRUE(fanout.start(list, "ffmpeg", error)) << error;
    auto enc = encoder(list);
    StatusLog st;
    ASSERT_TRUE(st.untilAllLive(fanout, {"A"}));

    enc->kill();
    enc->wait();
    if (k.told) {
      fanout.loseInput(k.reason);
      EXPECT_TRUE(waitUntil([&] {
        st.take(fanout);
        return st.has("A", "reconnecting");
      }, 20));
      // The destination's stream was finished, so the receiver ends by itself.
      EXPECT_TRUE(first->waitFor(std::chrono::seconds(20)));
    }
    auto second = receiver("flv", url, dir / "second.ts", true);
    ASSERT_TRUE(waitUntil([&] { return systest::listeningOn(SOCK_STREAM, port); }, 20));
    enc = encoder(list);
    EXPECT_TRUE(waitUntil([&] {
      st.take(fanout);
      return st.has("A", "live", true);
    }, 40)) << k.reason;
    const auto a = st.of("A");
    const auto drop = std::find_if(a.begin(), a.end(), [](const RelayStatus& s) { return s.state == "reconnecting"; });
    ASSERT_NE(drop, a.end());
    EXPECT_EQ(drop->detail, k.reason);
    EXPECT_EQ(drop->attempt, 1);
    EXPECT_TRUE(waitUntil([&] { return decodedFrames(dir / "second.ts") > 10; }, 30)) << k.reason;
    EXPECT_NE(readFile(dir / "tavonel.log")
                  .find(std::string("stream: A dropped: ") + k.reason + "; reconnecting when its stream is back (attempt 1)"),
              std::string::npos);
    enc->terminate();
    enc->waitFor(std::chrono::seconds(10));
    fanout.stop();
    for (auto* r : {first.get(), second.get()}) letGo(*r);
    EXPECT_GT(decodedFrames(dir / "first.ts"), 10);
  }
}
