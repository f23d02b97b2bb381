// The described settings page in the real `tavonel` on a private Xvfb: "settings:remote" opens it on
// that tab, and with the test language of the shipped catalogue it draws other texts than in English
// (compared between two screenshots of the same page).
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

#include "app/window/image.h"
#include "app/window/tests/xvfb.h"
#include "sys/process.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

struct Shot {
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  const uint8_t* at(int x, int y) const {
    return &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
  }
};

class DescribedProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(sys::exeFolder()) / "tavonel")) GTEST_SKIP() << "the tavonel program is not built";
    std::string error;
    if (!xvfb.start(error)) GTEST_SKIP() << error;
    if (sys::findProgram("import").empty()) GTEST_SKIP() << "ImageMagick's import is not installed";
    dir = fs::temp_directory_path() / ("tvdescp-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "work");
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
  }
  void TearDown() override {
    stop();
    fs::remove_all(dir);
  }
  void stop() {
    if (child && !child->ended()) {
      child->terminate();
      if (!child->waitFor(30s)) child->kill();
    }
    child.reset();
  }
  fs::path data(const std::string& language) { return dir / ("data-" + language); }
  void start(const std::string& language) {
    fs::create_directories(data(language));
    std::ofstream(data(language) / "settings.json")
        << json{{"language", language}, {"systemCheck", false}, {"importedElectron", true}}.dump();
    sys::SpawnOptions o;
    o.env = {{"DISPLAY", xvfb.display},
             {"TAVONEL_DATA_DIR", data(language).string()},
             {"TAVONEL_BACKGROUND", "1"},
             {"XDG_RUNTIME_DIR", (dir / "run").string()},
             {"TAVONEL_OPEN_WINDOW", "settings:remote"}};
    o.cwd = (dir / "work").string();
    o.err = sys::Stdio::Null;
    auto c = sys::spawn({(fs::path(sys::exeFolder()) / "tavonel").string()}, o);
    ASSERT_TRUE(c) << c.error;
    child = std::move(*c);
  }
  std::string log(const std::string& language) {
    std::ifstream in(data(language) / "logs" / "tavonel.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  json pageBounds(const std::string& language) {
    std::ifstream in(data(language) / "settings.json");
    json j = json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.contains("pageBounds") || !j["pageBounds"].contains("settings")) return nullptr;
    return j["pageBounds"]["settings"];
  }
  bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (done()) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }
  bool screenshot(Shot& shot) {
    sys::SpawnOptions q;
    q.env = {{"DISPLAY", xvfb.display}};
    q.out = sys::Stdio::Null;
    q.err = sys::Stdio::Null;
    const fs::path file = dir / "shot.png";
    auto x = sys::spawn({sys::findProgram("import"), "-window", "root", file.string()}, q);
    if (!x) return false;
    (*x)->waitFor(60s);
    std::vector<uint8_t> bytes;
    return tavonel::readFileBytes(file.string(), bytes) && tavonel::decodeImage(bytes, shot.px, shot.w, shot.h);
  }
  // Opens the settings page in the language and takes a screenshot once it has been drawn a while.
  void shoot(const std::string& language, Shot& shot, json& bounds) {
    start(language);
    ASSERT_TRUE(waitFor([&] { return log(language).find("interface language: ") != std::string::npos; }));
    ASSERT_TRUE(waitFor([&] { return !pageBounds(language).is_null(); })) << log(language);
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(screenshot(shot));
    bounds = pageBounds(language);
    stop();
  }

  tavonel::testing::Xvfb xvfb;
  fs::path dir;
  std::unique_ptr<sys::Child> child;
};

}  // namespace

TEST_F(DescribedProgram, SettingsPageDrawsInTheTestLanguage) {
  Shot english, test;
  json enBounds, qpsBounds;
  shoot("en", english, enBounds);
  EXPECT_NE(log("en").find("interface language: en"), std::string::npos);
  shoot("qps", test, qpsBounds);
  EXPECT_NE(log("qps").find("interface language: qps"), std::string::npos) << log("qps");
  ASSERT_EQ(enBounds, qpsBounds);
  ASSERT_EQ(english.w, test.w);
  ASSERT_EQ(english.h, test.h);
  // Same page, same place, same tab: what differs between the two pictures below the status line
  // (whose usage figures change by themselves) is the texts.
  int differing = 0;
  for (int y = english.h * 15 / 100; y < english.h; ++y) {
    for (int x = 0; x < english.w; ++x) {
      const uint8_t* a = english.at(x, y);
      const uint8_t* b = test.at(x, y);
      if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 60) ++differing;
    }
  }
  EXPECT_GT(differing, 300);
}
