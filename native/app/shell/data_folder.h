#pragma once
// The data folder below which the main program keeps every file of its own, chosen once at start:
//   1. TAVONEL_DATA_DIR when set and not empty;
//   2. else, when the program runs from a build tree (a folder "build" whose parent holds a
//      CMakeLists.txt, found walking up from the program's folder), "build/appdata-dev";
//   3. else "Tavonel/native" in the user's configuration folder ($XDG_CONFIG_HOME or ~/.config).
// The folder is used as it stands (no normalisation, no existence check) and exported as
// TAVONEL_DATA_DIR so every child process works on the same one.
//
// The instance key names the single-instance lock and hand-over socket of a data folder: the
// FNV-1a 64 hash, in decimal, of the folder's text lower-cased and taken as UTF-16 little-endian.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavonel {

// The folder of the running program.
std::filesystem::path exeFolder();
// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config); empty when unknown.
std::filesystem::path userConfigFolder();

// "<tree>/build/appdata-dev" when `exeDir` lies below a build folder of a source tree, else empty.
std::filesystem::path devDataFolder(const std::filesystem::path& exeDir);
// The choice above from its three inputs; `override` is the value of TAVONEL_DATA_DIR.
std::filesystem::path chooseDataFolder(std::string_view override, const std::filesystem::path& exeDir,
                                       const std::filesystem::path& userConfig);
// Reads the real inputs, chooses, and exports TAVONEL_DATA_DIR. Call before any thread starts.
std::filesystem::path setUpDataFolder();

// FNV-1a 64 over the text's UTF-16 units, each as two bytes, low byte first.
uint64_t instanceNameHash(std::u16string_view text);
// The single-instance key of a data folder: instanceNameHash of its lower-cased path, in decimal.
std::string instanceKey(const std::filesystem::path& dataDir);

}  // namespace tavonel
