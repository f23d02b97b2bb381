#pragma once
// Finding CLAP plug-in libraries on this machine and loading them.
//
//   load_clap_library    a path -> the library loaded with its entry initialised, or the sentence why not
//   clap_search_folders  the standard folders, then every piece of CLAP_PATH
//   collect_clap_files   the candidate files under one folder (four levels down, links not followed)
//   scan_clap_plugins    every plug-in the candidates offer, each library unloaded again
#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "plugins/clap_abi.h"
#include "sys/result.h"

namespace engine::plugins {

// A loaded library whose entry was initialised. Letting go calls the entry's deinit and unloads it.
class ClapLibrary {
 public:
  ~ClapLibrary();
  ClapLibrary(const ClapLibrary&) = delete;
  ClapLibrary& operator=(const ClapLibrary&) = delete;
  const clap_plugin_entry& entry() const { return *entry_; }

 private:
  friend sys::Result<std::unique_ptr<ClapLibrary>> load_clap_library(const std::string& path);
  ClapLibrary(void* handle, const clap_plugin_entry* entry) : handle_(handle), entry_(entry) {}
  void* handle_;
  const clap_plugin_entry* entry_;
};

// Errors: "load {path}: {system text}", "not a CLAP plugin (no clap_entry)", "the plugin's entry did
// not initialise".
sys::Result<std::unique_ptr<ClapLibrary>> load_clap_library(const std::string& path);

// /usr/lib/clap, /usr/local/lib/clap, $HOME/.clap (when HOME is set), then CLAP_PATH split at ":"
// with empty pieces skipped.
std::vector<std::string> clap_search_folders();

void collect_clap_files(const std::string& folder, std::vector<std::string>& list, int depth);

// True for a file name whose text after its last dot is "clap" in any case (".clap" alone has none).
bool has_clap_extension(const std::string& file_name);

std::vector<PluginRecord> scan_clap_plugins(const std::vector<std::string>& folders);

}  // namespace engine::plugins
