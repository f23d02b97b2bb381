#include "app/services/streaming/fanout.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "app/services/streaming/addresses.h"
#include "app/services/streaming/failures.h"
#include "app/services/streaming/presets.h"
#include "app/services/streaming/rtmp_publish.h"
#include "app/shell/log.h"
#include "app/shell/text.h"
#include "sys/clock.h"
#include "sys/lines.h"
#include "sys/priority.h"
#include "sys/runtime_folder.h"

namespace tavonel::streaming {

using json = nlohmann::json;

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The query's own escapes undone, as ffmpeg undoes them when it reads the address itself.
std::string percentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const int hi = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1, lo = hi >= 0 ? hexDigit(text[i + 2]) : -1;
    if (text[i] == '%' && lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The RTMP address split where ffmpeg splits it: the application is the first part of the path (the
// first two when the stream name has a part of its own), the stream name the rest.
RelayAddress rtmpAddress(const std::string& url, size_t pathAt) {
  const std::string path = url.substr(pathAt + 1);
  const size_t slash = path.find('/');
  if (slash == std::string::npos) return {url, {}};
  size_t nameAt = slash + 1;
  const size_t next = path.find('/', nameAt), colon = path.find(':', nameAt);
  if (next != std::string::npos && !(colon != std::string::npos && colon < next)) nameAt = next + 1;
  std::string name = path.substr(nameAt);
  if (name.empty()) return {url, {}};
  // ffmpeg's own reading of a stream name in the address, kept as it is.
  const auto endsWith = [&](const char* ext) { return name.size() >= 4 && name.compare(name.size() - 4, 4, ext) == 0; };
  if (name.find(':') == std::string::npos && (endsWith(".f4v") || endsWith(".mp4"))) name = "mp4:" + name;
  else if (endsWith(".flv")) name.resize(name.size() - 4);
  return {url.substr(0, pathAt + 1 + nameAt - 1), {{"rtmp_playpath", name}}};
}

RelayAddress srtAddress(const std::string& url) {
  const size_t q = url.find('?');
  if (q == std::string::npos) return {url, {}};
  RelayAddress out{url.substr(0, q), {}};
  std::string kept;
  size_t at = q + 1;
  while (at <= url.size()) {
    size_t end = url.find('&', at);
    if (end == std::string::npos) end = url.size();
    const std::string pair = url.substr(at, end - at);
    const std::string key = pair.substr(0, pair.find('='));
    if ((key == "passphrase" || key == "streamid") && pair.size() > key.size())
      out.secrets.emplace_back(key, percentDecoded(pair.substr(key.size() + 1)));
    else if (!pair.empty())
      kept += (kept.empty() ? "" : "&") + pair;
    at = end + 1;
  }
  if (!kept.empty()) out.url += "?" + kept;
  return out;
}

}  // namespace

RelayAddress relayAddressOf(const std::string& outputUrl) {
  const size_t scheme = outputUrl.find("://");
  if (scheme == std::string::npos) return {outputUrl, {}};
  const std::string kind = lowerAscii(outputUrl.substr(0, scheme));
  if (kind == "srt") return srtAddress(outputUrl);
  if (!startsWith(kind, "rtmp")) return {outputUrl, {}};
  const size_t pathAt = outputUrl.find('/', scheme + 3);
  return pathAt == std::string::npos ? RelayAddress{outputUrl, {}} : rtmpAddress(outputUrl, pathAt);
}

StreamRelay::StreamRelay(std::string name, std::string outputUrl, std::string format, std::string)
    : name_(std::move(name)), outputUrl_(std::move(outputUrl)), format_(std::move(format)) {}

StreamRelay::~StreamRelay() {
  stop();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
}

namespace {

// Whether a process is this one or one it started, directly or through the engine (its ffmpeg): the
// parents named in /proc, three steps up at most.
bool startedByThisProcess(pid_t pid) {
  for (int step = 0; step < 4 && pid > 1; ++step) {
    if (pid == ::getpid()) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    long parent = 0;
    if (!(rest >> state >> parent)) return false;
    pid = static_cast<pid_t>(parent);
  }
  return false;
}

std::string randomName() {
  std::random_device random;
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", random(), random());
  return text;
}

}  // namespace

std::string StreamRelay::openListener(std::string& error) {
  const auto folder = sys::runtimeFolder();
  if (!folder) {
    error = "no private folder for the local socket (" + folder.error + ")";
    return {};
  }
  socketPath_ = (*folder / ("relay-" + randomName() + ".sock")).string();
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (socketPath_.size() >= sizeof a.sun_path) {
    error = "the private folder's name is too long for a local socket";
    socketPath_.clear();
    return {};
  }
  std::memcpy(a.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::chmod(socketPath_.c_str(), 0600) != 0 ||
      ::listen(fd, 8) != 0) {
    error = "local socket failed (" + std::to_string(errno) + ")";
    if (fd >= 0) ::close(fd);
    ::unlink(socketPath_.c_str());
    socketPath_.clear();
    return {};
  }
  listenFd_ = fd;
  // The relay carries Program to its destination: it runs ahead of the window that starts it.
  receiver_ = sys::startThread(sys::Priority::Program, [this] {
    ::pthread_setname_np(::pthread_self(), "relay-in");
    receiveLoop();
  });
  supervisor_ = sys::startThread(sys::Priority::Program, [this] {
    ::pthread_setname_np(::pthread_self(), "relay-watch");
    superviseLoop();
  });
  return "unix://" + socketPath_;
}

namespace {
constexpr auto kRefusalLinesApart = std::chrono::seconds(60);
constexpr size_t kRefusersNamed = 5;
}  // namespace

void StreamRelay::noteRefusal(int pid) {
  const auto now = sys::realClock().now();
  if (!refusalTold_ || (refusedUntold_ == 0 && now - refusalToldAt_ >= kRefusalLinesApart)) {
    logWarn("stream: " + name_ + ": a connection from another program (process " + std::to_string(pid) + ") was refused");
    refusalTold_ = true;
    refusalToldAt_ = now;
    return;
  }
  ++refusedUntold_;
  if (refusedBy_.size() < kRefusersNamed && std::find(refusedBy_.begin(), refusedBy_.end(), pid) == refusedBy_.end())
    refusedBy_.push_back(pid);
}

void StreamRelay::tellRefusals() {
  if (refusedUntold_ == 0) return;
  std::string who;
  for (size_t i = 0; i < refusedBy_.size(); ++i) who += (i ? ", " : "") + std::to_string(refusedBy_[i]);
  logWarn("stream: " + name_ + ": " + std::to_string(refusedUntold_) + " more connection" + (refusedUntold_ == 1 ? "" : "s") +
          " from other programs refused (process" + (refusedBy_.size() == 1 ? " " : "es ") + who +
          (refusedBy_.size() >= kRefusersNamed ? " and others" : "") + ")");
  refusedUntold_ = 0;
  refusedBy_.clear();
  refusalToldAt_ = sys::realClock().now();
}

int StreamRelay::acceptEngine() {
  while (!stopped_) {
    if (refusedUntold_ > 0 && sys::realClock().now() - refusalToldAt_ >= kRefusalLinesApart) tellRefusals();
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    const int peer = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    ucred who{};
    socklen_t size = sizeof who;
    // The listener stays for a restarted engine's stream; whoever else connects is refused here.
    if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &who, &size) == 0 && who.uid == ::geteuid() &&
        startedByThisProcess(who.pid))
      return peer;
    noteRefusal(who.pid);
    ::close(peer);
  }
  tellRefusals();
  return -1;
}

