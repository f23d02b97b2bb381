/*
 * Helpers that stand between the program and the system: environment variables, small files,
 * clocks, text encoding, the screenshot folder and the desktop's file opener. Most are independent
 * functions that keep nothing between calls and report trouble through their result. Screenshot
 * naming runs from picturesFolder through nextScreenshotPath to screenshotPathIn, and the
 * size-limited file reading goes through readFileUpTo. Only revealInFileManager leaves work
 * behind: a detached thread waits for the opener and may call back from there.
 */
#include "app/shell/helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "app/shell/log.h"
#include "sys/clock.h"
#include "sys/process.h"

namespace tavonel {

// status follows symbolic links, so a link whose target is gone counts as absent. The error code
// is there to keep the call from throwing; the file type alone decides.
bool pathExists(const std::string& pathUtf8) {
  std::error_code ec;
  auto st = std::filesystem::status(pathUtf8, ec);
  return st.type() != std::filesystem::file_type::none && st.type() != std::filesystem::file_type::not_found;
}

// Works on the distance from the top, a = 1 - x, with two straight lines in decibels that meet at
// 0 dB where a is 0.3. x = 1 gives +10 dB, a gain of about 3.16; x = 0.35 gives a = 0.65, so -30
// dB, about 0.032. The slope has reached about -58.7 dB where the cut to silence takes over.
double faderToGain(float x) {
  double a = 1.0 - static_cast<double>(x);
  if (a >= 0.985) return 0.0;
  double dB = a <= 0.3 ? 10.0 - (a / 0.3) * 10.0 : -((a - 0.3) / 0.7) * 60.0;
  return std::pow(10.0, dB / 20.0);
}

uint32_t accentFromHex(std::string_view text) {
  if (!text.empty() && text[0] == '#') text.remove_prefix(1);
  std::string s(text);
  // Each digit of the short form is doubled: "#abc" becomes "aabbcc" and so 0xAABBCC.
  if (s.size() == 3) s = {s[0], s[0], s[1], s[1], s[2], s[2]};
  // Must come before stoul, which throws on text without digits and would accept a sign, leading
  // blanks or "0x". Six checked digits cannot overflow either.
  if (s.size() != 6 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return kDefaultAccent;
  uint32_t v = static_cast<uint32_t>(std::stoul(s, nullptr, 16));
  return v == 0x0F766E ? kDefaultAccent : v;  // the former default accent moves to the new one
}

// Scans the XDG user directories file for the first pictures entry that yields an absolute path,
// and falls back to "Pictures" under HOME. A missing file just ends the loop at once.
std::filesystem::path picturesFolder() {
  const char* home = std::getenv("HOME");
  std::string h = home ? home : "";
  std::filesystem::path conf = userConfigFolder();
  if (!conf.empty()) {
    std::ifstream dirs(conf / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_PICTURES_DIR=\"";
    while (std::getline(dirs, line)) {
      // The prefix test comes first, so back() is never called on an empty line.
      if (line.rfind(key, 0) != 0 || line.back() != '"') continue;
      std::string v = line.substr(key.size(), line.size() - key.size() - 1);
      // With HOME at /home/u, the value "$HOME/Bilder" becomes "/home/u/Bilder". Without HOME the
      // entry cannot be resolved, and the fallback below then gives the empty path.
      if (v.rfind("$HOME", 0) == 0) {
        if (h.empty()) break;
        v = h + v.substr(5);
      }
      if (!v.empty() && v[0] == '/') return v;
    }
  }
  if (h.empty()) return {};
  return std::filesystem::path(h) / "Pictures";
}

// The stamp has whole seconds, so a second picture within one second gets "-2", the next "-3".
// Nothing is created here: until the file is written, the same call returns the same name.
std::filesystem::path screenshotPathIn(const std::filesystem::path& folder, std::time_t now) {
  struct tm t {};
  localtime_r(&now, &t);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &t);
  std::string base = std::string("Tavonel-Program-") + stamp;
  std::filesystem::path p = folder / (base + ".png");
  for (int n = 2; pathExists(p.string()); ++n) p = folder / (base + "-" + std::to_string(n) + ".png");
  return p;
}

std::filesystem::path nextScreenshotPath() {
  std::filesystem::path folder;
  // An empty variable counts as unset. If no Pictures folder is known either, `folder` stays empty
  // and the result is a bare file name, relative to the working directory.
  if (const char* o = std::getenv("TAVONEL_SHOT_DIR"); o && *o) {
    folder = o;
  } else if (std::filesystem::path pics = picturesFolder(); !pics.empty()) {
    folder = pics / "Tavonel";
  }
  if (!folder.empty()) {
    // A failure to create the folder is dropped here; it shows only when the caller writes the
    // file.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
  }
  return screenshotPathIn(folder, std::time(nullptr));
}

std::string openerFailure(int exitCode, const std::string& folder) {
  if (exitCode == 0) return {};
  if (exitCode == 3) return "No file manager to open " + folder + ".";
  return "The file manager could not open " + folder + ".";
}

// Failures come by two ways: what is known before the opener runs is returned, what its exit code
// tells later goes to `failed`. An empty return therefore means started, not shown.
std::string revealInFileManager(const std::filesystem::path& path, std::function<void(const std::string&)> failed) {
  // Made absolute, the folder is handed over as a path: a name that begins with "-" is never read as
  // one of the opener's options, nor one with a ":" as an address.
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
  if (ec || folder.empty() || !std::filesystem::is_directory(folder, ec))
    return "The folder " + (folder.empty() ? path.string() : folder.string()) + " is not there.";
  const std::string opener = sys::findProgram("xdg-open");
  if (opener.empty()) return "No file manager to open " + folder.string() + ".";
  sys::SpawnOptions o{.out = sys::Stdio::Null, .err = sys::Stdio::Null};
  auto child = sys::spawn({opener, folder.string()}, o);
  if (!child) return "The file manager could not be started: " + child.error;
  // The opener hands over to the file manager and ends; wait for it away from the interface. Its exit
  // code is the only word of a desktop where nothing answers it.
  std::thread([c = std::move(*child), failed = std::move(failed), shown = folder.string()]() mutable {
    // Runs on the detached thread, possibly long after the function has returned. Whatever
    // `failed` captures must still be alive then and fit for use from another thread.
    c->wait();
    // A child without an exit code counts as 1, the general "could not open" sentence.
    const std::string why = openerFailure(c->exitCode().value_or(1), shown);
    if (!why.empty()) logWarn("reveal: " + why);
    if (!why.empty() && failed) failed(why);
  }).detach();
  return {};
}

uint32_t readBigEndian32(std::istream& in, std::streamoff offset) {
  unsigned char b[4] = {};
  // An earlier read that hit the end leaves the stream failed, and seekg would then do nothing.
  // Bytes that cannot be read stay 0, so a short file gives zeros in place of an error.
  in.clear();
  in.seekg(offset);
  in.read(reinterpret_cast<char*>(b), 2);
  in.seekg(offset + 2);
  in.read(reinterpret_cast<char*>(b + 2), 2);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

bool isTestCopy() { return envFittingFlag("TAVONEL_BACKGROUND"); }

std::string envFittingText(const char* name, size_t units) {
  const char* v = std::getenv(name);
  if (!v) return {};
  // UTF-16 units of the UTF-8 text: one per character, two for those beyond the basic plane.
  size_t n = 0;
  // Continuation bytes (10xxxxxx) add nothing; a lead byte from 0xF0 up starts a four-byte
  // character, which takes a surrogate pair in UTF-16.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(v); *p; ++p) {
    if ((*p & 0xC0) != 0x80) n += *p >= 0xF0 ? 2 : 1;
  }
  // Strictly less, because the terminator needs a unit too: for 4 units "abc" fits and "1234" does
  // not.
  return n < units ? std::string(v) : std::string();
}

bool envFittingFlag(const char* name) { return envFittingText(name, 4).rfind('1', 0) == 0; }

bool envFlag(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] == '1';
}

bool captionTestEnabled() { return envFlag("TAVONEL_CAPTION_TEST"); }

double roundToTenth(double x) { return std::round(x * 10) / 10; }

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

std::string firstLineOf(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// Opens first and then examines the descriptor, so the file that was checked is the very one that
// is read, even if the path is replaced meanwhile.
FileRead readFileUpTo(const std::filesystem::path& path, std::string& out, uint64_t limit) {
  out.clear();
  // Without O_NONBLOCK a pipe would hold the open until a writer came; a regular file ignores it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FileRead::unreadable;
  struct stat st {};
  // A folder opens on Linux and a pipe or device may never end: neither is a file to read whole.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileRead::unreadable;
  }
  // Refuses early by the reported size. The loop still counts for itself, since some kernel files
  // report 0 and yet have content.
  if (static_cast<uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return FileRead::tooLarge;
  }
  FileRead outcome = FileRead::read;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      // The file may grow while it is read.
      if (out.size() + static_cast<size_t>(n) > limit) {
        outcome = FileRead::tooLarge;
        break;
      }
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // Reached for a real read error only; a read interrupted by a signal goes round the loop
      // again.
      outcome = FileRead::unreadable;
      break;
    }
  }
  ::close(fd);
  // Bytes gathered before a failure or before the limit was passed are thrown away, so `out` never
  // holds part of a file.
  if (outcome != FileRead::read) out.clear();
  return outcome;
}

