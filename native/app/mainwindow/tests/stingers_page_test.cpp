// The stingers page: picking a video for a slot through the file picker's test aid, clearing it, the
// cut field's range, and what the session keeps of the slots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "app/mainwindow/stingers_page.h"
#include "app/pages/page_host.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/tests/view_harness.h"
#include "app/ui/kit/theme.h"
#include "app/window/pickers.h"

using namespace tavonel;
using namespace tavonel::ui;

namespace {

struct PageUnderTest {
  AppState& app;
  bool closed = false;
  void operator()() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(680, 640));
    ImGui::Begin("Stinger videos", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    PageContext ctx{app};
    drawStingers(ctx);
    closed = closed || ctx.close;
    ImGui::End();
  }
};

// The list box, found by its panel fill: left, top, width.
struct ListBox {
  float x = 1e9f, y = 1e9f, right = -1e9f, bottom = -1e9f;
};
ListBox listBox() {
  ListBox b;
  const ImU32 panel = kit::colour(kit::tokens.panel);
  for (const auto& v : mwtest::drawnVertices()) {
    if (v.col != panel) continue;
    b.x = std::min(b.x, v.pos.x), b.y = std::min(b.y, v.pos.y);
    b.right = std::max(b.right, v.pos.x), b.bottom = std::max(b.bottom, v.pos.y);
  }
  return b;
}

}  // namespace

TEST(StingersPage, PickClearAndTheSessionRoundTrip) {
  const std::string path = ::testing::TempDir() + "/sting \xc3\xa9" + std::to_string(::getpid()) + ".mov";
  ::setenv("TAVONEL_BACKGROUND", "1", 1);
  ::setenv("TAVONEL_TEST_PICK", path.c_str(), 1);
  mwtest::Harness h({1000, 800});
  AppState app;
  app.setup = nlohmann::json::object();
  PageUnderTest page{app};
  h.frame([&] { page(); });
  const ListBox box = listBox();
  const float R = 52 * kit::scale;
  ASSERT_NEAR(box.bottom - box.y, 8 * R, 1.0f);
  const float W = box.right - box.x;

  // "Choose..." on the third row; the picker answers after the frame, the row takes it a frame later.
  const ImVec2 choose(box.x + W - 294 * kit::scale + 46 * kit::scale, box.y + 2 * R + R / 2);
  h.click(choose, [&] { page(); });
  platform::runPendingPickers();
  h.frames(2, [&] { page(); });
  EXPECT_EQ(app.stingers[2].file, path);
  EXPECT_EQ(app.stingers[2].cutMs, 500);
  nlohmann::json saved = app.toSessionJson()["switcher"]["stingers"];
  EXPECT_EQ(saved, (nlohmann::json{{"3", {{"file", path}, {"cutMs", 500}}}}));

  // Typing past the field's range stores its maximum.
  const ImVec2 cutField(box.x + W - 12 * kit::scale - 48 * kit::scale, box.y + 2 * R + R / 2);
  h.click(cutField, [&] { page(); });
  h.key(4, true);  // Ctrl+A
  h.frame([&] { page(); });
  mwtest::Harness::type("70000");
  h.frame([&] { page(); });
  h.key(40);  // Enter
  h.frames(2, [&] { page(); });
  EXPECT_EQ(app.stingers[2].cutMs, 60000);

  // The session reads back what it wrote; clearing the only file removes the member.
  AppState again;
  again.readStingers(app.toSessionJson()["switcher"]);
  EXPECT_EQ(again.stingers[2].file, path);
  EXPECT_EQ(again.stingers[2].cutMs, 60000);
  const ImVec2 clear(box.x + W - 294 * kit::scale + (92 + 8 + 35) * kit::scale, box.y + 2 * R + R / 2);
  h.click(clear, [&] { page(); });
  EXPECT_TRUE(app.stingers[2].file.empty());
  EXPECT_EQ(app.stingers[2].cutMs, 60000);
  EXPECT_FALSE(app.toSessionJson()["switcher"].contains("stingers"));

  // "Done" closes the page.
  const ImVec2 done(box.x + W - 48 * kit::scale, 640 - 20 * kit::scale - 16 * kit::scale);
  h.click(done, [&] { page(); });
  EXPECT_TRUE(page.closed);
  ::unsetenv("TAVONEL_TEST_PICK");
  ::unsetenv("TAVONEL_BACKGROUND");
}

TEST(StingersPage, StoredSlotsReadWithDefaults) {
  struct {
    const char* stored;
    int slot;
    std::string file;
    int cut;
  } cases[] = {
      {R"({"stingers": {"9": {"file": "x.mov", "cutMs": 100}}})", 0, "", 500},
      {R"({"stingers": {"1": "x.mov"}})", 0, "", 500},
      {R"({"stingers": {"2": {"file": "b.webm"}}})", 1, "b.webm", 500},
      {R"({"stingers": {"8": {"file": "c.mov", "cutMs": -20}}})", 7, "c.mov", 0},
  };
  for (const auto& c : cases) {
    AppState app;
    app.stingers[c.slot].file = "left over";
    app.readStingers(nlohmann::json::parse(c.stored));
    EXPECT_EQ(app.stingers[c.slot].file, c.file) << c.stored;
    EXPECT_EQ(app.stingers[c.slot].cutMs, c.cut) << c.stored;
  }
}

TEST(StingersPage, FileNamesAndElision) {
  struct {
    const char* path;
    const char* name;
  } names[] = {{"C:\\clips\\a.mov", "a.mov"}, {"/home/me/b.webm", "b.webm"}, {"plain.mov", "plain.mov"}, {"dir/", ""}};
  for (const auto& n : names) EXPECT_EQ(fileNameOf(n.path), n.name) << n.path;

  mwtest::Harness h;
  ImFont* f = kit::fonts().interRegular12 ? kit::fonts().interRegular12 : ImGui::GetFont();
  EXPECT_EQ(elideEnd(f, "short.mov", 500), "short.mov");
  const std::string cut = elideEnd(f, "a-rather-long-stinger-file-name.mov", 80);
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  EXPECT_LE(f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, cut.c_str()).x, 80);
  EXPECT_EQ(elideEnd(f, "anything", 1), "...");
  // Never half a character: "é" is two bytes.
  const std::string accented = elideEnd(f, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 30);
  EXPECT_EQ((accented.size() - 3) % 2, 0u);
}
