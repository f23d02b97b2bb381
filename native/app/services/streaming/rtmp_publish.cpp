/*
 * Publishes one FLV stream to an RTMP or RTMPS server over a non-blocking socket. Opening
 * connects, starts TLS for rtmps, exchanges the handshake and then the commands that lead to
 * publishing; after that, written FLV bytes are cut into tags, wrapped in RTMP chunks and gathered
 * in out_ until they are sent. Bytes from the server collect in in_, are parsed into messages, and
 * either set the flags the opening waits on or queue answers in out_. The first failure is kept in
 * error_ and makes later writes and flushes fail. Waits are made in short slices so that the
 * interruption callback is asked often.
 */
#include "app/services/streaming/rtmp_publish.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

extern "C" {
#include <libavutil/error.h>
}

#include "app/net/tls_client.h"
#include "app/shell/helpers.h"
#include "app/shell/text.h"

namespace tavonel::streaming {

namespace {

// Chunk stream ids. They must stay between 2 and 63: queueMessage writes them into a single header
// byte, where 0 and 1 announce the longer id forms.
constexpr uint32_t kCommandStream = 3, kAudioStream = 4, kDataStream = 5, kVideoStream = 6, kPublishStream = 8;
// The size of each of the handshake blocks C1, S1, C2 and S2; C0 and S0 are one byte more in
// front.
constexpr size_t kHandshakeBytes = 1536;

// Bytes go through uint8_t because char may be signed, and 0xFF would then spread its sign over
// the higher bits. The bytes 01 02 03 give 66051. The caller makes sure the three bytes exist.
uint32_t be24(const char* p) {
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  return (uint32_t(u[0]) << 16) | (uint32_t(u[1]) << 8) | u[2];
}
uint32_t be32(const char* p) {
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}
// Writes the lowest `bytes` bytes of v, highest first: 1536 in 3 bytes is 00 06 00. Higher bits
// are dropped without notice.
void putBe(std::string& out, uint32_t v, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// AMF0, as far as the commands of a publisher need it.
void amfString(std::string& out, const std::string& s) {
  out += '\x02';
  // The length field has 2 bytes, so the text must be shorter than 65,536 bytes.
  putBe(out, static_cast<uint32_t>(s.size()), 2);
  out += s;
}
void amfNumber(std::string& out, double v) {
  out += '\x00';
  uint64_t bits;
  // The bits of the double are copied as they are and sent highest byte first: 1.0 becomes 3F F0
  // and six zero bytes.
  std::memcpy(&bits, &v, sizeof bits);
  for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((bits >> shift) & 0xFF);
}
void amfNull(std::string& out) { out += '\x05'; }
// A key inside an object has a length but no type marker, unlike a string value.
void amfKey(std::string& out, const std::string& key) {
  putBe(out, static_cast<uint32_t>(key.size()), 2);
  out += key;
}
// An object ends with an empty key followed by the end marker 9. The explicit length 3 is needed
// because the text begins with zero bytes.
void amfObjectEnd(std::string& out) { out += std::string("\x00\x00\x09", 3); }
// The start of every command after connect: its name, its transaction and a null command object.
std::string amfCommand(const std::string& name, double transaction) {
  std::string out;
  amfString(out, name);
  amfNumber(out, transaction);
  amfNull(out);
  return out;
}

// A value's members are a struct of their own, named after the value is complete: a pair holding the
// value it is a member of does not compile with every standard library (clang's checks of pair).
struct AmfField;
// One decoded AMF0 value. `number` also carries a Boolean as 0 or 1, and `fields` is filled for
// objects and keyed arrays; `kind` says which member counts.
struct AmfValue {
  enum Kind { Number, Boolean, String, Object, Null, Other } kind = Other;
  double number = 0;
  std::string text;
  std::vector<AmfField> fields;
  std::string field(const std::string& name) const;
};
struct AmfField {
  std::string name;
  AmfValue value;
};

// Gives text members only: a member that is missing or holds another type reads as empty.
std::string AmfValue::field(const std::string& name) const {
  for (const AmfField& f : fields)
    if (f.name == name && f.value.kind == String) return f.value.text;
  return {};
}

// One value from `at`; false when the bytes end early or hold something a command never carries.
bool amfRead(const std::string& in, size_t& at, AmfValue& v, int depth = 0) {
  // The depth limit bounds the recursion, so deeply nested input from a server ends in a refusal
  // instead of using up the stack.
  if (at >= in.size() || depth > 8) return false;
  const uint8_t marker = static_cast<uint8_t>(in[at++]);
  // The subtraction cannot wrap, because `at` never passes the end of `in`; comparing this way
  // also avoids an overflow of at + n.
  const auto need = [&](size_t n) { return in.size() - at >= n; };
  // Reads key and value pairs until the empty key. Keyed arrays use it as well, as they end in the
  // same way.
  const auto readFields = [&]() {
    for (;;) {
      if (!need(2)) return false;
      const size_t len = (uint8_t(in[at]) << 8) | uint8_t(in[at + 1]);
      at += 2;
      if (!need(len)) return false;
      std::string key = in.substr(at, len);
      at += len;
      if (len == 0) {
        if (!need(1) || in[at] != '\x09') return false;
        ++at;
        return true;
      }
      AmfValue value;
      if (!amfRead(in, at, value, depth + 1)) return false;
      v.fields.push_back({std::move(key), std::move(value)});
    }
  };
  switch (marker) {
    case 0x00: {
      if (!need(8)) return false;
      uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits = (bits << 8) | uint8_t(in[at + i]);
      std::memcpy(&v.number, &bits, sizeof bits);
      at += 8;
      v.kind = AmfValue::Number;
      return true;
    }
    case 0x01:
      if (!need(1)) return false;
      v.kind = AmfValue::Boolean;
      v.number = in[at++] ? 1 : 0;
      return true;
    case 0x02:
    case 0x0C: {
      // The long string differs from the ordinary one only in its length field: 4 bytes instead of
      // 2.
      const size_t width = marker == 0x02 ? 2 : 4;
      if (!need(width)) return false;
      size_t len = 0;
      for (size_t i = 0; i < width; ++i) len = (len << 8) | uint8_t(in[at + i]);
      at += width;
      if (!need(len)) return false;
      v.kind = AmfValue::String;
      v.text = in.substr(at, len);
      at += len;
      return true;
    }
    case 0x03:
      v.kind = AmfValue::Object;
      return readFields();
    case 0x08:
      // The 4 bytes skipped are the array's stated count. It is not needed, since the end marker
      // closes the list.
      if (!need(4)) return false;
      at += 4;
      v.kind = AmfValue::Object;
      return readFields();
    case 0x05:
    case 0x06:
      v.kind = AmfValue::Null;
      return true;
    case 0x0A: {
      if (!need(4)) return false;
      const uint32_t count = be32(in.data() + at);
      at += 4;
      // The items are read only to step over them; their contents are dropped. A count larger than
      // the data ends when the bytes run out, because each item takes at least one.
      for (uint32_t i = 0; i < count; ++i) {
        AmfValue item;
        if (!amfRead(in, at, item, depth + 1)) return false;
      }
      v.kind = AmfValue::Other;
      return true;
    }
    case 0x0B:
      // A date: 8 bytes of time and 2 of time zone, skipped.
      if (!need(10)) return false;
      at += 10;
      v.kind = AmfValue::Other;
      return true;
    default:
      return false;
  }
}

std::string lastSystemError(int code) { return std::strerror(code); }

// Why a secure read or write failed, in words: a library error says its own reason (an end of the
// connection without its closing message reads as the end it is); an error of the system its text. Never
// the "Success" of an errno nothing set.
std::string tlsFailure(int sslError, int systemError) {
  if (sslError == SSL_ERROR_ZERO_RETURN) return "End of file";
  if (sslError == SSL_ERROR_SYSCALL) return systemError ? lastSystemError(systemError) : "End of file";
  // Peeked at, not taken: the callers clear the queue once the text is made.
  const unsigned long code = ERR_peek_last_error();
  if (code != 0 && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
    return "End of file (the server closed the secure connection)";
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  return std::string("the secure connection failed") + (reason ? std::string(" (") + reason + ")" : "");
}

}  // namespace

bool rtmpTargetOf(const std::string& url, RtmpTarget& target) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  const std::string kind = lowerAscii(url.substr(0, scheme));
  if (kind != "rtmp" && kind != "rtmps") return false;
  const size_t hostAt = scheme + 3, slash = url.find('/', hostAt);
  if (slash == std::string::npos) return false;
  const std::string authority = url.substr(hostAt, slash - hostAt);
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  RtmpTarget t;
  t.secure = kind == "rtmps";
  t.port = t.secure ? "443" : "1935";
  if (authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    t.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      t.port = authority.substr(close + 2);
    }
  } else {
    const size_t colon = authority.find(':');
    t.host = authority.substr(0, colon);
    if (colon != std::string::npos) t.port = authority.substr(colon + 1);
  }
  t.app = url.substr(slash + 1);
  if (t.host.empty() || t.port.empty() || t.port.find_first_not_of("0123456789") != std::string::npos || t.app.empty())
    return false;
  t.tcUrl = url;
  // Assigned only after every check, so a refused address leaves the caller's target as it was.
  target = std::move(t);
  return true;
}

RtmpPublisher::RtmpPublisher(std::function<bool()> interrupted) : interrupted_(std::move(interrupted)) {}

RtmpPublisher::~RtmpPublisher() { close(); }

// May be called repeatedly. The TLS objects go before the socket they use, and nothing is sent to
// the server here: taking leave of it is finish()'s work.
void RtmpPublisher::close() {
  if (ssl_) SSL_free(ssl_);
  ssl_ = nullptr;
  if (ctx_) SSL_CTX_free(ctx_);
  ctx_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  publishing_ = false;
}

// Keeps the first reason, which is nearest to the cause; later failures that follow from it do not
// replace it. It returns false so that callers can return its result directly.
bool RtmpPublisher::fail(const std::string& why) {
  if (error_.empty()) error_ = withoutName(why);
  return false;
}

// A server's own words may name the stream; its name is the key, which no line may show.
std::string RtmpPublisher::withoutName(const std::string& text) const {
  if (streamName_.empty()) return text;
  std::string out = text;
  // The replacement is a 3-byte ellipsis, and the search goes on behind it. It therefore cannot
  // match what was just inserted, and the loop ends even for a very short name.
  for (size_t at = out.find(streamName_); at != std::string::npos; at = out.find(streamName_, at + 3))
    out.replace(at, streamName_.size(), "\xE2\x80\xA6");
  return out;
}

// One slice of waiting, at most 100 ms. True does not mean that the socket is ready: a timeout or
// a signal returns true as well, so callers try again and keep their own time limit. False means
// an interruption or a failed poll, with the reason recorded.
bool RtmpPublisher::waitSocket(short events) {
  if (interrupted_ && interrupted_()) return fail("Immediate exit requested");
  pollfd p{fd_, events, 0};
  const int r = ::poll(&p, 1, 100);
  if (r < 0 && errno != EINTR) return fail(lastSystemError(errno));
  if (interrupted_ && interrupted_()) return fail("Immediate exit requested");
  return true;
}

// Tries the resolved addresses in turn, each with its own time limit, and keeps the first that
// connects. If none does, the reason of the last one tried is reported.
bool RtmpPublisher::connectTcp(const RtmpTarget& target) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int r = ::getaddrinfo(target.host.c_str(), target.port.c_str(), &hints, &found); r != 0 || !found)
    return fail("could not resolve " + target.host + ": " + (r == EAI_SYSTEM ? lastSystemError(errno) : gai_strerror(r)));
  std::string why = "Connection refused";
  for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
    const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (s < 0) {
      why = lastSystemError(errno);
      continue;
    }
    // Set before the connection stands because waitSocket polls fd_; a failed attempt puts it back
    // to -1, which also lets the loop go on to the next address.
    fd_ = s;
    int err = ::connect(s, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (err == EINPROGRESS || err == EINTR) {
      const double until = steadyClockMs() + kIoTimeoutMs;
      // Stands as the result unless the socket reports one before the time is up.
      err = ETIMEDOUT;
      while (steadyClockMs() < until) {
        if (!waitSocket(POLLOUT)) {
          ::freeaddrinfo(found);
          return false;
        }
        // waitSocket does not tell readiness from a timeout, so the socket is asked again without
        // waiting.
        pollfd p{s, POLLOUT, 0};
        if (::poll(&p, 1, 0) == 1) {
          socklen_t len = sizeof err;
          // A connect that failed makes the socket writable too; only SO_ERROR tells whether it
          // succeeded.
          if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
          break;
        }
      }
    }
    if (err != 0) {
      why = lastSystemError(err);
      ::close(s);
      fd_ = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd_ < 0) return fail(why);
  // Small commands and answers go out at once instead of waiting for more data to fill a packet.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

// Runs the TLS handshake on the connected socket within one overall time limit. Since the socket
// does not block, SSL_connect is repeated each time the direction it asked for may be ready.
bool RtmpPublisher::startTls(const std::string& host) {
  ctx_ = net::newVerifyingClientContext();
  ssl_ = ctx_ ? SSL_new(ctx_) : nullptr;
  if (!ssl_) return fail("TLS could not start");
  SSL_set_fd(ssl_, fd_);
  // Partial writes let SSL_write report what it has taken so far, which sendAll counts on; the
  // second mode allows a write to be repeated from another buffer address.
  SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  net::expectPeer(ssl_, host);
  const double until = steadyClockMs() + kIoTimeoutMs;
  for (;;) {
    // SSL_get_error also looks at the thread's error queue, so an old entry left there would make
    // a simple "try again" look like a failure.
    ERR_clear_error();
    const int r = SSL_connect(ssl_);
    if (r == 1) break;
    const int e = SSL_get_error(ssl_, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
      const long verify = SSL_get_verify_result(ssl_);
      const unsigned long code = ERR_get_error();
      std::string why = "TLS handshake failed";
      // The certificate's own verdict is preferred, because the library error only says in general
      // that verification failed.
      if (verify != X509_V_OK) why += ": certificate " + std::string(X509_verify_cert_error_string(verify));
      else if (code != 0) why += std::string(": ") + ERR_reason_error_string(code);
      ERR_clear_error();
      return fail(why);
    }
    if (steadyClockMs() > until) return fail("TLS handshake timed out");
    if (!waitSocket(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT)) return false;
  }
  if (SSL_get_verify_result(ssl_) != X509_V_OK) return fail("TLS handshake failed: the certificate was not verified");
  return true;
}

// Returns the number of bytes taken, 0 when the connection takes nothing just now, or -1 after
// recording the failure. TLS may need to read before it can write; wantRead then tells sendAll
// which direction to wait for.
long RtmpPublisher::sendSome(const char* data, size_t size, bool& wantRead) {
  wantRead = false;
  if (ssl_) {
    ERR_clear_error();
    // SSL_write takes an int, so one call is offered 1 GiB at most; sendAll comes back for the
    // rest.
    const int r = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(size, 1 << 30)));
    if (r > 0) return r;
    const int e = SSL_get_error(ssl_, r);
    if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
      wantRead = e == SSL_ERROR_WANT_READ;
      return 0;
    }
    // Saved first, as building the message may change errno.
    const int systemError = errno;
    fail(e == SSL_ERROR_SYSCALL && !systemError ? std::string("Connection reset by peer (TLS)") : tlsFailure(e, systemError));
    ERR_clear_error();
    return -1;
  }
  // MSG_NOSIGNAL turns a write to a closed connection into an error here instead of a SIGPIPE that
  // would end the process.
  const ssize_t r = ::send(fd_, data, size, MSG_NOSIGNAL);
  if (r >= 0) return r;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  fail(lastSystemError(errno));
  return -1;
}

