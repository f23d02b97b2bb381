/*
 * Runs CLAP plug-ins for the main program. The public calls only queue a command and wake the host
 * thread, which loads libraries, opens and closes plug-ins and their editors, and answers through
 * events. That thread is the plug-ins' main thread, so their non-audio functions are called there.
 * Each open plug-in also has a processing thread that takes audio blocks from a ring in shared
 * memory and writes the results to a second ring. Closing must join that thread before the plug-in
 * is deactivated, destroyed and unloaded, in that order.
 */
#include "plugins/clap_host.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "plugins/clap_loader.h"
#include "plugins/editor_windows.h"
#include "plugins/ring_watch.h"
#include "protocol/sections.h"
#include "sys/base64.h"
#include "sys/lines.h"

namespace engine::plugins {

namespace {

using protocol::kPluginBlockFrames;
using protocol::kPluginRingFrames;

// The host record handed to one instance. host_data points at the flag a plug-in raises to be called
// back on its main thread; the plug-in may raise it from any thread.
struct HostRecord {
  clap_host host{};
  std::atomic<bool> callback_wanted{false};

  HostRecord() {
    host.clap_version = kHostClapVersion;
    // This address is inside the record, so the record must stay where it is for as long as the
    // plug-in may call back.
    host.host_data = &callback_wanted;
    host.name = "Tavonel";
    host.vendor = "Tavonel";
    host.url = "";
    host.version = "1";
    // Every extension query gets null, which tells the plug-in that this host offers none.
    host.get_extension = [](const clap_host*, const char*) -> const void* { return nullptr; };
    host.request_restart = [](const clap_host*) {};
    host.request_process = [](const clap_host*) {};
    // Only raises the flag and does not wake the host thread; tick finds it after the next poll,
    // which lasts at most 30 ms.
    host.request_callback = [](const clap_host* h) {
      static_cast<std::atomic<bool>*>(h->host_data)->store(true);
    };
  }
};

// One open plug-in. `plugin` points into code of `library` and was given a pointer to `host`, so
// both must outlive it. `processing` must be joined before the record goes away, because
// destroying a joinable thread ends the process.
struct PluginInstance {
  std::string name;
  std::unique_ptr<ClapLibrary> library;
  std::unique_ptr<HostRecord> host;
  const clap_plugin* plugin = nullptr;
  std::shared_ptr<sys::Section> section;
  std::shared_ptr<std::atomic<bool>> stop;
  std::thread processing;
  unsigned long editor = 0;  // the editor's window while it is open
};

// Null when the plug-in has no such extension. Callers still test the single function pointers
// before using them.
template <class T>
const T* extension(const clap_plugin* p, const char* id) {
  return p->get_extension ? static_cast<const T*>(p->get_extension(p, id)) : nullptr;
}

// Scan uses none of the fields, Open uses them all, and the other kinds need only the slot. An
// absent state means there is nothing to restore.
struct Command {
  enum class Kind { Scan, Open, Close, Editor, SaveState } kind;
  std::string slot, path, id;
  std::optional<std::string> state;
};

}  // namespace

struct ClapHost::Impl {
  EventSender events;
  // Guards `queue` and `quit`, which are shared between the callers and the host thread.
  std::mutex mu;
  std::deque<Command> queue;
  bool quit = false;
  int wake[2] = {-1, -1};
  std::thread thread;

  RingWatch watch;

  // Host thread only, from here on.
  std::map<std::string, std::unique_ptr<PluginInstance>> slots;
  EditorWindows windows;
  // Windows whose editors are to be closed: passed to pump, then read by tick in the same round.
  std::set<unsigned long> hidden;
  // Makes each ring name new within the process: the same slot opened twice gets names ending in,
  // say, -0 and -1, so a reopened plug-in never shares a name with its earlier ring.
  uint32_t activations = 0;

  // The queue carries the command and the pipe byte only cuts the poll short. A failed write
  // therefore loses nothing: a full pipe already wakes the thread, and without a pipe the 30 ms
  // timeout finds the command.
  void post(Command c) {
    {
      std::lock_guard lk(mu);
      queue.push_back(std::move(c));
    }
    const char b = 1;
    (void)!::write(wake[1], &b, 1);
  }

