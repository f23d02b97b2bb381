// Live data with the real renderer and engine: an on-air workspace whose template items are bound to a
// CSV file and to a local server on 127.0.0.1 shows their rows in the engine's Program, follows a
// changed row, and shows them again after the renderer was killed, and after the engine was.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/graphics/data/live.h"
#include "app/net/tests/local_server.h"
#include "app/services/renderer/tests/live_renderer.h"
#include "app/shell/log.h"
#include "gfx/tests/gfx_test_kit.h"
#include "sys/tests/proc_file.h"
#include "sys/process.h"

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

// The pids of the page processes of the browser the renderer `root` started: processes below it whose
// command line says they render pages.
std::vector<pid_t> pageProcesses(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> command;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = systest::readProcFile(e.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    parent[pid] = static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
    command[pid] = systest::readProcFile(e.path() / "cmdline");
  }
  std::vector<pid_t> out;
  for (const auto& [pid, cmd] : command) {
    if (cmd.find("--type=renderer") == std::string::npos) continue;
    for (pid_t p = parent[pid]; p > 1 && parent.count(p); p = parent[p])
      if (p == root) {
        out.push_back(pid);
        break;
      }
  }
  return out;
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
                                                  // Read once: no refresh redraws the page behind a test's back.
                                                  colourItem("file", 0, 0, {{"enabled", true}, {"kind", "file"}, {"path", csv}, {"refreshSec", 0}}),
                                                  colourItem("web", 960, 540, {{"enabled", true}, {"url", server.base() + "/c.json"}, {"refreshSec", 0}}),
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

  // The browser's page processes die and the browser loads the pages again, which then know nothing:
  // they are told everything again, and every row is back.
  const std::vector<pid_t> pages = pageProcesses(live.client.processId());
  ASSERT_FALSE(pages.empty());
  for (pid_t p : pages) kill(p, SIGKILL);
  EXPECT_TRUE(programShows([](const std::string& px) { return near(px, 80, 45, 255, 255, 0) && near(px, 240, 135, 0, 0, 255); }))
      << "both rows again after the pages were loaded again";

  // An engine killed mid-show: the one started in its place gets the graphic on air with its rows,
  // though nothing on the page changes.
  kill(live.ec.processId(), SIGKILL);
  ASSERT_TRUE(live.until([&] { return !live.ec.isReady(); }, 30));
  live.ec.stop();
  ASSERT_TRUE(live.ec.start(sys::exeFolder() + "/tavonel-engine", 320, 180));
  ASSERT_TRUE(live.until([&] { return live.ec.isReady(); }, 60)) << live.ec.status();
  live.ec.send({{"cmd", "switcher_start"}, {"fps_num", 30}, {"fps_den", 1}, {"monitor_fps", 30}});
  EXPECT_TRUE(programShows([](const std::string& px) { return near(px, 80, 45, 255, 255, 0) && near(px, 240, 135, 0, 0, 255); }))
      << "both rows on the new engine's Program";
  EXPECT_TRUE(live.st.notices.empty());
  live.eachFrame = nullptr;
  closeLog();
}

}  // namespace
