#pragma once
// The graphics library's load and the import of template files.
//
// The library is scanned by one background job over two folders: the built-in templates (found by
// walking up from the program's folder to a "templates" or "assets/templates" folder that holds a
// README.md) and the user's ("templates" in the data folder). A load or reload starts the job when
// none exists and collects it, without waiting, once it has finished: the result becomes
// AppState::graphicsLibrary, the log tells "graphics library: N templates from <built-in folder>" and
// names each file that could not be read with its reason (once for the run, unless the reason changes),
// and a job started by a reload also shows "N templates loaded". A reload asked for while a job runs
// is kept and started as soon as that job is collected, so nothing imported meanwhile is missed.
//
// Import copies Designer titles (".tvnt", any case) that read as templates into the user's folder
// under their own name, never over an existing file (a free "name (2).tvnt" is taken instead), and
// refuses names that could leave the folder. A ".tavo" is taken only when it is an encrypted
// template container of at most 512 KiB that decrypts to a template, which this program cannot do,
// so every ".tavo" is refused. The caller reloads the library when anything was imported: at once,
// through the loader, rather than by leaving "action:gfxlib:reload" as the page request, which ends
// with the frame that wrote it and which a page of the next frame may overwrite.
//
// The job runs a ScanLibraryTask: the built-in folder, then the user's, with encrypted containers
// read through decryptTitleBytes. It touches nothing but the folders and the callback it holds.
//
// Interface thread only, except the scan, which runs on the job's own thread.
#include <functional>
#include <set>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/graphics/template_files.h"
#include "app/window/pickers.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::gfxlibrary {

inline constexpr size_t kMaxTavoBytes = 524288;

// The built-in templates folder above `exeFolder`, or "" when there is none.
std::string findBuiltinTemplatesFolder(const std::string& exeFolder);
std::string userTemplatesFolder(const std::string& dataFolder);

struct LibraryFolders {
  std::string builtin;
  std::string user;
};

// The scan's decryption of an encrypted container: its plain bytes into `out` (left alone on failure).
bool decryptTitleBytes(std::string_view bytes, std::string& out);

using LibraryScan =
    std::function<nlohmann::json(const std::vector<graphics::LibraryRoot>&, const graphics::TitleDecrypt&)>;

// The library scan as a job runs it; callable on any thread.
struct ScanLibraryTask {
  LibraryFolders folders;
  graphics::TitleDecrypt decrypt;
  LibraryScan scan;
  nlohmann::json operator()() const;
};
ScanLibraryTask scanLibraryTask(const LibraryFolders& folders, LibraryScan scan);

struct LibraryLoader {
  std::future<nlohmann::json> job;  // valid while a job exists
  bool reload = false;              // the job was started by a reload
  bool reloadAfter = false;         // a reload was asked for while the job ran
  std::set<std::string> told;       // unreadable files named in the log already, with their reason
  // The scan the job's task runs (tests hold it back).
  LibraryScan scan = [](const std::vector<graphics::LibraryRoot>& roots, const graphics::TitleDecrypt& decrypt) {
    return graphics::scanGraphicsLibrary(roots, decrypt);
  };
};

// "action:gfxlib:load" (reload false) and "action:gfxlib:reload" (reload true).
void loadLibrary(LibraryLoader& loader, AppState& app, const LibraryFolders& folders, bool reload);

struct ImportResult {
  int imported = 0;
  int refused = 0;
  int encrypted = 0;  // of the refused: encrypted title files, which this build cannot open
};
// Imports the files into the user's folder, with the log lines and notices of an import.
// importAndReload also reloads the library when a file was imported.
ImportResult importTemplates(const std::vector<std::string>& paths, const std::string& userFolder, AppState& app);
ImportResult importAndReload(LibraryLoader& loader, const std::vector<std::string>& paths, AppState& app,
                             const LibraryFolders& folders);

// The import dialog's choices.
const std::vector<platform::FileType>& templateFileTypes();

}  // namespace tavonel::gfxlibrary
