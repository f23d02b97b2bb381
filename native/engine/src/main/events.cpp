/*
 * Turns the engine's reports into JSON objects of one line each and writes them to a file
 * descriptor from a thread of its own. An ev_ function starts an EventBuilder with the event's
 * name, chains the fields in the order they are sent and closes the object with done(). The
 * finished Event goes through a channel to EventWriter's thread, so the write itself happens off
 * the sending thread. That thread runs until the channel ends or a write fails, then marks the
 * shared State as ended, which is what join waits for.
 */
#include "main/events.h"

#include <charconv>
#include <cmath>
#include <mutex>

#include "sys/lines.h"

namespace engine {

// Newlines and all other bytes below 0x20 are escaped, so no string can break an event across two
// lines. The bytes are read as unsigned char so that UTF-8 bytes from 0x80 up compare as large
// values and pass through unchanged; as signed values they would be negative and fall into the
// escape branch. The encoding is not checked here: valid UTF-8 is the caller's part.
void appendJsonString(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

void appendJsonF64(std::string& out, double v) {
  // JSON has no NaN or infinity, and either would make the whole line unreadable. A reader must
  // therefore accept null in a field written by f64.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  // Shortest round-trip digits; exponents without "+", and whole values keep a ".0".
  std::string t;
  // For 5, to_chars gives "5" and the result is "5.0". For 1e20 it gives "1e+20" and the result is
  // "1e20", without ".0" because of the e. Minus signs stay, as in "1e-07".
  for (char c : s)
    if (c != '+') t.push_back(c);
  if (t.find_first_of(".e") == std::string::npos) t += ".0";
  out += t;
}

// Leaves the object open after its first member, which is why key can put a comma before every
// later one.
EventBuilder::EventBuilder(std::string_view kind) {
  s_ = "{\"event\":";
  appendJsonString(s_, kind);
}

// Names are not checked for duplicates: a key used twice appears twice in the object.
void EventBuilder::key(std::string_view k) {
  s_.push_back(',');
  appendJsonString(s_, k);
  s_.push_back(':');
}

EventBuilder& EventBuilder::str(std::string_view k, std::string_view v) {
  key(k);
  appendJsonString(s_, v);
  return *this;
}
// An absent value is still written, as null, so the key is present either way and an empty string
// stays distinct from no string.
EventBuilder& EventBuilder::optStr(std::string_view k, const std::optional<std::string>& v) {
  key(k);
  if (v) appendJsonString(s_, *v);
  else s_ += "null";
  return *this;
}
// Writes plain digits over the full 64-bit range; a reader that holds numbers as doubles is exact
// only up to 9007199254740992.
EventBuilder& EventBuilder::u64(std::string_view k, uint64_t v) {
  key(k);
  s_ += std::to_string(v);
  return *this;
}
EventBuilder& EventBuilder::i64(std::string_view k, int64_t v) {
  key(k);
  s_ += std::to_string(v);
  return *this;
}
EventBuilder& EventBuilder::optI32(std::string_view k, std::optional<int32_t> v) {
  key(k);
  s_ += v ? std::to_string(*v) : std::string("null");
  return *this;
}
EventBuilder& EventBuilder::f64(std::string_view k, double v) {
  key(k);
  appendJsonF64(s_, v);
  return *this;
}
EventBuilder& EventBuilder::boolean(std::string_view k, bool v) {
  key(k);
  s_ += v ? "true" : "false";
  return *this;
}
// An empty list gives []. The comma goes before each element but the first, so none trails.
EventBuilder& EventBuilder::strList(std::string_view k, const std::vector<std::string>& v) {
  key(k);
  s_.push_back('[');
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s_.push_back(',');
    appendJsonString(s_, v[i]);
  }
  s_.push_back(']');
  return *this;
}
EventBuilder& EventBuilder::u32List(std::string_view k, const std::vector<uint32_t>& v) {
  key(k);
  s_.push_back('[');
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s_.push_back(',');
    s_ += std::to_string(v[i]);
  }
  s_.push_back(']');
  return *this;
}
// Inserts the text unescaped. It must be one complete JSON value without raw line breaks, since an
// empty or broken text would spoil the whole event.
EventBuilder& EventBuilder::raw(std::string_view k, std::string_view json) {
  key(k);
  s_ += json;
  return *this;
}
// Moves the text out, so the builder is used up after this call.
Event EventBuilder::done() {
  s_.push_back('}');
  return Event{std::move(s_)};
}

