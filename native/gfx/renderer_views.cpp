// The renderer's views: a browser page each, made, set up, loaded, resized and closed, and each
// picture of one handed out.
#include "gfx/page_scripts.h"
#include "gfx/renderer_state.h"

namespace gfx {

void Renderer::State::createView(const std::string& name, bool web, const std::string& url, int width, int height,
                                 const std::string& link) {
  View& v = views[name];
  v = View{};
  v.name = name;
  v.web = web;
  v.url = url;
  v.link = link;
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

void Renderer::State::setUpPage(View& v) {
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
  } else if (v.pictures) {
    setUp("Page.addScriptToEvaluateOnNewDocument", {{"source", viewRateScript(opt.fps)}});
  }
  if (!v.link.empty()) setUp("Page.addScriptToEvaluateOnNewDocument", {{"source", pageLinkScript(v.link)}});
  setUp("Fetch.enable",
        {{"patterns", json::array({{{"urlPattern", std::string(kAppOrigin) + "/*"}}, {{"urlPattern", "file://*"}}})}});
}

void Renderer::State::startScreencast(View& v) {
  if (!v.pictures) return;
  // The band page draws only while it has rows to show.
  if (v.name == kBandView && !band.h) return;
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
void Renderer::State::restCast(View& v, Clock::time_point now) {
  if (v.visible || !v.pictures || v.castStopped || v.session.empty()) return;
  if (v.castStarting) {
    v.castStarting = false;
    return;
  }
  if (now >= v.nextDue) return;
  v.castStopped = true;
  call("Page.stopScreencast", json::object(), v.session);
}

void Renderer::State::closeView(const std::string& name) {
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
void Renderer::State::withView(const std::string& name, std::function<void(View&)> f) {
  View* v = viewOf(name);
  if (!v) return;
  if (!v->loading) v->waiting.push_back(std::move(f));
  else f(*v);
}

void Renderer::State::evaluate(View& v, const std::string& code, std::function<void(const json&)> reply) {
  call("Runtime.evaluate", {{"expression", code}, {"userGesture", true}}, v.session, std::move(reply));
}

// The page has run a message of generation gen (the answer to its evaluation comes once the page's
// handler has returned). A picture asked for now is drawn after it; the screencast's pictures on their
// way may be older, so they keep the generation before until that picture has come.
void Renderer::State::toldRun(const std::string& name, const std::shared_ptr<TexturePool>& pool, uint64_t gen) {
  View* v = viewOf(name);
  if (!v || v->pool != pool || gen <= v->told) return;
  v->told = gen;
  takeStill(*v);
}

void Renderer::State::resize(View& v, int w, int h) {
  if (w <= 0 || h <= 0 || (w == v.width && h == v.height)) return;
  v.width = std::clamp(w, kMinWidth, kMaxWidth);
  v.height = std::clamp(h, kMinHeight, kMaxHeight);
  call("Emulation.setDeviceMetricsOverride",
       {{"width", v.width}, {"height", v.height}, {"deviceScaleFactor", 1}, {"mobile", false}}, v.session);
  startScreencast(v);
  json msg = {{"type", "size"}, {"width", v.width}, {"height", v.height}};
  evaluate(v, "window.tavonelPost && window.tavonelPost(" + msg.dump() + ");");
  // The band's rows are of the old size: the program page draws its crawls itself until it says its new
  // ones, which it is asked to say again.
  if (v.name == "program") {
    bandAsked(0, 0);
    evaluate(v, "window.tavonelPost && window.tavonelPost({\"type\":\"band\",\"y\":0,\"h\":0});");
  }
}

void Renderer::State::repaint(View& v) {
  if (!v.last) return;
  std::string err;
  const auto& info = v.last->info();
  auto t = v.pool->acquire(info.width, info.height, err);
  if (!t) return;
  if (v.name != "program" || !fromBase(*t)) std::memcpy(t->data(), v.last->data(), info.bytes);
  announce(v, t, v.lastGen);
}

// own: a picture the page drew, not one made again from the last out.
void Renderer::State::announce(View& v, const std::shared_ptr<sys::SharedTexture>& t, uint64_t gen, bool own) {
  if (v.name == "program") {
    if (own) {
      band.owed = false;
      keepBase(band.h > 0 ? t.get() : nullptr);
    }
    layBand(*t);
    band.fresh = false;
    band.lastOut = Clock::now();
  }
  uint64_t id = v.pool->lend(t);
  v.last = t;
  v.lastGen = gen;
  json e = {{"event", "frame"},
            {"view", v.name},
            {"handle", std::to_string(id)},
            {"width", t->info().width},
            {"height", t->info().height}};
  if (gen) e["gen"] = gen;
  out.send(e);
}

}  // namespace gfx

namespace gfx {

std::optional<std::pair<int, int>> bandRows(const std::string& text) {
  const auto sp = text.find(' ');
  if (sp == std::string::npos) return std::nullopt;
  auto whole = [](const std::string& s, int& out) {
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoi(s);
    return true;
  };
  int y = 0, h = 0;
  if (!whole(text.substr(0, sp), y) || !whole(text.substr(sp + 1), h)) return std::nullopt;
  return std::make_pair(y, h);
}

Rows bandOverlap(int bandY, int bandH, int height) {
  const int from = std::clamp(bandY, 0, std::max(0, height));
  const int to = std::clamp(bandY + std::max(0, bandH), from, std::max(0, height));
  return {from, to - from};
}

// The program page's crawls take other rows (or none): the band page is shown those rows, and until its
// first picture of them has come, the program page draws its crawls itself again.
void Renderer::State::bandAsked(int y, int h) {
  View* program = viewOf("program");
  if (!program || band.broken) return;
  if (h <= 0 || h * kBandShareMax > program->height || y < 0 || y + h > program->height) y = h = 0;
  if (y == band.y && h == band.h) return;
  bandGone();
  band.y = y;
  band.h = h;
  // The page's picture out now has no band's rows in it (none was live, or one is owed and kept).
  if (h > 0 && band.base.empty() && !band.owed && program->last) keepBase(program->last.get());
  if (View* b = viewOf(kBandView); b && b->pageReady) showBand(*b);
}

void Renderer::State::showBand(View& b) {
  if (b.session.empty()) return;
  if (!band.h) {
    call("Page.stopScreencast", json::object(), b.session);
    return;
  }
  View* program = viewOf("program");
  if (!program) return;
  b.width = program->width;
  b.height = band.h;
  call("Emulation.setDeviceMetricsOverride",
       {{"width", b.width}, {"height", b.height}, {"deviceScaleFactor", 1}, {"mobile", false}}, b.session);
  json msg = {{"type", "band"}, {"y", band.y}, {"vw", program->width}, {"vh", program->height}};
  evaluate(b, "window.tavonelPost && window.tavonelPost(" + msg.dump() + ");");
  startScreencast(b);
}

// The band page has drawn the rows: its pictures from the next one on show them.
void Renderer::State::bandReady(int y, int h) {
  View* b = viewOf(kBandView);
  if (!b || y != band.y || h != band.h || !h) return;
  band.readyY = y;
  band.readyH = h;
  if (!b->pendingStill) b->pending.clear();
  band.acceptFrom = b->dispatched + 1;
}

void Renderer::State::bandPicture(const std::shared_ptr<TexturePool>& pool, const std::shared_ptr<sys::SharedTexture>& t,
                                  uint64_t seq) {
  View* program = viewOf("program");
  const bool fits = program && band.h && band.readyY == band.y && band.readyH == band.h && seq >= band.acceptFrom &&
                    static_cast<int>(t->info().width) == program->width && static_cast<int>(t->info().height) == band.h;
  if (!fits) {
    pool->release(t);
    return;
  }
  if (band.last) pool->release(band.last);
  band.last = t;
  band.fresh = true;
  if (!band.live) {
    band.live = true;
    out.log("program: its crawls are drawn apart, in rows " + std::to_string(band.y) + " to " +
            std::to_string(band.y + band.h));
    json msg = {{"type", "band"}, {"y", band.y}, {"h", band.h}};
    evaluate(*program, "window.tavonelPost && window.tavonelPost(" + msg.dump() + ");");
  }
}

// No band from now on (until the page asks for one again): the program page draws its crawls itself.
void Renderer::State::bandGone() {
  View* b = viewOf(kBandView);
  if (band.last && b) b->pool->release(band.last);
  band.last.reset();
  band.fresh = false;
  band.readyY = band.readyH = -1;
  if (band.live) {
    band.live = false;
    // The page is given a moment to draw its crawls itself again; the last picture out is put right
    // only if it does not (nothing else of it changes).
    band.owed = true;
    band.owedAt = Clock::now() + kBandOwedWait;
    if (View* program = viewOf("program")) {
      json msg = {{"type", "band"}, {"y", 0}, {"h", 0}};
      evaluate(*program, "window.tavonelPost && window.tavonelPost(" + msg.dump() + ");");
    }
  }
}

// A program picture with the band page's newest rows in place of its own.
void Renderer::State::layBand(sys::SharedTexture& t) {
  if (!band.live || !band.last) return;
  const auto& to = t.info();
  const auto& from = band.last->info();
  if (from.width != to.width) return;
  const Rows rows = bandOverlap(band.y, std::min<int>(band.h, from.height), to.height);
  const size_t row = size_t(to.width) * 4;
  for (int r = 0; r < rows.count; ++r)
    std::memcpy(t.data() + size_t(rows.from + r) * to.rowPitch,
                band.last->data() + size_t(rows.from - band.y + r) * from.rowPitch, row);
}

// The page's own picture kept as the base of pictures made again (nothing: none kept).
void Renderer::State::keepBase(const sys::SharedTexture* t) {
  if (!t) {
    band.base = {};
    band.baseWidth = band.baseHeight = 0;
    return;
  }
  const auto& info = t->info();
  band.base.assign(t->data(), t->data() + info.bytes);
  band.baseWidth = info.width;
  band.baseHeight = info.height;
}

// A program picture made again from the page's own picture, where one of its size is kept; false when
// none is, and the picture is left as it was.
bool Renderer::State::fromBase(sys::SharedTexture& t) {
  const auto& info = t.info();
  if (band.baseWidth != info.width || band.baseHeight != info.height || band.base.size() != info.bytes) return false;
  std::memcpy(t.data(), band.base.data(), info.bytes);
  return true;
}

// When a band picture that came while the program page is still may go out laid over the program's last
// picture: as often as the view's rate lets a picture go. Never while one of the program page's own is on
// its way, which takes the new rows with it instead (its coming wakes the browser thread).
// A picture still owing the page's own rows goes out the same way once the page has had its moment.
std::optional<Clock::time_point> Renderer::State::bandDue() {
  if (!(band.fresh && band.live) && !band.owed) return std::nullopt;
  View* program = viewOf("program");
  if (!program || !program->last || program->decoding > 0 || !program->pending.empty()) return std::nullopt;
  if (band.owed) return std::max(band.owedAt, program->retryAt);
  if (!program->visible) return std::nullopt;
  const auto spacing = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kSpacing / opt.fps));
  return std::max(band.lastOut + spacing, program->retryAt);
}

void Renderer::State::composeBand(Clock::time_point now) {
  const auto due = bandDue();
  if (!due || now < *due) return;
  View* program = viewOf("program");
  const auto& info = program->last->info();
  std::string err;
  auto t = program->pool->acquire(info.width, info.height, err);
  if (!t) {
    program->retryAt = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / opt.fps));
    return;
  }
  if (!fromBase(*t)) std::memcpy(t->data(), program->last->data(), info.bytes);
  band.owed = false;
  announce(*program, t, program->lastGen);
}

}  // namespace gfx
