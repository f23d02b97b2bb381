/*
 * Runs posted jobs one at a time on a lazily started thread. Callers and the thread share State,
 * whose mutex guards the queue and both flags: post wakes the thread through wake, and the thread
 * reports an emptied queue through finished, on which drain waits.
 */
#include "app/shell/file_worker.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace tavonel {

struct FileWorker::State {
  mutable std::mutex m;
  std::condition_variable wake, finished;
  std::deque<std::function<void()>> jobs;
  bool running = false;  // a job is being run
  bool stopping = false;
  std::thread thread;

  void run() {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      wake.wait(lock, [this] { return stopping || !jobs.empty(); });
      // Reached only when stopping is set, so the destructor's join returns after the queue has
      // been emptied.
      if (jobs.empty()) return;  // stopping with nothing left
      std::function<void()> job = std::move(jobs.front());
      jobs.pop_front();
      running = true;
      // The job runs unlocked, so post and idle do not block behind slow disk work; running covers
      // the gap in which the queue is already empty.
      lock.unlock();
      job();
      lock.lock();
      running = false;
      if (jobs.empty()) finished.notify_all();
    }
  }
};

FileWorker::FileWorker() : s_(std::make_shared<State>()) {}

FileWorker::~FileWorker() {
  {
    std::lock_guard<std::mutex> lock(s_->m);
    // Set under the mutex, or the thread could test the flag, miss the notification and sleep
    // forever.
    s_->stopping = true;
  }
  s_->wake.notify_all();
  if (s_->thread.joinable()) s_->thread.join();
}

void FileWorker::post(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(s_->m);
  if (!s_->thread.joinable()) {
    try {
      s_->thread = std::thread([s = s_] { s->run(); });
    } catch (const std::system_error&) {
      // No thread to be had: the work is done here rather than lost.
      lock.unlock();
      job();
      return;
    }
  }
  s_->jobs.push_back(std::move(job));
  lock.unlock();
  s_->wake.notify_one();
}

bool FileWorker::idle() const {
  std::lock_guard<std::mutex> lock(s_->m);
  return s_->jobs.empty() && !s_->running;
}

bool FileWorker::drain(int ms) {
  std::unique_lock<std::mutex> lock(s_->m);
  // The condition is tested before waiting, so an idle worker returns true at once.
  return s_->finished.wait_for(lock, std::chrono::milliseconds(ms),
                               [this] { return s_->jobs.empty() && !s_->running; });
}

}  // namespace tavonel
