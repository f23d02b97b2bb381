/*
 * Collects requests for file and folder dialogs in a map keyed by string and answers them through
 * a child dialog program or, when neither known program is found, through a picker drawn with
 * ImGui. A request goes from filed to shown to done: runPendingPickers starts one, the dialog or
 * finishWindowPicker stores its paths, and takePickedFiles hands them over and erases the entry.
 * The dialogs that block skip the queue when a program exists; otherwise they file a request of
 * their own and pump frames through dialogWait until drawPickerWindow has answered it. The
 * requests, the single in-window picker, the two hooks and the last picked folder are
 * function-local statics without locks, so all calls belong on one thread.
 */
#include "app/window/pickers.h"

#include <imgui.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app/shell/helpers.h"
#include "app/shell/log.h"
#include "app/window/close_signals.h"
#include "app/window/main_window.h"
#include "sys/process.h"

namespace tavonel::platform {

namespace {

// The two flags at the end give the state: neither set means waiting, shown alone means a dialog
// is up, and shown with done means the result can be collected. A done request with an empty
// result was cancelled.
struct PickerRequest {
  void* owner = nullptr;    // the interface context of the window that asked
  std::string title;
  std::vector<FileType> fileTypes;
  bool folderMode = false;
  bool saveMode = false;
  std::string suggestedName;
  std::string extension;    // given to a saved name typed without one ("" = the suggested name's)
  std::string startFolder;  // "" = Documents when saving, else home
  bool shown = false;
  bool done = false;
  std::vector<std::string> result;
};

// The map is ordered, which makes runPendingPickers go by key and not by time of filing. Its
// entries also stay where they are when others are added, so a reference to one holds until that
// entry is erased.
std::map<std::string, PickerRequest>& requests() {
  static std::map<std::string, PickerRequest> map;
  return map;
}

void*& lastInputWindow() {
  static void* context = nullptr;
  return context;
}

// The window that asks: the one being built when a page files the request while it draws, else the one
// the operator just clicked or typed in (a request filed after the frame, from what a page asked).
void* askingWindow() {
  if (imguiFrameInProgress()) return ImGui::GetCurrentContext();
  return lastInputWindow() ? lastInputWindow() : ImGui::GetCurrentContext();
}

// Stamps the asking window on the request at filing time, because by the time the dialog is shown
// another context may be current.
void file(const std::string& key, PickerRequest req) {
  req.owner = askingWindow();
  auto& map = requests();
  auto it = map.find(key);
  // A frame drawn while this key's dialog is open must not replace the request being answered.
  if (it != map.end() && it->second.shown && !it->second.done) return;
  // A request still waiting is replaced by the newer one, and one that is done but not yet
  // collected loses its answer here.
  map[key] = std::move(req);
}

std::string homeFolder() {
  const char* h = std::getenv("HOME");
  return h ? h : "";
}

// The user's Documents folder from the desktop's user-dirs file, else ~/Documents, else home.
std::string documentsFolder() {
  std::string home = homeFolder();
  const char* cfg = std::getenv("XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME counts as unset, so the path falls back to ~/.config.
  std::string dirs = (cfg && *cfg ? std::string(cfg) : home + "/.config") + "/user-dirs.dirs";
  std::ifstream in(dirs);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    // The size test makes sure there is a character after the opening quote to drop; without it
    // the length computed below would wrap around on a line cut off right there.
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1) continue;
    // Takes what lies between the quotes. For XDG_DOCUMENTS_DIR="$HOME/Docs" the line has 30
    // characters and the key 19, so 10 are kept, "$HOME/Docs"; the next step swaps the first 5 for
    // the home folder.
    std::string v = line.substr(key.size(), line.size() - key.size() - 1);
    if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
    std::error_code ec;
    if (!v.empty() && std::filesystem::is_directory(v, ec)) return v;
  }
  std::error_code ec;
  if (!home.empty() && std::filesystem::is_directory(home + "/Documents", ec)) return home + "/Documents";
  return home;
}

// Both dialog programs want patterns parted by spaces: "*.mp4;*.m4v" becomes "*.mp4 *.m4v". "*.*"
// turns into "*", since as a glob it would leave out names without a dot.
std::string spacedPattern(const std::string& pattern) {
  if (pattern == "*.*") return "*";
  std::string s = pattern;
  std::replace(s.begin(), s.end(), ';', ' ');
  return s;
}

// Empty lines are dropped and a last line without a newline is kept: "/a\n\n/b" gives "/a" and
// "/b". An empty text gives an empty list, which callers take as cancelled.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
    start = end + 1;
  }
  return out;
}