// One connection at a time: when the encoder's stream ends, the next connection brings the stream of a
// restarted encoder, which begins with its own header.
void StreamRelay::receiveLoop() {
  std::vector<uint8_t> buf(262144);
  for (;;) {
    const int peer = acceptEngine();
    if (peer < 0) return;
    uint64_t connection = 0;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (stopped_) {
        ::close(peer);
        return;
      }
      if (connections_ > 0) {
        // Whatever still runs on the stream before ends, and the splitters forget how it began.
        loseInputLocked("the video engine restarted");
        flv_ = FlvTagSplitter{};
        ts_.reset();
        tsStart_ = TsStreamStart{};
      }
      connection = ++connections_;
      peerFd_ = peer;
    }
    while (!stopped_) {
      const ssize_t n = ::recv(peer, buf.data(), buf.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      onData(connection, buf.data(), static_cast<size_t>(n));
    }
    {
      std::lock_guard<std::mutex> g(lock_);
      peerFd_ = -1;
    }
    ::close(peer);
  }
}

void StreamRelay::loseInput(const std::string& reason) {
  std::lock_guard<std::mutex> g(lock_);
  loseInputLocked(reason);
}

void StreamRelay::loseInputLocked(const std::string& reason) {
  lostUpTo_ = connections_;
  held_.clear(), heldBytes_ = 0;  // the lost stream's, not the next one's start
  heldTs_.clear();
  // Nothing has run on it yet: the relay simply waits on for bytes.
  if (!dataArrived_ || inputLost_) return;
  inputLost_ = true;
  lostReason_ = reason;
  dataArrived_ = false;
  // The run reads what is queued, then the end of its input, and finishes the destination's stream.
  accepting_ = false;
  wake_.notify_all();
}

