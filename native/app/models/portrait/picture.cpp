/*
 * Turns stored portrait settings into a framing, and a framing into the rectangles that are copied
 * from the landscape picture to the upright one. Settings are read first, then
 * effectivePortraitFraming picks the input's own framing or the global one, applyPunchZoom may
 * tighten it, and buildPortraitParts works out the rectangles. Reading clamps every number, yet
 * the geometry guards its input again, because a framing can be changed after it was read. Nothing
 * is kept between calls.
 */
#include "app/models/portrait/picture.h"
#include "app/models/portrait/clamp.h"
#include "app/shell/json_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tavonel::portrait {

using json = nlohmann::json;

namespace {

// The longest prefix of the text (after white space) that reads as a decimal number.
bool leadingNumber(const std::string& text, double& out) {
  // The loop below tests for '\0' as well, because strchr also finds the terminator and would take
  // a NUL for white space.
  size_t i = 0;
  while (i < text.size() && std::strchr(" \t\n\r\f\v", text[i]) && text[i] != '\0') ++i;
  size_t start = i;
  // The sign is taken off by hand because from_chars accepts no leading plus; start then points
  // past it.
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
    start = i;
  }
  // Counts digits on both sides of the point, so ".5" and "5." are numbers and "." is not.
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  // The exponent belongs to the number only when digits follow: "2em" reads as 2, "2e1m" as 20.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    size_t expDigits = 0;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j, ++expDigits;
    if (expDigits) i = j;
  }
  double v = 0;
  const auto r = std::from_chars(text.data() + start, text.data() + i, v, std::chars_format::general);
  // A number out of range, such as "1e999", fails and leaves out untouched, so the caller's
  // default stands.
  if (r.ec != std::errc() || !std::isfinite(v)) return false;
  out = negative ? -v : v;
  return true;
}

// Non-finite values (a tracker gone wrong) must never reach the engine's text.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

double round5(double v) { return std::isfinite(v) ? std::round(v * 100000.0) / 100000.0 : 0.0; }

json rect5(double x, double y, double w, double h) { return json::array({round5(x), round5(y), round5(w), round5(h)}); }

bool isLayout(const json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return s == "crop" || s == "blur" || s == "split" || s == "pip";
}

// The half passed in holds the defaults and is filled in as the result, so a bad key keeps its own
// default.
SplitHalf readHalf(const json& half, SplitHalf d) {
  d.x = clampd(jsonNumLenient(half, "x", d.x), -1, 1);
  d.y = clampd(jsonNumLenient(half, "y", d.y), -1, 1);
  d.zoom = clampd(jsonNumLenient(half, "zoom", d.zoom), 1, 4);
  return d;
}

// The "split" object: halves A and B and the divider, each key falling back on its own.
void readSplit(const json& split, SplitHalf& a, SplitHalf& b, bool& divider) {
  a = readHalf(memberOrNull(split, "a"), SplitHalf{-1, 0, 1.27});
  b = readHalf(memberOrNull(split, "b"), SplitHalf{1, 0, 1.27});
  divider = true;
  const json& d = memberOrNull(split, "divider");
  // Only a real boolean changes the divider; 0 or "false" leaves it on.
  if (d.is_boolean()) divider = d.get<bool>();
}

// The inset may zoom to 6, where the other framings stop at 4. An unknown corner keeps the default
// "br".
PortraitInset readInset(const json& pip) {
  PortraitInset in;
  in.x = clampd(jsonNumLenient(pip, "x", 0.7), -1, 1);
  in.y = clampd(jsonNumLenient(pip, "y", -0.3), -1, 1);
  in.zoom = clampd(jsonNumLenient(pip, "zoom", 2.2), 1, 6);
  in.size = clampd(jsonNumLenient(pip, "size", 0.38), 0.2, 0.6);
  const json& c = memberOrNull(pip, "corner");
  if (c.is_string()) {
    const auto& s = c.get_ref<const std::string&>();
    if (s == "tl" || s == "tr" || s == "bl" || s == "br") in.corner = s;
  }
  return in;
}

bool usable(double v) { return std::isfinite(v) && v > 0; }

struct Pos {
  double x, y, zoom;
};

