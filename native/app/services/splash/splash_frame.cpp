// One frame of the splash: the background, the wordmark (badge, turning halo, outline traces, comet,
// flash, ripples, the letters and the play icon, the gleam) and the text block (status, percentage,
// bar, subtitle, version). Times are seconds of Frame::elapsed, or of Frame::fadeOut while exiting.
#include <cmath>
#include <cstdio>
#include <numbers>

#include "app/services/splash/painter.h"

namespace tavonel::splash {
namespace {

// Bounds the progress of a timed step, so a step that is over stays at its last keyframe. NaN
// fails both comparisons and comes back as it is.
float clamp01(float x) { return x < 0 ? 0 : x > 1 ? 1 : x; }
// Takes 0..255 channels and puts the stop at position 0, so it serves as a gradient's first stop
// or as a plain colour; later stops must be written out with their position.
Stop col(int r, int g, int b, float a = 1) { return {0, r / 255.f, g / 255.f, b / 255.f, a}; }

// `then` applies its left matrix first: the centre goes to the origin, is scaled there and goes
// back. With s = 2 and cx = 10, a point at x = 12 becomes 2, then 4, then 14, while x = 10 stays
// put.
cairo_matrix_t scaleAbout(double s, double cx, double cy) {
  return then(then(moving(-cx, -cy), scaling(s, s)), moving(cx, cy));
}

// A bare brace list cannot be an operand of ?:, so this gives the light and dark stop lists a
// type.
Stops stopsOf(std::initializer_list<Stop> l) { return Stops(l); }

// A new path: the rectangle from (left, top) to (right, bottom) with corners of radius r.
void roundedRect(cairo_t* cr, double left, double top, double right, double bottom, double r) {
  cairo_new_path(cr);
  roundedRectSubPath(cr, left, top, right, bottom, r);
}

}  // namespace

// One part of the wordmark at one moment. The opacity starts at 0, so a piece whose entry time has
// not come is invisible without a special case. The geometry is borrowed: drawPiece fills it and
// never frees it. The bounds serve twice, as the pivot of the transform and as the box the
// gradient is stretched over.
struct Painter::Piece {
  cairo_path_t* geometry = nullptr;
  Rect bounds;
  Stops stops;
  bool diagonal = false;
  cairo_matrix_t transform{1, 0, 0, 1, 0, 0};
  float opacity = 0, blur = 0, brightness = 1;
  std::vector<Glow> glows;
};

// Draws the glows first and the piece over them, all inside one layer, so the piece's blur,
// opacity and brightness act on its glows and on whatever `extra` draws as well. `blurScale` turns
// the radii from artwork units into pixels. A null geometry draws nothing, and `extra` is not
// called either.
void Painter::drawPiece(const Piece& piece, const cairo_matrix_t& outer, float blurScale,
                        const std::function<void(const cairo_matrix_t&)>& extra) {
  if (!piece.geometry) return;
  const double cx = (piece.bounds.x0 + piece.bounds.x1) / 2, cy = (piece.bounds.y0 + piece.bounds.y1) / 2;
  // The piece's own transform works about the middle of its bounds, so a scale or turn does not
  // shift it; `outer` then places the result in the wordmark.
  const cairo_matrix_t final = then(then(then(moving(-cx, -cy), piece.transform), moving(cx, cy)), outer);
  layer({piece.blur * blurScale, piece.opacity, piece.brightness}, [&] {
    for (const Glow& g : piece.glows) {
      // Skips a glow too faint or too small to see, which saves a blurred layer. The resting glows
      // with radius 0 and alpha 0 in markPieces end here.
      if (g.alpha <= 0.002f || g.radius <= 0.05f) continue;
      layer({g.radius * 0.5f * blurScale, g.alpha, 1}, [&] {
        cairo_set_matrix(cr_, &final);
        cairo_set_source_rgb(cr_, g.red, g.green, g.blue);
        fillPath(piece.geometry);
      });
    }
    // Set here as well as in the loop, because a piece without a visible glow never ran the call
    // above. It must come before cairo_set_source, which fixes the pattern to the user space of
    // that moment.
    cairo_set_matrix(cr_, &final);
    const Rect& b = piece.bounds;
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, piece.diagonal ? 1 : 0, 1);
    setStops(p, piece.stops);
    // Built as unit square to bounds, then inverted, because cairo wants a pattern matrix that
    // leads from user space to pattern space. With bounds from x = 100 to 300, x = 200 reads the
    // gradient at 0.5.
    cairo_matrix_t toUnit;
    cairo_matrix_init(&toUnit, b.x1 - b.x0, 0, 0, b.y1 - b.y0, b.x0, b.y0);
    cairo_matrix_invert(&toUnit);
    cairo_pattern_set_matrix(p, &toUnit);
    cairo_set_source(cr_, p);
    fillPath(piece.geometry);
    cairo_pattern_destroy(p);
    if (extra) extra(final);
  });
}

// Renders the gradient once into an image of the window's pixel size and copies that image in each
// frame. gradient() draws through cr_, so cr_ points at the cached image for that call and is put
// back before the copy.
void Painter::background() {
  if (!background_) {
    background_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, widthPx_, heightPx_);
    cairo_t* outer = cr_;
    cr_ = cairo_create(background_);
    gradient();
    cairo_destroy(cr_);
    cr_ = outer;
  }
  cairo_identity_matrix(cr_);
  cairo_set_source_surface(cr_, background_, 0, 0);
  // SOURCE replaces the pixels instead of blending, so this copy also wipes the previous frame.
  // The operator goes back to OVER at once, since the drawing that follows blends onto the
  // background.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
}

