#pragma once
// The software compositor at a test size with one work target of that size: the rig of the tests that
// draw parts and read the target back.
#include <gtest/gtest.h>

#include <memory>

#include "compositor/compositor.h"

namespace compositor {

template <uint32_t W, uint32_t H>
struct SoftRig : ::testing::Test {
  std::shared_ptr<raster::Device> dev = std::make_shared<raster::Device>("test device", 3);
  std::unique_ptr<Compositor> c;
  WorkTarget t;
  void SetUp() override {
    auto b = make_backend(dev, W, H);
    ASSERT_TRUE(b) << b.error;
    c = std::make_unique<Compositor>(std::move(*b));
    auto tt = make_target(*dev, W, H);
    ASSERT_TRUE(tt) << tt.error;
    t = *tt;
  }
};

}  // namespace compositor
