#pragma once
// FFmpeg input arguments for media files, generated sources, screens, windows and network streams.
//
// Every builder returns one vector element per argument (graphs, URLs and device names unquoted); the
// vector is the "input" of the engine's "source_open" and reaches ffmpeg as its argv, never a shell.
// Local files go to ffmpeg as "file:" + absolute path behind "-protocol_whitelist file" (web media files
// allow http,https,tcp,tls,crypto), so a name can never be taken for an option or another protocol.
// Generated sources are built from a fixed set of generators with checked colours and numbers only;
// every caption and font path is escaped for drawtext.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/helpers.h"

namespace tavonel::platform {

using Args = std::vector<std::string>;

// "-protocol_whitelist", the protocols, "-i" and the ffmpeg name of a local file or http(s) media URL.
Args mediaSourceArgs(const std::string& pathOrUrl);

// The clip fields of a media input that its arguments depend on.
struct MediaClip {
  std::string path;     // the media file (or an http/https media-file URL)
  bool loop = true;
  double trimIn = 0;    // Mark In, seconds from the file's start; 0 = not set
  double trimOut = 0;   // Mark Out; 0 = not set
  double speed = 1.0;   // below 0.999 plays slower; there is no fast motion
};
// Reads "loop" (default true), "trimIn", "trimOut" (negative reads as 0) and "speed" of the settings.
MediaClip mediaClipFromSettings(const nlohmann::json& settings, const std::string& path);
// Arguments of a media file started at `position` seconds inside the trimmed span.
Args fileInputArgs(const MediaClip& clip, double position);
// Seconds as ffmpeg gets them: "%.3f" without trailing zeros ("12.5", "3", "0").
std::string secondsText(double seconds);

// Font files of the generated sources ("/" separators; empty when none was found).
struct FontFiles {
  std::string bold, semiBold, regular;
};
// The first existing file of each font in the system folder, then in the program's own fonts folder.
FontFiles findFontFiles(const std::string& systemFolder, const std::string& programFolder);
// The system fonts folder generated sources look in first.
std::string systemFontsFolder();

// Arguments of a generated source ("gen" settings: color, bars, clock, countdown) at width x height.
// now and countdownStart are seconds since 1970 (countdownStart 0 = not started).
Args generatedInputArgs(const nlohmann::json& gen, const std::string& inputName, int width, int height,
                        const FontFiles& fonts, int64_t now, int64_t countdownStart);
bool isDurationCountdown(const nlohmann::json& gen);
// Seconds left on a countdown at `now`.
int64_t countdownSeconds(const nlohmann::json& gen, int64_t now, int64_t countdownStart);
// "0x" + six lower-case hex digits from "#abc", "aabbcc" ...; `fallback` for anything else.
std::string ffmpegColor(const std::string& text, const std::string& fallback);
// Escapes a text for a drawtext option inside a filter graph (both levels).
std::string escapeDrawtext(const std::string& text);
std::string drawtextFilter(const std::string& fontPath, const std::string& text, bool expansion,
                           const std::string& colour, int size, const std::string& x, const std::string& y);

// The number after "<prefix>:" of a source id ("screen:2", "window:132456"), or -1.
int64_t sourceIdNumber(const std::string& id, const std::string& prefix);
// A screen area captured with x11grab on `display` (":0"); rate clamped to 1..60. A width or height
// of 0 or less captures the whole screen.
Args screenCaptureArgs(const std::string& display, int x, int y, int width, int height, int rate);
// One window by its X window id. The fallback flag is kept for callers; X11 has one grabber for both.
Args windowCaptureArgs(const std::string& display, uint64_t window, int rate, bool fallback);

// A screen of the screen list as the add-input page showed it (virtual-desktop pixels).
struct ScreenArea {
  int x = 0, y = 0, width = 0, height = 0;
};
// A "screen" or "window" input from its "sourceId": "screen:k" captures entry k of the same sorted
// screen list the operator picked from (so the captured monitor is the one whose thumbnail was shown),
// "window:N" the X window N. Empty when the id does not name one; callers then open nothing.
Args screenInputArgs(const nlohmann::json& settings, const std::vector<ScreenArea>& screens,
                     const std::string& display, int rate);
Args windowInputArgs(const nlohmann::json& settings, const std::string& display, int rate, bool fallback);

// Network inputs: SRT (caller or listener), RTMP (also listening), RTSP over TCP and other URLs. The
// address is the input's own: an "srt" object's (srtInputUrl) or a "url" text. The settings give the
// buffer ("netBuffer") and, where the input may listen, "listen" for an RTMP address.
Args networkInputArgs(const std::string& address, const nlohmann::json& settings, bool mayListen);
std::string srtInputUrl(const nlohmann::json& srt);
double jsonNumOrText(const nlohmann::json& value, const std::string& key, double fallback);
std::string urlEncodeComponent(const std::string& text);
bool hasUrlScheme(const std::string& text);
bool isMediaFileUrl(const std::string& url);
std::string urlHostLabel(const std::string& text);

using tavonel::trimSpace;

}  // namespace tavonel::platform