// Zooms in by f while the middle of the crop stays where it was. The old middle is taken as a
// fraction of the source, then solved for the position that puts the smaller window there. For
// 1920 x 1080, aspect 0.5625, x 0.5 and zoom 1, the middle is at 0.671; with f = 2 the position
// becomes about 0.406, not 0.5.
Pos punchedPosition(double W, double H, double A, Pos p, double f) {
  const PortraitRect r = portraitCropRect(W, H, A, p.x, p.y, p.zoom);
  const double cx = (r[0] + r[2] / 2) / W, cy = (r[1] + r[3] / 2) / H;
  const double z = clampd(finiteOr(p.zoom, 1) * f, 1, 4);
  double h = H / z, w = h * A;
  if (w > W) {
    w = W;
    h = W / A;
  }
  const double fx = (1 - w / W) / 2, fy = (1 - h / H) / 2;
  // When the window fills an axis there is no room to move: every position gives the same crop,
  // and 0 avoids dividing by zero.
  const double px = fx > 0.000001 ? clampd((cx - 0.5) / fx, -1, 1) : 0;
  const double py = fy > 0.000001 ? clampd((cy - 0.5) / fy, -1, 1) : 0;
  return {px, py, z};
}

}  // namespace

const json& memberOrNull(const json& object, const char* key) { return jsonMember(object, key); }

// "12px" gives 12. Booleans are not numbers in this JSON library, so true gives the fallback.
double jsonNumLenient(const json& object, const char* key, double fallback) {
  const json& v = memberOrNull(object, key);
  double out = fallback;
  if (v.is_number()) {
    out = v.get<double>();
    return std::isfinite(out) ? out : fallback;
  }
  if (v.is_string() && leadingNumber(v.get_ref<const std::string&>(), out)) return out;
  return fallback;
}

PortraitSettings readPortraitSettings(const json& p) {
  PortraitSettings s;
  // Only a true boolean switches it on; 1 or "true" counts as off.
  s.enabled = memberOrNull(p, "enabled") == json(true);
  s.record = memberOrNull(p, "record") == json(true);
  const json& layout = memberOrNull(p, "layout");
  s.layout = isLayout(layout) ? layout.get<std::string>() : "crop";
  s.x = clampd(jsonNumLenient(p, "x", 0), -1, 1);
  s.zoom = clampd(jsonNumLenient(p, "zoom", 1), 1, 4);
  // Clamped before the cast, so a huge number can't overflow the 32-bit integer.
  s.bitrate = static_cast<int32_t>(clampd(std::round(jsonNumLenient(p, "bitrate", 6000)), 1000, 20000));
  // Must be the text "720"; the number 720 gives "1080".
  s.size = memberOrNull(p, "size") == json("720") ? "720" : "1080";
  readSplit(memberOrNull(p, "split"), s.a, s.b, s.divider);
  s.splitAmount = 1;
  s.inset = readInset(memberOrNull(p, "pip"));
  return s;
}

json portraitSettingsToJson(const PortraitSettings& s) {
  auto half = [](const SplitHalf& h) { return json{{"x", h.x}, {"y", h.y}, {"zoom", h.zoom}}; };
  return json{{"enabled", s.enabled},
              {"layout", s.layout},
              {"x", s.x},
              {"zoom", s.zoom},
              {"bitrate", s.bitrate},
              {"size", s.size},
              {"record", s.record},
              {"split", {{"a", half(s.a)}, {"b", half(s.b)}, {"divider", s.divider}}},
              {"pip",
               {{"x", s.inset.x}, {"y", s.inset.y}, {"zoom", s.inset.zoom}, {"corner", s.inset.corner}, {"size", s.inset.size}}}};
}

std::pair<int32_t, int32_t> portraitSize(const std::string& size) {
  return size == "720" ? std::pair<int32_t, int32_t>{720, 1280} : std::pair<int32_t, int32_t>{1080, 1920};
}