  // Loops until `quit` is seen; commands still queued at that point are not run. The poll timeout
  // also sets how long a plug-in's callback request can wait while nothing else happens.
  void run() {
    for (;;) {
      pollfd p[2] = {{wake[0], POLLIN, 0}, {windows.fd(), POLLIN, 0}};
      ::poll(p, windows.fd() >= 0 ? 2 : 1, 30);
      if (p[0].revents & POLLIN) {
        char drain[64];
        (void)!::read(wake[0], drain, sizeof drain);
      }
      windows.pump(hidden);
      std::deque<Command> todo;
      {
        std::lock_guard lk(mu);
        if (quit) return;
        // Taking the whole queue at once lets the commands run without the lock, so a plug-in that
        // is slow to load does not block post.
        todo.swap(queue);
      }
      for (Command& c : todo) run_command(c);
      tick();
    }
  }

  void run_command(Command& c) {
    using K = Command::Kind;
    switch (c.kind) {
      case K::Scan: events.send(ev_plugin_list(scan_clap_plugins(clap_search_folders()))); break;
      case K::Open: open(c); break;
      case K::Close: close(c.slot); break;
      case K::Editor: editor(c.slot); break;
      case K::SaveState: save_state(c.slot); break;
    }
  }

  void tick() {
    for (auto& [slot, inst] : slots) {
      // The flag is cleared before the call, so a request raised during the callback is kept for
      // the next round.
      if (inst->host->callback_wanted.exchange(false) && inst->plugin->on_main_thread)
        inst->plugin->on_main_thread(inst->plugin);
      // close_editor leaves `slots` alone, so the loop may go on after it.
      if (inst->editor && hidden.count(inst->editor)) close_editor(*inst);
    }
  }

  void fail_open(const Command& c, const std::string& error) {
    events.send(ev_log("plugins", "plugin " + c.id + ": " + error));
    events.send(ev_plugin_failed(c.slot, error));
  }

  // Whatever the slot held is closed first, so a failed open leaves it empty. The steps follow the
  // order CLAP asks for: create, init, restore the state, activate, then process. The instance
  // enters `slots` only when all of them worked, and each failure after creation undoes the steps
  // already taken.
  void open(const Command& c) {
    close(c.slot);
    auto loaded = load_clap_library(c.path);
    if (!loaded) return fail_open(c, loaded.error);
    // From here on a failure lets go of the library, which deinitialises and unloads it.
    auto inst = std::make_unique<PluginInstance>();
    inst->library = std::move(*loaded);
    const clap_plugin_entry& entry = inst->library->entry();
    auto* factory =
        entry.get_factory ? static_cast<const clap_plugin_factory*>(entry.get_factory(kPluginFactoryId)) : nullptr;
    if (!factory) return fail_open(c, "no plugin factory");
    // c_str() would end at an embedded zero byte and so name another plug-in than the one asked
    // for.
    if (c.id.find('\0') != std::string::npos) return fail_open(c, "bad plugin id");
    inst->host = std::make_unique<HostRecord>();
    const clap_plugin* p = factory->create_plugin ? factory->create_plugin(factory, &inst->host->host, c.id.c_str()) : nullptr;
    if (!p) return fail_open(c, "the plugin could not be created");
    inst->name = p->desc && p->desc->name ? sys::sanitizeUtf8(p->desc->name) : std::string();
    if (!p->init || !p->init(p)) {
      // CLAP wants a created plug-in destroyed even when its init fails.
      if (p->destroy) p->destroy(p);
      return fail_open(c, "the plugin did not initialise");
    }
    if (c.state) load_state(p, *c.state);
    // The last two numbers are the smallest and largest block the plug-in must accept; the fixed
    // block of serve_plugin_ring has to lie between them.
    if (!p->activate || !p->activate(p, 48000.0, 32, protocol::kPluginMaxFrames)) {
      if (p->destroy) p->destroy(p);
      return fail_open(c, "the plugin did not activate at 48 kHz");
    }
    const std::string name =
        protocol::kPluginRingPrefix + std::to_string(::getpid()) + "-" + c.slot + "-" + std::to_string(activations++);
    auto section = sys::createSection(name, protocol::kPluginRingBytes);
    if (!section) {
      if (p->deactivate) p->deactivate(p);
      if (p->destroy) p->destroy(p);
      return fail_open(c, section.error);
    }
    inst->section = *section;
    const protocol::PluginRingHead head = protocol::plugin_ring_head();
    // The head must be in place before the processing thread starts and before the opened event
    // tells the main program the section's name.
    std::memcpy(inst->section->data(), &head, sizeof head);
    inst->plugin = p;
    inst->stop = std::make_shared<std::atomic<bool>>(false);
    // The thread holds its own references to the section and the flag, but only a bare pointer to
    // the plug-in, which is why it must be joined before the plug-in is destroyed.
    inst->processing = std::thread([s = inst->section, stop = inst->stop, p] { serve_plugin_ring(*s, *stop, p); });
    watch.add(inst->section, inst->stop);
    events.send(ev_plugin_opened(c.slot, inst->name, inst->section->osName(), protocol::kPluginRingBytes,
                                 kPluginBlockFrames));
    slots[c.slot] = std::move(inst);
  }