bool StreamRelay::inputLost() {
  std::lock_guard<std::mutex> g(lock_);
  return inputLost_;
}

void StreamRelay::onData(uint64_t connection, const uint8_t* data, size_t size) {
  std::lock_guard<std::mutex> g(lock_);
  if (connection <= lostUpTo_) return;
  if (!dataArrived_) {
    dataArrived_ = true;
    wake_.notify_all();
  }
  if (format_ == "flv") {
    // The splitter is fed always, so its saved stream start stays current between runs.
    for (FlvTag& tag : flv_.push(data, size)) {
      if (!accepting_) {
        holdUntilRun(tag);
        continue;
      }
      queueTag(tag);
    }
  } else {
    // Read always, as the tags are, so the stream's tables and its newest key picture are at hand
    // when a run begins.
    takeTsPackets(ts_.push(data, size));
  }
}

// A transport stream's packets: held from the newest key picture on while no run takes them; a run
// begins with the stream's tables and a key picture, so its reader decodes from its first picture on
// (a reader that began elsewhere saw pictures without their parameters until the next key picture).
void StreamRelay::takeTsPackets(const Bytes& packets) {
  constexpr size_t kPacket = TsStreamStart::kPacket;
  Bytes run;
  for (size_t at = 0; at + kPacket <= packets.size(); at += kPacket) {
    const uint8_t* p = packets.data() + at;
    const bool key = tsStart_.note(p);
    if (!accepting_) {
      if (key) heldTs_.clear();
      if (heldTs_.empty() && !key) continue;
      if (heldTs_.size() + kPacket > kRelayQueueLimit) {
        heldTs_.clear();
        continue;
      }
      heldTs_.insert(heldTs_.end(), p, p + kPacket);
      continue;
    }
    if (needTsStart_) {
      if (!key || !tsStart_.hasTables()) continue;
      const Bytes start = tsStart_.startBytes();
      run.insert(run.end(), start.begin(), start.end());
      needTsStart_ = false;
    }
    run.insert(run.end(), p, p + kPacket);
  }
  enqueue(run.data(), run.size());
}

// The supervisor starts a run only once the stream's first bytes have woken it; on a busy machine the
// stream's first keyframe came before that, and the run began at the next one, a whole group of pictures
// (two seconds) later. So the tags from the newest keyframe on are held while no run takes them, and the
// next run starts with them.
void StreamRelay::holdUntilRun(FlvTag& tag) {
  if (tag.keyframe) held_.clear(), heldBytes_ = 0;
  if (held_.empty() && !tag.keyframe) return;
  if (heldBytes_ + tag.bytes.size() > kRelayQueueLimit) {
    held_.clear(), heldBytes_ = 0;
    return;
  }
  heldBytes_ += tag.bytes.size();
  held_.push_back(std::move(tag));
}

// A tag for the run that takes the stream: the run begins at a keyframe, the stream's start before it.
void StreamRelay::queueTag(const FlvTag& tag) {
  if (needFlvHeader_) {
    if (!tag.keyframe) return;
    const Bytes start = flv_.startBytes();
    enqueue(start.data(), start.size());
    needFlvHeader_ = false;
  }
  enqueue(tag.bytes.data(), tag.bytes.size());
}

void StreamRelay::enqueue(const uint8_t* data, size_t size) {
  if (!accepting_ || size == 0) return;
  if (queuedBytes_ + size <= kRelayQueueLimit) {
    queue_.emplace_back(data, data + size);
    queuedBytes_ += size;
    wake_.notify_all();
    return;
  }
  if (!stuck_) {
    stuck_ = true;
    logWarn("stream: " + name_ + ": the connection is stuck (data not leaving); reconnecting");
    killRequest_ = 1;
    stopWake_.notify_all();
  }
}

