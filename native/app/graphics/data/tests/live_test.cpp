// Live data with the real renderer and engine: an on-air workspace whose template items are bound to a
// CSV file and to a local server on 127.0.0.1 shows their rows in the engine's Program, follows a
// changed row, and shows them again after the renderer was killed.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "app/graphics/data/live.h"
#include "app/net/tests/local_server.h"
#include "app/renderer/tests/live_renderer.h"
#include "app/shell/log.h"
#include "gfx/tests/gfx_test_kit.h"

namespace {

using nlohmann::json;
using namespace tavonel;

std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A template item that paints a quarter of the stage in its "colour" field ("#ff0000" when typed).
json colourItem(const std::string& id, int x, int y, const json& data) {
  return {{"id", id},
          {"type", "template"},
          {"name", id},
          {"fields", {{"colour", "#ff0000"}}},
          {"tpl", {{"fields", json::array({{{"id", "colour"}, {"default", "#ff0000"}}})},
                   {"layers", json::array({{{"kind", "rect"}, {"a", {{"x", x}, {"y", y}, {"w", 960}, {"h", 540},
                                                                     {"fill", "{colour}"}}}}})}}},
          {"data", data}};
}

bool near(const std::string& px, int x, int y, int r, int g, int b) {
  if (px.size() != 320u * 180 * 4) return false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(px.data()) + (size_t(y) * 320 + x) * 4;
  return std::abs(p[0] - r) < 50 && std::abs(p[1] - g) < 50 && std::abs(p[2] - b) < 50;
}

TEST(LiveGraphicData, AnOnAirTemplateShowsItsRowFromAFileAndFromAServerAndAgainAfterARestart) {
  if (!gfxtest::browserPresent()) GTEST_SKIP() << "Chromium is not installed; the renderer cannot run here";
  systest::TempFolder tmp("tvn-gfx-livedata");
  ASSERT_TRUE(openLog(tmp.str("logs/tavonel.log")));
  const std::string csv = tmp.str("colours.csv");
  std::ofstream(csv) << "\xEF\xBB\xBF" "name,colour\nhome,#00ff00\naway,#ffff00\n";
  net::test::LocalServer server([](const net::test::Seen&) {
    return net::test::Answer{200, R"([{"colour":"#0000ff"}])", {"Content-Type: application/json"}};
  });

  tavonel::testing::LiveRenderer live(tmp.str());
  ASSERT_TRUE(live.ec.isReady()) << live.ec.status();
  LiveData data;
  live.eachFrame = [&] { data.step(live.client, live.bridge.ready(), live.st.setup, live.now(), live.st.notices); };
  live.st.setup = {{"graphics", json::array({{{"id", "gw"}, {"type", "workspace"}, {"name", "Scores"}, {"slot", 1},
                                              {"anim", "none"}, {"animMs", 0},
                                              {"layers", json::array({
                                                  colourItem("file", 0, 0, {{"enabled", true}, {"kind", "file"}, {"path", csv}, {"refreshSec", 5}}),
                                                  colourItem("web", 960, 540, {{"enabled", true}, {"url", server.base() + "/c.json"}}),
                                              })}}})}};
  live.st.rebuildGraphics();
  live.st.setGraphicOn(0, true);
  ASSERT_TRUE(live.until([&] { return live.bridge.ready(); }, 90));

  const std::string shotPath = tmp.str("shot.rgba");
  double asked = -1;
  auto programShows = [&](std::function<bool(const std::string&)> want) {
    return live.until([&] {
      for (auto& s : live.ec.takeProgramShots())
        if (s.error.empty() && s.width == 320 && want(readAll(shotPath))) return true;
      if (live.now() - asked > 0.5) {
        asked = live.now();
        live.ec.send({{"cmd", "program_shot"}, {"path", shotPath}});
      }
      return false;
    }, 40);
  };
  EXPECT_TRUE(programShows([](const std::string& px) { return near(px, 80, 45, 0, 255, 0) && near(px, 240, 135, 0, 0, 255); }))
      << "the file's first row and the server's row are on air";

  // The operator steps to the next row: the graphic follows.
  live.st.setup["graphics"][0]["layers"][0]["data"]["row"] = 1;
  EXPECT_TRUE(programShows([](const std::string& px) { return near(px, 80, 45, 255, 255, 0); })) << "the second row";

  // A renderer killed mid-show gets every row again once its views are ready.
  kill(live.client.processId(), SIGKILL);
  ASSERT_TRUE(live.until([&] { return !live.bridge.ready(); }, 30));
  ASSERT_TRUE(live.until([&] { return live.bridge.ready(); }, 90)) << "the renderer came back";
  EXPECT_TRUE(programShows([](const std::string& px) { return near(px, 80, 45, 255, 255, 0) && near(px, 240, 135, 0, 0, 255); }))
      << "both rows again after the restart";
  EXPECT_TRUE(live.st.notices.empty());
  live.eachFrame = nullptr;
  closeLog();
}

}  // namespace
