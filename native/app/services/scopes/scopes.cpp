/*
 * Turns a 256 x 144 RGBA picture into waveform, parade and vectorscope images, and draws those
 * images with their graticules and two menu buttons over a monitor. Data runs from
 * sampleScopePicture to a builder, which counts pixels into per-thread histograms and maps the
 * counts to brightness through one shared table; uploadScopeTexture then makes the image a texture
 * for the drawing functions. drawMonitorOverlays draws the scope and safe area first and the
 * buttons on top, and writes menu choices straight into the app's overlay settings. The
 * vectorscope builder and its graticule use the same colour weights and scale, so the two have to
 * change together.
 */
#include "app/services/scopes/scopes.h"

#include <GL/gl.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/services/scopes/safe_areas.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/dropdown.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"
#include "app/window/image.h"

namespace tavonel::scopes {

namespace kit = ui::kit;
using ui::tr;

namespace {

// 36,864 pixels, which fits a uint16_t: even a picture of one flat colour cannot overflow a
// waveform counter. A larger sampled picture could break that.
constexpr int kPixels = kScopeWidth * kScopeHeight;
constexpr int kCells = 256 * 256;

// intensity() for every count it can tell apart (counts above 511 read as 511).
const std::array<uint8_t, 512>& intensityTable() {
  // Entry 0 stays 0, so an empty cell is black. One hit already gives 131 and five give 230; from
  // 15 hits on the curve rounds to 255.
  static const std::array<uint8_t, 512> table = [] {
    std::array<uint8_t, 512> t{};
    for (uint32_t n = 1; n < 512; ++n)
      t[n] = static_cast<uint8_t>(
          std::min(255.0, std::round((1.0 - std::exp(-static_cast<double>(n) / 2.5)) * 185.0 + 70.0)));
    return t;
  }();
  return table;
}

inline int level(uint32_t n) { return intensityTable()[std::min<uint32_t>(n, 511)]; }

// A vectorscope coordinate rounded half away from zero, or -1 when that lies outside 0..255. Kept to a
// compare and a truncation: this runs for every pixel of every update.
inline int cellOf(double x) {
  // -0.5 itself would round away from zero to -1, so it is rejected along with 255.5. What passes
  // is above -0.5, so adding 0.5 never gives a negative sum and truncation equals rounding.
  if (x <= -0.5 || x >= 255.5) return -1;
  return static_cast<int>(x + 0.5);
}

// The waveform counters of the calling thread: red, green and blue tables of 256 x 256.
struct WaveCounters {
  // The arrays start uninitialised; accumulateWaveform clears the ones it uses before it counts.
  std::unique_ptr<uint16_t[]> red{new uint16_t[kCells]}, green{new uint16_t[kCells]}, blue{new uint16_t[kCells]};
};
WaveCounters& waveCounters() {
  // One set per thread lets builders run in parallel without locks, and is reused by later calls
  // instead of being allocated again.
  thread_local WaveCounters c;
  return c;
}

ScopeImage blankImage(int w, int h) {
  ScopeImage im;
  im.width = w, im.height = h;
  im.rgba.assign(size_t(w) * size_t(h) * 4, 0);
  return im;
}

using kit::units::u;
// Falls back to ImGui's current font when the interface font is not there, so labels still have a
// font to be measured and drawn with.
ImFont* labelFont() { return kit::fonts().interRegular12 ? kit::fonts().interRegular12 : ImGui::GetFont(); }

void textAt(ImDrawList* dl, ImVec2 p, ImU32 col, const std::string& s) {
  ImFont* f = labelFont();
  dl->AddText(f, f->FontSize, p, col, s.c_str());
}

}  // namespace

const std::vector<ScopeMode>& scopeModes() {
  // The order is the menu order, and a final "Pv" is what scopeOverPicture reads, not just part of
  // the name. The ids are also what monitorOverlayJson saves, so renaming one makes
  // readMonitorOverlay reject older settings. A new base id needs its own branch in drawScope.
  static const std::vector<ScopeMode> modes = {{"none", "None"},
                                               {"wfRgbPv", "Waveform RGB + Preview"},
                                               {"wfRgb", "Waveform RGB"},
                                               {"wfYPv", "Waveform Y + Preview"},
                                               {"wfY", "Waveform Y"},
                                               {"paradePv", "Parade RGB + Preview"},
                                               {"parade", "Parade RGB"},
                                               {"vecPv", "Vectorscope + Preview"},
                                               {"vec", "Vectorscope"},
                                               {"vecWfY", "Vectorscope + Waveform Y"},
                                               {"vecWfYPv", "Vectorscope + Waveform Y + Preview"}};
  return modes;
}

bool isScopeMode(const std::string& id) {
  const auto& m = scopeModes();
  return std::any_of(m.begin(), m.end(), [&](const ScopeMode& s) { return s.id == id; });
}

// The length test runs first because size() - 2 would wrap round for shorter ids. It also keeps
// the base id from being empty.
bool scopeOverPicture(const std::string& id) { return id.size() >= 3 && id.compare(id.size() - 2, 2, "Pv") == 0; }

// "vecWfYPv" becomes "vecWfY", while "vecWfY" comes back unchanged.
std::string scopeBaseMode(const std::string& id) { return scopeOverPicture(id) ? id.substr(0, id.size() - 2) : id; }

const std::vector<ScopeTarget>& vectorscopeTargets() {
  static const std::vector<ScopeTarget> targets = [] {
    struct Bar {
      const char* label;
      double r, g, b;
    };
    const Bar bars[] = {{"R", 191, 0, 0},   {"MG", 191, 0, 191}, {"B", 0, 0, 191},
                        {"CY", 0, 191, 191}, {"G", 0, 191, 0},    {"YL", 191, 191, 0}};
    std::vector<ScopeTarget> t;
    // These are offsets from the centre, before any scale or zoom. The red bar gives cb of about
    // -21.9 and cr of 95.5, so it lies slightly left of the centre and far above it.
    for (const Bar& b : bars)
      t.push_back({b.label, -0.1146 * b.r - 0.3854 * b.g + 0.5 * b.b, 0.5 * b.r - 0.4542 * b.g - 0.0458 * b.b});
    return t;
  }();
  return targets;
}

int intensity(uint32_t n) { return level(n); }

bool sampleScopePicture(const uint8_t* pixels, int width, int height, size_t pitch, bool bgra,
                        std::vector<uint8_t>& out) {
  // A null picture or a pitch shorter than one row is refused too, before `out` is touched. The
  // width is compared with 16 first, so a negative width never reaches the size_t conversion.
  if (!pixels || width < 16 || height < 16 || pitch < size_t(width) * 4) return false;
  out.resize(size_t(kPixels) * 4);
  uint8_t* o = out.data();
  int xs[kScopeWidth];
  // Byte offsets of the nearest source columns, worked out once for all rows. At a width of 1920,
  // column 1 reads source column 7 and column 255 reads 1912; nothing is averaged. Narrow pictures
  // repeat columns.
  for (int c = 0; c < kScopeWidth; ++c) xs[c] = std::min(c * width / kScopeWidth, width - 1) * 4;
  const int ri = bgra ? 2 : 0, bi = bgra ? 0 : 2;
  for (int r = 0; r < kScopeHeight; ++r) {
    // The row index is widened to size_t before it is multiplied by the pitch, so large pictures
    // do not overflow an int. At a height of 1080, row 143 reads source row 1072.
    const uint8_t* row = pixels + size_t(std::min(r * height / kScopeHeight, height - 1)) * pitch;
    for (int c = 0; c < kScopeWidth; ++c, o += 4) {
      const uint8_t* p = row + xs[c];
      // The output is RGBA for either input order, and the source's alpha is dropped.
      o[0] = p[ri], o[1] = p[1], o[2] = p[bi], o[3] = 255;
    }
  }
  return true;
}

void accumulateWaveform(const uint8_t* picture, char ch, int panelWidth, int panelX, ScopeImage& image) {
  // The panel width must divide 256 so that every picture column maps to a column inside the
  // panel. Otherwise the image is left as it was.
  if (!picture || panelWidth <= 0 || 256 % panelWidth != 0) return;
  WaveCounters& k = waveCounters();
  // Only the tables this channel counts into are cleared and read.
  const bool useRed = ch == 'r' || ch == 'w', useGreen = ch != 'r' && ch != 'b', useBlue = ch == 'b' || ch == 'w';
  // The tables still hold the counts of this thread's previous call, which would show through as a
  // ghost trace if they were not cleared.
  if (useRed) std::memset(k.red.get(), 0, kCells * sizeof(uint16_t));
  if (useGreen) std::memset(k.green.get(), 0, kCells * sizeof(uint16_t));
  if (useBlue) std::memset(k.blue.get(), 0, kCells * sizeof(uint16_t));
  // A panel of 128 gives a step of 2, so each of its columns collects two picture columns, or 288
  // pixels; a full 256 panel collects 144 per column.
  const int step = 256 / panelWidth;
  uint16_t *red = k.red.get(), *green = k.green.get(), *blue = k.blue.get();
  for (int i = 0; i < kPixels; ++i) {
    const uint8_t* p = picture + size_t(i) * 4;
    // The mask gives the picture column only because kScopeWidth is a power of two. Pixel 300 is
    // column 44, which is panel column 22 at a step of 2.
    const int col = (i & (kScopeWidth - 1)) / step;
    const int R = p[0], G = p[1], B = p[2];
    switch (ch) {
      case 'y': {
        // The weights add up to 1, so Y stays within 0..255 and the index within the table. Pure
        // red gives 54 and counts in row 201, since row 0 stands for 255. The luma count borrows
        // the green table.
        const int Y = static_cast<int>(0.7152 * G + 0.2126 * R + 0.0722 * B);
        ++green[(255 - Y) * 256 + col];
        break;
      }
      case 'r': ++red[(255 - R) * 256 + col]; break;
      case 'g': ++green[(255 - G) * 256 + col]; break;
      case 'b': ++blue[(255 - B) * 256 + col]; break;
      default:
        ++red[(255 - R) * 256 + col];
        ++green[(255 - G) * 256 + col];
        ++blue[(255 - B) * 256 + col];
        break;
    }
  }
  for (int row = 0; row < 256; ++row) {
    // The tables keep a stride of 256 even for a narrower panel. Every panel pixel inside the
    // image is overwritten, empty cells included, and pixels beside the panel are left alone,
    // which lets three panels share one image.
    for (int c = 0; c < panelWidth; ++c) {
      const int x = panelX + c;
      if (x < 0 || x >= image.width || row >= image.height) continue;
      uint8_t* o = image.rgba.data() + (size_t(row) * size_t(image.width) + size_t(x)) * 4;
      const int cell = row * 256 + c;
      if (ch == 'y') {
        const int g = level(green[cell]);
        const auto pale = static_cast<uint8_t>((3 * g + 2) / 4);  // round(0.75 g), halves up
        // One hit already gives a level of 131, so a level above 0 means exactly that the cell was
        // hit. Hit cells are opaque and empty ones transparent.
        o[0] = pale, o[1] = static_cast<uint8_t>(g), o[2] = pale, o[3] = g > 0 ? 255 : 0;
      } else {
        const int r = useRed ? level(red[cell]) : 0, g = useGreen ? level(green[cell]) : 0,
                  b = useBlue ? level(blue[cell]) : 0;
        o[0] = static_cast<uint8_t>(r), o[1] = static_cast<uint8_t>(g), o[2] = static_cast<uint8_t>(b);
        o[3] = (r | g | b) > 0 ? 255 : 0;
      }
    }
  }
}

ScopeImage buildWaveformImage(const uint8_t* picture, const std::string& mode) {
  const bool parade = mode == "parade";
  // The size is settled before the null check, so a missing picture still gives an image of the
  // mode's size. A parade is three panels of 128 side by side.
  ScopeImage im = blankImage(parade ? 384 : 256, 256);
  if (!picture) return im;
  if (parade) {
    accumulateWaveform(picture, 'r', 128, 0, im);
    accumulateWaveform(picture, 'g', 128, 128, im);
    accumulateWaveform(picture, 'b', 128, 256, im);
  } else {
    accumulateWaveform(picture, mode == "y" ? 'y' : 'w', 256, 0, im);
  }
  return im;
}

ScopeImage buildVectorscopeImage(const uint8_t* picture, bool zoom) {
  ScopeImage im = blankImage(256, 256);
  if (!picture) return im;
  const double z = zoom ? 2.0 : 1.0;
  // The tables are the calling thread's, kept zero between calls: only the cells a call touched are
  // read back and cleared, so a call costs its pixels, not the whole 256 x 256 square.
  struct VectorTables {
    std::vector<uint32_t> count = std::vector<uint32_t>(kCells, 0);
    std::vector<std::array<float, 3>> sums = std::vector<std::array<float, 3>>(kCells, {0, 0, 0});
    std::vector<int> touched;
  };
  thread_local VectorTables tables;
  std::vector<uint32_t>& count = tables.count;
  std::vector<std::array<float, 3>>& sums = tables.sums;
  std::vector<int>& touched = tables.touched;
  // Emptying the list keeps its capacity, so later calls on this thread seldom allocate.
  touched.clear();
  for (int i = 0; i < kPixels; ++i) {
    const uint8_t* p = picture + size_t(i) * 4;
    const double R = p[0], G = p[1], B = p[2];
    // Greys land on cell 128, 128 because each row of weights adds up to 0. Unzoomed, red (191, 0,
    // 0) gives cu 108 and cv 42. Zoomed, its cv would be about -44, so the pixel is dropped rather
    // than clamped to the edge, where it would pile up as a false trace.
    const int cu = cellOf((-0.1146 * R - 0.3854 * G + 0.5 * B) * z * 0.9 + 128);
    const int cv = cellOf(128 - (0.5 * R - 0.4542 * G - 0.0458 * B) * z * 0.9);
    if (cu < 0 || cv < 0) continue;
    const int cell = cv * 256 + cu;
    // Only the first hit records the cell, so the list holds no duplicates and n below is at least
    // 1.
    if (count[size_t(cell)]++ == 0) touched.push_back(cell);
    auto& s = sums[size_t(cell)];
    s[0] += static_cast<float>(R), s[1] += static_cast<float>(G), s[2] += static_cast<float>(B);
  }
  for (const int cell : touched) {
    const uint32_t n = count[size_t(cell)];
    const double o = level(n) / 255.0;
    const auto& s = sums[size_t(cell)];
    const double a[3] = {s[0] / double(n), s[1] / double(n), s[2] / double(n)};
    // The average colour is scaled by its brightest channel, so dark and bright pixels of one hue
    // look alike. The floor of 1.0 avoids dividing by zero for black.
    const double m = std::max({a[0], a[1], a[2], 1.0});
    uint8_t* px = im.rgba.data() + size_t(cell) * 4;
    // The largest result is 165 + 90 = 255, so the cast cannot overflow. A single pure red hit has
    // a level of 131 and becomes (175, 90, 90) with alpha 131.
    for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(std::lround(a[c] / m * 165.0 * o + 90.0));
    px[3] = static_cast<uint8_t>(std::lround(o * 255.0));
    // This restores the all-zero state the next call relies on. A count left above 0 would keep
    // its cell out of `touched`, so it would never be painted again.
    count[size_t(cell)] = 0;
    sums[size_t(cell)] = {0, 0, 0};
  }
  return im;
}

MonitorOverlay readMonitorOverlay(const nlohmann::json& overlays, const std::string& key, bool portrait) {
  MonitorOverlay out;
  if (!overlays.is_object()) return out;
  const auto it = overlays.find(key);
  if (it == overlays.end() || !it->is_object()) return out;
  // A member of the wrong type keeps its default: a hand-edited settings file must not stop the start.
  auto text = [&](const char* name) -> std::string {
    const auto m = it->find(name);
    return m != it->end() && m->is_string() ? m->get<std::string>() : std::string();
  };
  // Each member is checked by itself, so one unknown id does not discard the others. The list of
  // valid safe-area modes depends on the orientation.
  if (const std::string safe = text("safe"); isSafeAreaMode(safe, portrait)) out.safe = safe;
  // A portrait monitor ignores a saved scope, in line with drawMonitorOverlays, which draws none
  // and offers no button for it.
  if (const std::string scope = text("scope"); !portrait && isScopeMode(scope)) out.scope = scope;
  if (const auto z = it->find("zoom"); z != it->end() && z->is_boolean()) out.zoom = z->get<bool>();
  return out;
}

nlohmann::json monitorOverlayJson(const MonitorOverlay& o) {
  // The names must match the ones readMonitorOverlay looks up.
  return nlohmann::json{{"safe", o.safe}, {"scope", o.scope}, {"zoom", o.zoom}};
}

void drawWaveform(ImVec2 pos, ImVec2 size, ImTextureID texture, bool parade, bool overPicture) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float x = pos.x, y = pos.y, w = size.x, h = size.y;
  if (!overPicture) dl->AddRectFilled(pos, ImVec2(x + w, y + h), IM_COL32(5, 5, 5, 255));
  const float margin = std::round(0.06f * h);
  // The gutter holds the level labels. It grows with the monitor but keeps a minimum width, so the
  // labels still have room on a small one.
  const float gutter = std::round(std::max(0.07f * h, u(14)));
  const float left = x + gutter + margin, top = y + margin, pw = w - gutter - 2 * margin, ph = h - 2 * margin;
  const float right = left + pw;
  if (texture)
    dl->AddImage(texture, ImVec2(left, top), ImVec2(right, top + ph), ImVec2(0, 0), ImVec2(1, 1),
                 overPicture ? IM_COL32(255, 255, 255, 230) : IM_COL32_WHITE);
  for (int lv : {0, 25, 50, 75, 100}) {
    // Level 100 is at the top, like row 0 of the image. With ph at 352, level 25 lies 264 pixels
    // below the top. Rounding and adding 0.5 puts a one-pixel line on pixel centres, so it does
    // not blur over two rows.
    const float ly = std::round((1 - static_cast<float>(lv) / 100) * ph + top) + 0.5f;
    if (lv % 50 == 0) {
      dl->AddLine(ImVec2(left, ly), ImVec2(right, ly), IM_COL32(255, 255, 255, 115), 1);
      const std::string t = std::to_string(lv);
      const ImVec2 ts = kit::units::measure(labelFont(), t);
      textAt(dl, ImVec2(left - 4 - ts.x, ly - ts.y / 2), IM_COL32(255, 255, 255, 153), t);
    } else {
      // The 25 and 75 levels get dashes of 3 pixels with gaps of 3, the last one cut off at the
      // right edge.
      for (float sx = left; sx < right; sx += 6)
        dl->AddLine(ImVec2(sx, ly), ImVec2(std::min(sx + 3, right), ly), IM_COL32(255, 255, 255, 71), 1);
    }
  }
  if (parade) {
    for (int k = 1; k <= 2; ++k) {
      // The dividers at one and two thirds fall on the seams between the three 128-wide panels,
      // however far the image is stretched.
      const float lx = std::round(left + static_cast<float>(k) * pw / 3) + 0.5f;
      dl->AddLine(ImVec2(lx, top), ImVec2(lx, top + ph), IM_COL32(255, 255, 255, 71), 1);
    }
  }
}

