/*
 * Simulates the live-stream controls of a phone app and paints them over a rectangle of the
 * window. Two halves share one SampleOverlayState: advanceSampleOverlay changes it from the clock
 * and the random generator, and drawSampleOverlay only reads it, so the first runs before the
 * second with the same platform and clock. The drawing half packs the rectangle, draw list and
 * fonts into a Paint and passes that to small helpers for icons, chips, the comment list and the
 * button column. Later shapes cover earlier ones, so the numbered steps in drawSampleOverlay are
 * also the stacking order.
 */
#include "app/phone/sample_overlay.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::phone {

namespace {

namespace kit = ui::kit;

// makeSampleComment picks an index below 10 for this table and for kTexts, so a change of length
// must change that number as well.
const char* const kNames[10] = {"grace_daily", "kofi.m",    "blessed_ama", "joy4ever",  "nana_k",
                                "sam.t",       "efua_sings", "daniel_o",    "mercy.a",   "kwame_live"};
const char* const kTexts[10] = {"Hello from Accra!",
                                "Amen!",
                                "The sound is so clear today",
                                "Good evening everyone",
                                "Watching from London",
                                "This message is a blessing",
                                "So good!",
                                "Please say hi to my mum",
                                "Just joined, what did I miss?",
                                "Sharing this now"};
// Indexed by name length modulo 7 in sampleAvatarColour; the count and that divisor must agree.
constexpr uint32_t kAvatarColours[7] = {0xF472B6, 0x60A5FA, 0xFBBF24, 0x34D399, 0xA78BFA, 0xFB923C, 0x22D3EE};
constexpr uint32_t kHeartColours[5] = {0xFB7185, 0xF472B6, 0xFBBF24, 0xF87171, 0xA78BFA};

// Takes 0xRRGGBB and an opacity. The clamp keeps a fade that overshoots from spilling into the
// other packed channels; 0.5 becomes 127.5 and rounds to 128.
ImU32 rgba(uint32_t rgb, float a) {
  a = std::clamp(a, 0.f, 1.f);
  return IM_COL32((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, static_cast<int>(std::lround(a * 255)));
}
ImU32 black(float a) { return rgba(0x000000, a); }
ImU32 white(float a = 1) { return rgba(0xffffff, a); }

// The drawing of one frame: the screen and the two faces.
struct Paint {
  ImDrawList* dl;
  // Corners in pixels, then the size derived from them. drawSampleOverlay fills the struct by
  // position, so the order of the fields matters.
  float X0, Y0, X1, Y1, W, H;
  ImFont* semi;
  ImFont* regular;
  // p is a percentage: on a screen 400 pixels wide, w(3) is 12. Heights of icons, text and chips
  // also use w, so they keep their shape whatever the screen's proportions; h mostly places things
  // vertically.
  float w(float p) const { return W * p / 100.f; }
  float h(float p) const { return H * p / 100.f; }
  // A wrap of 0 measures the text as one unwrapped line.
  ImVec2 size(ImFont* f, float px, const std::string& t, float wrap = 0) const {
    return f->CalcTextSizeA(px, FLT_MAX, wrap, t.c_str());
  }
  void text(ImFont* f, float px, ImVec2 p, ImU32 c, const std::string& t, float wrap = 0) const {
    dl->AddText(f, px, p, c, t.c_str(), nullptr, wrap);
  }
};

// The icon helpers take a centre c and a nominal size s, and draw within about half of s on either
// side.
void cross(const Paint& p, ImVec2 c, float s, ImU32 colour) {
  const float r = 0.25f * s, t = 0.1f * s;
  p.dl->AddLine(ImVec2(c.x - r, c.y - r), ImVec2(c.x + r, c.y + r), colour, t);
  p.dl->AddLine(ImVec2(c.x - r, c.y + r), ImVec2(c.x + r, c.y - r), colour, t);
}

void heart(const Paint& p, ImVec2 c, float s, ImU32 colour) {
  const float r = 0.27f * s;
  p.dl->AddCircleFilled(ImVec2(c.x - r * 0.85f, c.y - r * 0.4f), r, colour);
  p.dl->AddCircleFilled(ImVec2(c.x + r * 0.85f, c.y - r * 0.4f), r, colour);
  p.dl->AddTriangleFilled(ImVec2(c.x - 2 * r * 0.92f, c.y - r * 0.1f), ImVec2(c.x + 2 * r * 0.92f, c.y - r * 0.1f),
                          ImVec2(c.x, c.y + 0.45f * s), colour);
}

// The outline is a 20-point ellipse, 0.84 s wide and 0.52 s high. With y pointing down, the
// growing angle runs clockwise, the order ImGui needs for smooth edges on a filled convex shape.
void eye(const Paint& p, ImVec2 c, float s, ImU32 colour) {
  const int n = 20;
  ImVec2 pts[n];
  for (int i = 0; i < n; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / n;
    pts[i] = ImVec2(c.x + 0.42f * s * std::cos(a), c.y + 0.26f * s * std::sin(a));
  }
  p.dl->AddConvexPolyFilled(pts, n, colour);
  p.dl->AddCircleFilled(c, 0.14f * s, black(0.55f));
}

void share(const Paint& p, ImVec2 c, float s, ImU32 colour) {
  p.dl->AddTriangleFilled(ImVec2(c.x + 0.05f * s, c.y - 0.3f * s), ImVec2(c.x + 0.4f * s, c.y),
                          ImVec2(c.x + 0.05f * s, c.y + 0.3f * s), colour);
  p.dl->AddRectFilled(ImVec2(c.x - 0.35f * s, c.y - 0.1f * s), ImVec2(c.x + 0.06f * s, c.y + 0.1f * s), colour);
}

// One set of coordinates serves both directions: k = -1 mirrors y about the centre.
void thumb(const Paint& p, ImVec2 c, float s, ImU32 colour, bool down) {
  const float k = down ? -1.f : 1.f;
  auto at = [&](float x, float y) { return ImVec2(c.x + x * s, c.y + k * y * s); };
  auto rect = [&](float x0, float y0, float x1, float y1) {
    // Mirroring swaps top and bottom (y from -0.02 to 0.34 becomes 0.02 to -0.34), so the corners
    // are sorted again before they go to AddRectFilled as minimum and maximum.
    const ImVec2 a = at(x0, y0), b = at(x1, y1);
    p.dl->AddRectFilled(ImVec2(std::min(a.x, b.x), std::min(a.y, b.y)), ImVec2(std::max(a.x, b.x), std::max(a.y, b.y)),
                        colour);
  };
  rect(-0.38f, -0.02f, -0.24f, 0.34f);  // cuff
  rect(-0.18f, -0.06f, 0.32f, 0.34f);   // hand
  p.dl->AddTriangleFilled(at(-0.16f, -0.04f), at(0.1f, -0.04f), at(0.0f, -0.38f), colour);  // thumb
}

void bubble(const Paint& p, ImVec2 c, float s, ImU32 colour) {
  p.dl->AddRectFilled(ImVec2(c.x - 0.38f * s, c.y - 0.3f * s), ImVec2(c.x + 0.38f * s, c.y + 0.18f * s), colour);
  p.dl->AddTriangleFilled(ImVec2(c.x - 0.3f * s, c.y + 0.17f * s), ImVec2(c.x - 0.05f * s, c.y + 0.17f * s),
                          ImVec2(c.x - 0.32f * s, c.y + 0.38f * s), colour);
}

void gift(const Paint& p, ImVec2 c, float s, ImU32 colour) {
  p.dl->AddRectFilled(ImVec2(c.x - 0.3f * s, c.y - 0.08f * s), ImVec2(c.x + 0.3f * s, c.y + 0.34f * s), colour);
  p.dl->AddRectFilled(ImVec2(c.x - 0.38f * s, c.y - 0.26f * s), ImVec2(c.x + 0.38f * s, c.y - 0.12f * s), colour);
}

void dots(const Paint& p, ImVec2 c, float s, ImU32 colour) {
  for (int i = -1; i <= 1; ++i) p.dl->AddCircleFilled(ImVec2(c.x + 0.28f * s * i, c.y), 0.09f * s, colour);
}

// A chip: text plus 4.4 %W wide, text size plus 1.6 %W high; its width.
float chip(const Paint& p, ImVec2 at, float textPx, const std::string& text, ImU32 fill) {
  // The 4.4 is twice the left padding of 2.2. The returned width lets the caller put the next item
  // beside this chip.
  const ImVec2 t = p.size(p.semi, textPx, text);
  const float w = t.x + p.w(4.4f), hh = textPx + p.w(1.6f);
  p.dl->AddRectFilled(at, ImVec2(at.x + w, at.y + hh), fill);
  p.text(p.semi, textPx, ImVec2(at.x + p.w(2.2f), at.y + p.w(0.8f)), white(), text);
  return w;
}

// Must use the same sum as chip: right-aligned chips are measured here first, to find their left
// edge, and drawn afterwards.
float chipWidth(const Paint& p, float textPx, const std::string& text) {
  return p.size(p.semi, textPx, text).x + p.w(4.4f);
}

// A null button leaves out the button and its share of the width; pill false leaves out only the
// dark backing. The text column is as wide as the longer of its two lines, so a translated name or
// like count pushes the button along instead of running under it.
void channelPill(const Paint& p, ImVec2 at, const char* button, uint32_t buttonColour, bool darkText, bool pill) {
  const float ph = p.w(9.6f);
  const std::string name = ui::tr("Your channel"), likes = ui::tr("8.4K likes");
  const float column = std::max(p.size(p.semi, p.w(3.3f), name).x, p.size(p.regular, p.w(2.6f), likes).x);
  const std::string buttonText = button ? ui::tr(button) : std::string();
  const float bw = button ? p.size(p.semi, p.w(3.0f), buttonText).x + p.w(5.2f) : 0;
  // Left to right: margin 1, avatar 7.6, gap 1.8, text, then gap and button if there is one, and
  // margin 1.2. The avatar's centre at 4.8 below is the margin plus its radius of 3.8.
  const float width = p.w(1) + p.w(7.6f) + p.w(1.8f) + column + (button ? p.w(1.8f) + bw : 0) + p.w(1.2f);
  if (pill) p.dl->AddRectFilled(at, ImVec2(at.x + width, at.y + ph), black(0.35f));
  const ImVec2 c(at.x + p.w(4.8f), at.y + ph / 2);
  p.dl->AddCircleFilled(c, p.w(3.8f), kit::colour(kit::tokens.primary));
  const ImVec2 tv = p.size(p.semi, p.w(3), "TV");
  p.text(p.semi, p.w(3), ImVec2(c.x - tv.x / 2, c.y - p.w(1.5f)), rgba(0x062A26, 1), "TV");
  const float tx = c.x + p.w(3.8f) + p.w(1.8f);
  p.text(p.semi, p.w(3.3f), ImVec2(tx, at.y + ph / 2 - p.w(3.4f)), white(), name);
  p.text(p.regular, p.w(2.6f), ImVec2(tx, at.y + ph / 2 + p.w(0.2f)), white(0.85f), likes);
  if (!button) return;
  const ImVec2 b0(tx + column + p.w(1.8f), at.y + (ph - p.w(5)) / 2);
  p.dl->AddRectFilled(b0, ImVec2(b0.x + bw, b0.y + p.w(5)), rgba(buttonColour, 1));
  p.text(p.semi, p.w(3), ImVec2(b0.x + p.w(2.6f), b0.y + p.w(1)), darkText ? rgba(0x111111, 1) : white(), buttonText);
}

// The watching pill: V (and " watching") with the eye; its width.
float viewersPill(const Paint& p, ImVec2 at, const std::string& text) {
  const float tw = p.size(p.semi, p.w(3), text).x;
  // The text starts at 7.6, after the eye, so the total of 11 leaves 3.4 to its right.
  // viewersPillWidth repeats this sum and must change with it.
  const float w = p.w(4.4f) + tw + p.w(6.6f);
  p.dl->AddRectFilled(at, ImVec2(at.x + w, at.y + p.w(4.6f)), black(0.38f));
  eye(p, ImVec2(at.x + p.w(4.2f), at.y + p.w(2.3f)), p.w(5), white());
  p.text(p.semi, p.w(3), ImVec2(at.x + p.w(7.6f), at.y + p.w(0.8f)), white(), text);
  return w;
}

float viewersPillWidth(const Paint& p, const std::string& text) {
  return p.w(4.4f) + p.size(p.semi, p.w(3), text).x + p.w(6.6f);
}

// Stacks the comments upwards from the bottom edge, newest lowest, until one would start above the
// top of the list. The first values are the TikTok layout; the other two platforms override what
// differs.
void comments(const Paint& p, const SampleOverlayState& s, const std::string& platform, bool light, double now) {
  float width = p.w(72), bottom = p.Y1 - p.h(12.5f), height = p.h(22);
  bool avatars = true;
  if (platform == "shorts") {
    width = p.w(74), bottom = p.Y1 - p.h(11), height = p.h(13), avatars = false;
  } else if (platform == "reels") {
    height = p.h(20);
  }
  const float left = p.X0 + p.w(3), top = bottom - height;
  // Cuts off a box that sticks out of the top. The last argument intersects with the caller's clip
  // rectangle, so the list can't escape the phone screen either.
  p.dl->PushClipRect(ImVec2(left, top), ImVec2(left + width, bottom), true);
  float current = bottom;
  for (auto it = s.comments.rbegin(); it != s.comments.rend() && current > top; ++it) {
    const SampleComment& c = *it;
    const float a = avatars ? p.w(7.2f) : 0;
    // Join and gift texts already contain the name, so it is added for plain comments alone.
    const std::string line = c.kind == 0 ? c.name + "  " + c.text : c.text;
    // K is the widest a line of text may be: the list's width less the avatar column and 2 %W of
    // padding on each side. B is the box height at that wrapping.
    const float K = width - a - p.w(4), T = p.w(3.2f);
    const float B = p.size(p.regular, T, line, K).y + p.w(1.6f);
    const float appear = std::clamp(static_cast<float>((now - c.made) / 0.35), 0.f, 1.f);
    // Fades a box out over the top 30 % of the list. With a list 200 pixels high that zone is 60
    // pixels, so a box whose top is 30 pixels below the list's top is drawn at half strength.
    const float fade = std::clamp((current - B - top) / (0.3f * height), 0.f, 1.f);
    const float o = appear * fade;
    // A new box starts 2 %W low and slides up to its place during its first 0.35 seconds.
    const float boxTop = current - B + p.w(2) * (1 - appear);
    const float boxLeft = left + a;
    const float bw = std::min(p.size(p.regular, T, line).x, K) + p.w(4);
    ImU32 fill = light ? white(0.82f * o) : black((c.kind == 1 ? 0.18f : 0.28f) * o);
    if (!light && c.kind == 2) fill = kit::colour(kit::tokens.warn, 0.45f * o);
    p.dl->AddRectFilled(ImVec2(boxLeft, boxTop), ImVec2(boxLeft + bw, boxTop + B), fill, p.w(2.4f));
    if (avatars) {
      const ImVec2 ac(left + p.w(2.8f), boxTop + p.w(2.8f));
      p.dl->AddCircleFilled(ac, p.w(2.8f), rgba(sampleAvatarColour(c.name), o));
      // toupper needs a value in the unsigned char range, since a negative char would be undefined
      // behaviour. An empty name shows a question mark.
      const std::string initial(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c.name.empty() ? '?' : c.name[0]))));
      const ImVec2 iz = p.size(p.semi, p.w(2.4f), initial);
      p.text(p.semi, p.w(2.4f), ImVec2(ac.x - iz.x / 2, ac.y - p.w(1.2f)), rgba(0x062A26, o), initial);
    }
    const uint32_t tc = light ? 0x111111 : 0xffffff;
    const ImVec2 at(boxLeft + p.w(2), boxTop + p.w(0.8f));
    if (c.kind == 0) {
      p.text(p.semi, T, at, rgba(tc, 0.78f * o), c.name);
      const float nx = p.size(p.semi, T, c.name).x + p.w(1.2f);
      p.text(p.regular, T, ImVec2(at.x + nx, at.y), rgba(tc, o), c.text, K - nx + p.w(2));
    } else {
      p.text(p.regular, T, at, rgba(tc, o), c.text, boxLeft + p.w(2) + K);
    }
    // Steps by the settled height, not by the sliding boxTop, so older comments hold still while
    // the newest one moves.
    current = current - B - p.w(1.2f);
  }
  p.dl->PopClipRect();
}

