/*
 * Draws each icon as a few strokes and fills in the current ImGui window, picked by number in one
 * large switch. drawIcon builds a Pen holding the draw list, centre, half-size, stroke width and
 * colour, and the cases describe their shapes in half-sizes, which the Pen turns into pixels.
 * Outlines with curves or many corners pass through the draw list's shared path, so points must be
 * followed by a stroke before the next shape begins. iconFromName is a separate lookup that turns
 * a name into a number drawIcon accepts.
 */
#include "app/ui/kit/icons.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/ui/kit/theme.h"

namespace tavonel::ui::kit {

namespace {

constexpr float kPi = 3.14159265358979f;
// With y pointing down, angles grow clockwise on screen: 90 degrees is the bottom and 270 the top,
// so an arc from 180 to 360 is the upper half of a circle.
float rad(float degrees) { return degrees * kPi / 180.0f; }

// One icon's drawing state: coordinates are in half-sizes from the centre, y downward.
struct Pen {
  ImDrawList* dl;
  ImVec2 c;
  // Half the icon's size in pixels, the factor for coordinates and for most radii. Stroke widths
  // and corner roundings don't go through it.
  float h;
  float t;  // stroke width in pixels
  ImU32 col;

  // With the centre at (100, 100) and h = 8, p(-1, 0.5) gives (92, 104). Coordinates slightly
  // beyond 1 are allowed and simply land outside the nominal square.
  ImVec2 p(float x, float y) const { return ImVec2(c.x + x * h, c.y + y * h); }
  // Corners are in half-sizes but rounding is in pixels, so a caller must scale it itself, by the
  // interface scale or by h.
  void R(float x0, float y0, float x1, float y1, float rounding = 0) const {
    dl->AddRect(p(x0, y0), p(x1, y1), col, rounding, 0, t);
  }
  void F(float x0, float y0, float x1, float y1, float rounding = 0) const {
    dl->AddRectFilled(p(x0, y0), p(x1, y1), col, rounding);
  }
  // w is a width in pixels; 0 stands for the icon's normal stroke t.
  void L(float x0, float y0, float x1, float y1, float w = 0) const {
    dl->AddLine(p(x0, y0), p(x1, y1), col, w > 0 ? w : t);
  }
  void C(float x, float y, float r) const { dl->AddCircle(p(x, y), r * h, col, 0, t); }
  void D(float x, float y, float r) const { dl->AddCircleFilled(p(x, y), r * h, col, 0); }
  // Takes its radius in pixels, unlike D, for dots that should match the stroke width rather than
  // the icon size.
  void Dpx(float x, float y, float radiusPx) const { dl->AddCircleFilled(p(x, y), radiusPx, col, 0); }
  // This ImGui has no ellipse primitive: a closed polyline of 32 points does.
  void E(float x, float y, float rx, float ry) const {
    // Stops one step short of the full turn, since the closed flag joins the last point to the
    // first.
    for (int i = 0; i < 32; ++i) {
      float a = 2 * kPi * float(i) / 32.0f;
      dl->PathLineTo(p(x + rx * std::cos(a), y + ry * std::sin(a)));
    }
    dl->PathStroke(col, ImDrawFlags_Closed, t);
  }
  // Angles are in radians and may run backwards: a1 below a0 draws counter-clockwise, as icon 82
  // does. n is the number of straight segments.
  void A(float x, float y, float r, float a0, float a1, int n, float w = 0) const {
    dl->PathArcTo(p(x, y), r * h, a0, a1, n);
    // Stroking also empties the path; without it these points would join onto the next shape.
    dl->PathStroke(col, 0, w > 0 ? w : t);
  }
  // The triangle and quad helpers take points already in pixels, so callers wrap them in P. Poly
  // and Fill below take half-sizes and convert them themselves; mixing the two would scale twice
  // or not at all.
  void T(ImVec2 a, ImVec2 b, ImVec2 d) const { dl->AddTriangleFilled(a, b, d, col); }
  void Tline(ImVec2 a, ImVec2 b, ImVec2 d) const { dl->AddTriangle(a, b, d, col, t); }
  void Q(ImVec2 a, ImVec2 b, ImVec2 d, ImVec2 e) const { dl->AddQuad(a, b, d, e, col, t); }
  void Qfill(ImVec2 a, ImVec2 b, ImVec2 d, ImVec2 e) const { dl->AddQuadFilled(a, b, d, e, col); }
  void Poly(std::initializer_list<ImVec2> pts, bool closed) const {
    for (ImVec2 q : pts) dl->PathLineTo(p(q.x, q.y));
    dl->PathStroke(col, closed ? ImDrawFlags_Closed : 0, t);
  }
  void Fill(std::initializer_list<ImVec2> pts) const {
    // Room for eight points, so a longer list must not be passed without enlarging it. Icon 55
    // uses six.
    ImVec2 buf[8];
    int n = 0;
    for (ImVec2 q : pts) buf[n++] = p(q.x, q.y);
    dl->AddConvexPolyFilled(buf, n, col);
  }
  // A text in the font at the font's own size, centred, its position rounded down.
  void letters(const char* text) const {
    // Falls back to ImGui's current font while the kit's own is not set.
    ImFont* font = fonts().interSemiBold11 ? fonts().interSemiBold11 : ImGui::GetFont();
    ImVec2 sz = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text);
    ImVec2 at(std::floor(c.x - sz.x / 2), std::floor(c.y - sz.y / 2));
    dl->AddText(font, font->FontSize, at, col, text);
  }
  // The two bars of an alignment icon: guide g, bars centred across on -0.4 (1.1 long) and 0.4
  // (0.7 long), placed from the guide by `where` (-1 start after it, 0 centred, 1 end before it).
  void alignBars(bool vertical, float g, int where) const {
    const float centres[2] = {-0.4f, 0.4f}, lengths[2] = {1.1f, 0.7f};
    if (vertical) L(g, -1, g, 1);
    else L(-1, g, 1, g);
    for (int i = 0; i < 2; ++i) {
      // Working along the bar's length: with g = -0.85 and where = -1 the bars span -0.55 to 0.55
      // and -0.55 to 0.15, sharing their start. With g = 0.85 and where = 1 they span -0.55 to
      // 0.55 and -0.15 to 0.55, sharing their end.
      float a0 = where < 0 ? g + 0.3f : where > 0 ? g - 0.3f - lengths[i] : g - lengths[i] / 2;
      float a1 = a0 + lengths[i];
      if (vertical) R(a0, centres[i] - 0.2f, a1, centres[i] + 0.2f);
      else R(centres[i] - 0.2f, a0, centres[i] + 0.2f, a1);
    }
  }
};

}  // namespace

