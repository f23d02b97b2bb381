// A stand-in for the speech server, for the tests of the Whisper client and caption path. It takes the
// server's command line, writes what it was given to its output (the client's log file), listens on
// the given loopback port and answers "/inference" with the text in "<model>.txt" (or "samples=N").
// A file "<model>.mode" picks a misbehaviour: "exit" (ends at start), "silent" (never answers),
// "slow N" (answers after N ms), "500" (answers {"error":"bad audio"}), "404" (on "/"), "inuse" (the
// first start fails as if its port were taken), "crash" (ends when asked to transcribe). It writes
// its process id to "<model>.pid".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A missing file reads as empty text, and the callers count on that: no mode file means normal
// behaviour, and no text file means the sample count is the answer.
std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads four bytes, lowest first: 80 3E 00 00 gives 0x3E80, which is 16000. The cast stops bytes
// from 0x80 up being sign-extended where char is signed. The caller must make sure the bytes
// exist.
uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
uint32_t le16(const std::string& s, size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}

// Quotes, backslashes and newlines are escaped; other characters are copied as they are.
std::string jsonText(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') o += '\\';
    if (c == '\n') {
      o += "\\n";
      continue;
    }
    o += c;
  }
  return o + "\"";
}

// One send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a client that has
// hung up into an error return; without it SIGPIPE would end the whole server.
void sendAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void answer(int fd, int status, const std::string& body) {
  const char* word = status == 200 ? "OK" : status == 404 ? "Not Found" : status == 400 ? "Bad Request" : "Error";
  sendAll(fd, "HTTP/1.1 " + std::to_string(status) + " " + word + "\r\nContent-Type: application/json\r\n"
              "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

// Why the body is not the multipart form the server expects, or empty when it is; `samples` gets the
// number of samples of the WAV.
std::string checkBody(const std::string& contentType, const std::string& body, size_t* samples) {
  // The form is compared byte for byte, so a change to the client's boundary, field order or
  // header spelling has to be made here as well.
  const std::string b = "----TavonelWhisper7d1f";
  if (contentType != "multipart/form-data; boundary=" + b) return "content type " + contentType;
  const std::string head = "--" + b +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"speech.wav\"\r\n"
                           "Content-Type: audio/wav\r\n\r\n";
  if (body.compare(0, head.size(), head) != 0) return "file part";
  const size_t w = head.size();
  // The tag and header checks below read at fixed offsets within these 44 bytes, so this check
  // must come first.
  if (body.size() < w + 44) return "short wav";
  if (body.compare(w, 4, "RIFF") || body.compare(w + 8, 8, "WAVEfmt ") || body.compare(w + 36, 4, "data"))
    return "wav tags";
  const uint32_t data = le32(body, w + 40);
  // The header must describe 16-bit mono PCM at 16000 Hz: 16000 samples of 2 bytes make 32000
  // bytes a second. The RIFF size is the sound plus the 36 header bytes that follow that field.
  if (le32(body, w + 4) != 36 + data || le32(body, w + 16) != 16 || le16(body, w + 20) != 1 ||
      le16(body, w + 22) != 1 || le32(body, w + 24) != 16000 || le32(body, w + 28) != 32000 ||
      le16(body, w + 32) != 2 || le16(body, w + 34) != 16)
    return "wav header";
  std::string tail = "\r\n";
  for (const auto& [k, v] : {std::pair<std::string, std::string>{"response_format", "json"},
                             {"temperature", "0.0"},
                             {"temperature_inc", "0.0"}})
    tail += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
  tail += "--" + b + "--\r\n";
  // Equal total size means nothing may follow the closing boundary. Testing it first also keeps
  // the start position of `compare` inside the body; a position past the end would throw.
  if (body.size() != w + 44 + data + tail.size() || body.compare(w + 44 + data, tail.size(), tail) != 0)
    return "fields";
  *samples = data / 2;
  return {};
}

struct Setup {
  std::string mode;
  int slowMs = 0;
  std::string model;
};

// Handles one connection with one request on its own thread, and closes the socket at the end.
void serve(int fd, const Setup& setup) {
  std::string in;
  char buf[65536];
  size_t headEnd = std::string::npos;
  // The head may arrive in several pieces, and the last piece may already hold the start of the
  // body, which is picked up again further down.
  while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return ::close(fd), void();
    in.append(buf, static_cast<size_t>(n));
  }
  const std::string head = in.substr(0, headEnd);
  // Header names are matched without regard to case. The lowered copy has the same length, so a
  // position found in it is valid in `head`, from which the value is taken with its own case; the
  // boundary comparison needs that.
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto header = [&](const std::string& name) {
    const size_t at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return std::string();
    size_t from = at + 3 + name.size();
    while (from < head.size() && head[from] == ' ') ++from;
    // For the last header `find` gives npos, and `substr` then simply runs to the end of the head.
    return head.substr(from, head.find("\r\n", from) - from);
  };
  const std::string line = head.substr(0, head.find("\r\n"));
  const size_t length = static_cast<size_t>(std::atoll(header("content-length").c_str()));
  // A client that sent this header may hold its body back until it gets the interim reply.
  if (lower.find("\r\nexpect: 100-continue") != std::string::npos) sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  std::string body = in.substr(headEnd + 4);
  // If the client hangs up early the short body is still checked, and fails there.
  while (body.size() < length) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    body.append(buf, static_cast<size_t>(n));
  }
  // The request has been read in full by now, so the client is left waiting for an answer and not
  // stuck in sending.
  if (setup.mode == "silent") {
    std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (line.rfind("GET / ", 0) == 0) {
    answer(fd, setup.mode == "404" ? 404 : 200, setup.mode == "404" ? "{}" : "{\"status\":\"ok\"}");
  } else if (line.rfind("POST /inference ", 0) == 0) {
    size_t samples = 0;
    const std::string why = checkBody(header("content-type"), body, &samples);
    // Logged before the crash and the delay, so the log shows that a request arrived even when no
    // answer follows.
    std::printf("inference %s samples=%zu\n", why.empty() ? "ok" : ("bad " + why).c_str(), samples);
    // Ends the whole process, not just this connection's thread, and without flushing any streams.
    if (setup.mode == "crash") std::_Exit(4);
    if (setup.slowMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(setup.slowMs));
    // A malformed request gets its 400 even in the "500" mode, so that mode cannot hide a client
    // mistake.
    if (!why.empty()) answer(fd, 400, "{\"error\":" + jsonText("bad request: " + why) + "}");
    else if (setup.mode == "500") answer(fd, 500, "{\"error\":\"bad audio\"}");
    else {
      // Read anew for each request, so the answer can be changed while the server runs.
      std::string text = readFile(setup.model + ".txt");
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (text.empty()) text = "samples=" + std::to_string(samples);
      answer(fd, 200, "{\"text\":" + jsonText(text) + "}");
    }
  } else {
    answer(fd, 404, "{\"error\":\"no such route\"}");
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  // Unbuffered output puts every line in the log at once, including those written just before an
  // abrupt end.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  for (int i = 0; i < argc; ++i) std::printf("argv[%d]=%s\n", i, argv[i]);
  // The command line the client must give, item by item.
  const std::vector<std::string> flags = {"-m", "", "--host", "127.0.0.1", "--port", "", "-t", "", "-l", "",
                                          "-ac", "768", "--vad", "-vm", "", "-nt", "-sns", "--no-fallback"};
  // An empty item in the list accepts any value, but the count must match: 18 items and the
  // program name make 19.
  if (argc != static_cast<int>(flags.size()) + 1) {
    std::printf("bad argv: %d items\n", argc);
    return 2;
  }
  for (size_t i = 0; i < flags.size(); ++i)
    if (!flags[i].empty() && flags[i] != argv[i + 1]) {
      std::printf("bad argv: item %zu is %s\n", i + 1, argv[i + 1]);
      return 2;
    }
  Setup setup;
  // The fixed positions hold because the check above has passed: items 1 and 5 of the list are
  // arguments 2 and 6.
  setup.model = argv[2];
  const int port = std::atoi(argv[6]);
  // Written before any misbehaviour is chosen, so a start that fails on purpose leaves its process
  // id too.
  std::ofstream(setup.model + ".pid") << ::getpid() << "\n";
  std::string mode = readFile(setup.model + ".mode");
  while (!mode.empty() && (mode.back() == '\n' || mode.back() == ' ')) mode.pop_back();
  // "slow 250" becomes the mode "slow" with a delay of 250 ms.
  if (mode.rfind("slow ", 0) == 0) {
    setup.slowMs = std::atoi(mode.c_str() + 5);
    mode = "slow";
  }
  setup.mode = mode;
  if (mode == "exit") {
    std::printf("error: failed to load the model\n");
    return 3;
  }
  // The marker file remembers the failed start: the first run writes it and ends, the next finds
  // it and goes on to listen.
  if (mode == "inuse" && readFile(setup.model + ".inuse-done").empty()) {
    std::ofstream(setup.model + ".inuse-done") << "1\n";
    std::printf("error: bind: Address already in use\n");
    return 1;
  }
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A port that is really taken gives the same "error: bind:" beginning and exit code as the
  // "inuse" mode.
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0) {
    std::printf("error: bind: %s\n", std::strerror(errno));
    return 1;
  }
  // Printed only once the socket is listening, so whoever sees this line can connect.
  std::printf("listening on 127.0.0.1:%d\n", port);
  for (;;) {
    const int c = ::accept(s, nullptr, nullptr);
    if (c < 0) continue;
    // Each connection gets its own thread and copy of the setup, so a slow or silent answer does
    // not hold up the others.
    std::thread(serve, c, setup).detach();
  }
}
