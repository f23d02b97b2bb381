/*
 * Draws the splash's shapes, text and soft layers with cairo into one ARGB32 image. init must
 * succeed first: it builds the paths, fonts and halo for a given size and scale, and release frees
 * them again, both on destruction and at the start of the next init. Drawing goes through cr_,
 * which layer swaps for a scratch image while its body runs; blurAndTint then works on that
 * image's pixels before it is laid over the picture. layout places the parts in unscaled units
 * from the pixel size and the line heights that init measured. The free functions supply easing,
 * keyframes and glow pulses.
 */
#include "app/services/splash/painter.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tavonel::splash {
namespace {

Stop rgb(float at, int r, int g, int b, float a = 1) { return {at, r / 255.f, g / 255.f, b / 255.f, a}; }

// The halo's palette, interpolated into its 120 wedges.
const Stops kHaloPalette = {rgb(0, 0, 231, 170, 0.75f),  rgb(0.18f, 0, 203, 231, 0.35f), rgb(0.4f, 255, 56, 55, 0.55f),
                            rgb(0.6f, 255, 196, 0, 0.45f), rgb(0.8f, 8, 168, 255, 0.75f),  rgb(1, 0, 231, 170, 0.75f)};


// A path built in design units on a scratch surface.
struct Builder {
  // One pixel is enough, as the surface only gives cairo something to build paths and measure
  // glyphs on; nothing is painted.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(s);
  ~Builder() {
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
  // Hands over a copy that the caller frees with cairo_path_destroy, and clears the current path
  // so that the next shape starts empty. The copy is in the coordinates of the matrix set at that
  // moment.
  cairo_path_t* take() {
    cairo_path_t* p = cairo_copy_path(cr);
    cairo_new_path(cr);
    return p;
  }
  void roundedRect(double x0, double y0, double x1, double y1, double r) { roundedRectSubPath(cr, x0, y0, x1, y1, r); }
  // A quadratic Bezier from the current point.
  void quad(double qx, double qy, double x, double y) {
    double x0, y0;
    cairo_get_current_point(cr, &x0, &y0);
    // Cairo has only cubic curves. The same curve as a cubic has its two control points two thirds
    // of the way from each end towards the quadratic's one.
    cairo_curve_to(cr, x0 + 2.0 / 3 * (qx - x0), y0 + 2.0 / 3 * (qy - y0), x + 2.0 / 3 * (qx - x), y + 2.0 / 3 * (qy - y),
                   x, y);
  }
};

// Turns curves into straight pieces that stray at most 0.05 units and adds up their lengths,
// closing lines included. The result is at least 1, even for an empty path, so it can be divided
// by.
double pathLength(cairo_path_t* path) {
  Builder b;
  cairo_append_path(b.cr, path);
  cairo_set_tolerance(b.cr, 0.05);
  cairo_path_t* flat = cairo_copy_path_flat(b.cr);
  double len = 0, x = 0, y = 0, sx = 0, sy = 0;
  // An element is a header followed by its points, and header.length counts both; stepping by 1
  // would read points as headers.
  for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
    const cairo_path_data_t* d = &flat->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        // The start of the sub-path is kept as well, because a close element carries no point and
        // runs back to it.
        x = sx = d[1].point.x;
        y = sy = d[1].point.y;
        break;
      case CAIRO_PATH_LINE_TO:
        len += std::hypot(d[1].point.x - x, d[1].point.y - y);
        x = d[1].point.x;
        y = d[1].point.y;
        break;
      case CAIRO_PATH_CLOSE_PATH:
        len += std::hypot(sx - x, sy - y);
        x = sx;
        y = sy;
        break;
      default: break;
    }
  }
  cairo_path_destroy(flat);
  return std::max(1.0, len);
}

Rect pathBounds(cairo_path_t* path) {
  Builder b;
  cairo_append_path(b.cr, path);
  Rect r;
  cairo_path_extents(b.cr, &r.x0, &r.y0, &r.x1, &r.y1);
  return r;
}

// The best installed face for a family and weight, through fontconfig (which stands in a similar
// face when the family is not installed).
cairo_font_face_t* findFace(const char* family, int weight) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pat, FC_WEIGHT, weight);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  if (!match) return nullptr;
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);
  return face;
}

// Takes the pointer by reference and clears it, so freeing twice does no harm.
void freePath(cairo_path_t*& p) {
  if (p) cairo_path_destroy(p);
  p = nullptr;
}