// Runs a dialog program and returns what it printed when it ended with 0 (the user chose), else nothing.
// Frames keep coming through the dialog wait while it runs, with the modal-loop hook on.
std::vector<std::string> runDialogProgram(const std::vector<std::string>& argv) {
  sys::SpawnOptions opts{.out = sys::Stdio::Pipe, .err = sys::Stdio::Null};
  auto child = sys::spawn(argv, opts);
  // A failed start returns before the hook is told true, so there is no matching false to send.
  if (!child) return {};
  auto hook = modalLoopHook();  // the same hook is told of the start and of the end
  if (hook) hook(true);
  std::string output;
  int fd = (*child)->stdoutFd();
  bool ending = false;
  std::int64_t endedAt = 0;
  // Acts once: after the first pending close signal `ending` stays set, and later calls return at
  // once. Both loops below call it, so a signal is noticed before and after the output has ended.
  const auto endOnCloseSignal = [&] {
    if (ending || !closeSignalPending()) return;
    // The program is asked to close: the dialog goes as if cancelled.
    ending = true;
    endedAt = steadyClockMs();
    logInfo("file picker: closed for the program's close");
    (*child)->terminate();
  };
  // Reads until the pipe ends. The 10 ms poll timeout sets the pace of the frames while the dialog
  // is silent; when data arrives the loop reads on without drawing a frame in between.
  for (;;) {
    endOnCloseSignal();
    if (ending) break;  // its answer no longer counts, and whatever it left running may hold the pipe
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, 10);
    if (r > 0) {
      char buf[4096];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        // Output past about 1 MiB is read but thrown away, because a pipe left full would block
        // the child and it would not exit. The size is tested before appending, so the text can
        // pass the limit by less than one buffer.
        if (output.size() < (1u << 20)) output.append(buf, static_cast<size_t>(n));
        continue;
      }
      // Zero bytes is the end of the output. EINTR and EAGAIN are no end: they fall through to a
      // frame and another poll.
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    if (auto& wait = dialogWait()) wait();
  }
  // The end of the output does not mean that the child has exited, and its exit code is needed
  // below. Frames go on meanwhile, and a child still there a second after being asked to terminate
  // is killed.
  while (!(*child)->waitFor(std::chrono::milliseconds(10))) {
    endOnCloseSignal();
    if (ending && steadyClockMs() - endedAt > 1000) (*child)->kill();  // the whole group
    if (auto& wait = dialogWait()) wait();
  }
  if (hook) hook(false);
  // Cancelling makes the program end with a code other than 0, so whatever it printed is dropped,
  // as it is after a close signal.
  if (ending || (*child)->exitCode() != 0) return {};
  return splitLines(output);
}

// Gives one argument per type, such as "--file-filter=Videos | *.mp4 *.m4v".
std::vector<std::string> zenityFilters(const std::vector<FileType>& types) {
  std::vector<std::string> args;
  for (const auto& t : types) args.push_back("--file-filter=" + t.name + " | " + spacedPattern(t.pattern));
  return args;
}

// All types go into one argument, a line each: "Videos (*.mp4 *.m4v)", a newline, "Audio (*.mp3)".
std::string kdialogFilter(const std::vector<FileType>& types) {
  std::string f;
  for (const auto& t : types) {
    if (!f.empty()) f += "\n";
    f += t.name + " (" + spacedPattern(t.pattern) + ")";
  }
  return f;
}

// Builds the command line for an open or folder dialog and runs it. Any program name other than
// "zenity" is treated as kdialog. An empty result means cancelled, failed to start, or nothing
// chosen that exists.
std::vector<std::string> openWithProgram(const std::string& program, const std::string& title,
                                         const std::vector<FileType>& types, bool folderMode,
                                         const std::string& startFolder) {
  std::vector<std::string> argv;
  if (program == "zenity") {
    argv = {sys::findProgram("zenity"), "--file-selection", "--title=" + title};
    if (folderMode) {
      argv.push_back("--directory");
    } else {
      argv.push_back("--multiple");
      // splitLines expects one path per line, while zenity by default joins several with "|".
      argv.push_back("--separator=\n");
      auto f = zenityFilters(types);
      argv.insert(argv.end(), f.begin(), f.end());
    }
    // The closing slash makes zenity open inside the folder; without it the folder would be an
    // entry preselected in its parent.
    if (!startFolder.empty()) argv.push_back("--filename=" + startFolder + "/");
  } else {
    // kdialog takes the start folder as a positional argument, so a value has to be there even
    // when none was asked for.
    std::string start = startFolder.empty() ? homeFolder() : startFolder;
    argv = {sys::findProgram("kdialog"), "--title", title};
    if (folderMode) {
      argv.insert(argv.end(), {"--getexistingdirectory", start});
    } else {
      argv.insert(argv.end(), {"--getopenfilename", start, kdialogFilter(types), "--multiple", "--separate-output"});
    }
  }
  auto paths = runDialogProgram(argv);
  // Only what exists counts: the dialog promises existing files, and a folder pick must name a folder.
  std::vector<std::string> out;
  for (auto& p : paths) {
    // The error_code overloads keep a path that cannot be examined from throwing; it counts as not
    // existing.
    std::error_code ec;
    bool ok = folderMode ? std::filesystem::is_directory(p, ec) : std::filesystem::exists(p, ec);
    if (ok) out.push_back(p);
  }
  return out;
}