// Fills the window with an elliptical gradient centred at 50% of the width and 45% of the height.
// The ellipse has the proportions of the distances to the nearest sides and is sized to pass
// through the farthest corners: rx is about 0.79 W and ry about 0.71 H, so those corners land on
// the last stop.
void Painter::gradient() {
  const Layout l = layout();
  cairo_matrix_t d = scaling(scale_, scale_);
  cairo_set_matrix(cr_, &d);
  const double cx = 0.5 * l.W, cy = 0.45 * l.H;
  const double a = std::min(l.H - cy, cy) / std::min(l.W - cx, cx);
  const double rx = std::sqrt(std::pow(std::max(l.W - cx, cx), 2) + std::pow(std::max(l.H - cy, cy) / a, 2));
  const double ry = rx * a;
  cairo_pattern_t* p = cairo_pattern_create_radial(0, 0, 0, 0, 0, rx);
  setStops(p, light_ ? Stops{{0, 1, 1, 1, 1}, {0.62f, 238 / 255.f, 241 / 255.f, 245 / 255.f, 1}, {1, 238 / 255.f, 241 / 255.f, 245 / 255.f, 1}}
                     : Stops{{0, 15 / 255.f, 24 / 255.f, 32 / 255.f, 1}, {0.62f, 7 / 255.f, 10 / 255.f, 14 / 255.f, 1}, {1, 7 / 255.f, 10 / 255.f, 14 / 255.f, 1}});
  cairo_matrix_t m;
  // cairo's radial pattern is a circle of radius rx. This matrix moves the centre to the origin
  // and stretches y by rx / ry, so a point ry below the centre reads the colour at radius rx.
  cairo_matrix_init(&m, 1, 0, 0, rx / ry, -cx, -cy * rx / ry);
  cairo_pattern_set_matrix(p, &m);
  cairo_set_source(cr_, p);
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr_, 0, 0, l.W, l.H);
  cairo_fill(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  cairo_pattern_destroy(p);
}

// Paints back to front: the background wipes the last frame, then come the wordmark and the text.
// The flush completes pending drawing before the surface's pixels are used elsewhere. False means
// there is no context or that drawing failed.
bool Painter::frame(const Frame& f) {
  if (!cr_) return false;
  cairo_identity_matrix(cr_);
  background();
  wordmark(f);
  textBlock(f);
  cairo_surface_flush(surface_);
  // A cairo context that failed once draws nothing ever after: report it, so the painter is built anew.
  return cairo_status(cr_) == CAIRO_STATUS_SUCCESS && cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
}

// Works out the entry or exit state of the whole mark, then draws its parts back to front into one
// layer, so they fade and blur as a single picture and do not show through one another. A negative
// fadeOut means the splash is not exiting. The exit overrides the entry branches, however early it
// comes.
void Painter::wordmark(const Frame& f) {
  const Layout l = layout();
  const bool exiting = f.fadeOut >= 0;
  const float e0 = f.elapsed;

  float opacity, s, blur, brightness = 1, y0 = 0;
  if (exiting) {
    // The mark holds for 0.1 s, then leaves over 0.62 s, so it is gone at 0.72 s. At fadeOut =
    // 0.41, q is 0.5.
    float q = f.fadeOut < 0.1f ? 0 : clamp01((f.fadeOut - 0.1f) / 0.62f);
    opacity = keyframes({{0, 1}, {0.3f, 1}, {1, 0}}, q, Curve::Exit);
    s = keyframes({{0, 1}, {0.3f, 1.015f}, {1, 1.07f}}, q, Curve::Exit);
    blur = keyframes({{0, 0}, {0.3f, 0}, {1, 12}}, q, Curve::Exit);
    brightness = keyframes({{0, 1}, {0.3f, 1.25f}, {1, 1.6f}}, q, Curve::Exit);
  } else if (e0 < 0.05f) {
    // These are the values the next branch gives at e = 0, so the mark does not jump when its
    // entry begins at 0.05 s. The entry ends at 0.95 s.
    opacity = 0;
    s = 0.965f;
    blur = 6;
    y0 = 10;
  } else {
    float e = ease(Curve::Settle, clamp01((e0 - 0.05f) / 0.9f));
    opacity = e;
    y0 = (1 - e) * 10;
    s = 0.965f + 0.035f * e;
    blur = (1 - e) * 6;
  }
  // Blur radii are given to layer in pixels and do not pass through the matrices, so each
  // coordinate system has its factor: eff for layout units, eff2 for the badge's units, eff3 for
  // the letters and icon. A change to UM or UM2 needs the same change here.
  const float eff = s * scale_, eff2 = eff * static_cast<float>(l.k), eff3 = eff2 * 0.92f;
  const cairo_matrix_t D = scaling(scale_, scale_);
  const cairo_matrix_t M =
      then(then(then(scaleAbout(s, l.o / 2, l.t / 2), moving(0, y0)), moving((l.W - l.o) / 2, l.u)), D);
  const cairo_matrix_t UM = then(scaling(l.k, l.k), M);
  // The letters and the icon have coordinates of their own inside the badge's. The icon's centre
  // (702, 151) becomes 702 * 0.92 + 119, about 765, and 151 * 0.92 + 66, about 205, close to the
  // middle of the badge.
  const cairo_matrix_t UM2 = then(then(scaling(0.92, 0.92), moving(119, 66)), UM);

  layer({blur * eff, opacity, brightness}, [&] {
    markShadow(l, eff, M);
    markHalo(f, l, exiting, e0, eff, M);
    markBadge(exiting, e0, UM);
    markTraces(f, exiting, e0, eff2, UM);
    markComet(e0, eff2, UM);
    markFlash(exiting, e0, UM2);
    markRipples(exiting, e0, UM2);
    markPieces(e0, eff3, UM2);
    markGleam(e0, UM2);
  });
}

