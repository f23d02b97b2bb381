/*
 * Finds CLAP libraries on disk, loads them and lists the plug-ins they offer. A scan first gathers
 * candidate paths from the given folders, then loads one library at a time, asks its factory for
 * descriptors and copies their text out before that library is unloaded. Loading hands back an
 * owner only once the entry has initialised; on each earlier failure it closes the handle itself.
 * Nothing is shared between calls, and order matters only within a library: init, use, deinit,
 * unload.
 */
#include "plugins/clap_loader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "sys/lines.h"
#include "sys/split.h"

namespace engine::plugins {

ClapLibrary::~ClapLibrary() {
  // The entry lives inside the library, so deinit has to run before dlclose unmaps it. Both
  // pointers are non-null here, because the private constructor is reached only after the loader's
  // checks.
  if (entry_->deinit) entry_->deinit();
  ::dlclose(handle_);
}

sys::Result<std::unique_ptr<ClapLibrary>> load_clap_library(const std::string& path) {
  using Loaded = sys::Result<std::unique_ptr<ClapLibrary>>;
  // Local symbols: two plug-ins exporting the same names must each keep their own.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // The loader's text starts with the path itself, which the sentence already names.
    const char* said = ::dlerror();
    std::string why = said ? said : "unknown error";
    // For "/x/a.clap: cannot open" this leaves "cannot open"; the 2 covers the colon and the
    // space.
    if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
    return Loaded::fail("load " + path + ": " + why);
  }
  auto* entry = static_cast<const clap_plugin_entry*>(::dlsym(handle, "clap_entry"));
  if (!entry) {
    ::dlclose(handle);
    return Loaded::fail("not a CLAP plugin (no clap_entry)");
  }
  // A path with a NUL inside cannot reach C whole; the entry then gets an empty one, as a C caller would.
  const std::string c_path = path.find('\0') == std::string::npos ? path : std::string();
  // After a refused init no ClapLibrary is made, so deinit is not called for it.
  if (!entry->init || !entry->init(c_path.c_str())) {
    ::dlclose(handle);
    return Loaded::fail("the plugin's entry did not initialise");
  }
  return Loaded::ok(std::unique_ptr<ClapLibrary>(new ClapLibrary(handle, entry)));
}

std::vector<std::string> clap_search_folders() {
  std::vector<std::string> folders{"/usr/lib/clap", "/usr/local/lib/clap"};
  if (const char* home = std::getenv("HOME"); home && *home) folders.push_back(std::string(home) + "/.clap");
  if (const char* list = std::getenv("CLAP_PATH"))
    for (auto& folder : sys::splitNonEmpty(list, ':')) folders.push_back(std::move(folder));
  return folders;
}

bool has_clap_extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  // A dot at position 0 marks a hidden file, not an extension. "Reverb.CLAP" passes, while
  // "reverb.clap.bak" fails on "bak".
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = name.substr(dot + 1);
  return ext.size() == 4 && ::strncasecmp(ext.c_str(), "clap", 4) == 0;
}

void collect_clap_files(const std::string& folder, std::vector<std::string>& list, int depth) {
  DIR* dir = ::opendir(folder.c_str());
  // A folder that is absent or unreadable simply adds nothing.
  if (!dir) return;
  while (const dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) continue;
    // lstat sees a link as a link, so linked folders are never walked into.
    if (S_ISDIR(st.st_mode)) {
      // The scan starts at depth 0, so a/b/c/d is still read (at depth 4) but a folder inside it
      // is not.
      if (depth <= 3) collect_clap_files(path, list, depth + 1);
      continue;
    }
    // A link to a library file is listed too, since only the name is tested here.
    if (has_clap_extension(name)) list.push_back(path);
  }
  ::closedir(dir);
}

std::vector<PluginRecord> scan_clap_plugins(const std::vector<std::string>& folders) {
  std::vector<std::string> files;
  for (const std::string& f : folders) collect_clap_files(f, files, 0);
  auto text = [](const char* s) { return s ? sys::sanitizeUtf8(s) : std::string(); };
  std::vector<PluginRecord> out;
  for (const std::string& path : files) {
    auto lib = load_clap_library(path);
    // A candidate that does not load is left out without a report.
    if (!lib) continue;
    const clap_plugin_entry& entry = (*lib)->entry();
    auto* factory = entry.get_factory
                        ? static_cast<const clap_plugin_factory*>(entry.get_factory(kPluginFactoryId))
                        : nullptr;
    if (!factory || !factory->get_plugin_count || !factory->get_plugin_descriptor) continue;
    const uint32_t n = factory->get_plugin_count(factory);
    for (uint32_t i = 0; i < n; ++i) {
      const clap_plugin_descriptor* d = factory->get_plugin_descriptor(factory, i);
      if (!d) continue;
      // The descriptor's strings belong to the library, which unloads when this pass of the loop
      // ends, so the record keeps copies; a null string becomes an empty one.
      out.push_back({sys::sanitizeUtf8(path), text(d->id), text(d->name), text(d->vendor)});
    }
  }
  return out;
}

}  // namespace engine::plugins
