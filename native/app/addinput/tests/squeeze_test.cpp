// The Squeezeback tab: which squeezebacks are listed, a click marking and a double-click adding, the
// action bar's "Add to GFX", and the add's notices, slot and keep-open behaviour.
#include <gtest/gtest.h>

#include "app/addinput/tests/form_fixture.h"
#include "app/ui/kit/tests/view_harness.h"

using namespace addintest;

namespace {

// Only two of the four entries can be listed: one has no id, another an empty one. sq2 is the
// fourth entry in the array but the second in the list, so a pick of 1 means sq2, and its empty
// name does not keep it out.
json squeezeSession() {
  return {{"inputs", json::array()},
          {"breaks",
           {{"squeezes",
             {{{"id", "sq1"}, {"name", "Sponsor"}, {"rect", {0.25, 0, 1, 0.75}}},
              {{"name", "no id"}},
              {{"id", ""}, {"name", "empty id"}},
              {{"id", "sq2"}, {"name", ""}}}}}}};
}

}  // namespace

TEST(SqueezebackPick, OnlyObjectsWithAnIdAreListed) {
  Form f;
  EXPECT_TRUE(listSqueezebacks(f.app).empty());
  // Breaks without a "squeezes" key must read as an empty list, just like the untouched setup
  // above.
  f.app.setup = {{"breaks", {{"list", json::array()}}}};
  EXPECT_TRUE(listSqueezebacks(f.app).empty());
  f.app.setup = squeezeSession();
  const auto list = listSqueezebacks(f.app);
  // The next lines index the list, so a wrong size has to end the test here.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ((*list[0])["id"], "sq1");
  EXPECT_EQ((*list[1])["id"], "sq2");
}

TEST(SqueezebackPick, AddingPutsItOnAFreeSlotOnceAndSaysSoTheSecondTime) {
  Form f;
  f.app.setup = squeezeSession();
  // No pick, or one out of range: nothing at all.
  for (const json& pick : {json(), json(5), json(-1), json("0")}) {
    // Each round starts from an empty form, so the null case leaves the key out altogether. With
    // two entries listed, 5 is past the end, and "0" is a string that must not pass for index 0.
    f.page.form = json::object();
    if (!pick.is_null()) f.page.form["squeezePick"] = pick;
    addPickedSqueezeback(f.state, f.page, f.ctx);
    EXPECT_FALSE(f.app.setup.contains("graphics")) << pick;
    EXPECT_TRUE(f.app.notices.empty());
  }
  f.page.form = {{"squeezePick", 0}};
  addPickedSqueezeback(f.state, f.page, f.ctx);
  ASSERT_EQ(f.app.setup["graphics"].size(), 1u);
  EXPECT_EQ(f.changed, std::vector<std::string>{"setup"});
  EXPECT_TRUE(f.ctx.close);
  ASSERT_EQ(f.app.notices.size(), 1u);
  EXPECT_EQ(f.app.notices[0].level, 1);
  EXPECT_EQ(f.app.notices[0].title,
            "\"Squeezeback · Sponsor\" added to your graphics on GFX 1. Switch it on to squeeze Program; switch it off "
            "to bring Program back.");

  // The first add left close set and "setup" in changed, which would spoil the checks below. The
  // notices are kept, so the second one is at index 1.
  f.ctx.close = false;
  f.changed.clear();
  addPickedSqueezeback(f.state, f.page, f.ctx);
  EXPECT_EQ(f.app.setup["graphics"].size(), 1u);
  EXPECT_FALSE(f.ctx.close);
  EXPECT_TRUE(f.changed.empty());
  ASSERT_EQ(f.app.notices.size(), 2u);
  EXPECT_EQ(f.app.notices[1].level, 2);
  EXPECT_EQ(f.app.notices[1].title, "Already added");
  EXPECT_EQ(f.app.notices[1].body, "\"Squeezeback · Sponsor\" is already in your graphics (GFX 1).");
  EXPECT_TRUE(f.requests.empty());  // a graphic, not an input: no add request, no position
}

TEST(SqueezebackPick, AClickMarksADoubleClickAdds) {
  mwtest::Harness h{ImVec2(900, 700)};
  Form f;
  f.app.setup = squeezeSession();
  // With keepOpen on, the add must leave ctx.close false; the test above adds without it and
  // expects true.
  f.settings["addInput"]["keepOpen"] = true;
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("squeeze", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(10, 10));
    squeezeGrid(f.state, f.page, f.ctx, 448);  // two columns of 217 units
  };
  const auto body = [&] {
    draw();
    ImGui::End();
  };
  // ImGui finds the hovered window from what earlier frames drew, so the grid has to exist before
  // a click can land on it.
  h.frames(2, body);
  // x is 10 + 217 + 14 + 100 = 341: past the margin, the first column and the gap, 100 units into
  // the second tile.
  const ImVec2 second(10 + 217 + 14 + 100, 60);
  h.click(second, body);
  EXPECT_EQ(f.page.form["squeezePick"], 1);
  EXPECT_FALSE(f.app.setup.contains("graphics"));
  h.click(second, body);  // the second press of a double-click
  ASSERT_TRUE(f.app.setup.contains("graphics"));
  ASSERT_EQ(f.app.setup["graphics"].size(), 1u);
  EXPECT_EQ(f.app.setup["graphics"][0]["layers"][0]["sqId"], "sq2");
  EXPECT_FALSE(f.ctx.close);
}

TEST(SqueezebackPick, TheActionBarsAddToGfxAddsThePickedOne) {
  Form f;
  f.app.setup = squeezeSession();
  ui::PageHost pages;
  registerAddInputPage(pages, std::make_shared<AddInputPage>());
  const std::vector<ui::PageExtension>& extensions = pages.extensions("add-input");
  ASSERT_EQ(extensions.size(), 1u);
  ASSERT_TRUE(extensions[0].footPrimary);
  f.page.form = {{"squeezePick", 1}};
  // No grid is drawn here, so the pick reaches the handler through the page's form alone.
  extensions[0].footPrimary(f.page, f.ctx);
  ASSERT_EQ(f.app.setup["graphics"].size(), 1u);
  EXPECT_EQ(f.app.setup["graphics"][0]["layers"][0]["sqId"], "sq2");
  EXPECT_EQ(f.changed, std::vector<std::string>{"setup"});
}
