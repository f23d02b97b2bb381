/*
 * Tests the exchange between the graphics page and its renderer: the request built from page
 * state, the measured geometry read back from JSON, and the stage chosen by name. Each test has
 * its own GraphicsPage, but the calls within a test build on one another, because making a request
 * uses up the pending command and each geometry reading replaces the one before.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/graphics/page/editor_page.h"
#include "app/graphics/page/renderer_link.h"

namespace {

using namespace tavonel::ui;
using nlohmann::json;

TEST(GraphicsRendererLink, TheRequestIsShownForOneFrameAfterTheDrawAndCarriesTheCommandOnce) {
  GraphicsPage page;
  page.editor.workingCopy = {{"id", "g1"}, {"layers", json::array()}};
  page.editor.editedWorkspaceId = "g1";
  page.editor.revision = 7;
  // Drawn in frame 10, so a request in frame 11 is still shown and one in frame 12 is not.
  page.editorLastDrawnFrame = 10;
  page.editorFullScreen = true;
  page.editorCommand = "replay";
  const struct {
    int index;
    double speed;
  } speeds[] = {{0, 0.25}, {1, 0.5}, {2, 1.0}, {3, 1.0}, {-1, 1.0}};
  // Indexes outside the table, here 3 and -1, fall back to speed 1.0.
  for (const auto& s : speeds) {
    page.editorSpeedIndex = s.index;
    EXPECT_EQ(editorRenderRequest(page, 11).speed, s.speed) << s.index;
  }
  // Set again because the first request in the loop above already took the command.
  page.editorCommand = "replay";
  RenderViewRequest r = editorRenderRequest(page, 11);
  EXPECT_TRUE(r.shown);
  // The request points at the page's own working copy, so it must not outlive the page.
  EXPECT_EQ(r.document, &page.editor.workingCopy);
  EXPECT_EQ(r.key, "g1");
  EXPECT_EQ(r.revision, 7);
  EXPECT_EQ(r.command, "replay");
  EXPECT_EQ(editorRenderRequest(page, 11).command, "");
  EXPECT_TRUE(page.editorFullScreen);
  // Closed for two frames: not shown, and the full-screen stage ends.
  r = editorRenderRequest(page, 12);
  EXPECT_FALSE(r.shown);
  EXPECT_FALSE(page.editorFullScreen);
  page.editor.workingCopy = nullptr;
  EXPECT_EQ(editorRenderRequest(page, 11).document, nullptr);
}

TEST(GraphicsRendererLink, GeometryKeepsWellFormedBoxesAndParts) {
  GraphicsPage page;
  page.bridge.boxes["old"] = {1, 2, 3, 4, true};
  readRendererGeometry(page, json::parse(R"({
    "__parts": {"a": [["t1", "text", "Title", 10, 20, 300, 40], ["x"], 5, ["t2", 3, null, 1.5, 2, 3, 4]],
                "b": [], "c": "no"},
    "a": [0, 0, 1920, 1080], "three": [1, 2, 3], "words": ["1", 2, 3, 4]})"));
  ASSERT_EQ(page.bridge.partBoxes.size(), 2u);
  // The one-element array and the bare 5 are skipped without losing their valid neighbours.
  ASSERT_EQ(page.bridge.partBoxes["a"].size(), 2u);
  const PartBox& p = page.bridge.partBoxes["a"][0];
  EXPECT_EQ(p.id, "t1");
  EXPECT_EQ(p.kind, "text");
  EXPECT_EQ(p.label, "Title");
  EXPECT_EQ(p.w, 300);
  EXPECT_EQ(page.bridge.partBoxes["a"][1].kind, "");
  EXPECT_FLOAT_EQ(page.bridge.partBoxes["a"][1].x, 1.5f);
  EXPECT_TRUE(page.bridge.partBoxes["b"].empty());
  // "old" is gone, and "three" (too few numbers) and "words" (a string among them) are rejected.
  ASSERT_EQ(page.bridge.boxes.size(), 1u);
  EXPECT_EQ(page.bridge.boxes["a"].w, 1920);
  EXPECT_TRUE(page.bridge.boxes["a"].valid);
  readRendererGeometry(page, json::array());
  EXPECT_TRUE(page.bridge.boxes.empty());
  EXPECT_TRUE(page.bridge.partBoxes.empty());
  EXPECT_EQ(editorBoxes(page), nullptr);
}

TEST(GraphicsRendererLink, StageNamesAreMatchedExactly) {
  GraphicsPage page;
  EXPECT_EQ(page.bridge.editorStage, 2);
  setEditorStage(page, "green", "the template keys on green");
  EXPECT_EQ(page.bridge.editorStage, 7);
  setEditorStage(page, "Dark", "other");
  // The unknown name keeps stage 7, yet the reason is still replaced.
  EXPECT_EQ(page.bridge.editorStage, 7);
  EXPECT_EQ(page.bridge.editorStageReason, "other");
  setEditorStage(page, "program", "");
  EXPECT_EQ(page.bridge.editorStage, 1);
}

}  // namespace