// Returns the path to write, or "" when cancelled. Unlike the open dialog it does not check that
// the path exists, as a new file does not yet.
std::string saveWithProgram(const std::string& program, const std::string& title, const std::string& name,
                            const std::vector<FileType>& types, const std::string& ext,
                            const std::string& startFolder) {
  std::string folder = startFolder.empty() ? documentsFolder() : startFolder;
  std::string initial = folder.empty() ? name : folder + "/" + name;
  std::vector<std::string> argv;
  if (program == "zenity") {
    argv = {sys::findProgram("zenity"), "--file-selection", "--save", "--confirm-overwrite", "--title=" + title,
            "--filename=" + initial};
    auto f = zenityFilters(types);
    argv.insert(argv.end(), f.begin(), f.end());
  } else {
    argv = {sys::findProgram("kdialog"), "--title", title, "--getsavefilename", initial, kdialogFilter(types)};
  }
  auto lines = runDialogProgram(argv);
  if (lines.empty()) return {};
  std::string path = lines.front();
  // As the system's save dialogs do: a name typed without an extension gets the offered one.
  std::string leaf = std::filesystem::path(path).filename().string();
  // Looks at the file name alone, so dots in folder names do not count: with "tvn", "/a.b/clip"
  // becomes "/a.b/clip.tvn", while "/a.b/clip.v2" is left as typed.
  if (!ext.empty() && leaf.find('.') == std::string::npos) path += "." + ext;
  return path;
}

// The in-window picker for desktops without a dialog program.
struct WindowPicker {
  bool open = false;
  void* owner = nullptr;       // the interface context it is drawn in
  bool drawnByOwner = false;   // since the main window's frame last drew it or looked
  int missed = 0;              // the owner's frames that went by without it
  // Links the picker to its entry in requests(); finishWindowPicker stores the answer under it.
  std::string key;
  std::string title;
  bool folderMode = false;
  bool saveMode = false;
  std::string folder;
  // A fixed buffer because ImGui edits it in place. It is filled with snprintf, which cuts longer
  // names and keeps the ending zero.
  char name[1024] = {};
  // Full paths, not names, so the list must be cleared whenever the folder changes.
  std::vector<std::string> selected;
  // Forces position, size and focus for one drawn frame, after opening and after a move to the
  // main window.
  bool justOpened = false;
  float min[2] = {0, 0}, max[2] = {0, 0};  // where it was last drawn
  struct Entry {
    std::string name;
    bool folder = false;
  };
  // The folder that `entries` was read from. When it differs from `folder` the next frame reads
  // again; openWindowPicker empties it so that a reopened picker shows a fresh listing.
  std::string listedFolder;
  std::vector<Entry> entries;
  std::vector<FileType> types;  // the dialog's file types; the chosen one filters the list
  int type = 0;
  char path[1024] = {};         // the folder shown, or a path typed over it
  std::string pathShown;        // the folder `path` was last filled with
  std::string problem;          // why a typed path was not taken
};

// Where the in-window picker opens when the dialog names no folder: where the last pick was made.
std::string& lastPickedFolder() {
  static std::string folder;
  return folder;
}

WindowPicker& windowPicker() {
  static WindowPicker p;
  return p;
}

// Closes the picker and answers its request; an empty result means cancelled. The list is taken by
// value because callers may pass wp.selected, which is cleared here.
void finishWindowPicker(std::vector<std::string> result) {
  auto& wp = windowPicker();
  if (!result.empty()) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path first(result.front());
    // A picked folder is remembered itself, a file by its parent: "/v/a.mp4" gives "/v". A name
    // being saved that does not exist yet also takes the parent.
    lastPickedFolder() = fs::is_directory(first, ec) ? first.string() : first.parent_path().string();
  }
  auto it = requests().find(wp.key);
  // The entry is looked up again and must still be waiting for this answer; otherwise the result
  // is dropped and the picker just closes.
  if (it != requests().end() && it->second.shown && !it->second.done) {
    it->second.result = std::move(result);
    it->second.done = true;
  }
  wp.open = false;
  wp.key.clear();
  wp.selected.clear();
}

