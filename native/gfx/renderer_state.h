#pragma once
// The renderer's state as its files share it: the views, the picture workers' jobs, the browser thread's
// queue, and the steps of each group of work, each defined in a file of its own: the views and their
// pages (renderer_views.cpp), the main program's commands (renderer_commands.cpp), the browser's
// messages and the pages' requests (renderer_messages.cpp), and the pictures (renderer_pictures.cpp).
// renderer.cpp starts the browser and runs the browser thread. Not for use outside the renderer.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gfx/browser.h"
#include "gfx/devtools.h"
#include "gfx/picture.h"
#include "gfx/renderer.h"
#include "sys/process.h"

namespace gfx {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

inline constexpr size_t kLogLineMax = 4000;
inline constexpr size_t kServedFileMax = 64u << 20;
inline constexpr size_t kAudioPayloadMax = 1u << 20;
inline constexpr size_t kCallAudioKeep = 192000;
inline constexpr double kConsoleRate = 100;   // console-made events a view may send per second
inline constexpr double kConsoleBurst = 200;  // and at most this many at once
inline constexpr auto kQuitWait = std::chrono::seconds(5);
inline constexpr size_t kHeldSegmentationPosts = 32;
inline constexpr size_t kHeldBandPosts = 4096;
inline constexpr double kRestingRate = 1;  // pictures a second of a view that is not shown
// Textures of the program view: its pictures go to the engine as they come, and a few are always on
// their way there or held by it; an engine killed mid-show takes as many with it, which come back only
// after the pool's stale time. Room for both, so the graphics on air are back with the next engine.
inline constexpr size_t kProgramPictures = 12;
// A view's picture may come this fraction of its period after the last, so one that comes a touch early
// is not held back a whole period.
inline constexpr double kEarly = 0.8;
// A shown view's pictures go on at least this fraction of its period apart. The browser sends them about
// a period apart, but two may come together after a late one; the engine lays one over Program each tick
// and keeps two waiting, so a third within a tick would be thrown away there: the motion would jump
// instead of giving way evenly.
inline constexpr double kSpacing = 0.5;
// How long the program page has to draw its crawls itself again once its band is gone, before its last
// picture out is made again without the band's rows.
inline constexpr auto kBandOwedWait = std::chrono::milliseconds(300);

inline std::string str(const json& j, const char* key, const std::string& def = {}) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : def;
}
inline int64_t num(const json& j, const char* key, int64_t def = 0) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return def;
  return it->is_number_float() ? static_cast<int64_t>(it->get<double>()) : it->get<int64_t>();
}
inline bool flag(const json& j, const char* key, bool def) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() ? it->get<bool>() : def;
}
// A text cut to a log line's length.
std::string clip(std::string s);
// The content type a served file's name gives.
std::string contentType(const std::string& name);
// A served file's bytes, false when it is missing, not a plain file or larger than kServedFileMax.
bool readWhole(const std::string& path, std::string& out);
bool isBase64Text(const std::string& s);
std::string utf8Of(uint32_t cp);

