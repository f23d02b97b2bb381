// What the runtime's senders, receivers and finders share: the announcement folder and its files, tokens,
// reading and writing whole messages, the wire's words, and the conversion of UYVY pictures to BGRA.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ndi/runtime/wire.h"

namespace {

uint8_t clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

namespace tvndi {

namespace {

std::string errnoText(int e) { return std::strerror(e); }

// Why a folder cannot hold the announcements: "" when it is a folder of this user that nobody else
// may enter.
std::string privateProblem(const std::string& d, uid_t uid) {
  struct stat st {};
  if (lstat(d.c_str(), &st) != 0) return "it cannot be made (" + errnoText(errno) + ")";
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != uid) return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  if (st.st_mode & 0077) return "other users may open it";
  return {};
}

std::string madePrivate(const std::string& d, uid_t uid) {
  mkdir(d.c_str(), 0700);
  return privateProblem(d, uid);
}

// Whether nobody but this user (or the system) can put something in place of a folder below it.
bool ownFolder(const std::string& d, uid_t uid) {
  struct stat st {};
  return stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_uid == uid || st.st_uid == 0) &&
         (st.st_mode & 0022) == 0;
}

}  // namespace

AnnounceChoice chooseAnnounceFolder(const AnnouncePlaces& p) {
  AnnounceChoice c;
  if (!p.standin.empty()) {
    if (std::string why = madePrivate(p.standin, p.uid); why.empty())
      c.folder = p.standin;
    else
      c.notes.push_back(p.standin + " (TAVONEL_NDI_STANDIN_DIR) cannot hold the announcements: " + why +
                        "; network video is not available");
    return c;
  }
  std::vector<std::string> passed;
  if (!p.runtime.empty() && p.runtime[0] == '/') {
    if (std::string why = privateProblem(p.runtime, p.uid); !why.empty()) {
      passed.push_back("the runtime folder " + p.runtime + " is passed over: " + why);
    } else {
      const std::string d = p.runtime + "/tavonel-ndi";
      if (std::string inner = madePrivate(d, p.uid); inner.empty()) {
        c.folder = d;
        return c;
      } else {
        passed.push_back(d + " cannot hold the announcements: " + inner);
      }
    }
  }
  // No runtime folder of this user: the temporary folder, where another user may have made the name
  // first; then a folder in the home, which nobody else can.
  const std::string tmp = (p.tmp.empty() || p.tmp[0] != '/' ? std::string("/tmp") : p.tmp) + "/tavonel-ndi-" + std::to_string(p.uid);
  std::string why = madePrivate(tmp, p.uid);
  if (why.empty()) {
    c.folder = tmp;
  } else {
    passed.push_back(tmp + " cannot hold the announcements: " + why);
    if (!p.home.empty() && p.home[0] == '/' && ownFolder(p.home, p.uid)) {
      const std::string cache = p.home + "/.cache";
      mkdir(cache.c_str(), 0700);
      // The machine's name keeps computers that share a home apart: the announcements name 127.0.0.1.
      const std::string d = cache + "/tavonel-ndi-" + p.machine;
      if (ownFolder(cache, p.uid) && madePrivate(d, p.uid).empty()) c.folder = d;
    }
  }
  if (passed.empty()) return c;
  std::string note;
  for (const std::string& n : passed) note += (note.empty() ? "" : "; ") + n;
  note += c.folder.empty() ? "; network video is not available" : "; network video announces in " + c.folder + " instead";
  c.notes.push_back(note);
  return c;
}

AnnounceChoice processAnnounceFolder() {
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
  };
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string machine;
  for (const char* c = host; *c; ++c)
    machine.push_back(std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '.' ? *c : '_');
  if (machine.empty()) machine = "localhost";
  return chooseAnnounceFolder({env("TAVONEL_NDI_STANDIN_DIR"), env("XDG_RUNTIME_DIR"), env("TMPDIR"), env("HOME"), machine,
                               geteuid()});
}

// The announcement folder, made 0700 when missing; what it passed over (a folder another user made
// first, one open to others) is told once on standard error; empty when there is none to use.
std::string announceFolder() {
  const AnnounceChoice c = processAnnounceFolder();
  if (!c.notes.empty()) {
    static std::mutex told;
    static std::vector<std::string> toldOf;
    std::lock_guard lk(told);
    for (const std::string& n : c.notes)
      if (std::find(toldOf.begin(), toldOf.end(), n) == toldOf.end()) {
        toldOf.push_back(n);
        std::fprintf(stderr, "tavonel-ndi: %s\n", n.c_str());
      }
  }
  return c.folder;
}

