/*
 * Finds the two template folders, scans them on a background thread and copies imported files into
 * the user's folder. Control comes back to loadLibrary again and again: one call starts the job,
 * later calls return at once while it runs, and the first call after its end publishes the list to
 * AppState with the log lines and notices. The loader's future is the state: valid means a job
 * runs or waits to be collected, invalid means a new one may start. An import finishes its copies
 * before it asks for a reload, so the new scan meets them.
 */
#include "app/gfxlibrary/library_loader.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/text.h"

namespace tavonel::gfxlibrary {

using nlohmann::json;
namespace fs = std::filesystem;

// Climbs one parent at a time and takes the first folder that holds the README.md, trying
// "templates" before "assets/templates" at each level. The walk ends at the root, whose parent is
// itself, or at the empty path that a relative start runs down to.
std::string findBuiltinTemplatesFolder(const std::string& exeFolder) {
  std::error_code ec;
  if (exeFolder.empty()) return {};
  for (fs::path d = fs::path(exeFolder);; d = d.parent_path()) {
    if (fs::exists(d / "templates" / "README.md", ec)) return (d / "templates").string();
    if (fs::exists(d / "assets" / "templates" / "README.md", ec)) return (d / "assets" / "templates").string();
    if (d.parent_path() == d || d.empty()) return {};
  }
}

std::string userTemplatesFolder(const std::string& dataFolder) { return (fs::path(dataFolder) / "templates").string(); }

// Decrypts into a local string first, so `out` changes only on success.
bool decryptTitleBytes(std::string_view bytes, std::string& out) {
  std::string plain;
  if (!graphics::decryptTitleFile(bytes, plain)) return false;
  out = std::move(plain);
  return true;
}

// Reads only the task's own copies, never the loader, which the interface thread goes on changing.
// A task without a scan function yields an empty list instead of the exception an empty
// std::function throws.
json ScanLibraryTask::operator()() const {
  if (!scan) return json::array();
  return scan({{"builtin", folders.builtin}, {"user", folders.user}}, decrypt);
}

ScanLibraryTask scanLibraryTask(const LibraryFolders& folders, LibraryScan scan) {
  return {folders, decryptTitleBytes, std::move(scan)};
}

namespace {

// Call it only when no job exists. A reload sets the list to null, and that keeps the feature's
// per-frame step asking until the new result is collected; a plain load leaves the old list in
// place meanwhile.
void startJob(LibraryLoader& loader, AppState& app, const LibraryFolders& folders, bool reload) {
  loader.reload = reload;
  loader.reloadAfter = false;
  if (reload) app.graphicsLibrary = nullptr;
  // std::launch::async matters: a deferred job would never report ready to the zero-second wait in
  // loadLibrary, so its result would never be collected.
  loader.job = std::async(std::launch::async, scanLibraryTask(folders, loader.scan));
}

}  // namespace

void loadLibrary(LibraryLoader& loader, AppState& app, const LibraryFolders& folders, bool reload) {
  if (!loader.job.valid()) {
    startJob(loader, app, folders, reload);
    return;
  }
  if (loader.job.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    loader.reloadAfter = loader.reloadAfter || reload;
    return;
  }
  json result;
  try {
    // get() empties the future even when it rethrows the scan's exception, so a failed job does
    // not block the next one.
    result = loader.job.get();
  } catch (const std::exception& e) {
    logWarn(std::string("graphics library: the scan failed: ") + e.what());
  }
  // A failed scan still publishes an array, though an empty one. With null here the per-frame step
  // would start a new scan after each failure.
  if (!result.is_array()) result = json::array();
  // A templates folder that cannot be read is told in the log and a notice, and is no entry of the library.
  json library = json::array();
  for (json& e : result) {
    if (!(e.is_object() && e.value("folder", false) == true)) {
      library.push_back(std::move(e));
      continue;
    }
    const std::string folder = jsonStr(e, "name"), reason = jsonStr(e, "description");
    // The entry is dropped from the library whether or not it was told before; only the log line
    // and the notice depend on `told`. A new reason makes a new key and is told again.
    if (!loader.told.insert(folder + "\n" + reason).second) continue;
    logWarn("graphics library: " + folder + ": " + reason);
    postNotice(app.notices, "gfxlib-folder-" + jsonStr(e, "source"), 2, "A templates folder could not be read",
               folder + ": " + reason + " Its templates are left out of the library until it can be read.", 0);
  }
  result = std::move(library);
  size_t usable = 0;
  for (const json& e : result) {
    if (!e.is_object()) continue;
    // Only a boolean true marks an unreadable entry. A missing error, false, or a string such as
    // "yes" counts as usable, while an entry that is no object stays in the list uncounted.
    if (!(e.contains("error") && e["error"].is_boolean() && e["error"].get<bool>())) {
      ++usable;
      continue;
    }
    const std::string source = jsonStr(e, "source");
    const std::string& folder = source == "user" ? folders.user : folders.builtin;
    const std::string file = (fs::path(folder) / jsonStr(e, "file")).string();
    const std::string reason = jsonStr(e, "description");
    if (loader.told.insert(file + "\n" + reason).second)
      logWarn("graphics library: " + file + " could not be read: " + reason);
  }
  app.graphicsLibrary = std::move(result);
  logInfo("graphics library: " + std::to_string(usable) + " templates from " + folders.builtin);
  // loader.reload tells how the collected job was started; the argument `reload` belongs to this
  // call, which is often a plain per-frame load.
  if (loader.reload) postNotice(app.notices, "", 1, std::to_string(usable) + " templates loaded", "", 3);
  // Starts a second scan when a reload came in while the job ran, or when this very call asks for
  // one and the finished job was a plain load, which may have read the folder before an import.
  // The list published just above is then null again before the call returns.
  if (loader.reloadAfter || (reload && !loader.reload)) startJob(loader, app, folders, true);
}

namespace {

// A file name that stays inside the folder it is put in.
bool safeFileName(const std::string& name) {
  // The length 3 is needed to put the NUL into the searched set; without it the literal would end
  // before it.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// The first of "name.ext", "name (2).ext", "name (3).ext"... not in the folder.
fs::path freeName(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  fs::path p = folder / name;
  const std::string stem = fs::path(name).stem().string(), ext = fs::path(name).extension().string();
  // symlink_status looks at the link itself, so a dangling link also counts as a taken name.
  for (int n = 2; fs::exists(fs::symlink_status(p, ec)); ++n) p = folder / (stem + " (" + std::to_string(n) + ")" + ext);
  return p;
}

// Copies into the folder without replacing anything; the reason when it fails.
bool copyInto(const std::string& from, const fs::path& folder, const std::string& name, std::string& why) {
  std::error_code ec;
  const fs::path to = freeName(folder, name);
  // The copy grows under "name.ext.tmp" and gets its real name only when complete, so a scan
  // running meanwhile finds no half-written file under the template's name.
  const fs::path part = to.string() + ".tmp";
  fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(part, to, ec);
  if (ec) {
    fs::remove(part, ec);
    why = ec.message();
    return false;
  }
  return true;
}

enum class TavoFile { Accepted, Encrypted, Refused };

// An encrypted title file is told apart from the rest: its cipher is not one this build has, and the
// operator is told so rather than that the file is no template at all.
TavoFile readTavo(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // The size is checked before the buffer is allocated; exactly 524288 bytes still pass.
  if (ec || size > kMaxTavoBytes) return TavoFile::Refused;
  std::string bytes(static_cast<size_t>(size), '\0'), plain;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return TavoFile::Refused;
  const bool read = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::fclose(f);
  if (!read || !graphics::isTitleContainer(bytes)) return TavoFile::Refused;
  if (!decryptTitleBytes(bytes, plain)) return TavoFile::Encrypted;
  return plain.find('<') != std::string::npos ? TavoFile::Accepted : TavoFile::Refused;
}

}  // namespace

ImportResult importTemplates(const std::vector<std::string>& paths, const std::string& userFolder, AppState& app) {
  ImportResult r;
  std::vector<std::string> files;
  for (const std::string& p : paths)
    if (!p.empty()) files.push_back(p);
  // Empty paths count neither as imported nor as refused, and a list with nothing else creates no
  // folder, log line or notice.
  if (files.empty()) return r;
  std::error_code ec;
  fs::create_directories(userFolder, ec);
  for (const std::string& path : files) {
    const std::string name = fs::path(path).filename().string();
    const std::string ext = lowerAscii(fs::path(path).extension().string());
    std::string why;
    bool ok = false;
    if (!safeFileName(name)) {
      why = "its name cannot be used for a file in the templates folder";
    } else if (ext == ".tvnt") {
      const graphics::TemplateRead title = graphics::readDesignerTitle(path);
      ok = title.ok ? copyInto(path, userFolder, name, why) : (why = title.error, false);
    } else if (ext == ".tavo") {
      const TavoFile tavo = readTavo(path);
      if (tavo == TavoFile::Accepted) ok = copyInto(path, userFolder, name, why);
      // `ok` stays false here, so an encrypted file is counted in `refused` as well.
      if (tavo == TavoFile::Encrypted) ++r.encrypted;
    }
    if (ok) {
      ++r.imported;
    } else {
      ++r.refused;
      if (!why.empty()) logInfo("graphics library: " + name + " refused: " + why);
    }
  }
  logInfo("graphics library: imported " + std::to_string(r.imported) + ", refused " + std::to_string(r.refused));
  // Three refused files of which two are encrypted give other = 1, so each file is told in just
  // one of the two notices.
  if (const int other = r.refused - r.encrypted; other > 0) {
    const bool one = other == 1;
    postNotice(app.notices, "", 2,
               std::to_string(other) + (one ? " file is" : " files are") +
                   " not a Tavonel template (.tavo) or Designer title (.tvnt) and " + (one ? "was" : "were") +
                   " not imported",
               "", 6);
  }
  if (r.encrypted > 0) {
    const bool one = r.encrypted == 1;
    postNotice(app.notices, "", 2,
               std::to_string(r.encrypted) +
                   (one ? " file is an encrypted title file (.tavo)" : " files are encrypted title files (.tavo)") +
                   ": encrypted title files cannot be opened by this build, so " + (one ? "it was" : "they were") +
                   " not imported",
               "", 6);
  }
  if (r.imported > 0) {
    postNotice(app.notices, "", 1, "Imported " + std::to_string(r.imported) + " template" + (r.imported == 1 ? "" : "s"),
               "", 4);
  }
  return r;
}

ImportResult importAndReload(LibraryLoader& loader, const std::vector<std::string>& paths, AppState& app,
                             const LibraryFolders& folders) {
  const ImportResult r = importTemplates(paths, folders.user, app);
  // With a job still running this only marks the reload, and the call that collects that job
  // starts it.
  if (r.imported > 0) loadLibrary(loader, app, folders, true);
  return r;
}

const std::vector<platform::FileType>& templateFileTypes() {
  static const std::vector<platform::FileType> types = {
      {"Templates and Designer titles (*.tavo, *.tvnt)", "*.tavo;*.tvnt"},
      {"Tavonel templates (*.tavo)", "*.tavo"},
      {"Tavonel Designer titles (*.tvnt)", "*.tvnt"},
  };
  return types;
}

}  // namespace tavonel::gfxlibrary