void drawVectorscope(ImVec2 pos, ImVec2 size, ImTextureID texture, bool zoom, bool overPicture) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float s = 0.92f * std::min(size.x, size.y);
  const float sx = pos.x + (size.x - s) / 2, sy = pos.y + (size.y - s) / 2, r = s / 2;
  const ImVec2 c(sx + r, sy + r);
  if (!overPicture) dl->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), IM_COL32(5, 5, 5, 255));
  else dl->AddCircleFilled(c, r, IM_COL32(0, 0, 0, 89), 64);
  if (texture)
    dl->AddImage(texture, ImVec2(sx, sy), ImVec2(sx + s, sy + s), ImVec2(0, 0), ImVec2(1, 1),
                 overPicture ? IM_COL32(255, 255, 255, 235) : IM_COL32_WHITE);
  dl->AddLine(ImVec2(sx, c.y), ImVec2(sx + s, c.y), IM_COL32(255, 255, 255, 71), 1);
  dl->AddLine(ImVec2(c.x, sy), ImVec2(c.x, sy + s), IM_COL32(255, 255, 255, 71), 1);
  // About 123 degrees counterclockwise from the right, so the line points up and to the left. The
  // sine is subtracted because screen y grows downwards.
  const float theta = 2.146755f;
  dl->AddLine(c, ImVec2(c.x + std::cos(theta) * r, c.y - std::sin(theta) * r), IM_COL32(0xFF, 0xBE, 0x8C, 191), 1);
  dl->AddCircle(c, r - 0.5f, IM_COL32(255, 255, 255, 115), 64, 1);
  // Converts target offsets to screen pixels with the builder's scale and zoom, so the boxes sit
  // on the trace. With s at 512 and no zoom, k is 1.8 and the red box lies 39.4 pixels left of the
  // centre and 171.9 above it.
  const float k = (zoom ? 2.0f : 1.0f) * s / 256 * 0.9f;
  const float b = std::max(0.035f * s, 4.0f);
  for (const ScopeTarget& t : vectorscopeTargets()) {
    const ImVec2 p(c.x + static_cast<float>(t.cb) * k, c.y - static_cast<float>(t.cr) * k);
    const float d = std::hypot(p.x - c.x, p.y - c.y);
    // Targets beyond the circle are left out along with their labels. Zoomed, red lies about 0.69
    // s from the centre, while the radius is 0.5 s.
    if (d > r) continue;
    dl->AddRect(ImVec2(p.x - b / 2, p.y - b / 2), ImVec2(p.x + b / 2, p.y + b / 2), IM_COL32(255, 255, 255, 153), 0, 0, 1);
    // Moves the label outwards along the same ray, to 1.6 box widths past the box's centre. The
    // floor on d avoids dividing by zero.
    const float push = 1 + 1.6f * b / std::max(d, 1.0f);
    const ImVec2 lc(c.x + (p.x - c.x) * push, c.y + (p.y - c.y) * push);
    const ImVec2 ts = kit::units::measure(labelFont(), t.label);
    textAt(dl, ImVec2(lc.x - ts.x / 2, lc.y - ts.y / 2), IM_COL32(255, 255, 255, 153), t.label);
  }
  if (zoom) textAt(dl, ImVec2(sx + 4, sy + 4), IM_COL32(255, 255, 255, 153), "2\xc3\x97");
}

