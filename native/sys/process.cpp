#include "sys/process.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "sys/os_error.h"

extern char** environ;

namespace sys {

void releaseWhenParentGoes(std::function<void()> release, std::chrono::milliseconds grace) {
  sigset_t hup;
  sigemptyset(&hup);
  sigaddset(&hup, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &hup, nullptr);
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGHUP);
  // Gone before the request was made: no signal would come.
  if (getppid() != parent) ::kill(getpid(), SIGHUP);
  std::thread([hup, release = std::move(release), grace] {
    int sig = 0;
    if (sigwait(&hup, &sig) != 0) return;
    if (release) release();
    std::this_thread::sleep_for(grace);
    // What the process still made while it went its orderly way goes too.
    if (release) release();
    std::_Exit(0);
  }).detach();
}

namespace {

// All forks happen on one thread that never ends, because the kernel sends the parent-death signal
// when the thread that forked ends, not when the process does.
class Spawner {
 public:
  static Spawner& get() {
    static Spawner* s = new Spawner();  // never destroyed: its thread lives as long as the process
    return *s;
  }
  void run(const std::function<void()>& job) {
    std::unique_lock lk(callMu_);  // one request at a time
    std::unique_lock jl(mu_);
    job_ = &job;
    done_ = false;
    cv_.notify_all();
    cv_.wait(jl, [&] { return done_; });
  }

 private:
  // At Program's level, so a child spawned from a thread that gave way does not start behind with it.
  Spawner() {
    startThread(Priority::Program, [this] {
      std::unique_lock lk(mu_);
      for (;;) {
        cv_.wait(lk, [&] { return job_ != nullptr; });
        (*job_)();
        job_ = nullptr;
        done_ = true;
        cv_.notify_all();
      }
    }).detach();
  }
  std::mutex callMu_, mu_;
  std::condition_variable cv_;
  const std::function<void()>* job_ = nullptr;
  bool done_ = false;
};

bool isExecutableFile(const std::string& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

// What a child's level takes, prepared before the fork so the child makes only system calls.
struct ChildLevel {
  bool set = false, held = false;
  int niceness = 0;
  rlimit limit{};
  __user_cap_header_struct capsHead{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2]{};
  bool capsKnown = false;

  explicit ChildLevel(const std::optional<Priority>& p) {
    if (!p) return;
    set = true;
    niceness = sys::niceness(*p);
    held = *p != Priority::Program;
    if (!held) return;
    // The lowest niceness a process may set itself is 20 minus its limit: it may return to its level
    // where the hard limit allows that much, never come ahead of it.
    getrlimit(RLIMIT_NICE, &limit);
    const rlim_t floor = static_cast<rlim_t>(20 - niceness);
    limit.rlim_max = std::min(limit.rlim_max, floor);
    limit.rlim_cur = limit.rlim_max;
    capsKnown = syscall(SYS_capget, &capsHead, caps) == 0;
    const uint32_t nice = 1u << (CAP_SYS_NICE % 32);
    for (auto* bits : {&caps[CAP_SYS_NICE / 32].effective, &caps[CAP_SYS_NICE / 32].permitted,
                       &caps[CAP_SYS_NICE / 32].inheritable})
      *bits &= ~nice;
  }

  // In the child, before it runs the program. The right to change niceness goes from every set a
  // program run as root gets its rights from; failures (an ordinary user has none of it) change nothing.
  void apply() {
    if (!set) return;
    setpriority(PRIO_PROCESS, 0, niceness);
    askSlice(!held);  // the spawner's short turn is Program's alone
    if (!held) return;
    setrlimit(RLIMIT_NICE, &limit);
    prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, CAP_SYS_NICE, 0, 0);
    if (capsKnown) syscall(SYS_capset, &capsHead, caps);
  }
};

void closePair(int p[2]) {
  if (p[0] >= 0) close(p[0]);
  if (p[1] >= 0) close(p[1]);
  p[0] = p[1] = -1;
}

}  // namespace

int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

std::string findProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
  const char* path = getenv("PATH");
  std::string dirs("/usr/local/bin:/usr/bin:/bin");
  if (path) dirs.assign(path, strlen(path));
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string cand = dir + "/" + name;
    if (isExecutableFile(cand)) return cand;
    start = end + 1;
  }
  return {};
}

std::string exeFolder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<size_t>(n));
  auto slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

namespace {

// Set once before main and read afterwards, so no lock is needed. Never destroyed: a thread of the
// program's own may start a child while the program ends.
std::vector<std::string>& ownVariables() {
  static auto* names = new std::vector<std::string>();
  return *names;
}

}  // namespace

void keepFromChildren(const std::string& name) { ownVariables().push_back(name); }

