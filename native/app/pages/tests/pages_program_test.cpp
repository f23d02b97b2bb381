// Pages in the real `tavonel` program on a private Xvfb: the test aid opens every page, their bounds
// reach settings.json and come back at the next start, fitted into the window when they no longer fit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/main/tests/close_window.h"
#include "app/window/tests/xvfb.h"
#include "sys/process.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

class PagesProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(program())) GTEST_SKIP() << "the tavonel program is not built";
    std::string error;
    if (!xvfb.start(error)) GTEST_SKIP() << error;
    dir = fs::temp_directory_path() / ("tvpg-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "work");
    fs::create_directories(dir / "run");
    fs::create_directories(dir / "data");
    ::chmod((dir / "run").c_str(), 0700);
  }
  void TearDown() override {
    if (child && !child->ended()) child->kill();
    fs::remove_all(dir);
  }
  static fs::path program() { return fs::path(sys::exeFolder()) / "tavonel"; }

  void start(const std::string& openWindow) {
    sys::SpawnOptions o;
    o.env = {{"DISPLAY", xvfb.display},
             {"TAVONEL_DATA_DIR", (dir / "data").string()},
             {"TAVONEL_BACKGROUND", "1"},
             {"XDG_RUNTIME_DIR", (dir / "run").string()},
             {"TAVONEL_OPEN_WINDOW", openWindow}};
    o.cwd = (dir / "work").string();
    o.err = sys::Stdio::Null;
    auto c = sys::spawn({program().string()}, o);
    ASSERT_TRUE(c) << c.error;
    child = std::move(*c);
  }
  void stop() {
    ASSERT_TRUE(closeWindow(xvfb.display, "Tavonel"));
    ASSERT_TRUE(child->waitFor(60s));
  }
  json settings() {
    std::ifstream in(dir / "data" / "settings.json");
    json j = json::parse(in, nullptr, false);
    return j.is_discarded() ? json::object() : j;
  }
  void writeSettings(const json& j) { std::ofstream(dir / "data" / "settings.json") << j.dump(); }
  std::string log() {
    std::ifstream in(dir / "data" / "logs" / "tavonel.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (done()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  tavonel::testing::Xvfb xvfb;
  fs::path dir;
  std::unique_ptr<sys::Child> child;
};

}  // namespace

TEST_F(PagesProgram, OpensEveryPageAndRemembersWhereTheyWere) {
  writeSettings({{"language", "en"}, {"systemCheck", false}, {"importedElectron", true}});
  start("all");
  // Every page that is not of fixed size has its bounds saved once the pages are drawn.
  auto pageBounds = [&] {
    const json s = settings();
    return s.contains("pageBounds") && s["pageBounds"].is_object() ? s["pageBounds"] : json::object();
  };
  ASSERT_TRUE(waitFor([&] { return pageBounds().size() >= 24; })) << pageBounds().dump();
  json first = pageBounds();
  EXPECT_FALSE(first.contains("language"));
  EXPECT_FALSE(first.contains("syscheck"));
  for (const char* id : {"settings", "mixer", "bible", "output", "design-system", "whatsnew"})
    EXPECT_TRUE(first.contains(id) && first[id].is_array() && first[id].size() == 4) << id;
  stop();

  // The next start places the page where the settings say, fitted into the main window.
  json s = settings();
  ASSERT_EQ(s["pageBounds"], first);
  s["pageBounds"]["buses"] = json::array({5000, 5000, 1120, 640});
  s["pageBounds"]["mixer"] = json::array({"left", 0, 0, 0});
  writeSettings(s);
  start("buses");
  ASSERT_TRUE(waitFor([&] { return pageBounds()["buses"] != json::array({5000, 5000, 1120, 640}); }));
  const json buses = pageBounds()["buses"];
  EXPECT_EQ(buses, json::array({1600 - 1120, 900 - 640, 1120, 640}));  // inside the 1600 x 900 window
  stop();
  EXPECT_EQ(settings()["pageBounds"]["mixer"], json::array({"left", 0, 0, 0}));  // never opened: left alone

  // A page the program does not have is named in the log; nothing opens.
  start("nowhere");
  EXPECT_TRUE(waitFor([&] { return log().find("no window for \"nowhere\"") != std::string::npos; })) << log();
  stop();
}
