// The destinations strip's model: a destination's name and readiness from its own members, the
// strip's chips from the settings.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services/destinations/destinations.h"
#include "app/session/app_state.h"

using namespace tavonel::destinations;

namespace {

// The expected texts and flags pin the strip's rules, including the order of the checks and what
// happens to malformed settings.
TEST(DestinationChecks, NameAndReadinessFromTheDestination) {
  using nlohmann::json;
  EXPECT_EQ(destinationName(json{{"name", "  Main  "}, {"platform", "twitch"}}), "Main");
  EXPECT_EQ(destinationName(json{{"name", " "}, {"platform", "twitch"}}), "Twitch");
  EXPECT_EQ(destinationName(json::object()), "Custom");
  // This destination has no key either, so the missing server is the reason that wins.
  EXPECT_EQ(checkDestination(json{{"server", ""}}), "no server URL");
  // A key of spaces counts as missing. Destination A below has no key at all and is still ready,
  // its address holding no {key}.
  EXPECT_EQ(checkDestination(json{{"server", "rtmp://x/{key}"}, {"key", " "}}), "no stream key");
  EXPECT_EQ(checkDestination(json{{"server", "rtmp://x/{key}"}, {"key", "k"}}), "");

  const json settings = {{"destinations",
                          json::array({{{"name", "A"}, {"server", "rtmp://a"}, {"platform", "yt"}},
                                       {{"name", "B"}, {"server", ""}, {"enabled", false}, {"picture", "portrait"}},
                                       "not an object"})}};
  const auto states = destinationStatesFrom(settings);
  // The text entry is skipped, leaving two states. ASSERT stops here on another count, before the
  // indexing below could run past the end.
  ASSERT_EQ(states.size(), 2u);
  EXPECT_TRUE(states[0].enabled && states[0].ready);
  EXPECT_EQ(states[0].logoKey, "yt");
  // The bytes c2 b7 are the middle dot in UTF-8.
  EXPECT_EQ(states[1].label, "B \xc2\xb7 9:16");
  EXPECT_FALSE(states[1].enabled || states[1].ready);
  EXPECT_EQ(states[1].reason, "no server URL");
  EXPECT_TRUE(destinationStatesFrom(json{{"destinations", 3}}).empty());
}

}  // namespace
