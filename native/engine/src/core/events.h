#pragma once
// The engine's event lines and the single writer of its standard output.
//
// Producers on any thread build an Event with one of the functions below (the protocol's event records
// give the members and their order) and send it on their copy of the EventSender. Sending never waits
// on the pipe, so real-time threads are never held up by a slow reader.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "protocol/events.h"
#include "sys/channel.h"

namespace engine {

struct Event {
  std::string line;  // one JSON object, no line feed
};
using EventSender = sys::Sender<Event>;
using EventReceiver = sys::Receiver<Event>;

// The records some producers fill before they send (the protocol's event records).
using DeviceRecord = protocol::event::Device;
using PluginRecord = protocol::event::Plugin;
using ReadyInfo = protocol::event::Ready;
using SwitcherStats = protocol::event::SwitcherStats;

Event ev_ready(const ReadyInfo& r);
Event ev_started(std::string_view id, const std::vector<std::string>& args);
Event ev_stats(std::string_view id, uint64_t frames, uint64_t fresh, uint64_t late, uint64_t behind_ms);
Event ev_switcher_stats(const SwitcherStats& s);
Event ev_log(std::string_view id, std::string_view line);
Event ev_direct_encode_ready(std::string_view id);
Event ev_ended(std::string_view id, std::optional<int32_t> code);
Event ev_error(std::string_view message);
Event ev_gpu(const std::optional<std::string>& adapter, const std::optional<std::string>& error);
Event ev_sink(std::string_view id, std::string_view path);
Event ev_source_opened(std::string_view id, uint32_t width, uint32_t height, double duration);
Event ev_source_ended(std::string_view id, std::string_view reason);
Event ev_program_shot(std::string_view path, uint32_t width, uint32_t height, const std::optional<std::string>& error);
Event ev_previews_ready(std::string_view os_name, uint64_t bytes, uint32_t width, uint32_t height, uint32_t slots);
Event ev_preview_slot(std::string_view id, uint32_t slot);
Event ev_ndi_ready(std::string_view os_name, uint64_t bytes, uint32_t width, uint32_t height);
Event ev_ndi_frame(uint32_t slot);
Event ev_call_ready(std::string_view os_name, uint64_t bytes, uint32_t width, uint32_t height);
Event ev_monitor_textures(const std::vector<std::string>& handles, uint32_t width, uint32_t height);
Event ev_thumb_textures(const std::vector<std::string>& handles, uint32_t width, uint32_t height, uint32_t cols, uint32_t rows);
Event ev_thumb_frame(uint32_t index, const std::vector<uint32_t>& slots);
Event ev_portrait_textures(const std::vector<std::string>& handles, uint32_t width, uint32_t height);
Event ev_monitor_frame(uint32_t index, std::string_view which);
Event ev_audio_devices(const std::vector<DeviceRecord>& render, const std::vector<DeviceRecord>& capture);
Event ev_wasapi_output(std::string_view device, bool ok, const std::optional<std::string>& error);
Event ev_gpu_probe(uint32_t width, uint32_t height, bool ok, uint32_t encode_width, uint32_t encode_height, double fps,
                   std::string_view codec, const std::optional<std::string>& error);
Event ev_capture(std::string_view id, bool ok, const std::optional<std::string>& error);
Event ev_display_closed(std::string_view id);
Event ev_plugin_list(const std::vector<PluginRecord>& plugins);
Event ev_plugin_opened(std::string_view slot, std::string_view name, std::string_view os_name, uint64_t bytes, uint32_t block);
Event ev_plugin_failed(std::string_view slot, std::string_view error);
Event ev_plugin_state(std::string_view slot, const std::optional<std::string>& state);

// The writer thread: writes every received event as one line on `fd` and flushes it, until every sender
// is gone and the queue is drained, or a write fails (then it ends quietly and later sends fail).
class EventWriter {
 public:
  EventWriter(EventReceiver rx, int fd);
  ~EventWriter();  // joins
  // Waits for the writer to end, at most `timeout`; true when it has ended.
  bool join(std::chrono::milliseconds timeout);

 private:
  struct State;
  std::shared_ptr<State> st_;
  std::thread thread_;
};

}  // namespace engine
