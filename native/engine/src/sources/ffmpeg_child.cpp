// The ffmpeg child kind of source: the child, its private sound socket and the three detached reader
// threads (pictures from standard output, sound from the socket, the log from standard error), and the
// rules they follow (the command line, the log's size line, the frame clock).
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "media/decoder.h"
#include "protocol/mask.h"
#include "protocol/media_length.h"
#include "core/sections.h"
#include "sources/ffmpeg_child.h"
#include "sources/decode_pacing.h"
#include "sys/channel.h"
#include "sys/lines.h"
#include "sys/os_error.h"
#include "sys/process.h"

namespace engine::sources {

namespace {

using namespace std::chrono_literals;

constexpr auto kFirstWait = 20s;
// The filter that logs each picture's time (without the sums of its pixels), and how its lines begin.
constexpr const char* kTimesFilter = ",showinfo=checksum=0";
constexpr const char* kTimesPrefix = "[Parsed_showinfo_";
// How long a picture waits for its time before the pictures go by when they come instead.
constexpr auto kTimeWait = 250ms;
// The sound kept to its own times from 0 on: silence where it has a gap or starts late, less where it
// overlaps (ffmpeg_args).
constexpr const char* kSoundTimes = "aresample=async=1000:min_hard_comp=0.01:first_pts=0";
// The most a timed picture is held after it comes (seconds).
constexpr double kTimedHold = 0.1;
// A picture beyond this is a broken size line, not a picture we can hold.
constexpr uint64_t kMaxPictureBytes = 1ull << 30;
constexpr size_t kMaxLogLine = 64 * 1024;

// The child, shared by the reader and the reader threads, killed under its own lock.
struct SourceChild {
  std::mutex mu;
  std::unique_ptr<sys::Child> proc;
};

// Kills the child (its whole group) and waits for it, at most until `deadline`.
void kill_child(SourceChild& c, sys::Instant deadline) {
  std::lock_guard lk(c.mu);
  if (!c.proc) return;
  c.proc->closeStdin();
  c.proc->kill();
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  c.proc->waitFor(std::max(left, std::chrono::milliseconds(0)));
}

// Reaps a child that is finishing by itself, so it never lingers as a zombie until the source is
// closed. The lock is let go between looks: halt and close take it to kill the child.
void reap_when_ended(SourceChild& c, const std::atomic<bool>& stop, std::chrono::milliseconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    {
      std::lock_guard lk(c.mu);
      if (!c.proc || c.proc->ended() || c.proc->poll()) return;
    }
    if (stop.load() || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class FfmpegChild : public Reader {
 public:
  explicit FfmpegChild(std::shared_ptr<SourceChild> child) : child_(std::move(child)) {}
  const char* kind() const override { return kFfmpegChildKind; }
  void cut() override {
    std::lock_guard lk(child_->mu);
    if (child_->proc) child_->proc->kill();
  }
  void end(sys::Instant deadline) override { kill_child(*child_, deadline); }

 private:
  std::shared_ptr<SourceChild> child_;
};

// Every reader thread is counted, so shutdown can wait for their last events.
struct ReaderCount {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
};
ReaderCount& readers() {
  static ReaderCount* r = new ReaderCount();  // outlives detached threads at exit
  return *r;
}
struct ReaderScope {
  ReaderScope() {
    std::lock_guard lk(readers().mu);
    ++readers().running;
  }
  ReaderScope(const ReaderScope&) = delete;
  ~ReaderScope() {
    std::lock_guard lk(readers().mu);
    if (--readers().running == 0) readers().cv.notify_all();
  }
};

template <class F>
void start_detached(F&& body) {
  auto scope = std::make_shared<ReaderScope>();
  // The body (with its event sender) goes before the count drops, so a shutdown that saw the count
  // reach zero finds every sender of these threads gone.
  std::thread([scope, b = std::optional<std::decay_t<F>>(std::forward<F>(body))]() mutable {
    (*b)();
    b.reset();
  }).detach();
}

// ---- The sound socket: a Unix socket in a private folder, accepting only the source's own child. ----

struct SoundListener {
  int fd = -1;
  std::string folder, path;
  ~SoundListener() {
    if (fd >= 0) close(fd);
    if (!path.empty()) unlink(path.c_str());
    if (!folder.empty()) rmdir(folder.c_str());
  }
};

std::string runtime_base() {
  if (const char* x = std::getenv("XDG_RUNTIME_DIR")) {
    struct stat st {};
    if (x[0] == '/' && stat(x, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) return x;
  }
  return "/tmp";
}

sys::Result<std::shared_ptr<SoundListener>> open_sound_listener() {
  using R = sys::Result<std::shared_ptr<SoundListener>>;
  auto l = std::make_shared<SoundListener>();
  std::string tmpl = runtime_base() + "/tavonel-src-XXXXXX";
  if (!mkdtemp(tmpl.data())) return R::fail(sys::lastOsErrorText());  // made 0700
  l->folder = tmpl;
  std::string path = tmpl + "/sound";
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return R::fail(sys::osErrorText(ENAMETOOLONG));
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  l->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (l->fd < 0) return R::fail(sys::lastOsErrorText());
  if (bind(l->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return R::fail(sys::lastOsErrorText());
  l->path = path;
  chmod(path.c_str(), 0600);
  if (listen(l->fd, 4) != 0) return R::fail(sys::lastOsErrorText());
  return R::ok(l);
}

// The peer must be our child or a process in its group (a wrapper script's own ffmpeg), run by us.
bool peer_is_child(int conn, int child_pid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  if (cred.uid != getuid()) return false;
  return cred.pid == child_pid || getpgid(cred.pid) == child_pid;
}

void sound_thread(std::shared_ptr<SoundListener> listener, int child_pid, std::shared_ptr<std::atomic<bool>> stop,
                  std::shared_ptr<SourceSound> sound, std::string id, EventSender events) {
  auto start = std::chrono::steady_clock::now();
  int conn = -1;
  for (;;) {
    conn = accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn >= 0) {
      if (peer_is_child(conn, child_pid)) break;
      close(conn);
      conn = -1;
      events.send(ev_log(id, "engine: refused a sound connection that did not come from the source's FFmpeg"));
      continue;
    }
    if (stop->load() || std::chrono::steady_clock::now() - start >= kFirstWait) {
      events.send(ev_log(id, "source audio did not connect"));
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
  listener.reset();  // nobody else gets in; the name goes
  int flags = fcntl(conn, F_GETFL);
  fcntl(conn, F_SETFL, flags & ~O_NONBLOCK);
  std::vector<uint8_t> buf(16384);
  std::vector<uint8_t> pending;
  std::vector<float> frames;
  while (!stop->load()) {
    ssize_t n = recv(conn, buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.insert(pending.end(), buf.begin(), buf.begin() + n);
    size_t whole = pending.size() / 8;
    if (whole == 0) continue;
    frames.resize(whole * 2);
    std::memcpy(frames.data(), pending.data(), whole * 8);  // little-endian floats, as we are
    {
      std::lock_guard lk(sound->mu);
      sound->append(frames.data(), whole);
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(whole * 8));
  }
  close(conn);
}

// ---- The log thread. ----

// The pictures' times as the log tells them, in the pictures' order, from the log thread to the picture
// thread.
struct PictureTimes {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<double> times;
  bool ended = false;
  void push(double t) {
    {
      std::lock_guard lk(mu);
      times.push_back(t);
    }
    cv.notify_one();
  }
  void end() {
    {
      std::lock_guard lk(mu);
      ended = true;
    }
    cv.notify_one();
  }
  // The next picture's time, waiting at most `bound` for it.
  std::optional<double> next(std::chrono::milliseconds bound) {
    std::unique_lock lk(mu);
    cv.wait_for(lk, bound, [&] { return !times.empty() || ended; });
    if (times.empty()) return std::nullopt;
    const double t = times.front();
    times.pop_front();
    return t;
  }
};

std::optional<uint32_t> read_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(n);
}

std::optional<double> read_duration(std::string_view rest) {
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
  rest = rest.substr(0, rest.find(','));
  size_t c1 = rest.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  size_t c2 = rest.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return std::nullopt;
  size_t c3 = rest.find(':', c2 + 1);
  auto h = read_number(rest.substr(0, c1));
  auto m = read_number(rest.substr(c1 + 1, c2 - c1 - 1));
  auto s = read_number(rest.substr(c2 + 1, c3 == std::string_view::npos ? std::string_view::npos : c3 - c2 - 1));
  if (!h || !m || !s) return std::nullopt;
  return *h * 3600 + *m * 60 + *s;
}

std::string strip(const std::string& s) {
  size_t a = 0, b = s.size();
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (a < b && ws(s[a])) ++a;
  while (b > a && ws(s[b - 1])) --b;
  return s.substr(a, b - a);
}

void log_thread(std::shared_ptr<SourceChild> child, std::shared_ptr<std::atomic<bool>> stop, int err_fd,
                sys::OneShot<StreamInfo>::Reply info, std::shared_ptr<PictureTimes> times, std::string id,
                EventSender events) {
  LogScan scan;
  std::string pending;
  char buf[8192];
  auto line_done = [&](const std::string& raw) {
    std::string line = strip(sys::sanitizeUtf8(raw));
    // A picture's time goes to the picture thread; the filter's other lines about it go nowhere. ffmpeg
    // redraws its progress in front of them on the same line, after a carriage return.
    if (times) {
      const size_t cr = line.rfind('\r');
      const std::string last = cr == std::string::npos ? line : strip(line.substr(cr + 1));
      if (last.rfind(kTimesPrefix, 0) == 0) {
        if (auto t = picture_time(last)) times->push(*t);
        return;
      }
    }
    LogStep step = scan_log_line(scan, line);
    if (step.info) info.send(*step.info);
    // ffmpeg names its input in its own words; stream keys and passwords in it stay out of the log.
    if (step.forward) events.send(ev_log(id, protocol::mask_secrets(line)));
  };
  for (;;) {
    ssize_t n = read(err_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t from = 0, nl, old = pending.size();
    pending.append(buf, static_cast<size_t>(n));
    for (size_t at = old; (nl = pending.find('\n', at)) != std::string::npos; at = from) {
      line_done(pending.substr(from, nl - from));
      from = nl + 1;
    }
    pending.erase(0, from);
    keep_last_redraw(pending, kMaxLogLine);
  }
  if (!pending.empty()) line_done(pending);
  if (times) times->end();
  if (!scan.sent) events.send(ev_log(id, protocol::mask_secrets(log_summary(scan))));
  {
    std::lock_guard lk(child->mu);
    if (child->proc) child->proc->closeStderr();
  }
  // ffmpeg closes its standard error only as it exits.
  reap_when_ended(*child, *stop, std::chrono::seconds(30));
}

// ---- The picture thread. ----

// ffmpeg writes a picture in small pieces; waking for each of them would cost more than the copy.
// While much of a large picture is still to come, the reader lets the pipe fill before it reads on.
bool read_exact(int fd, uint8_t* p, size_t n) {
  constexpr size_t kLarge = 512 * 1024;
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
    if (n >= kLarge && static_cast<size_t>(r) < kLarge) std::this_thread::sleep_for(std::chrono::microseconds(1500));
  }
  return true;
}

struct PictureJob {
  sys::OneShot<StreamInfo> info;
  EventSender events;
  std::string id;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<SourceChild> child;
  std::shared_ptr<SourcePicture> picture;
  std::shared_ptr<FrameQueue> queue;
  std::shared_ptr<SourceSound> sound;
  int out_fd = -1;
  bool alpha = false;
  std::shared_ptr<PictureTimes> times;  // when the log tells the pictures' times
};

void give_up(PictureJob& j) {
  j.events.send(ev_source_ended(j.id, j.stop->load() ? "closed" : "no video (could not open the source)"));
  std::lock_guard lk(j.child->mu);
  if (j.child->proc) j.child->proc->kill();
}

void picture_thread(PictureJob& j) {
  StreamInfo si;
  if (j.info.waitFor(kFirstWait, &si) != sys::OneShot<StreamInfo>::Wait::Value) return give_up(j);
  uint64_t bytes = j.alpha ? uint64_t(si.width) * si.height * 4 : uint64_t(si.width) * (si.height + si.height / 2);
  // A size line without pixels would have us read nothing for ever.
  if (bytes == 0 || bytes > kMaxPictureBytes) return give_up(j);
  j.events.send(ev_source_opened(j.id, si.width, si.height, si.duration));
  {
    std::lock_guard lk(j.picture->mu);
    j.picture->rgba = j.alpha;
  }
  // Each buffer of pictures has a lease of its own, which a layer drawing from it holds: a buffer is
  // filled again only once its lease is back.
  std::vector<uint8_t> buf(bytes);
  LeasePtr held = std::make_shared<BytesLease>();
  auto start = std::chrono::steady_clock::now();
  FrameClock clock;
  TimedClock timed;
  bool first = true;
  // How much later than due Program shows the pictures: the phase of their clock against Program's ticks,
  // taken once it runs (shown_after).
  std::optional<double> shown_late;
  while (!j.stop->load()) {
    if (!read_exact(j.out_fd, buf.data(), buf.size())) break;
    auto now = std::chrono::steady_clock::now();
    double q = std::chrono::duration<double>(now - start).count();
    double due_s = clock.arrive(q);
    // A picture with its time is due on the file's own timeline, one interval after its time comes; the
    // sound, whose count keeps to the same timeline, on the same origin. Without a time (the log said
    // none in time), the pictures go by when they come from then on.
    std::optional<double> t;
    if (j.times) {
      t = j.times->next(kTimeWait);
      if (!t) {
        j.times.reset();
        j.events.send(ev_log(j.id, "engine: the pictures' times did not come; placing them as they come"));
      }
    }
    double origin = 0, hold = clock.k;
    if (t) {
      // Its sound comes beside it, not ahead of it, yet has to leave a lead ahead of the picture's moment
      // (audio_out.h): a timed picture is held a little longer than one interval, as long as the frame
      // queue allows, so its sound is in hand in time on a busy machine too.
      hold = std::clamp((static_cast<double>(kQueueDepth) - 1.5) * clock.k, clock.k, kTimedHold);
      origin = timed.arrive(q, *t);
      due_s = std::max(origin + *t + hold, 0.0);
    }
    sys::Instant due = start + std::chrono::duration_cast<sys::Nanos>(std::chrono::duration<double>(due_s));
    if (j.sound) {
      std::lock_guard lk(j.sound->mu);
      if (first) {
        j.sound->frames_at_first_picture = j.sound->samples.size() / 2;
        j.sound->picture_started = true;
      }
      const ProgramClockView program = read_program_clock();
      if (!shown_late && program.origin_plus_one) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
        shown_late = shown_after(ns) / 1e9;
      }
      if (t) place_sound(*j.sound, start, origin, hold, shown_late.value_or(0));
      else note_picture(*j.sound, start, q, clock.k, shown_late.value_or(0));
      // The sound is heard that much after each picture's due instant, so a timed picture goes to the tick
      // nearest its sound: where the file's timeline has a gap, its pictures move against the ticks, and
      // are then at most half a frame from their sound, never a whole one.
      if (t && shown_late && program.fps_num && program.fps_den)
        due += std::chrono::duration_cast<sys::Nanos>(std::chrono::duration<double>(
            *shown_late - 0.5 * static_cast<double>(program.fps_den) / static_cast<double>(program.fps_num)));
    }
    first = false;
    {
      std::lock_guard lk(j.queue->mu);
      SpareBytes next = j.queue->take_spare(bytes);
      // A full queue means nobody takes pictures (no switcher yet) or it fell behind: the oldest picture
      // is shown rather than dropped, so the source's picture (and its preview) still moves on.
      if (j.queue->frames.size() >= kQueueDepth)
        j.queue->advance(*j.picture, j.queue->frames[j.queue->frames.size() - kQueueDepth].due);
      j.queue->frames.push_back(QueuedFrame{due, si.width, si.height, std::move(buf), std::move(held)});
      j.queue->advance(*j.picture, now - 250ms);
      buf = std::move(next.bytes);
      held = std::move(next.lease);
    }
  }
  j.events.send(ev_source_ended(j.id, j.stop->load() ? "closed" : "source ended"));
  {
    std::lock_guard lk(j.child->mu);
    if (j.child->proc) j.child->proc->closeStdout();
  }
  // A child that finished its input is reaped as it exits, not at close.
  reap_when_ended(*j.child, *j.stop, std::chrono::seconds(5));
}

}  // namespace

double FrameClock::arrive(double q) {
  if (n == 0) {
    n = 1;
    m = q;
  } else {
    double d = q - l;
    if (d > 0.25 * k && d < 2 * k) k += (d - k) * (n < 30 ? 0.2 : 0.02);
    if (n < UINT64_MAX) ++n;
    double p = m + k;
    double r = q - p;
    m = std::fabs(r) > 3 * k ? q : p + 0.05 * r;
  }
  l = q;
  return std::max(k + m, 0.0);
}

bool timed_pictures(const SourceParams& p, bool sound) {
  return sound && std::find(p.input.begin(), p.input.end(), "-re") != p.input.end();
}

std::optional<double> picture_time(const std::string& line) {
  if (line.rfind(kTimesPrefix, 0) != 0) return std::nullopt;
  const size_t at = line.find(" pts_time:");
  if (at == std::string::npos) return std::nullopt;
  const char* b = line.c_str() + at + 10;
  char* e = nullptr;
  const double t = std::strtod(b, &e);
  if (e == b || !std::isfinite(t)) return std::nullopt;
  return t;
}

double TimedClock::arrive(double q, double t) {
  const double o = q - t;
  if (!started) {
    started = true;
    origin = o;
  } else if (std::fabs(o - origin) <= kStep) {
    origin += (o - origin) * 0.05;
    strays = 0;
  } else if (++strays >= 3) {
    origin = o;
    strays = 0;
  }
  return origin;
}

std::vector<std::string> ffmpeg_args(const SourceParams& p, bool drop_hwaccel, const std::string& sound_url) {
  const bool timed = timed_pictures(p, !sound_url.empty());
  std::vector<std::string> v{"-hide_banner", "-loglevel", "info", "-nostdin"};
  bool dropped = !drop_hwaccel;
  for (size_t i = 0; i < p.input.size(); ++i) {
    if (!dropped && p.input[i] == "-hwaccel") {
      dropped = true;
      ++i;  // and its value, when there is one
      continue;
    }
    v.push_back(p.input[i]);
  }
  if (p.audio_only) {
    uint32_t w = std::clamp<uint32_t>(p.max_width, 320, 1280);
    uint32_t h = std::clamp<uint32_t>(p.max_height, 180, 720);
    // With its sound sent, the waveform is drawn from that sound as sent, stretched to its times, so the
    // two keep together where the file's timeline has a gap (as where it loops).
    v.insert(v.end(), {"-filter_complex",
                       "[0:a:0]" + (sound_url.empty() ? std::string() : std::string(kSoundTimes) + ",") +
                           "showwaves=s=" + std::to_string(w) + "x" + std::to_string(h) +
                           ":mode=cline:rate=30:colors=0x14b8a6,format=nv12" + (timed ? kTimesFilter : "") + "[wave]",
                       "-map", "[wave]", "-an"});
    if (timed) v.insert(v.end(), {"-fps_mode", "passthrough"});
    v.insert(v.end(), {"-f", "rawvideo", "pipe:1"});
  } else {
    std::string scale = "scale=w='min(" + std::to_string(p.max_width) + ",iw)':h='min(" +
                        std::to_string(p.max_height) + ",ih)':force_original_aspect_ratio=decrease:force_divisible_by=2";
    scale += p.alpha ? ",format=rgba" : ":out_color_matrix=bt709:out_range=tv,format=nv12";
    if (timed) scale += kTimesFilter;
    v.insert(v.end(), {"-map", "0:v:0", "-an", "-vf", scale});
    // Each picture goes out once, as it is timed: made to a constant rate, a picture after a gap went out
    // twice, and the log would tell one time for the two.
    if (timed) v.insert(v.end(), {"-fps_mode", "passthrough"});
    v.insert(v.end(), {"-f", "rawvideo", "pipe:1"});
  }
  if (!sound_url.empty())
    // Sound goes out packet by packet: held in ffmpeg's output buffer it would arrive up to 85 ms late.
    // The pipes carry no times, so the sound's place is its count of frames from the first picture's: the
    // sound is stretched to its own times from 0 on (silence where it has a gap or starts late, less where
    // it overlaps, as at a loop), so that the count keeps to the pictures' clock.
    v.insert(v.end(), {"-map", "0:a:0", "-vn", "-af", kSoundTimes, "-f", "f32le", "-ar", "48000",
                       "-ac", "2", "-flush_packets", "1", sound_url});
  return v;
}


LogStep scan_log_line(LogScan& s, const std::string& line) {
  LogStep step;
  if (s.duration == 0 && line.rfind("Duration:", 0) == 0) {
    auto d = read_duration(std::string_view(line).substr(9));
    if (d) s.duration = tavonel::mediaLength(*d);
  }
  // ffmpeg describes its inputs first; a raw-video input (a capture pipe) has a "Video: rawvideo"
  // line of its own, whose size is not the size of the scaled pictures we read.
  if (line.rfind("Output #", 0) == 0) s.in_output = true;
  if (!s.sent && s.in_output && line.find("Video: rawvideo") != std::string::npos) {
    size_t i = 0;
    while (i < line.size() && !step.info) {
      size_t j = line.find_first_of(", ", i);
      if (j == std::string::npos) j = line.size();
      std::string_view word(line.data() + i, j - i);
      size_t x = word.find('x');
      if (x != std::string_view::npos) {
        auto w = read_u32(word.substr(0, x));
        auto h = read_u32(word.substr(x + 1));
        if (w && h) step.info = StreamInfo{*w, *h, s.duration};
      }
      i = j + 1;
    }
    if (step.info) s.sent = true;
  }
  step.forward = line.find("rror") != std::string::npos || line.find("arning") != std::string::npos;
  s.recent.push_back(line);
  if (s.recent.size() > 8) s.recent.pop_front();
  return step;
}

void keep_last_redraw(std::string& pending, size_t most) {
  if (pending.size() <= most) return;
  // A redraw ends in its carriage return, so the last whole one begins at the return before the last:
  // what follows the last return is only the start of the next (or of the line that ends it).
  size_t cr = pending.rfind('\r');
  if (cr != std::string::npos && cr > 0)
    if (const size_t before = pending.rfind('\r', cr - 1); before != std::string::npos) cr = before;
  if (cr != std::string::npos) pending.erase(0, cr);
  if (pending.size() > most) pending.erase(0, pending.size() - most);
}

std::string log_summary(const LogScan& s) {
  std::string out = "source failed to open: ";
  for (size_t i = 0; i < s.recent.size(); ++i) {
    if (i) out += " | ";
    out += s.recent[i];
  }
  return out;
}

bool wait_reader_threads(sys::Instant deadline) {
  std::unique_lock lk(readers().mu);
  return readers().cv.wait_until(lk, deadline, [] { return readers().running == 0; });
}

namespace {

// Whether a local file has a sound track. Its sound output maps the first one, and a map that finds
// nothing ends the whole child, pictures too. Anything but a local file is asked for its sound as it is.
bool input_has_sound(const std::vector<std::string>& input) {
  for (size_t i = 0; i + 1 < input.size(); ++i) {
    if (input[i] != "-i") continue;
    const std::string& url = input[i + 1];
    if (url.rfind("file:", 0) != 0) return true;
    // Only a regular file is looked into: opening a pipe or a device could wait for ever.
    struct stat st {};
    if (::stat(url.c_str() + 5, &st) != 0 || !S_ISREG(st.st_mode)) return true;
    return media::shim_file_has_audio(url.c_str()) != 0;  // unreadable: ffmpeg says why
  }
  return true;
}

}  // namespace

sys::Result<Source> open_ffmpeg_child(const SourceParams& p, const EventSender& events, bool drop_hwaccel) {
  using R = sys::Result<Source>;
  std::shared_ptr<SoundListener> listener;
  if (p.audio && input_has_sound(p.input)) {
    auto l = open_sound_listener();
    if (!l) return R::fail(l.error);
    listener = *l;
  }
  std::vector<std::string> argv{p.ffmpeg};
  auto args = ffmpeg_args(p, drop_hwaccel, listener ? "unix:" + listener->path : "");
  argv.insert(argv.end(), args.begin(), args.end());
  sys::SpawnOptions o{.in = sys::Stdio::Null, .out = sys::Stdio::Pipe, .err = sys::Stdio::Pipe};
  auto spawned = sys::spawn(argv, o);
  if (!spawned) return R::fail(spawned.error);

  Source s;
  s.picture = std::make_shared<SourcePicture>();
  s.stop = std::make_shared<std::atomic<bool>>(false);
  s.off_air = std::make_shared<std::atomic<bool>>(false);
  auto child = std::make_shared<SourceChild>();
  s.reader = std::make_shared<FfmpegChild>(child);
  s.queue = std::make_shared<FrameQueue>();
  int pid = (*spawned)->pid();
  int out_fd = (*spawned)->stdoutFd(), err_fd = (*spawned)->stderrFd();
  // The picture pipe carries whole pictures; a larger pipe means fewer wake-ups per picture.
  fcntl(out_fd, F_SETPIPE_SZ, 1 << 20);
  child->proc = std::move(*spawned);

  if (listener) {
    s.sound = std::make_shared<SourceSound>();
    start_detached([listener, pid, stop = s.stop, sound = s.sound, id = p.id, events]() mutable {
      sound_thread(std::move(listener), pid, std::move(stop), std::move(sound), std::move(id), std::move(events));
    });
    listener.reset();
  }

  auto job = std::make_shared<PictureJob>();
  if (timed_pictures(p, s.sound != nullptr)) job->times = std::make_shared<PictureTimes>();
  start_detached([child, stop = s.stop, err_fd, reply = job->info.reply(), times = job->times, id = p.id,
                  events]() mutable {
    log_thread(std::move(child), std::move(stop), err_fd, std::move(reply), std::move(times), std::move(id),
               std::move(events));
  });
  job->events = events;
  job->id = p.id;
  job->stop = s.stop;
  job->child = child;
  job->picture = s.picture;
  job->queue = s.queue;
  job->sound = s.sound;
  job->out_fd = out_fd;
  job->alpha = p.alpha;
  start_detached([job]() { picture_thread(*job); });
  return R::ok(std::move(s));
}

}  // namespace engine::sources