// Like sendSome, but it hands the reason back in `why` instead of recording it: readAvailable must
// first handle the bytes that came before the end, since a server's refusal there explains more
// than "End of file".
long RtmpPublisher::readSome(char* data, size_t size, bool& wantRead, std::string& why) {
  wantRead = true;
  if (ssl_) {
    ERR_clear_error();
    const int r = SSL_read(ssl_, data, static_cast<int>(size));
    if (r > 0) return r;
    const int e = SSL_get_error(ssl_, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      wantRead = e == SSL_ERROR_WANT_READ;
      return 0;
    }
    why = tlsFailure(e, errno);
    ERR_clear_error();
    return -1;
  }
  const ssize_t r = ::recv(fd_, data, size, 0);
  if (r > 0) return r;
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  why = r == 0 ? "End of file" : lastSystemError(errno);
  return -1;
}

// Sends everything or fails. The time limit counts from the last byte taken, so a slow server is
// tolerated as long as it keeps accepting something.
bool RtmpPublisher::sendAll(const std::string& bytes) {
  size_t at = 0;
  double progress = steadyClockMs();
  while (at < bytes.size()) {
    bool wantRead = false;
    const long n = sendSome(bytes.data() + at, bytes.size() - at, wantRead);
    if (n < 0) return false;
    if (n > 0) {
      at += static_cast<size_t>(n);
      progress = steadyClockMs();
      continue;
    }
    if (steadyClockMs() - progress > kIoTimeoutMs) return fail("Connection timed out (the server took nothing for 15 s)");
    // While the server takes nothing, what it says is still read: a server may wait for an answer.
    const short events = ssl_ ? (wantRead ? POLLIN : POLLOUT) : (chunking_ ? POLLIN | POLLOUT : POLLOUT);
    if (!waitSocket(events)) return false;
    // Reading waits until chunking_ is set: before that, incoming bytes belong to the handshake,
    // which fill() collects. Answers queued by readAvailable land in out_, not in `bytes`, so they
    // cannot cut into a chunk that is half sent.
    if (!ssl_ && chunking_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) == 1 && !readAvailable()) return false;
    }
  }
  return true;
}