namespace {

// The library's messages while a relay's remuxer runs are the run's error lines (errors only, as a
// relay shows nothing else); every other thread's go where they went before.
thread_local std::vector<std::string>* tRunLines = nullptr;

void relayLogLine(void* context, int level, const char* format, va_list args) {
  if (!tRunLines) {
    av_log_default_callback(context, level, format, args);
    return;
  }
  if (level > AV_LOG_ERROR) return;
  char line[1024];
  int prefix = 1;
  va_list copy;
  va_copy(copy, args);
  av_log_format_line2(context, level, format, copy, line, sizeof line, &prefix);
  va_end(copy);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return;
  tRunLines->push_back(std::move(text));
  if (tRunLines->size() > 6) tRunLines->erase(tRunLines->begin());
}

int interruptOf(void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; }

AVDictionary* dictionaryOf(const std::vector<std::pair<std::string, std::string>>& options) {
  AVDictionary* d = nullptr;
  for (const auto& [key, value] : options) av_dict_set(&d, key.c_str(), value.c_str(), 0);
  return d;
}

std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return text;
}

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputCloser {
  void operator()(AVFormatContext* c) const {
    if (c->pb && !(c->flags & AVFMT_FLAG_CUSTOM_IO)) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
struct IoCloser {
  void operator()(AVIOContext* c) const {
    av_freep(&c->buffer);
    avio_context_free(&c);
  }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

}  // namespace

RelayOutput relayOutputOf(const std::string& outputUrl, const std::string& format) {
  const RelayAddress address = relayAddressOf(outputUrl);
  RelayOutput out{address.url, address.secrets, {}};
  if (format == "flv") {
    out.muxer.emplace_back("flvflags", "no_duration_filesize");
    // A destination that takes nothing for 15 s has gone, though its connection stays open.
    out.connection.emplace_back("rw_timeout", "15000000");
  }
  return out;
}

void StreamRelay::stopInput() {
  std::lock_guard<std::mutex> g(lock_);
  accepting_ = false;
  queue_.clear();
  queuedBytes_ = 0;
  wake_.notify_all();
}

void StreamRelay::launchRemuxer() {
  {
    std::lock_guard<std::mutex> g(lock_);
    accepting_ = true;
    needFlvHeader_ = true;
    needTsStart_ = true;
    stuck_ = false;
    for (const FlvTag& tag : held_) queueTag(tag);
    held_.clear(), heldBytes_ = 0;
    if (!heldTs_.empty() && tsStart_.hasTables()) {
      const Bytes start = tsStart_.startBytes();
      enqueue(start.data(), start.size());
      enqueue(heldTs_.data(), heldTs_.size());
      needTsStart_ = false;
    }
    heldTs_.clear();
    // A stream lost while no run was on it has nothing to end: this run starts on the next stream.
    inputLost_ = false;
  }
  killRequest_ = -1;
  abort_ = false;
  runEnded_ = false;
  reading_.clear();
  readAt_ = 0;
  publisher_ = nullptr;
  remuxer_ = std::thread([this] { remuxLoop(); });
}

int StreamRelay::readQueuedOf(void* relay, uint8_t* to, int size) {
  return static_cast<StreamRelay*>(relay)->readQueued(to, size);
}

int StreamRelay::readQueued(uint8_t* to, int size) {
  if (readAt_ >= reading_.size()) {
    std::unique_lock<std::mutex> g(lock_);
    // Nothing more to copy for now: what the publisher gathered goes out before the wait. A failure
    // stays with the publisher, whose next write reports it.
    if (queue_.empty() && publisher_) {
      g.unlock();
      publisher_->flush();
      g.lock();
    }
    // Sliced, so an abort is seen even while no data comes and no one wakes this thread.
    while (queue_.empty() && accepting_ && !abort_) wake_.wait_for(g, std::chrono::milliseconds(100));
    if (queue_.empty()) return AVERROR_EOF;
    reading_ = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= reading_.size();
    readAt_ = 0;
  }
  const size_t n = std::min(static_cast<size_t>(size), reading_.size() - readAt_);
  std::memcpy(to, reading_.data() + readAt_, n);
  readAt_ += n;
  return static_cast<int>(n);
}

void StreamRelay::remuxLoop() {
  ::pthread_setname_np(::pthread_self(), "relay-copy");
  static std::once_flag logOnce;
  std::call_once(logOnce, [] { av_log_set_callback(relayLogLine); });
  std::vector<std::string> lines;
  tRunLines = &lines;
  const int result = remux(lines);
  publisher_ = nullptr;
  tRunLines = nullptr;
  runLines_ = std::move(lines);
  runResult_ = result;
  runEnded_ = true;
}

namespace {

// Where a run failed: the step it was on and the library's code (no step: it did not fail).
struct RunStep {
  const char* step = nullptr;
  int code = 0;
};

// The muxer's writer to the destination: the publisher where there is one (its writes reach it through
// `publishIo`), the library's own connection otherwise.
RunStep connectDestination(AVFormatContext* out, const RelayOutput& o, const AVIOInterruptCB& interrupt,
                           RtmpPublisher* publisher, std::unique_ptr<AVIOContext, IoCloser>& publishIo) {
  if (!publisher) {
    AVDictionary* connection = dictionaryOf(o.connection);
    const int r = avio_open2(&out->pb, o.url.c_str(), AVIO_FLAG_WRITE, &interrupt, &connection);
    av_dict_free(&connection);
    return r < 0 ? RunStep{"connecting", r} : RunStep{};
  }
  std::string streamName;
  for (const auto& [key, value] : o.connection)
    if (key == "rtmp_playpath") streamName = value;
  if (!publisher->open(o.url, streamName)) return {"connecting", AVERROR(EIO)};
  constexpr int kWriteBlock = 65536;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kWriteBlock));
  publishIo.reset(buffer ? avio_alloc_context(buffer, kWriteBlock, 1, publisher, nullptr, &RtmpPublisher::writeOf, nullptr)
                         : nullptr);
  if (!publishIo) {
    av_free(buffer);
    return {"muxer", AVERROR(ENOMEM)};
  }
  out->pb = publishIo.get();
  out->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Each packet reaches the publisher as the muxer writes it; the publisher gathers them into sends.
  out->flush_packets = 1;
  return {};
}

// The muxer's streams, one for each picture, sound or caption stream of the input, as they are;
// `outIndex` gives each input stream's copy (-1: not copied).
RunStep copyStreams(const AVFormatContext* in, AVFormatContext* out, std::vector<int>& outIndex) {
  outIndex.assign(in->nb_streams, -1);
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVCodecParameters* p = in->streams[i]->codecpar;
    if (p->codec_type != AVMEDIA_TYPE_VIDEO && p->codec_type != AVMEDIA_TYPE_AUDIO &&
        p->codec_type != AVMEDIA_TYPE_SUBTITLE)
      continue;
    AVStream* s = avformat_new_stream(out, nullptr);
    if (!s) return {"muxer", AVERROR(ENOMEM)};
    const int r = avcodec_parameters_copy(s->codecpar, p);
    if (r < 0) return {"muxer", r};
    s->codecpar->codec_tag = 0;
    s->time_base = in->streams[i]->time_base;
    outIndex[i] = s->index;
  }
  if (out->nb_streams == 0) return {"reading the stream", AVERROR_STREAM_NOT_FOUND};
  return {};
}

}  // namespace

