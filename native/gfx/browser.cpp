#include "gfx/browser.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "sys/os_error.h"

namespace gfx {

std::string browserProgram() {
  const char* v = std::getenv("TAVONEL_GFX_BROWSER");
  return v && *v ? std::string(v) : std::string(kDefaultBrowser);
}

std::vector<std::string> browserArguments(const std::string& profile, const std::string& logFile, bool sandboxOff,
                                          bool fakeMedia) {
  std::vector<std::string> a = {
      "--headless=new",
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile,
      // Without it the page's render process died on machines with a small /dev/shm.
      "--disable-dev-shm-usage",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-sync",
      "--disable-extensions",
      "--disable-component-update",
      "--disable-background-networking",
      "--mute-audio",
      "--autoplay-policy=no-user-gesture-required",
      // Every view is off screen; none may be slowed down as a hidden tab would be.
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
      "--hide-scrollbars",
      // No GPU here: the browser's stand-in for one (an emulated GPU) would draw the pages' tiles and
      // every frame of the views. Its software compositor draws the same pictures (transparency kept) for
      // far less; the emulated GPU stays for what only it can draw (WebGL, which the person segmenter
      // needs).
      "--disable-gpu-compositing",
      kNoAddressBarPages,  // each view is a window of its own
  };
  if (!logFile.empty()) a.push_back("--enable-logging=stderr");
  if (fakeMedia) {
    a.push_back("--use-fake-device-for-media-stream");
    a.push_back("--use-fake-ui-for-media-stream");
  }
  if (sandboxOff) a.push_back("--no-sandbox");
  return a;
}

namespace {

// Whether the bytes hold `pages`, then a page's name and a "#": in UTF-8, or in the UTF-16 that some
// profile files keep addresses in.
bool holdsPageLink(std::string_view bytes, const std::string& pages) {
  for (const size_t step : {size_t{1}, size_t{2}}) {
    std::string pattern;
    for (char c : pages) {
      pattern.push_back(c);
      if (step == 2) pattern.push_back('\0');
    }
    for (size_t at = bytes.find(pattern); at != std::string_view::npos; at = bytes.find(pattern, at + 1)) {
      for (size_t i = at + pattern.size(), n = 0; i + step <= bytes.size() && n < 200; i += step, ++n) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (step == 2 && bytes[i + 1] != '\0') break;
        if (c == '#') return true;
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '%')) break;
      }
    }
  }
  return false;
}

// The browser's caches and stores of page data, which hold no addresses the history keeps.
bool skippedFolder(const std::string& name) {
  return name.find("Cache") != std::string::npos || name == "Service Worker" || name == "IndexedDB" ||
         name == "blob_storage" || name == "File System";
}

constexpr uintmax_t kLargestProfileFileRead = 64u << 20;

}  // namespace

std::vector<std::string> forgetPageLinks(const std::string& profile, const std::string& pages, std::vector<std::string>* left) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code ec;
  if (profile.empty() || pages.empty() || !fs::is_directory(profile, ec)) return found;
  std::vector<fs::path> files;
  fs::recursive_directory_iterator it(profile, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (it->is_directory(e) && !it->is_symlink(e)) {
      if (skippedFolder(it->path().filename().string())) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(e) || it->is_symlink(e) || it->file_size(e) > kLargestProfileFileRead || e) continue;
    files.push_back(it->path());
  }
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!holdsPageLink(bytes, pages)) continue;
    found.push_back(fs::relative(file, profile, ec).string());
    bool gone = fs::remove(file, ec) && !ec;
    // A database's journal left without it would be played into the new one the browser makes.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
      const fs::path beside = file.string() + suffix;
      if (fs::exists(fs::symlink_status(beside, ec))) gone = fs::remove(beside, ec) && !ec && gone;
    }
    if (!gone && left) left->push_back(found.back());
  }
  return found;
}

sys::Result<Browser> startBrowser(const std::string& cacheFolder, const std::string& logFile) {
  using R = sys::Result<Browser>;
  Browser b;
  std::string program = browserProgram();
  if (access(program.c_str(), X_OK) != 0) return R::fail(program + ": " + sys::osErrorText(errno));

  std::error_code ec;
  if (!cacheFolder.empty()) {
    std::filesystem::create_directories(cacheFolder, ec);
    if (ec) return R::fail(cacheFolder + ": " + sys::osErrorText(ec.value()));
    b.profile = cacheFolder;
  } else {
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / "tavonel-gfx-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return R::fail(sys::osErrorText(errno));
    b.profile = tmpl;
    b.ownProfile = true;
  }
  b.sandboxOff = geteuid() == 0;
  const char* fake = std::getenv("TAVONEL_FAKE_MEDIA");
  bool fakeMedia = fake && *fake && std::string(fake) != "0";

  int cmd[2], evt[2];
  if (pipe2(cmd, O_CLOEXEC) != 0) return R::fail(sys::osErrorText(errno));
  if (pipe2(evt, O_CLOEXEC) != 0) {
    int e = errno;
    close(cmd[0]);
    close(cmd[1]);
    return R::fail(sys::osErrorText(e));
  }
  int logFd = -1;
  if (!logFile.empty()) {
    std::filesystem::create_directories(std::filesystem::path(logFile).parent_path(), ec);
    logFd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  sys::SpawnOptions opts{.in = sys::Stdio::Null, .out = sys::Stdio::Null};
  // The browser raises its own compositing threads as far as it may: held at the graphics' level, it
  // never takes the processors from Program.
  opts.priority = sys::Priority::Graphics;
  // Our standard output carries event lines; the browser never writes there.
  opts.err = logFd >= 0 ? sys::Stdio::Inherit : sys::Stdio::Null;
  opts.fds = {{3, cmd[0]}, {4, evt[1]}};
  if (logFd >= 0) opts.fds.push_back({2, logFd});
  std::vector<std::string> argv = {program};
  for (auto& a : browserArguments(b.profile, logFd >= 0 ? logFile : std::string(), b.sandboxOff, fakeMedia))
    argv.push_back(a);
  auto child = sys::spawn(argv, opts);
  close(cmd[0]);
  close(evt[1]);
  if (logFd >= 0) close(logFd);
  if (!child) {
    close(cmd[1]);
    close(evt[0]);
    if (b.ownProfile) std::filesystem::remove_all(b.profile, ec);
    return R::fail(program + ": " + child.error);
  }
  b.process = std::move(*child);
  b.toBrowser = cmd[1];
  b.fromBrowser = evt[0];
  return R::ok(std::move(b));
}

}  // namespace gfx