// Waits until in_ holds `bytes` bytes in total, counting what is already there. It reads no
// further than that, so whatever follows the handshake stays in the connection for readAvailable.
bool RtmpPublisher::fill(size_t bytes) {
  double progress = steadyClockMs();
  char buf[4096];
  while (in_.size() < bytes) {
    bool wantRead = true;
    std::string why;
    const long n = readSome(buf, std::min(sizeof buf, bytes - in_.size()), wantRead, why);
    if (n < 0) return fail(why);
    if (n > 0) {
      in_.append(buf, static_cast<size_t>(n));
      bytesIn_ += static_cast<uint64_t>(n);
      progress = steadyClockMs();
      continue;
    }
    if (steadyClockMs() - progress > kIoTimeoutMs) return fail("Connection timed out (no handshake from the server)");
    if (!waitSocket(wantRead ? POLLIN : POLLOUT)) return false;
  }
  return true;
}

// What has arrived, read without waiting, and handled; answers are queued in out_. What came before
// the server closed is handled first: its last words say why.
bool RtmpPublisher::readAvailable() {
  char buf[16384];
  std::string closed;
  // At most 64 reads of 16 KiB, 1 MiB in all, so a server that sends without pause cannot hold
  // back the outgoing media.
  for (int round = 0; round < 64; ++round) {
    bool wantRead = true;
    const long n = readSome(buf, sizeof buf, wantRead, closed);
    if (n <= 0) break;
    in_.append(buf, static_cast<size_t>(n));
    bytesIn_ += static_cast<uint64_t>(n);
  }
  if (!handleInbound()) return false;
  if (!closed.empty()) return fail(closed);
  // Once a window's worth of bytes has come in since the last acknowledgement, the server is told
  // the running total. The message has room for 32 bits, so the total sent wraps around there,
  // while bytesIn_ itself does not.
  if (serverWindow_ > 0 && bytesIn_ - ackedAt_ >= serverWindow_) {
    std::string ack;
    putBe(ack, static_cast<uint32_t>(bytesIn_), 4);
    queueControl(3, ack);
    ackedAt_ = bytesIn_;
  }
  return error_.empty();
}

