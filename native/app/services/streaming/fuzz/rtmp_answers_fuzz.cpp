// Feeds what an RTMP server sends to our RTMP writer over a real connection on 127.0.0.1: the server
// here does the plain handshake, then sends the input as its chunk stream (window and chunk-size
// messages, pings, and the AMF answers to connect, createStream and publish), then ends its side.
// The writer opens, and when the server let it publish, sends a few FLV tags and finishes. Beyond the
// sanitizers it checks that a failure always says why, and that no sentence holds the stream key.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/services/streaming/rtmp_publish.h"
#include "sys/tests/loopback.h"
#include "sys/tests/fuzz_check.h"

namespace {

constexpr const char* kKey = "KEYsecret0123456789";
constexpr size_t kHandshake = 1536;

void check(bool ok, const char* what) { systest::fuzzCheck("rtmp_answers_fuzz", ok, what); }

// S0, S1 and S2 right after C0 and C1; then the input as the server's chunk stream, and the end of
// the server's side, after which what the writer still sends is read to its end.
systest::InputServer& server() {
  static systest::InputServer* s = new systest::InputServer([](int fd, const std::string& input) {
    if (!systest::readAndDrop(fd, 1 + kHandshake) || !systest::sendEverything(fd, "\x03" + std::string(2 * kHandshake, '\0')) ||
        !systest::sendEverything(fd, input))
      return;
    ::shutdown(fd, SHUT_WR);
    char drain[4096];
    while (::recv(fd, drain, sizeof drain, 0) > 0) {
    }
  });
  return *s;
}

// An FLV file header and one small video tag with its tag size.
std::string smallFlv() {
  std::string f("FLV\x01\x01\x00\x00\x00\x09\x00\x00\x00\x00", 13);
  const std::string body("\x17\x00\x00\x00\x00\x01\x02\x03", 8);
  f += std::string("\x09\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00", 11) + body;
  f += std::string("\x00\x00\x00\x13", 4);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  systest::InputServer& s = server();
  s.setInput(std::string(reinterpret_cast<const char*>(data), size));
  tavonel::streaming::RtmpPublisher p([] { return false; });
  const bool opened = p.open("rtmp://127.0.0.1:" + std::to_string(s.port()) + "/live", kKey);
  if (opened) {
    const std::string flv = smallFlv();
    if (p.write(reinterpret_cast<const uint8_t*>(flv.data()), flv.size()) && p.flush()) p.finish();
  }
  if (!opened) check(!p.error().empty(), "a failed open says why");
  check(p.error().find(kKey) == std::string::npos, "no sentence holds the stream key");
  p.close();
  return 0;
}
