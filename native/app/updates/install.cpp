// Installing: the package is checked once more and unpacked beside the versions already there; the
// switch to it waits for the next start, so a running show never changes under the operator.
#include "app/updates/install.h"

#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <fstream>

#include "app/shell/json_read.h"
#include "app/updates/files.h"
#include "app/updates/texts.h"
#include "app/updates/updater.h"
#include "app/updates/verify.h"
#include "sys/clock.h"
#include "sys/process.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tavonel::updates {

namespace {

constexpr auto kTarLimit = std::chrono::seconds(300);
// 64 MiB. A listing that reaches this size is refused in the end, so a shortened list is never
// taken for a whole one.
constexpr size_t kListCap = 64u << 20;

// Runs tar from its argument vector and collects what it prints; nullopt when it fails.
std::optional<std::string> runTar(const std::vector<std::string>& args) {
  const std::string tar = sys::findProgram("tar");
  if (tar.empty()) return std::nullopt;
  std::vector<std::string> argv{tar};
  argv.insert(argv.end(), args.begin(), args.end());
  // The C locale keeps tar's output independent of the user's language settings.
  sys::SpawnOptions o{.out = sys::Stdio::Pipe, .err = sys::Stdio::Null, .env = {{"LC_ALL", "C"}}};
  auto child = sys::spawn(argv, o);
  if (!child) return std::nullopt;
  std::string out;
  char buffer[65536];
  const auto deadline = sys::realClock().now() + kTarLimit;
  for (;;) {
    const ssize_t n = ::read((*child)->stdoutFd(), buffer, sizeof buffer);
    if (n > 0) {
      // Past the cap the bytes are still read but dropped: the pipe must keep draining, or tar
      // would block on a full one and never exit.
      if (out.size() < kListCap) out.append(buffer, static_cast<size_t>(n));
      continue;
    }
    // A signal that interrupts the read is not the end of the output.
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  // The wait gets what is left of the 300 s counted from just after the start, not a fresh 300 s.
  if (!(*child)->waitFor(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - sys::realClock().now()))) {
    (*child)->kill();
    return std::nullopt;
  }
  if ((*child)->exitCode() != 0 || out.size() >= kListCap) return std::nullopt;
  return out;
}

// Compares whole path parts, so "a/../b" is refused while "a..b/c" passes. An empty name is
// refused here too, though unpackPackage skips blank lines before it asks.
bool nameIsSafe(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  for (const auto& part : fs::path(name))
    if (part == "..") return false;
  return true;
}

// Everything below `root` stays below it: files, folders, and links whose target resolves inside.
bool selfContained(const fs::path& root, std::string& reason) {
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(root, ec);
  // Links to folders are not followed by default, so a link is judged as a link and the walk stays
  // in the real tree.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_symlink(st)) {
      const fs::path target = fs::read_symlink(it->path(), ec);
      // Resolved by text alone, so the target need not exist. In <root>/bin a link to "../lib/x"
      // gives "lib/x" relative to the root and passes; "../../x" gives "../x" and is refused.
      const fs::path resolved = (it->path().parent_path() / target).lexically_normal();
      const auto rel = resolved.lexically_relative(root.lexically_normal());
      if (ec || target.is_absolute() || rel.empty() || *rel.begin() == "..") {
        reason = "the package holds a link that leads outside its folder";
        return false;
      }
    } else if (!fs::is_regular_file(st) && !fs::is_directory(st)) {
      reason = "the package holds something that is neither a file nor a folder";
      return false;
    }
  }
  // An error also ends the loop above, so a tree that was only partly walked must not count as
  // checked.
  if (ec) {
    reason = "the unpacked files could not be read";
    return false;
  }
  (void)base;
  return true;
}

std::string nowIso() { return localTimeIso(); }

