/*
 * Runs the channel and the one-shot reply across threads: values go from copied senders to one
 * receiver, and losing one end is what the other end learns from, as a closed channel, a failed
 * send or a dropped reply.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "sys/channel.h"

namespace {

TEST(Channel, ReceiverEndsWhenEverySenderIsGoneAfterDraining) {
  auto [tx, rx] = sys::makeChannel<int>();
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([s = tx, p] {
      for (int i = 0; i < 1000; ++i) s.send(p * 1000 + i);
    });
  // The test's own sender must go too: the threads' copies end with their threads, but this one
  // would keep the recv loop below waiting.
  tx.reset();
  std::vector<int> last(4, -1);
  int count = 0;
  while (auto v = rx.recv()) {
    // The value 2345 is producer 2's 345; last starts at -1 so that a producer's first value, 0,
    // passes.
    int p = *v / 1000, i = *v % 1000;
    EXPECT_GT(i, last[p]);  // one producer's values keep their order
    last[p] = i;
    ++count;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(count, 4000);
}

TEST(Channel, SendFailsOnceReceiverIsGone) {
  auto pair = sys::makeChannel<std::string>();
  auto tx = pair.first;
  { auto rx = std::move(pair.second); }
  EXPECT_FALSE(tx.send("late"));
}

TEST(Channel, RecvForTimesOutWhileSendersRemain) {
  auto [tx, rx] = sys::makeChannel<int>();
  EXPECT_FALSE(rx.recvFor(std::chrono::milliseconds(10)));
  EXPECT_FALSE(rx.closed());
  tx.reset();
  EXPECT_TRUE(rx.closed());
}

TEST(OneShot, TellsDroppedReplyFromTimeout) {
  {
    sys::OneShot<int> s;
    { auto r = s.reply(); }
    int v = 0;
    EXPECT_EQ(s.waitFor(std::chrono::seconds(1), &v), sys::OneShot<int>::Wait::Dropped);
  }
  {
    sys::OneShot<int> s;
    auto r = s.reply();
    int v = 0;
    EXPECT_EQ(s.waitFor(std::chrono::milliseconds(10), &v), sys::OneShot<int>::Wait::TimedOut);
    EXPECT_FALSE(r.send(5));  // the waiter gave up: the sender learns it
  }
  {
    sys::OneShot<int> s;
    auto r = s.reply();
    std::thread t([&] { r.send(42); });
    int v = 0;
    EXPECT_EQ(s.waitFor(std::chrono::seconds(5), &v), sys::OneShot<int>::Wait::Value);
    EXPECT_EQ(v, 42);
    // The thread holds r by reference, so it must end before r does.
    t.join();
  }
}

}  // namespace