// Exchanges the fixed-size blocks that come before any RTMP message: C0 and C1 out, S0 and S1 in,
// C2 out, S2 in. On success in_ holds nothing of the handshake and chunk parsing may begin.
bool RtmpPublisher::handshake() {
  std::string hello(1 + kHandshakeBytes, '\0');
  // C0 is the protocol version. C1 follows with 4 bytes of time and 4 zero bytes, all left at 0,
  // and random filling from index 9 on.
  hello[0] = 3;
  std::mt19937 random(std::random_device{}());
  for (size_t i = 9; i < hello.size(); ++i) hello[i] = static_cast<char>(random());
  // A server that answers the connection (its TLS included) but not the handshake is not an RTMP
  // server, or not one at that address: the sentence says so, with the reason the wait ended.
  const auto unanswered = [this] {
    if (error_ != "Immediate exit requested") error_ = "the server did not answer the RTMP handshake (" + error_ + ")";
    return false;
  };
  if (!sendAll(hello) || !fill(1 + kHandshakeBytes)) return unanswered();
  if (in_[0] != 3) return fail("the server does not speak RTMP (handshake version " + std::to_string(uint8_t(in_[0])) + ")");
  // C2 echoes S1 and goes as soon as S1 is here, for servers that send S2 only then; S2 (our C1
  // echoed) is taken as it comes, as servers fill it in different ways.
  if (!sendAll(in_.substr(1, kHandshakeBytes)) || !fill(1 + 2 * kHandshakeBytes)) return unanswered();
  // S0, S1 and S2 make 1 + 2 * 1536 = 3073 bytes; what remains afterwards has to start at a chunk
  // header.
  in_.erase(0, 1 + 2 * kHandshakeBytes);
  chunking_ = true;
  return true;
}

