// Feeds the settings store a "settings.json" and, after the input's first NUL byte, a
// "settings.bak.json", then loads, saves and loads again as a start and the next start do. Beyond the
// sanitizers it checks that the load takes the file when it holds settings (a JSON object), else the
// backup when that does, else the defaults; that a save leaves no secret in the clear on the disk;
// and that what was saved loads back from the file as the same settings.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/session/files.h"
#include "app/session/settings.h"
#include "app/shell/secret.h"

namespace {

using namespace tavonel;
namespace fs = std::filesystem;
using nlohmann::json;

const fs::path& folder() {
  static const fs::path f = [] {
    const fs::path d = fs::temp_directory_path() / ("tavonel-settings-fuzz-" + std::to_string(getpid()));
    fs::create_directories(d / "config");
    // The key of protected strings lives in the user's configuration folder: one of our own.
    ::setenv("XDG_CONFIG_HOME", (d / "config").c_str(), 1);
    ::setenv("TAVONEL_DATA_DIR", d.c_str(), 1);
    return d;
  }();
  return f;
}

void put(const fs::path& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

bool holdsSettings(std::string_view bytes) {
  try {
    return parseJsonText(bytes).is_object();
  } catch (const std::runtime_error&) {
    return false;
  }
}

void mustBeSealed(const json& object, const char* key) {
  if (!object.is_object()) return;
  const auto it = object.find(key);
  if (it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty() &&
      !isProtectedSecret(it->get_ref<const std::string&>())) {
    std::fprintf(stderr, "\"%s\" was saved in the clear\n", key);
    std::abort();
  }
}

void noPlainSecrets(const json& saved) {
  if (!saved.is_object()) std::abort();
  if (const auto d = saved.find("destinations"); d != saved.end() && d->is_array())
    for (const json& dest : *d)
      for (const char* key : {"server", "key", "passphrase", "streamid", "sctvPass"}) mustBeSealed(dest, key);
  for (const auto& [section, key] : {std::pair{"youtube", "clientSecret"}, {"webRemote", "pin"}, {"service", "token"}})
    if (const auto s = saved.find(section); s != saved.end()) mustBeSealed(*s, key);
}

json plainSecrets(json document) {
  if (const auto d = document.find("destinations"); d != document.end() && d->is_array())
    *d = revealDestinationSecrets(*d);
  return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& dir = folder();
  const fs::path file = dir / "settings.json";
  const fs::path backup = dir / "settings.bak.json";
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t nul = bytes.find('\0');
  const std::string_view main = bytes.substr(0, nul);
  std::error_code ec;
  fs::remove(backup, ec);
  put(file, main);
  if (nul != std::string_view::npos) put(backup, bytes.substr(nul + 1));

  Settings settings;
  const int result = settings.load(file);
  const int expected = holdsSettings(main) ? 0
                       : nul != std::string_view::npos && holdsSettings(bytes.substr(nul + 1)) ? 1
                                                                                                 : 2;
  if (result != expected || !settings.document.is_object()) {
    std::fprintf(stderr, "load gave %d where the files ask for %d\n", result, expected);
    std::abort();
  }
  if (!settings.save()) {
    if (settings.lastError.empty()) std::abort();
    return 0;
  }
  const json saved = readJsonFile(file);
  noPlainSecrets(saved);
  Settings next;
  // The destinations' secrets stay protected in the document once they were on the disk, so they
  // are compared by their plain values.
  if (next.load(file) != 0 || plainSecrets(next.document) != plainSecrets(settings.document)) {
    std::fprintf(stderr, "the saved settings did not load back the same: %s\n",
                 json::diff(plainSecrets(settings.document), plainSecrets(next.document))
                     .dump(-1, ' ', false, json::error_handler_t::replace)
                     .c_str());
    std::abort();
  }
  return 0;
}
