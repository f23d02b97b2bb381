#pragma once
// The encode hub: every output that asks for the same encoded feed (same picture source, size and frame
// rate) shares one H.264 encoder and one encode thread. The thread publishes every encoded picture as
// access units; each output gets them through a bounded queue of its own and muxes them for its ffmpeg.
// A subscriber that falls behind loses packets (it sees the gap in sequence numbers); it never holds
// back the encoder or the other outputs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sys/clock.h"

namespace engine::encode_hub {

struct HubPacket {
  std::shared_ptr<const std::vector<uint8_t>> bytes;  // one access unit, Annex B, shared by every subscriber
  uint64_t frame_index = 0;
  uint64_t sequence = 0;
  bool key = false;
  sys::Instant due{};       // when the picture's slot of the encode's clock began
  bool repeat = false;      // the picture before, shown again without an encode
  bool giving_way = false;  // the encode gives way in quality (a faster preset, repeated pictures)
};

// A bounded queue with one sender (the hub) and one receiver (the output's thread).
class PacketQueue {
 public:
  static constexpr size_t kCapacity = 600;
  enum class Push { Ok, Full, Gone };
  enum class Pop { Packet, TimedOut, Closed };
  Push push(HubPacket p);
  Pop pop(HubPacket& out, std::chrono::milliseconds wait);
  void close();         // the sending side: no more packets
  void drop_receiver();  // the receiving side is gone
 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<HubPacket> q_;
  bool closed_ = false, receiver_gone_ = false;
};

struct Subscriber {
  std::shared_ptr<PacketQueue> queue;
  std::string output_id;
};

// Where a hub's pictures come from: the engine section's frame ring, Program, portrait, the clean feed.
enum class SourceKind : uint8_t { FrameRing = 0, Program = 1, Portrait = 2, Clean = 3 };

struct Hub {
  std::mutex subscribers_mu;
  std::vector<Subscriber> subscribers;
  uint32_t asked_width = 0, asked_height = 0;
  uint64_t bitrate = 0;
  std::atomic<uint64_t> late_frames{0};
  std::atomic<uint64_t> sequence{0};
  uint32_t width = 0, height = 0, fps_num = 0, fps_den = 0;
  SourceKind kind = SourceKind::Program;
  std::atomic<bool> stopped{false};
  std::string settings;  // the share key of its encoder settings (EncodeSettings::share_key)
  sys::Instant start{};  // the start of its clock: slot n begins n frame periods later
  std::atomic<bool> giving_way{false};
  // An output joined: it starts at a key picture, so the encode makes one at its next slot rather than
  // leave the newcomer's file to begin up to a whole group of pictures late.
  std::atomic<bool> key_wanted{false};

  // Empties the subscriber list: every output's queue reports closed.
  void close_all();
};

// What the encode thread keeps between publishes.
struct PublishState {
  std::optional<uint64_t> last_index;
  std::vector<uint8_t> parameter_sets;  // the last SPS and PPS NAL units, with start codes
};

// Cuts encoder bytes into access units (offsets into `bytes`, in order).
std::vector<std::pair<size_t, size_t>> split_access_units(const std::vector<uint8_t>& bytes);

// Publishes the encoder's bytes for frame number `n` to every subscriber of the hub, without waiting.
// `due` is when slot n began; `repeat` marks a repeated picture.
void publish(Hub& hub, const std::vector<uint8_t>& bytes, uint64_t n, PublishState& st, sys::Instant due = {},
             bool repeat = false);

// The registry: one hub per key ("main", "clean", "portrait").
struct Match {
  uint32_t width, height, fps_num, fps_den;
  SourceKind kind;
  std::string settings;
};
// Joins the running hub of `key` when it matches and returns it; null when a new one must be made
// (a hub of that key with another picture has then been stopped and its thread joined). A running hub
// of the same picture whose encoder settings differ is left running for its outputs: `busy` then says
// that this output cannot share it.
struct Joined {
  std::shared_ptr<Hub> hub;
  bool busy = false;
};
Joined join(const std::string& key, const Match& m, const Subscriber& sub);
// Registers a new hub with its encode thread (the thread is started by the caller's `start`, which gets
// the hub). The thread is joined when the hub is replaced or its last output leaves.
void add(const std::string& key, std::shared_ptr<Hub> hub, std::thread thread);
void unsubscribe(const std::string& output_id);
// As unsubscribe, but the encode threads of the hubs it ends are handed back instead of joined (their
// flush may take a while), for the caller to join off the command loop with `join_all`.
struct Ended {
  std::vector<std::thread> threads;
};
// With `queue`, only the subscriber of that queue leaves: an output that stopped leaves in its own time
// without taking the subscription of a new output of the same id.
Ended leave(const std::string& output_id, const PacketQueue* queue = nullptr);
void join_all(Ended& e);
uint64_t late_frames(const std::string& key);
bool any_registered();

}  // namespace engine::encode_hub