// Gaussian blur approximated by three box blurs per direction on premultiplied pixels. Both
// directions walk the rows in memory order (the vertical pass keeps one running sum per column).
// A division per byte was most of a splash frame: sums are divided by a multiply and a shift instead,
// exact for every box of up to 181 pixels (255 * size * (size - 1) < 2^23), which covers every blur the
// splash draws; wider boxes divide.
template <bool kShift>
void boxBlurWith(uint8_t* data, int w, int h, int stride, int radius) {
  const uint32_t size = 2 * static_cast<uint32_t>(radius) + 1;
  // 2^23 / size rounded up. For size 3 it is 2796203: a sum of 765 gives exactly 255 after the
  // shift, and 764 gives 254, the same as dividing.
  const uint32_t reciprocal = ((1u << 23) + size - 1) / size;
  const auto quotient = [size, reciprocal](uint32_t sum) {
    return static_cast<uint8_t>(kShift ? (sum * reciprocal) >> 23 : sum / size);
  };
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  // Each direction reads from this copy, as the output overwrites pixels that later sums still
  // have to subtract.
  std::vector<uint8_t> copy(rowBytes * static_cast<size_t>(h));
  std::vector<uint32_t> sums(rowBytes);
  for (int y = 0; y < h; ++y) std::memcpy(&copy[rowBytes * y], data + static_cast<size_t>(y) * stride, rowBytes);
  // Horizontal.
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = &copy[rowBytes * y];
    uint8_t* out = data + static_cast<size_t>(y) * stride;
    uint32_t sum[4] = {0, 0, 0, 0};
    // The window of the first pixel reaches from 0 to radius. What lies outside the image counts
    // as clear but is still divided by the full size, so colour fades at the edges. A lone 255
    // with radius 1 spreads to 85, 85, 85.
    for (int i = 0; i <= radius && i < w; ++i)
      for (int c = 0; c < 4; ++c) sum[c] += in[i * 4 + c];
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c) out[x * 4 + c] = quotient(sum[c]);
      // Moving one pixel on drops the leftmost value of the window and adds the next on the right,
      // so the cost per pixel does not grow with the radius.
      const int drop = x - radius, add = x + radius + 1;
      if (drop >= 0)
        for (int c = 0; c < 4; ++c) sum[c] -= in[drop * 4 + c];
      if (add < w)
        for (int c = 0; c < 4; ++c) sum[c] += in[add * 4 + c];
    }
  }
  // Vertical.
  for (int y = 0; y < h; ++y) std::memcpy(&copy[rowBytes * y], data + static_cast<size_t>(y) * stride, rowBytes);
  // One sum for each byte of a row, begun with rows 0 to radius; whole rows are then added and
  // dropped as the pixels were above.
  uint32_t* sum = sums.data();
  for (int i = 0; i <= radius && i < h; ++i) {
    const uint8_t* in = &copy[rowBytes * i];
    for (size_t k = 0; k < rowBytes; ++k) sum[k] += in[k];
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* out = data + static_cast<size_t>(y) * stride;
    for (size_t k = 0; k < rowBytes; ++k) out[k] = quotient(sum[k]);
    const int drop = y - radius, add = y + radius + 1;
    if (drop >= 0) {
      const uint8_t* in = &copy[rowBytes * drop];
      for (size_t k = 0; k < rowBytes; ++k) sum[k] -= in[k];
    }
    if (add < h) {
      const uint8_t* in = &copy[rowBytes * add];
      for (size_t k = 0; k < rowBytes; ++k) sum[k] += in[k];
    }
  }
}

void boxBlur(uint8_t* data, int w, int h, int stride, int radius) {
  if (radius < 1 || w <= 0 || h <= 0) return;
  // Radius 90 is a box of 181, the widest for which the multiply and shift stay exact.
  if (radius <= 90) boxBlurWith<true>(data, w, h, stride, radius);
  else boxBlurWith<false>(data, w, h, stride, radius);
}

}  // namespace

void roundedRectSubPath(cairo_t* cr, double x0, double y0, double x1, double y1, double r) {
  // Without a new sub-path cairo_arc would first draw a line from the current point. The path so
  // far is kept, so several rectangles can be gathered before one fill.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x1 - r, y0 + r, r, -std::numbers::pi / 2, 0);
  cairo_arc(cr, x1 - r, y1 - r, r, 0, std::numbers::pi / 2);
  cairo_arc(cr, x0 + r, y1 - r, r, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, x0 + r, y0 + r, r, std::numbers::pi, 1.5 * std::numbers::pi);
  cairo_close_path(cr);
}

