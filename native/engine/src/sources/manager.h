#pragma once
// The source manager: the one thread that starts, halts and closes the engine's sources, so the command
// loop never waits for an ffmpeg child. It owns the changes to the source table (which source runs under
// which id, with its compositor layer number and preview slot) and answers with "preview_slot" and,
// when a source cannot start, "source_ended".
//
//   start_source_manager(engine)   at start-up: the channel, the thread and its stop step
//   SourceRequest                  what the source commands send it
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "main/command.h"
#include "main/events.h"
#include "sources/sources.h"
#include "sys/channel.h"

namespace compositor {
struct CompositorSlot;
}

namespace engine {

struct Engine;
struct PreviewsHolder;

inline constexpr uint64_t kSourceSlots = 64;

struct SourceEntry {
  sources::Source source;
  uint64_t layer = 0;  // compositor layer number, 1 or more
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

// Creates the source channel, starts the thread and registers its stop step with the engine.
void start_source_manager(Engine& e);

// The per-frame take of every source's due pictures, for the thread that composes: each source's queue
// is advanced to `now`, and a source whose shown picture changed is handed to `upload` with its layer
// number, under the picture's lock (table, then queue, then picture; the upload takes the compositor's
// own locks inside). The upload is where a source's picture goes into its compositor layer.
using LayerUpload = std::function<void(uint64_t layer, const sources::SourcePicture& picture)>;
void take_due_pictures(SourceTable& table, sys::Instant now, const LayerUpload& upload);

// The layer upload into the engine's compositor: the picture goes into the layer slot of its number
// (compositor lock, then the GPU lock). Without a compositor it does nothing.
LayerUpload compositor_layer_upload(std::shared_ptr<compositor::CompositorSlot> compositor);

// Releases the compositor layer a closed source used. The compositor keeps each source's textures
// under its layer number; this is the one place that hands the number back to it.
void release_source_layer(compositor::CompositorSlot* compositor, uint64_t layer);

}  // namespace engine
