// The analyses' pictures on the real engine: Program red and Preview blue, both inputs asked for every
// frame. Each comes from a scaled read-back of its own cell, 160 wide in the source's shape, and never
// shows the other input's picture.
#include <gtest/gtest.h>

#include "app/frame/tests/engine_gl_rig.h"
#include "app/inputsettings/picture_feed.h"
#include "app/session/app_state.h"

namespace {

class PictureFeedEngine : public tavonel::testing::EngineGlRig {
 protected:
  void step() override {
    app.picturesWanted = {"in1", "in2"};
    tavonel::feedPicture(app, engine, readbacks);
  }
  // The middle pixel of an input's last picture, or nothing yet.
  const uint8_t* middle(const std::string& id) {
    const auto it = app.lastPictures.find(id);
    if (it == app.lastPictures.end() || it->second.rgba.empty()) return nullptr;
    const auto& p = it->second;
    return &p.rgba[(size_t(p.height / 2) * size_t(p.width) + size_t(p.width / 2)) * 4];
  }

  tavonel::AppState app;
  tavonel::PictureReadbacks readbacks;
};

TEST_F(PictureFeedEngine, EachInputIsReadThroughItsOwnScaledReadBack) {
  ASSERT_NO_FATAL_FAILURE(startRedProgramBluePreview("picfeed"));
  engine.send(tavonel::cmdThumbTextures());
  for (const auto& [id, source] : {std::pair{"in1", "s1"}, std::pair{"in2", "s2"}}) {
    tavonel::Input in;
    in.id = id;
    in.sourceId = source;
    app.inputs.push_back(in);
  }
  auto red = [](const uint8_t* p) { return p && p[0] > 200 && p[1] < 60 && p[2] < 60; };
  auto blue = [](const uint8_t* p) { return p && p[2] > 200 && p[0] < 60 && p[1] < 60; };
  // Several readings in a row: a read-back shared by both would answer each with the other's copy.
  int both = 0;
  EXPECT_TRUE(frameUntil([&] {
    both = red(middle("in1")) && blue(middle("in2")) ? both + 1 : 0;
    return both >= 5;
  })) << "in1 red " << red(middle("in1")) << ", in2 blue " << blue(middle("in2"));
  EXPECT_EQ(app.lastPictures["in1"].width, 160);
  EXPECT_EQ(app.lastPictures["in1"].height, 90);
  EXPECT_EQ(readbacks.byInput.size(), 2u);
  // A removed input's read-back goes with its picture.
  app.inputs.pop_back();
  step();
  EXPECT_EQ(readbacks.byInput.count("in2"), 0u);
  EXPECT_EQ(app.lastPictures.count("in2"), 0u);
}

}  // namespace
