// The streaming feature in a feature host: an edit of the destinations (which the destinations page does not
// save itself) reaches the settings file within the frame that sees it.
#include "app/streaming/feature.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/host/tests/view_rig.h"

using nlohmann::json;
using namespace tavonel;

namespace {

json savedDestinations(const std::filesystem::path& file) {
  const json saved = json::parse(std::ifstream(file), nullptr, false);
  return saved.is_object() && saved.contains("destinations") ? saved["destinations"] : json();
}

TEST(StreamingFeature, AChangeOfTheDestinationsIsSavedAtOnce) {
  tvtest::ViewRig rig;
  streaming::install(rig.host);
  auto frame = [&] {
    host::FrameView v = rig.view();
    rig.host.run(host::Phase::LiveServices, v);
  };
  frame();  // what was loaded is not an edit: nothing is written for it
  EXPECT_FALSE(std::filesystem::exists(rig.settings.path));

  json& list = rig.settings.document["destinations"];
  list = json::array({{{"id", "d1"}, {"platform", "custom"}, {"name", "Hall"}, {"enabled", true}}});
  frame();
  ASSERT_TRUE(savedDestinations(rig.settings.path).is_array());
  EXPECT_EQ(savedDestinations(rig.settings.path)[0]["name"], "Hall");

  list[0]["enabled"] = false;  // switched off on its tile
  frame();
  EXPECT_EQ(savedDestinations(rig.settings.path)[0]["enabled"], false);
}

}  // namespace