// Each row holds the control points x1, y1, x2, y2 of a Bezier from (0, 0) to (1, 1), and rows
// must stand in the order of the Curve values. The method finds the parameter s at which the
// curve's x equals the input and returns its y there. A y control above 1, as in the sixth row,
// lets the result overshoot 1 on the way.
float ease(Curve curve, float x) {
  static const float kCurves[][4] = {{0, 0, 1, 1},          {0, 0, 0.58f, 1},    {0.42f, 0, 1, 1},
                                     {0.42f, 0, 0.58f, 1},  {0.16f, 1, 0.3f, 1}, {0.34f, 1.56f, 0.64f, 1},
                                     {0.65f, 0, 0.35f, 1},  {0.55f, 0, 0.75f, 0.2f}};
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const float* c = kCurves[static_cast<int>(curve)];
  auto bez = [](float s, float p1, float p2) {
    float u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
  };
  // Bisection works because the x controls lie between 0 and 1, so x only grows with s. Starting
  // at s = x is a good guess: on the first row it is already the answer.
  float lo = 0, hi = 1, s = x;
  for (int i = 0; i < 30; ++i) {
    float e = bez(s, c[0], c[2]) - x;
    if (std::fabs(e) < 0.00001f) break;
    if (e >= 0) hi = s;
    else lo = s;
    s = (lo + hi) / 2;
  }
  return bez(s, c[1], c[3]);
}

// Times must ascend. Before the first key and after the last the end values hold; in between, the
// curve is applied anew to each segment, not to the track as a whole. An empty track gives 0.
float keyframes(const Track& track, float t, Curve curve) {
  if (track.empty()) return 0;
  if (t <= track.front().first) return track.front().second;
  for (size_t i = 1; i < track.size(); ++i) {
    // Takes the first key at or after t. Two keys with the same time therefore make a step: the
    // earlier value holds at that time, the later one just after it.
    if (track[i].first >= t) {
      const auto& a = track[i - 1];
      const auto& b = track[i];
      float u = (t - a.first) / std::max(b.first - a.first, 0.000001f);
      return a.second + (b.second - a.second) * ease(curve, u);
    }
  }
  return track.back().second;
}

// Swings from one set of glows to the other and back every 4.2 s: at start the result equals from,
// 2.1 s later it equals to. Before start it returns false and leaves out as it was.
bool pulseGlows(float time, float start, const std::vector<Glow>& from, const std::vector<Glow>& to,
                std::vector<Glow>& out) {
  if (time < start) return false;
  float p = std::fmod(time - start, 4.2f) / 4.2f;
  float k = keyframes({{0, 0}, {0.5f, 1}, {1, 0}}, p, Curve::EaseInOut);
  out.clear();
  for (size_t i = 0; i < from.size(); ++i) {
    const Glow& a = from[i];
    // A glow without a partner in to is paired with itself and so stays still; extra entries in to
    // are ignored.
    const Glow& b = i < to.size() ? to[i] : a;
    out.push_back({a.radius + (b.radius - a.radius) * k, a.red + (b.red - a.red) * k,
                   a.green + (b.green - a.green) * k, a.blue + (b.blue - a.blue) * k,
                   a.alpha + (b.alpha - a.alpha) * k});
  }
  return true;
}

Painter::Painter(bool light) : light_(light) {}

Painter::~Painter() { release(); }

// Clears each pointer and list after freeing it, so it can run on a new painter, twice in a row or
// before init.
void Painter::release() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
  cr_ = nullptr;
  surface_ = nullptr;
  for (cairo_font_face_t** f : {&textFace_, &textFaceBold_, &markFace_}) {
    if (*f) cairo_font_face_destroy(*f);
    *f = nullptr;
  }
  for (cairo_path_t** p : {&traceTop_, &traceBottom_, &rail_, &icon_, &iconHighlight_}) freePath(*p);
  for (auto*& p : word_) freePath(p);
  word_.clear();
  // Spare layers have the old picture's pixel size and must not outlive it, since layer takes them
  // without looking at their size.
  for (cairo_surface_t* l : spareLayers_) cairo_surface_destroy(l);
  spareLayers_.clear();
  if (background_) cairo_surface_destroy(background_);
  background_ = nullptr;
  if (halo_) cairo_surface_destroy(halo_);
  halo_ = nullptr;
  for (auto*& p : wedges_) freePath(p);
  wedges_.clear();
  wedgeColours_.clear();
}

// Returns the outline of the text in design units, starting at x and fitted to width, for the
// caller to free. Null means there is no face or no glyphs, which init takes as having no
// wordmark.
cairo_path_t* Painter::glyphRun(const char* text, double x, double width, double spacing) {
  if (!markFace_) return nullptr;
  Builder b;
  cairo_set_font_face(b.cr, markFace_);
  cairo_set_font_size(b.cr, 220);
  cairo_scaled_font_t* sf = cairo_get_scaled_font(b.cr);
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  if (cairo_scaled_font_text_to_glyphs(sf, 0, 0, text, -1, &glyphs, &count, nullptr, nullptr, nullptr) !=
          CAIRO_STATUS_SUCCESS ||
      count == 0)
    return nullptr;
  // Glyphs are placed by their own advance plus spacing. The last one's spacing counts too, so it
  // takes part in the fit to the width.
  double pen = 0;
  for (int i = 0; i < count; ++i) {
    cairo_text_extents_t ext;
    cairo_glyph_t one = glyphs[i];
    one.x = 0;
    one.y = 0;
    cairo_scaled_font_glyph_extents(sf, &one, 1, &ext);
    glyphs[i].x = pen;
    glyphs[i].y = 0;
    pen += ext.x_advance + spacing;
  }
  // Stretched or squeezed to exactly the width, baseline at 222.
  cairo_matrix_t m = then(scaling(width / std::max(pen, 1.0), 1), moving(x, 222));
  cairo_set_matrix(b.cr, &m);
  cairo_glyph_path(b.cr, glyphs, count);
  cairo_glyph_free(glyphs);
  // Cairo keeps the path in device space and hands it out through the current matrix. Back at
  // identity, the copy has the stretch and the position baked in; under m they would be undone
  // again.
  cairo_identity_matrix(b.cr);
  return b.take();
}

