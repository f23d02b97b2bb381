#include "app/shell/crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <fstream>
#include <typeinfo>
#include <vector>

#include "app/shell/log.h"
#include "sys/process.h"

namespace tavonel {
namespace {

// Everything the crash path needs is set up at install, in fixed buffers: after a fault the heap
// may be broken and any lock may be held by the thread that failed.
constexpr size_t kPath = 4096;
char gFolder[kPath];
char gLogPath[kPath];
char gAddr2line[kPath];
long gUtcOffset = 0;  // seconds east of UTC at install
std::atomic<int> gReport{0};  // 0 none, 1 being written, 2 written
std::atomic<bool> gInstalled{false};

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr uint32_t kCodeWithReason = 0xE0C0DE01;  // a report the program asked for
constexpr uint32_t kCodeCppException = 0xE06D7363;  // an exception nobody caught

// ---- text without the heap ----

struct Text {
  char buf[4608];
  size_t n = 0;
  Text& s(const char* t) {
    while (t && *t && n + 1 < sizeof buf) buf[n++] = *t++;
    buf[n] = 0;
    return *this;
  }
  // v in the base with the given digits, zero-padded to width (24 digits at the most).
  Text& number(uint64_t v, unsigned base, const char* digits, int width) {
    char tmp[24];
    int k = 0;
    do {
      tmp[k++] = digits[v % base];
      v /= base;
    } while (v && k < 24);
    while (k < width && k < 24) tmp[k++] = '0';
    while (k > 0 && n + 1 < sizeof buf) buf[n++] = tmp[--k];
    buf[n] = 0;
    return *this;
  }
  Text& dec(uint64_t v, int width = 0) { return number(v, 10, "0123456789", width); }
  Text& hex(uint64_t v, int width) { return s("0x").number(v, 16, "0123456789ABCDEF", width); }
  Text& lowHex(uint64_t v) { return s("0x").number(v, 16, "0123456789abcdef", 0); }
};

void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // a full pipe or a broken disk: the crash path never waits
    p += w;
    n -= static_cast<size_t>(w);
  }
}
void put(int fd, const Text& t) { writeAll(fd, t.buf, t.n); }

void copyInto(char* dst, const std::string& src) {
  size_t n = std::min(src.size(), kPath - 1);
  std::memcpy(dst, src.data(), n);
  dst[n] = 0;
}

// Civil date from days since 1970 (Howard Hinnant's algorithm): no time-zone lock needed.
void civil(int64_t days, int& y, int& m, int& d) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

struct Stamp {
  int y, mo, d, h, mi, s, ms;
};
Stamp localNow() {
  timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  int64_t secs = ts.tv_sec + gUtcOffset;
  int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  int64_t rest = secs - days * 86400;
  Stamp st {};
  civil(days, st.y, st.mo, st.d);
  st.h = static_cast<int>(rest / 3600);
  st.mi = static_cast<int>(rest / 60 % 60);
  st.s = static_cast<int>(rest % 60);
  st.ms = static_cast<int>(ts.tv_nsec / 1000000);
  return st;
}

// One error line appended straight to the log file, in the log's own form. Opened without blocking,
// so neither the log's lock nor a reader that stopped reading can hold the crash up.
void crashLogLine(const Text& text) {
  if (!gLogPath[0]) return;
  int fd = ::open(gLogPath, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  Stamp st = localNow();
  Text line;
  line.dec(st.y, 4).s("-").dec(st.mo, 2).s("-").dec(st.d, 2).s(" ").dec(st.h, 2).s(":").dec(st.mi, 2).s(":");
  line.dec(st.s, 2).s(".").dec(st.ms, 3).s(" [error] ").s(text.buf).s("\n");
  put(fd, line);
  ::close(fd);
}

void makeFolders(const char* path) {
  char p[kPath];
  std::strncpy(p, path, kPath - 1);
  p[kPath - 1] = 0;
  for (char* c = p + 1; *c; ++c) {
    if (*c != '/') continue;
    *c = 0;
    ::mkdir(p, 0700);
    *c = '/';
  }
  ::mkdir(p, 0700);
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
  }
}

