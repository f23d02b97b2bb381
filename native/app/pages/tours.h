#pragma once
// Guided tours: a window's tour walks the user through it step by step, each step a card beside a named
// part of the window (or centred), with the rest of the window dimmed. Tours come from "tours.json"
// (an object: window id -> array of steps); finishing or skipping one records "tours"."<id>": true in
// the settings so it never starts by itself again. One tour runs at a time, in one window.
//
//   loadTours (path) / loadToursText (text)   the tours document; anything but an object reads as none
//   tourExists (id)      the document holds a non-empty array of steps under the id
//   startTour (id)       starts (or restarts) that tour; nothing when it does not exist
//   tourActive ()        a card is up: hosts hold back their own Escape and shortcuts
//   tourWindowClosed (id)  the window of the running tour closed: the tour ends there, unrecorded,
//                        so the shortcuts and Escape of the other windows work again
//   beginTourTargets (id) / tourTarget (name, min, max)   a window reports its parts while it draws
//   reportedTourTarget (id, name)   what it last reported under that name
//   drawTour (...)       once a frame per window, after its content; starts, shows and steps the tour
//   placeTourCard (...)  where the card goes beside the target (pure)
//   setTourLogo (texture)  the logo of target-less steps that ask for it
// Everything runs on the interface thread; the clock is ImGui's.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

struct ImGuiViewport;

namespace tavonel::ui {

struct TourRect {
  float x0, y0, x1, y1;  // screen pixels
};

struct TourCardPlacement {
  float hx = 0, hy = 0, hw = 0, hh = 0;  // the lit area
  float cardX = 0, cardY = 0, cardW = 0, cardH = 0;
  char side = 'c';                      // b t r l o c
  float arrowX = 0, arrowY = 0;
};

void loadTours(const std::string& path);
void loadToursText(std::string_view text);
bool tourExists(std::string_view id);
void startTour(std::string_view id);
bool tourActive();
// The id of the running tour's window; empty when none runs. The index of its current step.
std::string tourWindow();
int tourStepIndex();
void tourWindowClosed(std::string_view id);
void setTourLogo(ImTextureID logo);
void beginTourTargets(std::string_view windowId);
void tourTarget(std::string_view name, ImVec2 min, ImVec2 max);
// What a window reported under a name the last time it drew; none when it reported nothing by that name.
std::optional<TourRect> reportedTourTarget(std::string_view windowId, std::string_view name);
void drawTour(std::string_view windowId, ImGuiViewport* viewport, ImVec2 pos, ImVec2 size, nlohmann::json* settings,
              const std::function<void()>& settingsChanged, bool mayStart);
TourCardPlacement placeTourCard(const std::optional<TourRect>& target, float cardW, float cardH, float winW, float winH,
                                std::string_view preferred, float padding);
// Back to the start state with no tours document (tests).
void resetTours();

}  // namespace tavonel::ui
