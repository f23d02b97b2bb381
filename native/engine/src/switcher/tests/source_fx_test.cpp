// Source effect settings: the three stores, what keeps a drawing record, and readers of an old record.
#include <gtest/gtest.h>
#include <unistd.h>

#include "switcher/source_fx.h"

namespace {

using namespace engine;
using namespace engine::switcher;

size_t count(SourceFxStore& s, const std::string& id) {
  std::scoped_lock lk(s.records_mu, s.looks_mu, s.fx_mu);
  return s.records.count(id) + s.looks.count(id) + s.fx.count(id);
}

TEST(SourceFx, StoresFollowEachCommandInBothCopies) {
  SourceFxStore mine;
  const std::string id = "cam-" + std::to_string(getpid());
  Look look;
  look.rot = 0.5f;
  Fx fx;
  fx.contrast = 1.2f;
  store_source_fx(mine, id, fx, {}, look);
  EXPECT_EQ(count(mine, id), 3u);
  EXPECT_EQ(count(source_fx_store(), id), 3u);
  auto held = effects_of(mine, id);  // a reader still drawing with the first record
  ASSERT_TRUE(held);
  EXPECT_FLOAT_EQ(held->look->rot, 0.5f);

  // Regions only: a drawing record without a look; the look and the fx go.
  Region r;
  r.w = 0.5f, r.h = 0.5f, r.type = "blur";
  store_source_fx(mine, id, std::nullopt, {r}, std::nullopt);
  auto second = effects_of(mine, id);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->look);
  EXPECT_EQ(second->regions.size(), 1u);
  EXPECT_EQ(count(mine, id), 1u);
  EXPECT_EQ(count(source_fx_store(), id), 1u);
  EXPECT_FLOAT_EQ(held->look->rot, 0.5f);  // the old record lives on with its reader

  // A look with picture effects keeps a record even without fx; a look alone keeps none.
  Look with_effects;
  Effect e;
  e.type = "sharpen";
  with_effects.effects.push_back(e);
  store_source_fx(mine, id, std::nullopt, {}, with_effects);
  ASSERT_TRUE(effects_of(mine, id));
  EXPECT_EQ(effects_of(mine, id)->effects.size(), 1u);
  store_source_fx(mine, id, std::nullopt, {}, Look{});
  EXPECT_FALSE(effects_of(mine, id));
  EXPECT_EQ(count(mine, id), 1u);

  // Nothing given removes every setting of the source.
  store_source_fx(mine, id, std::nullopt, {}, std::nullopt);
  EXPECT_EQ(count(mine, id), 0u);
  EXPECT_EQ(count(source_fx_store(), id), 0u);
}

}  // namespace