// Can be called again for a new size, since everything old is freed first. Returns false when the
// picture cannot be created or a text face is missing; a missing wordmark does not make it fail.
bool Painter::init(int widthPx, int heightPx, float scale) {
  release();
  scale_ = scale > 0 ? scale : 1;
  widthPx_ = std::max(1, widthPx);
  heightPx_ = std::max(1, heightPx);
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, widthPx_, heightPx_);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return false;
  cr_ = cairo_create(surface_);

  // The shapes are in design units on a field of 1600 by 420, the ratio layout keeps. One builder
  // serves them all, as take() empties it each time.
  Builder b;
  cairo_move_to(b.cr, 12, 210);
  cairo_line_to(b.cr, 12, 84);
  cairo_arc(b.cr, 84, 84, 72, std::numbers::pi, 1.5 * std::numbers::pi);
  cairo_line_to(b.cr, 1516, 12);
  cairo_arc(b.cr, 1516, 84, 72, 1.5 * std::numbers::pi, 2 * std::numbers::pi);
  cairo_line_to(b.cr, 1588, 210);
  traceTop_ = b.take();
  // Starts at the same left middle as the upper trace and ends at the same right middle, but runs
  // below. The two therefore travel side by side from left to right; the negative arcs are needed
  // to turn the corners this way round.
  cairo_move_to(b.cr, 12, 210);
  cairo_line_to(b.cr, 12, 336);
  cairo_arc_negative(b.cr, 84, 336, 72, std::numbers::pi, 0.5 * std::numbers::pi);
  cairo_line_to(b.cr, 1516, 408);
  cairo_arc_negative(b.cr, 1516, 336, 72, 0.5 * std::numbers::pi, 0);
  cairo_line_to(b.cr, 1588, 210);
  traceBottom_ = b.take();
  // The same outline as the two traces together, but as one closed loop, clockwise from the top
  // left.
  cairo_move_to(b.cr, 84, 12);
  cairo_line_to(b.cr, 1516, 12);
  cairo_arc(b.cr, 1516, 84, 72, -0.5 * std::numbers::pi, 0);
  cairo_line_to(b.cr, 1588, 336);
  cairo_arc(b.cr, 1516, 336, 72, 0, 0.5 * std::numbers::pi);
  cairo_line_to(b.cr, 84, 408);
  cairo_arc(b.cr, 84, 336, 72, 0.5 * std::numbers::pi, std::numbers::pi);
  cairo_line_to(b.cr, 12, 84);
  cairo_arc(b.cr, 84, 84, 72, std::numbers::pi, 1.5 * std::numbers::pi);
  cairo_close_path(b.cr);
  rail_ = b.take();
  // A triangle pointing right, each corner rounded by a quadratic curve.
  cairo_move_to(b.cr, 625, 63);
  b.quad(625, 47, 642, 58);
  cairo_line_to(b.cr, 763, 140);
  b.quad(778, 151, 763, 162);
  cairo_line_to(b.cr, 642, 244);
  b.quad(625, 255, 625, 239);
  cairo_close_path(b.cr);
  icon_ = b.take();
  cairo_move_to(b.cr, 639, 74);
  cairo_line_to(b.cr, 749, 151);
  cairo_line_to(b.cr, 639, 228);
  cairo_close_path(b.cr);
  iconHighlight_ = b.take();
  traceTopLength_ = pathLength(traceTop_);
  traceBottomLength_ = pathLength(traceBottom_);
  railLength_ = pathLength(rail_);

  // The wordmark's letters, from the heaviest sans face installed.
  markFace_ = findFace("Arial Black", FC_WEIGHT_BLACK);
  if (!markFace_) markFace_ = findFace("Arial", FC_WEIGHT_BLACK);
  const struct {
    const char* text;
    double x, width, spacing;
  } runs[] = {{"Tavo", 42, 515, -10}, {"n", 800, 220, 0}, {"e", 1050, 190, 0}, {"l", 1268, 180, 0}};
  // All four runs or none: a failure frees those already made, so word_ holds either 4 paths or 0.
  for (const auto& r : runs) {
    cairo_path_t* p = glyphRun(r.text, r.x, r.width, r.spacing);
    if (!p) {
      for (auto*& q : word_) freePath(q);
      word_.clear();
      break;
    }
    word_.push_back(p);
  }
  // bounds_ follows the order from left to right, with the icon at index 1 between the first run
  // and the rest; hence the later runs move up by one.
  if (word_.size() == 4) {
    bounds_[0] = pathBounds(word_[0]);
    for (int i = 1; i < 4; ++i) bounds_[static_cast<size_t>(i) + 1] = pathBounds(word_[static_cast<size_t>(i)]);
  }
  bounds_[1] = pathBounds(icon_);

  // 120 wedges of a circle with radius 1, 3 degrees apart, clockwise from the top: wedge 30 starts
  // at (1, 0). Each is 3.45 degrees wide, because the overlap hides the thin seams that smoothed
  // edges would leave.
  for (int i = 0; i < 120; ++i) {
    double a0 = 3.0 * i * std::numbers::pi / 180, a1 = 3.0 * (i + 1.15) * std::numbers::pi / 180;
    cairo_move_to(b.cr, 0, 0);
    cairo_line_to(b.cr, std::sin(a0), -std::cos(a0));
    cairo_line_to(b.cr, std::sin(a1), -std::cos(a1));
    cairo_close_path(b.cr);
    wedges_.push_back(b.take());
    // The colour is taken at the wedge's middle. Wedge 59 has position 0.496, so the search stops
    // at the stops 0.4 and 0.6 and mixes them with u = 0.48. The first and last stops are alike,
    // so the ring closes without a jump.
    float pos = (i + 0.5f) / 120;
    size_t k = 1;
    while (k + 1 < kHaloPalette.size() && kHaloPalette[k].at < pos) ++k;
    const Stop& lo = kHaloPalette[k - 1];
    const Stop& hi = kHaloPalette[k];
    float u = (pos - lo.at) / (hi.at - lo.at);
    wedgeColours_.push_back({pos, lo.r + (hi.r - lo.r) * u, lo.g + (hi.g - lo.g) * u, lo.b + (hi.b - lo.b) * u,
                             lo.a + (hi.a - lo.a) * u});
  }

  {
    // The line heights are not measured yet at this point, so only those parts of the layout that
    // do not need them may be used here, such as o and t.
    const Layout l = layout();
    // Half the diagonal of the panel plus 2, so the disc reaches past the corners: 820 by 215.25
    // gives about 426.
    haloRadius_ = std::hypot(l.o / 2, l.t / 2) + 2;
    const double rpx = haloRadius_ * scale_;
    // The diameter in whole pixels plus a pixel of margin on either side.
    const int side = static_cast<int>(std::ceil(2 * rpx)) + 2;
    halo_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* hc = cairo_create(halo_);
    cairo_translate(hc, side / 2.0, side / 2.0);
    cairo_scale(hc, rpx, rpx);
    for (size_t i = 0; i < wedges_.size(); ++i) {
      const Stop& c = wedgeColours_[i];
      cairo_set_source_rgba(hc, c.r, c.g, c.b, c.a);
      cairo_new_path(hc);
      cairo_append_path(hc, wedges_[i]);
      cairo_fill(hc);
    }
    cairo_destroy(hc);
  }
  textFace_ = findFace("Segoe UI", FC_WEIGHT_REGULAR);
  textFaceBold_ = findFace("Segoe UI", FC_WEIGHT_DEMIBOLD);
  if (!textFace_ || !textFaceBold_) return false;
  cairo_font_extents_t fe;
  // Measured without scaling, so the heights are in the same units as layout, which needs both for
  // the vertical placing.
  setFont(kLabel);
  cairo_identity_matrix(cr_);
  cairo_font_extents(cr_, &fe);
  labelLineHeight = static_cast<float>(fe.height);
  setFont(kSubtitle);
  cairo_font_extents(cr_, &fe);
  subtitleLineHeight = static_cast<float>(fe.height);
  return true;
}