// Sends what is queued and handles incoming messages until done() holds. The handlers set the
// flags that done() tests and may queue answers, which go out at the start of the next turn. Any
// byte from the server restarts the time limit, so it measures silence, not the whole wait.
bool RtmpPublisher::waitFor(const std::function<bool()>& done, const char* what) {
  double progress = steadyClockMs();
  for (;;) {
    if (!out_.empty()) {
      const std::string bytes = std::move(out_);
      out_.clear();
      if (!sendAll(bytes)) return false;
    }
    if (!error_.empty()) return false;
    if (done()) return true;
    if (steadyClockMs() - progress > kIoTimeoutMs) return fail(std::string("Connection timed out (no answer to ") + what + ")");
    // Bytes that TLS has already decrypted no longer show on the socket; polling then would wait
    // for data that is already here.
    if (!ssl_ || SSL_pending(ssl_) == 0)
      if (!waitSocket(POLLIN)) return false;
    const uint64_t before = bytesIn_;
    if (!readAvailable()) return false;
    if (bytesIn_ != before) progress = steadyClockMs();
  }
}

// Brings a connection up to the point where media may be written. Each step needs the one before:
// the server answers createStream only on an accepted connect, and publish goes out on the stream
// number that createStream returned. On false, error_ holds the reason.
bool RtmpPublisher::open(const std::string& url, const std::string& streamName) {
  close();
  error_.clear();
  streamName_ = streamName;
  RtmpTarget target;
  if (!rtmpTargetOf(url, target)) return fail("not an RTMP address this relay publishes to");
  if (!connectTcp(target)) return false;
  if (target.secure && !startTls(target.host)) return false;
  if (!handshake()) return false;

  std::string connect;
  amfString(connect, "connect");
  // Remembered so that handleCommand can match the server's "_result" or "_error" to this request.
  connectTxn_ = ++transactions_;
  amfNumber(connect, connectTxn_);
  connect += '\x03';
  for (const auto& [key, value] : {std::pair<const char*, std::string>{"app", target.app},
                                   {"type", "nonprivate"},
                                   {"flashVer", "FMLE/3.0 (compatible; Tavonel)"},
                                   {"tcUrl", target.tcUrl}}) {
    amfKey(connect, key);
    amfString(connect, value);
  }
  amfObjectEnd(connect);
  queueCommand(kCommandStream, 0, connect);
  if (!waitFor([this] { return connected_; }, "connect")) return false;

  // Large chunks from here on: the media goes out in few pieces.
  std::string size;
  putBe(size, kChunkSize, 4);
  queueControl(1, size);
  // Changed only after the announcement is queued. queueMessage cuts messages while queueing, so
  // anything queued earlier keeps the old chunk size and the server reads each part with the right
  // one.
  outChunkSize_ = kChunkSize;
  // Some servers expect these two before a publish. Their answers are not waited for.
  for (const char* name : {"releaseStream", "FCPublish"}) {
    std::string c = amfCommand(name, ++transactions_);
    amfString(c, streamName_);
    queueCommand(kCommandStream, 0, c);
  }
  createTxn_ = ++transactions_;
  const std::string create = amfCommand("createStream", createTxn_);
  queueCommand(kCommandStream, 0, create);
  if (!waitFor([this] { return created_; }, "createStream")) return false;

  std::string publish = amfCommand("publish", ++transactions_);
  amfString(publish, streamName_);
  amfString(publish, "live");
  queueCommand(kPublishStream, streamId_, publish);
  return waitFor([this] { return publishing_; }, "publish");
}