// One run: the destination is connected first (as the data waits in the queue, a destination that
// cannot be reached is seen as stuck or refused, not as a slow start), then the queued stream is read
// and each packet written to it unchanged. 0 when the input ended and the stream was finished.
int StreamRelay::remux(std::vector<std::string>& lines) {
  const RelayOutput o = relayOutputOf(outputUrl_, format_);
  const AVIOInterruptCB interrupt{&interruptOf, &abort_};
  // An rtmp or rtmps destination is published by our own writer behind the muxer; the others (SRT,
  // and RTMP addresses that log in) are written by the library.
  std::unique_ptr<RtmpPublisher> publisher;
  std::unique_ptr<AVIOContext, IoCloser> publishIo;
  RtmpTarget target;
  if (format_ == "flv" && rtmpTargetOf(o.url, target)) publisher = std::make_unique<RtmpPublisher>([this] { return abort_.load(); });
  const auto fail = [&](const char* step, int code) {
    const bool ours = publisher && !publisher->error().empty();
    lines.push_back(std::string(step) + ": " + (ours ? publisher->error() : errorText(code)));
    return code;
  };

  AVFormatContext* rawOut = nullptr;
  int r = avformat_alloc_output_context2(&rawOut, nullptr, format_.c_str(), nullptr);
  if (r < 0 || !rawOut) return fail("muxer", r < 0 ? r : AVERROR(ENOMEM));
  std::unique_ptr<AVFormatContext, OutputCloser> out(rawOut);
  out->interrupt_callback = interrupt;
  // As much muxing delay as the command-line copy allowed.
  out->max_delay = 700000;
  if (const RunStep s = connectDestination(out.get(), o, interrupt, publisher.get(), publishIo); s.step)
    return fail(s.step, s.code);
  if (publisher) publisher_ = publisher.get();

  constexpr int kReadBlock = 65536;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kReadBlock));
  AVIOContext* rawIo = buffer ? avio_alloc_context(buffer, kReadBlock, 0, this, &readQueuedOf, nullptr, nullptr) : nullptr;
  if (!rawIo) {
    av_free(buffer);
    return fail("input", AVERROR(ENOMEM));
  }
  std::unique_ptr<AVIOContext, IoCloser> io(rawIo);
  AVFormatContext* rawIn = avformat_alloc_context();
  if (!rawIn) return fail("input", AVERROR(ENOMEM));
  rawIn->pb = io.get();
  rawIn->flags |= AVFMT_FLAG_CUSTOM_IO;
  rawIn->interrupt_callback = interrupt;
  r = avformat_open_input(&rawIn, nullptr, av_find_input_format(format_.c_str()), nullptr);
  if (r < 0) return fail("reading the stream", r);
  std::unique_ptr<AVFormatContext, InputCloser> in(rawIn);
  // Nothing is decoded but the few pictures the stream's description needs, and those on this thread:
  // a decoder's own threads would cost more than the whole copy of a short run.
  std::vector<AVDictionary*> probe(in->nb_streams, nullptr);
  for (AVDictionary*& d : probe) av_dict_set(&d, "threads", "1", 0);
  r = avformat_find_stream_info(in.get(), probe.empty() ? nullptr : probe.data());
  for (AVDictionary*& d : probe) av_dict_free(&d);
  if (r < 0) return fail("reading the stream", r);

  std::vector<int> outIndex;
  if (const RunStep s = copyStreams(in.get(), out.get(), outIndex); s.step) return fail(s.step, s.code);
  AVDictionary* muxer = dictionaryOf(o.muxer);
  r = avformat_write_header(out.get(), &muxer);
  av_dict_free(&muxer);
  if (r < 0) return fail("sending", r);

  // Each run's stream starts at 0, as a fresh publisher's does, whatever the engine's clock says.
  const int64_t start = in->start_time == AV_NOPTS_VALUE ? 0 : in->start_time;
  std::vector<int64_t> lastDts(out->nb_streams, AV_NOPTS_VALUE);
  const auto send = [&](AVPacket* packet, int index) {
    const AVRational from = in->streams[packet->stream_index]->time_base;
    const int64_t shift = av_rescale_q(start, AV_TIME_BASE_Q, from);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift;
    packet->stream_index = index;
    av_packet_rescale_ts(packet, from, out->streams[index]->time_base);
    // A muxer refuses a time stamp that goes back; the copy keeps it where it was instead.
    int64_t& last = lastDts[static_cast<size_t>(index)];
    if (packet->dts != AV_NOPTS_VALUE && last != AV_NOPTS_VALUE && packet->dts < last) {
      if (packet->pts != AV_NOPTS_VALUE && packet->pts < last) packet->pts = last;
      packet->dts = last;
    }
    if (packet->dts != AV_NOPTS_VALUE) last = packet->dts;
    packet->pos = -1;
    return av_interleaved_write_frame(out.get(), packet);
  };
  // The run's sound begins with its first picture: a run begins at a key picture, and the sound packed
  // before it (a transport stream carries up to a few tenths of a second of sound ahead of the picture it
  // goes with) would be heard before anything can be seen. Until that picture is read, the sound read is
  // kept back.
  bool hasVideo = false;
  for (unsigned i = 0; i < in->nb_streams; ++i)
    hasVideo = hasVideo || (outIndex[i] >= 0 && in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO);
  int64_t pictureStart = AV_NOPTS_VALUE;  // in AV_TIME_BASE
  std::vector<std::unique_ptr<AVPacket, PacketFree>> keptBack;
  const auto beforePicture = [&](const AVPacket* p) {
    const int64_t at = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if (pictureStart == AV_NOPTS_VALUE || at == AV_NOPTS_VALUE) return false;
    const AVRational from = in->streams[p->stream_index]->time_base;
    return av_rescale_q(at + std::max<int64_t>(p->duration, 0), from, AV_TIME_BASE_Q) <= pictureStart;
  };
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!packet) return fail("input", AVERROR(ENOMEM));
  for (;;) {
    r = av_read_frame(in.get(), packet.get());
    if (r == AVERROR_EOF && !abort_) break;
    if (r < 0) return fail("reading the stream", r);
    const int index = packet->stream_index < static_cast<int>(outIndex.size()) ? outIndex[packet->stream_index] : -1;
    if (index < 0) {
      av_packet_unref(packet.get());
      continue;
    }
    const AVMediaType kind = in->streams[packet->stream_index]->codecpar->codec_type;
    if (hasVideo && kind == AVMEDIA_TYPE_AUDIO) {
      // A stream whose picture does not come for a long while is sound alone until then.
      if (pictureStart == AV_NOPTS_VALUE && keptBack.size() >= 1000) {
        for (auto& kept : keptBack)
          if ((r = send(kept.get(), outIndex[kept->stream_index])) < 0) return fail("sending", r);
        keptBack.clear();
      }
      if (pictureStart == AV_NOPTS_VALUE) {
        keptBack.emplace_back(av_packet_clone(packet.get()));
        av_packet_unref(packet.get());
        if (!keptBack.back()) return fail("input", AVERROR(ENOMEM));
        continue;
      }
      if (beforePicture(packet.get())) {
        av_packet_unref(packet.get());
        continue;
      }
    }
    if (kind == AVMEDIA_TYPE_VIDEO && pictureStart == AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE)
      pictureStart = av_rescale_q(packet->pts, in->streams[packet->stream_index]->time_base, AV_TIME_BASE_Q);
    r = send(packet.get(), index);
    if (r < 0) return fail("sending", r);
    if (pictureStart == AV_NOPTS_VALUE || keptBack.empty()) continue;
    for (auto& kept : keptBack) {
      if (beforePicture(kept.get())) continue;
      r = send(kept.get(), outIndex[kept->stream_index]);
      if (r < 0) return fail("sending", r);
    }
    keptBack.clear();
  }
  for (auto& kept : keptBack) {
    r = send(kept.get(), outIndex[kept->stream_index]);
    if (r < 0) return fail("sending", r);
  }
  r = av_write_trailer(out.get());
  if (r < 0) return fail("sending", r);
  if (publisher && !publisher->finish()) return fail("sending", AVERROR(EIO));
  return 0;
}
bool StreamRelay::waitStop(int ms) {
  std::unique_lock<std::mutex> g(stopLock_);
  return stopWake_.wait_for(g, std::chrono::milliseconds(ms), [this] { return stopped_.load(); });
}

