// The main program's commands, carried out on the browser thread: views, what their pages are told,
// input, and the end.
#include "gfx/renderer_state.h"
#include "sys/base64.h"

namespace gfx {

void Renderer::State::command(const json& c) {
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
    std::string refusal, link;
    auto address = webViewAddress(c, refusal, &link);
    if (!address) {
      out.log("web-open refused: " + refusal);
      return;
    }
    auto [w, h] = webViewSize(c);
    std::string name = "web:" + str(c, "id");
    closeView(name);
    createView(name, true, *address, w, h, link);
  } else if (cmd == "web-close") {
    closeView("web:" + str(c, "id"));
  } else if (cmd == "post") {
    const json msg = c.value("msg", json());
    std::string code = "window.tavonelPost && window.tavonelPost(" +
                       msg.dump(-1, ' ', false, json::error_handler_t::replace) + ");";
    const uint64_t gen = msg.is_object() && msg.value("type", json()) == "gfx-state" && msg.contains("gen") &&
                                 msg["gen"].is_number_unsigned()
                             ? msg["gen"].get<uint64_t>()
                             : 0;
    if (view == "program" && isSegmentationMessage(msg)) {
      segmentation(msg, code);
    } else if (gen) {
      withView(view, [this, code, gen](View& v) {
        evaluate(v, code, [this, name = v.name, pool = v.pool, gen](const json&) { toldRun(name, pool, gen); });
      });
    } else {
      withView(view, [this, code](View& v) { evaluate(v, code); });
    }
    // The band page is told all the program page is, so the rows it shows are the program's own.
    if (view == "program" && !isSegmentationMessage(msg)) bandPost(code);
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
void Renderer::State::segmentation(const json& msg, const std::string& code) {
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

// A message to the program page, for the band page too; held until that page is there to hear it.
void Renderer::State::bandPost(const std::string& code) {
  View* b = viewOf(kBandView);
  if (!b || band.broken) return;
  if (b->pageReady) {
    withView(kBandView, [this, code](View& w) { evaluate(w, code); });
    return;
  }
  b->held.push_back(code);
  // A page that never comes: the band is given up before the held messages grow without end.
  if (b->held.size() > kHeldBandPosts) {
    b->held.clear();
    band.broken = true;
    out.log(std::string(kBandView) + ": the page did not start; the program page draws its crawls itself");
  }
}

void Renderer::State::input(View& v, const json& c) {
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

void Renderer::State::beginQuit() {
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

}  // namespace gfx
