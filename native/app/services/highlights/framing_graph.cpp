/*
 * Reads a mark's framing into a record, writes such a record back to JSON, and turns a portrait
 * description into ffmpeg filter text. Rectangles in the description are fractions: `src` of the
 * source picture, `dst`, `bars` and the blur's target of the output or source size they are
 * multiplied by. The graph is built as a list of chains, where each part is cropped, scaled and
 * laid over the result so far, and the chains are joined at the end. Missing or mistyped values
 * fall back to defaults or 0 instead of failing.
 */
#include "app/services/highlights/framing_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/json_read.h"

namespace tavonel::highlights {

using json = nlohmann::json;

namespace {

// Rounded halves away from zero; values no picture has are held to a range that stays printable.
long lr(double v) { return std::isfinite(v) ? std::lround(std::clamp(v, -1e8, 1e8)) : 0; }
// Nearest even number, as 607.5 is halved to 303.75, rounded to 304 and doubled to 608.
long even(double v) { return 2 * lr(v / 2); }
long atLeast2(long v) { return v < 2 ? 2 : v; }

// The pointer leads into `o`, so it is valid only as long as `o` lives unchanged; null covers both
// a missing member and one that is not an object.
const json* objectMember(const json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  const auto it = o.find(key);
  return it != o.end() && it->is_object() ? &*it : nullptr;
}

// The text is cut at 511 characters, so use it for one chain at a time. Arguments must match the
// format exactly: `%ld` for the long values, `%d` for int.
std::string fmt(const char* f, auto... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, f, args...);
  return buf;
}

}  // namespace

double arrayNumber(const json& value, size_t index) {
  if (!value.is_array() || index >= value.size() || !value[index].is_number()) return 0;
  return value[index].get<double>();
}

// Each field falls back on its own, so an object with only "zoom" keeps the x and y of `d`.
SplitHalf framingPoint(const json& value, SplitHalf d) {
  if (!value.is_object()) return d;
  return {jsonNum(value, "x", d.x), jsonNum(value, "y", d.y), jsonNum(value, "zoom", d.zoom)};
}

// Starts from the record's own defaults and overwrites only what is present and recognised; an
// unknown layout or corner name leaves the default.
PortraitFraming framingLayout(const json& framing) {
  PortraitFraming f;
  if (!framing.is_object()) return f;
  const std::string layout = jsonStr(framing, "layout");
  if (layout == "crop" || layout == "blur" || layout == "split" || layout == "pip") f.layout = layout;
  // A zoom of 9 becomes 4. The finite test is needed because clamp hands a NaN back unchanged.
  const auto held = [](double v, double lo, double hi, double fallback) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
  };
  f.x = held(jsonNum(framing, "x", f.x), -1, 1, 0);
  f.y = held(jsonNum(framing, "y", f.y), -1, 1, 0);
  f.zoom = held(jsonNum(framing, "zoom", f.zoom), 1, 4, 1);
  if (const json* split = objectMember(framing, "split")) {
    if (const json* a = objectMember(*split, "a")) f.a = framingPoint(*a, f.a);
    if (const json* b = objectMember(*split, "b")) f.b = framingPoint(*b, f.b);
    const auto d = split->find("divider");
    if (d != split->end() && d->is_boolean()) f.divider = d->get<bool>();
    f.splitAmount = held(jsonNum(*split, "s", f.splitAmount), 0, 1, 1);
  }
  if (const json* pip = objectMember(framing, "pip")) {
    f.inset.x = jsonNum(*pip, "x", f.inset.x);
    f.inset.y = jsonNum(*pip, "y", f.inset.y);
    f.inset.zoom = jsonNum(*pip, "zoom", f.inset.zoom);
    f.inset.size = jsonNum(*pip, "size", f.inset.size);
    const std::string corner = jsonStr(*pip, "corner");
    if (corner == "tl" || corner == "tr" || corner == "bl" || corner == "br") f.inset.corner = corner;
  }
  return f;
}

// The keys must stay the same as those framingLayout reads, or a stored framing would come back as
// defaults.
json framingToJson(const PortraitFraming& f) {
  const auto point = [](const SplitHalf& p) { return json{{"x", p.x}, {"y", p.y}, {"zoom", p.zoom}}; };
  return json{{"layout", f.layout},
              {"x", f.x},
              {"y", f.y},
              {"zoom", f.zoom},
              {"split", {{"a", point(f.a)}, {"b", point(f.b)}, {"divider", f.divider}, {"s", f.splitAmount}}},
              {"pip", {{"x", f.inset.x}, {"y", f.inset.y}, {"zoom", f.inset.zoom}, {"size", f.inset.size}, {"corner", f.inset.corner}}}};
}