// Resets all that an earlier use may have left, then waits to be drawn: the picker appears when
// drawPickerWindow next runs in the owner's frame.
void openWindowPicker(const std::string& key, const PickerRequest& req) {
  auto& wp = windowPicker();
  wp.open = true;
  wp.owner = req.owner;
  wp.drawnByOwner = false;
  wp.missed = 0;
  wp.key = key;
  wp.title = req.title.empty() ? (req.folderMode ? "Choose a folder" : "Choose a file") : req.title;
  wp.folderMode = req.folderMode;
  wp.saveMode = req.saveMode;
  std::error_code ec;
  const std::string& last = lastPickedFolder();
  // Tries in order the folder asked for, the last picked one if it still exists, then Documents
  // when saving or home when opening.
  wp.folder = !req.startFolder.empty()                                 ? req.startFolder
              : !last.empty() && std::filesystem::is_directory(last, ec) ? last
              : req.saveMode                                            ? documentsFolder()
                                                                        : homeFolder();
  // Without HOME the choices above can come out empty. The picker needs a folder to list, and an
  // empty one would equal the cleared listedFolder and not be read.
  if (wp.folder.empty()) wp.folder = "/";
  // Choosing a folder has no file types, which also hides the type box in the drawn window.
  wp.types = req.folderMode ? std::vector<FileType>{} : req.fileTypes;
  wp.type = 0;
  // Differs from the folder, so the path field is filled anew on the first frame.
  wp.pathShown.clear();
  wp.problem.clear();
  std::snprintf(wp.name, sizeof wp.name, "%s", req.suggestedName.c_str());
  wp.selected.clear();
  wp.justOpened = true;
  wp.listedFolder.clear();
}

// Without a dialog program the asked-for-now dialogs are the in-window picker, drawn by the frames the
// dialog wait keeps coming (with input for the picker alone) until it is answered.
std::vector<std::string> pickInWindowNow(PickerRequest req) {
  const std::function<void()> wait = dialogWait();
  // Each case would leave the loop below stuck or break a frame: without a wait function nothing
  // draws the picker, inside a frame another cannot be started, and there is a single picker state
  // to share.
  if (!wait || imguiFrameInProgress() || windowPicker().open) {
    logWarn("file picker: no dialog program (zenity or kdialog) and the in-window picker cannot open now");
    return {};
  }
  const std::string key = "\x01now";
  req.owner = askingWindow();
  // Set at once so that runPendingPickers, which may run in the frames pumped here, does not take
  // this request for a waiting one, and because finishWindowPicker answers shown requests alone.
  req.shown = true;
  requests()[key] = req;
  openWindowPicker(key, req);
  const std::function<void(bool)> hook = modalLoopHook();
  if (hook) hook(true);
  // Ends when finishWindowPicker closes the picker. The key test also ends it if, within one wait,
  // this picker was answered and another request opened it again.
  while (windowPicker().open && windowPicker().key == key) {
    wait();
    // The program is asked to close: the picker goes as if cancelled.
    if (closeSignalPending()) finishWindowPicker({});
    // Keeps the loop from spinning when the wait function returns at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  if (hook) hook(false);
  std::vector<std::string> out;
  // Also erases the entry, so the fixed key is free for the next call. After a cancel `out` stays
  // empty.
  takePickedFiles(key, &out);
  return out;
}

// One file to open or save in the in-window picker, or "" when none was chosen.
std::string pickOneInWindowNow(const std::string& title, const std::vector<FileType>& types, bool save,
                               const std::string& name, const std::string& extension, const std::string& start) {
  auto chosen = pickInWindowNow(
      {.title = title, .fileTypes = types, .saveMode = save, .suggestedName = name, .extension = extension, .startFolder = start});
  return chosen.empty() ? std::string() : chosen.front();
}

}  // namespace

// The reference is to one static string that each call rewrites, so copy it if the value must
// outlast another call.
const std::string& dialogProgram() {
  static std::string found;
  found = !sys::findProgram("zenity").empty() ? "zenity" : !sys::findProgram("kdialog").empty() ? "kdialog" : "";
  return found;
}

// "a.tar.gz" gives "gz", and "name." gives "" just like a name without a dot.
std::string defaultExtension(const std::string& suggestedName) {
  size_t dot = suggestedName.rfind('.');
  return dot == std::string::npos ? std::string() : suggestedName.substr(dot + 1);
}

// Returned by reference so that it can be assigned. An empty function means no hook, which is why
// users test it before calling.
std::function<void(bool)>& modalLoopHook() {
  static std::function<void(bool)> hook;
  return hook;
}

std::function<void()>& dialogWait() {
  static std::function<void()> wait;
  return wait;
}

void requestOpenFiles(const std::string& key, const std::string& title, const std::vector<FileType>& types) {
  file(key, {.title = title, .fileTypes = types});
}

void requestFolder(const std::string& key, const std::string& title) {
  file(key, {.title = title, .folderMode = true});
}

void requestSaveFile(const std::string& key, const std::string& title, const std::string& suggestedName,
                     const std::vector<FileType>& types) {
  file(key, {.title = title, .fileTypes = types, .saveMode = true, .suggestedName = suggestedName});
}

