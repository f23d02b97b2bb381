/*
 * Finishes each added output on a thread of its own. The entry list and its mutex are the shared
 * state; a thread's last act is to set its entry's flag, so reap joins only threads that are about
 * to return. Joins happen outside the mutex.
 */
#include "output/stopping.h"

#include <atomic>

#include "output/output.h"

namespace engine::output {

struct Stopping::Entry {
  std::shared_ptr<Output> out;
  std::thread thread;
  std::atomic<bool> done{false};
};

// A deadline of now skips the wait loop, so whatever is unfinished is killed at once.
Stopping::~Stopping() { finish_all(sys::realClock().now()); }

void Stopping::reap() {
  std::vector<std::shared_ptr<Entry>> ended;
  {
    std::lock_guard lk(mu_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if ((*it)->done.load()) {
        ended.push_back(*it);
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& e : ended)
    if (e->thread.joinable()) e->thread.join();
}

void Stopping::add(std::shared_ptr<Output> out, sys::Instant deadline) {
  reap();
  out->signal_stop();
  auto e = std::make_shared<Entry>();
  e->out = std::move(out);
  // The bare pointer holds because the entry outlives the join; an owning copy could destroy the
  // entry on its own thread.
  e->thread = std::thread([e = e.get(), deadline] {
    e->out->finish(deadline);
    e->done.store(true);
  });
  std::lock_guard lk(mu_);
  entries_.push_back(std::move(e));
}

void Stopping::finish_all(sys::Instant deadline) {
  std::vector<std::shared_ptr<Entry>> all;
  {
    std::lock_guard lk(mu_);
    all.swap(entries_);
  }
  for (auto& e : all) {
    // A shutdown that cannot wait for the whole grace cuts it short: the child is killed at our deadline.
    while (!e->done.load() && sys::realClock().now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!e->done.load()) e->out->kill_now();
    if (e->thread.joinable()) e->thread.join();
  }
}

size_t Stopping::pending() {
  reap();
  std::lock_guard lk(mu_);
  return entries_.size();
}

}  // namespace engine::output
