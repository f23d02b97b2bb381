// Source commands. Opening, halting and closing go to the source manager thread and are never waited
// for here; what follows is told by its events and those of the source's own threads.
// The commands that set how the switcher draws a source read, and are then dropped until the switcher
// keeps their state.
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

void handle(Engine&, SourceAlias&) {}
void handle(Engine&, SourceFx&) {}
void handle(Engine&, SourceBg&) {}
void handle(Engine&, SourceBgMask&) {}
void handle(Engine&, Inspect&) {}
void handle(Engine&, SourceOverlays&) {}
void handle(Engine&, FitMode&) {}

}  // namespace engine