// The chain runs on a temporary builder, which lives until the end of the full expression; done()
// moves the text out before it goes. The other ev_ functions rely on the same, so no reference to
// the builder may be kept.
Event ev_ready(const ReadyInfo& r) {
  return EventBuilder("ready")
      .str("shm", r.shm).str("os_name", r.os_name).u64("bytes", r.bytes).u64("version", r.version)
      .u64("width", r.width).u64("height", r.height).u64("slots", r.slots).u64("audio_rate", r.audio_rate)
      .u64("audio_channels", r.audio_channels).u64("audio_capacity", r.audio_capacity)
      .str("feeds_os_name", r.feeds_os_name).u64("feeds_bytes", r.feeds_bytes)
      .str("audio_os_name", r.audio_os_name).u64("audio_bytes", r.audio_bytes)
      .done();
}
Event ev_started(std::string_view id, const std::vector<std::string>& args) {
  return EventBuilder("started").str("id", id).strList("args", args).done();
}
Event ev_stats(std::string_view id, uint64_t frames, uint64_t fresh, uint64_t late, uint64_t behind_ms) {
  return EventBuilder("stats").str("id", id).u64("frames", frames).u64("fresh", fresh).u64("late", late)
      .u64("behind_ms", behind_ms).done();
}
// render_ms and worst_ms go through f64: 4 is sent as 4.0, and a value that is not finite as null.
Event ev_switcher_stats(const SwitcherStats& s) {
  return EventBuilder("switcher_stats")
      .u64("frames", s.frames).u64("late", s.late).f64("render_ms", s.render_ms).f64("worst_ms", s.worst_ms)
      .u64("repeats", s.repeats).u64("skips", s.skips).u64("gfx_new", s.gfx_new).u64("gfx_repeats", s.gfx_repeats)
      .u64("gfx_dropped", s.gfx_dropped).u64("vram_mb", s.vram_mb).u64("vram_budget_mb", s.vram_budget_mb)
      .done();
}
Event ev_log(std::string_view id, std::string_view line) { return EventBuilder("log").str("id", id).str("line", line).done(); }
Event ev_direct_encode_ready(std::string_view id) { return EventBuilder("direct_encode_ready").str("id", id).done(); }
// An end without a code is sent as "code":null, which a reader can tell from code 0.
Event ev_ended(std::string_view id, std::optional<int32_t> code) {
  return EventBuilder("ended").str("id", id).optI32("code", code).done();
}
Event ev_error(std::string_view message) { return EventBuilder("error").str("message", message).done(); }
// The two optionals are independent: each is sent as text or null, and nothing here demands that
// exactly one is set.
Event ev_gpu(const std::optional<std::string>& adapter, const std::optional<std::string>& error) {
  return EventBuilder("gpu").optStr("adapter", adapter).optStr("error", error).done();
}
Event ev_sink(std::string_view id, std::string_view path) { return EventBuilder("sink").str("id", id).str("path", path).done(); }
// A duration of NaN or infinity reaches the reader as null, while 12 is sent as 12.0.
Event ev_source_opened(std::string_view id, uint32_t width, uint32_t height, double duration) {
  return EventBuilder("source_opened").str("id", id).u64("width", width).u64("height", height).f64("duration", duration).done();
}
Event ev_source_ended(std::string_view id, std::string_view reason) {
  return EventBuilder("source_ended").str("id", id).str("reason", reason).done();
}
Event ev_program_shot(std::string_view path, uint32_t width, uint32_t height, const std::optional<std::string>& error) {
  return EventBuilder("program_shot").str("path", path).u64("width", width).u64("height", height).optStr("error", error).done();
}
Event ev_previews_ready(std::string_view os_name, uint64_t bytes, uint32_t width, uint32_t height, uint32_t slots) {
  return EventBuilder("previews_ready").str("os_name", os_name).u64("bytes", bytes).u64("width", width)
      .u64("height", height).u64("slots", slots).done();
}
Event ev_preview_slot(std::string_view id, uint32_t slot) {
  return EventBuilder("preview_slot").str("id", id).u64("slot", slot).done();
}
Event ev_ndi_ready(std::string_view os_name, uint64_t bytes, uint32_t width, uint32_t height) {
  return EventBuilder("ndi_ready").str("os_name", os_name).u64("bytes", bytes).u64("width", width).u64("height", height).done();
}
Event ev_ndi_frame(uint32_t slot) { return EventBuilder("ndi_frame").u64("slot", slot).done(); }
Event ev_call_ready(std::string_view os_name, uint64_t bytes, uint32_t width, uint32_t height) {
  return EventBuilder("call_ready").str("os_name", os_name).u64("bytes", bytes).u64("width", width).u64("height", height).done();
}
Event ev_monitor_textures(const std::vector<std::string>& handles, uint32_t width, uint32_t height) {
  return EventBuilder("monitor_textures").strList("handles", handles).u64("width", width).u64("height", height).done();
}
Event ev_thumb_textures(const std::vector<std::string>& handles, uint32_t width, uint32_t height, uint32_t cols, uint32_t rows) {
  return EventBuilder("thumb_textures").strList("handles", handles).u64("width", width).u64("height", height)
      .u64("cols", cols).u64("rows", rows).done();
}
Event ev_thumb_frame(uint32_t index, const std::vector<uint32_t>& slots) {
  return EventBuilder("thumb_frame").u64("index", index).u32List("slots", slots).done();
}
Event ev_portrait_textures(const std::vector<std::string>& handles, uint32_t width, uint32_t height) {
  return EventBuilder("portrait_textures").strList("handles", handles).u64("width", width).u64("height", height).done();
}
Event ev_monitor_frame(uint32_t index, std::string_view which) {
  return EventBuilder("monitor_frame").u64("index", index).str("which", which).done();
}
namespace {
// One device gives [{"id":"a","name":"Mic","channels":2}] and no devices give [].
std::string devicesJson(const std::vector<DeviceRecord>& list) {
  std::string s = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) s.push_back(',');
    s += "{\"id\":";
    appendJsonString(s, list[i].id);
    s += ",\"name\":";
    appendJsonString(s, list[i].name);
    s += ",\"channels\":" + std::to_string(list[i].channels) + "}";
  }
  return s + "]";
}
}  // namespace
// The lists are JSON already, so they go in through raw; str would quote and escape each into a
// single string.
Event ev_audio_devices(const std::vector<DeviceRecord>& render, const std::vector<DeviceRecord>& capture) {
  return EventBuilder("audio_devices").raw("render", devicesJson(render)).raw("capture", devicesJson(capture)).done();
}
Event ev_wasapi_output(std::string_view device, bool ok, const std::optional<std::string>& error) {
  return EventBuilder("wasapi_output").str("device", device).boolean("ok", ok).optStr("error", error).done();
}
Event ev_gpu_probe(uint32_t width, uint32_t height, bool ok, uint32_t encode_width, uint32_t encode_height, double fps,
                   std::string_view codec, const std::optional<std::string>& error) {
  return EventBuilder("gpu_probe").u64("width", width).u64("height", height).boolean("ok", ok)
      .u64("encode_width", encode_width).u64("encode_height", encode_height).f64("fps", fps).str("codec", codec)
      .optStr("error", error).done();
}
Event ev_capture(std::string_view id, bool ok, const std::optional<std::string>& error) {
  return EventBuilder("capture").str("id", id).boolean("ok", ok).optStr("error", error).done();
}
Event ev_display_closed(std::string_view id) { return EventBuilder("display_closed").str("id", id).done(); }
// Every text field passes through appendJsonString, so a backslash or quote in a path keeps the
// array valid for raw. With no plug-ins the array is [].
Event ev_plugin_list(const std::vector<PluginRecord>& plugins) {
  std::string s = "[";
  for (size_t i = 0; i < plugins.size(); ++i) {
    if (i) s.push_back(',');
    s += "{\"path\":";
    appendJsonString(s, plugins[i].path);
    s += ",\"id\":";
    appendJsonString(s, plugins[i].id);
    s += ",\"name\":";
    appendJsonString(s, plugins[i].name);
    s += ",\"vendor\":";
    appendJsonString(s, plugins[i].vendor);
    s += "}";
  }
  s += "]";
  return EventBuilder("plugin_list").raw("plugins", s).done();
}
Event ev_plugin_opened(std::string_view slot, std::string_view name, std::string_view os_name, uint64_t bytes, uint32_t block) {
  return EventBuilder("plugin_opened").str("slot", slot).str("name", name).str("os_name", os_name).u64("bytes", bytes)
      .u64("block", block).done();
}
Event ev_plugin_failed(std::string_view slot, std::string_view error) {
  return EventBuilder("plugin_failed").str("slot", slot).str("error", error).done();
}
Event ev_plugin_state(std::string_view slot, const std::optional<std::string>& state) {
  return EventBuilder("plugin_state").str("slot", slot).optStr("state", state).done();
}

