/*
 * Turns stored effect settings and live levels into numbers, and those into pictures drawn in a
 * given rectangle. The value functions draw nothing and the drawing functions call them, so the EQ
 * line, the compressor line and the gate's text can be checked without a window. Each picture
 * defines small x and y lambdas that map its units to pixels, and grid, labels and curve all go
 * through them. When a section is off its curve is still drawn, in grey.
 */
#include "app/mixer/fx_curves.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/mixer/drawing.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

namespace {

using namespace mixer_drawing;

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kAxisText = 0x5c636d;
constexpr uint32_t kTeal = 0x2dd4bf;
constexpr uint32_t kAmber = 0xfbbf24;
constexpr uint32_t kOffLine = 0x5c636d;

// Section values as stored; the processor's default when missing or not a number.
double num(const json& section, const char* key, double fallback) { return jsonNum(section, key, fallback); }
bool on(const json& section) { return jsonBool(section, "enabled", false); }

void textIn(ImFont* font, float size, ImVec2 pos, uint32_t rgb, const std::string& text) {
  dl()->AddText(units::font(font), size, pos, kit::colour(rgb), text.c_str());
}

// One horizontal or vertical line on whole pixels, so thin grid lines stay sharp.
void gridLine(ImVec2 a, ImVec2 b, uint32_t rgb, float alpha) {
  // Both 10.2 and 10.9 become 10.5, the middle of pixel 10, so a line one pixel wide covers one
  // column instead of two blurred ones.
  dl()->AddLine(ImVec2(std::floor(a.x) + 0.5f, std::floor(a.y) + 0.5f), ImVec2(std::floor(b.x) + 0.5f, std::floor(b.y) + 0.5f),
                kit::colour(rgb, alpha), 1);
}

// A vertical gradient from `bottom` colour at y1 to `top` colour at y0.
void gradient(float x0, float y0, float x1, float y1, uint32_t top, uint32_t bottom) {
  const ImU32 t = kit::colour(top), b = kit::colour(bottom);
  // ImGui takes the corner colours clockwise from the upper left, hence top twice and then bottom
  // twice.
  dl()->AddRectFilledMultiColor(ImVec2(x0, y0), ImVec2(x1, y1), t, t, b, b);
}

}  // namespace

std::string formatFreq(double hz) {
  char buf[32];
  if (hz < 1000) std::snprintf(buf, sizeof buf, "%d Hz", static_cast<int>(std::lround(hz)));
  else if (hz < 10000) std::snprintf(buf, sizeof buf, "%.1f kHz", hz / 1000);
  else std::snprintf(buf, sizeof buf, "%.0f kHz", hz / 1000);
  return buf;
}

double gateLevelDb(float level) {
  // Written as a negated comparison so that NaN also ends up at -90, and zero never reaches the
  // logarithm. The limit of 0.0001 equals -80 dB, so anything at or below it drops straight to the
  // floor. A level of 0.5 gives about -6.
  if (!(level > 0.0001f)) return -90;
  return std::max(-90.0, 20 * std::log10(static_cast<double>(level)));
}

const char* gateStateText(const json& gate, float level) {
  if (!on(gate)) return "BYPASS";
  // The momentary level decides, not the processor's hold: the operator sees where the threshold sits.
  return gateLevelDb(level) >= num(gate, "threshold", -50) ? "OPEN" : "CLOSED";
}

platform::BiquadCoefficients eqCurveBiquad(std::string_view kind, double frequency, double q, double gainDb) {
  return platform::biquadCoefficients(kind, frequency, q, gainDb, 48000);
}

