#include "sys/priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

namespace sys {

namespace {

// The scheduling attributes as the kernel takes them (the C library has no declaration of its own).
struct SchedAttr {
  uint32_t size;
  uint32_t policy;
  uint64_t flags;
  int32_t nice;
  uint32_t priority;
  uint64_t runtime, deadline, period;
  uint32_t utilMin, utilMax;
};

bool readAttr(SchedAttr& a) {
  a = SchedAttr{};
  a.size = sizeof a;
  return syscall(SYS_sched_getattr, 0, &a, sizeof a, 0) == 0;
}

int nicenessOf(pid_t tid) {
  errno = 0;
  const int n = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return errno == 0 ? n : 0;
}

// The thread every thread ahead of its creator is made on. It never ends and stays at Program's level.
class Launcher {
 public:
  static Launcher& get() {
    static Launcher* l = new Launcher();  // never destroyed: threads may be started until the process ends
    return *l;
  }
  std::thread make(std::function<void()> body) {
    std::promise<std::thread> made;
    std::future<std::thread> thread = made.get_future();
    {
      std::lock_guard lk(mu_);
      jobs_.push_back({std::move(body), std::move(made)});
    }
    cv_.notify_one();
    return thread.get();  // rethrows the system's refusal to make a thread
  }

 private:
  struct Job {
    std::function<void()> body;
    std::promise<std::thread> made;
  };
  Launcher() {
    std::thread([this] {
      for (;;) {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return !jobs_.empty(); });
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lk.unlock();
        try {
          job.made.set_value(std::thread(std::move(job.body)));
        } catch (...) {
          job.made.set_exception(std::current_exception());
        }
      }
    }).detach();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
};

struct Levels {
  std::once_flag once;
  int program = 0;
};

Levels& levels() {
  static Levels l;
  return l;
}

// The first call of anything here fixes Program's niceness: startPriorities says how, else the caller's
// niceness is Program's.
void settle(Priority own) {
  Levels& l = levels();
  std::call_once(l.once, [&] {
    l.program = threadNiceness() - stepsBehindProgram(own);
    Launcher::get();
  });
}

}  // namespace

int threadNiceness() { return nicenessOf(gettid()); }

unsigned long long threadSliceNs() {
  SchedAttr a;
  return readAttr(a) ? a.runtime : 0;
}

void askSlice(bool program) {
  SchedAttr a;
  // Only the ordinary policy has turns of a length to ask for; the rest is kept as it is.
  if (!readAttr(a) || a.policy != SCHED_OTHER) return;
  const uint64_t want = program ? kProgramSliceNs : 0;
  if (a.runtime == want) return;
  a.runtime = want;
  a.flags = 0;
  syscall(SYS_sched_setattr, 0, &a, 0);
}

void startPriorities(Priority own) {
  settle(own);
  askSlice(own == Priority::Program);
}

int niceness(Priority level) {
  settle(Priority::Program);
  return std::clamp(levels().program + stepsBehindProgram(level), -20, 19);
}

bool placeThread(Priority level) {
  const int want = niceness(level), now = threadNiceness();
  if (now > want) return false;  // coming forward needs a privilege this order never relies on
  // A thread starts with its creator's turn: the launcher's short one for every thread it makes.
  askSlice(level == Priority::Program);
  if (now == want) return true;
  return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), want) == 0;
}

std::thread startThread(Priority level, std::function<void()> work) {
  auto body = [level, work = std::move(work)] {
    placeThread(level);
    work();
  };
  if (threadNiceness() <= niceness(level)) return std::thread(std::move(body));
  return Launcher::get().make(std::move(body));
}

void runAt(Priority level, const std::function<void()>& work, const char* threadName) {
  startThread(level, [&] {
    if (threadName) pthread_setname_np(pthread_self(), threadName);
    work();
  }).join();
}

}  // namespace sys
