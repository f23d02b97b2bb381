/*
 * Builds the engine's event lines and writes them out on one thread. Each builder copies its
 * arguments into a protocol record, turns it into text at once and returns it as an Event, which
 * the caller sends itself. The writer thread takes events from the receiver and writes them one by
 * one until the receiver has no more to give or a write fails. It shares only a small state block
 * with the EventWriter object, so it can outlive that object.
 */
#include "core/events.h"

#include <mutex>

#include "sys/lines.h"

namespace engine {

namespace ev = protocol::event;

namespace {

// Each builder below ends here, so the text is made on the thread that reports the event and the
// writer thread only passes on finished lines.
template <class E>
Event line(const E& e) {
  return Event{protocol::event_line(e)};
}

// A string_view does not convert to std::string by itself, so the records' strings are made here.
std::string text(std::string_view s) { return std::string(s); }

}  // namespace

Event ev_ready(const ReadyInfo& r) { return line(r); }
Event ev_started(std::string_view id, const std::vector<std::string>& args) { return line(ev::Started{text(id), args}); }
// The braces fill the record by position. These four counts share one type, so two of them swapped
// would still compile and be reported under each other's names.
Event ev_stats(std::string_view id, uint64_t frames, uint64_t fresh, uint64_t late, uint64_t behind_ms) {
  return line(ev::Stats{text(id), frames, fresh, late, behind_ms});
}
Event ev_switcher_stats(const SwitcherStats& s) { return line(s); }
Event ev_log(std::string_view id, std::string_view l) { return line(ev::Log{text(id), text(l)}); }
Event ev_direct_encode_ready(std::string_view id) { return line(ev::DirectEncodeReady{text(id)}); }
// An empty code stays empty in the record, which keeps "no code" apart from a code of 0.
Event ev_ended(std::string_view id, std::optional<int32_t> code) { return line(ev::Ended{text(id), code}); }
Event ev_error(std::string_view message) { return line(ev::Error{text(message)}); }
Event ev_gpu(const std::optional<std::string>& adapter, const std::optional<std::string>& error) {
  return line(ev::Gpu{adapter, error});
}
Event ev_sink(std::string_view id, std::string_view path) { return line(ev::Sink{text(id), text(path)}); }
Event ev_source_opened(std::string_view id, uint32_t width, uint32_t height, double duration) {
  return line(ev::SourceOpened{text(id), width, height, duration});
}
Event ev_source_ended(std::string_view id, std::string_view reason) {
  return line(ev::SourceEnded{text(id), text(reason)});
}
Event ev_program_shot(std::string_view path, uint32_t width, uint32_t height, const std::optional<std::string>& error) {
  return line(ev::ProgramShot{text(path), width, height, error});
}
Event ev_previews_ready(std::string_view os_name, uint64_t bytes, uint32_t width, uint32_t height, uint32_t slots) {
  return line(ev::PreviewsReady{text(os_name), bytes, width, height, slots});
}
Event ev_preview_slot(std::string_view id, uint32_t slot) { return line(ev::PreviewSlot{text(id), slot}); }
Event ev_ndi_ready(std::string_view os_name, uint64_t bytes, uint32_t width, uint32_t height) {
  return line(ev::NdiReady{text(os_name), bytes, width, height});
}
Event ev_ndi_frame(uint32_t slot) { return line(ev::NdiFrame{slot}); }
Event ev_call_ready(std::string_view os_name, uint64_t bytes, uint32_t width, uint32_t height) {
  return line(ev::CallReady{text(os_name), bytes, width, height});
}
Event ev_monitor_textures(const std::vector<std::string>& handles, uint32_t width, uint32_t height) {
  return line(ev::MonitorTextures{handles, width, height});
}
Event ev_thumb_textures(const std::vector<std::string>& handles, uint32_t width, uint32_t height, uint32_t cols, uint32_t rows) {
  return line(ev::ThumbTextures{handles, width, height, cols, rows});
}
Event ev_thumb_frame(uint32_t index, const std::vector<uint32_t>& slots) { return line(ev::ThumbFrame{index, slots}); }
Event ev_portrait_textures(const std::vector<std::string>& handles, uint32_t width, uint32_t height) {
  return line(ev::PortraitTextures{handles, width, height});
}
Event ev_monitor_frame(uint32_t index, std::string_view which) { return line(ev::MonitorFrame{index, text(which)}); }
Event ev_audio_devices(const std::vector<DeviceRecord>& render, const std::vector<DeviceRecord>& capture) {
  return line(ev::AudioDevices{render, capture});
}
// Fills the SoundOutput record; builder and record names differ here.
Event ev_wasapi_output(std::string_view device, bool ok, const std::optional<std::string>& error) {
  return line(ev::SoundOutput{text(device), ok, error});
}
Event ev_gpu_probe(uint32_t width, uint32_t height, bool ok, uint32_t encode_width, uint32_t encode_height, double fps,
                   std::string_view codec, const std::optional<std::string>& error) {
  return line(ev::GpuProbe{width, height, ok, encode_width, encode_height, fps, text(codec), error});
}
Event ev_capture(std::string_view id, bool ok, const std::optional<std::string>& error) {
  return line(ev::Capture{text(id), ok, error});
}
Event ev_display_closed(std::string_view id) { return line(ev::DisplayClosed{text(id)}); }
Event ev_plugin_list(const std::vector<PluginRecord>& plugins) { return line(ev::PluginList{plugins}); }
Event ev_plugin_opened(std::string_view slot, std::string_view name, std::string_view os_name, uint64_t bytes, uint32_t block) {
  return line(ev::PluginOpened{text(slot), text(name), text(os_name), bytes, block});
}
Event ev_plugin_failed(std::string_view slot, std::string_view error) {
  return line(ev::PluginFailed{text(slot), text(error)});
}
Event ev_plugin_state(std::string_view slot, const std::optional<std::string>& state) {
  return line(ev::PluginState{text(slot), state});
}

// Held by shared_ptr from both the writer object and its thread, so a detached thread still has a
// valid mutex and condition variable to signal. `ended` goes from false to true once, under `mu`.
struct EventWriter::State {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
};

EventWriter::EventWriter(EventReceiver rx, int fd) : st_(std::make_shared<State>()) {
  // The thread captures its own state pointer, receiver and descriptor and never `this`; the
  // destructor could not detach it otherwise.
  thread_ = std::thread([st = st_, rx = std::move(rx), fd]() mutable {
    sys::LineWriter out(fd);
    while (auto ev = rx.recv()) {
      if (!out.writeLine(ev->line)) {
        rx.close();  // later sends fail; the engine goes on without reporting
        break;
      }
    }
    // Both ways out of the loop come through here. Setting the flag under the lock means a join
    // that has just found it false cannot miss the wake-up.
    std::lock_guard lk(st->mu);
    st->ended = true;
    st->cv.notify_all();
  });
}

// A zero timeout looks at the flag once and does not wait for queued lines. An owner that wants
// them written must let the senders go and call join with a real timeout first.
EventWriter::~EventWriter() {
  if (thread_.joinable()) {
    if (join(std::chrono::milliseconds(0))) return;
    thread_.detach();  // a writer stuck on a full pipe must not hold the process
  }
}

bool EventWriter::join(std::chrono::milliseconds timeout) {
  std::unique_lock lk(st_->mu);
  // The predicate covers a writer that ended before this call as well as spurious wake-ups.
  bool ended = st_->cv.wait_for(lk, timeout, [&] { return st_->ended; });
  lk.unlock();
  // Only the thread's teardown is left at this point, and the timeout does not cover it. After one
  // successful join the thread is no longer joinable, so a repeated call just returns true.
  if (ended && thread_.joinable()) thread_.join();
  return ended;
}

}  // namespace engine
