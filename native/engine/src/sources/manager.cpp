// The source manager thread. The table lock is held only to look up, change or scan entries: never while a
// child is started, killed or waited for, and never together with the previews holder's lock.
#include "sources/manager.h"

#include <condition_variable>
#include <thread>

#include "compositor/compositor.h"
#include "compositor/layers.h"
#include "core/sections.h"
#include "raster/gpu_lock.h"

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

// What a halt needs of an entry, taken out under the table lock.
struct Halting {
  std::shared_ptr<sources::Reader> reader;
  std::shared_ptr<sources::SourceSound> sound;
};

Halting take_for_halt(SourceEntry& e) {
  e.source.stop->store(true);
  return Halting{e.source.reader, e.source.sound};
}

void run_halt(Halting h) {
  sources::halt_source(h.reader, h.sound, kill_deadline());
}

// Frees what a source's numbers stood for before they can be handed out again: its preview slot is
// cleared and its compositor layer released, so a later source never shows the old one's picture.
void free_numbers(PreviewsHolder& previews, compositor::CompositorSlot* compositor, const SourceEntry& e) {
  label_slot(previews, e.slot, "");
  release_source_layer(compositor, e.layer);
}

struct Shared {
  EventSender events;
  std::shared_ptr<SourceTable> table;
  std::shared_ptr<PreviewsHolder> previews;
  std::shared_ptr<compositor::CompositorSlot> compositor;
};

void on_open(SourceParams& p, Shared& sh) {
  const EventSender& events = sh.events;
  SourceTable& table = *sh.table;
  const std::shared_ptr<PreviewsHolder>& previews = sh.previews;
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
      free_numbers(*previews, sh.compositor.get(), *removed);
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
      // The lowest free layer and preview slot: with at most kSourceSlots sources open, the layer stays
      // inside the sources' range.
      std::vector<bool> layers(compositor::layers::kFirstSource + table.entries.size() + 1, false),
          slots(kSourceSlots, false);
      for (auto& [id, e] : table.entries) {
        if (e.layer < layers.size()) layers[e.layer] = true;
        if (e.slot < kSourceSlots) slots[e.slot] = true;
      }
      layer = compositor::layers::kFirstSource;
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
    // The reason goes out before the close, so it is the first word the main program has of the source
    // (its reader's "closed" follows).
    events.send(ev_source_ended(p.id, "too many sources (max " + std::to_string(kSourceSlots) + ")"));
    opened->drop(kill_deadline());
    return;
  }
  if (replaced) replaced->drop(kill_deadline());

  // A source reopened under its id keeps its cell as it is: the cards and the web remote show its last
  // picture until the new reader's first one is drawn there.
  if (!replaced) label_slot(*previews, slot, p.id);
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

void on_close(const std::string& id, Shared& sh) {
  std::optional<SourceEntry> removed;
  {
    std::lock_guard lk(sh.table->mu);
    auto node = sh.table->entries.extract(id);
    if (!node) return;
    removed = std::move(node.mapped());
  }
  // The layer's textures and the slot go before the source stops.
  free_numbers(*sh.previews, sh.compositor.get(), *removed);
  removed->source.drop(kill_deadline());
}

}  // namespace

void take_due_pictures(SourceTable& table, sys::Instant now, const LayerUpload& upload) {
  std::lock_guard lk(table.mu);
  for (auto& [id, e] : table.entries) {
    auto& src = e.source;
    if (!src.picture) continue;
    std::unique_lock<std::mutex> qk;
    if (src.queue) {
      qk = std::unique_lock(src.queue->mu);
      src.queue->advance(*src.picture, now);
    }
    std::lock_guard pk(src.picture->mu);
    if (src.picture->count == e.last_layer_picture || (src.picture->bytes.empty() && !src.picture->texture)) continue;
    e.last_layer_picture = src.picture->count;
    if (upload) upload(e.layer, *src.picture);
  }
}

