/*
 * Writes one effect command into two stores at once and hands out drawing records by source id.
 * Each of the three maps changes under its own pair of locks, so a reader going from one map to
 * another can meet the new value in one and the old value in the next.
 */
#include "switcher/source_fx.h"

namespace engine::switcher {

SourceFxStore& source_fx_store() {
  static SourceFxStore store;
  return store;
}

namespace {

template <class Map, class Value>
void put_or_erase(Map& a, Map& b, const std::string& id, const std::optional<Value>& v) {
  if (v) {
    a[id] = *v;
    b[id] = *v;
  } else {
    a.erase(id);
    b.erase(id);
  }
}

}  // namespace

void store_source_fx(SourceFxStore& mine, const std::string& id, const std::optional<Fx>& fx,
                     const std::vector<Region>& regions, const std::optional<Look>& look) {
  SourceFxStore& wide = source_fx_store();
  // When mine is the process-wide store itself, each mutex may be locked only once; the second
  // write then just repeats the first.
  const bool same = &mine == &wide;
  // The command carries the list of picture effects inside the look.
  std::vector<Effect> effects = look ? look->effects : std::vector<Effect>{};
  std::optional<EffectsPtr> record;
  // A look alone, without effects, regions or fx, makes no record and erases an earlier one; the
  // look itself still goes into looks.
  if (!regions.empty() || !effects.empty() || (fx && look)) {
    auto r = std::make_shared<compositor::SourceEffects>();
    r->look = look;
    r->regions = regions;
    r->effects = std::move(effects);
    record = std::move(r);
  }
  {
    std::unique_lock a(mine.records_mu);
    std::unique_lock b(wide.records_mu, std::defer_lock);
    if (!same) b.lock();
    put_or_erase(mine.records, wide.records, id, record);
  }
  {
    std::unique_lock a(mine.looks_mu);
    std::unique_lock b(wide.looks_mu, std::defer_lock);
    if (!same) b.lock();
    put_or_erase(mine.looks, wide.looks, id, look);
  }
  {
    std::unique_lock a(mine.fx_mu);
    std::unique_lock b(wide.fx_mu, std::defer_lock);
    if (!same) b.lock();
    put_or_erase(mine.fx, wide.fx, id, fx);
  }
}

EffectsPtr effects_of(SourceFxStore& s, const std::string& id) {
  std::lock_guard lk(s.records_mu);
  auto it = s.records.find(id);
  return it == s.records.end() ? nullptr : it->second;
}

}  // namespace engine::switcher