// The badge's shadow.
void Painter::markShadow(const Layout& l, float eff, const cairo_matrix_t& M) {
  // The layer's 0.8 multiplies the colour's alpha, so the dark theme's shadow reaches 0.56 at
  // most. The rectangle runs from 0.12 to 1.02 of the height, which makes the shadow fall below
  // the badge.
  layer({26 * eff, 0.8f, 1}, [&] {
    cairo_set_matrix(cr_, &M);
    roundedRect(cr_, 0.04 * l.o, 0.12 * l.t, 0.96 * l.o, 1.02 * l.t, 0.05 * l.o);
    if (light_) cairo_set_source_rgba(cr_, 24 / 255.0, 36 / 255.0, 52 / 255.0, 0.21);
    else cairo_set_source_rgba(cr_, 0, 0, 0, 0.7);
    cairo_fill(cr_);
  });
}

// Halo: a blurred conic gradient turning behind the badge.
void Painter::markHalo(const Frame& f, const Layout& l, bool exiting, float e0, float eff, const cairo_matrix_t& M) {
  float h, z = 1;
  if (exiting) {
    float q = clamp01(f.fadeOut / 0.62f);
    h = keyframes({{0, 0.6f}, {0.35f, 1}, {1, 0}}, q, Curve::EaseIn);
    z = keyframes({{0, 1}, {1, 1.12f}}, q, Curve::EaseIn);
  } else if (e0 < 1.1f) {
    h = 0;
  } else if (e0 < 2.3f) {
    h = 0.55f * ease(Curve::EaseOut, clamp01((e0 - 1.1f) / 1.2f));
  } else {
    // Breathes in a 5 s cycle between 0.42 and 0.7: at e0 = 4.8 the remainder is 2.5, the position
    // 0.5 and the halo at its strongest.
    h = keyframes({{0, 0.42f}, {0.5f, 0.7f}, {1, 0.42f}}, std::fmod(e0 - 2.3f, 5.f) / 5, Curve::EaseInOut);
  }
  // One turn takes 14 s and is counted from 1.1 s, when the halo starts to appear: at e0 = 4.6 it
  // stands at 90 degrees. It follows e0 and not fadeOut, so it keeps turning during the exit.
  const double theta = e0 < 1.1f ? 0 : std::fmod(e0 - 1.1, 14.0) * 360 / 14;
  layer({30 * eff, h, 1}, [&] {
    const cairo_matrix_t T = then(scaleAbout(z, l.o / 2, l.t / 2), M);
    cairo_set_matrix(cr_, &T);
    cairo_save(cr_);
    // The clip is made under T, before the matrix changes to W, so the rounded shape stands still
    // while the image turns inside it. A clip can only shrink until it is restored, hence the save
    // and restore around it.
    roundedRect(cr_, 0.02 * l.o, 0.04 * l.t, 0.98 * l.o, 0.96 * l.t, 0.05 * l.o);
    cairo_clip(cr_);
    cairo_matrix_t rot;
    cairo_matrix_init_rotate(&rot, theta * std::numbers::pi / 180);
    // The wedges reach past the clip; the cached disc holds them as far as the clip can show.
    const double side = cairo_image_surface_get_width(halo_);
    // halo_ is a ready-made image in pixels. Its middle goes to the origin, 1 / scale_ takes it to
    // layout units, it is turned there and moved to the badge's centre. T brings scale_ back in,
    // so at rest one image pixel covers about one screen pixel.
    const cairo_matrix_t W = then(then(then(moving(-side / 2, -side / 2), scaling(1 / scale_, 1 / scale_)),
                                     then(rot, moving(l.o / 2, l.t / 2))), T);
    cairo_set_matrix(cr_, &W);
    cairo_set_source_surface(cr_, halo_, 0, 0);
    cairo_paint(cr_);
    cairo_restore(cr_);
  });
}