// A sender's token: 32 hexadecimal digits from the system's random source.
std::string makeToken() {
  unsigned char bytes[kTokenChars / 2] = {};
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  const bool got = fd >= 0 && read(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
  if (fd >= 0) close(fd);
  if (!got) return {};
  static const char* hex = "0123456789abcdef";
  std::string t;
  for (unsigned char b : bytes) {
    t += hex[b >> 4];
    t += hex[b & 15];
  }
  return t;
}

bool sameToken(const char* given, const std::string& token) {
  if (token.size() != kTokenChars) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < kTokenChars; ++i) diff |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(token[i]);
  return diff == 0;
}

std::string machineName() {
  if (const char* m = std::getenv("TAVONEL_NDI_STANDIN_MACHINE"); m && m[0]) return m;
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string s = host;
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return s;
}

uint64_t fnv(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

bool writeAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Reads exactly n bytes, looking at `stop` every 100 ms; false at the end of the stream or a stop.
bool readAll(int fd, void* data, size_t n, const std::atomic<bool>& stop, int idleLimitMs) {
  char* p = static_cast<char*>(data);
  int idle = 0;
  while (n > 0) {
    if (stop.load()) return false;
    pollfd pfd{fd, POLLIN, 0};
    int r = poll(&pfd, 1, 100);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) {
      idle += 100;
      if (idleLimitMs >= 0 && idle >= idleLimitMs) return false;
      continue;
    }
    ssize_t got = recv(fd, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    idle = 0;
  }
  return true;
}

// Reads a message body of n bytes into the front of `buf`, which grows (doubling from 64 KiB) only as
// the bytes come and is kept from message to message: a head announcing far more than its sender sends
// costs what was sent, and a stream of pictures costs no allocation once the first have come.
bool readBody(int fd, size_t n, std::vector<char>& buf, const std::atomic<bool>& stop) {
  size_t have = 0;
  while (have < n) {
    const size_t room = std::min(n, std::max(buf.size(), have + std::max<size_t>(have, 64u << 10)));
    if (buf.size() < room) buf.resize(room);
    const size_t step = room - have;
    if (!readAll(fd, buf.data() + have, step, stop)) return false;
    have = room;
  }
  return true;
}

void putWords(std::string& out, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) out.append(reinterpret_cast<const char*>(&w), 4);
}

uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float floatOf(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// BT.709 limited range, as the program's engine writes UYVY.
void uyvyToBgra(const uint8_t* src, int w, int h, uint8_t* dst) {
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * w * 2;
    uint8_t* d = dst + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; x += 2) {
      const int u = s[0] - 128, v = x + 1 < w ? s[2] - 128 : 0;
      for (int k = 0; k < 2 && x + k < w; ++k) {
        const int yy = (s[1 + 2 * k] - 16) * 298;  // k is 1 only when x + 1 < w
        d[0] = clamp8((yy + 541 * u + 128) >> 8);
        d[1] = clamp8((yy - 55 * u - 136 * v + 128) >> 8);
        d[2] = clamp8((yy + 459 * v + 128) >> 8);
        d[3] = 255;
        d += 4;
      }
      s += 4;
    }
  }
}

// ---- announcements -------------------------------------------------------------------------------

std::vector<Announced> readAnnouncements() {
  std::vector<Announced> out;
  const std::string dir = announceFolder();
  if (dir.empty()) return out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string file = e->d_name;
    if (file.size() < 5 || file.compare(file.size() - 4, 4, ".src") != 0) continue;
    const size_t dash = file.rfind('-');
    if (dash == std::string::npos) continue;
    const long pid = std::strtol(file.c_str() + dash + 1, nullptr, 10);
    if (pid <= 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
      unlink((dir + "/" + file).c_str());
      continue;
    }
    int fd = open((dir + "/" + file).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n <= 0) continue;
    std::string text(buf, static_cast<size_t>(n));
    const size_t nl = text.find('\n');
    if (nl == std::string::npos) continue;
    // name, address and token, a line each
    const size_t nl2 = text.find('\n', nl + 1);
    Announced a{text.substr(0, nl), text.substr(nl + 1, nl2 == std::string::npos ? std::string::npos : nl2 - nl - 1),
                nl2 == std::string::npos ? std::string() : text.substr(nl2 + 1)};
    while (!a.url.empty() && (a.url.back() == '\n' || a.url.back() == '\r')) a.url.pop_back();
    while (!a.token.empty() && (a.token.back() == '\n' || a.token.back() == '\r')) a.token.pop_back();
    out.push_back(std::move(a));
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const Announced& a, const Announced& b) { return a.name < b.name; });
  return out;
}

int connectTo(const std::string& url) {
  const size_t colon = url.rfind(':');
  if (colon == std::string::npos) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(std::atoi(url.c_str() + colon + 1)));
  if (inet_pton(AF_INET, url.substr(0, colon).c_str(), &addr.sin_addr) != 1) return -1;
  if (addr.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) return -1;  // this runtime never leaves the computer
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace tvndi