struct Renderer::State {
  struct View {
    std::string name;
    bool web = false;
    std::string url;
    // A program page's link (its tokens among them), handed to the page as window.tavonelLink before
    // its first script runs, never in its address: the browser keeps addresses in its profile.
    std::string link;
    int width = 0, height = 0;
    bool visible = true;
    std::string target, session;
    bool closing = false;
    std::string pending;  // newest undecoded frame (base64 PNG)
    // The newest frame is a picture of the settled page: its PNG holds straight alpha, where the
    // screencast's frames hold premultiplied values, so it is premultiplied when decoded.
    bool pendingStill = false;
    double stillAskedAt = 0;  // monotonic seconds at which the newest still that came was asked for
    // What the page was told: a program state message may carry a generation ("gen"). `told` is the
    // newest one the page has run; `drawn` the newest one a picture taken after that run shows. Every
    // picture handed out names the generation it shows, so the main program can tell the pictures of a
    // page that has just started and does not yet know what is on air from those that do.
    uint64_t told = 0, drawn = 0;
    uint64_t pendingGen = 0, lastGen = 0;
    int decoding = 0;          // pictures of this view at the workers
    uint64_t dispatched = 0;   // sequence of the newest picture sent to a worker
    uint64_t announced = 0;    // sequence of the newest picture handed out (or dropped, in its turn)
    // Pictures decoded ahead of an older one still at a worker: handed out once that one is (null for a
    // picture that could not be decoded).
    std::map<uint64_t, std::pair<std::shared_ptr<sys::SharedTexture>, uint64_t>> early;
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
    int loads = 0;  // pages it navigated to (the band page is given up when it loads again)
  };
  // The program view's band (kBandView): the rows it covers, asked for by the program page, and whether
  // the program's pictures take their rows from it yet.
  struct Band {
    int y = 0, h = 0;               // the rows asked for; h 0: no band
    int readyY = -1, readyH = -1;   // the rows the band page said it has drawn
    uint64_t acceptFrom = 0;        // the first band picture that can show them
    bool live = false;              // the program page was told its crawls in those rows are drawn here
    bool fresh = false;             // a band picture not yet laid over a program picture
    bool broken = false;            // the band page loaded again and knows nothing: no band from then on
    std::shared_ptr<sys::SharedTexture> last;
    Clock::time_point lastOut{};    // when the last program picture went out
    // The program page's own newest picture, kept while it has crawls: pictures made again from it lay
    // the band's rows where they are now, and when the band goes, one made from it shows the page as it
    // is. The page draws seldom then (its crawls in the band are hidden), so it may not draw again, and
    // what Program shows must not keep the band's last rows.
    std::vector<uint8_t> base;
    uint32_t baseWidth = 0, baseHeight = 0;
    bool owed = false;              // the last program picture out still has rows of a band now gone
    Clock::time_point owedAt{};     // when it is put right if the page has not drawn by then
  };
  Band band;
  struct Job {
    std::string view;
    std::shared_ptr<TexturePool> pool;
    std::string data;
    uint64_t sequence = 0;
    bool still = false;  // a picture of the settled page (straight alpha)
    uint64_t gen = 0;    // the generation of what the page was told that the picture shows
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
  void createView(const std::string& name, bool web, const std::string& url, int width, int height,
                  const std::string& link = {});
  void setUpPage(View& v);
  void startScreencast(View& v);
  void restCast(View& v, Clock::time_point now);
  void closeView(const std::string& name);
  void withView(const std::string& name, std::function<void(View&)> f);
  void evaluate(View& v, const std::string& code, std::function<void(const json&)> reply = nullptr);
  void toldRun(const std::string& name, const std::shared_ptr<TexturePool>& pool, uint64_t gen);
  void resize(View& v, int w, int h);
  void repaint(View& v);
  void announce(View& v, const std::shared_ptr<sys::SharedTexture>& t, uint64_t gen, bool own = false);
  // ---- the program view's band -------------------------------------------------------------------
  void bandAsked(int y, int h);
  void bandReady(int y, int h);
  void showBand(View& b);
  void bandPost(const std::string& code);
  void bandPicture(const std::shared_ptr<TexturePool>& pool, const std::shared_ptr<sys::SharedTexture>& t, uint64_t seq);
  void bandGone();
  void layBand(sys::SharedTexture& t);
  void keepBase(const sys::SharedTexture* t);
  bool fromBase(sys::SharedTexture& t);
  std::optional<Clock::time_point> bandDue();
  void composeBand(Clock::time_point now);

  // ---- commands ---------------------------------------------------------------------------------
  void command(const json& c);
  void segmentation(const json& msg, const std::string& code);
  void input(View& v, const json& c);
  void beginQuit();

  // ---- browser messages -------------------------------------------------------------------------
  void message(json& m);
  bool spend(View& v);
  void pageText(View& v, const std::string& text);
  void takeStill(View& v);
  void fulfil(View& v, const std::string& request, int code, const std::string& type, const std::string& body);
  void request(View& v, const json& p);

  // ---- pictures -----------------------------------------------------------------------------------
  void paceAcknowledgements(const View& v);
  Clock::time_point dueOf(const View& v, Clock::time_point now) const;
  void pumpFrames(Clock::time_point now);
  Clock::time_point nextWake(Clock::time_point now);
  void worker();
};

}  // namespace gfx
