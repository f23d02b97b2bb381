// The browser's messages: answers, page events, console texts, pictures of a settled page, and the
// requests of the program's pages for their files.
#include "gfx/page_scripts.h"
#include "gfx/renderer_state.h"
#include "sys/base64.h"
#include "sys/clock.h"

namespace gfx {

void Renderer::State::message(json& m) {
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
    // A picture the browser drew before the newest still (the settled page) would put back what the
    // page showed before it settled, and a still page sends no other picture to mend it.
    if (auto d = p.find("data"); d != p.end() && d->is_string()) {
      if (!drawnBeforeStill(p.value("metadata", json::object()), v->stillAskedAt)) {
        v->pending = std::move(d->get_ref<std::string&>());
        v->pendingStill = false;
        v->pendingGen = v->drawn;
      }
      restCast(*v, Clock::now());
    }
  } else if (method == "Page.frameNavigated") {
    if (!p.value("frame", json::object()).contains("parentId")) {
      // A page loaded (again) knows nothing it was told.
      v->told = v->drawn = 0;
      ++v->loads;
      // The program page draws its crawls itself again; a band page that loads again never heard what
      // the program page was told before, so the band is given up.
      if (v->name == "program") bandAsked(0, 0);
      if (v->name == kBandView && v->loads > 1 && !band.broken) {
        out.log(std::string(kBandView) + ": the page loaded again; the program page draws its crawls itself");
        bandAsked(0, 0);
        band.broken = true;
        v->pageReady = false;
      }
      startScreencast(*v);
    }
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
    if (int silent = silentFrames(pcm); silent > 0) {
      out.send({{"event", "audio"}, {"view", v->name}, {"silence", silent}});
      return;
    }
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

bool Renderer::State::spend(View& v) {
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

void Renderer::State::pageText(View& v, const std::string& text) {
  if (v.name == kBandView) {
    // The band page's other texts repeat the program page's.
    if (text.rfind("tavonel:band-ready ", 0) == 0) {
      if (auto rows = bandRows(text.substr(19))) bandReady(rows->first, rows->second);
    } else if (text == "tavonel:ready" && !v.pageReady && !band.broken) {
      // What the program page was told before this page could hear it.
      v.pageReady = true;
      auto held = std::move(v.held);
      v.held.clear();
      for (auto& code : held) evaluate(v, code);
      if (band.h) showBand(v);
    } else if (text.rfind("tavonel:", 0) != 0 && spend(v)) {
      out.send({{"event", "log"}, {"line", clip(v.name + ": " + text)}});
    }
    return;
  }
  if (v.name == "program" && text.rfind("tavonel:band ", 0) == 0) {
    if (auto rows = bandRows(text.substr(13))) bandAsked(rows->first, rows->second);
    return;
  }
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
void Renderer::State::takeStill(View& v) {
  if (v.session.empty()) return;
  if (v.stillAsked) {
    v.stillAgain = true;
    return;
  }
  v.stillAsked = true;
  const std::string name = v.name;
  const auto pool = v.pool;
  const uint64_t gen = v.told;
  // In seconds of the monotonic clock, as the browser stamps its pictures.
  const double asked = std::chrono::duration<double>(sys::realClock().now().time_since_epoch()).count();
  // The browser's quick compression: the same pixels, packed in about half the time the default takes
  // on the browser's busiest process, so the picture of a settled page (a take's) comes sooner.
  call("Page.captureScreenshot", {{"format", "png"}, {"optimizeForSpeed", true}}, v.session,
       [this, name, pool, gen, asked](const json& m) {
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
    v->pendingGen = gen;
    v->stillAskedAt = asked;
    v->drawn = std::max(v->drawn, gen);
  });
}

void Renderer::State::fulfil(View& v, const std::string& request, int code, const std::string& type, const std::string& body) {
  call("Fetch.fulfillRequest",
       {{"requestId", request},
        {"responseCode", code},
        {"responseHeaders", json::array({{{"name", "Content-Type"}, {"value", type}},
                                         {{"name", "Cache-Control"}, {"value", "no-store"}}})},
        {"body", sys::base64Encode(reinterpret_cast<const uint8_t*>(body.data()), body.size())}},
       v.session);
}

void Renderer::State::request(View& v, const json& p) {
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

}  // namespace gfx