double eqCurveGainDb(const json& eq, double f) {
  // The angle of f on the unit circle at the 48 kHz that eqCurveBiquad designs for; the two rates
  // must match. At 12000 Hz w is a quarter turn, so c1 is 0, s1 is 1, c2 is -1 and s2 is 0.
  const double w = 2 * kPi * f / 48000;
  const double c1 = std::cos(w), c2 = std::cos(2 * w), s1 = std::sin(w), s2 = std::sin(2 * w);
  auto sectionDb = [&](const platform::BiquadCoefficients& k) {
    // Real and imaginary parts of the filter's numerator, with the denominator below. The sign of
    // the imaginary parts is left out because they are only squared.
    const double nr = k.b0 + k.b1 * c1 + k.b2 * c2, ni = k.b1 * s1 + k.b2 * s2;
    const double dr = k.a0 + k.a1 * c1 + k.a2 * c2, di = k.a1 * s1 + k.a2 * s2;
    // A ratio of squared magnitudes, so the factor is 10 and not 20. The floor of 1e-12 limits a
    // section to -120 dB and keeps the logarithm finite where the numerator vanishes.
    return 10 * std::log10(std::max((nr * nr + ni * ni) / (dr * dr + di * di), 1e-12));
  };
  const double hpf = num(eq, "hpf", 0);
  double total = 0;
  // Zero means no high-pass at all, while a small positive value is raised to 10 Hz before the
  // design. The gains of filters in series multiply, so their decibels are simply added to total.
  if (hpf > 0) total += sectionDb(eqCurveBiquad("highpass", std::max(hpf, 10.0), 0.707, 0));
  total += sectionDb(eqCurveBiquad("lowshelf", 120, 1, num(eq, "low", 0)));
  total += sectionDb(eqCurveBiquad("peaking", num(eq, "midFreq", 1000), 1, num(eq, "mid", 0)));
  total += sectionDb(eqCurveBiquad("highshelf", 8000, 1, num(eq, "high", 0)));
  return total;
}

double compCurveOutDb(const json& comp, double inDb) {
  const double y = platform::compressorCurve(inDb, num(comp, "threshold", -18), num(comp, "ratio", 3));
  // Make-up is added after the curve and the sum is held at 0 dB: -5 from the curve with 8 of
  // make-up would be 3 and becomes 0.
  return std::min(y + num(comp, "makeup", 0), 0.0);
}

void drawSmallText(ImVec2 pos, const std::string& text, uint32_t rgb) {
  ImFont* f = units::font(kit::fonts().interSemiBold9);
  textIn(f, f->FontSize * 8 / 9, pos, rgb, tr(text));
}

void drawGateMeter(ImVec2 mn, ImVec2 mx, const json& gate, float level) {
  const float H = mx.y - mn.y, W = mx.x - mn.x;
  // -90 dB lies on the bottom edge and 0 dB on the top. In a picture 300 pixels high, -30 dB sits
  // 200 above the bottom.
  auto y = [&](double db) { return static_cast<float>(mx.y - (db + 90) / 90 * H); };
  for (int db : {-80, -60, -40, -20}) {
    gridLine(ImVec2(mn.x, y(db)), ImVec2(mx.x, y(db)), 0xffffff, 0.06f);
    drawSmallText(ImVec2(mn.x + u(3), y(db) - u(11)), std::to_string(db), kAxisText);
  }
  const double levelDb = gateLevelDb(level);
  const float bw = std::min(W * 0.34f, u(46));
  const float bl = mn.x + (W - bw) / 2, br = bl + bw;
  dl()->AddRectFilled(ImVec2(bl, mn.y), ImVec2(br, mx.y), kit::colour(0x0a0a0a));
  const float top = y(levelDb);
  if (top < mx.y) {
    // The gradients cover the full bar and the clip uncovers only the part below the level. This
    // ties each colour to a fixed height: yellow blends in from -22.5 dB (0.75 of the height) and
    // red from -9 dB (0.9).
    dl()->PushClipRect(ImVec2(bl, top), ImVec2(br, mx.y), true);
    const float z75 = mx.y - 0.75f * H, z90 = mx.y - 0.9f * H;
    gradient(bl, z75, br, mx.y, 0x27c946, 0x1aa733);
    gradient(bl, z90, br, z75, 0xe3d21c, 0x27c946);
    gradient(bl, mn.y, br, z90, 0xe02a1b, 0xe3d21c);
    dl()->PopClipRect();
  }
  const bool enabled = on(gate);
  // Only the drawn line is held at -90, so that it stays inside the picture. gateStateText
  // compares with the stored threshold.
  const float ty = y(std::max(num(gate, "threshold", -50), -90.0));
  dl()->AddLine(ImVec2(bl - u(10), ty), ImVec2(br + u(10), ty), kit::colour(enabled ? kTeal : kOffLine), u(2));
  const char* state = gateStateText(gate, level);
  // Compares the text before it goes through tr, so the colour does not depend on the language
  // shown.
  const uint32_t col = !enabled ? kOffLine : std::string(state) == "OPEN" ? 0x2fbf55 : 0xe43a3a;
  ImFont* f = units::font(kit::fonts().interSemiBold9);
  textIn(f, f->FontSize, ImVec2(br + u(14), ty - u(6) - f->FontSize), col, tr(state));
}

