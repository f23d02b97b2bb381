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
}

void Renderer::State::repaint(View& v) {
  if (!v.last) return;
  std::string err;
  const auto& info = v.last->info();
  auto t = v.pool->acquire(info.width, info.height, err);
  if (!t) return;
  std::memcpy(t->data(), v.last->data(), info.bytes);
  announce(v, t, v.lastGen);
}

void Renderer::State::announce(View& v, const std::shared_ptr<sys::SharedTexture>& t, uint64_t gen) {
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