// Success is exitCode 0 with a null error, failure a null exitCode with the reason.
// checkLastInstall hands this file to installResultText at a later start.
void writeResult(const fs::path& file, const std::string& version, const std::string& started, bool ok,
                 const std::string& error) {
  nlohmann::ordered_json r;
  r["version"] = version;
  r["started"] = started;
  r["exitCode"] = ok ? json(0) : json(nullptr);
  r["error"] = ok ? json(nullptr) : json(error);
  r["finished"] = nowIso();
  writeWhole(file, r.dump());
}

}  // namespace

// Works in two passes: the names are judged from the listing before anything on disk changes, the
// links after unpacking, when they can be read. A refused name therefore leaves `folder` as it
// was, while a later failure may leave it half filled, and the caller has to remove it.
bool unpackPackage(const fs::path& package, const fs::path& folder, const fs::path& base, std::string& reason) {
  const auto list = runTar({"-t", "-f", package.string()});
  if (!list) {
    reason = "the package could not be read";
    return false;
  }
  size_t start = 0;
  while (start < list->size()) {
    const size_t nl = list->find('\n', start);
    const std::string name = list->substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!name.empty() && !nameIsSafe(name)) {
      reason = "the package names a file outside its folder";
      return false;
    }
    // The last name may come without a newline; substr has already taken it up to the end of the
    // list.
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  std::error_code ec;
  // Whatever an earlier attempt left here goes first, so that no stale file ends up in the new
  // version.
  fs::remove_all(folder, ec);
  if (!base.empty()) {
    // Links are copied as links, so relative ones point into the new folder and not back into the
    // version they came from. The archive's files are then laid over this copy.
    fs::copy(base, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
      reason = "the version in use could not be copied";
      return false;
    }
  } else {
    fs::create_directories(folder, ec);
    if (ec) {
      reason = "the folder for the new version could not be made";
      return false;
    }
  }
  // The files belong to the user who unpacks them and follow that user's umask, not the owner and
  // modes stored in the archive. Folders already there, such as those copied from `base`, keep
  // their own attributes.
  if (!runTar({"-x", "-f", package.string(), "-C", folder.string(), "--no-same-owner", "--no-same-permissions",
               "--no-overwrite-dir"})) {
    reason = "the package could not be unpacked";
    return false;
  }
  // Covers the whole folder, so files copied from `base` are checked along with the unpacked ones.
  return selfContained(folder, reason);
}

