#pragma once
// Per-source effect settings as the "source_fx" command gives them, kept where Program, Preview and the
// thumbnails read them.
//
//   SourceEffects            the drawing record of a source: look, regions and its list of picture effects;
//                            shared and immutable, so a reader still drawing with an old one is undisturbed
//   SourceFxStore            the three stores (drawing record, look, fx) keyed by the source id
//   store_source_fx(...)     the command's store operation, into the switcher's store and the process-wide one
//   source_fx_store()        the process-wide store the previews thread reads
//
// For each store the switcher's lock is taken before the process-wide one and both are held while the two
// maps change, so a reader holding the first never sees the copies disagree.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "main/command.h"

namespace compositor {

struct SourceEffects {
  std::optional<engine::Look> look;
  std::vector<engine::Region> regions;
  std::vector<engine::Effect> effects;
};

}  // namespace compositor

namespace engine::switcher {

using EffectsPtr = std::shared_ptr<const compositor::SourceEffects>;

struct SourceFxStore {
  std::mutex records_mu;
  std::unordered_map<std::string, EffectsPtr> records;
  std::mutex looks_mu;
  std::unordered_map<std::string, Look> looks;
  std::mutex fx_mu;
  std::unordered_map<std::string, Fx> fx;
};

// The store the previews thread reads (one per process).
SourceFxStore& source_fx_store();

// Stores one "source_fx" command into `mine` (the switcher's) and the process-wide store.
void store_source_fx(SourceFxStore& mine, const std::string& id, const std::optional<Fx>& fx,
                     const std::vector<Region>& regions, const std::optional<Look>& look);

// A reference to the drawing record of a source, or none.
EffectsPtr effects_of(SourceFxStore& s, const std::string& id);

}  // namespace engine::switcher