// Takes every complete chunk out of in_ and hands on each message whose last chunk has come. `p`
// reads ahead and `at` moves only after a whole chunk, so an incomplete one stays in in_ and is
// parsed again from its first byte when more has arrived.
bool RtmpPublisher::handleInbound() {
  size_t at = 0;
  // Header sizes by format: 0 carries everything, 1 leaves out the stream id, 2 has only a time
  // delta, and 3 takes all from the previous chunk of the same chunk stream.
  static const size_t kHeaderBytes[] = {11, 7, 3, 0};
  while (error_.empty()) {
    size_t p = at;
    const auto have = [&](size_t n) { return in_.size() - p >= n; };
    if (!have(1)) break;
    // The top two bits are the format and the rest is the chunk stream id: 0x43 is format 1 on id
    // 3.
    const uint8_t first = static_cast<uint8_t>(in_[p++]);
    const int format = first >> 6;
    uint32_t id = first & 0x3F;
    if (id == 0) {
      if (!have(1)) break;
      id = 64 + uint8_t(in_[p++]);
    } else if (id == 1) {
      if (!have(2)) break;
      id = 64 + uint8_t(in_[p]) + 256u * uint8_t(in_[p + 1]);
      p += 2;
    }
    if (!have(kHeaderBytes[format])) break;
    // What the shorter header formats leave out comes from here. Until the whole chunk is known to
    // be present, the record is only read; changing it earlier would apply a time delta twice when
    // the chunk is parsed again.
    InStream& s = inStreams_[id];
    const uint32_t stamp = format <= 2 ? be24(in_.data() + p) : 0;
    const uint32_t length = format <= 1 ? be24(in_.data() + p + 3) : s.length;
    const uint8_t type = format <= 1 ? static_cast<uint8_t>(in_[p + 6]) : s.type;
    uint32_t streamId = s.streamId;
    if (format == 0) std::memcpy(&streamId, in_.data() + p + 7, 4);  // little-endian on the wire, as here
    p += kHeaderBytes[format];
    // 0xFFFFFF in the 3-byte field means that the real value follows in 4 bytes. A format 3 chunk
    // has no such field, so it follows the chunk before it.
    const bool extended = format <= 2 ? stamp == 0xFFFFFF : s.extended;
    uint32_t extendedStamp = 0;
    if (extended) {
      if (!have(4)) break;
      extendedStamp = be32(in_.data() + p);
      p += 4;
    }
    const size_t started = format == 3 ? s.body.size() : 0;
    // With a chunk size of 128, a message of 300 bytes arrives as 128, 128 and 44. The inner min
    // keeps the subtraction from going below zero.
    const size_t take = std::min<size_t>(inChunkSize_, length - std::min<size_t>(length, started));
    if (!have(take)) break;
    const uint32_t value = extended ? extendedStamp : stamp;
    if (format == 0) {
      s.timestamp = value;
      s.delta = 0;
    } else if (format <= 2) {
      s.delta = value;
      s.timestamp += value;
    } else if (s.body.empty()) {
      s.timestamp += s.delta;
    }
    // Formats 0 to 2 start a message anew, so a half-collected one on this chunk stream is
    // dropped.
    if (format <= 2) s.body.clear();
    s.length = length;
    s.type = type;
    s.streamId = streamId;
    s.extended = extended;
    s.body.append(in_, p, take);
    p += take;
    at = p;
    // A message of length 0 is complete at once and is handed on with an empty body.
    if (s.body.size() >= s.length) {
      handleMessage(s);
      s.body.clear();
    }
  }
  in_.erase(0, at);
  return error_.empty();
}

// Acts on one complete message: the protocol's control messages directly, commands through
// handleCommand. Other types, media among them, are ignored. Bodies too short for their type are
// passed over.
void RtmpPublisher::handleMessage(const InStream& m) {
  const std::string& b = m.body;
  switch (m.type) {
    case 1:  // Set Chunk Size
      if (b.size() >= 4) inChunkSize_ = be32(b.data()) & 0x7FFFFFFF;
      // With size 0 no chunk would carry any body, and no message with content would ever be
      // complete.
      if (inChunkSize_ == 0) fail("the server sent a chunk size of 0");
      break;
    case 2:  // Abort Message
      if (b.size() >= 4) inStreams_[be32(b.data())].body.clear();
      break;
    case 4:  // User Control: a ping is answered with its time stamp
      if (b.size() >= 6 && uint8_t(b[0]) == 0 && uint8_t(b[1]) == 6) queueControl(4, std::string("\x00\x07", 2) + b.substr(2, 4));
      break;
    case 5:  // Window Acknowledgement Size: how often the server wants to hear what arrived
      if (b.size() >= 4) serverWindow_ = be32(b.data());
      break;
    case 6:  // Set Peer Bandwidth: answered with our window, as the protocol asks
      if (b.size() >= 4 && be32(b.data()) != windowSent_) {
        windowSent_ = be32(b.data());
        queueControl(5, b.substr(0, 4));
      }
      break;
    case 17:  // an AMF3 command is an AMF0 one behind a format byte
      if (!b.empty()) handleCommand(b.substr(1));
      break;
    case 20:
      handleCommand(b);
      break;
    default:
      break;
  }
}

