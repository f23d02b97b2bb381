// The speed conversions the NDI road and the Input Settings pad share with the PTZ control.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services/ptz/ptz.h"

namespace {

using nlohmann::json;
using namespace tavonel::ptz;

// Checks the scaling, the limits and the defaults of the three conversions. In the first case
// speed 12 gives 12 / 24 = 0.5, and pan 1 comes out as -0.5 because its sign is flipped.
TEST(PtzSpeeds, NdiAndPadConversions) {
  EXPECT_EQ(ndiPanTiltSpeed("move", {{"pan", 1}, {"tilt", -1}, {"speed", 12}}), (std::pair<float, float>{-0.5f, -0.5f}));
  // Negative and positive zero compare equal, so the sign left on a stopped pan does not matter.
  EXPECT_EQ(ndiPanTiltSpeed("stop", {{"pan", 1}, {"tilt", 1}, {"speed", 24}}), (std::pair<float, float>{-0.f, 0.f}));
  EXPECT_EQ(ndiPanTiltSpeed("move", {{"pan", -3}, {"tilt", 0.5}}), (std::pair<float, float>{1.f, 0.5f}));
  EXPECT_FLOAT_EQ(ndiZoomSpeed("zoom", {{"speed", 4}}), 1.f);
  EXPECT_FLOAT_EQ(ndiZoomSpeed("zoom", {{"speed", -0.25}}), -0.25f);
  EXPECT_FLOAT_EQ(ndiZoomSpeed("stopZoom", {{"speed", 1}}), 0.f);
  struct Case {
    json ptz;
    double want;
  };
  // 8 / 3.4 is about 2.35 and rounds to 2; 1 / 3.4 rounds to 0 and is raised to 1.
  for (const Case& c : {Case{{{"speed", 8}}, 2}, Case{json::object(), 2}, Case{{{"speed", 0}}, 2}, Case{{{"speed", 24}}, 7},
                        Case{{{"speed", 1}}, 1}, Case{{{"speed", 8}, {"protocol", "ndi"}}, 8.0 / 24},
                        Case{{{"speed", 1}, {"protocol", "ndi"}}, 0.05}})
    EXPECT_NEAR(zoomSpeedFor(c.ptz), c.want, 1e-9) << c.ptz.dump();
}

}  // namespace
