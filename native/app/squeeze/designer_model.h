#pragma once
// The squeezeback designer's model: everything the page does to a squeezeback record, without drawing.
//
//   DesignerState            selection, tool, gestures, drafts and undo history of the designer (one per run)
//   designedSqueeze          the record the designer edits ("breaks"."squeezes" by the designer's id)
//   designItems / findDesignItem / itemKindLabel / itemDisplayName
//   designRect / setDesignRect / snapDesignRect   rectangles of the window or a piece, limits and snapping
//   newItemId                "it" + base-36 milliseconds + a run-wide counter
//   designSnapshot / commitDesignStep / undoDesign / redoDesign / restoreDesignSnapshot / markDesignChanged
//   bindDesigner             what opening a squeezeback resets (normalises first, then takes the baseline)
//   findVideoWindow          the largest green or see-through area of a picture
//   sqdCanvasPoint / sqdHandleAt / sqdItemAt      the canvas's hit tests
//   canvasPress / canvasHold / canvasRelease / cancelDesignGesture   the canvas's pointer gestures
//   designerKeys             the keyboard commands, from the keys of one frame
//   duplicateAfter / duplicateOnTop / deleteSelected / alignSelected / movePieceInOrder
//   takePickedPicture / useReadyDesign            uploads, picked picture files and ready designs
//
// Main thread only, inside the designer's frame.
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

namespace tavonel {
struct AppState;
}
namespace tavonel::ui {
struct PageContext;
}