std::vector<std::string> switchAtStart(const fs::path& dataFolder) {
  std::vector<std::string> lines;
  const fs::path updates = dataFolder / "updates", versions = dataFolder / "versions";
  const json request = readJsonFile(updates / "switch.json");
  // The usual start: without a readable request nothing is touched and nothing is logged.
  if (!request.is_object()) return lines;
  const std::string started = nowIso();
  const std::string version = jsonStr(request, "version");
  const std::string name = safeVersion(version);
  std::error_code ec;
  // Taken away before the switch is tried, so a request that fails is tried once and not again at
  // every start.
  fs::remove(updates / "switch.json", ec);
  // Each failure leaves the same three traces: the result file, a line in the install log and a
  // line for the caller.
  auto failed = [&](const std::string& why) {
    writeResult(updates / "install-result.json", version, started, false, why);
    appendLogLine(updates / "install-log.txt", "failed: " + why);
    lines.push_back("[update] switching to " + version + " failed: " + why);
    return lines;
  };
  // "current" and "previous" are the names of the links themselves, so a version may not be called
  // that.
  if (!usableFolderName(name) || name == "current" || name == "previous")
    return failed("the update names no version folder");
  const fs::path folder = versions / name;
  // The status of the entry itself: a link with the version's name does not count as its folder.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return failed("the folder of version " + version + " is missing");
  const fs::path current = versions / "current", previous = versions / "previous";
  std::string before;
  // Only the last part of the link's target is kept, the version's folder name. It stays empty
  // when there is no "current" yet, as on a first install.
  if (fs::is_symlink(fs::symlink_status(current, ec))) before = fs::read_symlink(current, ec).filename().string();
  else if (fs::exists(fs::symlink_status(current, ec))) return failed("\"current\" in the versions folder is not a link");
  // A new link beside the old one, then moved over it: "current" names a whole version at every moment.
  const fs::path fresh = versions / ".current.new";
  // A start that was cut short may have left this link, and creating it again would then fail.
  fs::remove(fresh, ec);
  // The target is the bare folder name, so the link still holds if the data folder is moved.
  fs::create_directory_symlink(name, fresh, ec);
  if (ec) return failed("the link to version " + version + " could not be made");
  fs::rename(fresh, current, ec);
  if (ec) {
    fs::remove(fresh, ec);
    return failed("the link to version " + version + " could not be set");
  }
  // Going from 3.0.1 to 3.0.2 makes "previous" name 3.0.1. Switching to the version already
  // current leaves "previous" alone, or it would name the same folder. An error here does not undo
  // the switch, which is already done.
  if (!before.empty() && before != name) {
    const fs::path freshPrevious = versions / ".previous.new";
    fs::remove(freshPrevious, ec);
    fs::create_directory_symlink(before, freshPrevious, ec);
    if (!ec) fs::rename(freshPrevious, previous, ec);
  }
  // One version back is kept; older ones and unfinished unpacks go.
  std::string kept = before.empty() || before == name ? std::string() : before;
  // With nothing replaced just now, the version that "previous" already names is the one to keep.
  if (kept.empty() && fs::is_symlink(fs::symlink_status(previous, ec)))
    kept = fs::read_symlink(previous, ec).filename().string();
  // Nor is the folder this program runs from ever removed under it.
  const fs::path self = fs::weakly_canonical(fs::read_symlink("/proc/self/exe", ec), ec);
  for (const auto& entry : fs::directory_iterator(versions, ec)) {
    const std::string n = entry.path().filename().string();
    if (n == name || n == kept || n == "current" || n == "previous") continue;
    std::error_code own;
    // For a program at versions/3.0.0/bin/app, the entry 3.0.0 gives "bin/app", so it is kept; the
    // entry 2.9.0 gives "../3.0.0/bin/app" and may go.
    const auto rel = self.lexically_relative(fs::weakly_canonical(entry.path(), own));
    if (!own && !rel.empty() && *rel.begin() != "..") continue;
    std::error_code ignored;
    // Only real folders are removed; stray files and links in the versions folder stay. A folder
    // that can't be removed does not fail the switch.
    if (fs::is_directory(entry.symlink_status(ignored))) fs::remove_all(entry.path(), ignored);
  }
  writeResult(updates / "install-result.json", version, started, true, "");
  appendLogLine(updates / "install-log.txt", "\"current\" now names " + name + (before.empty() ? "" : " (was " + before + ")"));
  lines.push_back("[update] version " + version + " is current" + (before.empty() ? "" : "; " + before + " is kept for a rollback"));
  return lines;
}

