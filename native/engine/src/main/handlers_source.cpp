// Source commands. Opening, halting and closing go to the source manager thread and are never waited
// for here; what follows is told by its events and those of the source's own threads. The others change
// how the switcher uses a source's picture, each under its own short lock.
#include "main/handlers.h"

namespace engine {

void handle(Engine& e, SourceParams& p) {
  SourceRequest r;
  r.kind = SourceRequest::Kind::Open;
  r.open = std::move(p);
  e.source_requests.send(std::move(r));
}

void handle(Engine& e, SourceClose& c) {
  SourceRequest r;
  r.kind = SourceRequest::Kind::Close;
  r.id = std::move(c.id);
  e.source_requests.send(std::move(r));
}

void handle(Engine& e, SourceHalt& c) {
  SourceRequest r;
  r.kind = SourceRequest::Kind::Halt;
  r.id = std::move(c.id);
  e.source_requests.send(std::move(r));
}

void handle(Engine& e, SourceAlias& c) { sources::set_alias(*e.source_settings, c.id, c.to); }

void handle(Engine& e, SourceOverlays& c) {
  sources::set_overlays(*e.source_settings, c.ids, std::chrono::steady_clock::now());
}

void handle(Engine& e, FitMode& c) { sources::set_fit(*e.source_settings, c.mode); }

void handle(Engine& e, SourceFx& c) { sources::set_effects(*e.source_settings, std::move(c)); }

void handle(Engine& e, SourceBg& c) { sources::set_background(*e.source_settings, c.id, c.blur, c.touch); }

// A mask that does not decode, is too short or names a source without background settings is dropped
// without a word, as the main program sends a new one every second anyway.
void handle(Engine& e, SourceBgMask& c) { sources::set_background_mask(*e.source_settings, c.id, c.w, c.h, c.data); }

}  // namespace engine