void StreamRelay::postStatus(const std::string& state, const std::string& detail, bool reconnected) {
  std::lock_guard<std::mutex> g(statusLock_);
  pending_.push_back(RelayStatus{name_, state, detail, attempts_, reconnected});
}

void StreamRelay::runOnce(int& exitCode, double& liveAt) {
  if (attempts_ == 0) postStatus("connecting", "", false);
  else postStatus("reconnecting", lastError_, false);
  const double startedAt = sys::realClock().nowMs();
  int forced = -1;
  const auto endsWithin = [this](int ms) {
    for (int waited = 0; waited < ms && !runEnded_; waited += 20) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return runEnded_.load();
  };
  for (;;) {
    // Sliced waits, so a stop, a pause or a stuck queue is acted on within about 20 ms.
    bool ended = false;
    for (int slice = 0; slice < 25 && !ended; ++slice) {
      ended = endsWithin(20);
      if (stopped_ || paused_ || killRequest_ >= 0) break;
    }
    if (ended) break;
    if (stopped_ || inputLost()) {
      // The end of its input lets the remuxer finish the stream properly.
      stopInput();
      if (!endsWithin(3000)) {
        abort_ = true;
        forced = 1;
      }
      break;
    }
    int k = killRequest_.exchange(-1);
    if (k < 0 && paused_) k = 0;  // a pause that came while this run was being launched
    if (k >= 0) {
      abort_ = true;
      forced = k;
      break;
    }
    if (liveAt < 0 && sys::realClock().nowMs() - startedAt >= 4000) {
      liveAt = sys::realClock().nowMs();
      const bool back = attempts_ > 0;
      postStatus("live", back ? "reconnected" : "", back);
      if (back) logInfo("stream: " + name_ + ": back live");
    }
  }
  stopInput();
  if (remuxer_.joinable()) remuxer_.join();
  errorLines_ = std::move(runLines_);
  runLines_.clear();
  exitCode = forced >= 0 ? forced : (runResult_ < 0 ? 1 : 0);
  std::lock_guard<std::mutex> g(lock_);
  if (stuck_) errorLines_.push_back("stuck");
}
void StreamRelay::superviseLoop() {
  for (;;) {
    {
      // A run begins only with bytes from the encoder: at first, and after its stream was lost.
      std::unique_lock<std::mutex> g(lock_);
      wake_.wait(g, [this] { return dataArrived_ || stopped_; });
    }
    if (stopped_) return;
    if (paused_) {
      postStatus("paused", "stopped by you; the stream goes on to the others", false);
      logInfo("stream: " + name_ + ": stopped by the operator (the other destinations go on)");
      while (paused_ && !stopped_) waitStop(200);
      attempts_ = 0;
      continue;
    }
    errorLines_.clear();
    int exitCode = 1;
    double liveAt = -1;
    launchRemuxer();
    runOnce(exitCode, liveAt);
    if (stopped_) return;
    std::string lost;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (inputLost_) lost = std::exchange(lostReason_, {});
      inputLost_ = false;
    }
    if (!lost.empty() && !paused_) {
      // Not the destination's doing: no back-off, the next run starts with the next stream's bytes.
      if (liveAt >= 0 && sys::realClock().nowMs() - liveAt > 60000) attempts_ = 0;
      lastError_ = lost;
      attempts_ += 1;
      logWarn("stream: " + name_ + " dropped: " + lost + "; reconnecting when its stream is back (attempt " +
              std::to_string(attempts_) + ")");
      postStatus("reconnecting", lastError_, false);
      continue;
    }
    if (!paused_) {
      if (liveAt >= 0 && sys::realClock().nowMs() - liveAt > 60000) attempts_ = 0;
      lastError_ = classifyOutputError(errorLines_, static_cast<uint32_t>(exitCode));
      const int delay = relayRetryDelayMs(attempts_);
      attempts_ += 1;
      logError("stream: " + name_ + " dropped: " + lastError_ + "; reconnecting in " + std::to_string(delay / 1000) +
               " s (attempt " + std::to_string(attempts_) + ")");
      postStatus("reconnecting", lastError_, false);
      waitStop(delay);
    }
  }
}