void drawScope(const MonitorOverlay& overlay, const ScopeTextures& textures, ImVec2 pos, ImVec2 size) {
  if (overlay.scope == "none") return;
  const bool over = scopeOverPicture(overlay.scope);
  const std::string base = scopeBaseMode(overlay.scope);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Over a picture this only dims it; otherwise it covers the monitor in opaque black.
  dl->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), over ? IM_COL32(0, 0, 0, 64) : IM_COL32(0, 0, 0, 255));
  // RGB and luma waveforms share one drawing path, since they differ only in the texture that was
  // built for them.
  if (base == "wfRgb" || base == "wfY") {
    drawWaveform(pos, size, textures.first, false, over);
  } else if (base == "parade") {
    drawWaveform(pos, size, textures.first, true, over);
  } else if (base == "vec") {
    drawVectorscope(pos, size, textures.first, overlay.zoom, over);
  } else if (base == "vecWfY") {
    // The waveform takes exactly the width left over, so rounding opens no gap between the two.
    const float w0 = std::round(0.42f * size.x);
    drawVectorscope(pos, ImVec2(w0, size.y), textures.first, overlay.zoom, over);
    drawWaveform(ImVec2(pos.x + w0, pos.y), ImVec2(size.x - w0, size.y), textures.second, false, over);
  }
}