// The outcome is dropped: an empty file, a refused one and an unreadable one look alike. Call
// readFileUpTo where the difference matters.
std::string readWholeFile(const std::filesystem::path& path, uint64_t limit) {
  std::string out;
  readFileUpTo(path, out, limit);
  return out;
}

int64_t wallClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t steadyClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(sys::realClock().now().time_since_epoch()).count();
}

// The result may lie before `t`: for a `t` at 23:30, hour 6 gives that same morning.
int64_t clockTimeOnDayOf(int64_t t, int hour, int minute) {
  const std::time_t at = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&at, &tm);
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = 0;
  // -1 lets mktime work out daylight saving for the new time. Keeping the flag of `t` would be an
  // hour off on a day when the clocks change between the two.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

std::string trimSpace(const std::string& text) {
  const char* ws = " \t\n\v\f\r";
  const size_t b = text.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  // Once a first non-blank is found a last one exists too, so the length is at least 1.
  return text.substr(b, text.find_last_not_of(ws) - b + 1);
}

namespace {

// ASCII letters, digits and the bytes of `kept` stay; a space is "+" in a form, %20 elsewhere.
std::string encodeBytes(std::string_view text, std::string_view kept, bool spaceAsPlus, bool lowerHex) {
  const char* hex = lowerHex ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte from 0x80 up would be negative in a signed char and index
  // outside `hex` below. UTF-8 text is encoded byte by byte, "é" as "%C3%A9".
  for (unsigned char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // `kept` is looked at before the space rule, so a space listed there stays a space.
    if (alnum || kept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string formEncode(const std::string& text, std::string_view kept) { return encodeBytes(text, kept, true, false); }

std::string percentEncode(std::string_view text, bool lowerHex) { return encodeBytes(text, "-._~", false, lowerHex); }

// A folder called `name` does not count as the program. When the PATH has none either, the bare
// name comes back, so a non-empty result does not prove that the program exists.
std::string programBeside(const std::filesystem::path& folder, const std::string& name) {
  std::error_code ec;
  const std::filesystem::path own = folder / name;
  if (std::filesystem::is_regular_file(own, ec)) return own.string();
  const std::string found = sys::findProgram(name);
  return found.empty() ? name : found;
}

}  // namespace tavonel