void runPendingPickers() {
  auto& map = requests();
  // Entries already shown are passed over, including answered ones that nobody has collected yet.
  auto it = std::find_if(map.begin(), map.end(), [](const auto& kv) { return !kv.second.shown; });
  if (it == map.end()) return;
  // One dialog at a time: the in-window picker holds the rest back until it is answered.
  if (windowPicker().open) return;
  PickerRequest& req = it->second;
  // Set before the dialog runs: its frames may come back here or file the same key again, and this
  // flag keeps the request from being started twice or replaced.
  req.shown = true;
  const char* background = std::getenv("TAVONEL_BACKGROUND");
  const char* testPick = std::getenv("TAVONEL_TEST_PICK");
  // Both variables must be set. The text is cut to 1024 bytes and becomes a single path, without a
  // check that it exists.
  if (background && testPick) {
    std::string pick(testPick);
    if (pick.size() > 1024) pick.resize(1024);
    req.result = {pick};
    req.done = true;
    return;
  }
  const std::string& program = dialogProgram();
  if (program.empty()) {
    // Returns while the picker is still open; the request becomes done in a later frame, through
    // finishWindowPicker.
    openWindowPicker(it->first, req);
    return;
  }
  // Copies: the dialog's frames may file other requests, which can move nothing but may add entries.
  std::string key = it->first;
  PickerRequest copy = req;
  std::vector<std::string> result;
  if (copy.saveMode) {
    std::string path = saveWithProgram(program, copy.title, copy.suggestedName, copy.fileTypes,
                                       defaultExtension(copy.suggestedName), "");
    if (!path.empty()) result.push_back(path);
  } else {
    result = openWithProgram(program, copy.title, copy.fileTypes, copy.folderMode, "");
  }
  // Finds the entry anew by key after the dialog, since the map was open to changes while frames
  // ran. If the entry is gone, the answer is dropped.
  auto again = map.find(key);
  if (again != map.end()) {
    again->second.result = std::move(result);
    again->second.done = true;
  }
}

// Collecting works once: the entry is erased, so a second call returns false until the key is
// filed and answered again. With a null `out` the answer is simply discarded.
bool takePickedFiles(const std::string& key, std::vector<std::string>* out) {
  auto& map = requests();
  auto it = map.find(key);
  if (it == map.end() || !it->second.done) return false;
  if (out) *out = it->second.result;
  map.erase(it);
  return true;
}

std::vector<std::string> showOpenDialog(const std::string& title, const std::vector<FileType>& types,
                                        bool folderMode) {
  const std::string& program = dialogProgram();
  if (program.empty()) {
    return pickInWindowNow({.title = title, .fileTypes = types, .folderMode = folderMode});
  }
  return openWithProgram(program, title, types, folderMode, "");
}

std::string showSaveDialog(const std::string& title, const std::string& suggestedName,
                           const std::vector<FileType>& types) {
  const std::string& program = dialogProgram();
  // The empty extension makes chooseInWindowPicker derive one from the suggested name, which
  // matches what the dialog program branch passes below.
  if (program.empty()) return pickOneInWindowNow(title, types, true, suggestedName, "", "");
  return saveWithProgram(program, title, suggestedName, types, defaultExtension(suggestedName), "");
}

std::vector<std::string> pickFilesNow(const std::string& title, const std::vector<FileType>& types) {
  return showOpenDialog(title, types, false);
}

std::string pickFile(bool save, const std::string& title, const std::vector<FileType>& types,
                     const std::string& fileName, const std::string& startFolder) {
  const std::string& program = dialogProgram();
  std::error_code ec;
  // A start folder that no longer exists is treated as not given, so the usual fallback applies.
  std::string start = !startFolder.empty() && std::filesystem::is_directory(startFolder, ec) ? startFolder : "";
  if (program.empty()) return pickOneInWindowNow(title, types, save, fileName, "tvn", start);
  if (save) return saveWithProgram(program, title, fileName, types, "tvn", start);
  auto paths = openWithProgram(program, title, types, false, start);
  // The open dialog lets the user mark several files; the first one is taken.
  return paths.empty() ? std::string() : paths.front();
}