void drawEqCurve(ImVec2 mn, ImVec2 mx, const json& eq) {
  const float W = mx.x - mn.x, H = mx.y - mn.y, mid = (mn.y + mx.y) / 2;
  // A logarithmic axis from 20 Hz to 20 kHz, three decades wide. 200 Hz is one decade up and falls
  // at a third of the width.
  auto x = [&](double f) { return static_cast<float>(mn.x + std::log(f / 20) / std::log(1000.0) * W); };
  // 18 dB up or down ends 6 units short of the edge, which leaves room for the thick line.
  auto y = [&](double db) { return static_cast<float>(mid - (H / 2 - u(6)) * db / 18); };
  for (int f : {50, 100, 200, 500, 1000, 2000, 5000, 10000}) {
    gridLine(ImVec2(x(f), mn.y), ImVec2(x(f), mx.y), 0xffffff, 0.06f);
    if (f == 100 || f == 1000 || f == 10000) drawSmallText(ImVec2(x(f) + u(3), mx.y - u(12)), formatFreq(f), kAxisText);
  }
  for (int db : {-12, -6, 0, 6, 12}) {
    gridLine(ImVec2(mn.x, y(db)), ImVec2(mx.x, y(db)), 0xffffff, db == 0 ? 0.16f : 0.06f);
    if (db != 0) drawSmallText(ImVec2(mn.x + u(3), y(db) - u(11)), (db > 0 ? "+" : "") + std::to_string(db), kAxisText);
  }
  const bool enabled = on(eq);
  constexpr int kPoints = 240;
  ImVec2 pts[kPoints];
  for (int i = 0; i < kPoints; ++i) {
    // Dividing by kPoints - 1 puts the first point at exactly 20 Hz and the last at 20 kHz. Equal
    // frequency ratios give equal steps across the logarithmic axis.
    const double f = 20 * std::pow(1000.0, i / static_cast<double>(kPoints - 1));
    pts[i] = ImVec2(x(f), y(std::clamp(eqCurveGainDb(eq, f), -18.0, 18.0)));
  }
  const float zero = y(0);
  const ImU32 fill = enabled ? kit::colour(kTeal, 0.12f) : kit::colour(0xffffff, 0.04f);
  for (int i = 0; i + 1 < kPoints; ++i) {
    // A flat stretch has nothing to fill; leaving it out keeps a flat EQ a bare line.
    if (std::fabs(pts[i].y - zero) < 0.25f && std::fabs(pts[i + 1].y - zero) < 0.25f) continue;
    dl()->AddQuadFilled(pts[i], pts[i + 1], ImVec2(pts[i + 1].x, zero), ImVec2(pts[i].x, zero), fill);
  }
  dl()->AddPolyline(pts, kPoints, kit::colour(enabled ? kTeal : kOffLine), 0, u(2));
}

