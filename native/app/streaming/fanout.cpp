#include "app/streaming/fanout.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <nlohmann/json.hpp>

#include "app/shell/log.h"
#include "app/streaming/addresses.h"
#include "app/streaming/failures.h"
#include "app/streaming/presets.h"
#include "sys/lines.h"
#include "sys/process.h"

namespace tavonel::streaming {

using json = nlohmann::json;

double monotonicMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

StreamRelay::StreamRelay(std::string name, std::string outputUrl, std::string format, std::string ffmpegPath)
    : name_(std::move(name)), outputUrl_(std::move(outputUrl)), format_(std::move(format)),
      ffmpegPath_(std::move(ffmpegPath)) {}

StreamRelay::~StreamRelay() {
  stop();
  if (listenFd_ >= 0) ::close(listenFd_);
}

std::string StreamRelay::openListener(std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    error = "local port failed (" + std::to_string(errno) + ")";
    if (fd >= 0) ::close(fd);
    return {};
  }
  listenFd_ = fd;
  receiver_ = std::thread([this] { receiveLoop(); });
  supervisor_ = std::thread([this] { superviseLoop(); });
  return "tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

void StreamRelay::receiveLoop() {
  const int peer = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (stopped_) {
      ::close(peer);
      return;
    }
    peerFd_ = peer;
  }
  int one = 1;
  ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::vector<uint8_t> buf(262144);
  while (!stopped_) {
    const ssize_t n = ::recv(peer, buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    onData(buf.data(), static_cast<size_t>(n));
  }
}

void StreamRelay::onData(const uint8_t* data, size_t size) {
  std::lock_guard<std::mutex> g(lock_);
  if (!dataArrived_) {
    dataArrived_ = true;
    wake_.notify_all();
  }
  if (format_ == "flv") {
    // The splitter is fed always, so its saved stream start stays current while no ffmpeg runs.
    for (FlvTag& tag : flv_.push(data, size)) {
      if (needFlvHeader_) {
        if (!(tag.keyframe && accepting_)) continue;
        const Bytes start = flv_.startBytes();
        enqueue(start.data(), start.size());
        needFlvHeader_ = false;
      }
      enqueue(tag.bytes.data(), tag.bytes.size());
    }
  } else if (accepting_) {
    const Bytes packets = ts_.push(data, size);
    enqueue(packets.data(), packets.size());
  } else {
    ts_.reset();
  }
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

void StreamRelay::writeLoop(int fd) {
  std::unique_lock<std::mutex> g(lock_);
  while (accepting_) {
    if (queue_.empty()) {
      wake_.wait(g);
      continue;
    }
    Bytes block = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= block.size();
    g.unlock();
    // The pipe is non-blocking: a destination that stops taking data must not hold this thread past a
    // stop, so the wait for room is sliced and the accepting flag looked at between slices.
    size_t done = 0;
    bool going = true;
    while (done < block.size() && going) {
      const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 20);
        std::lock_guard<std::mutex> again(lock_);
        going = accepting_;
      } else {
        break;  // the rest of this block is abandoned; ffmpeg's exit ends the run
      }
    }
    g.lock();
  }
}

void StreamRelay::stopWriter() {
  {
    std::lock_guard<std::mutex> g(lock_);
    accepting_ = false;
    queue_.clear();
    queuedBytes_ = 0;
    wake_.notify_all();
  }
  if (writer_.joinable()) writer_.join();
}

std::vector<std::string> StreamRelay::ffmpegArgs() const {
  std::vector<std::string> a{"-hide_banner", "-nostats", "-loglevel", "error", "-f", format_, "-i", "pipe:0",
                             "-map", "0", "-c", "copy"};
  if (format_ == "flv") a.insert(a.end(), {"-flvflags", "no_duration_filesize", "-rw_timeout", "15000000"});
  a.insert(a.end(), {"-f", format_, outputUrl_});
  return a;
}

bool StreamRelay::launchFfmpeg() {
  std::vector<std::string> argv{ffmpegPath_};
  for (auto& a : ffmpegArgs()) argv.push_back(a);
  sys::SpawnOptions o;
  o.in = sys::Stdio::Pipe;
  o.out = sys::Stdio::Null;
  o.err = sys::Stdio::Pipe;
  auto r = sys::spawn(argv, o);
  if (!r) {
    errorLines_ = {"FFmpeg could not start (" + r.error + ")"};
    return false;
  }
  child_ = std::move(*r);
  const int in = child_->stdinFd(), err = child_->stderrFd();
  ::fcntl(in, F_SETPIPE_SZ, 1048576);
  ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
  ::fcntl(err, F_SETPIPE_SZ, 65536);
  ::fcntl(err, F_SETFL, ::fcntl(err, F_GETFL) | O_NONBLOCK);
  {
    std::lock_guard<std::mutex> g(lock_);
    stdinFd_ = in;
    accepting_ = true;
    needFlvHeader_ = true;
    stuck_ = false;
    ts_.reset();
  }
  killRequest_ = -1;
  writer_ = std::thread([this, in] { writeLoop(in); });
  return true;
}