// Reads a command as a list of AMF values: name, transaction number, then its arguments. Decoding
// stops at the first value that cannot be read and works with what came before it. The results are
// the flags waitFor watches, or a recorded failure.
void RtmpPublisher::handleCommand(const std::string& body) {
  size_t at = 0;
  std::vector<AmfValue> values;
  for (AmfValue v; at < body.size() && values.size() < 6 && amfRead(body, at, v); v = AmfValue{}) values.push_back(std::move(v));
  if (values.empty() || values[0].kind != AmfValue::String) return;
  const std::string& name = values[0].text;
  // -1 stands for a command without a transaction number.
  const double txn = values.size() > 1 && values[1].kind == AmfValue::Number ? values[1].number : -1;
  const AmfValue* info = nullptr;
  // The first object after the transaction holds the details; a null command object has another
  // kind and is stepped over.
  for (size_t i = 2; i < values.size() && !info; ++i)
    if (values[i].kind == AmfValue::Object) info = &values[i];
  const auto said = [&]() {
    if (!info) return std::string("no reason given");
    std::string code = info->field("code"), description = info->field("description");
    if (code.empty()) code = "no code";
    return description.empty() ? code : code + " (" + description + ")";
  };
  if (name == "_result") {
    if (txn == connectTxn_) connected_ = true;
    if (txn == createTxn_) {
      // The stream's number goes into every media message header: a number no header can carry (not
      // whole, negative, beyond 32 bits, not a number) ends the connection instead of publishing on it.
      bool usable = false;
      for (size_t i = 2; i < values.size(); ++i)
        if (values[i].kind == AmfValue::Number) {
          // 1.0 becomes stream 1; 1.5, -1 and 4294967296 are refused, and so is NaN, because every
          // comparison with it is false. The range is tested before the cast, which is undefined
          // for a value that does not fit.
          const double n = values[i].number;
          usable = n >= 0 && n <= 4294967295.0 && n == std::floor(n);
          if (usable) streamId_ = static_cast<uint32_t>(n);
        }
      if (!usable) {
        fail("the server's createStream answer named no usable stream");
        return;
      }
      created_ = true;
    }
  } else if (name == "_error") {
    // A refused releaseStream or FCPublish is common and harmless; the publish says what counts.
    if (txn == connectTxn_) fail("the server turned the connection request down: " + said());
    else if (txn == createTxn_) fail("the server turned createStream down: " + said());
  } else if (name == "onStatus") {
    const std::string code = info ? info->field("code") : std::string();
    const std::string level = info ? info->field("level") : std::string();
    if (code == "NetStream.Publish.Start") publishing_ = true;
    else if (level == "error" || code.find("Failed") != std::string::npos || code.find("BadName") != std::string::npos ||
             code.find("Rejected") != std::string::npos)
      // The code alone: it says what happened, and a server's description may hold words that would
      // make the refusal read as a network fault.
      fail("the server did not take the stream: " + (code.empty() ? std::string("no code") : code));
  } else if (name == "close") {
    fail("the server closed the stream: End of file");
  }
}

// Cuts one message into chunks at the end of out_. The first chunk has the full header with an
// absolute time, and the others a single format 3 byte: with a chunk size of 4096, a message of
// 10,000 bytes becomes 4096, 4096 and 1808. The data is copied, so the caller may reuse its buffer
// at once.
void RtmpPublisher::queueMessage(uint32_t chunkStream, uint8_t type, uint32_t streamId, uint32_t timestamp,
                                 const char* data, size_t size) {
  // The 3-byte field is full at 16,777,215 ms, about 4 hours 40 minutes into a stream; from then
  // on the time goes into 4 extra bytes.
  const bool extended = timestamp >= 0xFFFFFF;
  size_t at = 0;
  bool first = true;
  // The body runs at least once, so that a message without data still sends its header.
  do {
    if (first) {
      out_ += static_cast<char>(chunkStream);
      putBe(out_, extended ? 0xFFFFFF : timestamp, 3);
      putBe(out_, static_cast<uint32_t>(size), 3);
      out_ += static_cast<char>(type);
      // The stream id is the one field written lowest byte first.
      for (int i = 0; i < 4; ++i) out_ += static_cast<char>((streamId >> (8 * i)) & 0xFF);
    } else {
      out_ += static_cast<char>(0xC0 | chunkStream);
    }
    // Repeated after every chunk header of the message, the short ones included, as handleInbound
    // also expects from the server.
    if (extended) putBe(out_, timestamp, 4);
    const size_t take = std::min<size_t>(outChunkSize_, size - at);
    out_.append(data + at, take);
    at += take;
    first = false;
  } while (at < size);
}