void drawCompCurve(ImVec2 mn, ImVec2 mx, const json& comp) {
  const float W = mx.x - mn.x, H = mx.y - mn.y;
  // Both axes run from -60 to 0 dB, so a point with equal input and output falls on the diagonal.
  auto x = [&](double db) { return static_cast<float>(mn.x + (db + 60) / 60 * W); };
  auto y = [&](double db) { return static_cast<float>(mx.y - (db + 60) / 60 * H); };
  for (int db : {-50, -40, -30, -20, -10}) {
    gridLine(ImVec2(x(db), mn.y), ImVec2(x(db), mx.y), 0xffffff, 0.06f);
    gridLine(ImVec2(mn.x, y(db)), ImVec2(mx.x, y(db)), 0xffffff, 0.06f);
  }
  const ImU32 dash = kit::colour(0xffffff, 0.14f);
  // The dashed diagonal marks output equal to input. Each of the 50 steps spans 0.02 of the
  // picture and draws its first half.
  for (int i = 0; i < 50; ++i) {
    const float a = i * 0.02f, b = a + 0.01f;
    dl()->AddLine(ImVec2(mn.x + a * W, mx.y - a * H), ImVec2(mn.x + b * W, mx.y - b * H), dash, 1);
  }
  const bool enabled = on(comp);
  ImVec2 pts[121];
  for (int i = 0; i <= 120; ++i) {
    // 121 points give half-decibel steps with both ends included: i = 0 is -60, i = 60 is -30 and
    // i = 120 is 0.
    const double in = i / 120.0 * 60 - 60;
    pts[i] = ImVec2(x(in), y(compCurveOutDb(comp, in)));
  }
  dl()->AddPolyline(pts, 121, kit::colour(enabled ? kAmber : kOffLine), 0, u(2));
  const float tx = std::floor(x(num(comp, "threshold", -18))) + 0.5f;
  dl()->AddLine(ImVec2(tx, mn.y), ImVec2(tx, mx.y), enabled ? kit::colour(kAmber, 0.45f) : kit::colour(0xffffff, 0.12f), 1);
  drawSmallText(ImVec2(mx.x - u(28), mx.y - u(12)), "IN \xe2\x86\x92", kAxisText);
  drawSmallText(ImVec2(mn.x + u(4), mn.y + u(3)), "OUT", kAxisText);
}

void drawGainReductionBar(ImVec2 pmin, ImVec2 pmax, float reduction) {
  // The bar's centre line lies 23 units to the right of the picture, so the caller must leave free
  // space there.
  const float axis = pmax.x + u(8) + u(15);
  const float top = pmin.y, bottom = pmax.y - u(30);
  dl()->AddRectFilled(ImVec2(axis - u(4), top), ImVec2(axis + u(4), bottom), kit::colour(tokens.bg2));
  const float g = reduction < 0 ? reduction : 0.0f;  // never "-0.0"
  // The bar grows downwards from the top and is full at 20 dB of reduction. A reduction of -5
  // fills a quarter, and anything beyond -20 stays full while the number below still shows the
  // real value.
  const float part = std::min(-g / 20, 1.0f);
  if (part > 0)
    dl()->AddRectFilled(ImVec2(axis - u(4), top), ImVec2(axis + u(4), top + (bottom - top) * part), kit::colour(tokens.warn));
  ImFont* f = units::font(kit::fonts().interSemiBold9);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(g));
  const float w = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, buf).x;
  textIn(f, f->FontSize, ImVec2(std::floor(axis - w / 2), pmax.y - u(26)), tokens.warn, buf);
  const std::string gr = tr("GR");
  const float gw = f->CalcTextSizeA(f->FontSize * 8 / 9, FLT_MAX, 0, gr.c_str()).x;
  textIn(f, f->FontSize * 8 / 9, ImVec2(std::floor(axis - gw / 2), pmax.y - u(12)), tokens.textDim, gr);
}

}  // namespace tavonel::ui
