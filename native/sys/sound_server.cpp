// The sound server's playback streams through libpulse: one monitor copy per stream that is not ours,
// summed on the server's own thread.
#include "sys/sound_server.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace sys::sound_server {

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRate = 48000;
// The copies of several streams reach us one after another, each in fragments of its own: the sum
// waits for the copy that is furthest behind, unless it is this far behind the first (40 ms), when
// its stream has stopped without saying so and the sum goes on without it.
constexpr size_t kStalled = 1920;
constexpr uint32_t kFragmentBytes = 480 * 2 * sizeof(float);  // 10 ms
// Mixed frames kept for a reader that stopped taking (1 s); older ones are lost.
constexpr size_t kMaxWaiting = kRate;
// A copy that fails this often without ever delivering is not tried again for that stream.
constexpr int kMaxAttempts = 3;

// The parent of `pid` from /proc/<pid>/stat, or 0 when the process is not there. The command name in
// brackets may hold spaces and brackets itself, so the fields are read after the last ')'.
int parent_of(int pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  std::FILE* f = std::fopen(path, "re");
  if (!f) return 0;
  char buf[1024];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* close = std::strrchr(buf, ')');
  if (!close) return 0;
  char state = 0;
  int ppid = 0;
  if (std::sscanf(close + 1, " %c %d", &state, &ppid) != 2) return 0;
  return ppid;
}

class PulseOthers final : public OthersCapture {
 public:
  explicit PulseOthers(int root) : root_(root) {}
  ~PulseOthers() override;

  // Empty once it follows the server's streams; else why not (and whether no server answered).
  std::string start(std::chrono::milliseconds bound, const std::function<bool()>& stop, bool& no_server);

  void wait(std::chrono::milliseconds timeout) override {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, timeout, [&] { return !mixed_.empty() || !gone_.empty(); });
  }
  std::string take(std::vector<float>& out) override {
    std::lock_guard lk(mu_);
    out.insert(out.end(), mixed_.begin(), mixed_.end());
    mixed_.clear();
    return gone_;
  }
  std::vector<PlaybackStream> streams() const override {
    pa_threaded_mainloop_lock(loop_);
    std::vector<PlaybackStream> out;
    for (const auto& [index, k] : known_) out.push_back(k.stream);
    pa_threaded_mainloop_unlock(loop_);
    return out;
  }

 private:
  struct Known {
    PlaybackStream stream;
    uint32_t sink = PA_INVALID_INDEX;
    bool corked = false;
    int attempts = 0;  // copies that failed without delivering
  };
  struct Copy {
    pa_stream* s = nullptr;
    std::vector<float> queue;
    bool delivered = false;
  };

  // Everything below runs on the server thread (or, in start, under its lock).
  static void on_context(pa_context* c, void* self);
  static void on_event(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* self);
  static void on_listed(pa_context* c, const pa_sink_input_info* i, int eol, void* self);
  static void on_input(pa_context* c, const pa_sink_input_info* i, int eol, void* self);
  static void on_sink(pa_context* c, const pa_sink_info* i, int eol, void* self);
  static void on_read(pa_stream* s, size_t bytes, void* self);
  static void on_stream(pa_stream* s, void* self);

  void consider(const pa_sink_input_info& i);
  void ask_input(uint32_t index);
  void connect_copy(uint32_t input, const char* monitor);
  void drop(uint32_t input);
  void retire(pa_stream* s);
  void mix();

  const int root_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  int listed_ = 0;  // the first listing: 0 under way, 1 done, -1 failed
  std::map<uint32_t, Known> known_;
  std::map<uint32_t, Copy> copies_;
  std::vector<pa_stream*> retired_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<float> mixed_;
  std::string gone_;
};

PulseOthers::~PulseOthers() {
  if (!loop_) return;
  // With the server thread stopped nothing else touches the objects below.
  pa_threaded_mainloop_stop(loop_);
  for (auto& [input, c] : copies_) retire(c.s);
  copies_.clear();
  for (pa_stream* s : retired_) pa_stream_unref(s);
  if (ctx_) {
    pa_context_set_state_callback(ctx_, nullptr, nullptr);
    pa_context_set_subscribe_callback(ctx_, nullptr, nullptr);
    pa_context_disconnect(ctx_);
    pa_context_unref(ctx_);
  }
  pa_threaded_mainloop_free(loop_);
}

