// The renderer's own steps: the small readings of the main program's commands and the pages' texts, and
// the browser thread: the browser started, its views made, and the commands, messages and pictures
// carried out in turn until the end.
#include "gfx/renderer.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "gfx/browser.h"
#include "gfx/devtools.h"
#include "gfx/page_scripts.h"
#include "gfx/picture.h"
#include "gfx/renderer_state.h"
#include "sys/base64.h"
#include "sys/process.h"

namespace gfx {

std::string clip(std::string s) {
  if (s.size() > kLogLineMax) {
    s.resize(kLogLineMax);
    s += "…";
  }
  return s;
}

std::string contentType(const std::string& name) {
  auto dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::map<std::string, std::string> types = {
      {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"}, {"js", "text/javascript"},
      {"css", "text/css"}, {"json", "application/json"}, {"png", "image/png"}, {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"}, {"gif", "image/gif"}, {"webp", "image/webp"}, {"svg", "image/svg+xml"},
      {"wasm", "application/wasm"}, {"woff2", "font/woff2"}, {"woff", "font/woff"}, {"ttf", "font/ttf"}, {"otf", "font/otf"},
      {"wav", "audio/wav"}, {"mp3", "audio/mpeg"}, {"ogg", "audio/ogg"}, {"mp4", "video/mp4"},
      {"webm", "video/webm"}, {"mov", "video/quicktime"}};
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

bool readWhole(const std::string& path, std::string& out) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kServedFileMax || !std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(static_cast<size_t>(size), '\0');
  f.read(out.data(), static_cast<std::streamsize>(size));
  return static_cast<size_t>(f.gcount()) == size;
}

bool drawnBeforeStill(const json& metadata, double stillAsked) {
  const auto t = metadata.find("monotonicTimestamp");
  if (stillAsked <= 0 || t == metadata.end() || !t->is_number()) return false;
  // A stamp far from the still's time is on another clock than ours: it tells nothing.
  const double drawn = t->get<double>();
  return drawn < stillAsked && drawn > stillAsked - 30;
}

bool isBase64Text(const std::string& s) {
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '+' || c == '/' || c == '=')) return false;
  return true;
}

int silentFrames(const std::string& payload) {
  if (payload.size() < 2 || payload.size() > 6 || payload[0] != '-') return 0;
  int n = 0;
  for (size_t i = 1; i < payload.size(); ++i) {
    if (payload[i] < '0' || payload[i] > '9') return 0;
    n = n * 10 + (payload[i] - '0');
  }
  return n <= kSilentFramesMax ? n : 0;
}

std::string utf8Of(uint32_t cp) {
  std::string o;
  if (cp < 0x80) o += static_cast<char>(cp);
  else if (cp < 0x800) o += static_cast<char>(0xC0 | (cp >> 6)), o += static_cast<char>(0x80 | (cp & 63));
  else {
    o += static_cast<char>(0xE0 | (cp >> 12));
    o += static_cast<char>(0x80 | ((cp >> 6) & 63));
    o += static_cast<char>(0x80 | (cp & 63));
  }
  return o;
}

std::string percentDecode(const std::string& s) {
  std::string o;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      o += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      o += s[i];
    }
  }
  return o;
}

std::string percentEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string o;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/' || c == '~') o += static_cast<char>(c);
    else o += '%', o += hex[c >> 4], o += hex[c & 15];
  }
  return o;
}

std::optional<json> consoleEvent(const std::string& view, bool webView, const std::string& text) {
  if (text.empty()) return std::nullopt;
  auto logLine = [&] { return json{{"event", "log"}, {"line", clip(view + ": " + text)}}; };
  if (text.rfind("tavonel:", 0) != 0) return logLine();
  std::string rest = text.substr(8);
  auto sp = rest.find(' ');
  std::string word = rest.substr(0, sp), arg = sp == std::string::npos ? "" : rest.substr(sp + 1);
  if (webView && word != "call") return logLine();
  if (word == "ready") return json{{"event", "ready"}, {"view", view}};
  if (word == "bg") {
    auto bar = arg.find('|');
    return json{{"event", "bg"}, {"view", view}, {"bg", arg.substr(0, bar)},
                {"why", bar == std::string::npos ? "" : arg.substr(bar + 1)}};
  }
  if (word == "tilebg") {
    auto s2 = arg.find(' ');
    std::string tile = arg.substr(0, s2);
    if (tile.empty() || tile.find_first_not_of("0123456789") != std::string::npos || tile.size() > 9) return logLine();
    return json{{"event", "tilebg"}, {"view", view}, {"tile", std::stoi(tile)},
                {"bg", s2 == std::string::npos ? "" : arg.substr(s2 + 1)}};
  }
  if (word == "off") return json{{"event", "off"}, {"view", view}, {"id", arg}};
  if (word == "settled") return json{{"event", "settled"}, {"view", view}};
  static const std::map<std::string, std::string> dataEvents = {
      {"biblepages", "pages"}, {"boxes", "boxes"}, {"pgfx", "pgfx"},
      {"bgmask", "bgmask"},    {"pcap", "pcap"},   {"call", "call"}};
  auto it = dataEvents.find(word);
  if (it == dataEvents.end()) return logLine();
  json data = json::parse(arg, nullptr, false);
  if (data.is_discarded() || (word == "pgfx" && !data.is_object())) return logLine();
  return json{{"event", it->second}, {"view", view}, {"data", std::move(data)}};
}

