// The real `tavonel` with the real engine on a private X server, showing four inputs of one colour
// each: an NDI output of each kind of source, read by the project's own test receiver, carries that
// source's picture (Program, Preview, the multiview with every input in its cell, one input).
//
// The virtual camera's picture and rate are read back at its frame step (app/outputs/tests), with a
// section of its own: the program's section has one name on the whole machine, which the program test
// of the camera (app/main/tests) already takes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/ndi/tests/receiver_dump.h"
#include "app/platform/outputs/screen_plans.h"
#include "app/window/tests/program_screen.h"
#include "sys/process.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using Picture = ndi_test::DumpedPicture;

constexpr uint32_t kRed = 0xff0000, kBlue = 0x0000ff, kYellow = 0xffff00, kCyan = 0x00ffff;

class NdiPictures : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {}; }
  void SetUp() override {
    ProgramScreen::SetUp();
    if (IsSkipped()) return;
    streams.open(dir / "ann");
  }
  void TearDown() override {
    streams.stop();
    ProgramScreen::TearDown();
  }
  // A receiver watching the stream `name`, dumping its pictures into dir/<file>.
  void watch(const std::string& name, const std::string& file) { ASSERT_TRUE(streams.watch(name, dir / file)); }
  // Waits until the dumped picture of `file` passes `check` (the first ones may still be black).
  bool pictureUntil(const std::string& file, Picture& p, const std::function<bool(const Picture&)>& check) {
    return waitUntil([&] { return p.read(dir / file) && check(p); }, 90s);
  }

  ndi_test::StreamWatchers streams;
};

TEST_F(NdiPictures, EachOutputCarriesThePictureItsSettingsName) {
  const auto show = colourShow({"red", "blue", "yellow", "cyan"});
  const auto output = [](const char* id, const char* name, const char* source, const char* res) {
    return json{{"id", id}, {"enabled", true}, {"name", name}, {"source", source}, {"res", res}, {"audio", false}};
  };
  pastFirstRun({{"tours", {{"off", true}}},
                {"video", {{"width", 1280}, {"height", 720}, {"fps", 30}}},
                {"ndiOutputs", json::array({output("pgm", "Test Program", "program", "360"),
                                            output("pvw", "Test Preview", "preview", "360"),
                                            output("mv", "Test Multiview", "multiview", "720"),
                                            output("one", "Test Yellow", "input:in-yellow", "360")})}});
  ASSERT_TRUE(startProgram(show, {{"NDI_RUNTIME_DIR_V6", sys::exeFolder() + "/ndi-runtime"},
                                  {"TAVONEL_NDI_STANDIN_DIR", streams.announcements.string()}}));
  ASSERT_TRUE(waitForLog("NDI output \"Test Multiview\" on the network (multiview)")) << log();
  watch("Test Program", "pgm.ppm");
  watch("Test Preview", "pvw.ppm");
  watch("Test Multiview", "mv.ppm");
  watch("Test Yellow", "one.ppm");

  Picture p;
  EXPECT_TRUE(pictureUntil("pgm.ppm", p, [](const Picture& p) {
    return p.w == 640 && p.h == 360 && p.is(320, 180, kRed) && p.is(20, 20, kRed);
  })) << "Program, from the engine";
  EXPECT_TRUE(pictureUntil("pvw.ppm", p, [](const Picture& p) {
    return p.w == 640 && p.h == 360 && p.is(320, 180, kBlue) && p.is(20, 340, kBlue) && p.count(kRed) == 0;
  })) << "Preview";
  EXPECT_TRUE(pictureUntil("one.ppm", p, [](const Picture& p) {
    return p.w == 640 && p.h == 360 && p.count(kYellow) > 640 * 340 && p.count(kRed) == 0 && p.count(kBlue) == 0;
  })) << "the yellow input alone";
  // The multiview: Preview left, Program right, and each input in its own cell, above its label.
  const tavonel::platform::MultiviewLayout L = tavonel::platform::multiviewLayout(1280, 720, 4);
  ASSERT_EQ(L.tiles.size(), 4u);
  const uint32_t colours[4] = {kRed, kBlue, kYellow, kCyan};
  const auto in = [](const Picture& p, const tavonel::platform::RectF& r, uint32_t c) {
    return p.is(r.x + r.width * 0.3f, r.y + r.height * 0.3f, c) && p.is(r.x + r.width * 0.7f, r.y + r.height * 0.5f, c);
  };
  EXPECT_TRUE(pictureUntil("mv.ppm", p, [&](const Picture& p) {
    if (p.w != 1280 || p.h != 720 || !in(p, L.leftBox, kBlue) || !p.is(L.rightBox.x + L.rightBox.width * 0.3f,
                                                                          L.rightBox.y + L.rightBox.height * 0.5f, kRed))
      return false;
    for (size_t k = 0; k < 4; ++k)
      if (!in(p, L.tiles[k], colours[k])) return false;
    return true;
  })) << "the multiview";
  keep("ndi-multiview.ppm", dir / "mv.ppm");
}

}  // namespace
