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
#include "sys/base64.h"
#include "sys/process.h"

namespace gfx {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kLogLineMax = 4000;
constexpr size_t kServedFileMax = 64u << 20;
constexpr size_t kAudioPayloadMax = 1u << 20;
constexpr size_t kCallAudioKeep = 192000;
constexpr double kConsoleRate = 100;   // console-made events a view may send per second
constexpr double kConsoleBurst = 200;  // and at most this many at once
constexpr auto kQuitWait = std::chrono::seconds(5);
constexpr size_t kHeldSegmentationPosts = 32;
constexpr double kRestingRate = 1;  // pictures a second of a view that is not shown
// Textures of the program view: its pictures go to the engine as they come, and a few are always on
// their way there or held by it; an engine killed mid-show takes as many with it, which come back only
// after the pool's stale time. Room for both, so the graphics on air are back with the next engine.
constexpr size_t kProgramPictures = 12;
// A view's picture may come this fraction of its period after the last, so one that comes a touch early
// is not held back a whole period.
constexpr double kEarly = 0.8;
// A shown view's pictures go on at least this fraction of its period apart. The browser sends them about
// a period apart, but two may come together after a late one; the engine lays one over Program each tick
// and keeps two waiting, so a third within a tick would be thrown away there: the motion would jump
// instead of giving way evenly.
constexpr double kSpacing = 0.5;

std::string str(const json& j, const char* key, const std::string& def = {}) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : def;
}
int64_t num(const json& j, const char* key, int64_t def = 0) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return def;
  return it->is_number_float() ? static_cast<int64_t>(it->get<double>()) : it->get<int64_t>();
}
bool flag(const json& j, const char* key, bool def) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() ? it->get<bool>() : def;
}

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

bool isBase64Text(const std::string& s) {
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '+' || c == '/' || c == '=')) return false;
  return true;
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

}  // namespace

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