compositor::LayerPicture layer_picture(sources::SourcePicture& pic) {
  compositor::LayerPicture lp;
  lp.bytes = pic.bytes.data();
  lp.size = pic.bytes.size();
  lp.width = pic.width;
  lp.height = pic.height;
  lp.rgba = pic.rgba;
  const raster::TexturePtr& tex = sources::ready_texture(pic);
  if (tex && tex->desc.format == raster::Format::NV12) {
    // The slot draws from the decoded texture itself, which the decoder leaves alone while the slot holds it.
    lp.bytes = tex->data;
    lp.size = tex->slice_bytes;
    lp.width = tex->desc.width;
    lp.height = tex->desc.height;
    lp.rgba = false;
    lp.keep = tex;
  } else {
    lp.texture = tex;
    if (!tex) lp.keep = pic.lease;  // bytes their maker leaves alone while the slot holds the lease
  }
  return lp;
}

LayerUpload compositor_layer_upload(std::shared_ptr<compositor::CompositorSlot> compositor) {
  return [compositor](uint64_t layer, sources::SourcePicture& pic) {
    if (!compositor) return;
    std::lock_guard lk(compositor->mu);
    auto& c = compositor->compositor;
    if (!c) return;
    ENGINE_GPU_GUARD();
    c->set_layer_video(layer, layer_picture(pic));
  };
}

void release_source_layer(compositor::CompositorSlot* compositor, uint64_t layer) {
  if (!compositor) return;
  std::lock_guard lk(compositor->mu);
  auto& c = compositor->compositor;
  if (!c) return;
  ENGINE_GPU_GUARD();
  c->release_layer(layer);
}

void source_manager_thread(sys::Receiver<SourceRequest> rx, EventSender events, std::shared_ptr<SourceTable> table,
                           std::shared_ptr<PreviewsHolder> previews,
                           std::shared_ptr<compositor::CompositorSlot> compositor) {
  Shared sh{std::move(events), std::move(table), std::move(previews), std::move(compositor)};
  while (auto r = rx.recv()) {
    switch (r->kind) {
      case SourceRequest::Kind::Open:
        on_open(r->open, sh);
        break;
      case SourceRequest::Kind::Halt:
        on_halt(r->id, *sh.table);
        break;
      case SourceRequest::Kind::Close:
        on_close(r->id, sh);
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
  // Every reader is cut before any is waited for, so many sources stop in the time of one.
  for (auto& [id, e] : all) {
    e.source.stop->store(true);
    if (e.source.reader) e.source.reader->cut();
  }
  for (auto& [id, e] : all) e.source.drop(deadline);
}

struct ManagerThread {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  std::thread thread;
};

SourceManager start_source_manager(EventSender events, std::shared_ptr<SourceTable> table,
                                   std::shared_ptr<PreviewsHolder> previews,
                                   std::shared_ptr<compositor::CompositorSlot> compositor) {
  auto run = std::make_shared<ManagerThread>();
  auto [tx, rx] = sys::makeChannel<SourceRequest>();
  run->thread = std::thread([run, rx = std::move(rx), events = std::move(events), table = std::move(table),
                             previews = std::move(previews), compositor = std::move(compositor)]() mutable {
    source_manager_thread(std::move(rx), std::move(events), std::move(table), std::move(previews),
                          std::move(compositor));
    std::lock_guard lk(run->mu);
    run->ended = true;
    run->cv.notify_all();
  });
  return SourceManager{std::move(tx), std::move(run)};
}

bool stop_source_manager(ManagerThread& run, SourceTable& table, sys::Instant deadline) {
  bool ended;
  {
    std::unique_lock lk(run.mu);
    ended = run.cv.wait_until(lk, deadline, [&] { return run.ended; });
  }
  if (ended) run.thread.join();
  else run.thread.detach();
  close_all_sources(table, deadline);
  // The readers send their last "source_ended" on the way out.
  return sources::wait_reader_threads(deadline) && ended;
}

}  // namespace engine