// The badge: its face, its sheen, its edge and the rail the comet runs on.
void Painter::markBadge(bool exiting, float e0, const cairo_matrix_t& UM) {
  const float badge = exiting ? 1 : e0 < 0.12f ? 0 : ease(Curve::EaseOut, clamp01((e0 - 0.12f) / 0.7f));
  layer({0, badge, 1}, [&] {
    cairo_set_matrix(cr_, &UM);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 1, 1);
    setStops(p, light_ ? stopsOf({col(255, 255, 255), {0.55f, 244 / 255.f, 246 / 255.f, 249 / 255.f, 1}, {1, 233 / 255.f, 238 / 255.f, 244 / 255.f, 1}})
                       : stopsOf({col(23, 30, 38), {0.55f, 10 / 255.f, 14 / 255.f, 19 / 255.f, 1}, {1, 16 / 255.f, 25 / 255.f, 34 / 255.f, 1}}));
    cairo_matrix_t toUnit;
    cairo_matrix_init(&toUnit, 1576, 0, 0, 396, 12, 12);
    cairo_matrix_invert(&toUnit);
    cairo_pattern_set_matrix(p, &toUnit);
    roundedRect(cr_, 12, 12, 1588, 408, 72);
    cairo_set_source(cr_, p);
    cairo_fill(cr_);
    cairo_pattern_destroy(p);
    p = cairo_pattern_create_radial(0, 0, 0, 0, 0, 709.2);
    setStops(p, {{0, 0, 195 / 255.f, 154 / 255.f, 0.09f}, {1, 0, 195 / 255.f, 154 / 255.f, 0}});
    // Already written from user space to pattern space, so it is not inverted as the one above is.
    // The circle of radius 709.2 becomes an ellipse centred at 20% of the face's width (12 + 0.2 *
    // 1576 = 327.2) and half its height (210), with radii of 45% of each side (709.2 and 178.2).
    cairo_matrix_init(&toUnit, 1, 0, 0, 709.2 / 178.2, -327.2, -210 * 709.2 / 178.2);
    cairo_pattern_set_matrix(p, &toUnit);
    roundedRect(cr_, 12, 12, 1588, 408, 72);
    cairo_set_source(cr_, p);
    cairo_fill(cr_);
    cairo_pattern_destroy(p);
    p = cairo_pattern_create_linear(0, 12, 0, 408);
    setStops(p, {{0, 1, 1, 1, 0.07f}, {0.35f, 1, 1, 1, 0}});
    roundedRect(cr_, 12, 12, 1588, 408, 72);
    cairo_set_source(cr_, p);
    cairo_fill(cr_);
    cairo_pattern_destroy(p);
    // Inset by 5 on each side with a radius of 72 - 5 = 67, so the edge line's corners stay
    // concentric with the face's.
    roundedRect(cr_, 17, 17, 1583, 403, 67);
    if (light_) cairo_set_source_rgba(cr_, 20 / 255.0, 30 / 255.0, 45 / 255.0, 0.08);
    else cairo_set_source_rgba(cr_, 235 / 255.0, 247 / 255.0, 1, 0.08);
    cairo_set_line_width(cr_, 1.5);
    cairo_stroke(cr_);
    cairo_new_path(cr_);
    cairo_append_path(cr_, rail_);
    if (light_) cairo_set_source_rgba(cr_, 20 / 255.0, 30 / 255.0, 45 / 255.0, 0.07);
    else cairo_set_source_rgba(cr_, 1, 1, 1, 0.05);
    cairo_set_line_width(cr_, 3);
    cairo_stroke(cr_);
  });
}

// Traces: the outline draws itself from the left middle to the right middle.
void Painter::markTraces(const Frame& f, bool exiting, float e0, float eff2, const cairo_matrix_t& UM) {
  // The drawn share of the outline goes from 0 at 0.22 s to 1 at 1.37 s. During an exit it is 1 at
  // once, even if the outline had not finished drawing.
  const float c = exiting ? 1 : e0 < 0.22f ? 0 : ease(Curve::Swing, clamp01((e0 - 0.22f) / 1.15f));
  float strength = 0.55f, glowWidth = 10;
  if (!exiting && e0 >= 1.25f && e0 <= 2.35f)
    strength = keyframes({{0, 0.55f}, {0.3f, 1}, {1, 0.55f}}, (e0 - 1.25f) / 1.1f, Curve::EaseOut);
  if (exiting) {
    float q = clamp01(f.fadeOut * 2);
    strength = keyframes({{0, 0.55f}, {0.4f, 1}, {1, 0}}, q, Curve::EaseOut);
    glowWidth = keyframes({{0, 10}, {0.4f, 16}, {1, 22}}, q, Curve::EaseOut);
  }
  if (c > 0) {
    // Both halves use the same share c of their own length, so they reach the right end together.
    // The gradient spans the full 1600 units, so a colour belongs to a place on the badge and does
    // not shift as the line grows.
    auto strokes = [&](double width) {
      cairo_set_matrix(cr_, &UM);
      cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 1600, 0);
      setStops(p, {{0, 0, 231 / 255.f, 170 / 255.f, 1}, {0.34f, 0, 214 / 255.f, 200 / 255.f, 1},
                   {0.45f, 1, 74 / 255.f, 90 / 255.f, 1}, {0.56f, 1, 56 / 255.f, 55 / 255.f, 1},
                   {0.66f, 1, 138 / 255.f, 31 / 255.f, 1}, {0.76f, 1, 208 / 255.f, 38 / 255.f, 1},
                   {0.86f, 63 / 255.f, 196 / 255.f, 1, 1}, {1, 10 / 255.f, 155 / 255.f, 1, 1}});
      cairo_set_source(cr_, p);
      partialStroke(traceTop_, traceTopLength_, 0, traceTopLength_ * c, width);
      partialStroke(traceBottom_, traceBottomLength_, 0, traceBottomLength_ * c, width);
      cairo_pattern_destroy(p);
    };
    // `strength` dims the blurred glow alone. The crisp line over it keeps its full colour and
    // fades with the whole mark.
    layer({7 * eff2, strength, 1}, [&] { strokes(glowWidth); });
    strokes(5);
  }
}

