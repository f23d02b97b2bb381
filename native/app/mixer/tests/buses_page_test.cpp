// The buses page in the headless harness: what a new session gets, route pills, send pills, the bus
// strips' document writes and their sub-labels, and the send toggle's treatment of repeated letters.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/mixer/buses_page.h"
#include "app/pages/page_host.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"
#include "app/ui/kit/theme.h"

using nlohmann::json;
using tavonel::AppState;
using tavonel::Input;
namespace ui = tavonel::ui;

namespace {

// The page at the window's corner, 1120 x 640: the panel's top at 60, the routing pills' row at 131,
// the first send row from 245, the bus strips from x 702 on a 100-unit pitch.
struct BusesPage {
  AppState st;
  int saves = 0;
  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("Buses", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::SetCursorScreenPos(ImVec2(0, 0));
    ui::PageContext ctx{st};
    ctx.width = 1120;
    ctx.height = 640;
    ctx.settingsChanged = [this](const std::string& what) { saves += what == "setup"; };
    ui::drawAudioBuses(ctx);
    ImGui::PopStyleVar();
    ImGui::End();
  }
  std::function<void()> body() {
    return [this] { draw(); };
  }
  json& mixer() { return st.setup["mixer"]; }
};

}  // namespace

TEST(BusesPage, SendToggleAndSubLabels) {
  const struct {
    json buses;
    const char* letter;
    json after;
  } sends[] = {{json::array({"A", "A"}), "A", json::array()},
               {json::array(), "A", json::array({"A"})},
               {json::array({"B", 3, "A"}), "C", json::array({"B", 3, "A", "C"})},
               {json::array({"B", 3, "A"}), "A", json::array({"B", 3})},
               {"junk", "D", json::array({"D"})}};
  for (const auto& s : sends) {
    json ch = {{"buses", s.buses}};
    ui::toggleSend(ch, s.letter);
    EXPECT_EQ(ch["buses"], s.after) << s.buses.dump() << " " << s.letter;
  }
  const json routes = {{"program", "B"}, {"ndi", "B"}, {"decklink", "A"}};
  EXPECT_EQ(ui::busSubLabel(routes, "B"), "\xe2\x86\x92 Stream and record, NDI");
  EXPECT_EQ(ui::busSubLabel(routes, "A"), "\xe2\x86\x92 DeckLink");
  EXPECT_EQ(ui::busSubLabel(routes, "C"), "Not routed");
  EXPECT_EQ(ui::busSubLabel(json::object(), "master"), "\xe2\x86\x92 Stream and record, NDI, DeckLink");
}

TEST(BusesPage, NewSessionRoutesAndSends) {
  mwtest::Harness h({1200, 700});
  BusesPage page;
  Input in;
  in.id = "mic";
  in.sourceId = "s1";
  in.name = "Host mic";
  in.hasAudio = true;
  page.st.inputs = {in};
  page.st.setup = {{"mixer", {{"routes", "broken"}}}};
  h.frame(page.body());
  EXPECT_EQ(page.st.setup, json({{"mixer", {{"routes", "broken"}}}}));  // drawing alone changes nothing
  h.click(ImVec2(36 + 10, 131 + 13), page.body());                       // MASTER is already selected
  EXPECT_EQ(page.st.setup, json({{"mixer", {{"routes", "broken"}}}}));

  // Program's route to bus B brings the four buses, the routes and the mic's channel into the document;
  // pressing the selected pill again writes nothing.
  const float pu = ((650 - 40) / 3.0f - 12) / 5.8f;
  const ImVec2 pillB(36 + 1.8f * pu + 3 + pu + 3 + pu / 2, 131 + 13);
  h.click(pillB, page.body());
  ASSERT_EQ(page.mixer()["buses"].size(), 4u);
  EXPECT_EQ(page.mixer()["buses"][2], json({{"id", "C"}, {"pos", 0.3}, {"mute", false}, {"gain", 1}}));
  EXPECT_EQ(page.mixer()["routes"], json({{"program", "B"}, {"ndi", "master"}, {"decklink", "master"}}));
  EXPECT_EQ(page.mixer()["channels"][0]["buses"], json::array());
  EXPECT_EQ(page.saves, 1);
  h.click(pillB, page.body());
  EXPECT_EQ(page.saves, 1);

  // The host mic's send to bus C, on and off again.
  const ImVec2 sendC(36 + 630 - 240 + 2 * 60 + 27, 245 + 17);
  h.click(sendC, page.body());
  EXPECT_EQ(page.mixer()["channels"][0]["buses"], json::array({"C"}));
  h.click(sendC, page.body());
  EXPECT_EQ(page.mixer()["channels"][0]["buses"], json::array());
}

TEST(BusesPage, BusStripWritesPosAndMute) {
  mwtest::Harness h({1200, 700});
  BusesPage page;
  page.st.setup = {{"mixer", {{"buses", json::array({{{"id", "A"}, {"pos", 0.3}}, {{"id", "B"}, {"pos", 0.3}},
                                                     {{"id", "C"}}, {{"id", "D"}}, {{"id", "E"}}})}}}};
  h.frame(page.body());
  EXPECT_EQ(page.mixer()["buses"].size(), 5u);  // an extra bus keeps its strip
  // Bus B's ON button: the first button row of its strip (the second row holds PLG).
  const float x0 = 702 + 100, B = 72 + 542 - 32 - 24;
  h.click(ImVec2(x0 + 46, B + 12), page.body());
  EXPECT_EQ(page.mixer()["buses"][1]["mute"], true);
  EXPECT_EQ(page.mixer()["buses"][1]["pos"], 0.3);
  EXPECT_FALSE(page.mixer()["buses"][0].contains("mute"));
  // The fifth strip, bus E, answers too.
  h.click(ImVec2(702 + 400 + 46, B + 12), page.body());
  EXPECT_EQ(page.mixer()["buses"][4]["mute"], true);
}