// Items are listed top to bottom but laid out from the last one upwards, which fixes the lowest
// label's place whatever the number of items.
void actionColumn(const Paint& p, const std::string& platform) {
  struct Item {
    int icon;  // 0 up, 1 down, 2 chat, 3 share
    const char* label;
  };
  std::vector<Item> items;
  float line = 0;
  if (platform == "shorts") {
    items = {{0, "1.1K"}, {1, "Dislike"}, {2, "Chat"}, {3, "Share"}};
    line = p.Y1 - p.h(16);
  } else {
    items = {{0, "642"}, {2, "87"}, {3, "Share"}};
    line = p.Y1 - p.h(20);
  }
  const float x = p.X1 - p.w(6.7f);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const std::string label = ui::tr(it->label);
    const ImVec2 ls = p.size(p.semi, p.w(2.7f), label);
    p.text(p.semi, p.w(2.7f), ImVec2(x - ls.x / 2, line - p.w(2.7f)), white(), label);
    const ImVec2 c(x, line - p.w(7));
    const float s = p.w(7.4f);
    switch (it->icon) {
      case 0: thumb(p, c, s, white(), false); break;
      case 1: thumb(p, c, s, white(), true); break;
      case 2: bubble(p, c, s, white()); break;
      default: share(p, c, s, white()); break;
    }
    // line is the bottom of the next label up. Each item takes 7 + 7.3 = 14.3 %W, about 57 pixels
    // on a screen 400 wide.
    line = c.y - p.w(7.3f);
  }
}

}  // namespace