std::string highlightFilterGraph(const json& description, double sw, double sh, int ow, int oh) {
  const json empty = json::array();
  const json& parts = description.is_object() && description.contains("parts") && description["parts"].is_array()
                          ? description["parts"]
                          : empty;
  const size_t n = parts.size();
  std::vector<std::string> chains;
  // One copy for the background and one per part, since a filter label can be consumed only once:
  // two parts give "split=3[s0][s1][s2]". The text must begin with "[0:v]", which framedGraph
  // replaces by position.
  std::string split = "[0:v]split=" + std::to_string(n + 1);
  for (size_t i = 0; i <= n; ++i) split += "[s" + std::to_string(i) + "]";
  chains.push_back(split);
  const long isw = lr(std::trunc(sw)), ish = lr(std::trunc(sh));
  if (description.is_object() && description.contains("blur") && description["blur"].is_array()) {
    const json& b = description["blur"];
    const double bx = arrayNumber(b, 0), by = arrayNumber(b, 1), bw = arrayNumber(b, 2), bh = arrayNumber(b, 3);
    // The background is shrunk to 72 pixels wide before blurring, which makes a small blur look
    // wide once enlarged and keeps it cheap. For 1080 x 1920 the small height is 1920 * 72 / 1080
    // = 128; the test on `ow` avoids dividing by zero.
    chains.push_back(fmt("[s0]crop=%ld:%ld:%ld:%ld,scale=%d:%ld,boxblur=2:1,eq=brightness=-0.16:saturation=1.15,"
                         "scale=%d:%d:flags=bicubic,setsar=1[b0]",
                         atLeast2(even(bw * sw)), atLeast2(even(bh * sh)), lr(bx * sw), lr(by * sh), 72,
                         atLeast2(even(ow > 0 ? static_cast<double>(oh) * 72 / ow : 2)), ow, oh));
  } else {
    // Without a blur the canvas is a copy of the source painted black, so it has the same frames
    // as the parts laid on it.
    chains.push_back(fmt("[s0]scale=%d:%d,setsar=1,drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill[b0]", ow, oh));
  }
  std::string last = "b0";
  for (size_t i = 0; i < n; ++i) {
    const json& p = parts[i];
    const json& src = p.is_object() && p.contains("src") ? p["src"] : empty;
    const json& dst = p.is_object() && p.contains("dst") ? p["dst"] : empty;
    // The crop must stay inside the source. At 1920 wide, a src width of 0.3164 gives 608, and an
    // x of 0.7 would be 1344 but is held to 1920 - 608 = 1312. A missing src reads as zeros and
    // gives a crop of 2 x 2 at the corner.
    const long cw = std::min(isw, atLeast2(even(arrayNumber(src, 2) * sw)));
    const long ch = std::min(ish, atLeast2(even(arrayNumber(src, 3) * sh)));
    const long cx = std::clamp(lr(arrayNumber(src, 0) * sw), 0L, std::max(0L, isw - cw));
    const long cy = std::clamp(lr(arrayNumber(src, 1) * sh), 0L, std::max(0L, ish - ch));
    const long scw = atLeast2(even(arrayNumber(dst, 2) * ow)), sch = atLeast2(even(arrayNumber(dst, 3) * oh));
    const long px = lr(arrayNumber(dst, 0) * ow), py = lr(arrayNumber(dst, 1) * oh);
    chains.push_back(fmt("[s%zu]crop=%ld:%ld:%ld:%ld,scale=%ld:%ld:flags=lanczos,setsar=1[p%zu]", i + 1, cw, ch, cx, cy,
                         scw, sch, i));
    // Each overlay takes the previous result as its base, so later parts cover earlier ones;
    // `last` names the newest result, and stays "b0" when there are no parts.
    chains.push_back(fmt("[%s][p%zu]overlay=x=%ld:y=%ld:shortest=1[o%zu]", last.c_str(), i, px, py, i));
    last = "o" + std::to_string(i);
  }
  // Every bar ends in a comma so that it chains straight into the format step; with no bars the
  // text is empty and the chain is still valid.
  std::string bars;
  if (description.is_object() && description.contains("bars") && description["bars"].is_array())
    for (const json& b : description["bars"])
      bars += fmt("drawbox=x=%ld:y=%ld:w=%ld:h=%ld:color=white@0.9:t=fill,", lr(arrayNumber(b, 0) * ow),
                  lr(arrayNumber(b, 1) * oh), atLeast2(even(arrayNumber(b, 2) * ow)), atLeast2(lr(arrayNumber(b, 3) * oh)));
  chains.push_back("[" + last + "]" + bars + "format=yuv420p[v]");
  std::string out;
  for (size_t i = 0; i < chains.size(); ++i) out += (i ? ";" : "") + chains[i];
  return out;
}

}  // namespace tavonel::highlights
