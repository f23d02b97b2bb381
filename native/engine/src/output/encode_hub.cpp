/*
 * Carries encoded H.264 from one encode thread to the queues of several outputs, and keeps the
 * registry of running hubs. The encoder's bytes pass through publish, which cuts them into access
 * units, numbers them and pushes them to the subscribers' queues, where each output pops its own.
 * An output first calls join; when that returns no hub and is not busy, a new hub goes in through
 * add. Where both locks are needed, registry_mu is taken before a hub's subscribers_mu, and encode
 * threads are joined with neither held.
 */
#include "output/encode_hub.h"

#include <map>

namespace engine::encode_hub {

PacketQueue::Push PacketQueue::push(HubPacket p) {
  std::lock_guard lk(mu_);
  // Gone is tested before Full, so publish learns that the receiver left and erases the subscriber
  // instead of dropping packets on it forever.
  if (receiver_gone_) return Push::Gone;
  if (q_.size() >= kCapacity) return Push::Full;
  q_.push_back(std::move(p));
  cv_.notify_one();
  return Push::Ok;
}

PacketQueue::Pop PacketQueue::pop(HubPacket& out, std::chrono::milliseconds wait) {
  std::unique_lock lk(mu_);
  // The wait releases the lock, and the predicate filters out spurious wakeups.
  cv_.wait_for(lk, wait, [&] { return !q_.empty() || closed_; });
  // Packets are handed out before the closed flag is looked at: a queue closed with three packets
  // left gives Packet three times, then Closed.
  if (!q_.empty()) {
    out = std::move(q_.front());
    q_.pop_front();
    return Pop::Packet;
  }
  return closed_ ? Pop::Closed : Pop::TimedOut;
}

void PacketQueue::close() {
  std::lock_guard lk(mu_);
  closed_ = true;
  cv_.notify_all();
}

void PacketQueue::drop_receiver() {
  std::lock_guard lk(mu_);
  receiver_gone_ = true;
  // Lets go of this queue's share of the packet bytes at once; the subscriber entry itself stays
  // until the next publish meets Gone.
  q_.clear();
}

void Hub::close_all() {
  std::lock_guard lk(subscribers_mu);
  for (auto& s : subscribers) s.queue->close();
  subscribers.clear();
}

namespace {

struct Nal {
  size_t start;  // at its start code
  size_t header;  // the NAL header byte
};

std::vector<Nal> nal_units(const std::vector<uint8_t>& b) {
  std::vector<Nal> out;
  for (size_t i = 0; i + 3 <= b.size(); ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      // A four-byte start code keeps its leading zero: for 00 00 00 01 65 the match is at i = 1,
      // so start is 0 and header is 4.
      size_t start = (i > 0 && b[i - 1] == 0) ? i - 1 : i;
      out.push_back({start, i + 3});
      i += 2;
    }
  }
  return out;
}

// The type is the low five bits of the header byte; -1 when the bytes end right after a start
// code.
int nal_type(const std::vector<uint8_t>& b, const Nal& n) { return n.header < b.size() ? b[n.header] & 0x1F : -1; }

}  // namespace

std::vector<std::pair<size_t, size_t>> split_access_units(const std::vector<uint8_t>& b) {
  std::vector<std::pair<size_t, size_t>> out;
  if (b.empty()) return out;
  auto nals = nal_units(b);
  if (b.size() <= 2 || nals.empty()) return {{0, b.size()}};
  // The first cut is at 0 rather than at the first NAL, so bytes ahead of the first start code
  // stay in the first unit.
  std::vector<size_t> cuts{0};
  bool slice = false;
  // A unit ends where a new picture's first slice, or a NAL of type 6 to 9, follows a slice. Types
  // 9 7 8 5 1, both slices being first ones, give two units: 9 7 8 5 and 1.
  for (const auto& n : nals) {
    int t = nal_type(b, n);
    bool boundary = false;
    if (t == 1 || t == 5) {
      // first_mb_in_slice 0 is the ue(v) "1" bit: the top bit of the byte after the header.
      bool first = n.header + 1 < b.size() && (b[n.header + 1] & 0x80);
      if (first) {
        boundary = slice;
        slice = true;
      }
    } else if (t >= 6 && t <= 9) {
      boundary = slice;
      slice = false;
    }
    if (boundary && n.start != cuts.back()) cuts.push_back(n.start);
  }
  cuts.push_back(b.size());
  for (size_t i = 0; i + 1 < cuts.size(); ++i)
    if (cuts[i + 1] > cuts[i]) out.push_back({cuts[i], cuts[i + 1]});
  return out;
}