namespace {

// The monitor frame of both button icons, and what is inside it.
void drawOverlayIcon(ImVec2 corner, bool safeButton, ImU32 colour) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The icon is laid out on a grid of 20 units, scaled here to 16 interface units.
  const float un = u(16) / 20;
  auto at = [&](float px, float py) { return ImVec2(corner.x + px * un, corner.y + py * un); };
  dl->AddRect(at(2, 3.5f), at(18, 16.5f), colour, u(1), 0, 1.4f * un);
  if (safeButton) {
    dashedLine(at(5, 6), at(15, 6), colour, un);
    dashedLine(at(15, 6), at(15, 14), colour, un);
    dashedLine(at(15, 14), at(5, 14), colour, un);
    dashedLine(at(5, 14), at(5, 6), colour, un);
  } else {
    const ImVec2 pts[] = {at(4, 13), at(6.5f, 9), at(9, 11.5f), at(12, 6), at(14, 10), at(16, 8)};
    dl->AddPolyline(pts, 6, colour, 0, 1.4f * un);
  }
}

}  // namespace

void drawMonitorOverlays(AppState& app, const std::string& key, ImVec2 pos, ImVec2 size, bool portrait,
                         const ScopeTextures& textures) {
  // Held by reference, so the menu choices below change the stored settings directly.
  MonitorOverlay& overlay = app.monitorOverlays[key];
  const float a = portrait ? 0.5625f : 1.7777778f;
  ImVec2 pic;
  // Fits the largest picture of the monitor's aspect into the rectangle and centres it. A 1000 x
  // 500 landscape monitor gets a picture of about 889 x 500 with bars of 55.6 at each side. The
  // safe area follows that picture, while the scope uses the whole monitor.
  if (size.y < size.x / a) pic = ImVec2(size.y * a, size.y);
  else pic = ImVec2(size.x, size.x / a);
  const ImVec2 picPos(pos.x + (size.x - pic.x) / 2, pos.y + (size.y - pic.y) / 2);
  if (!portrait) drawScope(overlay, textures, pos, size);
  drawSafeArea(overlay.safe, picPos, pic);

  ImDrawList* dl = ImGui::GetWindowDrawList();
  const int n = portrait ? 1 : 2;
  const float bw = u(26), bh = u(22), gap = u(4);
  float bx = pos.x + size.x - u(6) - (static_cast<float>(n) * bw + static_cast<float>(n - 1) * gap);
  const float by = pos.y + u(6);
  const bool monitorHovered = ImGui::IsMouseHoveringRect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  // The buttons move ImGui's layout cursor. It is put back at the end so that the caller's layout
  // goes on undisturbed.
  const ImVec2 keepCursor = ImGui::GetCursorScreenPos();
  for (int i = 0; i < n; ++i, bx += bw + gap) {
    const bool off = (i == 0 ? overlay.safe : overlay.scope) == "none";
    // The monitor's key is part of the id, which keeps the menus of two monitors apart.
    const std::string popup = "##mon" + key + (i == 0 ? "safe" : "scope");
    ImGui::PushID(popup.c_str());
    ImGui::SetCursorScreenPos(ImVec2(bx, by));
    const bool clicked = ImGui::InvisibleButton("##b", ImVec2(bw, bh));
    const bool hovered = ImGui::IsItemHovered();
    // Popup ids depend on the ID stack, so this pop has to come before IsPopupOpen, OpenPopup and
    // beginDropdown, which must all run at the same level to mean the same popup.
    ImGui::PopID();
    const bool open = ImGui::IsPopupOpen(popup.c_str());
    // Half strength applies only to a button whose overlay is off, whose menu is closed and while
    // the mouse is outside the monitor.
    const float dim = !hovered && !open && off && !monitorHovered ? 0.5f : 1.0f;
    const ImVec2 b0(bx, by), b1(bx + bw, by + bh);
    dl->AddRectFilled(b0, b1,
                      hovered || open ? IM_COL32(0x1C, 0x20, 0x26, 230)
                                      : IM_COL32(0x0A, 0x0C, 0x0F, static_cast<int>(140 * dim)),
                      u(4));
    if (off) dl->AddRect(b0, b1, IM_COL32(255, 255, 255, static_cast<int>(41 * dim)), u(4), 0, 1);
    else dl->AddRect(b0, b1, kit::colour(kit::tokens.primary, 0.55f * dim), u(4), 0, 1);
    ImU32 icon;
    if (!off) icon = kit::colour(kit::tokens.primary, dim);
    else if (hovered || open) icon = IM_COL32_WHITE;
    else icon = IM_COL32(0xD6, 0xDB, 0xE1, static_cast<int>(255 * dim));
    drawOverlayIcon(ImVec2(bx + (bw - u(16)) / 2, by + (bh - u(16)) / 2), i == 0, icon);
    if (hovered && !open) ImGui::SetTooltip("%s", tr(i == 0 ? "Safe Area" : "Waveform Monitor").c_str());
    if (clicked) ImGui::OpenPopup(popup.c_str());

    std::vector<std::string> labels;
    if (i == 0)
      for (const SafeAreaMode& m : safeAreaModes(portrait)) labels.push_back(m.label);
    else
      for (const ScopeMode& m : scopeModes()) labels.push_back(m.label);
    // The zoom switch is an extra last label that is not a mode. `options` therefore counts the
    // modes alone, and labels.back() is the zoom row.
    if (i == 1) labels.emplace_back("Vectorscope 2X Zoom");
    // One more row for the header: the scope menu has 11 modes, the zoom switch and the header, 13
    // in all.
    const int rows = static_cast<int>(labels.size()) + 1;
    const float width = kit::dropdownWidth(labels, u(250));
    kit::placeDropdown(ImVec2(b1.x - width, b0.y), b1, rows, ImGuiCond_Appearing);
    if (kit::beginDropdown(popup.c_str(), width, rows)) {
      kit::dropdownHeader(i == 0 ? "Safe Area" : "Waveform Monitor");
      std::string& setting = i == 0 ? overlay.safe : overlay.scope;
      const size_t options = i == 0 ? safeAreaModes(portrait).size() : scopeModes().size();
      for (size_t k = 0; k < options; ++k) {
        const std::string& id = i == 0 ? safeAreaModes(portrait)[k].id : scopeModes()[k].id;
        ImGui::PushID(static_cast<int>(k));
        if (kit::dropdownItem(labels[k].c_str(), id == setting)) {
          // Writes through the reference into the overlay, and the dirty flag marks the view
          // settings as changed.
          setting = id;
          app.viewSettingsDirty = true;
        }
        ImGui::PopID();
      }
      if (i == 1) {
        ImGui::PushID(static_cast<int>(options));
        if (kit::dropdownItem(labels.back().c_str(), overlay.zoom)) {
          // Zoom is toggled independently of the chosen mode, so it keeps its value while a
          // waveform is shown.
          overlay.zoom = !overlay.zoom;
          app.viewSettingsDirty = true;
        }
        ImGui::PopID();
      }
      kit::endDropdown();
    }
  }
  ImGui::SetCursorScreenPos(keepCursor);
}

