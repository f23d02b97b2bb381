#pragma once
// The Bible dock: the operator's panel for the Bible show at the right edge of the main window, beside
// the switcher, between the header bar and the status bar. It keeps no Bible data: every frame it draws
// the show's state and calls the show's operations. Its own state is BibleDockState (the Bible
// feature keeps the program's one); its open state and width live in the settings under "bibleDock".
//
//   attachBibleDock (dock, show, settings, saved)   at start
//   bibleDockWidth (dock, available px)        the main window: the dock's width this frame (animated)
//   drawBibleDock (dock, app, position, size)  the main window, right of the switcher view
//   toggleBibleDock / setBibleDockOpen / isBibleDockOpen / isBibleOnAir
//   bibleDockShortcut (dock, app)              the "bibleDock" action (Ctrl+B, MIDI, the remote)
//   setBibleDockPreview (dock, texture, blend) the frame: the renderer's Bible view picture
//   bibleDockWantsPreview (dock)               whether the renderer should draw that view
//
// The widgets the sections share (dock widgets) and the sections themselves are declared below so the
// dock's tests reach them.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {

struct AppState;
class BibleShow;

struct VoiceStatus {
  int32_t state = 0;
  std::string statusText;
  float level = 0;
  uint64_t downloaded = 0, total = 0;
};

struct BibleDockState {
  BibleShow* show = nullptr;
  nlohmann::json* settings = nullptr;
  std::function<void()> settingsChanged;
  bool open = false;
  bool settingsLoaded = false;
  float width = 480;
  float animatedWidth = 0;
  double lastTime = -1;
  bool dragging = false;
  float dragStartMouseX = 0;
  float dragStartWidth = 0;
  ImTextureID previewTexture = nullptr;
  ImDrawCallback previewBlend = nullptr;
  bool previewVisible = true;
  bool listFocused = false;
  int32_t pickedVerse = 0;
  char searchText[256] = {};
  double searchDue = -1;
  std::string shownSearch;  // the search whose results the list was last scrolled to the top for
  VoiceStatus voice;
};

void attachBibleDock(BibleDockState& dock, BibleShow* show, nlohmann::json* settings,
                     std::function<void()> settingsChanged);
float bibleDockWidth(BibleDockState& dock, float available);
void drawBibleDock(BibleDockState& dock, AppState& app, ImVec2 position, ImVec2 size);
bool isBibleDockOpen(const BibleDockState& dock);
void toggleBibleDock(BibleDockState& dock);
// The shortcut's toggle: the simple Switcher view shows no Bible panel, so there it does nothing (the
// panel would otherwise open or close unseen and surprise the operator back in the edit view).
void bibleDockShortcut(BibleDockState& dock, const AppState& app);
void setBibleDockOpen(BibleDockState& dock, bool open);
bool isBibleOnAir(const BibleDockState& dock);
void setBibleDockVoiceStatus(BibleDockState& dock, const VoiceStatus& status);
void setBibleDockPreview(BibleDockState& dock, ImTextureID texture, ImDrawCallback blend);
bool bibleDockWantsPreview(const BibleDockState& dock);
void saveBibleDockSettings(BibleDockState& dock);

// ---- dock widgets
void drawFontText(ImFont* font, ImVec2 position, uint32_t rgb, const std::string& text, float alpha = 1.0f);
float measureFontText(ImFont* font, const std::string& text);
std::string fitText(ImFont* font, const std::string& text, float maxWidth);
float drawSpacedCaps(ImFont* font, ImVec2 position, uint32_t rgb, const std::string& text, bool draw);
void drawWrappedText(ImVec2 position, float width, const std::string& text, uint32_t rgb, float lineHeight,
                     ImFont* font);
int wrappedLineCount(ImFont* font, const std::string& text, float width);
float statusPill(ImVec2 position, const std::string& text, uint32_t rgb, bool pulse);
bool dockIconButton(const char* id, ImVec2 position, int icon, const char* tooltip, uint32_t iconRgb, int64_t fillRgb,
                    bool disabled);
int dockStepper(const char* id, ImVec2 position, ImVec2 size, bool prevDisabled, bool nextDisabled,
                const char* prevTooltip, const char* nextTooltip);
bool dockOutlineButton(const char* id, ImVec2 position, ImVec2 size, const std::string& label, int icon,
                       bool iconFirst, const char* tooltip, ImFont* font);
int dockDropdown(const char* id, ImVec2 position, ImVec2 size, const std::string& text,
                 const std::vector<std::string>& options, int selected, bool framed, bool disabled, ImFont* font,
                 const char* tooltip);

// ---- sections
void drawBibleHeader(BibleDockState& dock, AppState& app, ImVec2 position, float width);
void drawBibleSearch(BibleDockState& dock, AppState& app, ImVec2 position, float width);
void drawBibleVerseList(BibleDockState& dock, AppState& app, ImVec2 position, ImVec2 size);
void drawBiblePassageRow(BibleDockState& dock, AppState& app, ImVec2 position, float width);
void drawBibleLookRow(BibleDockState& dock, AppState& app, ImVec2 position, float width);
float drawBiblePreview(BibleDockState& dock, AppState& app, ImVec2 position, float width, float maxPictureHeight, bool draw);
void drawBiblePaging(BibleDockState& dock, AppState& app, ImVec2 position, float width);
// The voice card; its height, drawn only with `draw` (the dock measures first).
float drawBibleVoicePanel(BibleDockState& dock, AppState& app, ImVec2 position, float width, bool draw);
struct VoiceStateWord {
  std::string text;
  uint32_t rgb = 0;
};
VoiceStateWord voiceStateWord(const VoiceStatus& status);
// The meter's fill: -60 dB empty, 0 dB full; nothing unless listening.
float voiceMeterFraction(const VoiceStatus& status);
// "Listen to": the program mix, the inputs with sound, the mixer channels that are not inputs.
std::vector<std::pair<std::string, std::string>> voiceSourceOptions(const AppState& app);

}  // namespace tavonel