void Painter::setFont(int format) {
  // Indexed by format. textWidth and drawText hold the same table for the letter spacing, so a
  // change of size has to be made in all three.
  static const double kSizes[] = {10.5, 9.5, 13};
  cairo_set_font_face(cr_, format == kSubtitle ? textFace_ : textFaceBold_);
  cairo_set_font_size(cr_, kSizes[format]);
}

// The opacity scales each stop's own alpha. Beyond the first and last stop the end colours go on.
void Painter::setStops(cairo_pattern_t* p, const Stops& stops, double opacity) {
  for (const Stop& s : stops) cairo_pattern_add_color_stop_rgba(p, s.at, s.r, s.g, s.b, s.a * opacity);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
}

void Painter::fillPath(cairo_path_t* path) {
  cairo_new_path(cr_);
  cairo_append_path(cr_, path);
  // Set on every call because the rule stays with the context. With winding, parts that overlap in
  // the same direction stay filled.
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr_);
}

// Multiplies the layer by opacity and brightness, then blurs it, both in place. Returns false for
// a layer with nothing in it; otherwise box covers every pixel that may be set, and layer relies
// on it both for laying the result over and for wiping the surface.
bool Painter::blurAndTint(cairo_surface_t* s, float blur, float opacity, float brightness, Box& box) {
  cairo_surface_flush(s);
  uint8_t* data = cairo_image_surface_get_data(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  // Only the part the body drew (and the blur's spread around it) is worked on: most layers hold
  // one small piece of the wordmark.
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    // Joining a whole row's pixels shows whether it is blank. If it is not, the two searches below
    // are sure to stop at a pixel that is set.
    uint32_t any = 0;
    for (int x = 0; x < w; ++x) any |= row[x];
    if (any == 0) continue;
    int first = 0, last = w - 1;
    while (row[first] == 0) ++first;
    while (row[last] == 0) --last;
    x0 = std::min(x0, first);
    x1 = std::max(x1, last);
    y0 = std::min(y0, y);
    y1 = y;
  }
  if (x1 < 0) return false;
  // The tint as tables of every byte's result, the same arithmetic as per pixel.
  const float colour = brightness * opacity;
  float alphaOf[256], colourOf[256];
  uint8_t roundedAlpha[256];
  // Opacity must not exceed 1, or the alpha would no longer fit a byte.
  for (int v = 0; v < 256; ++v) {
    alphaOf[v] = static_cast<float>(v) * opacity;
    roundedAlpha[v] = static_cast<uint8_t>(std::lround(alphaOf[v]));
    colourOf[v] = std::round(static_cast<float>(v) * colour);
  }
  for (int y = y0; y <= y1; ++y) {
    uint8_t* px = data + static_cast<size_t>(y) * stride + static_cast<size_t>(x0) * 4;
    for (int x = x0; x <= x1; ++x, px += 4) {
      // Pixels are premultiplied, so no colour may exceed its alpha; brightening is capped there.
      // With opacity 0.5 and brightness 1.4, alpha 200 and red 180 give alpha 100 and red min(100,
      // 126) = 100.
      const float a = alphaOf[px[3]];
      px[3] = roundedAlpha[px[3]];
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(std::min(a, colourOf[px[c]]));
    }
  }
  box = Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  // Cairo has to be told of the direct changes before the surface serves as a source below.
  cairo_surface_mark_dirty(s);
  if (blur >= 0.05f) {
    // Wide blurs run on a smaller copy: the picture they leave is soft anyway, and the cost falls
    // with the square of the factor.
    const int factor = std::clamp(static_cast<int>(blur / 3), 1, 4);
    // Three boxes of width d have together the variance 3 * (d * d - 1) / 12; solved for d, that
    // matches a Gaussian of this blur. A blur of 10 has factor 3 and d = 6.74, which gives radius
    // 3.
    const double ideal = std::sqrt(12.0 * (blur / factor) * (blur / factor) / 3 + 1);
    const int radius = std::max(1, static_cast<int>(std::lround((ideal - 1) / 2)));
    // Each of the three passes reaches radius pixels further, each worth factor pixels here, plus
    // one block for the scaling. Blur 10 gives 3 * 3 * 3 + 3 = 30.
    const int spread = 3 * radius * factor + factor;
    x0 = std::max(0, x0 - spread);
    y0 = std::max(0, y0 - spread);
    x1 = std::min(w - 1, x1 + spread);
    y1 = std::min(h - 1, y1 + spread);
    const int rw = x1 - x0 + 1, rh = y1 - y0 + 1;
    box = Box{x0, y0, rw, rh};
    if (factor == 1) {
      // The blur sees only the box, as an image of its own inside the layer; the stride remains
      // that of the whole surface.
      uint8_t* origin = data + static_cast<size_t>(y0) * stride + static_cast<size_t>(x0) * 4;
      for (int pass = 0; pass < 3; ++pass) boxBlur(origin, rw, rh, stride, radius);
    } else {
      // Rounded up so that a last, incomplete block is kept: 10 pixels at factor 3 need 4.
      const int sw = (rw + factor - 1) / factor, sh = (rh + factor - 1) / factor;
      cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
      cairo_t* c = cairo_create(small);
      cairo_scale(c, 1.0 / factor, 1.0 / factor);
      cairo_set_source_surface(c, s, -x0, -y0);
      cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
      cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
      cairo_paint(c);
      cairo_destroy(c);
      cairo_surface_flush(small);
      for (int pass = 0; pass < 3; ++pass)
        boxBlur(cairo_image_surface_get_data(small), sw, sh, cairo_image_surface_get_stride(small), radius);
      cairo_surface_mark_dirty(small);
      c = cairo_create(s);
      // The source operator replaces what is there, clear pixels included; the clip keeps it
      // within the box.
      cairo_rectangle(c, x0, y0, rw, rh);
      cairo_clip(c);
      cairo_translate(c, x0, y0);
      cairo_scale(c, factor, factor);
      cairo_set_source_surface(c, small, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_BILINEAR);
      cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
      cairo_paint(c);
      cairo_destroy(c);
      cairo_surface_destroy(small);
      return true;
    }
  }
  cairo_surface_mark_dirty(s);
  return true;
}

