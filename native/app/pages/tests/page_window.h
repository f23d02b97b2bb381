#pragma once
// A page drawn on its own in a test, as the page host would frame it: one window over the whole
// display with no padding or decoration, collecting the page's tour targets under its name.
//
//   beginPageWindow (page)        opens the window; the test draws the page and calls ImGui::End()
//   targetPoint (page, target, fx, fy)  a point of a target the page reported, in fractions of its
//                                       width and height (its middle unless told); far off screen if none
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/pages/tours.h"

namespace tavonel::ui::pagetest {

inline void beginPageWindow(const char* page) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin(page, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleVar();
  beginTourTargets(page);
}

inline ImVec2 targetPoint(const char* page, const std::string& target, float fx = 0.5f, float fy = 0.5f) {
  const auto r = reportedTourTarget(page, target);
  EXPECT_TRUE(r.has_value()) << target;
  if (!r) return ImVec2(-100, -100);
  return ImVec2(r->x0 + (r->x1 - r->x0) * fx, r->y0 + (r->y1 - r->y0) * fy);
}

}  // namespace tavonel::ui::pagetest