PortraitFraming effectivePortraitFraming(const PortraitSettings& s, const json& inputSettings) {
  PortraitFraming f;
  const json& own = memberOrNull(inputSettings, "portrait");
  // An own framing counts as on unless "enabled" is exactly false, so an object without that key
  // is used.
  if (own.is_object() && memberOrNull(own, "enabled") != json(false)) {
    const json& layout = memberOrNull(own, "layout");
    // Only the layout falls back on the global settings; the own position and zoom fall back on
    // fixed defaults.
    f.layout = isLayout(layout) ? layout.get<std::string>() : s.layout;
    f.x = clampd(jsonNumLenient(own, "x", 0), -1, 1);
    f.y = clampd(jsonNumLenient(own, "y", 0), -1, 1);
    f.zoom = clampd(jsonNumLenient(own, "zoom", 1), 1, 4);
    readSplit(memberOrNull(own, "split"), f.a, f.b, f.divider);
    f.splitAmount = 1;
    f.inset = readInset(memberOrNull(own, "pip"));
    return f;
  }
  f.layout = s.layout;
  f.x = s.x;
  // The global settings have no vertical position, so it is centred.
  f.y = 0;
  f.zoom = s.zoom;
  f.a = s.a;
  f.b = s.b;
  f.divider = s.divider;
  f.splitAmount = s.splitAmount;
  f.inset = s.inset;
  return f;
}

bool isPortraitDestination(const json& d) { return memberOrNull(d, "picture") == json("portrait"); }

// Positions run from -1 (left or top edge) over 0 (middle) to 1, scaled by the room left over. For
// 1920 x 1080, aspect 0.5625 and zoom 1 the window is 607.5 wide, so x is 0, 656.25 or 1312.5.
// There py has no effect, as the window takes the full height.
PortraitRect portraitCropRect(double W, double H, double aspect, double px, double py, double zoom) {
  double h = H / std::max(finiteOr(zoom, 1), 1.0);
  double w = h * aspect;
  // Too wide for the source: take the full width and lower the height, which keeps the aspect so
  // the picture isn't stretched.
  if (w > W) {
    w = W;
    h = W / aspect;
  }
  const double cx = clampd(finiteOr(px, 0), -1, 1), cy = clampd(finiteOr(py, 0), -1, 1);
  return {cx * (W - w) / 2 + (W - w) / 2, cy * (H - h) / 2 + (H - h) / 2, w, h};
}

// For 1080 x 1920 and the default inset the box is 410 x 547 with a margin of 43, at x 627 and y
// 759. Bottom corners put the lower edge at 68% of the height.
PortraitRect pipBox(double Wd, double Hd, const PortraitInset& inset) {
  const double s = clampd(finiteOr(inset.size, 0.38), 0.2, 0.6);
  const double w = std::round(s * Wd), h = std::round(w * 4 / 3), m = std::round(Wd * 0.04);
  const bool left = inset.corner == "tl" || inset.corner == "bl";
  const bool top = inset.corner == "tl" || inset.corner == "tr";
  const double x = left ? m : Wd - m - w;
  const double y = top ? std::round(Hd * 0.14) : std::max(std::round(Hd * 0.68) - h, 0.0);
  return {x, y, w, h};
}

json emptyPortraitParts() { return json{{"bars", json::array()}, {"blur", nullptr}, {"parts", json::array()}}; }