// Runs body with the matrix now set and puts the result down with the look's opacity, blur and
// brightness. body must draw through cr_, which may point to another surface meanwhile. At almost
// no opacity it is not called at all, so nothing else may depend on it running.
void Painter::layer(const LayerLook& look, const std::function<void()>& body) {
  if (look.opacity <= 0.002f) return;
  cairo_matrix_t saved;
  cairo_get_matrix(cr_, &saved);
  // The blur limit is the one blurAndTint uses, so a layer that would be neither blurred nor
  // visibly tinted takes the short way.
  const bool simple = look.blur < 0.05f && std::fabs(look.brightness - 1) < 0.002f;
  if (simple) {
    if (look.opacity >= 0.998f) {
      body();
    } else {
      // As a group, the shapes are faded together; fading each by itself would let overlapping
      // ones show through one another.
      cairo_push_group(cr_);
      body();
      cairo_pop_group_to_source(cr_);
      cairo_identity_matrix(cr_);
      cairo_paint_with_alpha(cr_, look.opacity);
    }
    cairo_set_matrix(cr_, &saved);
    return;
  }
  // Drawn apart, then blurred and tinted as pixels and laid over what is below.
  cairo_surface_t* apart = nullptr;
  // A spare layer is taken off the list while in use, so a layer drawn inside another's body gets
  // a surface of its own. Those on the list are clear and of full size.
  if (!spareLayers_.empty()) {
    apart = spareLayers_.back();
    spareLayers_.pop_back();
  } else {
    apart = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, widthPx_, heightPx_);
  }
  cairo_t* outer = cr_;
  cr_ = cairo_create(apart);
  cairo_set_matrix(cr_, &saved);
  body();
  cairo_destroy(cr_);
  // Put back before blurAndTint, so the result goes to the surface that was current when the layer
  // began.
  cr_ = outer;
  Box drawn;
  if (blurAndTint(apart, look.blur, look.opacity, look.brightness, drawn)) {
    // Laid over only where it holds anything: the rest of the layer is clear.
    cairo_identity_matrix(cr_);
    cairo_set_source_surface(cr_, apart, 0, 0);
    cairo_rectangle(cr_, drawn.x, drawn.y, drawn.w, drawn.h);
    cairo_fill(cr_);
  }
  // Only the box is wiped before the surface is kept for reuse, which is enough because nothing
  // outside it is set. A surface in error is dropped instead.
  if (cairo_surface_status(apart) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(apart);
    uint8_t* data = cairo_image_surface_get_data(apart);
    const int stride = cairo_image_surface_get_stride(apart);
    for (int y = drawn.y; y < drawn.y + drawn.h; ++y)
      std::memset(data + static_cast<size_t>(y) * stride + static_cast<size_t>(drawn.x) * 4, 0,
                  static_cast<size_t>(drawn.w) * 4);
    cairo_surface_mark_dirty(apart);
    spareLayers_.push_back(apart);
  } else {
    cairo_surface_destroy(apart);
  }
  cairo_set_matrix(cr_, &saved);
}