// Comet: once around the badge in 2.2 s, then a rest of 2.2 s.
void Painter::markComet(float e0, float eff2, const cairo_matrix_t& UM) {
  if (e0 >= 2.2f) {
    // A cycle of 4.4 s whose first half is the lap: at e0 = 3.3, q is 0.25 and P is 0.5, halfway
    // round. The opacity is 0 at both ends of the lap, which hides the jump back to the start. The
    // lap goes on during an exit and fades with the mark.
    float q = std::fmod(e0 - 2.2f, 4.4f) / 4.4f;
    if (q < 0.5f) {
      float P = keyframes({{0, 0}, {0.5f, 1}}, q, Curve::Linear);
      float op = keyframes({{0, 0}, {0.08f, 0.95f}, {0.42f, 0.95f}, {0.5f, 0}}, q, Curve::Linear);
      layer({7 * eff2, op, 1}, [&] {
        cairo_set_matrix(cr_, &UM);
        if (light_) cairo_set_source_rgb(cr_, 127 / 255.0, 230 / 255.0, 1);
        else cairo_set_source_rgb(cr_, 223 / 255.0, 252 / 255.0, 1);
        partialStroke(rail_, railLength_, railLength_ * P, railLength_ * 0.07, 12);
      });
      layer({0, op, 1}, [&] {
        cairo_set_matrix(cr_, &UM);
        if (light_) cairo_set_source_rgb(cr_, 0, 184 / 255.0, 217 / 255.0);
        else cairo_set_source_rgb(cr_, 1, 1, 1);
        partialStroke(rail_, railLength_, railLength_ * P, railLength_ * 0.05, 4);
      });
    }
  }
}

// Flash behind the icon.
void Painter::markFlash(bool exiting, float e0, const cairo_matrix_t& UM2) {
  if (!exiting && e0 >= 0.55f && e0 <= 1.25f) {
    float p = (e0 - 0.55f) / 0.7f;
    float op = keyframes({{0, 0}, {0.25f, 0.9f}, {1, 0}}, p, Curve::EaseOut);
    float size = keyframes({{0, 0.3f}, {1, 2.4f}}, p, Curve::EaseOut);
    layer({0, op, 1}, [&] {
      // Scales about the icon's centre, so the disc of radius 110 grows from 33 to 264 units. The
      // gradient is set under the same matrix and grows with it.
      const cairo_matrix_t m = then(scaleAbout(size, 702, 151), UM2);
      cairo_set_matrix(cr_, &m);
      cairo_pattern_t* g = cairo_pattern_create_radial(702, 151, 0, 702, 151, 110);
      setStops(g, {{0, 185 / 255.f, 1, 230 / 255.f, 0.9f}, {0.4f, 0, 231 / 255.f, 170 / 255.f, 0.45f},
                   {1, 0, 231 / 255.f, 170 / 255.f, 0}});
      cairo_new_path(cr_);
      cairo_arc(cr_, 702, 151, 110, 0, 2 * std::numbers::pi);
      cairo_set_source(cr_, g);
      cairo_fill(cr_);
      cairo_pattern_destroy(g);
    });
  }
}

// Ripples from the icon: one as it lands, then one every 4.2 s.
void Painter::markRipples(bool exiting, float e0, const cairo_matrix_t& UM2) {
  float rOp = 0, rSize = 1, rWidth = 3;
  if (e0 >= 0.6f && e0 <= 1.6f) {
    // This ripple lasts exactly 1 s, so the elapsed part is already the 0..1 position.
    float p = e0 - 0.6f;
    rOp = keyframes({{0, 0.9f}, {1, 0}}, p, Curve::Settle);
    rSize = keyframes({{0, 0.45f}, {1, 2.3f}}, p, Curve::Settle);
    rWidth = keyframes({{0, 6}, {1, 1}}, p, Curve::Settle);
  } else if (e0 >= 3.2f) {
    float q = std::fmod(e0 - 3.2f, 4.2f) / 4.2f;
    // The ring fades within the first 45% of the cycle, about 1.9 s, and the rest is a pause with
    // opacity 0, which the test below turns into no drawing at all.
    rOp = keyframes({{0, 0.45f}, {0.45f, 0}, {1, 0}}, q, Curve::Settle);
    rSize = keyframes({{0, 0.8f}, {0.45f, 1.9f}, {1, 1.9f}}, q, Curve::Settle);
  }
  if (rOp > 0.002f && !exiting) {
    layer({0, rOp, 1}, [&] {
      const cairo_matrix_t m = then(scaleAbout(rSize, 702, 151), UM2);
      cairo_set_matrix(cr_, &m);
      cairo_new_path(cr_);
      cairo_arc(cr_, 702, 151, 78, 0, 2 * std::numbers::pi);
      cairo_set_source_rgb(cr_, 0, 231 / 255.0, 170 / 255.0);
      // The width is scaled along with the ring: the first ripple goes from 6 * 0.45 = 2.7 to 1 *
      // 2.3 = 2.3 units, so it looks nearly even while it grows.
      cairo_set_line_width(cr_, rWidth);
      cairo_stroke(cr_);
    });
  }
}

