// The design-system page in the real `tavonel` program: opened through TAVONEL_OPEN_WINDOW on a
// private virtual display, the screen read back and its pixels compared with the dark theme's tokens.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

#include "app/ui/kit/tests/virtual_display.h"
#include "app/ui/kit/theme.h"
#include "sys/process.h"

namespace fs = std::filesystem;
using namespace tavonel::ui::kit;

namespace {

constexpr int kScreenW = 1600, kScreenH = 1200;

// The whole screen as RGB bytes, through ImageMagick's screen grab; empty when it fails.
std::vector<uint8_t> grabScreen(const std::string& display, const fs::path& file) {
  std::string import = sys::findProgram("import");
  if (import.empty()) return {};
  sys::SpawnOptions o{.err = sys::Stdio::Null};
  auto c = sys::spawn({import, "-display", display, "-window", "root", "-depth", "8", "rgb:" + file.string()}, o);
  if (!c || !(*c)->waitFor(std::chrono::seconds(30)) || (*c)->exitCode() != 0) return {};
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::map<uint32_t, int> histogram(const std::vector<uint8_t>& rgb) {
  std::map<uint32_t, int> h;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) ++h[(uint32_t(rgb[i]) << 16) | (uint32_t(rgb[i + 1]) << 8) | rgb[i + 2]];
  return h;
}

}  // namespace

TEST(ProgramPage, DesignSystemOpensOnTheTestAidInTheDarkTheme) {
  fs::path program = fs::path(sys::exeFolder()) / "tavonel";
  if (!fs::exists(program)) GTEST_SKIP() << "the tavonel program is not built";
  if (sys::findProgram("import").empty()) GTEST_SKIP() << "ImageMagick's import is not installed";
  kittest::VirtualDisplay display;
  std::string why;
  if (!display.start(&why, std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24")) GTEST_SKIP() << why;

  fs::path dir = fs::temp_directory_path() / ("tv-kit-program-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "work");
  sys::SpawnOptions o;
  o.env = {{"DISPLAY", display.name},
           {"TAVONEL_DATA_DIR", (dir / "data").string()},
           {"TAVONEL_BACKGROUND", "1"}, {"TAVONEL_TEST_DISPLAY", "1"},
           {"TAVONEL_OPEN_WINDOW", "design-system"},
           {"TAVONEL_SPLASH_LEAST", "0.5"}, {"TAVONEL_SPLASH_CUT", "1"}};
  o.cwd = (dir / "work").string();
  o.err = sys::Stdio::Null;
  auto child = sys::spawn({program.string()}, o);
  ASSERT_TRUE(child) << child.error;

  // Dark tokens that only the page's swatch bands show in quantity (each band is 150 x 56 or more).
  const uint32_t bands[] = {tokens.primary, tokens.pgm, tokens.live, tokens.text, tokens.textDim, tokens.raise};
  std::map<uint32_t, int> counts;
  bool seen = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!seen && std::chrono::steady_clock::now() < deadline && !(*child)->poll()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<uint8_t> rgb = grabScreen(display.name, dir / "screen.rgb");
    if (rgb.size() != size_t(kScreenW) * kScreenH * 3) continue;
    counts = histogram(rgb);
    seen = true;
    for (uint32_t c : bands) seen = seen && counts[c] >= 120 * 40;
  }
  EXPECT_TRUE(seen) << "the page's swatches never showed";
  for (uint32_t c : bands) EXPECT_GE(counts[c], 120 * 40) << std::hex << c;
  EXPECT_GT(counts[tokens.bg], 100000);    // the page window's background
  EXPECT_GT(counts[tokens.panel], 20000);  // cards
  EXPECT_EQ(counts[0x108b75], 0);          // no light-theme accent
  (*child)->terminate();
  if (!(*child)->waitFor(std::chrono::seconds(20))) (*child)->kill();
  fs::remove_all(dir);
}
