#pragma once
// What the Input Settings window remembers between frames for the whole run (none of it is saved). The
// feature keeps one (host.keep) and hands it to the window's body and to its picture feed; the window
// hands it to each section (SecCtx::memory). A test makes its own; a fresh one is a fresh run.
#include <cstdint>
#include <map>
#include <string>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/services/input_controls/input_controls.h"

namespace tavonel::ui {

// The picture's handles and its header chips.
struct PreviewMemory {
  // Held from the frame a drag starts until the button is let go, so passing other handles changes
  // nothing.
  int grabbedCorner = -1;
  int grabbedEdge = -1;
  // The grabbed edge's inset in source pixels, unrounded: the stored crop is whole pixels, and where the
  // preview is larger than the source a pointer step is less than half a pixel, which rounding would
  // lose on every frame.
  double dragInset = 0;
  bool showSafeArea = false;
  bool showWaveform = false;
  ImTextureID waveformPicture = nullptr;  // the frame's, handed in with setInputWaveform; not ours to release
  int lastDrawnFrame = -10;
};

struct SlideThumb {
  uint64_t texture = 0;
  int width = 0, height = 0;
};

// The Slides section's thumbnails by file, each tried once a run, at most one a frame.
struct SlideThumbs {
  struct Entry {
    bool tried = false;
    SlideThumb thumb;
  };
  std::map<std::string, Entry> byPath;
  int lastTryFrame = -1;
};

// The colour sections' controls: the one scrub field being typed into (a click that does not drag turns
// the field into a text field, so the number typed goes to it) and where the colour wheel being dragged
// started, in luma and the two colour differences.
struct GradeMemory {
  struct TypedScrub {
    ImGuiID id = 0;
    char text[32] = {};
    int idleFrames = 0;  // frames it has not had the keyboard since it opened
  } typed;
  struct WheelStart {
    float y = 0, cb = 0, cr = 0;
  } wheelStart;
};

struct InputSettingsMemory {
  std::string currentSection = "general";
  std::map<std::string, std::string> sectionTabs;  // a section's chosen sub-tab
  std::string shownInputId;
  std::string nameBuffer;
  bool tabFromEnvironment = false;  // TAVONEL_IS_TAB was read
  input_controls::PictureRequest pictureRequest;  // the Auto buttons' and the key pick's
  std::string selectedEffectId;  // the effect selected in the Effects section's list, for every input
  // The Colour Correction presets' choice and typed name, shared by every input.
  int presetIndex = 0;
  std::string presetName;
  bool pickingFromPreview = false;   // the next click on the preview takes the key colour
  nlohmann::json positionClipboard;  // what Copy position took (null before the first copy)
  bool testBarsOn = false;           // colour bars through the shown input's look on this preview only
  std::string backgroundUnavailable;  // why background blur cannot run on this machine; empty while it can
  PreviewMemory preview;
  SlideThumbs slides;
  GradeMemory grade;
};

}  // namespace tavonel::ui