// The pieces: word, icon, letters.
void Painter::markPieces(float e0, float eff3, const cairo_matrix_t& UM2) {
  auto glowOf = [](float r, int red, int g, int b, float a) { return Glow{r, red / 255.f, g / 255.f, b / 255.f, a}; };
  auto at = [&](float start, float duration) { return clamp01((e0 - start) / duration); };
  {
    Piece word;
    word.geometry = word_.empty() ? nullptr : word_[0];
    word.bounds = bounds_[0];
    word.stops = light_ ? stopsOf({col(27, 36, 48), {1, 58 / 255.f, 70 / 255.f, 85 / 255.f, 1}})
                        : stopsOf({col(255, 255, 255), {1, 217 / 255.f, 221 / 255.f, 226 / 255.f, 1}});
    if (e0 >= 0.82f) {
      float p = at(0.82f, 0.9f);
      word.opacity = keyframes({{0, 0}, {0.55f, 1}, {1, 1}}, p, Curve::Settle);
      word.blur = keyframes({{0, 10}, {0.55f, 0}, {1, 0}}, p, Curve::Settle);
      word.brightness = keyframes({{0, 1.8f}, {0.55f, 1.3f}, {1, 1}}, p, Curve::Settle);
      float dx = keyframes({{0, 70}, {1, 0}}, p, Curve::Settle), sx = keyframes({{0, 0.94f}, {1, 1}}, p, Curve::Settle);
      // Slides in from 70 units to the right while widening from 94%; drawPiece applies the scale
      // about the word's middle.
      cairo_matrix_init(&word.transform, sx, 0, 0, 1, dx, 0);
    }
    pulseGlows(e0, 2.4f, {glowOf(2, 255, 255, 255, 0.12f), glowOf(0, 0, 231, 170, 0)},
               {glowOf(7, 255, 255, 255, 0.38f), glowOf(20, 0, 231, 170, 0.18f)}, word.glows);
    drawPiece(word, UM2, eff3, nullptr);

    Piece icon;
    icon.geometry = icon_;
    icon.bounds = bounds_[1];
    icon.stops = stopsOf({{0, 20 / 255.f, 1, 154 / 255.f, 1}, {1, 0, 185 / 255.f, 138 / 255.f, 1}});
    icon.diagonal = true;
    if (e0 >= 0.55f) {
      float p = at(0.55f, 0.85f);
      icon.opacity = keyframes({{0, 0}, {0.6f, 1}, {1, 1}}, p, Curve::Overshoot);
      // A curve that overshoots can carry a value beyond its last key, so the blur and the glow's
      // radius are kept from going below 0 and the glow's alpha within 0..1.
      icon.blur = std::max(0.f, keyframes({{0, 6}, {0.6f, 0}, {1, 0}}, p, Curve::Overshoot));
      icon.brightness = keyframes({{0, 2}, {0.6f, 1.5f}, {1, 1}}, p, Curve::Overshoot);
      float size = keyframes({{0, 0.2f}, {0.6f, 1.12f}, {1, 1}}, p, Curve::Overshoot);
      float angle = keyframes({{0, -24}, {0.6f, 3}, {1, 0}}, p, Curve::Overshoot);
      cairo_matrix_t rot;
      cairo_matrix_init_rotate(&rot, angle * std::numbers::pi / 180);
      icon.transform = then(rot, scaling(size, size));
      // The icon's landing glow settles at 1.4 s (0.55 + 0.85) and holds until 2.4 s, the start
      // time given to pulseGlows below.
      if (e0 < 2.4f) {
        icon.glows = {{std::max(0.f, keyframes({{0, 0}, {0.6f, 18}, {1, 8}}, p, Curve::Overshoot)), 0, 240 / 255.f,
                       170 / 255.f, clamp01(keyframes({{0, 0}, {0.6f, 0.8f}, {1, 0.35f}}, p, Curve::Overshoot))}};
      }
    }
    pulseGlows(e0, 2.4f, {glowOf(6, 0, 239, 170, 0.35f), glowOf(14, 0, 239, 170, 0.12f)},
               {glowOf(11, 0, 255, 181, 0.75f), glowOf(28, 0, 239, 170, 0.35f)}, icon.glows);
    // The highlight is stroked inside the icon's own layer and with its final matrix, so it turns,
    // scales, blurs and fades together with the icon.
    drawPiece(icon, UM2, eff3, [&](const cairo_matrix_t& final) {
      cairo_set_matrix(cr_, &final);
      cairo_new_path(cr_);
      cairo_append_path(cr_, iconHighlight_);
      cairo_set_source_rgba(cr_, 1, 1, 1, 0.26);
      cairo_set_line_width(cr_, 3);
      cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
      cairo_set_miter_limit(cr_, 10);
      cairo_stroke(cr_);
    });

    const Stops letterStops[3] = {
        stopsOf({{0, 1, 76 / 255.f, 73 / 255.f, 1}, {1, 227 / 255.f, 32 / 255.f, 44 / 255.f, 1}}),
        stopsOf({{0, 1, 220 / 255.f, 33 / 255.f, 1}, {1, 1, 154 / 255.f, 0, 1}}),
        stopsOf({{0, 20 / 255.f, 202 / 255.f, 1, 1}, {1, 8 / 255.f, 115 / 255.f, 245 / 255.f, 1}})};
    const std::vector<Glow> from[3] = {{glowOf(3, 255, 55, 55, 0.18f), glowOf(0, 255, 45, 55, 0)},
                                       {glowOf(3, 255, 190, 0, 0.16f), glowOf(0, 255, 160, 0, 0)},
                                       {glowOf(3, 0, 180, 255, 0.18f), glowOf(0, 0, 115, 255, 0)}};
    const std::vector<Glow> to[3] = {{glowOf(8, 255, 65, 62, 0.6f), glowOf(22, 255, 45, 55, 0.25f)},
                                     {glowOf(8, 255, 215, 50, 0.62f), glowOf(22, 255, 160, 0, 0.26f)},
                                     {glowOf(8, 28, 210, 255, 0.66f), glowOf(23, 0, 115, 255, 0.28f)}};
    for (int i = 0; i < 3; ++i) {
      Piece letter;
      // Without exactly four paths the letters get a null geometry, which drawPiece skips; this
      // also keeps the index in range.
      letter.geometry = word_.size() == 4 ? word_[static_cast<size_t>(i) + 1] : nullptr;
      letter.bounds = bounds_[static_cast<size_t>(i) + 2];
      letter.stops = letterStops[i];
      // The letters drop in 0.12 s apart, at 1.02, 1.14 and 1.26 s; their pulses follow 0.15 s
      // apart from 2.55 s.
      const float start = 1.02f + 0.12f * i;
      if (e0 >= start) {
        float p = at(start, 0.8f);
        letter.opacity = keyframes({{0, 0}, {0.55f, 1}, {1, 1}}, p, Curve::Settle);
        letter.blur = keyframes({{0, 9}, {0.55f, 0}, {1, 0}}, p, Curve::Settle);
        letter.brightness = keyframes({{0, 2}, {0.55f, 1.4f}, {1, 1}}, p, Curve::Settle);
        float dy = keyframes({{0, -34}, {0.55f, 4}, {1, 0}}, p, Curve::Settle);
        float size = keyframes({{0, 0.92f}, {0.55f, 1.02f}, {1, 1}}, p, Curve::Settle);
        cairo_matrix_init(&letter.transform, size, 0, 0, size, 0, dy);
      }
      // The letters breathe one after another, as the word and the icon do.
      const float pulse = 2.55f + 0.15f * i;
      pulseGlows(e0, pulse, from[i], to[i], letter.glows);
      drawPiece(letter, UM2, eff3, nullptr);
    }
  }
}