void publish(Hub& hub, const std::vector<uint8_t>& bytes, uint64_t n, PublishState& st, sys::Instant due, bool repeat) {
  if (bytes.empty()) return;
  auto units = split_access_units(bytes);
  const uint64_t b = units.size();
  for (uint64_t k = 0; k < b; ++k) {
    const auto [from, to] = units[k];
    std::vector<uint8_t> au(bytes.begin() + from, bytes.begin() + to);
    // The last unit gets index n and those before it count back: three units at n = 10 get 8, 9
    // and 10. Early on, where that would go below zero, it is 0.
    uint64_t idx = (n + 1 + k >= b) ? n + 1 + k - b : 0;
    // Indexes must strictly rise across calls: if the last one was 9, those three become 10, 11
    // and 12.
    if (st.last_index && idx <= *st.last_index) idx = *st.last_index + 1;
    st.last_index = idx;
    // Counted before the push and whether or not it succeeds, so a full queue shows its receiver a
    // gap.
    uint64_t seq = hub.sequence.fetch_add(1);

    auto nals = nal_units(au);
    bool hasPs = false, idr = false;
    for (const auto& x : nals) {
      int t = nal_type(au, x);
      hasPs |= (t == 7 || t == 8);
      idr |= (t == 5);
    }
    auto shared = std::make_shared<std::vector<uint8_t>>();
    if (hasPs) {
      // Sets found in the stream replace the remembered ones as a whole, and the unit goes out
      // unchanged.
      st.parameter_sets.clear();
      for (size_t i = 0; i < nals.size(); ++i) {
        int t = nal_type(au, nals[i]);
        if (t != 7 && t != 8) continue;
        size_t end = i + 1 < nals.size() ? nals[i + 1].start : au.size();
        st.parameter_sets.insert(st.parameter_sets.end(), au.begin() + nals[i].start, au.begin() + end);
      }
      *shared = std::move(au);
    } else if (idr && !st.parameter_sets.empty()) {
      // A key frame the muxer may start at must carry its parameter sets (after an access unit delimiter).
      size_t rest = 0;
      // With units 9 5 and remembered sets 7 8, the result is 9 7 8 5.
      if (!nals.empty() && nal_type(au, nals[0]) == 9) rest = nals.size() > 1 ? nals[1].start : au.size();
      shared->reserve(au.size() + st.parameter_sets.size());
      shared->insert(shared->end(), au.begin(), au.begin() + rest);
      shared->insert(shared->end(), st.parameter_sets.begin(), st.parameter_sets.end());
      shared->insert(shared->end(), au.begin() + rest, au.end());
    } else {
      *shared = std::move(au);
    }

    HubPacket p{std::shared_ptr<const std::vector<uint8_t>>(std::move(shared)), idx, seq, idr, due, repeat,
                hub.giving_way.load()};
    std::lock_guard lk(hub.subscribers_mu);
    for (auto it = hub.subscribers.begin(); it != hub.subscribers.end();) {
      // Full is ignored here: that subscriber misses the packet and stays subscribed.
      if (it->queue->push(p) == PacketQueue::Push::Gone) it = hub.subscribers.erase(it);
      else ++it;
    }
  }
}