  // A state that is not base64, a plug-in without the extension and its own answer are all let go: the
  // plug-in then starts from its defaults.
  static void load_state(const clap_plugin* p, const std::string& text) {
    auto bytes = sys::base64DecodeStrict(text);
    const auto* ext = extension<clap_plugin_state>(p, kStateExtension);
    if (!bytes || !ext || !ext->load) return;
    struct Reader {
      const std::vector<uint8_t>* bytes;
      size_t at = 0;
    } reader{&*bytes};
    // Hands out at most what is left and then 0, which marks the end: 10 bytes read in pieces of 8
    // come as 8, 2 and 0.
    clap_istream in{&reader, [](const clap_istream* s, void* buf, uint64_t size) -> int64_t {
                      auto* r = static_cast<Reader*>(s->ctx);
                      const size_t n = std::min<uint64_t>(size, r->bytes->size() - r->at);
                      std::memcpy(buf, r->bytes->data() + r->at, n);
                      r->at += n;
                      return static_cast<int64_t>(n);
                    }};
    ext->load(p, &in);
  }

  // The plug-in takes down its interface before the window that contains it goes. The window is
  // also removed from `hidden`, so that a later window with the same number is not closed at once.
  void close_editor(PluginInstance& inst) {
    const unsigned long w = std::exchange(inst.editor, 0);
    hidden.erase(w);
    if (const auto* gui = extension<clap_plugin_gui>(inst.plugin, kGuiExtension)) {
      if (gui->hide) gui->hide(inst.plugin);
      if (gui->destroy) gui->destroy(inst.plugin);
    }
    windows.destroy(w);
  }

  // Ends an instance's processing thread; the watch then lets go of its section.
  void stop_processing(PluginInstance& inst) {
    inst.stop->store(true);
    // The thread sleeps on this counter while less than a block is waiting, so it has to be woken
    // to see the flag.
    inst.section->wake32(protocol::kPluginInputWritten);
    inst.processing.join();
    watch.remove(inst.section.get());
  }

  // An unknown slot is ignored, which lets open call this without a check. The instance leaves the
  // map first, so it can no longer be found while it is being taken apart.
  void close(const std::string& slot) {
    auto it = slots.find(slot);
    if (it == slots.end()) return;
    std::unique_ptr<PluginInstance> inst = std::move(it->second);
    slots.erase(it);
    if (inst->editor) close_editor(*inst);
    stop_processing(*inst);
    // Allowed only now that the processing thread has ended: CLAP forbids deactivating a plug-in
    // that is still processing.
    if (inst->plugin->deactivate) inst->plugin->deactivate(inst->plugin);
    if (inst->plugin->destroy) inst->plugin->destroy(inst->plugin);
    // The library goes after the plug-in, whose destroy function is part of it, and before the
    // host record, which the library's own teardown might still reach.
    inst->library.reset();
    inst->host.reset();
    inst->section.reset();
  }

