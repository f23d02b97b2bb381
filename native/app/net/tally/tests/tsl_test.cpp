/*
 * Pins the exact bytes of the tally packets and the way loosely typed settings become
 * destinations. The boxes in the packet tests are themselves built through readTslDestination, so
 * a change in its checks can show up there as well. The functions are pure, so no test needs a
 * socket or depends on another.
 */
#include "app/net/tally/tsl.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tavonel;
using Json = nlohmann::json;

namespace {

TslPacket bytes(std::initializer_list<int> list) {
  TslPacket p;
  for (int b : list) p.push_back(static_cast<uint8_t>(b));
  return p;
}

// The fill length counts the head too: 18 means 2 head bytes plus 16 of text padded with spaces.
// With the default of 0 nothing is padded.
TslPacket withText(TslPacket head, const std::string& text, size_t fill = 0) {
  head.insert(head.end(), text.begin(), text.end());
  while (head.size() < fill) head.push_back(' ');
  return head;
}

// The host only keeps the settings complete; the packet builder does not look at it.
TslDestination box(const char* protocol, const char* transport, int offset = 0, int screen = 0) {
  return readTslDestination(Json{{"host", "h"}, {"protocol", protocol}, {"transport", transport}, {"offset", offset},
                                 {"screen", screen}});
}

}  // namespace

TEST(TslMessages, GoldenPackets) {
  std::vector<TallyEntry> cam3{{3, "CAM 3", true, false}};
  // Address 3 gives 0x80 + 3 = 0x83, and program alone gives 0x30 | 0x01 = 0x31.
  EXPECT_EQ(buildTslPackets(box("v31", "udp"), cam3)[0], withText(bytes({0x83, 0x31}), "CAM 3", 18));
  EXPECT_EQ(buildTslPackets(box("v31", "udp"), {{3, "CAM 3", false, true}})[0][1], 0x32);
  // With both flags set program wins: the preview bit is dropped, so the result is 0x31 and not
  // 0x33.
  EXPECT_EQ(buildTslPackets(box("v31", "udp"), {{3, "CAM 3", true, true}})[0][1], 0x31);
  EXPECT_EQ(buildTslPackets(box("v31", "udp"), {{3, "CAM 3", false, false}})[0][1], 0x30);
  // TSL 3.1 over TCP is the bare message.
  EXPECT_EQ(buildTslPackets(box("v31", "tcp"), cam3)[0].size(), 18u);

  // The empty label becomes "Input 12", 8 bytes, so the leading count is 10 + 8 = 18. Preview is
  // colour 2, and 0x02 | 0x08 | 0x20 | 0xC0 = 0xEA.
  EXPECT_EQ(buildTslPackets(box("v5", "udp"), {{12, "", false, true}})[0],
            withText(bytes({18, 0, 0, 0, 0, 0, 12, 0, 0xEA, 0, 8, 0}), "Input 12"));
  EXPECT_EQ(buildTslPackets(box("v5", "udp"), {{1, "A", true, true}})[0],
            withText(bytes({11, 0, 0, 0, 0, 0, 1, 0, 0xD5, 0, 1, 0}), "A"));
  EXPECT_EQ(buildTslPackets(box("v5", "udp"), {{1, "A", false, false}})[0][8], 0xC0);
  // Screen 254 has the low byte 0xFE, which is doubled inside the frame while the leading 0xFE
  // 0x02 is not. The count stays 11, because it was written before the doubling.
  EXPECT_EQ(buildTslPackets(box("v5", "tcp", 0, 254), {{1, "A", false, false}})[0],
            withText(bytes({0xFE, 0x02, 11, 0, 0, 0, 0xFE, 0xFE, 0x00, 1, 0, 0xC0, 0, 1, 0}), "A"));

  // Addresses: offset -1 makes input 1 address 0, -2 drops it; 3.1 stops at 126, 5.0 does not.
  EXPECT_EQ(buildTslPackets(box("v31", "udp", -1), {{1, "x", false, false}})[0][0], 0x80);
  EXPECT_TRUE(buildTslPackets(box("v31", "udp", -2), {{1, "x", false, false}}).empty());
  EXPECT_TRUE(buildTslPackets(box("v31", "udp", 126), {{1, "x", false, false}}).empty());
  EXPECT_EQ(buildTslPackets(box("v5", "udp", 126), {{1, "x", false, false}})[0][6], 127);
  EXPECT_TRUE(buildTslPackets(box("v31", "udp"), {{0, "zero", false, false}}).empty());
  // Input 0 is skipped, so the packets need not line up one to one with the entries.
  EXPECT_EQ(buildTslPackets(box("v31", "udp"), {{0, "a", 0, 0}, {2, "b", 0, 0}, {5, "c", 0, 0}}).size(), 2u);

  // Display text: printable ASCII only, 16 bytes for 3.1 and 64 for 5.0.
  EXPECT_EQ(tslText("Caf\xC3\xA9 1", 16), "Caf 1");
  EXPECT_EQ(buildTslPackets(box("v31", "udp"), {{1, std::string(40, 'w'), 0, 0}})[0].size(), 18u);
  EXPECT_EQ(buildTslPackets(box("v5", "udp"), {{1, std::string(100, 'w'), 0, 0}})[0].size(), 12u + 64u);
  // The label is not empty, so "Input 1" does not step in; both its bytes are then filtered out
  // and the text is all spaces.
  EXPECT_EQ(buildTslPackets(box("v31", "udp"), {{1, "\xC3\xA9", 0, 0}})[0], withText(bytes({0x81, 0x30}), "", 18));
}

