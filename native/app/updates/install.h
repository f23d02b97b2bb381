#pragma once
// Installing a checked package, and the switch to it at the next start.
//
// Versions live in <data>/versions/<version>; "current" is a link there that names the version in
// use and "previous" the one before it, kept for one rollback. Updater::install unpacks the package
// (checked again first) into a new versioned folder and leaves updates/switch.json; the next start
// moves the "current" link before anything else loads, keeps the version it replaced as "previous",
// removes older ones, and writes updates/install-result.json and a line in updates/install-log.txt,
// which Updater::checkLastInstall then reads.
//
//   unpackPackage (package, folder, base, reason)  the archive's files into `folder` (made here); with
//       `base`, a copy of that folder first (a package of changed files); refuses absolute names, "..",
//       links that lead outside the folder and anything but files, folders and links
//   switchAtStart (data folder)  the pending switch, if any; its log lines (already prefixed)
//   isDevelopmentCopy (program folder)  the program runs from the build folder it was built in
//   relaunchTarget (self, data folder, version)  the program to start after "Restart and update": this
//       program's own place in the new version's folder when it runs from a versions folder and the
//       new version has it, else this program again (its next start takes the switch)
#include <filesystem>
#include <string>
#include <vector>

namespace tavonel::updates {

bool unpackPackage(const std::filesystem::path& package, const std::filesystem::path& folder,
                   const std::filesystem::path& base, std::string& reason);
std::vector<std::string> switchAtStart(const std::filesystem::path& dataFolder);
// A development copy runs where CMake built it (its build folder's CMakeCache.txt is in the program's
// folder or the one above); any other copy, an unpacked version or a copied-out program folder, is a
// normal copy that installs updates itself.
bool isDevelopmentCopy(const std::filesystem::path& programFolder);
std::filesystem::path relaunchTarget(const std::filesystem::path& self, const std::filesystem::path& dataFolder,
                                     const std::string& version);

}  // namespace tavonel::updates