// Strokes one piece of the path, visible long and beginning start along it, as a dash pattern
// whose gap covers the rest. length should be the path's own, as pathLength gives it, or the piece
// repeats or leaves a jump at the end.
void Painter::partialStroke(cairo_path_t* path, double length, double start, double visible, double width) {
  if (visible <= 0.01 || !path) return;
  const double gap = std::max(length - visible, 0.01);
  double dashes[2] = {visible, gap};
  const double period = visible + gap;
  // The offset says how far into the pattern the path begins. With length 1000, start 900 and
  // visible 200 it is 100: the piece covers 900 to 1000 and goes on from 0 to 100. A negative
  // start wraps the same way.
  double offset = std::fmod(period - std::fmod(start, period), period);
  cairo_new_path(cr_);
  cairo_append_path(cr_, path);
  cairo_set_dash(cr_, dashes, 2, offset);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr_, width);
  cairo_stroke(cr_);
  // Dashes stay with the context and would break up later strokes; cap, join and width are left as
  // set.
  cairo_set_dash(cr_, nullptr, 0, 0);
}

// The width in unscaled units, whatever matrix is set; save and restore keep the caller's matrix
// and font.
double Painter::textWidth(const std::string& text, int format, double spacing, bool tabular) {
  (void)tabular;  // the faces used here have figures of one width already
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  setFont(format);
  cairo_text_extents_t ext;
  cairo_text_extents(cr_, text.c_str(), &ext);
  size_t chars = 0;
  // Counts characters, not bytes, by passing over UTF-8 continuation bytes. Spacing is a share of
  // the font size: 0.1 at size 13 adds 5.2 for four characters.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  static const double kSizes[] = {10.5, 9.5, 13};
  double w = ext.x_advance + chars * kSizes[format] * spacing;
  cairo_restore(cr_);
  return w;
}