void drawIcon(int icon, ImVec2 centre, float size, uint32_t rgb, float alpha) {
  // A new icon needs both a case below and a higher kIconCount, or this check returns before the
  // switch is reached.
  if (icon < 0 || icon >= kIconCount) return;
  // The stroke follows the interface scale, not the icon's size, and is held at one pixel or more:
  // at scale 0.5, 1.4 would shrink to 0.7 and is raised to 1.
  Pen k{ImGui::GetWindowDrawList(), centre, size / 2, std::max(1.4f * scale, 1.0f), colour(rgb, alpha)};
  const float t = k.t;
  auto P = [&](float x, float y) { return k.p(x, y); };
  // A point on an arc of radius r (in half-sizes) around (x, y) at an angle in radians.
  auto onArc = [&](float x, float y, float r, float a) { return ImVec2(x + r * std::cos(a), y + r * std::sin(a)); };
  switch (icon) {
    case 0: k.R(-0.7f, -1, 0.7f, 1); k.L(-0.35f, -0.2f, 0.35f, -0.2f); k.L(-0.35f, 0.3f, 0.35f, 0.3f); break;
    case 1: k.L(-0.8f, 0, 0.8f, 0); k.L(0, -0.8f, 0, 0.8f); break;
    case 2:
      for (float y0 : {-0.3f, 0.3f}) k.Q(P(0, y0 - 0.5f), P(1, y0), P(0, y0 + 0.5f), P(-1, y0));
      break;
    case 3: k.R(-1, -1, 1, 1); k.L(-0.45f, -0.45f, 0.45f, -0.45f); k.L(0, -0.45f, 0, 0.5f); break;
    case 4:
      for (float y : {-0.65f, 0.0f, 0.65f}) {
        ImVec2 a = P(-1, y), b = P(-0.65f, y);
        // Drawn directly because the height is 1.2 strokes in pixels while the width is in
        // half-sizes; F would scale both.
        k.dl->AddRectFilled(ImVec2(a.x, a.y - 0.6f * t), ImVec2(b.x, b.y + 0.6f * t), k.col);
        k.L(-0.35f, y, 1, y);
      }
      break;
    case 5:
      k.R(-1, -0.8f, 1, 1);
      k.F(-1, -0.8f, 1, -0.3f);
      for (float y : {-0.08f, 0.40f})
        for (float x : {-0.62f, -0.12f, 0.38f}) k.F(x, y, x + 0.25f, y + 0.25f);
      break;
    case 6: k.R(-1, -0.75f, 1, 0.45f); k.L(-0.45f, 0.85f, 0.45f, 0.85f); break;
    case 7:
      k.C(0, 0, 0.42f);
      for (int i = 0; i < 8; ++i) {
        float a = rad(45.0f * float(i));
        k.L(0.6f * std::cos(a), 0.6f * std::sin(a), 0.95f * std::cos(a), 0.95f * std::sin(a), 1.4f * t);
      }
      break;
    case 8: k.Poly({{-1, -0.75f}, {-0.2f, -0.75f}, {0, -0.45f}, {1, -0.45f}, {1, 0.75f}, {-1, 0.75f}}, true); break;
    case 9: k.L(-1, -0.6f, 1, -0.6f); k.L(-0.3f, -0.9f, 0.3f, -0.9f); k.R(-0.7f, -0.6f, 0.7f, 1); break;
    case 10: k.T(P(-0.6f, -0.85f), P(0.85f, 0), P(-0.6f, 0.85f)); break;
    case 11: k.F(-0.7f, -0.8f, -0.2f, 0.8f); k.F(0.2f, -0.8f, 0.7f, 0.8f); break;
    case 12: {
      // Runs clockwise through the bottom and left, leaving an 81-degree gap on the right.
      k.A(0, 0, 0.75f, rad(54), rad(333), 16);
      // The arc's end, about (0.67, -0.34), anchors the arrowhead, so changing the radius or end
      // angle means changing both calls.
      ImVec2 e = onArc(0, 0, 0.75f, rad(333));
      k.T(P(e.x - 0.35f, e.y - 0.25f), P(e.x + 0.4f, e.y - 0.35f), P(e.x + 0.1f, e.y + 0.35f));
      break;
    }
    case 13: k.E(0, 0, 1, 0.6f); k.D(0, 0, 0.3f); break;
    case 14:
      k.F(-1, -0.3f, -0.45f, 0.3f);
      k.Qfill(P(-0.45f, -0.3f), P(0.05f, -0.8f), P(0.05f, 0.8f), P(-0.45f, 0.3f));
      k.A(0.05f, 0, 0.6f, -0.8f, 0.8f, 8);
      break;
    case 15: k.L(-0.6f, 0.6f, 0.75f, -0.75f, 1.8f * t); k.T(P(-0.95f, 0.95f), P(-0.85f, 0.35f), P(-0.35f, 0.85f)); break;
    case 16: k.L(-0.6f, -0.25f, 0, 0.35f); k.L(0, 0.35f, 0.6f, -0.25f); break;
    case 17:
      k.D(0, 0, 0.18f);
      k.L(0, 0, 0, 1);
      for (float r : {0.5f, 0.9f}) {
        k.A(0, 0, r, -0.7f, 0.7f, 8);
        // The same arc turned by half a circle, mirroring the waves to the left.
        k.A(0, 0, r, kPi - 0.7f, kPi + 0.7f, 8);
      }
      break;
    case 18: k.A(0, 0.1f, 0.8f, rad(180), rad(360), 12); k.F(-0.95f, 0.1f, -0.5f, 0.85f); k.F(0.5f, 0.1f, 0.95f, 0.85f); break;
    case 19: k.R(-1, -0.75f, 1, 0.75f); k.R(-0.5f, -0.35f, 0.5f, 0.35f); break;
    case 20: k.L(-0.6f, -0.6f, 0.6f, 0.6f); k.L(0.6f, -0.6f, -0.6f, 0.6f); break;
    case 21: k.R(-1, -0.8f, 1, 0.8f); k.T(P(-0.7f, 0.55f), P(-0.1f, -0.2f), P(0.4f, 0.55f)); k.D(0.45f, -0.35f, 0.18f); break;
    case 22: k.F(-0.65f, -0.65f, 0.65f, 0.65f); break;
    case 23: for (float x : {-0.45f, 0.0f, 0.45f}) k.L(x, -0.6f, x, 0.6f); break;
    case 24: k.C(0, 0, 1); k.letters("?"); break;
    case 25:
      k.Poly({{-1, -0.45f}, {-0.45f, -0.45f}, {-0.25f, -0.8f}, {0.25f, -0.8f}, {0.45f, -0.45f}, {1, -0.45f}, {1, 0.75f}, {-1, 0.75f}}, true);
      k.C(0, 0.12f, 0.38f);
      break;
    case 26: k.L(-0.9f, 0, 0.9f, 0); break;
    case 27: k.R(-0.9f, -0.9f, 0.9f, 0.9f); break;
    case 28: k.L(-0.8f, 0, -0.2f, 0.6f, 1.2f * t); k.L(-0.2f, 0.6f, 0.85f, -0.6f, 1.2f * t); break;
    case 29:
      k.R(-1, -0.8f, 1, 0.8f); k.L(-0.55f, -0.8f, -0.55f, 0.8f); k.L(0.55f, -0.8f, 0.55f, 0.8f);
      k.L(-1, 0, -0.55f, 0); k.L(0.55f, 0, 1, 0);
      break;
    case 30: {
      const float xs[5] = {-0.8f, -0.4f, 0, 0.4f, 0.8f}, ks[5] = {0.35f, 0.75f, 1, 0.6f, 0.3f};
      for (int i = 0; i < 5; ++i) k.L(xs[i], -ks[i], xs[i], ks[i]);
      break;
    }
    case 31: k.R(-1, -0.75f, 1, 0.75f); k.L(-1, 0.25f, 1, 0.25f); k.L(-0.6f, 0.5f, 0.2f, 0.5f); break;
    case 32: {
      const float ys[3] = {-0.6f, 0, 0.6f}, xs[3] = {-0.4f, -0.4f, 0.4f};
      for (int i = 0; i < 3; ++i) { k.L(-1, ys[i], 1, ys[i]); k.D(xs[i], ys[i], 0.22f); }
      break;
    }
    case 33: k.C(-0.35f, 0.35f, 0.45f); k.C(0.35f, -0.35f, 0.45f); break;
    case 34: k.C(0, 0, 0.95f); k.L(0, -0.1f, 0, 0.5f); k.Dpx(0, -0.45f, 0.8f * t); break;
    case 35: k.R(-0.85f, -0.85f, 0.85f, 0.85f); k.R(-0.45f, -0.85f, 0.45f, -0.25f); k.R(-0.5f, 0.15f, 0.5f, 0.85f); break;
    // The rounding is 1.5 pixels times the interface scale, as R does not scale it.
    case 36: k.R(-1, -0.8f, 1, 0.8f, 1.5f * scale); k.L(-1, -0.35f, 1, -0.35f); break;
    case 37: {
      k.A(0, 0, 0.8f, 3.6f, 8.8f, 20);
      // Start of the arc, about (-0.72, -0.35), where both strokes of the arrowhead meet.
      ImVec2 s = onArc(0, 0, 0.8f, 3.6f);
      k.L(s.x, s.y, s.x, s.y - 0.55f);
      k.L(s.x, s.y, s.x + 0.55f, s.y);
      break;
    }
    case 38:
      k.L(0, -1, 0, 0.35f); k.L(-0.45f, -0.1f, 0, 0.35f); k.L(0.45f, -0.1f, 0, 0.35f);
      k.L(-1, 0.5f, -1, 0.9f); k.L(-1, 0.9f, 1, 0.9f); k.L(1, 0.9f, 1, 0.5f);
      break;
    case 39: k.C(-0.2f, -0.2f, 0.6f); k.L(0.25f, 0.25f, 0.85f, 0.85f); break;
    // A rounding of 0.35 half-sizes is half the body's width of 0.7, which makes the ends fully
    // round.
    case 40: k.R(-0.35f, -1, 0.35f, 0.25f, 0.35f * k.h); k.A(0, -0.05f, 0.7f, 0, kPi, 12); k.L(0, 0.65f, 0, 1); break;
    case 41: k.C(0, 0, 0.95f); k.E(0, 0, 0.42f, 0.95f); k.L(-0.95f, 0, 0.95f, 0); break;
    case 42:
      k.A(0.3f, -0.3f, 0.95f, 1.75f, 3.0f, 10, 1.6f * t);
      k.L(-0.9f, -0.55f, -0.45f, -0.9f, 1.6f * t);
      k.L(0.55f, 0.45f, 0.9f, 0.9f, 1.6f * t);
      break;
    case 43: k.Poly({{-1, 0}, {-0.45f, 0}, {-0.2f, -0.7f}, {0.15f, 0.7f}, {0.4f, 0}, {1, 0}}, false); break;
    case 44: k.R(-1, -0.6f, 0.3f, 0.6f, 1.5f * scale); k.Tline(P(0.3f, 0), P(1, -0.5f), P(1, 0.5f)); break;
    case 45: k.R(-0.8f, -1, 0.8f, 1, 1.5f * scale); k.L(-0.4f, -1, -0.4f, 1); break;
    case 46: k.letters("ND"); break;
    case 47: k.C(0, 0, 0.95f); k.L(0, 0, 0, -0.55f); k.L(0, 0, 0.4f, 0.2f); break;
    case 48: k.R(-1, -0.8f, 0.2f, 0.2f); k.R(-0.2f, -0.2f, 1, 0.8f); break;
    case 49: k.L(0, -1, 0, 1); k.L(-1, 0, 1, 0); k.L(-0.6f, -0.6f, 0.6f, 0.6f); k.L(0.6f, -0.6f, -0.6f, 0.6f); break;
    case 50:
      // The arc sweeps clockwise from upper right through the bottom to upper left. The top point
      // is then added to the same path, and the closed flag draws the last side back to the arc's
      // start.
      k.dl->PathArcTo(P(0, 0.3f), 0.62f * k.h, rad(-45), rad(225), 14);
      k.dl->PathLineTo(P(0, -1));
      k.dl->PathStroke(k.col, ImDrawFlags_Closed, t);
      break;
    case 51:
      // The arc leaves a gap from 27 to 63 degrees, at the lower right, where the small circle
      // sits.
      k.A(0, 0, 0.92f, rad(63), rad(387), 20);
      k.C(0.45f, 0.35f, 0.22f);
      k.D(-0.4f, -0.2f, 0.13f); k.D(0, -0.5f, 0.13f); k.D(0.42f, -0.28f, 0.13f);
      break;
    case 52:
      k.L(-0.85f, 0.85f, 0.35f, -0.35f);
      k.L(0.5f, -1, 0.5f, -0.6f); k.L(0.9f, -0.5f, 1, -0.5f); k.L(-0.1f, -0.85f, -0.2f, -0.95f); k.L(0.75f, 0, 0.85f, 0.1f);
      break;
    case 53:
      k.C(0, 0, 0.62f);
      k.L(0, -1, 0, -0.35f); k.L(0, 0.35f, 0, 1); k.L(-1, 0, -0.35f, 0); k.L(0.35f, 0, 1, 0);
      break;
    case 54: {
      k.L(0, -1, 0, 1);
      k.L(-1, 0, 1, 0);
      const ImVec2 ds[4] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
      for (ImVec2 d : ds) {
        // (bx, by) lies 0.35 back from the tip d towards the centre, and swapping d's x and y
        // gives the sideways direction. For d = (0, -1) the two strokes end at (-0.3, -0.65) and
        // (0.3, -0.65).
        float bx = d.x - 0.35f * d.x, by = d.y - 0.35f * d.y;
        k.L(d.x, d.y, bx + 0.3f * d.y, by + 0.3f * d.x);
        k.L(d.x, d.y, bx - 0.3f * d.y, by - 0.3f * d.x);
      }
      break;
    }
    case 55: k.Fill({{0.15f, -1}, {-0.6f, 0.15f}, {0, 0.15f}, {-0.15f, 1}, {0.6f, -0.15f}, {0, -0.15f}}); break;
    case 56: k.C(0, 0, 0.9f); k.D(0, 0, 0.5f); break;
    case 57: k.Poly({{-0.6f, -1}, {0.7f, 0.1f}, {0.05f, 0.25f}, {-0.25f, 0.9f}}, true); break;
    case 58: k.alignBars(true, -0.85f, -1); break;
    case 59: k.alignBars(true, 0, 0); break;
    case 60: k.alignBars(true, 0.85f, 1); break;
    case 61: k.alignBars(false, -0.85f, -1); break;
    case 62: k.alignBars(false, 0, 0); break;
    case 63: k.alignBars(false, 0.85f, 1); break;
    case 64:
      k.A(0, -0.1f, 0.7f, 0, kPi, 14, 1.6f * t);
      k.L(-0.7f, -0.1f, -0.7f, -0.85f, 1.6f * t);
      k.L(0.7f, -0.1f, 0.7f, -0.85f, 1.6f * t);
      break;
    case 65: k.R(-0.9f, -0.9f, 0.9f, 0.9f); k.R(-0.5f, -0.5f, 0.5f, 0.5f); break;
    case 66: k.R(-0.4f, -0.4f, 0.9f, 0.9f); k.L(-0.9f, 0.4f, -0.9f, -0.9f); k.L(-0.9f, -0.9f, 0.4f, -0.9f); break;
    case 67:
      k.R(-0.7f, -0.1f, 0.7f, 0.9f); k.A(0, -0.4f, 0.42f, rad(180), rad(360), 10);
      k.L(-0.42f, -0.4f, -0.42f, -0.1f); k.L(0.42f, -0.4f, 0.42f, -0.1f);
      break;
    // Like icon 67, but the arc stops at 315 degrees and the right leg is left out, so the loop
    // stays open.
    case 68: k.R(-0.7f, -0.1f, 0.7f, 0.9f); k.A(0, -0.4f, 0.42f, rad(180), rad(315), 10); k.L(-0.42f, -0.4f, -0.42f, -0.1f); break;
    case 69: k.L(-0.55f, 0.25f, 0, -0.3f); k.L(0, -0.3f, 0.55f, 0.25f); break;
    case 70: k.L(-0.55f, -0.25f, 0, 0.3f); k.L(0, 0.3f, 0.55f, -0.25f); break;
    case 71: k.R(-1, -0.75f, 1, 0.75f); k.F(0.05f, 0.05f, 0.7f, 0.5f); break;
    case 72: k.R(-1, -0.75f, 1, 0.75f); k.F(-0.7f, 0.15f, 0.3f, 0.45f); break;
    case 73: k.L(-0.8f, -0.8f, 0.8f, -0.8f); k.L(0, -0.8f, 0, 0.85f); break;
    case 74:
      k.Q(P(-0.6f, -0.3f), P(0.75f, -0.85f), P(0.75f, 0.85f), P(-0.6f, 0.3f));
      k.F(-0.95f, -0.3f, -0.6f, 0.3f);
      k.L(-0.4f, 0.3f, -0.25f, 0.9f);
      break;
    case 75: {
      k.F(-1, -0.75f, 1, 0.75f, 0.2f * k.h);
      ImFont* font = ImGui::GetFont();
      // This text grows with the icon, unlike the one drawn by letters.
      float px = 1.05f * k.h;
      ImVec2 sz = font->CalcTextSizeA(px, FLT_MAX, 0, "Ad");
      // Uses the background colour so that the text looks cut out of the filled plate.
      k.dl->AddText(font, px, ImVec2(centre.x - sz.x / 2, centre.y - sz.y / 2), colour(tokens.bg, alpha), "Ad");
      break;
    }
    case 76: k.T(P(0.6f, -0.7f), P(-0.45f, 0), P(0.6f, 0.7f)); k.F(-0.67f, -0.7f, -0.45f, 0.7f); break;
    case 77: k.T(P(-0.6f, -0.7f), P(0.45f, 0), P(-0.6f, 0.7f)); k.F(0.45f, -0.7f, 0.67f, 0.7f); break;
    case 78:
      // The curves end at 0.8, between the arrowheads' bases at 0.6 and their tips at 1, so the
      // line ends are covered.
      k.dl->AddBezierCubic(P(-1, -0.55f), P(0, -0.55f), P(0, 0.55f), P(0.8f, 0.55f), k.col, t);
      k.dl->AddBezierCubic(P(-1, 0.55f), P(0, 0.55f), P(0, -0.55f), P(0.8f, -0.55f), k.col, t);
      k.T(P(1, -0.55f), P(0.6f, -0.85f), P(0.6f, -0.25f));
      k.T(P(1, 0.55f), P(0.6f, 0.25f), P(0.6f, 0.85f));
      break;
    case 79:
      k.C(-0.55f, 0.55f, 0.32f); k.C(0.55f, 0.55f, 0.32f);
      k.L(-0.35f, 0.3f, 0.5f, -1); k.L(0.35f, 0.3f, -0.5f, -1);
      break;
    case 80:
      k.L(-0.7f, -1, 0.7f, -1); k.L(-0.7f, 1, 0.7f, 1);
      k.Tline(P(-0.55f, -1), P(0.55f, -1), P(0, 0)); k.T(P(-0.55f, 1), P(0.55f, 1), P(0, 0));
      break;
    case 81:
      // The arc starts at (-0.55, 0.15), which is 0.1 - 0.65 across, and the two arrow strokes
      // meet there. Icon 82 mirrors this by sweeping from 0 to -216 degrees.
      k.A(0.1f, 0.15f, 0.65f, rad(180), rad(396), 16);
      k.L(-0.55f, 0.15f, -0.85f, -0.2f); k.L(-0.55f, 0.15f, -0.2f, -0.15f);
      break;
    case 82:
      k.A(-0.1f, 0.15f, 0.65f, 0, rad(-216), 16);
      k.L(0.55f, 0.15f, 0.85f, -0.2f); k.L(0.55f, 0.15f, 0.2f, -0.15f);
      break;
    case 83: k.R(-0.8f, -0.6f, 0.8f, 0.6f); break;
    case 84: k.C(0, -0.4f, 0.4f); k.A(0, 0.95f, 0.8f, rad(180), rad(360), 12); break;
    case 85: k.E(0, 0, 1, 0.6f); k.D(0, 0, 0.3f); k.L(-1, -1, 1, 1); break;
  }
}

