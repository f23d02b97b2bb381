#include "app/shell/file_worker.h"

#include <future>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace tavonel {
namespace {

// Jobs run in the order posted while the poster goes on; a held job holds the ones after it, and
// nothing queued is lost when the worker ends.
TEST(FileWorker, RunsJobsInOrderOffThePostersThreadAndFinishesThemAtTheEnd) {
  std::mutex m;
  std::vector<int> ran;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  {
    FileWorker w;
    EXPECT_TRUE(w.idle());
    w.post([released] { released.wait(); });
    for (int i = 0; i < 5; ++i)
      w.post([&, i] {
        std::lock_guard<std::mutex> lock(m);
        ran.push_back(i);
      });
    EXPECT_FALSE(w.idle());
    EXPECT_FALSE(w.drain(50)) << "the first job is held";
    {
      std::lock_guard<std::mutex> lock(m);
      EXPECT_TRUE(ran.empty());
    }
    release.set_value();
    ASSERT_TRUE(w.drain(10000));
    EXPECT_TRUE(w.idle());
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    std::promise<void> second;
    w.post([f = second.get_future().share()] { f.wait(); });
    w.post([&] {
      std::lock_guard<std::mutex> lock(m);
      ran.push_back(5);
    });
    second.set_value();
  }
  EXPECT_EQ(ran.back(), 5) << "queued work runs before the worker ends";
}

}  // namespace
}  // namespace tavonel