  void editor(const std::string& slot) {
    auto it = slots.find(slot);
    if (it == slots.end()) return;
    PluginInstance& inst = *it->second;
    // A second request only brings the open window to the front.
    if (inst.editor) return windows.raise(inst.editor);
    const clap_plugin* p = inst.plugin;
    const auto* gui = extension<clap_plugin_gui>(p, kGuiExtension);
    auto fail = [&](const std::string& error) { events.send(ev_plugin_failed(slot, error)); };
    if (!gui) return fail("this plugin has no editor");
    // The sentence names the other system's window kind: it is the text the main program shows.
    if (!gui->is_api_supported || !gui->is_api_supported(p, kWindowApiX11, false))
      return fail("this plugin's editor does not support Windows embedding");
    if (!gui->create || !gui->create(p, kWindowApiX11, false)) return fail("the plugin could not create its editor");
    // These sizes hold when the plug-in has no get_size or leaves them untouched. A size of 0 is
    // raised to 1 below, since X11 refuses windows without an extent.
    uint32_t width = 640, height = 400;
    if (gui->get_size) gui->get_size(p, &width, &height);
    auto window = windows.create(inst.name + " \xE2\x80\x94 Tavonel", std::max<uint32_t>(width, 1),
                                 std::max<uint32_t>(height, 1));
    if (!window) {
      if (gui->destroy) gui->destroy(p);
      return fail(window.error);
    }
    clap_window parent{kWindowApiX11, {}};
    parent.x11 = *window;
    if (gui->set_parent) gui->set_parent(p, &parent);
    if (gui->show) gui->show(p);
    windows.show(*window);
    // Stored last, so that after any failure above the editor still counts as closed and can be
    // asked for again.
    inst.editor = *window;
  }

