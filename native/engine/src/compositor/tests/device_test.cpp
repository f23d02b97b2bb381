/*
 * Tests the software device, its one shared instance, textures and fences, and the worker pool
 * that splits loops into chunks. Two tests fork and judge the child by its exit status: one
 * re-executes this binary to get a process where the shared device is still unmade, the other
 * opens a shared texture by its id. The device switches are environment variables of the whole
 * process, so a test that sets one in the parent unsets it before it ends. Calls that can fail
 * return a result that tests as a bool and carries an error text.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "raster/device.h"
#include "raster/pool.h"
#include "sys/texture.h"

namespace {

using namespace raster;

TEST(SoftDevice, MadeOnceForConcurrentFirstCallers) {
  const SharedDevice* seen[8] = {};
  std::vector<std::thread> ts;
  // Each thread writes only its own slot, so the array needs no lock; the joins make the writes
  // visible before the comparison.
  for (int i = 0; i < 8; ++i) ts.emplace_back([&, i] { seen[i] = &shared(); });
  for (auto& t : ts) t.join();
  for (auto* s : seen) {
    EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(s->device, seen[0]->device);
  }
  ASSERT_TRUE(seen[0]->device) << seen[0]->error;
  EXPECT_EQ(seen[0]->adapter, std::string(kAdapterDescription) + " (D3D11)");  // as the "gpu" event says
}

// Runs only inside the fresh process the next test starts, where the device was never made.
TEST(SoftDevice, FailureSwitchChild) {
  // In an ordinary run of the suite an earlier test may already have made the shared device, so
  // the checks below would fail there; the variable is the sign of a fresh process.
  if (!std::getenv("TAVONEL_TEST_FRESH_PROCESS")) GTEST_SKIP() << "run by FailureSwitchIsKeptAndNeverRetried";
  const SharedDevice& a = shared();
  unsetenv("TAVONEL_SOFTGPU_FAIL");
  const SharedDevice& b = shared();  // asked again without the switch: still the first outcome
  EXPECT_FALSE(a.device);
  EXPECT_EQ(a.error, "No such device (os error 19)");
  EXPECT_EQ(&a, &b);
  EXPECT_FALSE(b.device);
}

TEST(SoftDevice, FailureSwitchIsKeptAndNeverRetried) {
  pid_t child = fork();
  if (child == 0) {
    setenv("TAVONEL_SOFTGPU_FAIL", "device", 1);
    setenv("TAVONEL_TEST_FRESH_PROCESS", "1", 1);
    // A bare fork would inherit a shared device that was already made; exec starts a new image. If
    // exec fails, the 127 below makes the parent's status check fail.
    execl("/proc/self/exe", "device_test", "--gtest_filter=SoftDevice.FailureSwitchChild", nullptr);
    _exit(127);
  }
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  // create() is used here since it reads the switch anew on a call, while shared() keeps its first
  // outcome.
  setenv("TAVONEL_SOFTGPU_FAIL", "DEVICE", 1);  // any other text changes nothing
  EXPECT_TRUE(create().device);
  unsetenv("TAVONEL_SOFTGPU_FAIL");
}

TEST(SoftDevice, TexturesViewsCopiesAndReadBack) {
  Device dev("test", 2);
  TextureDesc d;
  d.width = 4, d.height = 2, d.format = Format::NV12;
  auto nv = dev.create_texture(d);
  ASSERT_TRUE(nv) << nv.error;
  // Two Y rows of 4 bytes plus one half-height row of interleaved UV, also 4 bytes, give 12.
  EXPECT_EQ((*nv)->slice_bytes, 4u * 3);
  EXPECT_FALSE(dev.view(*nv));                         // a two-plane texture needs a plane format
  EXPECT_FALSE(dev.view(*nv, Format::RGBA8, 0));       // Y is one byte a texel
  ASSERT_TRUE(dev.view(*nv, Format::RG8, 1));
  d.width = 3;
  EXPECT_FALSE(dev.create_texture(d));                 // NV12 needs even sides

  uint8_t px[12] = {1, 2, 3, 4, 5, 6, 7, 8, 200, 201, 202, 203};
  dev.upload(*nv, 0, px, 4);
  // Starts from the texture's own description, because d now holds the refused width of 3.
  TextureDesc s = (*nv)->desc;
  s.readable = true;
  auto st = dev.create_texture(s);
  ASSERT_TRUE(st);
  EXPECT_FALSE(dev.map(*nv, 0));                       // only readable textures map
  dev.copy(*st, *nv);
  auto m = dev.map(*st, 0);
  ASSERT_TRUE(m) << m.error;
  EXPECT_EQ(std::vector<uint8_t>(m->data, m->data + 12), std::vector<uint8_t>(px, px + 12));
  dev.unmap(*st);

  d.width = 8, d.height = 4, d.format = Format::RGBA8;
  auto rgba = dev.create_texture(d);
  auto v = dev.view(*rgba);
  float c[4] = {1, 0.5f, 0, 1};
  dev.clear(*v, c);
  EXPECT_EQ((*rgba)->data[0], 255);
  // 0.5 * 255 is 127.5, so 128 shows that clear rounds instead of truncating.
  EXPECT_EQ((*rgba)->data[1], 128);
  EXPECT_EQ((*rgba)->data[3], 255);
}

TEST(SoftDevice, SharedTextureOpensByIdAcrossProcesses) {
  Device dev("test", 1);
  TextureDesc d;
  d.width = 8, d.height = 2, d.format = Format::RGBA8, d.shared = true;
  auto t = dev.create_texture(d);
  ASSERT_TRUE(t) << t.error;
  ASSERT_TRUE((*t)->shared);
  (*t)->data[5] = 77;
  uint64_t id = (*t)->shared->id();
  pid_t child = fork();
  if (child == 0) {
    Device other("other", 1);
    auto o = other.open_shared(id);
    // An EXPECT failing in the child would not reach the parent's result, so the exit code carries
    // it. Byte 5 is the green of the second pixel in the first row.
    _exit(o && (*o)->desc.width == 8 && (*o)->desc.format == Format::RGBA8 && (*o)->data[5] == 77 ? 0 : 1);
  }
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_FALSE(dev.open_shared(0));
}

TEST(SoftDevice, DoNotWaitMapsAndVendorId) {
  Device dev("test", 1);
  TextureDesc d;
  d.width = 4, d.height = 4, d.format = Format::RGBA8;
  auto src = dev.create_texture(d);
  d.readable = true;
  auto st = dev.create_texture(d);
  ASSERT_TRUE(src && st);
  dev.copy(*st, *src);
  auto m = dev.map_no_wait(*st, 0);
  // The outer result tells failure from success, the optional inside it tells whether the data is
  // ready.
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->has_value());  // synchronous: ready at once
  dev.set_map_delay(2);
  dev.copy(*st, *src);
  EXPECT_FALSE(dev.map_no_wait(*st, 0)->has_value());
  EXPECT_FALSE(dev.map_no_wait(*st, 0)->has_value());
  EXPECT_TRUE(dev.map_no_wait(*st, 0)->has_value());
  EXPECT_FALSE(dev.map_no_wait(*src, 0));  // not a readable texture: an error, not "not ready"

  EXPECT_EQ(create().device->vendor_id(), 0u);
  setenv("TAVONEL_SOFTGPU_VENDOR", "0x10de", 1);
  EXPECT_EQ(create().device->vendor_id(), 0x10deu);
  setenv("TAVONEL_SOFTGPU_VENDOR", "4098", 1);
  EXPECT_EQ(create().device->vendor_id(), 4098u);
  setenv("TAVONEL_SOFTGPU_VENDOR", "nvidia", 1);
  EXPECT_EQ(create().device->vendor_id(), 0u);
  unsetenv("TAVONEL_SOFTGPU_VENDOR");
}

TEST(SoftDevice, FencesPassAfterTheDelayKnob) {
  Device dev("test", 1);
  auto f = dev.make_fence();
  EXPECT_FALSE(dev.passed(f));  // not signalled yet
  // The delay counts calls to passed(), not time: with 2, two calls after the signal say no and
  // the third says yes.
  dev.set_fence_delay(2);
  dev.signal(f);
  EXPECT_FALSE(dev.passed(f));
  EXPECT_FALSE(dev.passed(f));
  EXPECT_TRUE(dev.passed(f));
}

TEST(Pool, EveryItemRunsOnceOnAnyThreadCount) {
  for (int threads : {1, 2, 5}) {
    raster::Pool pool(threads);
    for (int round = 0; round < 50; ++round) {
      std::vector<std::atomic<int>> hits(1000);
      // 1000 is no multiple of 7, so the last range is short: 142 full chunks reach 994 and 6
      // items remain. The counters are read right after run(), which therefore has to return only
      // when the last chunk is done.
      pool.run(1000, 7, [&](int64_t a, int64_t b) {
        for (int64_t i = a; i < b; ++i) hits[i]++;
      });
      for (auto& h : hits) ASSERT_EQ(h.load(), 1);
    }
    // Resizing a pool that has already worked covers growing (from 1 and 2) and shrinking (from
    // 5).
    pool.resize(3);
    std::atomic<int64_t> sum{0};
    pool.run(100, 1, [&](int64_t a, int64_t b) { sum += b - a; });
    EXPECT_EQ(sum.load(), 100);
  }
}

// A dispatch of fewer chunks than workers wakes only some of them; the ones left asleep must still take
// part in the next dispatch, and every item still runs once.
TEST(Pool, SmallDispatchesBetweenLargeOnesRunEveryItemOnce) {
  raster::Pool pool(6);
  for (int round = 0; round < 300; ++round) {
    // Count cycles through 1 to 23 and grain through 1 to 5, so 300 rounds meet every pair; round
    // 4, for example, is 5 items in one chunk of 5. The 400 items that follow make at least 80
    // chunks, enough for all workers.
    const int64_t count = 1 + round % 23, grain = 1 + round % 5;
    for (int64_t n : {count, int64_t(400)}) {
      std::vector<std::atomic<int>> hits(static_cast<size_t>(n));
      pool.run(n, grain, [&](int64_t a, int64_t b) {
        for (int64_t i = a; i < b; ++i) hits[static_cast<size_t>(i)]++;
      });
      for (auto& h : hits) ASSERT_EQ(h.load(), 1) << n << " items in chunks of " << grain;
    }
  }
}

}  // namespace
