// The mixer channels' kind rows: which row a channel gets, what each row answers, and the name the
// mixer pages show for a sound device's channel.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/session/channel_kinds.h"

namespace {

using nlohmann::json;
using namespace tavonel;

// Checks the lookup by channel and by kind text against the same table. Flags are listed in the
// order of the fields, and a null kind in a case stands for the neutral row.
TEST(ChannelKinds, EachKindTextHasItsRowAndEverythingElseTheNeutralOne) {
  struct Case {
    json channel;
    const char* kind;  // null: the neutral row
    bool followsInput, soundDevice, sharedCapture, namesDevice, keepsPair;
    const char* caption;
  };
  // The last five cases all end at the neutral row: "Device" shows that the match is
  // case-sensitive, and the others have a kind that is a number, no kind at all, or a channel that
  // is no object.
  const Case cases[] = {
      {{{"kind", "input"}, {"inputUid", "i1"}}, "input", true, false, false, false, false, nullptr},
      {{{"kind", "device"}}, "device", false, true, true, true, false, "Microphone / line"},
      {{{"kind", "desktop"}}, "desktop", false, true, true, false, false, "Desktop audio"},
      {{{"kind", "exclusive"}}, "exclusive", false, true, false, true, true, "Exclusive input"},
      {{{"kind", "Device"}}, nullptr, false, false, false, false, false, nullptr},
      {{{"kind", 3}}, nullptr, false, false, false, false, false, nullptr},
      {json::object(), nullptr, false, false, false, false, false, nullptr},
      {json::array({"device"}), nullptr, false, false, false, false, false, nullptr},
      {"device", nullptr, false, false, false, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel.dump());
    const ChannelKindRow& row = channelKindOf(c.channel);
    if (c.kind) {
      ASSERT_NE(row.kind, nullptr);
      EXPECT_STREQ(row.kind, c.kind);
      // Addresses are compared, not contents: both overloads must return the same row of the table
      // and not a copy.
      EXPECT_EQ(&row, &channelKindOf(std::string(c.kind)));
    } else {
      EXPECT_EQ(row.kind, nullptr);
      // The neutral row is the last of the table, so a row added after it breaks this check.
      EXPECT_EQ(&row, &channelKindRows().back());
    }
    EXPECT_EQ(row.followsInput, c.followsInput);
    EXPECT_EQ(row.soundDevice, c.soundDevice);
    EXPECT_EQ(row.sharedCapture, c.sharedCapture);
    EXPECT_EQ(row.namesDevice, c.namesDevice);
    EXPECT_EQ(row.keepsPair, c.keepsPair);
    // A std::string cannot be built from a null pointer, so a null caption is compared as empty
    // text.
    EXPECT_EQ(row.caption ? std::string(row.caption) : std::string(), c.caption ? std::string(c.caption) : std::string());
  }
}

TEST(ChannelKinds, ASoundDevicesNameIsItsOwnThenItsKindsThenItsDevice) {
  struct Case {
    json channel;
    const char* name;
  };
  // The desktop case with "hw:1" is still called "Desktop Audio", because the kind's own name
  // comes before the device. An empty name or one that is a number counts as none, and "Audio" is
  // what remains when nothing else gives a name.
  const Case cases[] = {
      {{{"kind", "desktop"}, {"name", "Music PC"}}, "Music PC"},
      {{{"kind", "desktop"}, {"device", "hw:1"}}, "Desktop Audio"},
      {{{"kind", "device"}, {"device", "USB Mic"}}, "USB Mic"},
      {{{"kind", "exclusive"}, {"name", ""}, {"device", "Interface"}}, "Interface"},
      {{{"kind", "device"}}, "Audio"},
      {{{"kind", "device"}, {"name", 7}}, "Audio"},
  };
  for (const Case& c : cases) EXPECT_EQ(channelName(c.channel), c.name) << c.channel.dump();
}

}  // namespace