// Shortens from the end until the text with an ellipsis fits. If the ellipsis alone is too wide
// the result is empty, and drawText draws nothing.
std::string Painter::fitText(const std::string& text, int format, double spacing, double maxWidth) {
  if (textWidth(text, format, spacing, false) <= maxWidth) return text;
  std::string cut = text;
  while (!cut.empty()) {
    do cut.pop_back();
    while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80);
    // The loop above stops at a lead byte whose followers are gone; it goes too, so no half
    // character is left. A final "é" loses both C3 and A9.
    if (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0xC0) cut.pop_back();
    if (textWidth(cut + "\u2026", format, spacing, false) <= maxWidth) return cut + "\u2026";
  }
  return textWidth("\u2026", format, spacing, false) <= maxWidth ? "\u2026" : "";
}

void Painter::drawText(const std::string& text, int format, double spacing, double x, double y, const Stop& colour,
                       bool rightAligned, double maxWidth, bool tabular, const cairo_matrix_t& transform) {
  if (text.empty()) return;
  const std::string shown = fitText(text, format, spacing, maxWidth);
  if (shown.empty()) return;
  // x is then the right edge; the shortened text is measured, not the full one.
  if (rightAligned) x -= textWidth(shown, format, spacing, tabular);
  // Replaces the matrix rather than adding to it, and it remains set on return.
  cairo_set_matrix(cr_, &transform);
  setFont(format);
  cairo_font_extents_t fe;
  cairo_font_extents(cr_, &fe);
  static const double kSizes[] = {10.5, 9.5, 13};
  // Glyph by glyph, so the letter spacing lands after every character.
  cairo_scaled_font_t* sf = cairo_get_scaled_font(cr_);
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  cairo_text_cluster_t* clusters = nullptr;
  int clusterCount = 0;
  cairo_text_cluster_flags_t flags;
  // y is the top of the line, and the ascent takes it down to the baseline that glyphs stand on.
  if (cairo_scaled_font_text_to_glyphs(sf, x, y + fe.ascent, shown.c_str(), -1, &glyphs, &count, &clusters,
                                       &clusterCount, &flags) != CAIRO_STATUS_SUCCESS)
    return;
  double extra = 0;
  int g = 0;
  // A cluster is the glyphs of one unit of text and moves as a whole. The first stays, the second
  // moves by one spacing, the third by two.
  for (int c = 0; c < clusterCount; ++c) {
    for (int k = 0; k < clusters[c].num_glyphs && g < count; ++k, ++g) glyphs[g].x += extra;
    extra += kSizes[format] * spacing;
  }
  cairo_set_source_rgba(cr_, colour.r, colour.g, colour.b, colour.a);
  cairo_show_glyphs(cr_, glyphs, count);
  cairo_glyph_free(glyphs);
  cairo_text_cluster_free(clusters);
}

// Needs the size, the scale and, for all vertical places but t and g, the line heights from init.
// A picture 1000 units wide gives o = 820, t = 215.25, k = 0.5125 and a bar 738 wide starting at
// 131.
Painter::Layout Painter::layout() const {
  Layout l;
  l.W = widthPx_ / scale_;
  l.H = heightPx_ / scale_;
  l.o = std::min(820.0, l.W - 64);
  l.t = l.o * 420 / 1600;
  l.g = std::clamp(0.06 * l.H, 16.0, 30.0);
  // Centres the whole stack: panel, gap, label, 10, a bar of 3, 10 and subtitle. textTop and
  // barTop below follow the same order, so a changed gap has to be changed in both places.
  l.u = (l.H - (l.t + l.g + labelLineHeight + 10 + 3 + 10 + subtitleLineHeight)) / 2;
  l.k = l.o / 1600;
  l.left = (l.W - 0.9 * l.o) / 2;
  l.barWidth = 0.9 * l.o;
  l.textTop = l.u + l.t + l.g;
  l.barTop = l.textTop + labelLineHeight + 10;
  return l;
}

}  // namespace tavonel::splash
