// The destination editor's account block of a YouTube destination, drawn headless: once Go Live has
// made a broadcast, the block offers its watch page, and a click asks the frame to open it.
#include <gtest/gtest.h>

#include "app/accounts/sections.h"
#include "app/pages/tests/described_fixture.h"
#include "app/services/accounts/accounts.h"
#include "app/session/app_state.h"

namespace tavonel::accounts {
namespace {

using json = nlohmann::json;

struct Block {
  mwtest::Harness h{ImVec2(900, 900)};
  AppState app;
  Runtime r;
  json record = {{"id", "d1"}, {"platform", "youtube"}, {"account", 7}};
  std::vector<std::string> requests;
  Block() {
    r.accounts.loaded = true;
    r.accounts.connections = json::array({{{"id", 7}, {"platform", "youtube"}, {"name", "Our channel"}}});
    r.accounts.platforms = json::array({{{"id", "youtube"}, {"enabled", true}}});
  }
  void draw() {
    ui::PageContext ctx{app};
    ctx.request = [this](const std::string& q) { requests.push_back(q); };
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 900));
    ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration);
    drawAccountBlock(r, ctx, record, 600);
    ImGui::End();
  }
  // Where the text's own first glyph was drawn (texts drawn one after another read as one run).
  bool find(const std::string& text, ImVec2* at) {
    for (const testing::DrawnText& t : testing::drawnTexts()) {
      const size_t k = t.text.find(testing::noSpaces(text));
      if (k == std::string::npos) continue;
      for (const auto& [offset, pos] : t.glyphs)
        if (offset == k) *at = pos;
      return true;
    }
    return false;
  }
};

TEST(AccountBlock, TheLastYouTubeBroadcastOpensItsWatchPage) {
  Block b;
  b.h.frames(2, [&] { b.draw(); });
  ImVec2 at;
  EXPECT_FALSE(b.find("Last broadcast", &at)) << "no broadcast made yet: no row";

  b.r.youTubeBroadcast = {"bc-7", "https://youtu.be/bc-7", "chat-7", 7};
  b.h.frames(2, [&] { b.draw(); });
  ASSERT_TRUE(b.find("Last broadcast", &at));
  ASSERT_TRUE(b.find("https://youtu.be/bc-7", &at));
  b.h.click(ImVec2(at.x + 6, at.y + 4), [&] { b.draw(); });
  ASSERT_EQ(b.requests.size(), 1u);
  EXPECT_EQ(b.requests[0], "url:https://youtu.be/bc-7");
}

}  // namespace
}  // namespace tavonel::accounts
