/*
 * Turns the dynamically loaded library into two tables of function pointers, one for receiving and
 * one for sending. Both take the same path: a lookup finds the library, a binder fills the
 * pointers, initialize runs, and the table ends up either loaded or with a reason text. The
 * process's accessors do this once, on their first call, and keep the result, a failure included.
 * The download address, shared under a mutex, is copied into that reason, so it has to be set
 * before the first accessor call.
 */
#include "app/platform/ndi/ndi_runtime.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "app/shell/log.h"

namespace tavonel::platform {

namespace {

// The mutex and the address are function-local statics, so they are built on first use, even for a
// caller that runs during static initialisation.
std::mutex& addressLock() {
  static std::mutex m;
  return m;
}
std::string& downloadAddress() {
  static std::string a;
  return a;
}

// The first library that loads; each table loads it by itself (a second dlopen only counts up).
void* openLibrary(const NdiLookup& lookup) {
  // A variable that is set but whose folder gives no loadable file only moves the search on. Both
  // "/opt/ndi" and "/opt/ndi/" give "/opt/ndi/libndi.so.6".
  for (const char* var : {"NDI_RUNTIME_DIR_V6", "NDI_RUNTIME_DIR_V5", "NDI_RUNTIME_DIR_V4"}) {
    const std::string dir = lookup.env ? lookup.env(var) : std::string();
    if (dir.empty()) continue;
    const std::string path = dir + (dir.back() == '/' ? "" : "/") + kNdiLibraryName;
    // RTLD_NOW makes unresolved symbols fail here, where the next folder can still be tried, and
    // not at a later call.
    if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  }
  return lookup.searchName.empty() ? nullptr : dlopen(lookup.searchName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

template <class Fn>
bool bind(void* lib, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(dlsym(lib, name));
  return out != nullptr;
}

}  // namespace

NdiLookup processNdiLookup() {
  NdiLookup l;
  l.env = [](const char* name) {
    // getenv gives null for an unset variable, which std::string must not be built from.
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
  };
  return l;
}

std::string ndiNotInstalledText() {
  std::lock_guard lk(addressLock());
  if (downloadAddress().empty()) return "The NDI runtime is not installed (install the NDI runtime).";
  return "The NDI runtime is not installed (install the NDI runtime for Linux from " + downloadAddress() + ").";
}

namespace {

// Opens the library and lets `bindAll` fill the table; a table missing a required entry point is from
// a runtime too old, and one whose initialize refuses runs on a CPU the runtime does not support.
template <class Table, class BindAll>
Table loadTable(const NdiLookup& lookup, BindAll bindAll) {
  Table t;
  void* lib = openLibrary(lookup);
  if (!lib) {
    t.reason = ndiNotInstalledText();
    return t;
  }
  // initialize is a required entry point, so passing this check also means the call below has a
  // pointer to go through.
  if (!bindAll(lib, t)) {
    t.reason = kNdiTooOld;
    return t;
  }
  const bool started = t.initialize();
  using NoteFn = const char* (*)();
  // Asked for before `started` is tested, because the note of a runtime that refused to start
  // becomes the reason.
  NoteFn note = nullptr;
  if (bind(lib, "tvndi_runtime_note", note))
    if (const char* text = note(); text && *text) t.note = text;
  if (!started) {
    t.reason = t.note.empty() ? std::string(kNdiUnsupportedCpu) : t.note + ".";
    return t;
  }
  t.loaded = true;
  return t;
}

}  // namespace

void setNdiDownloadAddress(std::string address) {
  std::lock_guard lk(addressLock());
  downloadAddress() = std::move(address);
}

NdiRuntime loadNdiReceiveRuntime(const NdiLookup& lookup) {
  return loadTable<NdiRuntime>(lookup, [](void* lib, NdiRuntime& t) {
    bool all = bind(lib, "NDIlib_initialize", t.initialize);
    // bind stands left of && so that it runs even after an earlier name was missing; the other way
    // round, the remaining pointers would stay null.
    all = bind(lib, "NDIlib_find_create_v2", t.findCreate) && all;
    all = bind(lib, "NDIlib_find_wait_for_sources", t.findWait) && all;
    all = bind(lib, "NDIlib_find_get_current_sources", t.findSources) && all;
    all = bind(lib, "NDIlib_recv_create_v3", t.recvCreate) && all;
    all = bind(lib, "NDIlib_recv_destroy", t.recvDestroy) && all;
    all = bind(lib, "NDIlib_recv_capture_v2", t.recvCapture) && all;
    all = bind(lib, "NDIlib_recv_free_video_v2", t.freeVideo) && all;
    all = bind(lib, "NDIlib_recv_free_audio_v2", t.freeAudio) && all;
    // The results are dropped on purpose: a runtime without these still loads, with null pointers
    // for callers to test.
    bind(lib, "NDIlib_recv_ptz_is_supported", t.ptzSupported);
    bind(lib, "NDIlib_recv_ptz_pan_tilt_speed", t.ptzPanTilt);
    bind(lib, "NDIlib_recv_ptz_zoom_speed", t.ptzZoom);
    bind(lib, "NDIlib_recv_ptz_store_preset", t.ptzStore);
    bind(lib, "NDIlib_recv_ptz_recall_preset", t.ptzRecall);
    return all;
  });
}

NdiSendRuntime loadNdiSendRuntime(const NdiLookup& lookup) {
  return loadTable<NdiSendRuntime>(lookup, [](void* lib, NdiSendRuntime& t) {
    bool all = bind(lib, "NDIlib_initialize", t.initialize);
    all = bind(lib, "NDIlib_send_create", t.sendCreate) && all;
    all = bind(lib, "NDIlib_send_destroy", t.sendDestroy) && all;
    all = bind(lib, "NDIlib_send_send_video_v2", t.sendVideo) && all;
    all = bind(lib, "NDIlib_send_send_audio_v2", t.sendAudio) && all;
    all = bind(lib, "NDIlib_send_get_no_connections", t.connections) && all;
    return all;
  });
}

namespace {

// Each note once for the run, whichever table brought it.
void tellNote(const std::string& note) {
  static std::mutex lock;
  static std::string told;
  if (note.empty()) return;
  std::lock_guard lk(lock);
  if (told == note) return;
  told = note;
  logWarn("NDI: " + note);
}

}  // namespace

const NdiRuntime& ndiReceiveRuntime() {
  // Initialisation of a local static is thread-safe: callers that arrive together wait for one
  // load.
  static const NdiRuntime table = [] {
    NdiRuntime t = loadNdiReceiveRuntime(processNdiLookup());
    tellNote(t.note);
    return t;
  }();
  return table;
}

const NdiSendRuntime& ndiSendRuntime() {
  static const NdiSendRuntime table = [] {
    NdiSendRuntime t = loadNdiSendRuntime(processNdiLookup());
    tellNote(t.note);
    return t;
  }();
  return table;
}

bool ndiReceiveAvailable(std::string* reason) {
  const NdiRuntime& t = ndiReceiveRuntime();
  // `reason` may be null, and is left untouched when the table is loaded.
  if (!t.loaded && reason) *reason = t.reason;
  return t.loaded;
}

bool ndiSendAvailable(std::string* reason) {
  const NdiSendRuntime& t = ndiSendRuntime();
  if (!t.loaded && reason) *reason = t.reason;
  return t.loaded;
}

}  // namespace tavonel::platform