std::string PulseOthers::start(std::chrono::milliseconds bound, const std::function<bool()>& stop, bool& no_server) {
  no_server = false;
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return "the sound server's client could not be started";
  ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tavonel");
  if (!ctx_) return "the sound server's client could not be started";
  pa_context_set_state_callback(ctx_, on_context, this);
  // Never start a server of our own: no server means no Desktop Audio, said once to the operator.
  if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    no_server = true;
    return pa_strerror(pa_context_errno(ctx_));
  }
  if (pa_threaded_mainloop_start(loop_) < 0) return "the sound server's client could not be started";

  const auto until = std::chrono::steady_clock::now() + bound;
  auto lapsed = [&] { return std::chrono::steady_clock::now() >= until || (stop && stop()); };
  for (;;) {
    pa_threaded_mainloop_lock(loop_);
    const pa_context_state_t st = pa_context_get_state(ctx_);
    const int err = pa_context_errno(ctx_);
    pa_threaded_mainloop_unlock(loop_);
    if (st == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(st)) {
      no_server = true;
      return pa_strerror(err);
    }
    if (lapsed()) {
      no_server = true;
      return "the sound server did not answer";
    }
    std::this_thread::sleep_for(10ms);
  }

  pa_threaded_mainloop_lock(loop_);
  pa_context_set_subscribe_callback(ctx_, on_event, this);
  pa_operation* sub = pa_context_subscribe(ctx_, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr);
  if (sub) pa_operation_unref(sub);
  pa_operation* list = pa_context_get_sink_input_info_list(ctx_, on_listed, this);
  if (list) pa_operation_unref(list);
  pa_threaded_mainloop_unlock(loop_);
  if (!sub || !list) return "the sound server refused to list its streams";
  for (;;) {
    pa_threaded_mainloop_lock(loop_);
    const int listed = listed_;
    pa_threaded_mainloop_unlock(loop_);
    if (listed > 0) return {};
    if (listed < 0) return "the sound server refused to list its streams";
    if (lapsed()) return "the sound server did not list its streams";
    std::this_thread::sleep_for(10ms);
  }
}

void PulseOthers::on_context(pa_context* c, void* p) {
  auto* self = static_cast<PulseOthers*>(p);
  const pa_context_state_t st = pa_context_get_state(c);
  if (PA_CONTEXT_IS_GOOD(st)) return;
  {
    std::lock_guard lk(self->mu_);
    if (self->gone_.empty()) {
      const int err = pa_context_errno(c);
      self->gone_ = err ? pa_strerror(err) : "the sound server went away";
    }
  }
  self->cv_.notify_all();
}

void PulseOthers::on_event(pa_context*, pa_subscription_event_type_t t, uint32_t index, void* p) {
  auto* self = static_cast<PulseOthers*>(p);
  if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
  if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
    self->drop(index);
    self->known_.erase(index);
    return;
  }
  // A new stream, or one that changed (moved to another output among others): its details again.
  self->ask_input(index);
}

void PulseOthers::on_listed(pa_context*, const pa_sink_input_info* i, int eol, void* p) {
  auto* self = static_cast<PulseOthers*>(p);
  if (eol != 0) {
    self->listed_ = eol > 0 ? 1 : -1;
    return;
  }
  if (i) self->consider(*i);
}

void PulseOthers::on_input(pa_context*, const pa_sink_input_info* i, int eol, void* p) {
  // A stream that ended before its details came back ends the query with an error: nothing to do.
  if (eol == 0 && i) static_cast<PulseOthers*>(p)->consider(*i);
}

void PulseOthers::ask_input(uint32_t index) {
  if (pa_operation* op = pa_context_get_sink_input_info(ctx_, index, on_input, this)) pa_operation_unref(op);
}

void PulseOthers::consider(const pa_sink_input_info& i) {
  auto it = known_.find(i.index);
  if (it == known_.end()) {
    Known k;
    k.stream.index = i.index;
    if (const char* v = pa_proplist_gets(i.proplist, PA_PROP_APPLICATION_PROCESS_ID)) k.stream.pid = std::atoi(v);
    if (const char* v = pa_proplist_gets(i.proplist, PA_PROP_APPLICATION_NAME)) k.stream.player = v;
    k.stream.captured = !in_process_tree(k.stream.pid, root_);
    it = known_.emplace(i.index, std::move(k)).first;
  }
  Known& k = it->second;
  k.sink = i.sink;
  k.corked = i.corked != 0;
  if (!k.stream.captured || copies_.count(i.index) || k.attempts >= kMaxAttempts) return;
  // The copy is taken from the monitor of the output the stream plays on.
  if (pa_operation* op = pa_context_get_sink_info_by_index(ctx_, i.sink, on_sink, this)) pa_operation_unref(op);
}

void PulseOthers::on_sink(pa_context*, const pa_sink_info* i, int eol, void* p) {
  auto* self = static_cast<PulseOthers*>(p);
  if (eol != 0 || !i || !i->monitor_source_name) return;
  for (auto& [index, k] : self->known_) {
    if (k.sink == i->index && k.stream.captured && !self->copies_.count(index) && k.attempts < kMaxAttempts)
      self->connect_copy(index, i->monitor_source_name);
  }
}

void PulseOthers::connect_copy(uint32_t input, const char* monitor) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
  pa_channel_map map;
  pa_channel_map_init_stereo(&map);
  pa_stream* s = pa_stream_new(ctx_, "Desktop Audio", &spec, &map);
  if (!s) return;
  pa_stream_set_monitor_stream(s, input);
  pa_stream_set_read_callback(s, on_read, this);
  pa_stream_set_state_callback(s, on_stream, this);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = kFragmentBytes;
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  // The copy follows its stream only; it must not keep the output awake on its own.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                    PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
  copies_[input].s = s;
  if (pa_stream_connect_record(s, monitor, &attr, flags) < 0) {
    ++known_[input].attempts;
    drop(input);
  }
}

