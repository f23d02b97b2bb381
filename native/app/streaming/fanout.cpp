/*
 * Carries one destination's copy of the stream from a loopback socket into an ffmpeg child, which
 * is launched again when it ends unless the relay is stopped or paused. Bytes pass from
 * receiveLoop through onData, which cuts them into tags or packets, to queue_, and writeLoop feeds
 * them to the child's stdin. superviseLoop launches and watches the child and waits between
 * attempts. lock_ guards the queue, the accepting flag and the peer socket, while stopped_,
 * paused_ and killRequest_ are atomics that steer the supervisor. stop joins both long-lived
 * threads before it closes the sockets.
 */
#include "app/streaming/fanout.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/shell/log.h"
#include "app/shell/text.h"
#include "app/streaming/addresses.h"
#include "app/streaming/failures.h"
#include "app/streaming/presets.h"
#include "sys/lines.h"
#include "sys/process.h"

namespace tavonel::streaming {

using json = nlohmann::json;

// Steady time, so the 4 s and 60 s limits measured with it do not shift when the system clock is
// set.
double monotonicMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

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
    // Both digits must lie inside the text, and lo is looked up only after a valid hi. "%41b"
    // becomes "Ab"; a lone "%" or "%4" at the end is copied as it stands.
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
  // The application takes a second part only when another slash follows with no colon before it:
  // "app/inst/key" gives the name "key", while "app/mp4:dir/file" keeps "mp4:dir/file" whole.
  if (next != std::string::npos && !(colon != std::string::npos && colon < next)) nameAt = next + 1;
  std::string name = path.substr(nameAt);
  if (name.empty()) return {url, {}};
  // ffmpeg's own reading of a stream name in the address, kept as it is.
  const auto endsWith = [&](const char* ext) { return name.size() >= 4 && name.compare(name.size() - 4, 4, ext) == 0; };
  // "clip.mp4" becomes "mp4:clip.mp4" and "clip.flv" becomes "clip"; a name that already has a
  // colon gets no second prefix.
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
  // The last pair ends at url.size(), which puts at one past the end and stops the loop; an empty
  // pair, as after a closing "&", is dropped.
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

StreamRelay::StreamRelay(std::string name, std::string outputUrl, std::string format, std::string ffmpegPath)
    : name_(std::move(name)), outputUrl_(std::move(outputUrl)), format_(std::move(format)),
      ffmpegPath_(std::move(ffmpegPath)) {}

// stop joins the threads first, so no launch can still be writing to the secrets folder when it is
// removed.
StreamRelay::~StreamRelay() {
  stop();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (!secretsFolder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(secretsFolder_, ec);
  }
}

// Binds with port 0, so the system picks a free port and getsockname reads it back into a. The
// threads start only once listenFd_ is set, since the receiver uses it at once; on failure neither
// thread exists.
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

// Serves a single connection: once the peer closes or fails, the thread ends and no other is
// accepted.
void StreamRelay::receiveLoop() {
  const int peer = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return;
  {
    std::lock_guard<std::mutex> g(lock_);
    // stop sets stopped_ before it takes lock_, so either this check sees the flag or stop finds
    // peerFd_ and shuts it down. Without the check, a peer accepted during a stop could leave recv
    // blocked and the join waiting.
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

// Runs on the receiver thread and holds lock_ throughout, so a launch or pause cannot change
// accepting_ or needFlvHeader_ halfway through a chunk.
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
        // A new ffmpeg can begin only at a keyframe, so tags before it are dropped; then the saved
        // stream start is queued ahead of that keyframe's own tag.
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
    // Bytes are thrown away while no run accepts them, so the aligner must not join an old
    // remainder to later data.
    ts_.reset();
  }
}

// Expects lock_ to be held. A block must fit whole under the limit of 25165824 bytes (24 MiB); one
// that does not is dropped, and the first such block of a run asks the supervisor to end it with
// exit code 1.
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

// Lives for one ffmpeg run and ends when accepting_ turns false. lock_ is released around the
// write, so a slow destination does not hold up onData.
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
        // Waits at most 20 ms for room in the pipe before accepting_ is read again.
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

// Called by the supervisor thread. Clearing the flag and notifying under lock_ wakes a writer that
// waits on an empty queue, and the dropped queue keeps old data out of the next run. A second call
// finds nothing to join.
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

// An empty list means failure, which launchFfmpeg reports as an error line and superviseLoop
// treats like any dropped run.
std::vector<std::string> StreamRelay::ffmpegArgs() {
  std::vector<std::string> a{"-hide_banner", "-nostats", "-loglevel", "error", "-f", format_, "-i", "pipe:0",
                             "-map", "0", "-c", "copy"};
  // rw_timeout counts microseconds, so 15000000 lets a network read or write hang for 15 s before
  // ffmpeg gives up.
  if (format_ == "flv") a.insert(a.end(), {"-flvflags", "no_duration_filesize", "-rw_timeout", "15000000"});
  const RelayAddress address = relayAddressOf(outputUrl_);
  if (!address.secrets.empty()) {
    // The secrets reach ffmpeg as an option file (one "option=value" a line) in a folder of this user's
    // alone; a line break in a value would start another option, so such an address is not sent.
    std::string text;
    for (const auto& [option, value] : address.secrets) {
      if (value.find_first_of("\r\n") != std::string::npos) return {};
      text += option + "=" + value + "\n";
    }
    // The folder is made at the first launch and used again by later ones; mkdtemp replaces the
    // X's in tmpl and gives access to this user alone.
    if (secretsFolder_.empty()) {
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      std::string tmpl = std::string(runtime && *runtime ? runtime : "/tmp") + "/tavonel-relay-XXXXXX";
      if (!::mkdtemp(tmpl.data())) return {};
      secretsFolder_ = tmpl;
    }
    const std::string file = secretsFolder_ + "/address.ffpreset";
    ::unlink(file.c_str());
    // The old file is unlinked first because O_EXCL refuses an existing one; the file is thus new
    // at each launch and gets mode 0600 from its creation.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    const bool written = sys::writeAll(fd, text.data(), text.size());
    ::close(fd);
    if (!written) return {};
    a.insert(a.end(), {"-fpre", file});
  }
  a.insert(a.end(), {"-f", format_, address.url});
  return a;
}

bool StreamRelay::launchFfmpeg() {
  std::vector<std::string> args = ffmpegArgs();
  if (args.empty()) {
    errorLines_ = {"the address could not be handed to FFmpeg"};
    return false;
  }
  std::vector<std::string> argv{ffmpegPath_};
  for (auto& a : args) argv.push_back(a);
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
  // Both ends are made non-blocking: writeLoop relies on EAGAIN to look at accepting_, and
  // readErrorLines relies on it to return when no more text is there.
  const int in = child_->stdinFd(), err = child_->stderrFd();
  ::fcntl(in, F_SETPIPE_SZ, 1048576);
  ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
  ::fcntl(err, F_SETPIPE_SZ, 65536);
  ::fcntl(err, F_SETFL, ::fcntl(err, F_GETFL) | O_NONBLOCK);
  {
    // Per-run state is reset under lock_ before the writer starts; from here onData queues again,
    // for FLV beginning with a fresh stream start.
    std::lock_guard<std::mutex> g(lock_);
    stdinFd_ = in;
    accepting_ = true;
    needFlvHeader_ = true;
    stuck_ = false;
    ts_.reset();
  }
  // A request left from an earlier run must not end this one. A pause wiped out here is still
  // noticed, as runOnce also looks at paused_.
  killRequest_ = -1;
  writer_ = std::thread([this, in] { writeLoop(in); });
  return true;
}

// Joins text across reads into lines, skips blank ones and keeps the last six for
// classifyOutputError. With flush, an unfinished last line counts as a line too.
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

// Returns true once the relay is stopped. Only stopped_ ends the wait early; other notifications
// make it check the flag and wait on, so a resume is seen when the current 200 ms slice is over.
bool StreamRelay::waitStop(int ms) {
  std::unique_lock<std::mutex> g(stopLock_);
  return stopWake_.wait_for(g, std::chrono::milliseconds(ms), [this] { return stopped_.load(); });
}

void StreamRelay::postStatus(const std::string& state, const std::string& detail, bool reconnected) {
  std::lock_guard<std::mutex> g(statusLock_);
  pending_.push_back(RelayStatus{name_, state, detail, attempts_, reconnected});
}

// Watches one launched child to its end and leaves child_ empty. liveAt stays negative unless the
// run lasts 4 s, which is what counts as live here.
void StreamRelay::runOnce(int& exitCode, double& liveAt) {
  if (attempts_ == 0) postStatus("connecting", "", false);
  else postStatus("reconnecting", lastError_, false);
  const double startedAt = monotonicMs();
  partialLine_.clear();
  int forced = -1;
  for (;;) {
    // Sliced waits, so a stop, a pause or a stuck queue is acted on within about 20 ms.
    bool ended = false;
    // 25 slices of 20 ms make one round of at most half a second, after which ffmpeg's messages
    // are read and the live mark is checked.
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
      // Up to 3 s for ffmpeg to finish after its input has closed, then it is killed. The writer
      // was joined before the close, so it cannot write to a closed descriptor.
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
  // A forced end overrides the child's own code: 0 for a pause, 1 for a stuck queue or a stop that
  // ran out of time. A child without an exit code counts as 1.
  exitCode = forced >= 0 ? forced : child_->exitCode().value_or(1);
  stopWriter();
  {
    std::lock_guard<std::mutex> g(lock_);
    stdinFd_ = -1;
    // Added after the last read, so the six-line trimming cannot push it out before the error is
    // classified.
    if (stuck_) errorLines_.push_back("stuck");
  }
  child_.reset();
}

// Nothing is launched until the first bytes arrive, so no connection to the destination is opened
// for a stream that has not begun.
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
      // The next run after a pause reports "connecting" and starts the retry delays from the
      // beginning.
      attempts_ = 0;
      continue;
    }
    errorLines_.clear();
    int exitCode = 1;
    double liveAt = -1;
    if (launchFfmpeg()) runOnce(exitCode, liveAt);
    if (stopped_) return;
    if (!paused_) {
      // More than 60 s live clears the count. A destination that drops 10 s after going live keeps
      // climbing to longer delays, while one that held for 2 minutes starts over.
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

// paused_ is set before the kill request, so when runOnce returns, superviseLoop finds the flag
// and skips the retry delay and the drop message.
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

// The first caller does the work; a later call returns at once. Shutting the sockets down wakes a
// blocked accept or recv, and they are closed only after the joins, so no thread is left using a
// descriptor number the system may hand out again.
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
  // Posted after the supervisor is joined, so "stopped" follows every status that thread posted.
  postStatus("stopped", "", false);
}

std::vector<RelayStatus> StreamRelay::takeStatus() {
  std::lock_guard<std::mutex> g(statusLock_);
  return std::exchange(pending_, {});
}

StreamFanout::~StreamFanout() { stop(); }

// Stops at the first relay that cannot listen, ends those already running and returns false with
// error set. Records without a muxer are passed over, and anything but an array counts as no
// destinations.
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
    // relays_ and ids_ grow together, because setPaused matches them by index.
    relays_.push_back(std::move(relay));
    // A non-text id cannot be matched by the operator's switch, so it counts as none.
    ids_.push_back(d.is_object() && d.contains("id") && d["id"].is_string() ? d["id"].get<std::string>() : "");
  }
  return true;
}

// Relays stop side by side, since each may wait 3 s for its ffmpeg: four slow ones take about 3 s
// instead of 12. They stay in relays_, so takeStatus can still collect their "stopped" status.
void StreamFanout::stop() {
  std::vector<std::thread> stops;
  for (auto& r : relays_) stops.emplace_back([p = r.get()] { p->stop(); });
  for (auto& t : stops) t.join();
}

// Reaches every relay with this id and returns true when one matched, even if its flag already had
// that value.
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