// Keeps the top 24 of 32 bits, which a float holds exactly, and divides by 2^24. The largest
// result is 16777215/16777216, so 1 is never returned.
float sampleUniform(SampleOverlayState& s) {
  return static_cast<float>(s.generator() >> 8) * (1.0f / 16777216.0f);
}

// Uniform in 0 to n - 1, or 0 for n = 0 without using the generator. The high half of a 32-bit
// draw times n is the result; draws whose low half is under 2^32 mod n are repeated, which removes
// the bias. For n = 10 that threshold is 6.
uint32_t sampleInt(SampleOverlayState& s, uint32_t n) {
  if (n == 0) return 0;
  const uint32_t threshold = static_cast<uint32_t>((0x100000000ull - n) % n);
  for (;;) {
    const uint64_t m = static_cast<uint64_t>(static_cast<uint32_t>(s.generator())) * n;
    if (static_cast<uint32_t>(m) >= threshold) return static_cast<uint32_t>(m >> 32);
  }
}

// The order of draws (name, kind, text) decides what a given seed produces, so reordering them
// changes every seeded sequence.
SampleComment makeSampleComment(SampleOverlayState& s, double made) {
  SampleComment c;
  c.name = kNames[sampleInt(s, 10)];
  c.made = made;
  // About 12 % are joins, 8 % gifts and 80 % comments.
  const float u = sampleUniform(s);
  if (u < 0.12f) {
    c.kind = 1;
    c.text = c.name + " joined";
  } else if (u < 0.2f) {
    c.kind = 2;
    c.text = c.name + " sent a gift";
  } else {
    c.kind = 0;
    c.text = kTexts[sampleInt(s, 10)];
  }
  return c;
}