void StreamRelay::readErrorLines(bool flush) {
  if (!child_ || child_->stderrFd() < 0) return;
  char buf[1024];
  for (;;) {
    const ssize_t n = ::read(child_->stderrFd(), buf, sizeof buf);
    if (n <= 0) break;
    partialLine_.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = partialLine_.find('\n')) != std::string::npos;) {
      std::string line = partialLine_.substr(0, nl);
      partialLine_.erase(0, nl + 1);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (line.empty()) continue;
      errorLines_.push_back(std::move(line));
      if (errorLines_.size() > 6) errorLines_.erase(errorLines_.begin());
    }
  }
  if (flush && !partialLine_.empty()) {
    errorLines_.push_back(std::move(partialLine_));
    if (errorLines_.size() > 6) errorLines_.erase(errorLines_.begin());
    partialLine_.clear();
  }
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
  const double startedAt = monotonicMs();
  partialLine_.clear();
  int forced = -1;
  for (;;) {
    // Sliced waits, so a stop, a pause or a stuck queue is acted on within about 20 ms.
    bool ended = false;
    for (int slice = 0; slice < 25 && !ended; ++slice) {
      ended = child_->waitFor(std::chrono::milliseconds(20));
      if (stopped_ || paused_ || killRequest_ >= 0) break;
    }
    readErrorLines(false);
    if (ended) break;
    if (stopped_) {
      // The end of its input lets ffmpeg finish the stream properly.
      stopWriter();
      {
        std::lock_guard<std::mutex> g(lock_);
        stdinFd_ = -1;
      }
      child_->closeStdin();
      if (!child_->waitFor(std::chrono::milliseconds(3000))) {
        child_->kill();
        child_->wait();
        forced = 1;
      }
      break;
    }
    int k = killRequest_.exchange(-1);
    if (k < 0 && paused_) k = 0;  // a pause that came while this run was being launched
    if (k >= 0) {
      child_->kill();
      child_->wait();
      forced = k;
      break;
    }
    if (liveAt < 0 && monotonicMs() - startedAt >= 4000) {
      liveAt = monotonicMs();
      const bool back = attempts_ > 0;
      postStatus("live", back ? "reconnected" : "", back);
      if (back) logInfo("stream: " + name_ + ": back live");
    }
  }
  readErrorLines(true);
  exitCode = forced >= 0 ? forced : child_->exitCode().value_or(1);
  stopWriter();
  {
    std::lock_guard<std::mutex> g(lock_);
    stdinFd_ = -1;
    if (stuck_) errorLines_.push_back("stuck");
  }
  child_.reset();
}

void StreamRelay::superviseLoop() {
  {
    std::unique_lock<std::mutex> g(lock_);
    wake_.wait(g, [this] { return dataArrived_ || stopped_; });
  }
  for (;;) {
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
    if (launchFfmpeg()) runOnce(exitCode, liveAt);
    if (stopped_) return;
    if (!paused_) {
      if (liveAt >= 0 && monotonicMs() - liveAt > 60000) attempts_ = 0;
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
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
  if (receiver_.joinable()) receiver_.join();
  if (supervisor_.joinable()) supervisor_.join();
  {
    std::lock_guard<std::mutex> g(lock_);
    if (peerFd_ >= 0) ::close(peerFd_);
    peerFd_ = -1;
  }
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  postStatus("stopped", "", false);
}

std::vector<RelayStatus> StreamRelay::takeStatus() {
  std::lock_guard<std::mutex> g(statusLock_);
  return std::exchange(pending_, {});
}

StreamFanout::~StreamFanout() { stop(); }

bool StreamFanout::start(json& destinations, const std::string& ffmpegPath, std::string& error) {
  // A relay ffmpeg that dies leaves its input pipe without a reader: the write must fail, not end us.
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

std::vector<RelayStatus> StreamFanout::takeStatus() {
  std::vector<RelayStatus> out;
  for (auto& r : relays_)
    for (auto& s : r->takeStatus()) out.push_back(std::move(s));
  return out;
}

}  // namespace tavonel::streaming
