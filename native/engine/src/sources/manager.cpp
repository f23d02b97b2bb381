// The source manager thread. The table lock is held only to look up, change or scan entries: never while a
// child is started, killed or waited for, and never together with the previews holder's lock.
#include "sources/manager.h"

#include <condition_variable>
#include <thread>

#include "main/engine.h"

namespace engine {

namespace {

using namespace std::chrono_literals;

// How long a halt or close waits for a killed child before it goes on; a child in an unkillable wait
// must not hold up every later source command.
constexpr auto kKillWait = 2s;

sys::Instant kill_deadline() { return std::chrono::steady_clock::now() + kKillWait; }

void label_slot(PreviewsHolder& h, uint64_t slot, const std::string& id) {
  std::lock_guard lk(h.mu);
  if (h.section) previews_reset_slot(*h.section, static_cast<uint32_t>(slot), id);
}

void open_tap(sources::Source& s, const std::shared_ptr<PreviewsHolder>& h, uint64_t slot) {
  if (!s.preview) return;
  std::lock_guard lk(s.preview->mu);
  s.preview->holder = h;
  s.preview->slot = static_cast<int64_t>(slot);
}

// What a halt needs of an entry, taken out under the table lock.
struct Halting {
  std::shared_ptr<sources::SourceChild> child;
  std::optional<std::thread> thread;
  std::shared_ptr<sources::SourceSound> sound;
  std::shared_ptr<sources::PreviewTap> preview;
};

Halting take_for_halt(SourceEntry& e) {
  e.source.stop->store(true);
  Halting h{e.source.child, std::move(e.source.decode_thread), e.source.sound, e.source.preview};
  e.source.decode_thread.reset();
  return h;
}

void run_halt(Halting h) {
  if (h.preview) sources::close_preview_tap(*h.preview);
  sources::halt_source(h.child, std::move(h.thread), h.sound, kill_deadline());
}

// Frees what a source's numbers stood for before they can be handed out again: its preview slot is
// cleared and its compositor layer released, so a later source never shows the old one's picture.
void free_numbers(PreviewsHolder& previews, const SourceEntry& e) {
  if (e.source.preview) sources::close_preview_tap(*e.source.preview);
  label_slot(previews, e.slot, "");
  release_source_layer(e.layer);
}

void on_open(SourceParams& p, const EventSender& events, SourceTable& table,
             const std::shared_ptr<PreviewsHolder>& previews) {
  bool had = false;
  Halting old;
  {
    std::lock_guard lk(table.mu);
    auto it = table.entries.find(p.id);
    if (it != table.entries.end()) {
      had = true;
      old = take_for_halt(it->second);
    }
  }
  if (had) run_halt(std::move(old));

  auto opened = sources::open_source(p, events);
  if (!opened) {
    std::optional<SourceEntry> removed;
    {
      std::lock_guard lk(table.mu);
      auto node = table.entries.extract(p.id);
      if (node) removed = std::move(node.mapped());
    }
    if (removed) {
      free_numbers(*previews, *removed);
      removed->source.drop(kill_deadline());
    }
    events.send(ev_source_ended(p.id, "could not start FFmpeg: " + opened.error));
    return;
  }

  uint64_t layer = 0, slot = 0;
  std::optional<sources::Source> replaced;
  bool full = false;
  {
    std::lock_guard lk(table.mu);
    auto it = table.entries.find(p.id);
    if (it != table.entries.end()) {
      layer = it->second.layer;
      slot = it->second.slot;
    } else {
      std::vector<bool> layers(table.entries.size() + 2, false), slots(kSourceSlots, false);
      for (auto& [id, e] : table.entries) {
        if (e.layer < layers.size()) layers[e.layer] = true;
        if (e.slot < kSourceSlots) slots[e.slot] = true;
      }
      layer = 1;
      while (layers[layer]) ++layer;
      slot = 0;
      while (slot < kSourceSlots && slots[slot]) ++slot;
      full = slot == kSourceSlots;
    }
    if (!full) {
      SourceEntry entry;
      entry.source = std::move(*opened);
      entry.layer = layer;
      entry.slot = slot;
      if (it != table.entries.end()) {
        replaced = std::move(it->second.source);
        it->second = std::move(entry);
      } else {
        table.entries.emplace(p.id, std::move(entry));
      }
    }
  }
  if (full) {
    opened->drop(kill_deadline());
    events.send(ev_source_ended(p.id, "too many sources (max " + std::to_string(kSourceSlots) + ")"));
    return;
  }
  if (replaced) replaced->drop(kill_deadline());

  label_slot(*previews, slot, p.id);
  {
    // The new source is in the table; it draws into its slot from now on.
    std::shared_ptr<sources::PreviewTap> tap;
    {
      std::lock_guard lk(table.mu);
      auto it = table.entries.find(p.id);
      if (it != table.entries.end()) tap = it->second.source.preview;
    }
    if (tap) {
      sources::Source s;
      s.preview = tap;
      open_tap(s, previews, slot);
    }
  }
  events.send(ev_preview_slot(p.id, static_cast<uint32_t>(slot)));
}

void on_halt(const std::string& id, SourceTable& table) {
  Halting h;
  {
    std::lock_guard lk(table.mu);
    auto it = table.entries.find(id);
    if (it == table.entries.end()) return;
    h = take_for_halt(it->second);
  }
  run_halt(std::move(h));
}

void on_close(const std::string& id, SourceTable& table, PreviewsHolder& previews) {
  std::optional<SourceEntry> removed;
  {
    std::lock_guard lk(table.mu);
    auto node = table.entries.extract(id);
    if (!node) return;
    removed = std::move(node.mapped());
  }
  free_numbers(previews, *removed);
  removed->source.drop(kill_deadline());
}

}  // namespace

void release_source_layer(uint64_t) {
  // The compositor joins the engine in its own step; until then no layer holds a source's textures.
}

void source_manager_thread(sys::Receiver<SourceRequest> rx, EventSender events, std::shared_ptr<SourceTable> table,
                           std::shared_ptr<PreviewsHolder> previews) {
  while (auto r = rx.recv()) {
    switch (r->kind) {
      case SourceRequest::Kind::Open:
        on_open(r->open, events, *table, previews);
        break;
      case SourceRequest::Kind::Halt:
        on_halt(r->id, *table);
        break;
      case SourceRequest::Kind::Close:
        on_close(r->id, *table, *previews);
        break;
    }
  }
}

void close_all_sources(SourceTable& table, sys::Instant deadline) {
  std::map<std::string, SourceEntry> all;
  {
    std::lock_guard lk(table.mu);
    all.swap(table.entries);
  }
  // Every child is told to die before any is waited for, so many sources stop in the time of one.
  for (auto& [id, e] : all) {
    e.source.stop->store(true);
    if (e.source.preview) sources::close_preview_tap(*e.source.preview);
    if (e.source.child) {
      std::lock_guard lk(e.source.child->mu);
      if (e.source.child->proc) e.source.child->proc->kill();
    }
  }
  for (auto& [id, e] : all) e.source.drop(deadline);
}

void start_source_manager(Engine& e) {
  struct Run {
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
    std::thread thread;
  };
  auto run = std::make_shared<Run>();
  auto [tx, rx] = sys::makeChannel<SourceRequest>();
  e.source_requests = std::move(tx);
  run->thread = std::thread([run, rx = std::move(rx), events = e.events, table = e.sources,
                             previews = e.previews]() mutable {
    source_manager_thread(std::move(rx), std::move(events), std::move(table), std::move(previews));
    std::lock_guard lk(run->mu);
    run->ended = true;
    run->cv.notify_all();
  });
  auto table = e.sources;
  e.on_stop(StopStep{
      "source manager",
      // Closing the channel ends the thread once it has finished the request in hand.
      [&e] { e.source_requests.reset(); },
      [run, table](sys::Instant deadline) {
        bool ended;
        {
          std::unique_lock lk(run->mu);
          ended = run->cv.wait_until(lk, deadline, [&] { return run->ended; });
        }
        if (ended) run->thread.join();
        else run->thread.detach();
        close_all_sources(*table, deadline);
        // The readers send their last "source_ended" on the way out.
        return sources::wait_reader_threads(deadline) && ended;
      }});
}

}  // namespace engine
