#pragma once
// The feed editor: the page "feed" where the operator gives one input its own colour grade, chroma key
// and shapes that blur, pixelate or cover parts of its picture. On the left the stage (stage.h): the
// input's picture with its shapes, moved and sized by dragging; on the right the Colour, Key and Shapes
// tabs (panels.h) and the footer with "Reset all", "Revert" and "Save and close". Every control writes
// the input's fx document at once; "Save and close" also switches it on when it does anything.
//
//   drawFeedEditor (ctx, state)   one frame of the page (AppState pages.feedInputId names the input)
//   registerFeedPage (host, state)   gives the page its body, remembering in `state`
//   feedRequest (app, rest)       "N[:tab]" or "id:<id>[:tab]" after "feed:": the input and tab to show;
//                                 false (nothing changed) when it names no input
//   forgetFeedSnapshot (state)    the page closed: its next opening takes a new Revert point
//   FeedEditorState               the page's interface state for the whole run (the feature keeps it)
#include <string>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/models/feed/region.h"
#include "app/services/input_controls/picture_request.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

class PageHost;
struct PageContext;

struct FeedEditorState {
  std::string snapshotInputId;  // the input whose document `snapshot` holds
  nlohmann::json snapshot;      // the document as the page found it when it opened: Revert's copy
  int selectedRegion = -1;      // index into fx.regions; re-found each frame through selectedKey
  RegionKey selectedKey;
  bool pickingKeyColour = false;
  // The stage's drag: -1 moves the shape, 0..3 resize it by its top-left, top-right, bottom-left or
  // bottom-right corner; the offset is where in the box the press landed.
  bool stageDragging = false;
  int stageGrab = -1;
  ImVec2 stageGrabOffset{0, 0};
  input_controls::PictureRequest keyPickRequest;  // the page's own, beside the Input Settings window's
};

void forgetFeedSnapshot(FeedEditorState& state);

void drawFeedEditor(PageContext& ctx, FeedEditorState& state);
void registerFeedPage(PageHost& host, FeedEditorState& state);
bool feedRequest(AppState& app, const std::string& rest);

// Without a face finder that can run: takes up the one-shot face scan asked for, and marks the inputs
// set to hide every face, so the pages say so at once instead of "Looking for faces…" or watching for
// faces that are never found. While the finder runs, the face pass answers both.
void answerFaceScans(AppState& app);
inline constexpr const char* kNoFaceFinder = "The face finder is not available on this PC.";

// Selects the shape at `index` (-1: none) and remembers which one it is.
void selectRegion(FeedEditorState& st, const nlohmann::json& regions, int index);

}  // namespace tavonel::ui