// Whole FLV tags out of the bytes written so far, each queued as the message of its kind.
bool RtmpPublisher::takeFlv() {
  if (!flvHeaderDone_) {
    // 9 bytes of file header and the 4-byte size field before the first tag. Returning true with
    // nothing taken just means that more bytes are needed.
    if (flv_.size() < 13) return true;
    if (flv_.compare(0, 3, "FLV") != 0) return fail("the stream to publish is not FLV");
    // The header says where the first tag's size field is; the muxer puts it at 9.
    const size_t first = std::max<size_t>(9, be32(flv_.data() + 5)) + 4;
    // A stated header size this large is not believable, and waiting for it would gather data
    // without sending anything.
    if (first > 1024) return fail("the stream to publish is not FLV");
    if (flv_.size() < first) return true;
    flvAt_ = first;
    flvHeaderDone_ = true;
  }
  // Servers take the stream's metadata from a data message that begins with this AMF string:
  // marker 2, length 13, then the 13 characters, 16 bytes in all. It is put in front of each
  // script tag's own body.
  static const std::string setDataFrame("\x02\x00\x0D@setDataFrame", 16);
  while (flv_.size() >= flvAt_ + 11) {
    const char* tag = flv_.data() + flvAt_;
    const uint32_t size = be24(tag + 1);
    // A tag is 11 header bytes, the body and a 4-byte size field, so a body of 100 bytes takes
    // 115. An incomplete tag stays in flv_ until the next write.
    if (flv_.size() < flvAt_ + 11 + size + 4) break;
    // The low five bits are the tag type; the higher ones are flags.
    const uint8_t type = static_cast<uint8_t>(tag[0]) & 0x1F;
    // FLV keeps the top 8 bits of the time in a byte of their own, after the lower 24: 00 00 0A
    // followed by 01 is 0x0100000A.
    const uint32_t stamp = be24(tag + 4) | (uint32_t(uint8_t(tag[7])) << 24);
    const char* body = tag + 11;
    if (type == 8) {
      queueMessage(kAudioStream, 8, streamId_, stamp, body, size);
    } else if (type == 9) {
      queueMessage(kVideoStream, 9, streamId_, stamp, body, size);
    } else if (type == 18) {
      const std::string data = setDataFrame + std::string(body, size);
      queueMessage(kDataStream, 18, streamId_, stamp, data.data(), data.size());
    }
    flvAt_ += 11 + size + 4;
  }
  // Used bytes are removed when nothing is left over or when more than 256 KiB of them have piled
  // up; removing them after every tag would move the remainder each time.
  if (flvAt_ > 0 && (flvAt_ == flv_.size() || flvAt_ > 262144)) {
    flv_.erase(0, flvAt_);
    flvAt_ = 0;
  }
  return true;
}

// Accepts FLV bytes cut at any point. True means that they were taken, not that they were sent: up
// to kGatherBytes wait in out_ until a later write, flush() or finish() sends them.
bool RtmpPublisher::write(const uint8_t* data, size_t size) {
  if (!error_.empty()) return false;
  if (!publishing_) return fail("the stream is not being published");
  flv_.append(reinterpret_cast<const char*>(data), size);
  if (!takeFlv()) return false;
  return out_.size() < kGatherBytes || flush();
}

bool RtmpPublisher::flush() {
  if (!error_.empty()) return false;
  if (fd_ < 0) return fail("the stream is not being published");
  // What the server said since the last send is handled first, so its answers go out with the media.
  if (!readAvailable()) return false;
  // A loop, because sending can read from the server and queue new answers. out_ is emptied into
  // `bytes` first, so those answers line up behind the data now being sent.
  while (!out_.empty()) {
    const std::string bytes = std::move(out_);
    out_.clear();
    if (!sendAll(bytes)) return false;
  }
  return true;
}

// Sends what is still queued, tells the server that the stream is over and closes. Without this
// call the destructor closes the connection with no goodbye. A second call only repeats whether an
// error was recorded.
bool RtmpPublisher::finish() {
  if (finished_) return error_.empty();
  finished_ = true;
  if (!error_.empty() || !publishing_) {
    close();
    return error_.empty();
  }
  std::string unpublish = amfCommand("FCUnpublish", ++transactions_);
  amfString(unpublish, streamName_);
  queueCommand(kCommandStream, 0, unpublish);
  std::string remove = amfCommand("deleteStream", ++transactions_);
  amfNumber(remove, streamId_);
  queueCommand(kCommandStream, 0, remove);
  // The answers to both commands are not waited for; it is enough that they went out behind the
  // last media.
  const bool sent = flush();
  // Sends TLS's closing message, so the server can tell a finished stream from a broken
  // connection. It has to come before close() frees the session.
  if (ssl_ && sent) SSL_shutdown(ssl_);
  close();
  return sent;
}

// The write callback in the form FFmpeg's I/O layer calls, with the publisher as its opaque
// pointer. Whatever went wrong, FFmpeg sees only EIO; the words for it stay in error_.
int RtmpPublisher::writeOf(void* publisher, uint8_t* data, int size) {
  auto* p = static_cast<RtmpPublisher*>(publisher);
  if (size <= 0) return 0;
  return p->write(data, static_cast<size_t>(size)) ? size : AVERROR(EIO);
}

}  // namespace tavonel::streaming
