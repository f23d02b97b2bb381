#pragma once
// The renderer: one headless browser, one page per view, every view's newest picture handed out as a
// shared texture, and the JSON lines of the main program carried out on one thread (the browser thread).
//
// Views: the fixed views "program", "preview", "editor", "thumbs", "library", "bible" and the layer views
// "lay0" to "lay2" live as long as the renderer and load the host page; a web view "web:<id>" lives from
// "web-open" to "web-close". The program view has a second page of its own that draws the rows of its
// crawls (kBandView). Pages of our own (the host page and "app" pages) come from the host page's
// folder under kAppOrigin; a page may load a local file only when "media-allow" lists it, through
// kAppOrigin + "/media/" + the percent-encoded path (or a file:// address in a web view).
//
// Threads: the browser thread runs every command and DevTools message in order; a reader thread parses
// the DevTools pipe; picture workers decode the browser's PNG frames into textures. Event lines are
// written whole from any of them (EventOut).
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "gfx/events.h"
#include "gfx/options.h"

namespace gfx {

inline constexpr const char* kAppOrigin = "https://qhmedia.invalid";
inline constexpr const char* kFixedViews[] = {"program", "preview", "editor", "thumbs", "library",
                                              "bible",   "lay0",    "lay1",   "lay2"};
// The person segmenter's page: a view of its own that draws nothing, made for the first "bg-seg" posted to
// the program view; "bg-seg" and "bg-forget" posted to the program view go to it. Its masks come out as the
// page's "bgmask" events.
inline constexpr const char* kSegmentationView = "seg";
inline constexpr const char* kSegmentationPage = "segmenter.html";
bool isSegmentationMessage(const nlohmann::json& msg);
// The program view's band page: the program page loaded a second time and told everything it is, showing
// only the rows where its crawls run. The browser then redraws and copies a strip at the view rate
// instead of the whole picture; its rows are laid over the program page's pictures, whose own crawls
// are hidden and held meanwhile. Nothing the main program knows: its texts other than its own are
// dropped.
inline constexpr const char* kBandView = "program~band";
// A band is used only while it takes at most this share of the program view's rows: a taller one saves
// little and would cost a second page drawing much of the picture.
inline constexpr int kBandShareMax = 3;  // a third
// The rows a page said it shows ("Y H" of "tavonel:band" and "tavonel:band-ready"), or nothing for a
// text that is not two whole numbers.
std::optional<std::pair<int, int>> bandRows(const std::string& text);
// The rows of a texture of `height` rows laid over from a band picture: the band's rows that lie in it.
struct Rows {
  int from = 0, count = 0;
};
Rows bandOverlap(int bandY, int bandH, int height);

// The event a page's console text becomes: a "tavonel:" message of the page's vocabulary, or a "log" line.
// Web views (outside pages) may only send "tavonel:call "; their other texts are log lines. Nothing for
// an empty text.
std::optional<nlohmann::json> consoleEvent(const std::string& view, bool webView, const std::string& text);
// Whether a screencast picture (its `metadata`) was drawn before a still asked at `stillAsked` (seconds
// of the monotonic clock, 0: none): the browser may send such a picture after the still's answer.
bool drawnBeforeStill(const nlohmann::json& metadata, double stillAsked);
// A page's silent sound block is sent as "-" and its length in frames (at most kSilentFramesMax); 0 for
// anything else.
inline constexpr int kSilentFramesMax = 16384;
int silentFrames(const std::string& payload);
// The browser's modifier flags (Alt 1, Ctrl 2, Shift 8) and held buttons (left 1, right 2, middle 4) of
// an "input" command's "mods".
int browserModifiers(uint32_t mods);
int browserButtons(uint32_t mods);
// The DOM's names of a key an "input" command's "vk" gives (KeyboardEvent.key and .code): pages that
// listen for "Enter" or "ArrowDown" by name see them. Empty names for a code outside the forwarded keys.
struct DomKey {
  std::string key, code;
};
DomKey domKeyOf(int64_t vk, bool shift);
// The clamped size of a "web-open" (1920 x 1080 when missing).
std::pair<int, int> webViewSize(const nlohmann::json& command);
// The address a "web-open" loads, or the sentence it is refused with. A program page ("app") is
// named with its link after a "#": the link goes to `link` (percent-decoded), never into the address,
// which the browser keeps in its profile's history and sessions.
std::optional<std::string> webViewAddress(const nlohmann::json& command, std::string& refusal,
                                          std::string* link = nullptr);
// The script that hands a program page its link before the page's own scripts run: window.tavonelLink
// is the link's JSON object ({} when it is none).
std::string pageLinkScript(const std::string& link);
std::string percentDecode(const std::string& s);
std::string percentEncode(const std::string& s);

class Renderer {
 public:
  Renderer(Options options, EventOut& out);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Starts the browser and runs until "quit" or the end of input; gives the exit code.
  int run();
  // From the command reader thread: one command line, and the end of input (which counts as "quit").
  void commandLine(const std::string& line);
  void inputEnded();

  struct State;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace gfx
