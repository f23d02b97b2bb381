#pragma once
// The engine's CLAP host. One host thread (made with the host, ended with it) is every plug-in's main
// thread: it scans, opens and closes instances, saves their state, runs their editor windows and, every
// 30 ms, their main-thread callbacks. Each open instance has a processing thread of its own that takes
// the slot's sound from its "TVNL" section 256 frames at a time and writes it back processed.
//
//   ClapHost              the host thread and its slots; the calls below queue a command and return
//   serve_plugin_ring     one processing thread's loop, until its stop flag (also used by its test)
// One RingWatch (ring_watch.h) serves every slot's promise to wake within the bound.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "core/events.h"
#include "plugins/clap_abi.h"
#include "sys/section.h"

namespace engine::plugins {

class ClapHost {
 public:
  explicit ClapHost(EventSender events);
  ~ClapHost();
  ClapHost(const ClapHost&) = delete;
  ClapHost& operator=(const ClapHost&) = delete;

  void scan();
  void open(std::string slot, std::string path, std::string id, std::optional<std::string> state);
  void close(std::string slot);
  void editor(std::string slot);
  void save_state(std::string slot);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Runs start_processing, then serves the section's rings in blocks until `stop`, then stop_processing.
// Between blocks it sleeps until woken: by the writer, or by a RingWatch that watches the section, which
// also wakes it once `stop` is set.
void serve_plugin_ring(sys::Section& section, const std::atomic<bool>& stop, const clap_plugin* plugin);

}  // namespace engine::plugins