  // An open slot always gets an answer; the state in it is absent when the plug-in has no state
  // extension or its save fails.
  void save_state(const std::string& slot) {
    auto it = slots.find(slot);
    if (it == slots.end()) return;
    const clap_plugin* p = it->second->plugin;
    std::optional<std::string> state;
    if (const auto* ext = extension<clap_plugin_state>(p, kStateExtension); ext && ext->save) {
      std::vector<uint8_t> buf;
      // Takes every write whole and appends it, so a plug-in may save in as many pieces as it
      // likes.
      clap_ostream out{&buf, [](const clap_ostream* s, const void* data, uint64_t size) -> int64_t {
                         auto* b = static_cast<std::vector<uint8_t>*>(s->ctx);
                         const auto* bytes = static_cast<const uint8_t*>(data);
                         b->insert(b->end(), bytes, bytes + size);
                         return static_cast<int64_t>(size);
                       }};
      if (ext->save(p, &out)) state = sys::base64Encode(buf.data(), buf.size());
    }
    events.send(ev_plugin_state(slot, state));
  }
};

ClapHost::ClapHost(EventSender events) : impl_(std::make_unique<Impl>()) {
  // Must be set before the thread starts, which sends through it.
  impl_->events = std::move(events);
  // With -1 in place, poll skips the entry and the thread lives on its timeout alone.
  if (::pipe2(impl_->wake, O_CLOEXEC | O_NONBLOCK) != 0) impl_->wake[0] = impl_->wake[1] = -1;
  impl_->thread = std::thread([i = impl_.get()] { i->run(); });
}

// Plug-ins still open are left as they are, as when the process ends; only their processing threads are
// stopped, so nothing reads or writes a section after its name is gone.
ClapHost::~ClapHost() {
  {
    std::lock_guard lk(impl_->mu);
    impl_->quit = true;
  }
  const char b = 1;
  (void)!::write(impl_->wake[1], &b, 1);
  // After the join no other thread uses `slots`, so this one may walk it.
  impl_->thread.join();
  for (auto& [slot, inst] : impl_->slots) {
    impl_->stop_processing(*inst);
    inst->section.reset();
    // The plug-in, its host record and its library stay: a plug-in may still hold the host pointer.
    (void)inst->host.release();
    (void)inst->library.release();
  }
  for (int fd : impl_->wake)
    if (fd >= 0) ::close(fd);
}

void ClapHost::scan() { impl_->post({Command::Kind::Scan, {}, {}, {}, {}}); }
void ClapHost::open(std::string slot, std::string path, std::string id, std::optional<std::string> state) {
  impl_->post({Command::Kind::Open, std::move(slot), std::move(path), std::move(id), std::move(state)});
}
void ClapHost::close(std::string slot) { impl_->post({Command::Kind::Close, std::move(slot), {}, {}, {}}); }
void ClapHost::editor(std::string slot) { impl_->post({Command::Kind::Editor, std::move(slot), {}, {}, {}}); }
void ClapHost::save_state(std::string slot) { impl_->post({Command::Kind::SaveState, std::move(slot), {}, {}, {}}); }

// Moves one block at a time: input ring to buffers, through the plug-in, then to the output ring.
// Each counter is a running count of frames that is left to wrap, and each ring holds interleaved
// stereo, so frame 5 lies in floats 10 and 11.
void serve_plugin_ring(sys::Section& s, const std::atomic<bool>& stop, const clap_plugin* p) {
  using namespace protocol;
  // Named, so a look at the engine's threads tells the plug-ins' share of its processor time.
  ::pthread_setname_np(::pthread_self(), "plugin");
  // A plug-in that refuses to start ends this thread at once; it can still be joined when the slot
  // closes.
  if (p->start_processing && !p->start_processing(p)) return;
  constexpr uint32_t B = kPluginBlockFrames;
  std::vector<float> in_l(B), in_r(B), out_l(B), out_r(B);
  float* in_ch[2] = {in_l.data(), in_r.data()};
  float* out_ch[2] = {out_l.data(), out_r.data()};
  const clap_audio_buffer in_buf{in_ch, nullptr, 2, 0, 0};
  clap_audio_buffer out_buf{out_ch, nullptr, 2, 0, 0};
  const clap_input_events no_events{nullptr, [](const clap_input_events*) -> uint32_t { return 0; },
                                    [](const clap_input_events*, uint32_t) -> const clap_event_header* {
                                      return nullptr;
                                    }};
  // Answers that each event was taken, and drops it.
  const clap_output_events discard{nullptr, [](const clap_output_events*, const clap_event_header*) { return true; }};
  auto* in_ring = reinterpret_cast<const float*>(s.data() + kPluginInputRing);
  auto* out_ring = reinterpret_cast<float*>(s.data() + kPluginOutputRing);
  int64_t steady = 0;
  while (!stop.load(std::memory_order_relaxed)) {
    const uint32_t read = s.load32(kPluginInputRead);
    const uint32_t written_in = s.load32(kPluginInputWritten);
    // The unsigned difference stays right across the wrap: read at 4294967290 and written at 250
    // gives 256 frames waiting.
    if (written_in - read < B) {
      // The main program's write wakes us; a write that did not is found by the ring watch.
      s.wait32(kPluginInputWritten, written_in);
      continue;
    }
    // Counter value c lies at c mod the ring's frames, also where a block spans the counter's wrap.
    for (uint32_t i = 0; i < B; ++i) {
      const size_t at = size_t((read + i) % kPluginRingFrames) * 2;
      in_l[i] = in_ring[at];
      in_r[i] = in_ring[at + 1];
    }
    // Stored after the copy, because it gives these frames back to the writer.
    s.store32(kPluginInputRead, read + B);
    const clap_process proc{steady, B, nullptr, &in_buf, &out_buf, 1, 1, &no_events, &discard};
    // Without a process function, or when it reports an error, the input goes out unchanged, so
    // the sound goes on without the effect.
    const bool processed = p->process && p->process(p, &proc) != CLAP_PROCESS_ERROR;
    const float* l = processed ? out_l.data() : in_l.data();
    const float* r = processed ? out_r.data() : in_r.data();
    const uint32_t written = s.load32(kPluginOutputWritten);
    for (uint32_t i = 0; i < B; ++i) {
      const size_t at = size_t((written + i) % kPluginRingFrames) * 2;
      out_ring[at] = l[i];
      out_ring[at + 1] = r[i];
    }
    s.store32(kPluginOutputWritten, written + B);  // after the frames it covers
    // A reader that sleeps on the output counter hears once every whole block written is out.
    if (s.load32(kPluginInputWritten) - (read + B) < B) s.wake32(kPluginOutputWritten);
    // Counts only the frames handed to the plug-in, so its time stands still while the input is
    // short.
    steady += B;
  }
  // Called on the thread that started processing, and before stop_processing's join returns, so it
  // comes ahead of deactivate.
  if (p->stop_processing) p->stop_processing(p);
}

}  // namespace engine::plugins