void dropScopeTexture(unsigned& texture, int& width, int& height) {
  if (texture != 0) glDeleteTextures(1, &texture);
  // Zeroing the name and size makes a second call harmless and has the next upload create a new
  // texture.
  texture = 0;
  width = height = 0;
}

void uploadScopeTexture(unsigned& texture, int& width, int& height, const ScopeImage& im) {
  // A new size, such as going from a 256-wide waveform to a 384-wide parade, needs new storage, so
  // the old texture is dropped and the creation branch below runs.
  if (texture != 0 && (width != im.width || height != im.height)) dropScopeTexture(texture, width, height);
  // Unpack alignment is global GL state that other uploads may have changed. Rows of 4-byte pixels
  // always meet an alignment of 4, so they are read without padding.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (texture == 0) {
    glGenTextures(1, &texture);
    // If no name could be made, the texture stays 0 and the next call tries again.
    if (texture == 0) return;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, im.width, im.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, im.rgba.data());
    noteTextureUpload();
    width = im.width, height = im.height;
    return;
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  // The size is unchanged here, so the pixels are replaced in place and the texture id already
  // handed out stays valid.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, im.width, im.height, GL_RGBA, GL_UNSIGNED_BYTE, im.rgba.data());
  noteTextureUpload();
}

}  // namespace tavonel::scopes