json buildPortraitParts(double W, double H, double Wd, double Hd, const PortraitFraming& f) {
  json d = emptyPortraitParts();
  // An unusable size gives the empty description with all its keys, not null.
  if (!usable(W) || !usable(H) || !usable(Wd) || !usable(Hd)) return d;
  // Takes dst as fractions of the portrait frame but src in source pixels, while bar takes
  // portrait pixels.
  auto part = [&](const PortraitRect& src, double dx, double dy, double dw, double dh) {
    d["parts"].push_back(json{{"dst", rect5(dx, dy, dw, dh)}, {"src", rect5(src[0] / W, src[1] / H, src[2] / W, src[3] / H)}});
  };
  auto bar = [&](double x, double y, double w, double h) { d["bars"].push_back(rect5(x / Wd, y / Hd, w / Wd, h / Hd)); };
  const double zoom = std::max(finiteOr(f.zoom, 1), 1.0);

  if (f.layout == "blur") {
    const PortraitRect blur = portraitCropRect(W, H, Wd / Hd, f.x, 0, 1.15);
    d["blur"] = rect5(blur[0] / W, blur[1] / H, blur[2] / W, blur[3] / H);
    // The sharp picture's size in portrait pixels: 1080 x 607.5 at zoom 1 for a 16:9 source. The
    // horizontal shift grows with E - Wd, so it is zero at zoom 1, and at full x the picture's
    // edge meets the frame's edge.
    const double E = Wd * zoom, EH = H / W * E;
    const double cx = clampd(finiteOr(f.x, 0), -1, 1);
    part({0, 0, W, H}, ((Wd - E) / 2 - cx * (E - Wd) / 2) / Wd, ((Hd - EH) / 2) / Hd, E / Wd, EH / Hd);
    return d;
  }

  if (f.layout == "split") {
    const double s = clampd(finiteOr(f.splitAmount, 1), 0, 1);
    // B is where the upper half ends: 960 of 1920 at full split, 1440 at 0.5, and the whole frame
    // at 0.
    const double B = std::round(Hd - s * Hd / 2);
    SplitHalf top = f.a;
    // The upper half blends from the main framing to its own, so at 0 it equals the plain crop and
    // the split opens without a jump.
    if (s < 1) {
      top.x = f.x + (f.a.x - f.x) * s;
      top.y = f.y + (f.a.y - f.y) * s;
      top.zoom = f.zoom + (f.a.zoom - f.zoom) * s;
    }
    part(portraitCropRect(W, H, Wd / B, top.x, top.y, top.zoom), 0, 0, 1, B / Hd);
    // A strip under two pixels is left out, which also keeps Hd - B from being a zero divisor
    // below.
    if (Hd - B >= 2) {
      part(portraitCropRect(W, H, Wd / (Hd - B), f.b.x, f.b.y, f.b.zoom), 0, B / Hd, 1, (Hd - B) / Hd);
      if (f.divider) {
        const double M = std::max(std::round(Wd / 270), 2.0);
        bar(0, B - M / 2, Wd, M);
      }
    }
    return d;
  }

  // Crop and pip both start from one full-frame part, as does a layout name not handled above; the
  // inset's part goes in after it.
  part(portraitCropRect(W, H, Wd / Hd, f.x, f.y, zoom), 0, 0, 1, 1);
  if (f.layout == "pip") {
    const PortraitRect box = pipBox(Wd, Hd, f.inset);
    const double bx = box[0], by = box[1], bw = box[2], bh = box[3];
    part(portraitCropRect(W, H, bw / bh, f.inset.x, f.inset.y, f.inset.zoom), bx / Wd, by / Hd, bw / Wd, bh / Hd);
    // The border lies outside the box. The top and bottom bars reach N further at both ends to
    // fill the corners, and the side bars fit between them.
    const double N = std::max(std::round(Wd / 270), 2.0);
    bar(bx - N, by - N, bw + 2 * N, N);
    bar(bx - N, by + bh, bw + 2 * N, N);
    bar(bx - N, by, N, bh);
    bar(bx + bw, by, N, bh);
  }
  return d;
}

PortraitFraming applyPunchZoom(const PortraitFraming& f, double factor, double W, double H, double Wd, double Hd) {
  // The negated comparison also catches NaN, which would pass a plain factor <= 1.0001 test.
  if (!(factor > 1.0001) || !std::isfinite(factor) || !usable(W) || !usable(H) || !usable(Wd) || !usable(Hd)) return f;
  PortraitFraming out = f;
  if (f.layout == "blur") {
    out.zoom = clampd(finiteOr(f.zoom, 1) * factor, 1, 4);
    return out;
  }
  // Also done for a split, since a partly open one blends from this position. The pip inset is
  // left alone, so only the picture behind it moves closer.
  const Pos main = punchedPosition(W, H, Wd / Hd, {f.x, f.y, f.zoom}, factor);
  out.x = main.x;
  out.y = main.y;
  out.zoom = main.zoom;
  if (f.layout == "split") {
    const double s = clampd(finiteOr(f.splitAmount, 1), 0, 1);
    // Must be the same formula as in buildPortraitParts, or the halves would be zoomed for an
    // aspect they are not drawn with.
    const double B = std::round(Hd - s * Hd / 2);
    const Pos a = punchedPosition(W, H, Wd / std::max(B, 1.0), {f.a.x, f.a.y, f.a.zoom}, factor);
    out.a = {a.x, a.y, a.zoom};
    if (Hd - B > 0) {
      const Pos b = punchedPosition(W, H, Wd / (Hd - B), {f.b.x, f.b.y, f.b.zoom}, factor);
      out.b = {b.x, b.y, b.zoom};
    }
  }
  return out;
}

}  // namespace tavonel::portrait
