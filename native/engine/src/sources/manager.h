#pragma once
// The source manager: the one thread that starts, halts and closes the engine's sources, so the command
// loop never waits for an ffmpeg child. It owns the changes to the source table (which source runs under
// which id, with its compositor layer number and preview slot) and answers with "preview_slot" and,
// when a source cannot start, "source_ended".
//
//   start_source_manager(...)      at start-up: the channel and the thread
//   stop_source_manager(...)       at shutdown, once the channel is closed: the thread ends, every source closes
//   SourceRequest                  what the source commands send it
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/command.h"
#include "core/events.h"
#include "sources/previews.h"
#include "sources/sources.h"
#include "sys/channel.h"

namespace compositor {
struct CompositorSlot;
struct LayerPicture;
}

namespace engine {

// Sources open at once: one preview slot each, and one compositor layer (compositor/layers.h).
inline constexpr uint64_t kSourceSlots = 64;

struct SourceEntry {
  sources::Source source;
  uint64_t layer = 0;  // compositor layer number, in the sources' range
  uint64_t slot = 0;   // preview slot, 0..63
  uint64_t last_preview_picture = 0;
  bool preview_pending = false;
  uint64_t last_layer_picture = 0;  // picture count last handed to the layer upload
};

struct SourceTable {
  std::mutex mu;
  std::map<std::string, SourceEntry> entries;  // ids compared byte for byte
};

struct SourceRequest {
  enum class Kind { Open, Halt, Close } kind = Kind::Open;
  SourceParams open;  // Open
  std::string id;     // Halt, Close
};

// The thread body: handles requests in order until every sender is gone.
void source_manager_thread(sys::Receiver<SourceRequest> rx, EventSender events, std::shared_ptr<SourceTable> table,
                           std::shared_ptr<PreviewsHolder> previews,
                           std::shared_ptr<compositor::CompositorSlot> compositor);

// Takes every source out of the table and closes it, all children killed first, then each waited for.
void close_all_sources(SourceTable& table, sys::Instant deadline);

// The running manager: the command loop's end of its channel, and the thread. Dropping `requests` ends
// the thread once it has finished the request in hand.
struct ManagerThread;
struct SourceManager {
  sys::Sender<SourceRequest> requests;
  std::shared_ptr<ManagerThread> thread;
};
SourceManager start_source_manager(EventSender events, std::shared_ptr<SourceTable> table,
                                   std::shared_ptr<PreviewsHolder> previews,
                                   std::shared_ptr<compositor::CompositorSlot> compositor);
// Waits for the thread (its channel closed) and closes every source, all by the deadline; true when the
// thread and every reader thread ended in time. A thread still running then is let go.
bool stop_source_manager(ManagerThread& thread, SourceTable& table, sys::Instant deadline);

// The per-frame take of every source's due pictures, for the thread that composes: each source's queue
// is advanced to `now`, and a source whose shown picture changed is handed to `upload` with its layer
// number, under the picture's lock (table, then queue, then picture; the upload takes the compositor's
// own locks inside). The upload is where a source's picture goes into its compositor layer.
using LayerUpload = std::function<void(uint64_t layer, sources::SourcePicture& picture)>;
void take_due_pictures(SourceTable& table, sys::Instant now, const LayerUpload& upload);

// A source's picture as its compositor layer takes it: it points into the picture, so it is used
// under the picture's lock, and it may copy a decoded picture into its texture first, so under the GPU
// lock. A decoded NV12 texture is handed over for the slot to draw from as it is, and so are the bytes
// a pipe's reader filled, under their lease.
compositor::LayerPicture layer_picture(sources::SourcePicture& picture);

// The layer upload into the engine's compositor: the picture goes into the layer slot of its number
// (compositor lock, then the GPU lock). Without a compositor it does nothing.
LayerUpload compositor_layer_upload(std::shared_ptr<compositor::CompositorSlot> compositor);

// Releases the compositor layer a closed source used. The compositor keeps each source's textures
// under its layer number; this is the one place that hands the number back to it.
void release_source_layer(compositor::CompositorSlot* compositor, uint64_t layer);

}  // namespace engine
