/*
 * Turns saved input settings into FFmpeg argument lists, with one path for each kind of input:
 * media files, generated pictures, X11 screens and windows, and network addresses. Settings are
 * read leniently, so a missing or ill-typed value falls back to a default, and numbers are bounded
 * before they are cast to integers. Generated pictures are built as one lavfi graph from checked
 * colours, rounded sizes and escaped text. Input options come before "-i", because FFmpeg applies
 * them to the input that follows. The functions share no state; the current time and a countdown's
 * start are passed in by the caller.
 */
#include "app/platform/capture/input_args.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/text.h"

namespace tavonel::platform {

using nlohmann::json;

namespace {

std::string str(const json& v, const char* key) { return tavonel::jsonStr(v, key); }
bool boolOr(const json& v, const char* key, bool fallback) { return tavonel::jsonBool(v, key, fallback); }

// Accepts real JSON numbers only: a text such as "2" gives the fallback, unlike jsonNumOrText
// below, which also parses texts.
double numOr(const json& v, const char* key, double fallback) {
  if (!v.is_object()) return fallback;
  auto it = v.find(key);
  return it != v.end() && it->is_number() ? it->get<double>() : fallback;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// stat follows symbolic links, so a link to a regular file counts, while a folder or a dangling
// link does not.
bool fileExists(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

long roundHalfAway(double v) { return std::lround(v); }

}  // namespace

// ---- media files -------------------------------------------------------------------------------

Args mediaSourceArgs(const std::string& pathOrUrl) {
  // The lower-case copy serves only to recognise the prefix; the arguments take the caller's
  // spelling, since paths and URLs can be case-sensitive.
  std::string low = lowerAscii(pathOrUrl);
  if (startsWith(low, "http://") || startsWith(low, "https://"))
    return {"-protocol_whitelist", "http,https,tcp,tls,crypto", "-i", pathOrUrl};
  std::string path = pathOrUrl;
  if (startsWith(low, "file:")) path = path.substr(5);
  std::error_code ec;
  // A relative path is resolved against the process's current directory. If that fails, the path
  // stays as given, still behind the "file:" prefix and the file-only whitelist.
  auto abs = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (!ec) path = abs.lexically_normal().string();
  return {"-protocol_whitelist", "file", "-i", "file:" + path};
}

MediaClip mediaClipFromSettings(const json& settings, const std::string& path) {
  MediaClip c;
  c.path = path;
  c.loop = boolOr(settings, "loop", true);
  c.trimIn = std::max(0.0, numOr(settings, "trimIn", 0));
  c.trimOut = std::max(0.0, numOr(settings, "trimOut", 0));
  c.speed = numOr(settings, "speed", 1.0);
  return c;
}

std::string secondsText(double seconds) {
  // Written as a negated comparison so that NaN, as well as zero and negative values, becomes 0.
  if (!(seconds > 0)) seconds = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", seconds);
  std::string s(buf);
  while (!s.empty() && s.back() == '0') s.pop_back();
  // Stripping zeros stops at the decimal point, so "10.000" becomes "10." and then "10"; the zeros
  // of the whole part are not touched.
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s.empty() ? "0" : s;
}

Args fileInputArgs(const MediaClip& clip, double position) {
  Args a{"-re"};
  // "-stream_loop -1" repeats the input endlessly and is given only when neither mark is set.
  // trimOut yields no argument of its own; its one effect here is on this choice.
  if (clip.loop && !(clip.trimIn > 0) && !(clip.trimOut > 0)) a.insert(a.end(), {"-stream_loop", "-1"});
  // position counts from Mark In, so position 5 with trimIn 10 seeks to 15. A start of a
  // millisecond or less gets no "-ss".
  double start = std::max(position, 0.0) + clip.trimIn;
  if (start > 0.001) a.insert(a.end(), {"-ss", secondsText(start)});
  // Slow motion stretches the input's timestamps: speed 0.5 gives "-itsscale 2". The lower bound
  // keeps the division away from zero; speeds outside the range play at the normal rate.
  if (clip.speed > 0.01 && clip.speed < 0.999) a.insert(a.end(), {"-itsscale", secondsText(1.0 / clip.speed)});
  a.insert(a.end(), {"-hwaccel", "auto"});
  for (auto& s : mediaSourceArgs(clip.path)) a.push_back(s);
  return a;
}

// ---- generated sources -------------------------------------------------------------------------

std::string systemFontsFolder() { return "/usr/share/fonts/truetype/dejavu"; }

FontFiles findFontFiles(const std::string& systemFolder, const std::string& programFolder) {
  auto pick = [&](const char* sys, const char* own) {
    for (auto [folder, name] : {std::pair{systemFolder, sys}, std::pair{programFolder, own}}) {
      // An unset folder is skipped, as the joined path would otherwise point at the root of the
      // file system.
      if (folder.empty()) continue;
      std::string p = folder + "/" + name;
      if (fileExists(p)) {
        for (char& c : p)
          if (c == '\\') c = '/';
        return p;
      }
    }
    return std::string();
  };
  // bold and semiBold ask for the same two files, so they come out equal; each field is an empty
  // string when neither folder has its file.
  FontFiles f;
  f.bold = pick("DejaVuSans-Bold.ttf", "Inter-SemiBold.ttf");
  f.semiBold = pick("DejaVuSans-Bold.ttf", "Inter-SemiBold.ttf");
  f.regular = pick("DejaVuSans.ttf", "Inter-Regular.ttf");
  return f;
}

// The leading "#" is optional, and three digits are doubled: "#1AF" gives "0x11aaff". A checked
// result holds nothing but "0x" and hex digits, so it can go into a filter graph unescaped. The
// fallback is returned unchecked.
std::string ffmpegColor(const std::string& text, const std::string& fallback) {
  std::string s = text;
  if (!s.empty() && s[0] == '#') s.erase(0, 1);
  if (s.size() != 3 && s.size() != 6) return fallback;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return fallback;
  if (s.size() == 3) s = {s[0], s[0], s[1], s[1], s[2], s[2]};
  return "0x" + lowerAscii(s);
}

// Two passes, because the graph parser and then the option parser each remove one level of
// backslashes. The first protects the text inside the drawtext option, the second protects that
// result, including its new backslashes, inside the graph. A colon ends up behind two backslashes,
// a single quote behind three and a comma behind one. Swapping the passes would change these
// counts.
std::string escapeDrawtext(const std::string& text) {
  std::string opt;
  for (char c : text) {
    if (c == '\'' || c == ':' || c == '\\') opt += '\\';
    opt += c;
  }
  std::string graph;
  for (char c : opt) {
    if (c == '\\' || c == '\'' || c == ',' || c == ';' || c == '[' || c == ']') graph += '\\';
    graph += c;
  }
  return graph;
}

// Font path and text are escaped here, but colour, x and y are inserted as they are, so callers
// must pass values without commas or colons. With expansion off, a caption containing "%{...}" is
// drawn literally instead of being evaluated.
std::string drawtextFilter(const std::string& fontPath, const std::string& text, bool expansion,
                           const std::string& colour, int size, const std::string& x, const std::string& y) {
  std::string f = "drawtext=";
  if (!expansion) f += "expansion=none:";
  if (!fontPath.empty()) f += "fontfile=" + escapeDrawtext(fontPath) + ":";
  f += "text=" + escapeDrawtext(text);
  f += ":fontcolor=" + colour;
  f += ":fontsize=" + std::to_string(size < 2 ? 1 : size);
  f += ":x=" + x + ":y=" + y;
  return f;
}

// Any countMode other than "time", including a missing one, counts as a duration.
bool isDurationCountdown(const json& gen) {
  return str(gen, "type") == "countdown" && str(gen, "countMode") != "time";
}

namespace {

// Whole decimal number of 1 to 9 digits, or -1.
int parseSmallInt(const std::string& s) {
  // Nine digits at most keep the value within an int, so the loop needs no overflow check. An
  // empty text gives -1, so "12:" has an invalid minute.
  if (s.empty() || s.size() > 9) return -1;
  int v = 0;
  for (char c : s) {
    if (!isAsciiDigit(c)) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Reads "seconds" as a number or as a text with a leading number, so "90s" gives 90. Missing,
// unreadable or non-finite values give 300, and the rounded result is at least 1.
int64_t durationSeconds(const json& gen) {
  double s = 300;
  if (gen.is_object()) {
    auto it = gen.find("seconds");
    if (it != gen.end() && it->is_number()) {
      s = it->get<double>();
    } else if (it != gen.end() && it->is_string()) {
      std::string t = it->get<std::string>();
      char* end = nullptr;
      double v = std::strtod(t.c_str(), &end);
      if (end != t.c_str()) s = v;
    }
  }
  if (!std::isfinite(s)) s = 300;
  // Clamped before rounding, since llround has no defined result outside the integer range. The
  // limit also keeps the hours fitting the int casts in generatedInputArgs.
  int64_t r = static_cast<int64_t>(std::llround(std::clamp(s, -1e12, 1e12)));
  return std::max<int64_t>(r, 1);
}

}  // namespace

int64_t countdownSeconds(const json& gen, int64_t now, int64_t countdownStart) {
  if (str(gen, "countMode") == "time") {
    std::string t = str(gen, "time");
    int hour = 0, minute = 0;
    if (!t.empty()) {
      size_t colon = t.find(':');
      hour = parseSmallInt(colon == std::string::npos ? t : t.substr(0, colon));
      minute = colon == std::string::npos ? 0 : parseSmallInt(t.substr(colon + 1));
      // One bad part discards both: "25:10" means 00:00, not 00:10.
      if (hour < 0 || hour > 23 || minute < 0 || minute > 59) hour = minute = 0;
    }
    int64_t target = clockTimeOnDayOf(now, hour, minute);
    // A time more than twelve hours past is taken as tomorrow's. At 23:50 a target of 00:10 lies
    // 85200 seconds back, so a day is added and 1200 seconds remain. At 13:00 a target of 12:00
    // stays in the past and gives 0.
    if (target < now - 43200) target += 86400;
    return std::max<int64_t>(0, target - now);
  }
  int64_t s = durationSeconds(gen);
  if (countdownStart == 0) return s;
  return std::max<int64_t>(0, s - (now - countdownStart));
}

Args generatedInputArgs(const json& gen, const std::string& inputName, int width, int height,
                        const FontFiles& fonts, int64_t now, int64_t countdownStart) {
  const json empty = json::object();
  const json& g = gen.is_object() ? gen : empty;
  std::string type = str(g, "type");
  std::string text = str(g, "text");
  const json style = g.contains("style") && g["style"].is_object() ? g["style"] : json::object();
  // The empty fallback marks an unset or invalid style colour, so that "color" is tried next and
  // black comes last.
  std::string bg = ffmpegColor(str(style, "bg"), "");
  if (bg.empty()) bg = ffmpegColor(str(g, "color"), "0x000000");
  std::string fg = ffmpegColor(str(style, "fg"), "0xffffff");
  std::string size = std::to_string(width) + "x" + std::to_string(height);

  std::string graph;
  if (type == "bars") {
    std::string caption = !text.empty() ? text : !inputName.empty() ? inputName : "Tavonel";
    // Positions and font size scale with the picture: 1280x720 gives size 25, x 26 and y 518 less
    // the ascent.
    graph = "smptebars=s=" + size + ":r=5," +
            drawtextFilter(fonts.semiBold, caption, false, "0xffffff@0.9", roundHalfAway(height * 0.035),
                           std::to_string(roundHalfAway(width * 0.02)),
                           std::to_string(roundHalfAway(height * 0.72)) + "-ascent");
  } else {
    graph = "color=c=" + bg + ":s=" + size + ":r=5";
    if (type == "clock" || type == "countdown") {
      std::string shown;
      bool expansion = true;
      if (type == "clock") {
        shown = "%{localtime:%T}";
      } else if (isDurationCountdown(g) && countdownStart == 0) {
        // A duration countdown that has not started is drawn as fixed text with expansion off, so
        // it stands still: 300 seconds show as "05:00".
        int64_t s = countdownSeconds(g, now, 0);
        char buf[64];
        if (s >= 3600)
          std::snprintf(buf, sizeof buf, "%d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                        static_cast<int>(s % 60));
        else
          std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
        shown = buf;
        expansion = false;
      } else {
        // n is the time left when these arguments are built, and t is the graph's own clock from
        // 0, so the filter counts down by itself. Arguments kept for a later start would therefore
        // show too much time.
        int64_t n = countdownSeconds(g, now, countdownStart);
        std::string r = "max(0,ceil(" + std::to_string(n) + "-t))";
        shown = "%{eif:mod(trunc(" + r + "/60),60):d:2}:%{eif:mod(" + r + ",60):d:2}";
        // Whether hours are shown is decided once, from n. With n at 3725 the display starts at
        // "1:02:05" and keeps a "0:" in front during the last hour.
        if (n >= 3600) shown = "%{eif:trunc(" + r + "/3600):d}:" + shown;
      }
      graph += "," + drawtextFilter(fonts.bold, shown, expansion, fg, roundHalfAway(height * 0.22), "(w-tw)/2",
                                    text.empty() ? "(h-th)/2" : "h*0.56-th/2");
      if (!text.empty())
        graph += "," + drawtextFilter(fonts.regular, text, false, fg + "@0.8", roundHalfAway(height * 0.06),
                                      "(w-tw)/2", "h*0.3-th/2");
    }
  }
  // "-re" reads the generator at its frame rate; without it, frames would come as fast as they can
  // be made.
  return {"-re", "-f", "lavfi", "-i", graph};
}

// ---- screens and windows -----------------------------------------------------------------------

int64_t sourceIdNumber(const std::string& id, const std::string& prefix) {
  std::string p = prefix + ":";
  if (!startsWith(id, p) || id.size() == p.size() || !isAsciiDigit(id[p.size()])) return -1;
  int64_t v = 0;
  for (size_t i = p.size(); i < id.size() && isAsciiDigit(id[i]); ++i) {
    int d = id[i] - '0';
    // Checked before multiplying, so a number too long for int64_t saturates instead of
    // overflowing. Digits are read up to the first other character, so "window:12:0" gives 12.
    if (v > (INT64_MAX - d) / 10) return INT64_MAX;
    v = v * 10 + d;
  }
  return v;
}

Args screenCaptureArgs(const std::string& display, int x, int y, int width, int height, int rate) {
  rate = std::clamp(rate, 1, 60);
  Args a{"-f", "x11grab", "-framerate", std::to_string(rate), "-draw_mouse", "1"};
  if (width > 0 && height > 0) a.insert(a.end(), {"-video_size", std::to_string(width) + "x" + std::to_string(height)});
  a.insert(a.end(), {"-i", display + "+" + std::to_string(std::max(x, 0)) + "," + std::to_string(std::max(y, 0))});
  return a;
}

Args windowCaptureArgs(const std::string& display, uint64_t window, int rate, bool /*fallback*/) {
  rate = std::clamp(rate, 1, 60);
  return {"-f", "x11grab", "-framerate", std::to_string(rate), "-draw_mouse", "1",
          "-window_id", std::to_string(window), "-i", display};
}

Args screenInputArgs(const json& settings, const std::vector<ScreenArea>& screens, const std::string& display,
                     int rate) {
  int64_t k = sourceIdNumber(str(settings, "sourceId"), "screen");
  if (k < 0 || k >= static_cast<int64_t>(screens.size())) return {};
  const ScreenArea& a = screens[static_cast<size_t>(k)];
  // An area without a size is refused here, because screenCaptureArgs would leave out
  // "-video_size" and grab the whole screen.
  if (a.width <= 0 || a.height <= 0) return {};
  return screenCaptureArgs(display, a.x, a.y, a.width, a.height, rate);
}

Args windowInputArgs(const json& settings, const std::string& display, int rate, bool fallback) {
  int64_t id = sourceIdNumber(str(settings, "sourceId"), "window");
  // Rejects window 0 as well as the -1 of an unreadable id.
  if (id <= 0) return {};
  return windowCaptureArgs(display, static_cast<uint64_t>(id), rate, fallback);
}

// ---- network inputs ----------------------------------------------------------------------------

double jsonNumOrText(const json& value, const std::string& key, double fallback) {
  if (!value.is_object()) return fallback;
  auto it = value.find(key);
  if (it == value.end()) return fallback;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    std::string t = it->get<std::string>();
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    // strtod leaves end at the start when it finds no number; otherwise trailing text is ignored,
    // so "200ms" reads as 200.
    return end == t.c_str() ? fallback : v;
  }
  return fallback;
}

std::string urlEncodeComponent(const std::string& text) { return formEncode(text, "*-._"); }

std::string srtInputUrl(const json& srt) {
  bool listener = str(srt, "mode") == "listener";
  std::string host = str(srt, "host");
  if (listener && host.empty()) host = "0.0.0.0";
  double latency = jsonNumOrText(srt, "latency", 0);
  // A zero, missing or non-finite latency becomes 200. The setting is in milliseconds and FFmpeg's
  // srt option in microseconds, so 200 is written as 200000.
  if (latency == 0 || !std::isfinite(latency)) latency = 200;
  double port = jsonNumOrText(srt, "port", 0);
  if (!std::isfinite(port)) port = 0;
  // Port 0 stands for unset and becomes 9000. The clamp comes before the cast, which is undefined
  // for a double outside the integer range.
  long long portNum = port == 0 ? 9000 : static_cast<long long>(std::clamp(port, -1e15, 1e15));
  std::string q = std::string("mode=") + (listener ? "listener" : "caller") +
                  "&transtype=live&latency=" + std::to_string(std::llround(std::clamp(latency * 1000, -1e15, 1e15)));
  std::string streamid = str(srt, "streamid");
  // Encoded so that an "&" or "=" in the value cannot end the option or begin another one.
  if (!streamid.empty()) q += "&streamid=" + urlEncodeComponent(streamid);
  std::string pass = str(srt, "passphrase");
  if (!pass.empty()) q += "&passphrase=" + urlEncodeComponent(pass);
  return "srt://" + host + ":" + std::to_string(portNum) + "?" + q;
}

Args networkInputArgs(const std::string& address, const json& settings, bool mayListen) {
  std::string url = trimSpace(address);
  std::string buffer = str(settings, "netBuffer");
  std::string low = lowerAscii(url);
  // The same figure serves two options with different units: "-probesize" counts bytes and
  // "-analyzeduration" microseconds. The default is thus 1000000 bytes or one second, whichever is
  // reached first.
  std::string probe = buffer == "low" ? "500000" : buffer == "smooth" ? "5000000" : "1000000";
  Args a;
  if (buffer != "smooth") a.insert(a.end(), {"-flags", "low_delay"});
  a.insert(a.end(), {"-probesize", probe, "-analyzeduration", probe});
  if (buffer == "smooth") a.insert(a.end(), {"-rtbufsize", "64M", "-thread_queue_size", "1024"});
  // Listening needs both the caller's permission and the setting, and applies to RTMP addresses
  // only.
  if (mayListen && boolOr(settings, "listen", false) &&
      (startsWith(low, "rtmp:") || startsWith(low, "rtmps:")))
    a.insert(a.end(), {"-listen", "1"});
  if (startsWith(low, "rtsp:")) a.insert(a.end(), {"-rtsp_transport", "tcp"});
  a.insert(a.end(), {"-i", url});
  return a;
}

namespace {

// Position of the first "://" when what precedes it is a valid scheme, else npos.
size_t schemeEnd(const std::string& t) {
  size_t p = t.find("://");
  if (p == std::string::npos || p == 0 || !isLetter(t[0])) return std::string::npos;
  for (size_t i = 1; i < p; ++i) {
    char c = t[i];
    if (!(isLetter(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.')) return std::string::npos;
  }
  return p;
}

}  // namespace

bool hasUrlScheme(const std::string& text) { return text.size() >= 3 && schemeEnd(text) != std::string::npos; }

bool isMediaFileUrl(const std::string& url) {
  std::string low = lowerAscii(url);
  if (!startsWith(low, "http://") && !startsWith(low, "https://")) return false;
  // Query and fragment go first, so that a file name inside a parameter does not count as the
  // extension.
  low = low.substr(0, low.find_first_of("?#"));
  size_t dbl = low.find("//");
  // The search starts after the "//" of the scheme, so the host is skipped; a URL without a path
  // is rejected even if its host ends like a file name.
  size_t slash = low.find('/', dbl + 2);
  if (slash == std::string::npos) return false;
  std::string path = low.substr(slash);
  size_t dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a folder: "/v1.2/live" has no extension.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  static const char* exts[] = {".mp4", ".m4v", ".mov", ".mkv", ".webm", ".avi", ".wmv", ".flv",  ".mpg",
                               ".mpeg", ".mxf", ".mp3", ".m4a", ".aac", ".wav", ".ogg", ".opus", ".flac"};
  std::string ext = path.substr(dot);
  for (auto* e : exts)
    if (ext == e) return true;
  return false;
}

// Drops the scheme when it is valid, then everything from the first "/" or "?". The port stays:
// "cam1:9000?mode=caller" gives "cam1:9000".
std::string urlHostLabel(const std::string& text) {
  std::string t = trimSpace(text);
  if (t.size() > 2) {
    size_t p = schemeEnd(t);
    if (p != std::string::npos) t = t.substr(p + 3);
  }
  return t.substr(0, t.find_first_of("/?"));
}

}  // namespace tavonel::platform
