// The first-chance exception log: every distinct place a C++ exception is thrown, logged once with a
// short stack. It works by standing in for the runtime's throw entry point, which every throw
// statement calls; until installFirstChanceLogging runs, the stand-in only passes the throw on.
#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <typeinfo>
#include <map>
#include <vector>
#include <filesystem>
#include <cstdio>

#include "app/shell/crash.h"
#include "app/shell/log.h"
#include "sys/lines.h"
#include "sys/process.h"

namespace tavonel {
namespace {

using ThrowFn = void (*)(void*, std::type_info*, void (*)(void*));

std::atomic<bool> gOn{false};
thread_local bool tInside = false;
std::mutex gMutex;
std::set<std::string>* gSeen = nullptr;  // never freed: throws may come during exit
std::set<std::vector<void*>>* gSeenRaw = nullptr;  // return addresses already looked at
constexpr size_t kMaxStacks = 200;

}  // namespace
}  // namespace tavonel

// The demangler only: the rest of <cxxabi.h> declares the throw entry this file stands in for.
namespace abi = __cxxabiv1;
namespace __cxxabiv1 {
extern "C" char* __cxa_demangle(const char*, char*, size_t*, int*);
}

namespace tavonel {
namespace {

std::string demangle(const char* name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && d ? d : name;
  std::free(d);
  return out;
}

// "<type>" and, for a std::exception, ": <what>".
std::string exceptionText(void* object, std::type_info* type) {
  std::string text = demangle(type->name());
  void* adjusted = object;
  if (typeid(std::exception).__do_catch(type, &adjusted, 1)) {
    text += ": ";
    text += static_cast<std::exception*>(adjusted)->what();
  }
  return text.substr(0, 511);
}

bool skipFrame(const std::string& name) {
  for (const char* noise : {"__cxa_throw", "noteThrow", "nlohmann", "_Unwind", "__gxx_"})
    if (name.find(noise) != std::string::npos) return true;
  return name.empty() || name == "??";
}

struct Frame {
  std::string name;  // function, empty when unknown
  std::string where;  // " (file:line)" when the line is known
};

// Functions and lines of one file's addresses through addr2line; the symbol table alone misses the
// parts the compiler moves out of line (a throw usually sits in such a cold part).
void lookUp(const std::string& module, const std::vector<uintptr_t>& offsets, std::vector<Frame*>& into) {
  static const std::string addr2line = sys::findProgram("addr2line");
  if (addr2line.empty()) return;
  std::vector<std::string> argv = {addr2line, "-C", "-f", "-e", module};
  for (uintptr_t o : offsets) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%zx", static_cast<size_t>(o));
    argv.push_back(hex);
  }
  sys::SpawnOptions opts{.out = sys::Stdio::Pipe, .err = sys::Stdio::Null};
  auto child = sys::spawn(argv, opts);
  if (!child) return;
  sys::LineReader out((*child)->stdoutFd());
  std::string fn, loc;
  for (Frame* f : into) {
    if (out.next(fn) != sys::LineReader::Status::Line || out.next(loc) != sys::LineReader::Status::Line) break;
    if (fn != "??") f->name = fn;
    const size_t colon = loc.rfind(':');
    if (loc.rfind("??", 0) != 0 && colon != std::string::npos && loc.compare(colon, 2, ":?") != 0 &&
        loc.compare(colon, 3, ":0") != 0) {
      f->where = " (" + std::filesystem::path(loc.substr(0, loc.find(' '))).filename().string() + ")";
    }
  }
  (*child)->wait();
}

// Up to 8 named frames, innermost first, joined by " <- ".
std::string stackText(void* const* raw, int n) {
  std::vector<Frame> frames(static_cast<size_t>(n));
  std::map<std::string, std::pair<std::vector<uintptr_t>, std::vector<Frame*>>> byModule;
  for (int i = 0; i < n; ++i) {
    const uintptr_t addr = reinterpret_cast<uintptr_t>(raw[i]) - 1;  // inside the call, not after it
    Dl_info info {};
    if (!::dladdr(reinterpret_cast<void*>(addr), &info) || !info.dli_fname) continue;
    if (info.dli_sname) frames[i].name = demangle(info.dli_sname);
    auto& entry = byModule[info.dli_fname];
    entry.first.push_back(addr - reinterpret_cast<uintptr_t>(info.dli_fbase));
    entry.second.push_back(&frames[i]);
  }
  for (auto& [module, entry] : byModule) lookUp(module, entry.first, entry.second);
  std::string text;
  int kept = 0;
  for (const Frame& f : frames) {
    if (kept == 8 || skipFrame(f.name)) continue;
    if (kept++) text += " <- ";
    text += f.name + f.where;
  }
  return text;
}

void noteThrow(void* object, std::type_info* type) {
  if (tInside) return;
  tInside = true;
  {
    // Symbols are looked up once per distinct chain of return addresses, so a throw site in a loop
    // costs one lookup, not one per throw.
    void* raw[24];
    const int n = ::backtrace(raw, 24);
    std::vector<void*> key(raw, raw + n);
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gSeen) gSeen = new std::set<std::string>();
    if (!gSeenRaw) gSeenRaw = new std::set<std::vector<void*>>();
    if (gSeen->size() < kMaxStacks && gSeenRaw->insert(std::move(key)).second) {
      std::string stack = stackText(raw, n);
      if (gSeen->insert(stack).second) logWarn("THROWN " + exceptionText(object, type) + " at " + stack);
    }
  }
  tInside = false;
}

}  // namespace

void installFirstChanceLogging() { gOn.store(true); }

}  // namespace tavonel

// The compiler declares the entry with an untyped second parameter; the runtime passes the thrown type.
extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destroy)(void*)) {
  static tavonel::ThrowFn real = reinterpret_cast<tavonel::ThrowFn>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  if (tavonel::gOn.load(std::memory_order_relaxed)) tavonel::noteThrow(object, static_cast<std::type_info*>(type));
  real(object, static_cast<std::type_info*>(type), destroy);
  std::abort();
}