// Gleam: a slanted band of light across the letters and the icon, every 5.5 s.
void Painter::markGleam(float e0, const cairo_matrix_t& UM2) {
  if (e0 >= 1.7f) {
    float q = std::fmod(e0 - 1.7f, 5.5f) / 5.5f;
    // The sweep takes the first 32% of the cycle, about 1.76 s. It needs the full set of paths
    // because the clip is made from all of them.
    if (q < 0.32f && word_.size() == 4) {
      float x = keyframes({{0, -420}, {0.32f, 1700}, {1, 1700}}, q, Curve::Swing);
      cairo_save(cr_);
      cairo_set_matrix(cr_, &UM2);
      cairo_new_path(cr_);
      // The outlines join into one path, so a single clip lets the light through on the word, the
      // letters and the icon. They are taken at their resting places, without the pieces' entry
      // transforms.
      for (cairo_path_t* p : word_) cairo_append_path(cr_, p);
      cairo_append_path(cr_, icon_);
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
      cairo_clip(cr_);
      cairo_matrix_t skew;
      // The third value shifts x by about -0.4 for each unit of y, which slants the band: its foot
      // at y = 380 lies some 186 units left of its head at y = -80. x then moves the whole band
      // across.
      cairo_matrix_init(&skew, 1, 0, std::tan(-22 * std::numbers::pi / 180), 1, x, 0);
      const cairo_matrix_t m = then(skew, UM2);
      cairo_set_matrix(cr_, &m);
      cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 240, 0);
      setStops(g, {{0, 1, 1, 1, 0}, {0.5f, 1, 1, 1, 0.6f}, {1, 1, 1, 1, 0}});
      cairo_rectangle(cr_, 0, -80, 240, 460);
      cairo_set_source(cr_, g);
      cairo_fill(cr_);
      cairo_pattern_destroy(g);
      cairo_restore(cr_);
    }
  }
}