// Built once, on the first call. The order matters: the in-window picker starts with the first
// type, so the combined one is its default.
const std::vector<FileType>& mediaFileTypes() {
  static const std::vector<FileType> types = [] {
    const std::vector<std::string> video = {"mp4", "m4v", "mov", "mkv", "webm", "avi", "ts", "mts", "m2ts",
                                            "flv", "wmv", "mpg", "mpeg", "3gp", "ogv", "mxf", "dv"};
    const std::vector<std::string> audio = {"mp3", "m4a", "aac", "wav", "flac", "opus",
                                            "ogg", "oga", "wma", "aif", "aiff"};
    const std::vector<std::string> photo = {"png", "jpg", "jpeg", "webp", "gif", "bmp", "avif", "tif", "tiff"};
    auto pattern = [](std::vector<std::string> exts) {
      std::string p;
      // Joins {"mp4", "mov"} into "*.mp4;*.mov", the form that fitsFileType and spacedPattern take
      // apart.
      for (const auto& e : exts) p += (p.empty() ? "*." : ";*.") + e;
      return p;
    };
    std::vector<std::string> all = video;
    all.insert(all.end(), audio.begin(), audio.end());
    all.insert(all.end(), photo.begin(), photo.end());
    return std::vector<FileType>{{"Videos, audio and photos", pattern(all)},
                                 {"Videos", pattern(video)},
                                 {"Audio", pattern(audio)},
                                 {"Photos", pattern(photo)},
                                 {"All files", "*.*"}};
  }();
  return types;
}

