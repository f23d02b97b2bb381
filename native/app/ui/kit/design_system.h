#pragma once
// The design-system page: the living reference of the kit. It states the rules for anyone adding a
// screen and shows every colour token, the type scale, spacing and shapes, and one working example of
// each kit component, all drawn with the kit. Its example controls change only the demonstration
// values below, which live as long as the process and are never saved.
#include <string>

namespace tavonel::ui {

struct DesignSystemDemo {
  int themeChoice = 0;  // "Dark"
  std::string displayName = "Main stream";
  int encoder = 0;  // "NVENC (NVIDIA GPU)"
  int demoTab = 0;  // "Playlists"
  bool autoPlay = true;
  bool autoPause = false;
  float level = 62;
  int bitrate = 6000;
  int sideTab = 1;  // "Video"
  int selectedRow = 0;
};

// The page's demonstration values, made on first use.
DesignSystemDemo& designSystemDemo();

// The page's frame for a body `width` pixels wide: content width W (at most 1032 units), the margin
// on each side, and the colour grid's columns and tile width.
struct DesignSystemLayout {
  float contentWidth, margin;
  int columns;
  float tileWidth;
};
DesignSystemLayout designSystemLayout(float width);

// How the page is known to the page host: its id, window title and default size in units.
inline constexpr const char* kDesignSystemId = "design-system";
inline constexpr const char* kDesignSystemTitle = "Design system \xe2\x80\x94 Tavonel";
inline constexpr float kDesignSystemWidth = 1160, kDesignSystemHeight = 900;

// Draws the page in a window of its own (its title, 1160 x 900 units when first shown) until the page
// host lands: one call per frame from the frame, while `*open` is true; the window's close box
// clears it.
void drawDesignSystemWindow(bool* open);

// The test aid TAVONEL_OPEN_WINDOW until the page host lands: when it names this page ("design-system")
// or is "all", the page opens once at the first call and is drawn each frame until its window is
// closed; unset or naming another page, nothing is drawn. The frame calls it once per frame after
// the main view; the first opening also writes the style colours of the current theme, which the
// font loader leaves alone.
void drawDesignSystemOnRequest();

// Draws the page for one frame into the current window, laid out for `width` pixels of page body.
void drawDesignSystem(float width);

}  // namespace tavonel::ui