namespace {

struct Entry {
  std::shared_ptr<Hub> hub;
  std::thread thread;
};

std::mutex registry_mu;
std::map<std::string, Entry>& registry() {
  // Allocated once and never freed, so no destructor runs at exit over threads still joinable,
  // which would terminate the process.
  static auto* r = new std::map<std::string, Entry>();
  return *r;
}

void stopAndJoin(Entry& e) {
  e.hub->stopped.store(true);
  if (e.thread.joinable()) e.thread.join();
}

}  // namespace

Joined join(const std::string& key, const Match& m, const Subscriber& sub) {
  std::optional<Entry> old;
  {
    std::lock_guard lk(registry_mu);
    auto it = registry().find(key);
    if (it != registry().end()) {
      Hub& h = *it->second.hub;
      if (h.width == m.width && h.height == m.height && h.fps_num == m.fps_num && h.fps_den == m.fps_den &&
          h.kind == m.kind && !h.stopped.load()) {
        if (h.settings != m.settings) return {nullptr, true};
        std::lock_guard sl(h.subscribers_mu);
        for (auto s = h.subscribers.begin(); s != h.subscribers.end();) {
          // An output id holds one subscription per hub: joining again closes its earlier queue,
          // whose reader then sees Closed.
          if (s->output_id == sub.output_id) {
            s->queue->close();
            s = h.subscribers.erase(s);
          } else {
            ++s;
          }
        }
        h.subscribers.push_back(sub);
        h.key_wanted.store(true);
        return {it->second.hub, false};
      }
      old = std::move(it->second);
      registry().erase(it);
    }
  }
  // Joined after registry_mu is released, since the encode thread may still be flushing and other
  // registry calls would wait for it.
  if (old) stopAndJoin(*old);
  return {};
}

void add(const std::string& key, std::shared_ptr<Hub> hub, std::thread thread) {
  std::optional<Entry> old;
  {
    std::lock_guard lk(registry_mu);
    auto it = registry().find(key);
    if (it != registry().end()) {
      old = std::move(it->second);
      // emplace leaves an existing key untouched, so the old entry has to go first.
      registry().erase(it);
    }
    registry().emplace(key, Entry{std::move(hub), std::move(thread)});
  }
  if (old) stopAndJoin(*old);
}

Ended leave(const std::string& output_id, const PacketQueue* queue) {
  std::vector<Entry> ended;
  {
    std::lock_guard lk(registry_mu);
    for (auto it = registry().begin(); it != registry().end();) {
      Hub& h = *it->second.hub;
      bool empty;
      {
        std::lock_guard sl(h.subscribers_mu);
        for (auto s = h.subscribers.begin(); s != h.subscribers.end();) {
          if (s->output_id == output_id && (!queue || s->queue.get() == queue)) {
            s->queue->close();
            s = h.subscribers.erase(s);
          } else {
            ++s;
          }
        }
        empty = h.subscribers.empty();
      }
      // Holds for a hub that was already empty too, so a leave by any output also clears out hubs
      // whose encode ended or whose receivers are gone.
      if (empty) {
        ended.push_back(std::move(it->second));
        it = registry().erase(it);
      } else {
        ++it;
      }
    }
  }
  Ended out;
  for (auto& e : ended) {
    // All ended hubs are told to stop before any thread is joined, so their flushes overlap.
    e.hub->stopped.store(true);
    out.threads.push_back(std::move(e.thread));
  }
  return out;
}

void join_all(Ended& e) {
  for (auto& t : e.threads)
    if (t.joinable()) t.join();
  e.threads.clear();
}

void unsubscribe(const std::string& output_id) {
  // Blocks until the encode threads of the hubs it ended have finished.
  Ended e = leave(output_id);
  join_all(e);
}

uint64_t late_frames(const std::string& key) {
  std::lock_guard lk(registry_mu);
  auto it = registry().find(key);
  return it == registry().end() ? 0 : it->second.hub->late_frames.load();
}

bool any_registered() {
  std::lock_guard lk(registry_mu);
  return !registry().empty();
}

}  // namespace engine::encode_hub