bool isSegmentationMessage(const json& msg) {
  if (!msg.is_object()) return false;
  const std::string type = str(msg, "type");
  return type == "bg-seg" || type == "bg-forget";
}

int browserModifiers(uint32_t mods) {
  int m = 0;
  if (mods & 8) m |= 1;  // Alt
  if (mods & 4) m |= 2;  // Ctrl
  if (mods & 2) m |= 8;  // Shift
  return m;
}

DomKey domKeyOf(int64_t vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') {
    const char letter = static_cast<char>(shift ? vk : vk - 'A' + 'a');
    return {std::string(1, letter), "Key" + std::string(1, static_cast<char>(vk))};
  }
  static const struct {
    int64_t vk;
    const char* name;
  } named[] = {{8, "Backspace"}, {9, "Tab"},         {13, "Enter"},     {46, "Delete"},  {37, "ArrowLeft"},
               {38, "ArrowUp"},  {39, "ArrowRight"}, {40, "ArrowDown"}, {36, "Home"},    {35, "End"},
               {33, "PageUp"},   {34, "PageDown"},   {116, "F5"}};
  for (const auto& n : named)
    if (n.vk == vk) return {n.name, n.name};
  return {};
}

int browserButtons(uint32_t mods) {
  int b = 0;
  if (mods & 16) b |= 1;
  if (mods & 64) b |= 2;
  if (mods & 32) b |= 4;
  return b;
}

std::pair<int, int> webViewSize(const json& c) {
  int w = static_cast<int>(std::clamp<int64_t>(num(c, "width", 1920), kMinWidth, kMaxWidth));
  int h = static_cast<int>(std::clamp<int64_t>(num(c, "height", 1080), kMinHeight, kMaxHeight));
  return {w, h};
}

std::string pageLinkScript(const std::string& link) {
  json value = json::parse(link, nullptr, false);
  if (!value.is_object()) value = json::object();
  // ASCII only, so no character of the link can end the statement early.
  return "window.tavonelLink = " + value.dump(-1, ' ', true, json::error_handler_t::replace) + ";";
}

std::optional<std::string> webViewAddress(const json& c, std::string& refusal, std::string* link) {
  std::string url = str(c, "url");
  if (str(c, "id").empty() || url.empty()) {
    refusal = "a web view needs an id and an address";
    return std::nullopt;
  }
  if (flag(c, "app", false)) {
    std::string name = url.substr(0, url.find('#'));
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
        name.find('\\') != std::string::npos) {
      refusal = "the page name \"" + clip(name) + "\" is not a page of the program";
      return std::nullopt;
    }
    if (link) *link = url.size() > name.size() + 1 ? percentDecode(url.substr(name.size() + 1)) : std::string();
    return std::string(kAppOrigin) + "/app/" + percentEncode(name);
  }
  auto lower = url.substr(0, 8);
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.rfind("file://", 0) == 0 ||
      url == "about:blank")
    return url;
  refusal = "only web addresses open in a web view, not \"" + clip(url.substr(0, 60)) + "\"";
  return std::nullopt;
}


Renderer::Renderer(Options options, EventOut& out) : s_(std::make_unique<State>(std::move(options), out)) {}

Renderer::~Renderer() {
  {
    std::lock_guard lk(s_->jmu);
    s_->jobsEnd = true;
  }
  s_->jcv.notify_all();
  for (auto& w : s_->workers)
    if (w.joinable()) w.join();
}

void Renderer::commandLine(const std::string& line) {
  json c = json::parse(line, nullptr, false);
  if (!c.is_object()) return;
  s_->post([s = s_.get(), c = std::move(c)] { s->command(c); });
}

void Renderer::inputEnded() {
  s_->post([s = s_.get()] { s->command({{"cmd", "quit"}}); });
}