// Wrong types and out-of-range values are never an error here: each falls back to a default or is
// clamped to a limit. Port 0.4 counts as positive, rounds to 0 and is raised to 1, whereas 0 and
// -3 are replaced by 40001.
TEST(TslMessages, DestinationsFromSettings) {
  struct Case {
    Json in;
    int port;
  } ports[] = {{Json{{"port", "40002"}}, 40002}, {Json{{"port", 0}}, 40001}, {Json{{"port", 0.4}}, 1},
               {Json{{"port", 70000}}, 65535}, {Json{{"port", -3}}, 40001}, {Json::object(), 40001},
               {Json{{"port", 40002.5}}, 40003}, {Json{{"port", true}}, 40001}};
  for (const auto& c : ports) EXPECT_EQ(readTslDestination(c.in).port, c.port) << c.in.dump();
  // The names are compared exactly, so capital letters lead to the defaults.
  EXPECT_EQ(readTslDestination(Json{{"protocol", "V5"}, {"transport", "TCP"}}).protocol, "v31");
  EXPECT_EQ(readTslDestination(Json{{"protocol", "V5"}, {"transport", "TCP"}}).transport, "udp");
  EXPECT_EQ(readTslDestination(Json{{"host", " \t10.0.0.5 "}}).host, "10.0.0.5");
  EXPECT_EQ(readTslDestination(Json{{"host", std::string(300, 'h')}}).host.size(), 253u);
  EXPECT_EQ(readTslDestination(Json{{"offset", -5000}, {"screen", "70000"}}).offset, -1000);
  EXPECT_EQ(readTslDestination(Json{{"screen", "70000"}}).screen, 65535);
  // Only a real boolean false disables a box; the text "no" does not.
  EXPECT_TRUE(readTslDestination(Json{{"enabled", "no"}}).enabled);
  EXPECT_EQ(readTslDestination(Json(5)).port, 40001);

  Json tsl = {{"enabled", true},
              {"destinations", Json::array({{{"host", "a"}}, {{"host", "   "}}, {{"host", "b"}, {"enabled", false}},
                                            {{"host", "c"}, {"enabled", "x"}, {"id", "third"}}, 7})}};
  auto list = readTslDestinations(tsl);
  // The boxes "a" and "c" remain. The blank host is trimmed to nothing, "b" is disabled, and the
  // number 7 reads as a default box without a host.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].host, "a");
  EXPECT_EQ(list[1].id, "third");
  tsl["enabled"] = false;
  EXPECT_TRUE(readTslDestinations(tsl).empty());
  // Unlike the flag of a single box, the outer one must be present and true; here it is, but there
  // is no list.
  EXPECT_TRUE(readTslDestinations(Json{{"enabled", true}}).empty());
  EXPECT_TRUE(readTslDestinations(Json()).empty());
  EXPECT_EQ(jsonNumberOr(Json{{"n", "12abc"}}, "n", 3), 12);
  // Text without a leading number reads as 0; the fallback is for a missing member or another
  // type, such as null.
  EXPECT_EQ(jsonNumberOr(Json{{"n", "abc"}}, "n", 3), 0);
  EXPECT_EQ(jsonNumberOr(Json{{"n", nullptr}}, "n", 3), 3);
}