void PulseOthers::on_read(pa_stream* s, size_t, void* p) {
  auto* self = static_cast<PulseOthers*>(p);
  auto it = std::find_if(self->copies_.begin(), self->copies_.end(), [&](const auto& e) { return e.second.s == s; });
  if (it == self->copies_.end()) return;
  Copy& c = it->second;
  while (pa_stream_readable_size(s) > 0) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
    const size_t frames = bytes / (2 * sizeof(float));
    if (data) {
      const auto* f = static_cast<const float*>(data);
      c.queue.insert(c.queue.end(), f, f + frames * 2);
    } else {
      c.queue.insert(c.queue.end(), frames * 2, 0.0f);  // a hole in the stream
    }
    pa_stream_drop(s);
  }
  c.delivered = true;
  if (auto k = self->known_.find(it->first); k != self->known_.end()) k->second.attempts = 0;
  self->mix();
}

void PulseOthers::on_stream(pa_stream* s, void* p) {
  auto* self = static_cast<PulseOthers*>(p);
  const pa_stream_state_t st = pa_stream_get_state(s);
  if (st != PA_STREAM_FAILED && st != PA_STREAM_TERMINATED) return;
  auto it = std::find_if(self->copies_.begin(), self->copies_.end(), [&](const auto& e) { return e.second.s == s; });
  if (it == self->copies_.end()) return;
  const uint32_t input = it->first;
  const bool delivered = it->second.delivered;
  self->drop(input);
  // The server ends a copy when its stream moves to another output: take the stream up again there.
  auto k = self->known_.find(input);
  if (k == self->known_.end()) return;
  if (!delivered) ++k->second.attempts;
  self->ask_input(input);
}

void PulseOthers::retire(pa_stream* s) {
  pa_stream_set_read_callback(s, nullptr, nullptr);
  pa_stream_set_state_callback(s, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(s))) pa_stream_disconnect(s);
  // Released later: this may run inside the stream's own callback.
  retired_.push_back(s);
}

void PulseOthers::drop(uint32_t input) {
  auto it = copies_.find(input);
  if (it == copies_.end()) return;
  retire(it->second.s);
  copies_.erase(it);
  if (retired_.size() > 16) {
    // Only the newest can still be inside its callback.
    pa_stream* last = retired_.back();
    retired_.pop_back();
    for (pa_stream* s : retired_) pa_stream_unref(s);
    retired_.assign(1, last);
  }
}

void PulseOthers::mix() {
  // Only copies that deliver count: one that has not yet begun, or whose stream is paused, would
  // otherwise hold up the others.
  auto counts = [&](uint32_t input, const Copy& c) {
    auto k = known_.find(input);
    return c.delivered && k != known_.end() && !k->second.corked;
  };
  size_t lead = 0;
  for (const auto& [input, c] : copies_)
    if (counts(input, c)) lead = std::max(lead, c.queue.size() / 2);
  size_t n = lead;
  for (const auto& [input, c] : copies_)
    if (counts(input, c) && c.queue.size() / 2 + kStalled >= lead) n = std::min(n, c.queue.size() / 2);
  if (n == 0) return;
  std::vector<float> sum(n * 2, 0.0f);
  for (auto& [input, c] : copies_) {
    // A copy left behind is silent where it has nothing.
    const size_t m = std::min(n, c.queue.size() / 2);
    for (size_t j = 0; j < m * 2; ++j) sum[j] += c.queue[j];
    c.queue.erase(c.queue.begin(), c.queue.begin() + static_cast<std::ptrdiff_t>(m * 2));
  }
  {
    std::lock_guard lk(mu_);
    mixed_.insert(mixed_.end(), sum.begin(), sum.end());
    if (mixed_.size() > kMaxWaiting * 2)
      mixed_.erase(mixed_.begin(), mixed_.end() - static_cast<std::ptrdiff_t>(kMaxWaiting * 2));
  }
  cv_.notify_all();
}

}  // namespace

bool in_process_tree(int pid, int root) {
  if (pid <= 0 || root <= 0) return false;
  // The depth bound only guards against a loop read from processes that end and whose ids are
  // taken again while we walk.
  for (int depth = 0; depth < 4096 && pid > 0; ++depth) {
    if (pid == root) return true;
    if (pid == 1) return false;
    pid = parent_of(pid);
  }
  return false;
}

Opening open_others(int root, std::chrono::milliseconds bound, const std::function<bool()>& stop) {
  Opening o;
  auto c = std::make_unique<PulseOthers>(root);
  o.error = c->start(bound, stop, o.no_server);
  if (o.error.empty()) o.capture = std::move(c);
  return o;
}

}  // namespace sys::sound_server