// Owned jointly by the EventWriter and its thread, so a detached thread can still set ended and
// notify after the EventWriter is gone. mu guards ended.
struct EventWriter::State {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
};

// The thread captures the state, the receiver and the descriptor, but not this; detaching it in
// the destructor depends on that.
EventWriter::EventWriter(EventReceiver rx, int fd) : st_(std::make_shared<State>()) {
  thread_ = std::thread([st = st_, rx = std::move(rx), fd]() mutable {
    sys::LineWriter out(fd);
    // recv comes back empty once the senders are gone and the queue is drained, so a sender kept
    // anywhere keeps this thread alive.
    while (auto ev = rx.recv()) {
      if (!out.writeLine(ev->line)) {
        rx.close();  // later sends fail; the engine goes on without reporting
        break;
      }
    }
    // Reached after a failed write as well as at the end of the channel, so join sees the end in
    // both cases.
    std::lock_guard lk(st->mu);
    st->ended = true;
    st->cv.notify_all();
  });
}

EventWriter::~EventWriter() {
  // Destroying a std::thread that is still joinable terminates the process, so it has to be joined
  // or detached here. The zero timeout only asks whether the thread has already finished.
  if (thread_.joinable()) {
    if (join(std::chrono::milliseconds(0))) return;
    thread_.detach();  // a writer stuck on a full pipe must not hold the process
  }
}

// Waits on the flag because std::thread::join takes no timeout. Once ended is seen the thread has
// only to return, so the real join is brief. On false the thread stays joinable and the call can
// be repeated; after a success, further calls return true at once.
bool EventWriter::join(std::chrono::milliseconds timeout) {
  std::unique_lock lk(st_->mu);
  bool ended = st_->cv.wait_for(lk, timeout, [&] { return st_->ended; });
  lk.unlock();
  if (ended && thread_.joinable()) thread_.join();
  return ended;
}

}  // namespace engine