// Draws the text and the bar in one fading layer, in layout units. It enters between 1.3 and 2.0 s
// and leaves within 0.35 s, well before the wordmark is gone.
void Painter::textBlock(const Frame& f) {
  const Layout l = layout();
  float opacity, y1;
  if (f.fadeOut >= 0) {
    float e = ease(Curve::EaseIn, clamp01(f.fadeOut / 0.35f));
    opacity = 1 - e;
    y1 = 6 * e;
  } else if (f.elapsed < 1.3f) {
    opacity = 0;
    y1 = 6;
  } else {
    float e = ease(Curve::Settle, clamp01((f.elapsed - 1.3f) / 0.7f));
    opacity = e;
    y1 = (1 - e) * 6;
  }
  const cairo_matrix_t TM = then(moving(0, y1), scaling(scale_, scale_));
  layer({0, opacity, 1}, [&] {
    // Percentage, right-aligned to the bar's end; it leaves room before the status line.
    char pct[16];
    std::snprintf(pct, sizeof pct, "%d%%", static_cast<int>(std::lround(f.progress)));
    // Measured before the status is drawn, because the status may use only what the percentage and
    // a gap of 16 leave of the bar's width.
    const double pw = textWidth(pct, kLabel, 0.08, true);

    // Status line, rising into place when it changes.
    std::string status;
    // Raises ASCII letters alone. The bytes of a multi-byte UTF-8 character lie outside a..z, so
    // an ellipsis passes through unbroken.
    for (char c : f.status) status += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    float m = 1, rise = 0, blur = 0;
    if (f.statusAge < 0.42f) {
      m = ease(Curve::Settle, f.statusAge / 0.42f);
      rise = (1 - m) * 5;
      blur = (1 - m) * 3 * scale_;
    }
    const Stop statusColour = light_ ? col(60, 74, 86) : col(183, 195, 204);
    layer({blur, m, 1}, [&] {
      drawText(status, kLabel, 0.16, l.left, l.textTop + rise, statusColour, false, l.barWidth - pw - 16, false, TM);
    });
    drawText(pct, kLabel, 0.08, l.left + l.barWidth, l.textTop, light_ ? col(107, 120, 132) : col(127, 142, 155), true,
             10000, true, TM);

    // Track, fill and sheen.
    cairo_set_matrix(cr_, &TM);
    // Builds a capsule 3 units high from two half circles, which cairo joins with straight edges.
    // It is a function because cairo_fill consumes the path and both the track and the fill need
    // it.
    auto track = [&] {
      cairo_new_path(cr_);
      const double x0 = l.left, x1 = l.left + l.barWidth, y0 = l.barTop, yy1 = l.barTop + 3, r = 1.5;
      cairo_arc(cr_, x1 - r, y0 + r, r, -std::numbers::pi / 2, std::numbers::pi / 2);
      cairo_arc(cr_, x0 + r, yy1 - r, r, std::numbers::pi / 2, 1.5 * std::numbers::pi);
      cairo_close_path(cr_);
    };
    track();
    if (light_) cairo_set_source_rgba(cr_, 20 / 255.0, 30 / 255.0, 45 / 255.0, 0.09);
    else cairo_set_source_rgba(cr_, 1, 1, 1, 0.07);
    cairo_fill(cr_);
    const double fill = std::clamp(static_cast<double>(f.progress), 0.0, 100.0) * l.barWidth / 100;
    if (fill > 0.05) {
      cairo_save(cr_);
      // The fill is the whole capsule cut off at the progress, so its left end stays round. With a
      // bar of 500 units and progress 40 the cut is at 200. The gradient runs over the full bar,
      // so progress uncovers colours instead of stretching them.
      cairo_rectangle(cr_, l.left, l.barTop - 1, fill, 5);
      cairo_clip(cr_);
      cairo_pattern_t* g = cairo_pattern_create_linear(l.left, 0, l.left + l.barWidth, 0);
      setStops(g, {{0, 0, 231 / 255.f, 170 / 255.f, 1}, {0.3f, 0, 203 / 255.f, 231 / 255.f, 1},
                   {0.52f, 1, 56 / 255.f, 55 / 255.f, 1}, {0.66f, 1, 138 / 255.f, 31 / 255.f, 1},
                   {0.76f, 1, 196 / 255.f, 0, 1}, {1, 8 / 255.f, 168 / 255.f, 1, 1}});
      track();
      cairo_set_source(cr_, g);
      cairo_fill(cr_);
      cairo_pattern_destroy(g);
      const double phi = std::fmod(f.elapsed, 1.8);
      // The sheen's left edge runs from -0.234 to 1.014 bar widths every 1.8 s. Being 0.22 wide,
      // it starts just before the bar and ends just past it, so its jump back is not seen.
      const double x0 = (phi / 1.8 * 1.6 - 0.3) * l.barWidth * 0.78 + l.left, x1 = x0 + 0.22 * l.barWidth;
      g = cairo_pattern_create_linear(x0, 0, x1, 0);
      setStops(g, {{0, 1, 1, 1, 0}, {0.5f, 1, 1, 1, 0.75f}, {1, 1, 1, 1, 0}}, 0.45);
      cairo_rectangle(cr_, x0, l.barTop, x1 - x0, 3);
      cairo_set_source(cr_, g);
      cairo_fill(cr_);
      cairo_pattern_destroy(g);
      cairo_restore(cr_);
    }

    // The glowing head at the fill's end.
    if (f.barVisibility > 0.002f) {
      // Drawn after the restore, since the fill's clip would cut the head in half. Two blurred
      // dots make the glow and a crisp one lies over them.
      const double hx = l.left + fill, hy = l.barTop + 1.5;
      auto dot = [&](double r, double red, double g, double b, double a) {
        cairo_set_matrix(cr_, &TM);
        cairo_new_path(cr_);
        cairo_arc(cr_, hx, hy, r, 0, 2 * std::numbers::pi);
        cairo_set_source_rgba(cr_, red, g, b, a);
        cairo_fill(cr_);
      };
      layer({12 * scale_, 0.35f * f.barVisibility, 1}, [&] { dot(11, 0, 200 / 255.0, 1, 1); });
      layer({5 * scale_, 0.7f * f.barVisibility, 1}, [&] { dot(8, 160 / 255.0, 235 / 255.0, 1, 1); });
      dot(5, 1, 1, 1, f.barVisibility);
    }

    drawText("LIVE PRODUCTION & BROADCAST SUITE", kSubtitle, 0.14, l.left, l.barTop + 13,
             light_ ? col(133, 146, 160) : col(85, 99, 111), false, l.barWidth, false, TM);
    if (!f.version.empty()) {
      const std::string v = "Version " + f.version;
      const double vw = textWidth(v, kVersion, 0.08, true);
      // cairo_font_extents answers for the current font and in user units, so the matrix and the
      // font are set first. The height then fits the layout's units and leaves a margin of 14
      // under the line.
      cairo_set_matrix(cr_, &TM);
      setFont(kVersion);
      cairo_font_extents_t fe;
      cairo_font_extents(cr_, &fe);
      drawText(v, kVersion, 0.08, (l.W - vw) / 2, l.H - fe.height - 14, light_ ? col(60, 74, 86) : col(201, 212, 222),
               false, l.W, true, TM);
    }
  });
}

}  // namespace tavonel::splash