// Timers start at 0, so the first call with a clock at or past 0 fires all three. Each is set
// again from now, not from its old due time, so a long pause brings one new comment and not a
// burst. With the overlay off the timers still run, but no timed comment or heart is added.
void advanceSampleOverlay(SampleOverlayState& s, const std::string& platform, bool overlayOn, double now) {
  if (platform != s.madeFor) {
    s.madeFor = platform;
    s.comments.clear();
    // Dated one second back, past the 0.35 second entrance, so the list is already full in the
    // first frame after a platform change.
    for (int i = 0; i < 5; ++i) s.comments.push_back(makeSampleComment(s, now - 1));
  }
  if (now >= s.nextComment) {
    s.nextComment = now + 2.3;
    if (overlayOn) s.comments.push_back(makeSampleComment(s, now));
    while (s.comments.size() > kMostSampleComments) s.comments.pop_front();
  }
  if (now >= s.nextHeart) {
    s.nextHeart = now + 0.65;
    if (overlayOn && sampleUniform(s) < 0.7f) {
      SampleHeart h;
      h.made = now;
      // Drift lies between -5 and 5 and offset between 0 and 4, both in %W.
      h.drift = (sampleUniform(s) - 0.5f) * 10;
      h.offset = sampleUniform(s) * 4;
      h.colour = kHeartColours[sampleInt(s, 5)];
      s.hearts.push_back(h);
    }
  }
  // Runs with the overlay off too, so old hearts drain away. The limit of 2.7 seconds is just past
  // the 2.6 second flight, when a heart is already invisible.
  s.hearts.erase(std::remove_if(s.hearts.begin(), s.hearts.end(), [now](const SampleHeart& h) { return now - h.made > 2.7; }),
                 s.hearts.end());
  if (now >= s.nextViewers) {
    s.nextViewers = now + 3;
    // A step of -18 to +22, averaging +2, so the count creeps upwards; the next line holds it at
    // 300 or more.
    const double v = std::round(s.viewers + (static_cast<double>(sampleUniform(s)) - 0.45) * 40);
    s.viewers = std::max(300, static_cast<int>(v));
  }
}