// RGBA pixels of straight alpha to premultiplied, as every texture handed out holds them.
void premultiply(uint8_t* px, size_t count) {
  for (size_t i = 0; i < count; ++i, px += 4) {
    const unsigned a = px[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>((px[c] * a + 127) / 255);
  }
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

std::optional<std::string> webViewAddress(const json& c, std::string& refusal) {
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
    std::string frag = url.size() > name.size() ? url.substr(name.size()) : "";
    return std::string(kAppOrigin) + "/app/" + percentEncode(name) + frag;
  }
  auto lower = url.substr(0, 8);
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.rfind("file://", 0) == 0 ||
      url == "about:blank")
    return url;
  refusal = "only web addresses open in a web view, not \"" + clip(url.substr(0, 60)) + "\"";
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------

struct Renderer::State {
  struct View {
    std::string name;
    bool web = false;
    std::string url;
    int width = 0, height = 0;
    bool visible = true;
    std::string target, session;
    bool closing = false;
    std::string pending;  // newest undecoded frame (base64 PNG)
    // The newest frame is a picture of the settled page: its PNG holds straight alpha, where the
    // screencast's frames hold premultiplied values, so it is premultiplied when decoded.
    bool pendingStill = false;
    int decoding = 0;          // pictures of this view at the workers
    uint64_t dispatched = 0;   // sequence of the newest picture sent to a worker
    uint64_t announced = 0;    // sequence of the newest picture handed out (or dropped, in its turn)
    // Pictures decoded ahead of an older one still at a worker: handed out once that one is (null for a
    // picture that could not be decoded).
    std::map<uint64_t, std::shared_ptr<sys::SharedTexture>> early;
    Clock::time_point nextDue{};
    // A picture that found every texture still held is tried again from then on, not at once.
    Clock::time_point retryAt{};
    Clock::time_point lastSent{};  // when a shown view's last picture went to a worker
    std::shared_ptr<sys::SharedTexture> last;
    std::shared_ptr<TexturePool> pool = std::make_shared<TexturePool>();
    std::vector<std::function<void(View&)>> waiting;  // commands that came before the page was set up
    bool loading = false;                              // set up and told to load its page
    double tokens = kConsoleBurst;
    Clock::time_point tokenTime = Clock::now();
    int64_t dropped = 0;
    Clock::time_point dropReported{};
    bool stillAsked = false;  // a picture of the settled page is on its way
    bool stillAgain = false;  // the page settled again while it was on its way
    // The screencast of a moving page behind a view that rests is stopped until the view's next picture
    // is due (restCast). The first picture after a start is the one every screencast sends as it starts:
    // it shows the page as it is, not that the page moves.
    bool castStopped = false;
    bool castStarting = false;
    // A page that draws nothing (the segmentation page): no screencast, and what is posted to it waits
    // until its page says it is ready, since it would otherwise reach the blank page before it.
    bool pictures = true;
    bool pageReady = false;
    std::deque<std::string> held;
  };
  struct Job {
    std::string view;
    std::shared_ptr<TexturePool> pool;
    std::string data;
    uint64_t sequence = 0;
    bool still = false;  // a picture of the settled page (straight alpha)
  };
  // Several pictures of one view are decoded at once, so a view keeps its rate while a worker waits for
  // a core; they are handed out in the order the browser drew them.
  static constexpr int kDecodesPerView = 3;

  Options opt;
  EventOut& out;
  std::string pageFolder, pageFile;

  // Browser thread queue.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;

  // Picture workers.
  std::mutex jmu;
  std::condition_variable jcv;
  std::deque<Job> jobs;
  bool jobsEnd = false;
  std::vector<std::thread> workers;

  Browser browser;
  std::unique_ptr<DevTools> dev;
  std::map<int, std::function<void(const json&)>> replies;
  std::map<std::string, View> views;
  std::map<std::string, std::string> sessions;  // DevTools session -> view name
  std::set<std::string> allowed;
  std::map<std::string, std::string> callAudio;
  json callReturn;
  bool quitting = false, finished = false, browserGone = false;
  Clock::time_point quitDeadline{};
  int exitCode = 0;

  State(Options o, EventOut& e) : opt(std::move(o)), out(e) {
    std::filesystem::path p = std::filesystem::absolute(opt.page);
    pageFolder = p.parent_path().string();
    pageFile = p.filename().string();
  }

  void post(std::function<void()> f) {
    {
      std::lock_guard lk(mu);
      tasks.push_back(std::move(f));
    }
    cv.notify_one();
  }

  int call(const std::string& method, json params, const std::string& session,
           std::function<void(const json&)> reply = nullptr) {
    if (!dev) return 0;
    int id = dev->send(method, std::move(params), session);
    if (id && reply) replies[id] = std::move(reply);
    return id;
  }

  View* viewOf(const std::string& name) {
    auto it = views.find(name);
    return it == views.end() || it->second.closing ? nullptr : &it->second;
  }

  // ---- views ------------------------------------------------------------------------------------

  void createView(const std::string& name, bool web, const std::string& url, int width, int height) {
    View& v = views[name];
    v = View{};
    v.name = name;
    v.web = web;
    v.url = url;
    v.width = width;
    v.height = height;
    if (name == "program") v.pool = std::make_shared<TexturePool>(kProgramPictures);
    auto pool = v.pool;
    call("Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}}, {}, [this, name, pool](const json& m) {
      std::string target = str(m.value("result", json::object()), "targetId");
      View* v = viewOf(name);
      if (!v || v->pool != pool) {
        if (!target.empty()) call("Target.closeTarget", {{"targetId", target}}, {});
        return;
      }
      if (target.empty()) {
        out.log(name + ": the browser could not make a page: " + clip(m.value("error", json::object()).dump()));
        return;
      }
      v->target = target;
      call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, {}, [this, name, pool](const json& m) {
        std::string session = str(m.value("result", json::object()), "sessionId");
        View* v = viewOf(name);
        if (!v || v->pool != pool || session.empty()) return;
        v->session = session;
        sessions[session] = name;
        paceAcknowledgements(*v);
        setUpPage(*v);
      });
    });
  }

  void setUpPage(View& v) {
    const std::string& s = v.session;
    // Some of these take effect in the page's process and others in the browser's, and their answers do
    // not come in the order they were asked: the page loads only once every one has answered, so its
    // first document already has the request filter, the sound tap and the binding. (Loaded earlier, a
    // web page played without its sound tap under load, and nothing ever reached the mixer from it.)
    std::string name = v.name;
    auto pool = v.pool;
    auto left = std::make_shared<int>(0);
    auto answered = [this, name, pool, left](const json&) {
      if (--*left > 0) return;
      View* v = viewOf(name);
      if (!v || v->pool != pool) return;
      call("Page.navigate", {{"url", v->url}}, v->session, [this, name](const json& m) {
        auto r = m.value("result", json::object());
        std::string err = str(r, "errorText");
        if (!err.empty() && err != "net::ERR_ABORTED") out.log(name + ": the page could not be loaded (" + err + ")");
      });
      v->loading = true;
      auto waiting = std::move(v->waiting);
      v->waiting.clear();
      for (auto& f : waiting) f(*v);
    };
    auto setUp = [&](const char* method, json params) {
      ++*left;
      call(method, std::move(params), s, answered);
    };
    setUp("Runtime.enable", json::object());
    setUp("Page.enable", json::object());
    setUp("Emulation.setDeviceMetricsOverride",
          {{"width", v.width}, {"height", v.height}, {"deviceScaleFactor", 1}, {"mobile", false}});
    setUp("Emulation.setDefaultBackgroundColorOverride", {{"color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}}});
    if (v.web) {
      setUp("Runtime.addBinding", {{"name", kAudioBinding}});
      setUp("Page.addScriptToEvaluateOnNewDocument", {{"source", audioTapScript()}});
    }
    setUp("Fetch.enable",
          {{"patterns", json::array({{{"urlPattern", std::string(kAppOrigin) + "/*"}}, {{"urlPattern", "file://*"}}})}});
  }

  void startScreencast(View& v) {
    if (!v.pictures) return;
    v.castStopped = false;
    v.castStarting = true;
    call("Page.startScreencast",
         {{"format", "png"}, {"everyNthFrame", 1}, {"maxWidth", v.width}, {"maxHeight", v.height}}, v.session);
  }

  // While a screencast runs the browser copies out every picture the page draws, sixty a second for a
  // moving page, whether or not it is then sent; for a view that rests and takes one a second that is
  // most of a core spent for nothing. So a resting view's screencast stops when a picture comes that the
  // view cannot take yet (the page moves), and starts again when the view's next picture is due
  // (pumpFrames); a page that has gone still is left running, since it sends nothing.
  void restCast(View& v, Clock::time_point now) {
    if (v.visible || !v.pictures || v.castStopped || v.session.empty()) return;
    if (v.castStarting) {
      v.castStarting = false;
      return;
    }
    if (now >= v.nextDue) return;
    v.castStopped = true;
    call("Page.stopScreencast", json::object(), v.session);
  }

  void closeView(const std::string& name) {
    auto it = views.find(name);
    if (it == views.end()) return;
    View& v = it->second;
    if (!v.target.empty()) call("Target.closeTarget", {{"targetId", v.target}}, {});
    if (!v.session.empty()) {
      sessions.erase(v.session);
      if (dev) dev->limitPage(v.session, 0);
    }
    views.erase(it);
  }

  // Runs f now when the page is attached, else once it is.
  void withView(const std::string& name, std::function<void(View&)> f) {
    View* v = viewOf(name);
    if (!v) return;
    if (!v->loading) v->waiting.push_back(std::move(f));
    else f(*v);
  }

  void evaluate(View& v, const std::string& code) {
    call("Runtime.evaluate", {{"expression", code}, {"userGesture", true}}, v.session);
  }

  void resize(View& v, int w, int h) {
    if (w <= 0 || h <= 0 || (w == v.width && h == v.height)) return;
    v.width = std::clamp(w, kMinWidth, kMaxWidth);
    v.height = std::clamp(h, kMinHeight, kMaxHeight);
    call("Emulation.setDeviceMetricsOverride",
         {{"width", v.width}, {"height", v.height}, {"deviceScaleFactor", 1}, {"mobile", false}}, v.session);
    startScreencast(v);
    json msg = {{"type", "size"}, {"width", v.width}, {"height", v.height}};
    evaluate(v, "window.tavonelPost && window.tavonelPost(" + msg.dump() + ");");
  }

  void repaint(View& v) {
    if (!v.last) return;
    std::string err;
    const auto& info = v.last->info();
    auto t = v.pool->acquire(info.width, info.height, err);
    if (!t) return;
    std::memcpy(t->data(), v.last->data(), info.bytes);
    announce(v, t);
  }

  void announce(View& v, const std::shared_ptr<sys::SharedTexture>& t) {
    uint64_t id = v.pool->lend(t);
    v.last = t;
    out.send({{"event", "frame"},
              {"view", v.name},
              {"handle", std::to_string(id)},
              {"width", t->info().width},
              {"height", t->info().height}});
  }

  // ---- commands ---------------------------------------------------------------------------------

  void command(const json& c) {
    std::string cmd = str(c, "cmd");
    std::string view = str(c, "view", "program");
    if (cmd == "quit") {
      if (view.rfind("web:", 0) == 0) closeView(view);
      else beginQuit();
      return;
    }
    if (quitting) return;
    if (cmd == "media-allow") {
      allowed.clear();
      if (auto it = c.find("files"); it != c.end() && it->is_array())
        for (auto& f : *it)
          if (f.is_string() && f.get<std::string>().rfind('/', 0) == 0) allowed.insert(f.get<std::string>());
    } else if (cmd == "call-return") {
      callReturn = {{"name", str(c, "name")}, {"width", num(c, "width")}, {"height", num(c, "height")}};
    } else if (cmd == "call-audio") {
      std::string id = str(c, "id");
      if (id.empty()) return;
      std::string& buf = callAudio[id];
      buf += sys::base64DecodeToString(str(c, "pcm"));
      if (buf.size() > kCallAudioKeep) buf.erase(0, buf.size() - kCallAudioKeep);
    } else if (cmd == "web-open") {
      std::string refusal;
      auto address = webViewAddress(c, refusal);
      if (!address) {
        out.log("web-open refused: " + refusal);
        return;
      }
      auto [w, h] = webViewSize(c);
      std::string name = "web:" + str(c, "id");
      closeView(name);
      createView(name, true, *address, w, h);
    } else if (cmd == "web-close") {
      closeView("web:" + str(c, "id"));
    } else if (cmd == "post") {
      const json msg = c.value("msg", json());
      std::string code = "window.tavonelPost && window.tavonelPost(" +
                         msg.dump(-1, ' ', false, json::error_handler_t::replace) + ");";
      if (view == "program" && isSegmentationMessage(msg)) segmentation(msg, code);
      else withView(view, [this, code](View& v) { evaluate(v, code); });
    } else if (cmd == "web-js") {
      if (view.rfind("web:", 0) != 0) return;
      std::string code = str(c, "code");
      withView(view, [this, code](View& v) { evaluate(v, code); });
    } else if (cmd == "web-reload") {
      if (view.rfind("web:", 0) != 0) return;
      withView(view, [this](View& v) { call("Page.reload", json::object(), v.session); });
    } else if (cmd == "repaint") {
      if (View* v = viewOf(view)) repaint(*v);
    } else if (cmd == "visible") {
      bool on = flag(c, "on", true);
      View* v = viewOf(view);
      if (!v || v->visible == on) return;
      v->visible = on;
      paceAcknowledgements(*v);
      out.log(v->name + (on ? " view drawing" : " view resting (not shown)"));
      v->nextDue = Clock::now();
      if (on && v->castStopped) startScreencast(*v);
      if (on) repaint(*v);
    } else if (cmd == "size") {
      int w = static_cast<int>(num(c, "width")), h = static_cast<int>(num(c, "height"));
      if (view.rfind("web:", 0) == 0) {
        withView(view, [this, w, h](View& v) { resize(v, w, h); });
      } else {
        for (auto* f : kFixedViews) withView(f, [this, w, h](View& v) { resize(v, w, h); });
      }
    } else if (cmd == "input") {
      if (view.rfind("web:", 0) != 0) return;
      json copy = c;
      withView(view, [this, copy](View& v) { input(v, copy); });
    }
  }

  // Each mask holds the page's thread for a fifth of a second or more on a small machine (the model runs
  // on the browser's software WebGL); in the program page that would hold up the graphics on air, so
  // the segmenter runs in a page of its own, made when the first picture comes.
  void segmentation(const json& msg, const std::string& code) {
    View* v = viewOf(kSegmentationView);
    if (!v) {
      if (str(msg, "type") != "bg-seg") return;
      createView(kSegmentationView, false, std::string(kAppOrigin) + "/app/" + kSegmentationPage, 256, 144);
      v = viewOf(kSegmentationView);
      v->pictures = false;
    }
    if (v->pageReady) {
      withView(kSegmentationView, [this, code](View& w) { evaluate(w, code); });
      return;
    }
    v->held.push_back(code);
    while (v->held.size() > kHeldSegmentationPosts) v->held.pop_front();
  }

  void input(View& v, const json& c) {
    std::string kind = str(c, "kind");
    uint32_t mods = static_cast<uint32_t>(num(c, "mods"));
    int modifiers = browserModifiers(mods);
    auto mouse = [&](const char* type, json extra) {
      json p = {{"type", type},
                {"x", num(c, "x")},
                {"y", num(c, "y")},
                {"modifiers", modifiers},
                {"buttons", browserButtons(mods)}};
      p.update(extra);
      call("Input.dispatchMouseEvent", p, v.session);
    };
    auto button = [&] {
      int64_t b = num(c, "button");
      return b == 1 ? "middle" : b == 2 ? "right" : "left";
    };
    if (kind == "move" || kind == "leave") {
      mouse("mouseMoved", json::object());
    } else if (kind == "down" || kind == "up") {
      mouse(kind == "down" ? "mousePressed" : "mouseReleased",
            {{"button", button()}, {"clickCount", std::max<int64_t>(1, num(c, "clicks", 1))}});
    } else if (kind == "wheel") {
      // The window counts a notch up as +120; the browser scrolls down for a positive delta.
      mouse("mouseWheel", {{"deltaX", -num(c, "dx")}, {"deltaY", -num(c, "dy")}});
    } else if (kind == "key") {
      int64_t vk = num(c, "vk");
      bool up = flag(c, "up", false);
      json p = {{"type", up ? "keyUp" : "rawKeyDown"},
                {"windowsVirtualKeyCode", vk},
                {"nativeVirtualKeyCode", vk},
                {"modifiers", modifiers}};
      // Without its names a key reaches the page's listeners as "Unidentified".
      const DomKey names = domKeyOf(vk, (modifiers & 8) != 0);
      if (!names.key.empty()) p.update({{"key", names.key}, {"code", names.code}});
      call("Input.dispatchKeyEvent", p, v.session);
      if (!up && vk == 13)
        call("Input.dispatchKeyEvent", {{"type", "char"}, {"text", "\r"}, {"modifiers", modifiers}}, v.session);
    } else if (kind == "char") {
      uint32_t ch = static_cast<uint32_t>(num(c, "char"));
      if (ch < 32 || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0xFFFF) return;
      call("Input.dispatchKeyEvent", {{"type", "char"}, {"text", utf8Of(ch)}, {"modifiers", modifiers}}, v.session);
    } else if (kind == "focus") {
      call("Emulation.setFocusEmulationEnabled", {{"enabled", flag(c, "on", true)}}, v.session);
    }
  }

  void beginQuit() {
    if (quitting) return;
    quitting = true;
    std::vector<std::string> names;
    for (auto& [n, v] : views)
      if (v.web) names.push_back(n);
    for (auto& [n, v] : views)
      if (!v.web) names.push_back(n);
    for (auto& n : names) closeView(n);
    call("Browser.close", json::object(), {});
    quitDeadline = Clock::now() + kQuitWait;
  }

  // ---- browser messages -------------------------------------------------------------------------

  void message(json& m) {
    if (auto id = m.find("id"); id != m.end() && id->is_number_integer()) {
      auto it = replies.find(id->get<int>());
      if (it != replies.end()) {
        auto f = std::move(it->second);
        replies.erase(it);
        f(m);
      }
      return;
    }
    std::string method = str(m, "method");
    auto sit = sessions.find(str(m, "sessionId"));
    if (sit == sessions.end()) return;
    View* v = viewOf(sit->second);
    if (!v) return;
    json& p = m["params"];
    if (method == "Page.screencastFrame") {
      if (auto d = p.find("data"); d != p.end() && d->is_string()) {
        v->pending = std::move(d->get_ref<std::string&>());
        v->pendingStill = false;
        restCast(*v, Clock::now());
      }
    } else if (method == "Page.frameNavigated") {
      if (!p.value("frame", json::object()).contains("parentId")) startScreencast(*v);
    } else if (method == "Page.loadEventFired") {
      startScreencast(*v);
    } else if (method == "Runtime.consoleAPICalled") {
      std::string text;
      for (auto& a : p.value("args", json::array())) {
        if (!text.empty()) text += ' ';
        if (a.contains("value") && a["value"].is_string()) text += a["value"].get<std::string>();
        else if (a.contains("value")) text += a["value"].dump();
        else text += str(a, "description", str(a, "type"));
      }
      pageText(*v, text);
    } else if (method == "Runtime.exceptionThrown") {
      auto d = p.value("exceptionDetails", json::object());
      std::string text = str(d.value("exception", json::object()), "description", str(d, "text"));
      pageText(*v, "uncaught " + text);
    } else if (method == "Runtime.bindingCalled") {
      if (!v->web || str(p, "name") != kAudioBinding) return;
      std::string pcm = str(p, "payload");
      if (pcm.empty() || pcm.size() > kAudioPayloadMax || !isBase64Text(pcm)) return;
      out.send({{"event", "audio"}, {"view", v->name}, {"pcm", pcm}});
    } else if (method == "Fetch.requestPaused") {
      request(*v, p);
    } else if (method == "Inspector.targetCrashed") {
      out.log(v->name + ": the page crashed; loading it again");
      v->pageReady = false;
      call("Page.reload", json::object(), v->session);
    }
  }

  bool spend(View& v) {
    auto now = Clock::now();
    v.tokens = std::min(kConsoleBurst,
                        v.tokens + kConsoleRate * std::chrono::duration<double>(now - v.tokenTime).count());
    v.tokenTime = now;
    if (v.tokens >= 1) {
      v.tokens -= 1;
      return true;
    }
    ++v.dropped;
    return false;
  }

  void pageText(View& v, const std::string& text) {
    auto e = consoleEvent(v.name, v.web, text);
    if (!e) return;
    if ((*e)["event"] == "settled") {
      if (!v.web) takeStill(v);
      return;
    }
    bool ready = (*e)["event"] == "ready";
    if (ready && v.web) return;
    if (ready && !v.pictures) {
      // Not one of the views the main program waits for: its readiness lets out what was held for it.
      v.pageReady = true;
      auto held = std::move(v.held);
      v.held.clear();
      for (auto& code : held) evaluate(v, code);
      return;
    }
    if (!ready && !spend(v)) return;
    out.send(*e);
  }

  // The screencast sends a picture when the page draws and the last one was taken, so on a busy machine
  // the page's last change before it goes still can be skipped, and the view would keep showing what it
  // looked like before (a squeezeback's design that has faded out) until something else moves. A page that
  // has just settled says so, and one picture of it is taken. It is the page as it is when the answer
  // comes, so it replaces a screencast picture still waiting (which the browser drew before), and the
  // next screencast picture replaces it in turn. One at a time per view; a page that settles again
  // meanwhile (a design faded in, then out) gets another once the first has come.
  void takeStill(View& v) {
    if (v.session.empty()) return;
    if (v.stillAsked) {
      v.stillAgain = true;
      return;
    }
    v.stillAsked = true;
    const std::string name = v.name;
    const auto pool = v.pool;
    call("Page.captureScreenshot", {{"format", "png"}}, v.session, [this, name, pool](const json& m) {
      View* v = viewOf(name);
      if (!v || v->pool != pool) return;
      v->stillAsked = false;
      if (v->stillAgain) {
        v->stillAgain = false;
        takeStill(*v);
      }
      const json r = m.value("result", json::object());
      auto d = r.find("data");
      if (d == r.end() || !d->is_string() || d->get_ref<const std::string&>().empty()) return;
      v->pending = d->get<std::string>();
      v->pendingStill = true;
    });
  }

  void fulfil(View& v, const std::string& request, int code, const std::string& type, const std::string& body) {
    call("Fetch.fulfillRequest",
         {{"requestId", request},
          {"responseCode", code},
          {"responseHeaders", json::array({{{"name", "Content-Type"}, {"value", type}},
                                           {{"name", "Cache-Control"}, {"value", "no-store"}}})},
          {"body", sys::base64Encode(reinterpret_cast<const uint8_t*>(body.data()), body.size())}},
         v.session);
  }

  void request(View& v, const json& p) {
    std::string id = str(p, "requestId");
    std::string url = str(p.value("request", json::object()), "url");
    std::string origin = kAppOrigin;
    auto pathOf = [](std::string u) {
      u = u.substr(0, u.find_first_of("?#"));
      return percentDecode(u);
    };
    if (url.rfind(origin + "/app/", 0) == 0) {
      std::string name = pathOf(url.substr(origin.size() + 5));
      std::string body;
      if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
          !readWhole(pageFolder + "/" + name, body)) {
        fulfil(v, id, 404, "text/plain", "not found");
        return;
      }
      fulfil(v, id, 200, contentType(name), body);
    } else if (url.rfind(origin + "/logo/", 0) == 0) {
      // A stored logo of the editor ("qhmedia://tavologo/<name>"), by its first frame.
      const std::string picture = storedLogoFrame(opt.logos, pathOf(url.substr(origin.size() + 6)));
      uint32_t w = 0, h = 0;
      if (picture.empty()) fulfil(v, id, 404, "text/plain", "not found");
      else fulfil(v, id, 200, pngSize(picture, w, h) ? "image/png" : "application/octet-stream", picture);
    } else if (url.rfind(origin + "/media/", 0) == 0) {
      std::string path = pathOf(url.substr(origin.size() + 6));
      std::string body;
      if (!allowed.count(path)) {
        if (spend(v)) out.log(v.name + ": a page asked for a file that is not allowed: " + clip(path));
        fulfil(v, id, 403, "text/plain", "not allowed");
      } else if (!readWhole(path, body)) {
        fulfil(v, id, 404, "text/plain", "not found");
      } else {
        fulfil(v, id, 200, contentType(path), body);
      }
    } else if (url.rfind("file://", 0) == 0) {
      std::string path = pathOf(url.substr(7));
      if (allowed.count(path)) {
        call("Fetch.continueRequest", {{"requestId", id}}, v.session);
      } else {
        if (spend(v)) out.log(v.name + ": a page asked for a file that is not allowed: " + clip(path));
        call("Fetch.failRequest", {{"requestId", id}, {"errorReason", "AccessDenied"}}, v.session);
      }
    } else if (url.rfind(origin, 0) == 0) {
      fulfil(v, id, 404, "text/plain", "not found");
    } else {
      call("Fetch.continueRequest", {{"requestId", id}}, v.session);
    }
  }

  // ---- pictures -----------------------------------------------------------------------------------

  // The browser sends a view's pictures no faster than the view takes them: a view that rests takes one
  // a second (pumpFrames), and an animated page behind it would otherwise cost the browser the packing
  // and sending of thirty more that are thrown away here.
  void paceAcknowledgements(const View& v) {
    if (dev && !v.session.empty()) dev->limitPage(v.session, v.visible ? 0 : kRestingRate / kEarly);
  }

  // When a view's newest picture may go to a worker. A shown view's pictures come no faster than its
  // rate (the browser sends one for each acknowledgement, and those keep the rate), so each goes the
  // moment it comes, holding it for a turn of our own would only make it older; only one that comes hard
  // on the heels of the last waits out kSpacing. A resting view takes one a second of whatever its page
  // sends.
  Clock::time_point dueOf(const View& v, Clock::time_point now) const {
    if (!v.visible) return v.nextDue;
    const auto spacing = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kSpacing / opt.fps));
    return std::max({now, v.retryAt, v.lastSent + spacing});
  }

  void pumpFrames(Clock::time_point now) {
    for (auto& [name, v] : views) {
      if (!v.closing && v.castStopped && now >= v.nextDue) {
        // The picture the screencast sends as it starts again is newer than the one that stopped it.
        if (!v.pendingStill) v.pending.clear();
        startScreencast(v);
      }
      if (v.closing || v.pending.empty() || v.decoding >= kDecodesPerView || now < dueOf(v, now)) continue;
      v.lastSent = now;
      if (!v.visible) {
        auto interval = std::chrono::duration<double>(1.0 / kRestingRate);
        // A little slack (kEarly); and the period counts from when the last picture was due, not when it
        // came, so a picture that came late lets the next one through at once instead of the browser's
        // next one replacing it.
        auto gap = std::chrono::duration_cast<Clock::duration>(interval * kEarly);
        v.nextDue = nextDueAfter(v.nextDue, now, gap);
      }
      ++v.decoding;
      {
        std::lock_guard lk(jmu);
        jobs.push_back(Job{name, v.pool, std::move(v.pending), ++v.dispatched, v.pendingStill});
      }
      v.pending.clear();
      jcv.notify_one();
    }
  }

  Clock::time_point nextWake(Clock::time_point now) {
    auto t = now + std::chrono::milliseconds(200);
    for (auto& [n, v] : views)
      if (!v.pending.empty() && v.decoding < kDecodesPerView) t = std::min(t, std::max(now, dueOf(v, now)));
      else if (v.castStopped) t = std::min(t, std::max(now, v.nextDue));
    if (quitting) t = std::min(t, now + std::chrono::milliseconds(20));
    return t;
  }

  void worker() {
    for (;;) {
      Job job;
      {
        std::unique_lock lk(jmu);
        jcv.wait(lk, [&] { return jobsEnd || !jobs.empty(); });
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      std::string png = sys::base64DecodeToString(job.data);
      uint32_t w = 0, h = 0;
      std::string err;
      std::shared_ptr<sys::SharedTexture> t;
      // A picture that finds every texture still held is kept to be tried again: it may be the page's
      // last before it goes still (the end of a fade), and no newer one would come to replace it.
      std::string again;
      if (pngSize(png, w, h)) {
        t = job.pool->acquire(w, h, err);
        if (!t && err == TexturePool::kAllInUse) again = std::move(job.data);
        if (t && !decodePng(png, t->data(), w, h, w * 4, err)) {
          job.pool->release(t);
          t.reset();
        } else if (t && job.still) {
          premultiply(t->data(), static_cast<size_t>(w) * h);
        }
      } else {
        err = "the browser sent a frame that is not a PNG picture";
      }
      job.data.clear();
      post([this, name = job.view, pool = job.pool, t, err, seq = job.sequence, again = std::move(again),
            still = job.still]() mutable {
        auto it = views.find(name);
        bool same = it != views.end() && it->second.pool == pool && !it->second.closing;
        if (!same || quitting) {
          if (t) pool->release(t);
          return;
        }
        View& v = it->second;
        --v.decoding;
        if (!again.empty()) {
          // Tried again at the view's next turn, unless the browser sent a newer picture meanwhile.
          if (v.pending.empty()) {
            v.pending = std::move(again);
            v.pendingStill = still;
          }
          // Not before a receiver may have given one back: the next turn of the view's rate.
          v.retryAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / opt.fps));
        } else if (!t && !err.empty() && spend(v)) {
          out.log(name + ": a frame was dropped: " + err);
        }
        v.early[seq] = t;
        while (!v.early.empty() && v.early.begin()->first == v.announced + 1) {
          auto picture = std::move(v.early.begin()->second);
          v.early.erase(v.early.begin());
          ++v.announced;
          if (picture) announce(v, picture);
        }
      });
    }
  }
};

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