// Compares the whole name, case included, against each entry in turn. The view need not end in a
// null character.
int iconFromName(std::string_view name) {
  struct Entry {
    const char* name;
    int icon;
  };
  // Several names may share a number, but a repeated name would give the first entry's number.
  static const Entry kNames[] = {
      {"file", 0},     {"plus", 1},       {"layers", 2},   {"title", 3},    {"monitor", 6},
      {"screen", 6},   {"gear", 7},       {"folder", 8},   {"fa-repeat", 12}, {"broadcast", 17},
      {"image", 21},   {"fa-image", 21},  {"camera", 25},  {"phonecam", 25}, {"film", 29},
      {"audio", 30},   {"ticker", 31},    {"sliders", 32}, {"link", 33},    {"info", 34},
      {"save", 35},    {"window", 36},    {"refresh", 37}, {"import", 38},  {"search", 39},
      {"mic", 40},     {"globe", 41},     {"call", 42},    {"srt", 43},     {"meeting", 44},
      {"book", 45},    {"ndi", 46},       {"fa-clock", 47}, {"fa-hourglass-half", 47}, {"mix", 48},
  };
  for (const Entry& e : kNames) {
    if (name == e.name) return e.icon;
  }
  // 19 is an icon of its own, so an unmatched name still draws something, whereas an out-of-range
  // number draws nothing.
  return 19;
}

}  // namespace tavonel::ui::kit
