#include "sys/priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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

struct Processors {
  std::once_flag once;
  cpu_set_t set;
  bool read = false;
  std::atomic<bool> watching{false}, tree{false};
};

Processors& processors() {
  static Processors p;
  return p;
}

void readProcessors() {
  Processors& p = processors();
  std::call_once(p.once, [&] {
    CPU_ZERO(&p.set);
    p.read = sched_getaffinity(0, sizeof p.set, &p.set) == 0 && CPU_COUNT(&p.set) > 0;
    if (!p.read)
      for (int c = 0; c < CPU_SETSIZE; ++c) CPU_SET(c, &p.set);
  });
}

// The numeric entries of a /proc folder.
std::vector<pid_t> numbersIn(const std::string& folder) {
  std::vector<pid_t> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      char* end = nullptr;
      const long v = std::strtol(e->d_name, &end, 10);
      if (v > 0 && end && *end == '\0') out.push_back(static_cast<pid_t>(v));
    }
    closedir(d);
  }
  return out;
}

std::string readSmall(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "re")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// Every process started from this one and from those, through the kernel's lists of each thread's
// children; where the kernel keeps none, through every process's parent.
std::vector<pid_t> descendants() {
  const std::string self = std::to_string(getpid());
  std::vector<pid_t> found;
  if (access(("/proc/" + self + "/task/" + self + "/children").c_str(), R_OK) == 0) {
    std::vector<pid_t> todo = {getpid()};
    while (!todo.empty()) {
      const std::string tasks = "/proc/" + std::to_string(todo.back()) + "/task/";
      todo.pop_back();
      for (pid_t tid : numbersIn(tasks)) {
        const std::string text = readSmall(tasks + std::to_string(tid) + "/children");
        char* end = nullptr;
        for (const char* p = text.c_str();; p = end) {
          const long v = std::strtol(p, &end, 10);
          if (end == p) break;
          found.push_back(static_cast<pid_t>(v));
          todo.push_back(static_cast<pid_t>(v));
        }
      }
    }
    return found;
  }
  std::map<pid_t, std::vector<pid_t>> kids;
  for (pid_t pid : numbersIn("/proc")) {
    const std::string stat = readSmall("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    kids[static_cast<pid_t>(std::atol(stat.c_str() + close + 4))].push_back(pid);
  }
  std::vector<pid_t> todo = {getpid()};
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    for (pid_t c : kids[pid]) {
      found.push_back(c);
      todo.push_back(c);
    }
  }
  return found;
}

// A thread allowed on any processor outside ours is held to those of its own that are ours, else to ours.
bool bringBack(pid_t tid, const cpu_set_t& own) {
  cpu_set_t now;
  CPU_ZERO(&now);
  if (sched_getaffinity(tid, sizeof now, &now) != 0) return false;
  cpu_set_t outside, inside;
  CPU_AND(&inside, &now, &own);
  CPU_XOR(&outside, &now, &inside);
  if (CPU_COUNT(&outside) == 0) return false;
  const cpu_set_t& want = CPU_COUNT(&inside) > 0 ? inside : own;
  return sched_setaffinity(tid, sizeof want, &want) == 0;
}

}  // namespace

cpu_set_t ownProcessors() {
  readProcessors();
  return processors().set;
}

int bringBackThreads(bool tree) {
  const cpu_set_t own = ownProcessors();
  int moved = 0;
  std::vector<pid_t> pids = {getpid()};
  if (tree)
    for (pid_t p : descendants()) pids.push_back(p);
  for (pid_t pid : pids)
    for (pid_t tid : numbersIn("/proc/" + std::to_string(pid) + "/task")) moved += bringBack(tid, own) ? 1 : 0;
  return moved;
}

void holdProcessors(bool tree) {
  Processors& p = processors();
  readProcessors();
  if (tree) p.tree = true;
  if (p.watching.exchange(true)) return;
  // Never ends; it sleeps nearly all the time, so it stays at the level of the thread that starts it.
  std::thread([] {
    pthread_setname_np(pthread_self(), "cores");
    for (;;) {
      bringBackThreads(processors().tree);
      std::this_thread::sleep_for(std::chrono::milliseconds(kHoldPeriodMs));
    }
  }).detach();
}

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
  readProcessors();
  settle(own);
  askSlice(own == Priority::Program);
  holdProcessors(false);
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