std::string sampleViewerText(int viewers) {
  char buf[32];
  // 999 stays "999", 1000 becomes "1.0K" and 1240 becomes "1.2K".
  if (viewers > 999) std::snprintf(buf, sizeof buf, "%.1fK", viewers / 1000.0);
  else std::snprintf(buf, sizeof buf, "%d", viewers);
  return buf;
}

// Derived from the name's length, so a name keeps its colour from frame to frame with nothing
// stored: "grace_daily" has 11 letters, 11 % 7 = 4, the fifth colour.
uint32_t sampleAvatarColour(const std::string& name) { return kAvatarColours[name.size() % 7]; }

void drawSampleOverlay(const SampleOverlayState& s, ImVec2 a, ImVec2 b, const std::string& platform, bool light,
                       double now) {
  const kit::Fonts& fs = kit::fonts();
  Paint p{ImGui::GetWindowDrawList(), a.x, a.y, b.x, b.y, b.x - a.x, b.y - a.y,
          kit::units::font(fs.interSemiBold13), kit::units::font(fs.interRegular13)};
  // An empty or inverted rectangle draws nothing.
  if (p.W <= 0 || p.H <= 0) return;
  const std::string V = sampleViewerText(s.viewers);

  // 1. Shading.
  p.dl->AddRectFilledMultiColor(ImVec2(p.X0, p.Y0), ImVec2(p.X1, p.Y0 + p.h(18)), black(0.45f), black(0.45f), black(0),
                                black(0));
  // Corner colours go clockwise from the top left, so this band darkens downwards, the reverse of
  // the one above.
  p.dl->AddRectFilledMultiColor(ImVec2(p.X0, p.Y1 - p.h(38)), ImVec2(p.X1, p.Y1), black(0), black(0), black(0.55f),
                                black(0.55f));

  // 2. Header.
  const float crossRight = p.X1 - p.w(3), crossLeft = crossRight - p.w(5.2f), crossTop = p.Y0 + p.h(6);
  if (platform == "shorts") {
    const ImVec2 at(p.X0 + p.w(3), p.Y0 + p.h(5.5f));
    const float lw = chip(p, at, p.w(2.9f), ui::tr("LIVE"), kit::colour(kit::tokens.pgm));
    viewersPill(p, ImVec2(at.x + lw + p.w(1.4f), at.y), V + ui::tr(" watching"));
    cross(p, ImVec2(p.X1 - p.w(5.6f), p.Y0 + p.h(5.5f) + p.w(2.6f)), p.w(5.2f), white());
  } else {
    // Any platform other than "shorts" and "reels" gets the TikTok layout.
    const bool tiktok = platform != "reels";
    channelPill(p, ImVec2(p.X0 + p.w(3), p.Y0 + p.h(5.5f)), tiktok ? "+" : "Follow", tiktok ? 0xFE2C55 : 0x1877F2,
                false, true);
    cross(p, ImVec2((crossLeft + crossRight) / 2, crossTop + p.w(2.6f)), p.w(5.2f), white());
    if (tiktok) {
      const float cw = chipWidth(p, p.w(3), V);
      const float chipLeft = crossLeft - p.w(1.4f) - cw;
      chip(p, ImVec2(chipLeft, p.Y0 + p.h(6)), p.w(3), V, black(0.38f));
      const uint32_t avatars[3] = {0xF472B6, 0x60A5FA, 0xFBBF24};  // k = 0, 1, 2
      // Drawn from the farthest to the nearest: centres are 4.4 apart and circles 6 wide, so each
      // overlaps the one to its left.
      for (int k = 2; k >= 0; --k)
        p.dl->AddCircleFilled(ImVec2(chipLeft - p.w(4.4f) - p.w(4.4f) * k, p.Y0 + p.h(6) + p.w(2.3f)), p.w(3),
                              rgba(avatars[k], 1));
      chip(p, ImVec2(p.X0 + p.w(3), p.Y0 + p.h(11.4f)), p.w(2.6f), ui::tr("Daily ranking"), black(0.38f));
    } else {
      const float pw = viewersPillWidth(p, V);
      const float pillLeft = crossLeft - p.w(1.4f) - pw;
      viewersPill(p, ImVec2(pillLeft, p.Y0 + p.h(6)), V);
      const float lw = chipWidth(p, p.w(2.9f), ui::tr("LIVE"));
      chip(p, ImVec2(pillLeft - p.w(1.4f) - lw, p.Y0 + p.h(6)), p.w(2.9f), ui::tr("LIVE"), kit::colour(kit::tokens.pgm));
    }
  }

  // 3. and 4.
  if (platform == "shorts" || platform == "reels") actionColumn(p, platform);
  // Its lower edge is 24 %H above the bottom, exactly the top of the Shorts comment list (11 +
  // 13).
  if (platform == "shorts")
    channelPill(p, ImVec2(p.X0 + p.w(3), p.Y1 - p.h(24) - p.w(9.6f)), "Subscribe", 0xffffff, true, false);

  // 5. Comments.
  comments(p, s, platform, light, now);

  // 6. Hearts.
  if (platform != "shorts") {
    for (const SampleHeart& h : s.hearts) {
      const float k = std::clamp(static_cast<float>((now - h.made) / 2.6), 0.f, 1.f);
      // Opacity climbs to full in the first 12 % of the flight, then falls evenly to 0: at k =
      // 0.56 it is 1 - 0.44 / 0.88 = 0.5.
      const float o = k < 0.12f ? k / 0.12f : 1 - (k - 0.12f) / 0.88f;
      // Starts near the right edge and rises 36 %H, drifting sideways in proportion to k.
      const ImVec2 c(p.X1 - p.w(6) - p.w(h.offset) + p.w(h.drift) * k, p.Y1 - p.h(12) - p.w(3) - p.h(36) * k);
      heart(p, c, p.w(6) * (0.6f + 0.55f * k), rgba(h.colour, o));
    }
  }

  // 7. Comment box.
  {
    // The bytes ending each placeholder are a UTF-8 ellipsis. They are part of the text handed to
    // tr.
    float bw = p.w(44);
    const char* placeholder = "Add comment\xe2\x80\xa6";
    if (platform == "shorts") bw = p.w(80), placeholder = "Chat\xe2\x80\xa6";
    else if (platform == "reels") bw = p.w(50), placeholder = "Write a comment\xe2\x80\xa6";
    const ImVec2 b0(p.X0 + p.w(3), p.Y1 - p.h(3.4f) - p.w(8.6f));
    p.dl->AddRectFilled(b0, ImVec2(b0.x + bw, b0.y + p.w(8.6f)), light ? white(0.9f) : black(0.38f));
    const float T = p.w(3.2f);
    p.text(p.regular, T, ImVec2(b0.x + p.w(3), b0.y + (p.w(8.6f) - T) / 2), light ? rgba(0x555555, 1) : white(0.78f),
           ui::tr(placeholder));
  }

  // 8. Bottom right.
  if (platform == "shorts") return;
  if (platform == "reels") {
    const uint32_t c[3] = {0x1877F2, 0xF43F5E, 0xFBBF24};
    for (int k = 0; k < 3; ++k)
      p.dl->AddCircleFilled(ImVec2(p.X1 - p.w(5.8f) - p.w(6.8f) * k, p.Y1 - p.h(3.6f) - p.w(4.3f)), p.w(2.8f),
                            rgba(c[k], 1));
    return;
  }
  // The vertical middle of the comment box, which is 8.6 %W high, so the round buttons line up
  // with it.
  const float cy = p.Y1 - p.h(3.4f) - p.w(4.3f);
  // Counted from the right edge: heart, share, gift, dots. The gift keeps its pink disc and white
  // icon in both themes.
  for (int i = 0; i < 4; ++i) {
    const ImVec2 c(p.X1 - p.w(7.3f) - p.w(11.2f) * i, cy);
    const bool isGift = i == 2;
    p.dl->AddCircleFilled(c, p.w(4.3f), isGift ? rgba(0xF472B6, 1) : (light ? white(0.9f) : black(0.38f)));
    const ImU32 ic = isGift || !light ? white() : rgba(0x222222, 1);
    const float s5 = p.w(5);
    if (i == 0) heart(p, c, s5, ic);
    else if (i == 1) share(p, c, s5, ic);
    else if (i == 2) gift(p, c, s5, ic);
    else dots(p, c, s5, ic);
  }
}

}  // namespace tavonel::phone