bool StreamRelay::setPaused(bool paused) {
  if (paused_.exchange(paused) == paused) return false;
  if (paused) {
    {
      std::lock_guard<std::mutex> g(lock_);
      accepting_ = false;
      wake_.notify_all();
    }
    killRequest_ = 0;
  }
  stopWake_.notify_all();
  return true;
}

void StreamRelay::stop() {
  if (stopped_.exchange(true)) return;
  {
    std::lock_guard<std::mutex> g(stopLock_);
    stopWake_.notify_all();
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    wake_.notify_all();
    if (peerFd_ >= 0) ::shutdown(peerFd_, SHUT_RDWR);
  }
  if (receiver_.joinable()) receiver_.join();
  if (supervisor_.joinable()) supervisor_.join();
  {
    std::lock_guard<std::mutex> g(lock_);
    if (peerFd_ >= 0) ::close(peerFd_);
    peerFd_ = -1;
  }
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
  postStatus("stopped", "", false);
}

std::vector<RelayStatus> StreamRelay::takeStatus() {
  std::lock_guard<std::mutex> g(statusLock_);
  return std::exchange(pending_, {});
}

StreamFanout::~StreamFanout() { stop(); }

bool StreamFanout::start(json& destinations, const std::string& ffmpegPath, std::string& error) {
  // A destination that closes its connection must make the relay's write fail, not end this process.
  sys::ignoreSigpipe();
  if (!destinations.is_array()) return true;
  for (json& d : destinations) {
    const std::string format = destinationMuxer(d);
    if (format.empty()) continue;
    auto relay = std::make_unique<StreamRelay>(destinationName(d), destinationOutputUrl(d), format, ffmpegPath);
    const std::string url = relay->openListener(error);
    if (url.empty()) {
      stop();
      return false;
    }
    if (d.is_object()) d["relayUrl"] = url;
    relays_.push_back(std::move(relay));
    // A non-text id cannot be matched by the operator's switch, so it counts as none.
    ids_.push_back(d.is_object() && d.contains("id") && d["id"].is_string() ? d["id"].get<std::string>() : "");
  }
  return true;
}

void StreamFanout::stop() {
  std::vector<std::thread> stops;
  for (auto& r : relays_) stops.emplace_back([p = r.get()] { p->stop(); });
  for (auto& t : stops) t.join();
}

bool StreamFanout::setPaused(const std::string& id, bool paused) {
  if (id.empty()) return false;
  bool any = false;
  for (size_t i = 0; i < relays_.size(); ++i) {
    if (ids_[i] != id) continue;
    any = true;
    relays_[i]->setPaused(paused);
  }
  return any;
}

void StreamFanout::loseInput(const std::string& reason) {
  for (auto& r : relays_) r->loseInput(reason);
}

std::vector<RelayStatus> StreamFanout::takeStatus() {
  std::vector<RelayStatus> out;
  for (auto& r : relays_)
    for (auto& s : r->takeStatus()) out.push_back(std::move(s));
  return out;
}

}  // namespace tavonel::streaming