// Tests the name against each part between semicolons and stops at the first that fits. A star
// counts as a wildcard only at the start of a part; elsewhere it is compared as a plain character.
// An empty pattern fits nothing.
bool fitsFileType(const std::string& name, const FileType& type) {
  const std::string& pattern = type.pattern;
  const auto lower = [](std::string t) {
    // The cast is needed because std::tolower is undefined for negative values, which bytes above
    // 127 are where char is signed.
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  const std::string n = lower(name);
  size_t start = 0;
  while (start <= pattern.size()) {
    size_t end = pattern.find(';', start);
    if (end == std::string::npos) end = pattern.size();
    std::string one = lower(pattern.substr(start, end - start));
    while (!one.empty() && one.front() == ' ') one.erase(one.begin());
    while (!one.empty() && one.back() == ' ') one.pop_back();
    if (one == "*" || one == "*.*") return true;
    if (one.size() > 1 && one.front() == '*') {
      const std::string tail = one.substr(1);
      // Compares endings: for "Clip.MP4" and "*.mp4" the lowered name has 8 characters and the
      // tail ".mp4" has 4, so the comparison starts at 4 and fits. The size test comes first to
      // keep that subtraction from wrapping.
      if (n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0) return true;
    } else if (!one.empty() && n == one) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool pickerWindowOpen() { return windowPicker().open; }

bool pickerWindowIn(const void* imguiContext) {
  const auto& wp = windowPicker();
  // The null test matters because the owner can itself be null until the first drawing adopts a
  // window, and two nulls would compare equal.
  return wp.open && imguiContext && wp.owner == imguiContext;
}

// The pointer is stored and compared in this code but not followed.
void noteInputWindow(void* imguiContext) { lastInputWindow() = imguiContext; }

bool pickerWindowHolds(float x, float y) {
  const auto& wp = windowPicker();
  // The right and lower edges are outside: a picker at x 100 that is 720 wide holds 100 up to, but
  // not including, 820. Until the picker is drawn, the bounds are those of its previous use.
  return wp.open && x >= wp.min[0] && y >= wp.min[1] && x < wp.max[0] && y < wp.max[1];
}

namespace {

// A path typed into the picker's path field: a folder is shown; a file is chosen (or, when saving,
// becomes the folder and the name). False, with the reason kept, when it names neither.
bool takeTypedPath(WindowPicker& wp, std::string typed, std::vector<std::string>& chosen) {
  namespace fs = std::filesystem;
  while (typed.size() > 1 && (typed.back() == ' ' || typed.back() == '/')) typed.pop_back();
  // The trailing slash is already gone, so "~/clips/" arrives as "~/clips" and becomes the home
  // folder plus "/clips".
  if (typed.rfind("~/", 0) == 0 || typed == "~") typed = homeFolder() + typed.substr(1);
  fs::path p(typed);
  if (p.is_relative()) p = fs::path(wp.folder) / p;
  // Resolves ".." by text alone, without following symbolic links: "/a/b/../c" becomes "/a/c".
  p = p.lexically_normal();
  std::error_code ec;
  if (fs::is_directory(p, ec)) {
    wp.folder = p.string();
    wp.selected.clear();
    return true;
  }
  if (wp.saveMode && fs::is_directory(p.parent_path(), ec)) {
    wp.folder = p.parent_path().string();
    // Fills in the name but saves nothing yet: `chosen` stays empty, so the user still confirms
    // with Save or Enter in the name field.
    std::snprintf(wp.name, sizeof wp.name, "%s", p.filename().string().c_str());
    return true;
  }
  if (!wp.saveMode && !wp.folderMode && fs::is_regular_file(p, ec)) {
    chosen = {p.string()};
    return true;
  }
  wp.problem = "There is no folder or file " + p.string() + ".";
  return false;
}

// The folder listing of the in-window picker, read when the folder changes rather than every frame.
void refreshListing(WindowPicker& wp) {
  namespace fs = std::filesystem;
  wp.entries.clear();
  // Recorded before reading, so a folder that cannot be read shows an empty list and is not tried
  // again on each frame.
  wp.listedFolder = wp.folder;
  std::error_code ec;
  // Reading stops quietly at an error or at 5000 kept entries. The cap applies before sorting, so
  // in a larger folder the entries shown depend on the order the file system returns.
  for (fs::directory_iterator it(wp.folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end && wp.entries.size() < 5000; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Names starting with a dot are hidden and do not count toward the cap.
    if (name.rfind('.', 0) == 0) continue;
    // Has its own error code so that one entry that cannot be examined is listed as a file and
    // does not end the loop.
    std::error_code e1;
    wp.entries.push_back({name, it->is_directory(e1)});
  }
  std::sort(wp.entries.begin(), wp.entries.end(), [](const auto& a, const auto& b) {
    // Folders come first, then names by byte value, so "Z" sorts before "a".
    return a.folder != b.folder ? a.folder : a.name < b.name;
  });
}

// Confirms the current choice. With an empty name when saving, or nothing marked when opening
// files, it does nothing and the picker stays open.
void chooseInWindowPicker(WindowPicker& wp) {
  namespace fs = std::filesystem;
  if (wp.saveMode) {
    std::string name = wp.name;
    if (name.empty()) return;
    auto it = requests().find(wp.key);
    std::string ext = it == requests().end()               ? ""
                      : !it->second.extension.empty() ? it->second.extension
                                                      : defaultExtension(it->second.suggestedName);
    if (!ext.empty() && name.find('.') == std::string::npos) name += "." + ext;
    finishWindowPicker({(fs::path(wp.folder) / name).string()});
  } else if (wp.folderMode) {
    // With no folder marked, the one being shown is the answer.
    finishWindowPicker({wp.selected.empty() ? wp.folder : wp.selected.front()});
  } else if (!wp.selected.empty()) {
    finishWindowPicker(wp.selected);
  }
}

}  // namespace

// Draws one frame of the picker if it belongs to the current context, and acts on the input.
// Changes of folder made here are listed in the next frame; the answer is given after the window
// has ended.
void drawPickerWindow(bool mainWindow) {
  auto& wp = windowPicker();
  if (!wp.open) return;
  ImGuiContext* here = ImGui::GetCurrentContext();
  if (!here) return;
  if (!wp.owner) wp.owner = here;
  if (mainWindow) {
    // A picker whose window went away (its page closed) comes to the main window rather than waiting
    // unseen for an answer; the main window's frame is drawn last, after every page's.
    if (wp.owner != here) {
      // Counts main window frames since the owner last drew the picker. After its last draw the
      // count goes 0, 1, 2, 3, and at 3 the main window takes over; one draw by the owner sets it
      // back to 0.
      wp.missed = wp.drawnByOwner ? 0 : wp.missed + 1;
      wp.drawnByOwner = false;
      if (wp.missed < 3) return;
      wp.owner = here;
      // Centres, sizes and focuses the picker again, since its new window may have another size.
      wp.justOpened = true;
    }
  } else if (wp.owner != here) {
    return;
  } else {
    wp.drawnByOwner = true;
  }
  namespace fs = std::filesystem;
  if (wp.listedFolder != wp.folder) refreshListing(wp);
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f),
                          wp.justOpened ? ImGuiCond_Always : ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // A page's window may be smaller than the picker's usual size: it fits inside.
  ImGui::SetNextWindowSize(ImVec2(std::min(720.0f, std::max(io.DisplaySize.x - 40, 320.0f)),
                                  std::min(480.0f, std::max(io.DisplaySize.y - 40, 240.0f))),
                           wp.justOpened ? ImGuiCond_Always : ImGuiCond_Appearing);
  if (wp.justOpened) ImGui::SetNextWindowFocus();
  bool keep = true;
  // ImGui takes the window's identity from "###" onward, so the title can change and it remains
  // the same window.
  std::string label = wp.title + "###tavonel-picker";
  if (!ImGui::Begin(label.c_str(), &keep, ImGuiWindowFlags_NoCollapse)) {
    // ImGui wants End after Begin even when Begin returns false. This path leaves justOpened set,
    // so placement and focus still apply once the window is really drawn.
    ImGui::End();
    if (!keep) finishWindowPicker({});
    return;
  }
  bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
  {
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    wp.min[0] = at.x, wp.min[1] = at.y, wp.max[0] = at.x + size.x, wp.max[1] = at.y + size.y;
  }
  // The folder shown, which a path typed over it (a folder to go to, a file to take) replaces.
  if (wp.pathShown != wp.folder) {
    // Refilled when the folder changes and not on each frame, which would overwrite what the user
    // is typing.
    std::snprintf(wp.path, sizeof wp.path, "%s", wp.folder.c_str());
    wp.pathShown = wp.folder;
  }
  std::vector<std::string> typedChoice;
  ImGui::SetNextItemWidth(wp.types.size() > 1 ? -240 : -60);
  const bool pathEntered = ImGui::InputText("##path", wp.path, sizeof wp.path, ImGuiInputTextFlags_EnterReturnsTrue);
  // Enter ends the field's editing in the same frame, so pathEntered is added; otherwise that key
  // press would also count as "Open" further down.
  const bool pathActive = ImGui::IsItemActive() || pathEntered;
  if (pathEntered && std::string(wp.path) != wp.folder) {
    wp.problem.clear();
    // The result is not needed here: a file arrives in typedChoice, a folder is already in
    // wp.folder, and a failure leaves its text in wp.problem.
    takeTypedPath(wp, wp.path, typedChoice);
  }
  if (wp.types.size() > 1) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170);
    const int count = static_cast<int>(wp.types.size());
    wp.type = std::clamp(wp.type, 0, count - 1);
    if (ImGui::BeginCombo("##type", wp.types[static_cast<size_t>(wp.type)].name.c_str())) {
      for (int i = 0; i < count; ++i)
        if (ImGui::Selectable(wp.types[static_cast<size_t>(i)].name.c_str(), i == wp.type)) wp.type = i;
      ImGui::EndCombo();
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Up")) {
    fs::path parent = fs::path(wp.folder).parent_path();
    // The parent of "/" is "/" itself, so the button stays at the root.
    if (!parent.empty()) wp.folder = parent.string();
    wp.selected.clear();
  }
  if (!wp.problem.empty()) ImGui::TextUnformatted(wp.problem.c_str());
  // The negative height leaves room below for the row with the name field and buttons.
  ImGui::BeginChild("entries", ImVec2(0, -ImGui::GetFrameHeightWithSpacing() * 2), true);
  std::string enter;
  bool chooseNow = false;
  const FileType* type = wp.types.empty() ? nullptr : &wp.types[static_cast<size_t>(wp.type)];
  for (const auto& e : wp.entries) {
    // Folders are listed whatever the type, so the user can still move through them.
    if (!e.folder && type && !fitsFileType(e.name, *type)) continue;
    std::string path = (fs::path(wp.folder) / e.name).string();
    std::string text = (e.folder ? "[folder] " : "") + e.name;
    bool sel = std::find(wp.selected.begin(), wp.selected.end(), path) != wp.selected.end();
    if (!ImGui::Selectable(text.c_str(), sel, ImGuiSelectableFlags_AllowDoubleClick)) continue;
    bool twice = ImGui::IsMouseDoubleClicked(0);
    // A double click enters a folder even when folders are what is being chosen; a single click
    // marks it then, and does nothing when files are.
    if (e.folder && twice) {
      enter = path;
    } else if (e.folder == wp.folderMode) {
      if (!wp.folderMode && !wp.saveMode && io.KeyCtrl) {
        // With Ctrl held a click adds a file or takes it away again; without it the click replaces
        // the whole selection.
        if (sel) wp.selected.erase(std::find(wp.selected.begin(), wp.selected.end(), path));
        else wp.selected.push_back(path);
      } else {
        wp.selected = {path};
        if (wp.saveMode) std::snprintf(wp.name, sizeof wp.name, "%s", e.name.c_str());
        // When saving, a double click on a file copies its name and goes no further, so Save or
        // Enter is still needed.
        chooseNow = twice && !wp.saveMode;
      }
    }
  }
  ImGui::EndChild();
  if (!enter.empty()) {
    // Applied after the loop because the rows' paths are built from wp.folder, which must not
    // change halfway through the list.
    wp.folder = enter;
    wp.selected.clear();
  }
  bool enterPressed = false;
  if (wp.saveMode) {
    ImGui::SetNextItemWidth(-200);
    if (wp.justOpened) ImGui::SetKeyboardFocusHere();
    enterPressed = ImGui::InputText("##name", wp.name, sizeof wp.name, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
  } else if (focused && !pathActive && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) {
    enterPressed = true;
  }
  bool choose = ImGui::Button(wp.saveMode ? "Save" : wp.folderMode ? "Choose folder" : "Open");
  ImGui::SameLine();
  bool cancel = ImGui::Button("Cancel");
  if (focused && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) cancel = true;
  // Cleared at the end since position, size, window focus and the name field's focus all read it
  // during the frame.
  wp.justOpened = false;
  ImGui::End();
  // Cancelling wins over a path typed in the same frame, and a typed file wins over the marked
  // selection.
  if (cancel || !keep) {
    finishWindowPicker({});
  } else if (!typedChoice.empty()) {
    finishWindowPicker(typedChoice);
  } else if (choose || chooseNow || enterPressed) {
    chooseInWindowPicker(wp);
  }
}

}  // namespace tavonel::platform