fs::path relaunchTarget(const fs::path& self, const fs::path& dataFolder, const std::string& version) {
  std::error_code ec;
  // Resolving links first turns a path through "current" into the folder of the real version,
  // which the comparison below needs.
  const fs::path me = fs::weakly_canonical(self, ec);
  if (ec) return self;
  const fs::path versions = fs::weakly_canonical(dataFolder / "versions", ec);
  const std::string name = safeVersion(version);
  if (!ec && usableFolderName(name) && name != "current" && name != "previous") {
    const fs::path rel = me.lexically_relative(versions);
    auto it = rel.begin();
    if (!rel.empty() && it != rel.end() && *it != ".." && *it != ".") {
      fs::path inner;
      // Drops the first part, the running version's folder: versions/3.0.1/bin/app becomes
      // bin/app, looked up as versions/3.0.2/bin/app for version 3.0.2.
      for (++it; it != rel.end(); ++it) inner /= *it;
      const fs::path candidate = versions / name / inner;
      // The new version may have moved or dropped this program, so the candidate must be a file
      // that this user may execute.
      if (!inner.empty() && fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
  }
  return me;
}

// Needs the state "ready". The status and the release are copied under the lock, and the slow
// hashing and unpacking run without it, so other threads can still read the status. Success means
// only that the version is in place and the switch is recorded; "current" is moved by
// switchAtStart.
bool Updater::install(bool relaunch, bool interactive) {
  (void)interactive;  // nothing here has a window of its own to show
  Status s;
  json release;
  {
    std::lock_guard<std::mutex> g(lock_);
    s = status_;
    release = verified_;
  }
  if (s.state != "ready" || s.file.empty() || !installAllowed_) return false;
  std::error_code ec;
  // Traces of an earlier install go first, so that checkLastInstall can't take an old result for
  // this one.
  fs::remove(updates_ / "install-result.json", ec);
  fs::remove(updates_ / "install-log.txt", ec);
  fs::create_directories(updates_, ec);
  const std::string name = safeVersion(s.version);
  const fs::path versions = data_ / "versions", folder = versions / name;
  log("unpacking " + s.file + " into " + folder.string());
  // With dropPackage the package itself is no good: it and its record are deleted and the state
  // becomes "error". Without it the package and the state stay, so the install can be asked for
  // again. It takes lock_, which is not recursive, so it must not be called with the lock held.
  auto refuse = [&](const std::string& why, bool dropPackage) {
    log("could not install " + s.version + ": " + why);
    appendLogLine(updates_ / "install-log.txt", "failed: " + why);
    std::lock_guard<std::mutex> g(lock_);
    if (dropPackage) {
      std::error_code ignored;
      if (insideFolder(updates_, s.file)) fs::remove(s.file, ignored);
      fs::remove(updates_ / "pending.json", ignored);
      status_.state = "error";
      status_.file.clear();
      status_.error = why;
    } else {
      status_.error = "The update could not be unpacked (" + why + ").";
    }
    raise();
    return false;
  };
  // The package as it lies on disk now, not as it was when it arrived.
  std::string why;
  const auto size = fs::file_size(s.file, ec);
  const auto digest = ec ? std::nullopt : sha512OfFile(s.file);
  // The order matters: `digest` is read only after the test that it exists, and the signature is
  // checked last. A release without a size yields -1, which no file size equals.
  if (!insideFolder(updates_, s.file) || !release.is_object() || ec ||
      static_cast<int64_t>(size) != static_cast<int64_t>(jsonNum(release, "size", -1)) || !digest ||
      !sha512Matches(*digest, jsonStr(release, "sha512")) || !verifySignature(s.file, jsonStr(release, "signature"), signedStatement(release), why))
    return refuse("the downloaded file no longer matches its size, checksum and signature", true);
  // An equal version is refused as well: with 3.0.2 running, a 3.0.2 package compares as 0.
  if (compareVersions(jsonStr(release, "version"), current_) <= 0)
    return refuse("Tavonel " + jsonStr(release, "version") + " is not newer than this version (" + current_ + ")", true);
  if (!usableFolderName(name) || name == "current" || name == "previous")
    return refuse("the release has no version to install under", true);
  fs::path base;
  // A patch holds only the changed files, so it needs the version in use as its base. For a full
  // package `base` stays empty.
  if (const auto patch = release.find("patch"); patch != release.end() && patch->is_boolean() && patch->get<bool>()) {
    const fs::path current = versions / "current";
    if (!fs::is_symlink(fs::symlink_status(current, ec))) return refuse("there is no version in use to update", false);
    base = versions / fs::read_symlink(current, ec).filename();
  }
  fs::create_directories(versions, ec);
  // Unpacked under a name of its own, such as ".3.0.2.unpacking-4711", so a half-filled folder
  // never bears a version's name. It lies in the versions folder so that the rename below stays on
  // one file system. If the program dies midway, the next switch clears it away.
  const fs::path staging = versions / ("." + name + ".unpacking-" + std::to_string(::getpid()));
  if (!unpackPackage(s.file, staging, base, why)) {
    fs::remove_all(staging, ec);
    return refuse(why, false);
  }
  const fs::path current = versions / "current";
  if (fs::is_symlink(fs::symlink_status(current, ec)) && fs::read_symlink(current, ec).filename() == name) {
    fs::remove_all(staging, ec);  // that version is already the one in use
  } else {
    // A rename can't replace a folder that has files in it, so an earlier copy of this version has
    // to go first.
    fs::remove_all(folder, ec);
    fs::rename(staging, folder, ec);
    if (ec) {
      fs::remove_all(staging, ec);
      return refuse("the new version could not be put in place", false);
    }
  }
  nlohmann::ordered_json request;
  request["version"] = s.version;
  // Written only once the folder is in place: an install cut short before this leaves no request,
  // and the next start keeps the version in use.
  if (!writeWhole(updates_ / "switch.json", request.dump())) return refuse("the switch could not be recorded", false);
  appendLogLine(updates_ / "install-log.txt", "update to " + s.version + ": unpacked into " + folder.string());
  relaunch_.store(relaunch);
  std::lock_guard<std::mutex> g(lock_);
  // No longer "ready", so a second call returns false at the top.
  status_.state = "installing";
  status_.lastInstallFailure.clear();
  raise();
  return true;
}

// After a failed install the update is not tried again by itself on exit; install() does not look
// at lastInstallFailure, so the operator can still ask for it.
bool Updater::installOnExit() const {
  std::lock_guard<std::mutex> g(lock_);
  return status_.state == "ready" && installAllowed_ && status_.lastInstallFailure.empty();
}

void Updater::checkLastInstall() {
  const json pending = readJsonFile(updates_ / "pending.json");
  const std::string pendingVersion = jsonStr(pending, "version");
  std::error_code ec;
  // The running version has reached the pending one, as with 3.0.2 pending and 3.0.2 running, so
  // the whole updates folder has done its work and goes, logs included.
  if (pending.is_object() && compareVersions(pendingVersion, current_) <= 0) {
    fs::remove_all(updates_, ec);
    return;
  }
  const std::string text =
      pending.is_object() ? installResultText(readJsonFile(updates_ / "install-result.json"), pendingVersion, current_) : "";
  // A non-empty text implies that `pending` is an object, which value() requires.
  if (!text.empty() && pending.value("patch", false) == true) {
    // The marker outlives the record and the package removed below, so the failed patch of this
    // version stays known.
    writeWhole(updates_ / ("patch-failed-" + safeVersion(pendingVersion)), text);
    const std::string file = jsonStr(pending, "file");
    if (insideFolder(updates_, file)) fs::remove(file, ec);
    fs::remove(updates_ / "pending.json", ec);
    log("the update with only the changed files did not install (" + text + "): Tavonel " + pendingVersion +
        " is fetched in full");
  } else if (!text.empty()) {
    // A full package keeps its file and record; the stored failure is what makes installOnExit
    // hold back.
    log("the last install of " + pendingVersion + " did not finish: " + text);
    std::lock_guard<std::mutex> g(lock_);
    status_.lastInstallFailure = text;
    raise();
  }
  std::ifstream in(updates_ / "install-log.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  // Repeats at most the last 12 lines in the program's log: of 15 lines, those from index 3 on.
  for (size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i) log(lines[i]);
}

bool isDevelopmentCopy(const std::filesystem::path& programFolder) {
  // A path that can't be examined counts as not there, so an error makes this a normal copy.
  std::error_code ec;
  return std::filesystem::exists(programFolder / "CMakeCache.txt", ec) ||
         std::filesystem::exists(programFolder.parent_path() / "CMakeCache.txt", ec);
}

}  // namespace tavonel::updates