int Renderer::run() {
  State& s = *s_;
  // Earlier versions opened the program pages that need a token with it in their address, which the
  // browser kept in the profile: what it kept goes before the browser starts.
  if (!s.opt.cache.empty()) {
    const std::string origin = kAppOrigin;
    std::vector<std::string> left;
    const std::vector<std::string> forgotten = forgetPageLinks(s.opt.cache, origin.substr(origin.find("://") + 3) + "/app/", &left);
    if (!forgotten.empty()) {
      std::string names;
      for (const std::string& f : forgotten) names += (names.empty() ? "" : ", ") + f;
      s.out.log("removed " + std::to_string(forgotten.size()) +
                " file(s) of the browser profile that kept a program page's link: " + names);
    }
    for (const std::string& f : left) s.out.log("warning: " + f + " of the browser profile keeps a program page's link and could not be removed");
  }
  auto b = startBrowser(s.opt.cache, s.opt.log);
  if (!b) {
    s.out.log("the browser could not start: " + b.error);
    return 1;
  }
  s.browser = std::move(*b);
  if (s.browser.sandboxOff)
    s.out.log("warning: running as root, so the browser runs without its sandbox (it refuses it as root)");
  s.dev = std::make_unique<DevTools>(
      s.browser.toBrowser, s.browser.fromBrowser,
      [&s](json&& m) { s.post([&s, m = std::move(m)]() mutable { s.message(m); }); },
      [&s] { s.post([&s] { s.browserGone = true; }); });
  // The browser copies out every picture its page draws (sixty a second for a moving page, whether we
  // take them or not), but it packs and sends one only for each acknowledgement, and that one is the
  // next it copies out. So the acknowledgements keep the view rate: every picture sent is one Program
  // uses, as new as the browser can make it, and none is packed, sent and decoded to be thrown away. Views
  // that rest are held to their own rate (paceAcknowledgements).
  s.dev->acknowledgeFramesOnArrival(s.opt.fps);
  s.dev->start();
  // The program's own pages (the phone receiver page) talk to its servers on this PC; the browser asks
  // for that as a permission nobody is there to give. Only the program's origin gets it, never the
  // outside pages of web inputs.
  s.call("Browser.grantPermissions",
         {{"permissions", json::array({"localNetworkAccess", "localNetwork", "loopbackNetwork"})}, {"origin", kAppOrigin}},
         {}, [&s](const json& m) {
           if (m.contains("error")) s.out.log("the program's pages may not reach this PC's servers: " + clip(m["error"].dump()));
         });
  // As many workers as the cores this process may use (it may be pinned to a few), two at the least so
  // one slow picture does not hold up the next.
  const int n = std::clamp(sys::usableProcessors(), 2, 3);
  for (int i = 0; i < n; ++i) s.workers.emplace_back([&s] { s.worker(); });

  for (auto* name : kFixedViews)
    s.createView(name, false,
                 std::string(kAppOrigin) + "/app/" + percentEncode(s.pageFile) + "?view=" + name, s.opt.width,
                 s.opt.height);
  s.createView(kBandView, false, std::string(kAppOrigin) + "/app/" + percentEncode(s.pageFile) + "?view=program&band=1",
               s.opt.width, s.opt.height);

  while (!s.finished) {
    std::deque<std::function<void()>> batch;
    {
      std::unique_lock lk(s.mu);
      auto now = Clock::now();
      s.cv.wait_until(lk, s.nextWake(now), [&] { return !s.tasks.empty(); });
      batch.swap(s.tasks);
    }
    for (auto& f : batch) f();
    auto now = Clock::now();
    if (!s.quitting) s.pumpFrames(now);
    for (auto& [name, v] : s.views)
      if (v.dropped > 0 && now - v.dropReported > std::chrono::seconds(1)) {
        s.out.log(name + ": " + std::to_string(v.dropped) + " page messages dropped (the page writes too many)");
        v.dropped = 0;
        v.dropReported = now;
      }
    if (s.browserGone || (s.browser.process && s.browser.process->poll())) {
      if (!s.quitting) {
        s.out.log("the browser stopped unexpectedly");
        s.exitCode = 1;
      }
      s.finished = true;
    } else if (s.quitting && now > s.quitDeadline) {
      s.finished = true;
    }
  }
  // Whatever the browser left running goes with its process group.
  if (s.browser.process) {
    int pid = s.browser.process->pid();
    if (!s.browser.process->waitFor(std::chrono::milliseconds(s.quitting ? 2000 : 0))) s.browser.process->kill();
    s.browser.process->wait();
    ::kill(-pid, SIGKILL);  // helpers of the browser that share its group and outlived it
  }
  s.dev.reset();
  s.views.clear();
  if (s.browser.ownProfile) {
    std::error_code ec;
    std::filesystem::remove_all(s.browser.profile, ec);
  }
  return s.exitCode;
}

}  // namespace gfx

