#pragma once
// The splash painter: draws one frame of the splash (animated wordmark, status line, progress bar,
// subtitle and version) into a pixel surface with cairo, its letters outlined through FreeType.
// Every motion is a function of the Frame alone, so the same Frame always gives the same picture.
// The wordmark is designed in a 1600 x 420 box of design units that the layout maps onto the window.
//
//   Painter::init (width, height, scale)  builds the resources once (again after a size change)
//   Painter::frame (frame)                draws one frame into `surface()`; false when the drawing
//                                         failed and the painter must be built anew (init)
//   ease / keyframes / pulseGlows         the curves and tracks the animation is made of
// One thread only (the splash thread).
#include <cairo.h>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/services/splash/splash.h"

namespace tavonel::splash {

// Affine helpers for the design's transforms; cairo multiplies with the first operand applied first.
inline cairo_matrix_t scaling(double sx, double sy) {
  cairo_matrix_t m;
  cairo_matrix_init_scale(&m, sx, sy);
  return m;
}
inline cairo_matrix_t moving(double dx, double dy) {
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, dx, dy);
  return m;
}
// `a` first, then `b`.
inline cairo_matrix_t then(const cairo_matrix_t& a, const cairo_matrix_t& b) {
  cairo_matrix_t m;
  cairo_matrix_multiply(&m, &a, &b);
  return m;
}

// A closed sub-path: the rectangle from (x0, y0) to (x1, y1) with corners of radius r.
void roundedRectSubPath(cairo_t* cr, double x0, double y0, double x1, double y1, double r);

// What the splash thread hands the painter every frame.
struct Frame {
  float elapsed = 0;      // seconds since the first painted frame
  float fadeOut = -1;     // seconds since the fade-out began; -1 while none
  std::string status;     // the status line (UTF-8)
  std::string version;    // the version text; empty hides the version line
  float statusAge = 10;   // seconds since the status text last changed
  float progress = 0;     // displayed progress in percent
  float barVisibility = 0;  // 0..1: strength of the bar's glowing head
};

enum class Curve { Linear, EaseOut, EaseIn, EaseInOut, Settle, Overshoot, Swing, Exit };
float ease(Curve curve, float x);
using Track = std::vector<std::pair<float, float>>;  // (time, value) in increasing time
float keyframes(const Track& track, float t, Curve curve);

// One coloured glow around a piece: radius and colour fractions, as five numbers.
struct Glow {
  float radius = 0, red = 0, green = 0, blue = 0, alpha = 0;
};
// Interpolates the glows on a 4.2-second breathing cycle; false (output unchanged) before `start`.
bool pulseGlows(float time, float start, const std::vector<Glow>& from, const std::vector<Glow>& to,
                std::vector<Glow>& out);

// Composites what the body draws with a blur (standard deviation in pixels; below 0.05 none), an
// opacity and a brightness factor on red, green and blue.
struct LayerLook {
  float blur = 0, opacity = 1, brightness = 1;
};

struct Stop {
  float at;
  float r, g, b, a;  // 0..1
};
using Stops = std::vector<Stop>;

struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class Painter {
 public:
  explicit Painter(bool light);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  bool init(int widthPx, int heightPx, float scale);
  bool frame(const Frame& f);
  cairo_surface_t* surface() const { return surface_; }

  // Primitives, open so the tests can check them one by one.
  void layer(const LayerLook& look, const std::function<void()>& body);
  void partialStroke(cairo_path_t* path, double length, double start, double visible, double width);
  // The text cut to `maxWidth` pixels (at the current font), ending in an ellipsis when it had to be cut.
  std::string fitText(const std::string& text, int format, double spacing, double maxWidth);
  double textWidth(const std::string& text, int format, double spacing, bool tabular);

  // Layout values of the current size (DIPs), as the frame uses them.
  struct Layout {
    double W, H, o, t, g, u, k, left, barWidth, textTop, barTop;
  };
  Layout layout() const;

  float labelLineHeight = 14, subtitleLineHeight = 12.6f;
  bool lettersFound() const { return !word_.empty(); }

 private:
  struct Piece;
  struct Path;
  void release();
  void background();
  void gradient();  // the background's radial gradient over the whole surface
  void wordmark(const Frame& f);
  // The wordmark's steps, each inside the wordmark's own layer.
  void markShadow(const Layout& l, float eff, const cairo_matrix_t& M);
  void markHalo(const Frame& f, const Layout& l, bool exiting, float e0, float eff, const cairo_matrix_t& M);
  void markBadge(bool exiting, float e0, const cairo_matrix_t& UM);
  void markTraces(const Frame& f, bool exiting, float e0, float eff2, const cairo_matrix_t& UM);
  void markComet(float e0, float eff2, const cairo_matrix_t& UM);
  void markFlash(bool exiting, float e0, const cairo_matrix_t& UM2);
  void markRipples(bool exiting, float e0, const cairo_matrix_t& UM2);
  void markPieces(float e0, float eff3, const cairo_matrix_t& UM2);
  void markGleam(float e0, const cairo_matrix_t& UM2);
  void textBlock(const Frame& f);
  void drawPiece(const Piece& piece, const cairo_matrix_t& outer, float blurScale,
                 const std::function<void(const cairo_matrix_t&)>& extra);
  void drawText(const std::string& text, int format, double spacing, double x, double y, const Stop& colour,
                bool rightAligned, double maxWidth, bool tabular, const cairo_matrix_t& transform);
  void setFont(int format);
  void setStops(cairo_pattern_t* p, const Stops& stops, double opacity = 1);
  cairo_path_t* glyphRun(const char* text, double x, double width, double spacing);
  void fillPath(cairo_path_t* path);
  // The pixels' box in `box`, whole pixels; false when the surface is clear.
  struct Box {
    int x = 0, y = 0, w = 0, h = 0;
  };
  bool blurAndTint(cairo_surface_t* s, float blur, float opacity, float brightness, Box& box);

  bool light_;
  float scale_ = 1;
  int widthPx_ = 0, heightPx_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  cairo_font_face_t* textFace_ = nullptr;
  cairo_font_face_t* textFaceBold_ = nullptr;
  cairo_font_face_t* markFace_ = nullptr;
  cairo_path_t *traceTop_ = nullptr, *traceBottom_ = nullptr, *rail_ = nullptr;
  cairo_path_t *icon_ = nullptr, *iconHighlight_ = nullptr;
  double traceTopLength_ = 1, traceBottomLength_ = 1, railLength_ = 1;
  std::vector<cairo_path_t*> word_;  // word run, letter runs 1..3
  std::array<Rect, 5> bounds_{};     // word, icon, letters 1..3
  std::vector<cairo_path_t*> wedges_;
  std::vector<Stop> wedgeColours_;
  // The halo's wedges drawn once into a disc that covers the badge; frames turn the picture.
  cairo_surface_t* halo_ = nullptr;
  double haloRadius_ = 0;  // DIPs
  // The background's gradient, drawn once; frames copy it.
  cairo_surface_t* background_ = nullptr;
  // Clear surfaces for the layers drawn apart, kept between frames (a new one a layer cost page
  // faults and clearing the whole window): a layer clears only the part it used before giving it back.
  std::vector<cairo_surface_t*> spareLayers_;
};

// Text formats of the splash: label (weight 600, 10.5), subtitle (400, 9.5), version (600, 13).
enum TextFormat { kLabel = 0, kSubtitle = 1, kVersion = 2 };

// The splash's progress, finish and fade-out, advanced once per frame from the shared values; no
// window needed, so the timing can be checked on its own.
struct Timeline {
  std::string status, version;
  double firstPaint = -1, statusChange = -100, finishNoticed = -1, completed = -1, fadeStart = -1;
  float displayed = 0, visibility = 0;

  // Takes the shared values at time t (seconds since start) with dt since the last frame.
  void step(SplashState& shared, double t, float dt);
  // True once the fade-out has run its course and the window is to close.
  bool done(double t) const { return fadeStart >= 0 && t - fadeStart >= 0.76; }
  Frame frameAt(double t);
};

// Draws one frame into the painter; true when it was drawn. A frame that fails builds the painter anew
// at once, with the same size and scale, and `works` then says whether it draws from now on.
bool paintFrame(Painter& painter, const Frame& frame, int widthPx, int heightPx, float scale, bool& works);

}  // namespace tavonel::splash