Result<std::unique_ptr<Child>> spawn(const std::vector<std::string>& argv, const SpawnOptions& opts) {
  using R = Result<std::unique_ptr<Child>>;
  if (argv.empty()) return R::fail(osErrorText(EINVAL));
  std::string program = findProgram(argv[0]);
  if (program.empty()) {
    // A name with a slash that exists but cannot run is a permission fault, as exec would report.
    bool exists = argv[0].find('/') != std::string::npos && access(argv[0].c_str(), F_OK) == 0;
    return R::fail(osErrorText(exists ? EACCES : ENOENT));
  }

  // Everything the child needs is prepared here: after fork only async-signal-safe calls are made.
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    std::string_view key = kv.substr(0, kv.find('='));
    bool drop = false;
    for (auto& u : opts.unsetEnv) drop |= key == u;
    for (auto& u : ownVariables()) drop |= key == u;
    for (auto& [k, v] : opts.env) drop |= key == k;
    if (!drop) envStore.emplace_back(kv);
  }
  for (auto& [k, v] : opts.env) envStore.push_back(k + "=" + v);
  std::vector<char*> cenv;
  for (auto& e : envStore) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  int pin[2] = {-1, -1}, pout[2] = {-1, -1}, perr[2] = {-1, -1}, report[2] = {-1, -1};
  auto fail = [&](int e) {
    closePair(pin);
    closePair(pout);
    closePair(perr);
    closePair(report);
    return R::fail(osErrorText(e));
  };
  if (opts.in == Stdio::Pipe && pipe2(pin, O_CLOEXEC) != 0) return fail(errno);
  if (opts.out == Stdio::Pipe && pipe2(pout, O_CLOEXEC) != 0) return fail(errno);
  if (opts.err == Stdio::Pipe && pipe2(perr, O_CLOEXEC) != 0) return fail(errno);
  if (pipe2(report, O_CLOEXEC) != 0) return fail(errno);
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  ChildLevel level(opts.priority);
  const char* cwd = opts.cwd.empty() ? nullptr : opts.cwd.c_str();
  pid_t parent = getpid();

  pid_t pid = -1;
  int forkErr = 0;
  Spawner::get().run([&] {
    pid = fork();
    if (pid != 0) {
      if (pid < 0) forkErr = errno;
      return;
    }
    // Child.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    signal(SIGPIPE, SIG_DFL);
    level.apply();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    auto place = [&](Stdio how, int pipeEnd, int target) {
      int fd = how == Stdio::Pipe ? pipeEnd : how == Stdio::Null ? devnull : -1;
      if (fd >= 0 && dup2(fd, target) < 0) return false;
      return true;
    };
    bool ok = place(opts.in, pin[0], 0) && place(opts.out, pout[1], 1) && place(opts.err, perr[1], 2);
    // Moved above every target number first, so one mapping never overwrites the source of another.
    int moved[16];
    size_t extra = opts.fds.size() < 16 ? opts.fds.size() : 16;
    for (size_t i = 0; ok && i < extra; ++i) {
      moved[i] = fcntl(opts.fds[i].second, F_DUPFD_CLOEXEC, 64);
      ok = moved[i] >= 0;
    }
    for (size_t i = 0; ok && i < extra; ++i) ok = dup2(moved[i], opts.fds[i].first) >= 0;
    int e = 0;
    if (!ok) e = errno;
    else if (cwd && chdir(cwd) != 0) e = errno;
    else {
      execve(program.c_str(), cargv.data(), cenv.data());
      e = errno;
    }
    ssize_t w = write(report[1], &e, sizeof e);
    (void)w;
    _exit(127);
  });
  if (devnull >= 0) close(devnull);
  if (pid < 0) return fail(forkErr);

  close(report[1]);
  report[1] = -1;
  int childErr = 0;
  ssize_t got;
  do got = read(report[0], &childErr, sizeof childErr);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  report[0] = -1;

  std::unique_ptr<Child> c(new Child());
  c->pid_ = pid;
  if (got == static_cast<ssize_t>(sizeof childErr)) {
    int status = 0;
    waitpid(pid, &status, 0);
    return fail(childErr);
  }
  if (pin[0] >= 0) close(pin[0]);
  if (pout[1] >= 0) close(pout[1]);
  if (perr[1] >= 0) close(perr[1]);
  c->in_ = pin[1];
  c->out_ = pout[0];
  c->err_ = perr[0];
  return R::ok(std::move(c));
}

Child::~Child() {
  if (!ended_ && pid_ > 0) {
    kill();
    wait();
  }
  closeStdin();
  closeStdout();
  closeStderr();
}

void Child::closeStdin() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}
void Child::closeStdout() {
  if (out_ >= 0) close(out_);
  out_ = -1;
}
void Child::closeStderr() {
  if (err_ >= 0) close(err_);
  err_ = -1;
}

void Child::kill() {
  if (ended_ || pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

void Child::terminate() {
  if (ended_ || pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
}

void Child::reaped(int status) {
  ended_ = true;
  if (WIFEXITED(status)) code_ = WEXITSTATUS(status);
  else code_.reset();
}

bool Child::poll() {
  if (ended_) return true;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) reaped(status);
  else if (r < 0 && errno == ECHILD) ended_ = true;
  return ended_;
}

bool Child::waitFor(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto step = std::chrono::microseconds(200);
  while (!poll()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
    if (step < std::chrono::milliseconds(5)) step *= 2;
  }
  return true;
}

void Child::wait() {
  if (ended_) return;
  int status = 0;
  pid_t r;
  do r = waitpid(pid_, &status, 0);
  while (r < 0 && errno == EINTR);
  if (r == pid_) reaped(status);
  else ended_ = true;
}

}  // namespace sys
