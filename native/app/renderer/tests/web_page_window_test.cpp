// The web-page window in a headless Dear ImGui: what clicks, the wheel and typing over the picture queue.
#include <gtest/gtest.h>

#include "app/renderer/web_page_window.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/imgui_harness.h"

namespace {

using kittest::Harness;
using nlohmann::json;
using namespace tavonel;

struct WebWindow : ::testing::Test {
  void SetUp() override {
    Input in;
    in.kind = "web", in.id = "in1", in.name = "Chat", in.sourceId = "s1";
    in.settings = {{"url", "https://example.org/a/very/long/address/" + std::string(400, 'x')}};
    st.inputs.push_back(in);
    st.webPageInput = "in1";
  }
  void frame() {
    h.frame([&] { open = drawWebPage(st, ws, nullptr, title); });
  }
  // The requests of the frames so far, as compact texts without their input id, then forgotten.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    for (auto r : st.webPageRequests) {
      EXPECT_EQ(r["id"], "in1");
      r.erase("id");
      r.erase("mods");
      out.push_back(r.dump());
    }
    st.webPageRequests.clear();
    return out;
  }
  Harness h;
  AppState st;
  WebPageWindowState ws;
  std::string title;
  bool open = true;
};

TEST_F(WebWindow, ClicksGiveTheKeyboardAndTypingGoesToThePage) {
  // ImGui knows which window is under the mouse from the frame before.
  Harness::mouseAt(ImVec2(640, 450));
  frame();
  take();
  Harness::mouseAt(ImVec2(660, 460));
  frame();
  EXPECT_TRUE(open);
  EXPECT_EQ(title, "Chat \xe2\x80\x94 Tavonel");
  auto moved = take();
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_NE(moved[0].find(R"("kind":"move")"), std::string::npos);

  Harness::mouseButton(true);
  frame();
  auto down = take();
  ASSERT_EQ(down.size(), 2u);
  EXPECT_NE(down[0].find(R"("button":0,"clicks":1,"kind":"down")"), std::string::npos) << down[0];
  EXPECT_EQ(down[1], R"({"kind":"focus","on":true})");
  Harness::mouseButton(false);
  frame();
  auto up = take();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_NE(up[0].find(R"("button":0,"clicks":1,"kind":"up")"), std::string::npos) << up[0];
  EXPECT_TRUE(ws.hasKeyboard);

  // A second click right after is a double click; the page already has the keyboard.
  Harness::mouseButton(true);
  frame();
  auto dbl = take();
  ASSERT_EQ(dbl.size(), 1u);
  EXPECT_NE(dbl[0].find(R"("clicks":2)"), std::string::npos) << dbl[0];
  Harness::mouseButton(false);
  frame();
  take();

  // One wheel notch down.
  ImGui::GetIO().MouseWheel = -1;
  frame();
  ImGui::GetIO().MouseWheel = 0;
  auto wheel = take();
  ASSERT_EQ(wheel.size(), 1u);
  EXPECT_NE(wheel[0].find(R"("dx":0,"dy":-120,"kind":"wheel")"), std::string::npos) << wheel[0];

  // "a" typed: a character and no key; Ctrl+A: the key and no character.
  ImGui::GetIO().AddInputCharacter('a');
  frame();
  EXPECT_EQ(take(), std::vector<std::string>{R"({"char":97,"kind":"char"})"});
  ImGui::GetIO().KeyCtrl = true;
  Harness::key(ImGuiKey_A);
  ImGui::GetIO().AddInputCharacter('a');
  frame();
  frame();
  ImGui::GetIO().KeyCtrl = false;
  auto ctrlA = take();
  ASSERT_EQ(ctrlA.size(), 2u) << "down and, the next frame, up";
  EXPECT_EQ(ctrlA[0], R"({"kind":"key","up":false,"vk":65})");
  EXPECT_EQ(ctrlA[1], R"({"kind":"key","up":true,"vk":65})");

  // Off the picture: one leave; a click elsewhere in the window takes the keyboard away.
  Harness::mouseAt(ImVec2(1200, 12));
  frame();
  auto leave = take();
  ASSERT_EQ(leave.size(), 1u);
  EXPECT_NE(leave[0].find(R"("kind":"leave")"), std::string::npos);
  frame();
  EXPECT_TRUE(take().empty());
  Harness::mouseButton(true);
  frame();
  Harness::mouseButton(false);
  frame();
  EXPECT_EQ(take(), std::vector<std::string>{R"({"kind":"focus","on":false})"});
  EXPECT_FALSE(ws.hasKeyboard);

  // The input goes: the window closes.
  st.inputs.clear();
  frame();
  EXPECT_FALSE(open);
}

}  // namespace