uintptr_t faultPc(void* ucontext) {
  if (!ucontext) return 0;
  auto* uc = static_cast<ucontext_t*>(ucontext);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

void writeRegisters(int fd, void* ucontext) {
#if defined(__x86_64__)
  if (!ucontext) return;
  auto* uc = static_cast<ucontext_t*>(ucontext);
  static const struct {
    const char* name;
    int reg;
  } regs[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
              {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
              {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
              {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
  Text t;
  t.s("registers:");
  int k = 0;
  for (const auto& r : regs) {
    t.s(k++ % 4 == 0 ? "\n  " : "  ").s(r.name).s(" ").hex(static_cast<uint64_t>(uc->uc_mcontext.gregs[r.reg]), 16);
  }
  t.s("\n");
  put(fd, t);
#else
  (void)fd;
  (void)ucontext;
#endif
}

// ---- symbols through addr2line ----

struct Module {
  uintptr_t start = 0, end = 0, offset = 0;
  char path[512] = {};
};

// Reads /proc/self/maps into a fixed buffer and finds the mapped file holding `addr`.
char gMaps[1 << 17];
size_t gMapsLen = 0;

void loadMaps() {
  gMapsLen = 0;
  int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (gMapsLen + 1 < sizeof gMaps) {
    ssize_t r = ::read(fd, gMaps + gMapsLen, sizeof gMaps - 1 - gMapsLen);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    gMapsLen += static_cast<size_t>(r);
  }
  gMaps[gMapsLen] = 0;
  ::close(fd);
}

uintptr_t parseHex(const char*& p) {
  uintptr_t v = 0;
  for (;; ++p) {
    char c = *p;
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return v;
    v = v * 16 + static_cast<uintptr_t>(d);
  }
}

bool findModule(uintptr_t addr, Module& m) {
  const char* p = gMaps;
  const char* endAll = gMaps + gMapsLen;
  while (p < endAll) {
    const char* lineEnd = p;
    while (lineEnd < endAll && *lineEnd != '\n') ++lineEnd;
    const char* q = p;
    uintptr_t start = parseHex(q);
    if (*q == '-') ++q;
    uintptr_t end = parseHex(q);
    if (addr >= start && addr < end) {
      // perms, offset, device, inode, path
      while (q < lineEnd && *q == ' ') ++q;
      while (q < lineEnd && *q != ' ') ++q;
      while (q < lineEnd && *q == ' ') ++q;
      uintptr_t offset = parseHex(q);
      for (int field = 0; field < 2; ++field) {
        while (q < lineEnd && *q == ' ') ++q;
        while (q < lineEnd && *q != ' ') ++q;
      }
      while (q < lineEnd && *q == ' ') ++q;
      if (q >= lineEnd || *q != '/') return false;
      size_t n = std::min(static_cast<size_t>(lineEnd - q), sizeof m.path - 1);
      std::memcpy(m.path, q, n);
      m.path[n] = 0;
      m.start = start;
      m.end = end;
      m.offset = offset;
      return true;
    }
    p = lineEnd + 1;
  }
  return false;
}

// Runs addr2line on a batch of addresses of one file, its output going into the report. The child
// comes from a bare fork (no fork handlers, which could wait on a lock the failed thread holds) and
// is killed when it takes longer than 10 seconds.
void symbolise(int fd, const char* file, const uintptr_t* offsets, int count) {
  if (!gAddr2line[0] || count <= 0) return;
  static char argText[64][24];
  static char* argv[80];
  int a = 0;
  argv[a++] = gAddr2line;
  argv[a++] = const_cast<char*>("-C");
  argv[a++] = const_cast<char*>("-f");
  argv[a++] = const_cast<char*>("-i");
  argv[a++] = const_cast<char*>("-p");
  argv[a++] = const_cast<char*>("-a");
  argv[a++] = const_cast<char*>("-e");
  argv[a++] = const_cast<char*>(file);
  for (int i = 0; i < count && i < 64; ++i) {
    Text t;
    t.lowHex(offsets[i]);
    std::memcpy(argText[i], t.buf, t.n + 1);
    argv[a++] = argText[i];
  }
  argv[a] = nullptr;
  static char* envp[] = {nullptr};
  pid_t pid = static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
  if (pid < 0) return;
  if (pid == 0) {
    ::dup2(fd, 1);
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, 2);
    ::execve(gAddr2line, argv, envp);
    ::_exit(127);
  }
  for (int waited = 0; waited < 1000; ++waited) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    timespec ts {0, 10 * 1000 * 1000};
    ::nanosleep(&ts, nullptr);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

void writeBacktrace(int fd, uintptr_t pc) {
  static void* frames[64];
  int n = ::backtrace(frames, 64);
  Text t;
  t.s("backtrace:\n");
  put(fd, t);
  ::backtrace_symbols_fd(frames, n, fd);

  // The frames from the faulting instruction outwards, file by file, with functions and lines.
  loadMaps();
  int first = 0;
  for (int i = 0; i < n; ++i)
    if (pc && reinterpret_cast<uintptr_t>(frames[i]) == pc) first = i;
  Text head;
  head.s("symbolised backtrace:\n");
  put(fd, head);
  static uintptr_t batch[64];
  Module current, m;
  int count = 0;
  for (int i = first; i < n; ++i) {
    // Return addresses point after the call; one byte back lands inside it.
    uintptr_t addr = reinterpret_cast<uintptr_t>(frames[i]) - (i == first && pc ? 0 : 1);
    if (!findModule(addr, m)) continue;
    if (count > 0 && std::strcmp(m.path, current.path) != 0) {
      symbolise(fd, current.path, batch, count);
      count = 0;
    }
    current = m;
    batch[count++] = addr - m.start + m.offset;
  }
  symbolise(fd, current.path, batch, count);
  Text maps;
  maps.s("memory map:\n");
  put(fd, maps);
  writeAll(fd, gMaps, gMapsLen);
}

// Writes the report, the "CRASH:" line and "last-crash.txt". Returns false when another thread
// already writes one; that thread then ends the process.
bool writeCrashReport(const char* reason, int sig, const siginfo_t* info, void* ucontext, uint32_t code,
                      uintptr_t at, const char* preface) {
  int expected = 0;
  if (!gReport.compare_exchange_strong(expected, 1)) return false;

  makeFolders(gFolder);
  Stamp st = localNow();
  Text name;
  name.s("tavonel-").dec(st.y, 4).dec(st.mo, 2).dec(st.d, 2).s("-").dec(st.h, 2).dec(st.mi, 2).dec(st.s, 2).s(".dmp");
  Text path;
  path.s(gFolder).s("/").s(name.buf);

  if (preface) {
    Text line;
    line.s(preface);
    crashLogLine(line);
  }

  int fd = ::open(path.buf, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    Text t;
    t.s("Tavonel crash report\nreason: ").s(reason).s("\n");
    if (preface) t.s(preface + std::strlen("CRASH: ")).s("\n");
    if (sig) {
      t.s("signal: ").dec(static_cast<uint64_t>(sig)).s(" (").s(signalName(sig)).s(")");
      if (info) {
        t.s(", code ").dec(static_cast<uint64_t>(info->si_code < 0 ? -info->si_code : info->si_code));
        if (info->si_code < 0) t.s(" (sent by a process)");
        else t.s(", fault address ").hex(reinterpret_cast<uintptr_t>(info->si_addr), 16);
      }
      t.s("\n");
    }
    t.s("exception: ").hex(code, 8).s(" at ").hex(at, 16).s("\n");
    t.s("process: ").dec(static_cast<uint64_t>(::getpid())).s(", thread ").dec(static_cast<uint64_t>(::syscall(SYS_gettid)));
    t.s("\ntime: ").dec(st.y, 4).s("-").dec(st.mo, 2).s("-").dec(st.d, 2).s(" ").dec(st.h, 2).s(":").dec(st.mi, 2);
    t.s(":").dec(st.s, 2).s("\n");
    put(fd, t);
    writeRegisters(fd, ucontext);
    writeBacktrace(fd, sig ? faultPc(ucontext) : 0);
    ::close(fd);
  }

  Text line;
  line.s("CRASH: ").s(reason).s(", exception ").hex(code, 8).s(" at ").lowHex(at).s("; report ").s(name.buf);
  crashLogLine(line);
  Text err;
  err.s("tavonel: ").s(line.buf + 7).s("\n");
  put(2, err);

  Text last;
  last.s(gFolder).s("/last-crash.txt");
  int lf = ::open(last.buf, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lf >= 0) {
    writeAll(lf, path.buf, path.n);
    ::close(lf);
  }
  gReport.store(2);
  return true;
}

// A second thread that fails while the first writes waits here for the first to end the process.
void waitForTheOtherReport() {
  for (int i = 0; i < 6000 && gReport.load() == 1; ++i) {
    timespec ts {0, 10 * 1000 * 1000};
    ::nanosleep(&ts, nullptr);
  }
}

void onSignal(int sig, siginfo_t* info, void* ucontext) {
  const bool isAbort = sig == SIGABRT;
  const uintptr_t pc = faultPc(ucontext);
  bool mine = writeCrashReport(isAbort ? "abort" : "unhandled signal", sig, info, ucontext,
                               isAbort ? kCodeWithReason : static_cast<uint32_t>(sig), pc, nullptr);
  if (!mine) waitForTheOtherReport();
  if (isAbort) ::_exit(3);
  // Ends the process the way the fault would have, so its parent sees the signal.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

[[noreturn]] void endWithReason(const char* reason, uint32_t code, uintptr_t at, const char* preface) {
  if (gInstalled.load()) {
    if (!writeCrashReport(reason, 0, nullptr, nullptr, code, at, preface)) waitForTheOtherReport();
  } else {
    Text t;
    t.s("tavonel: ").s(reason).s("\n");
    put(2, t);
  }
  ::_exit(3);
}

// The type and message of the exception being handled, for the "CRASH:" line of an exception that
// nobody caught. Runs in the terminate handler, not in a signal handler, so it may use the heap.
std::string currentExceptionText() {
  std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return {};
  int status = 0;
  char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string text = status == 0 && demangled ? demangled : type->name();
  std::free(demangled);
  try {
    throw;
  } catch (const std::exception& e) {
    text += ": ";
    text += e.what();
  } catch (...) {
  }
  return text;
}

void onTerminate() {
  std::string what = currentExceptionText();
  if (!what.empty()) {
    static char preface[1024];
    Text t;
    t.s("CRASH: C++ exception ").s(what.c_str());
    std::memcpy(preface, t.buf, std::min(t.n + 1, sizeof preface - 1));
    preface[sizeof preface - 1] = 0;
    endWithReason("unhandled exception", kCodeCppException, reinterpret_cast<uintptr_t>(__builtin_return_address(0)),
                  preface);
  }
  endWithReason("std::terminate (an exception nobody caught)", kCodeWithReason,
                reinterpret_cast<uintptr_t>(__builtin_return_address(0)), nullptr);
}

}  // namespace

void crashWithReason(const char* reason) {
  endWithReason(reason, kCodeWithReason, reinterpret_cast<uintptr_t>(__builtin_return_address(0)), nullptr);
}

void crashThreadInit() {
  // A stack overflow leaves no stack for the handler; each thread needs a spare one. Never freed: the
  // thread may fault until its very end.
  const size_t size = std::max<size_t>(static_cast<size_t>(SIGSTKSZ), 256 * 1024);
  stack_t ss {};
  ss.ss_sp = std::malloc(size);
  if (!ss.ss_sp) return;
  ss.ss_size = size;
  ::sigaltstack(&ss, nullptr);
}

void installCrashHandlers(const std::filesystem::path& crashFolder) {
  copyInto(gFolder, crashFolder.string());
  copyInto(gLogPath, openLogPath().string());
  copyInto(gAddr2line, sys::findProgram("addr2line"));
  time_t now = ::time(nullptr);
  struct tm lt {};
  ::localtime_r(&now, &lt);
  gUtcOffset = lt.tm_gmtoff;
  // The first backtrace loads the unwinder; after a fault it could not be loaded safely.
  void* warm[4];
  ::backtrace(warm, 4);

  pruneCrashReports(crashFolder, 5);
  crashThreadInit();
  struct sigaction sa {};
  sa.sa_sigaction = onSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
  std::set_terminate(onTerminate);
  gInstalled.store(true);
}

std::filesystem::path takePreviousCrashReport(const std::filesystem::path& crashFolder) {
  const std::filesystem::path pointer = crashFolder / "last-crash.txt";
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(pointer, ec))) return {};
  std::string line;
  {
    std::ifstream f(pointer, std::ios::binary);
    std::getline(f, line);
  }
  std::filesystem::remove(pointer, ec);
  return std::filesystem::path(line);
}

void pruneCrashReports(const std::filesystem::path& crashFolder, size_t keep) {
  std::error_code ec;
  std::vector<std::filesystem::path> dumps;
  for (std::filesystem::directory_iterator it(crashFolder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".dmp") dumps.push_back(it->path());
  }
  if (dumps.size() <= keep) return;
  std::sort(dumps.begin(), dumps.end());
  for (size_t i = 0; i + keep < dumps.size(); ++i) std::filesystem::remove(dumps[i], ec);
}

bool isDevelopmentDataFolder(const std::filesystem::path& dataDir) {
  std::filesystem::path d = dataDir;
  if (!d.has_filename()) d = d.parent_path();
  return d.parent_path().filename() == "build" || d.filename().string().rfind("appdata-", 0) == 0;
}

// An address in the never-mapped first page, read through a volatile so the compiler must make the
// store; not null itself, so a sanitizer build's null check lets the fault reach the handler.
volatile uintptr_t gNowhere = 0x10;
__attribute__((noinline)) void forceAccessViolation() { *reinterpret_cast<volatile int*>(gNowhere) = 0x5EAF00D; }

}  // namespace tavonel

// A pure virtual call ends in a report of its own instead of the runtime's bare abort.
extern "C" void __cxa_pure_virtual() { tavonel::crashWithReason("pure virtual call"); }