namespace tavonel::squeeze {

struct HistoryStep {
  std::string snapshot;
  std::string selectedId;
};

struct SnapLine {
  char axis = 'x';
  float position = 0;
};

struct DesignDrag {
  std::string mode;  // "move" or a handle name
  float startX = 0, startY = 0;
  float rect[4] = {0, 0, 0, 0};
  bool active = false;
  bool moved = false;
};

struct DesignDraw {
  bool drawing = false;
  float anchorX = 0, anchorY = 0;
  float rect[4] = {0, 0, 0, 0};
  std::string kind;  // the tool the piece was started with
};

struct DesignerState {
  std::string boundSqueezeId;
  std::string selectedId;
  std::string designTool = "select";
  int panelTab = 0;
  std::string nameDraft;
  HistoryStep historyBaseline;
  std::deque<HistoryStep> undoStack, redoStack;
  std::string designStatus = "All changes saved";
  DesignDrag designDrag;
  DesignDraw designDraw;
  std::vector<SnapLine> snapLines;
  bool showSafeAreas = false;
  bool snapEnabled = true;
  bool keepWindow16x9 = true;
  // Side-panel edit buffers, each with the id it was filled for.
  std::string transformDrafts[4];
  std::string transformDraftsFor;
  int transformTyping = -1;
  std::string pieceNameDraft, pieceNameDraftFor;
  std::string textDraft, textDraftFor;
  bool textEdited = false;
  std::string renamingId, renameBuffer;
  bool colourPicking = false;  // a colour picker is dragging: its changes are committed when it stops
  bool nudging = false;        // arrow keys moved the selection: one step once they are let go
  uint64_t itemCounter = 0;    // the pieces' ids given out so far
};

inline constexpr size_t kDesignUndoLimit = 100;
inline constexpr float kSnapReach = 1.0f / 192.0f;

nlohmann::json* designedSqueeze(AppState& app);
nlohmann::json& designItems(nlohmann::json& record);
nlohmann::json* findDesignItem(nlohmann::json& record, const std::string& id);
std::string itemKindLabel(const nlohmann::json& item);
std::string itemDisplayName(const nlohmann::json& item);

bool designRect(nlohmann::json& record, const std::string& id, float& x, float& y, float& w, float& h);
void setDesignRect(nlohmann::json& record, const std::string& id, float x, float y, float w, float h);
// Snaps x, y, w, h in place for `mode` ("move" or a handle name) and records the guides used.
void snapDesignRect(DesignerState& st, nlohmann::json& record, float& x, float& y, float& w, float& h,
                    const std::string& mode);

// A new piece id: "it", the clock in base 36 and the designer's own count, so two in one millisecond differ.
std::string newItemId(DesignerState& st);
std::string designSnapshot(nlohmann::json& record);
void markDesignChanged(DesignerState& st, ui::PageContext& page, nlohmann::json& record);
void commitDesignStep(DesignerState& st, ui::PageContext& page, nlohmann::json& record);
void restoreDesignSnapshot(DesignerState& st, ui::PageContext& page, nlohmann::json& record, const HistoryStep& step);
void undoDesign(DesignerState& st, ui::PageContext& page, nlohmann::json& record);
void redoDesign(DesignerState& st, ui::PageContext& page, nlohmann::json& record);

// Opening a squeezeback: selection, tool and history reset, pieces normalised, then the baseline taken,
// then the test aids (`pick`, `tab`: the environment's values, read up to 15 characters).
void bindDesigner(DesignerState& st, nlohmann::json& record, const char* pick, const char* tab);

bool findVideoWindow(const std::uint8_t* pixels, int width, int height, float out[4]);

struct CanvasFrame {
  ImVec2 origin;
  float width = 0, height = 0;
  float scale = 1;  // the interface scale: the handle reach is 7 units
};
ImVec2 sqdCanvasPoint(const CanvasFrame& frame, float fx, float fy);
std::string sqdHandleAt(const CanvasFrame& frame, ImVec2 mouse, const float rect[4]);
std::string sqdItemAt(const nlohmann::json& items, float fx, float fy, nlohmann::json& record);

bool selectionIsPiece(const DesignerState& st);
bool selectionLocked(DesignerState& st, nlohmann::json& record);
// The handle of the selected element under the mouse; empty for none, a locked piece or no selection.
std::string selectedHandleAt(DesignerState& st, nlohmann::json& record, const CanvasFrame& frame, ImVec2 mouse);

void canvasPress(DesignerState& st, nlohmann::json& record, float fx, float fy, const std::string& handle);
void canvasHold(DesignerState& st, nlohmann::json& record, float fx, float fy, bool shift, bool alt);
// Ends the gesture; a new picture piece's id comes back so that the page can ask for its file.
std::string canvasRelease(DesignerState& st, ui::PageContext& page, nlohmann::json& record);
// Drops a drag or draw-out without a piece or a commit (Esc, a tool change, the page closing).
void cancelDesignGesture(DesignerState& st, nlohmann::json& record);
void setDesignTool(DesignerState& st, nlohmann::json& record, const std::string& tool);

struct DesignerKeys {
  bool ctrl = false, shift = false;
  bool z = false, y = false, d = false;
  bool v = false, t = false, r = false, p = false;
  bool escape = false, remove = false;  // Delete or Backspace
  int left = 0, right = 0, up = 0, down = 0;  // presses and repeats this frame
  bool arrowHeld = false;                     // an arrow key is down this frame
};
void designerKeys(DesignerState& st, ui::PageContext& page, nlohmann::json& record, const DesignerKeys& keys);

void duplicateAfter(DesignerState& st, ui::PageContext& page, nlohmann::json& record);
void duplicateOnTop(DesignerState& st, ui::PageContext& page, nlohmann::json& record);
void deleteSelected(DesignerState& st, ui::PageContext& page, nlohmann::json& record);
// 0 left, 1 centre across, 2 right, 3 top, 4 centre down, 5 bottom: to the screen.
void alignSelected(DesignerState& st, ui::PageContext& page, nlohmann::json& record, int how);
bool canAlign(DesignerState& st, nlohmann::json& record);
// +1 brings the selected piece forward (later in the array), -1 sends it backward.
void movePieceInOrder(DesignerState& st, ui::PageContext& page, nlohmann::json& record, int direction);

// Takes `app`'s picked picture when its tag is the designer's; false (leaving it) for another page's.
bool takePickedPicture(DesignerState& st, ui::PageContext& page, nlohmann::json& record);
void useReadyDesign(DesignerState& st, ui::PageContext& page, nlohmann::json& record, const nlohmann::json& tpl);

}  // namespace tavonel::squeeze
