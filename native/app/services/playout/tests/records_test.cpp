// The playlist, break and squeezeback records: ids, new records, repairs of the setup and lookups.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services/playout/playout.h"
#include "app/session/app_state.h"

using nlohmann::json;
using namespace tavonel::playout;

namespace {

// The number a base-36 text stands for.
uint64_t fromBase36(const std::string& s) {
  uint64_t v = 0;
  // Digits sit below the letters in ASCII, so one comparison tells them apart; only lower-case
  // letters come out right. "1z" gives 1 x 36 + 35 = 71.
  for (char c : s) v = v * 36 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  return v;
}

TEST(Records, IdsOfOneSecondDifferInTheirCounter) {
  // prefix, base 36 of t x 1000 + c (eight digits for a second of 2023), then (c + 1) mod 1000 in decimal.
  constexpr uint64_t t = 1700000000;
  uint64_t previous = 0;
  bool wrapped = false;
  // Any 1000 counter values in a row hold one whose suffix is 0, so 1001 rounds cross the wrap
  // wherever the counter starts.
  for (int i = 0; i < 1001; ++i) {
    const std::string id = newItemIdAt("br", t);
    ASSERT_EQ(id.rfind("br", 0), 0u);
    // Taking the second's share off leaves the bare counter, which must keep rising past 999 while
    // the decimal suffix starts again at 0.
    const uint64_t c = fromBase36(id.substr(2, 8)) - t * 1000;
    EXPECT_EQ(id.substr(10), std::to_string((c + 1) % 1000)) << id;
    if (i > 0) {
      EXPECT_EQ(c, previous + 1);
    }
    wrapped = wrapped || id.substr(10) == "0";
    previous = c;
  }
  EXPECT_TRUE(wrapped);
  EXPECT_NE(newItemId("c"), newItemId("c"));
}

TEST(Records, NewRecordsHoldTheirDefaults) {
  const json pl = newPlaylistRecord("Playlist 1");
  EXPECT_EQ(pl["order"], "sequence");
  EXPECT_EQ(pl["repeat"], "all");
  EXPECT_EQ(pl["autoPlay"], true);
  EXPECT_FALSE(pl.contains("between"));
  const json br = newBreakRecord("Advert 1");
  EXPECT_EQ(br["kind"], "advert");
  EXPECT_TRUE(br["maxWait"].is_number_integer());
  EXPECT_EQ(br["schedule"]["mode"], "times");
  EXPECT_EQ(br["schedule"]["every"], 30);
  const json sq = newSqueezebackRecord("Squeezeback 1");
  // Comparing the dumped text also pins the number types: a y of 0.0 would print as "0.0" and
  // fail.
  EXPECT_EQ(sq["rect"].dump(), "[0.25,0,0.75,0.75]");
  EXPECT_EQ(sq["schedule"]["mode"], "every");
  // The library keeps object keys sorted, so "layout" prints before "template" whatever the order
  // of insertion.
  EXPECT_EQ(sq["design"].dump(), R"({"layout":{"items":[]},"template":"l-left"})");

  json clips;  // null becomes an array
  makeClipItems(clips, json::array({{{"path", "/m/a.mp4"}, {"name", "A"}, {"duration", 12.5}},
                                    {{"path", "https://youtu.be/abcdefgh"}, {"name", "Y"}, {"duration", "x"},
                                     {"kind", "youtube"}, {"youtube", "abcdefgh"}}}));
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0]["duration"], 12.5);
  EXPECT_EQ(clips[0]["wait"], 5);
  EXPECT_EQ(clips[0]["after"], "next");
  EXPECT_FALSE(clips[0].contains("kind"));
  // A duration that is text without a number is stored as 0, the value for an unknown length.
  EXPECT_EQ(clips[1]["duration"], 0);
  EXPECT_EQ(clips[1]["youtube"], "abcdefgh");
  EXPECT_EQ(clips[1]["id"].get<std::string>().rfind("c", 0), 0u);
}

TEST(Records, SetupRepairsAndLookups) {
  tavonel::AppState app;
  app.setup = {{"breaks", json::array({1, 2})}, {"playlists", "bad"}};
  // An array in place of the breaks object is replaced by the full set of defaults.
  EXPECT_EQ(setupBreaks(app).dump(), R"({"armed":false,"list":[],"onlyLive":true,"squeezes":[]})");
  EXPECT_TRUE(setupPlaylists(app).is_array());
  app.setup = {{"breaks", {{"armed", true}}}};
  // An existing object keeps its values and gains only the two missing arrays; onlyLive is not
  // filled in.
  EXPECT_EQ(setupBreaks(app).dump(), R"({"armed":true,"list":[],"squeezes":[]})");
  app.setup = "not a document";
  EXPECT_TRUE(setupBreaks(app).is_object());

  const json list = {{{"name", "no id"}}, {{"id", "b1"}, {"name", "Ads"}}, {{"id", "b2"}}};
  EXPECT_EQ(findById(list, "b1")->at("name"), "Ads");
  // A record without an id compares as an empty id, so looking up "" finds it.
  EXPECT_EQ(findById(list, "")->at("name"), "no id");
  EXPECT_EQ(findById(list, "zz"), nullptr);
  // The lookup also walks the values of an object, whereas eraseById below removes from arrays
  // only.
  EXPECT_EQ(findById(json{{"k", {{"id", "x"}}}}, "x")->at("id"), "x");
  EXPECT_EQ(breakNameById(list, "b1"), "Ads");
  // Three fallbacks differ: a record without a name gives "Break", an unknown id "?", and an empty
  // id that matches nothing an empty text.
  EXPECT_EQ(breakNameById(list, "b2"), "Break");
  EXPECT_EQ(breakNameById(list, "zz"), "?");
  EXPECT_EQ(breakNameById(json::array(), ""), "");

  // Only the first record of the id goes; other entries and other containers stay as they are.
  json records = json::array({"b1", {{"id", "b1"}, {"n", 1}}, {{"id", "b2"}}, {{"id", "b1"}, {"n", 2}}});
  EXPECT_TRUE(eraseById(records, "b1"));
  EXPECT_EQ(records, json::array({"b1", {{"id", "b2"}}, {{"id", "b1"}, {"n", 2}}}));
  EXPECT_FALSE(eraseById(records, "zz"));
  EXPECT_EQ(records.size(), 3u);
  json keyed = {{"k", {{"id", "x"}}}};
  EXPECT_FALSE(eraseById(keyed, "x"));
  EXPECT_EQ(keyed, (json{{"k", {{"id", "x"}}}}));

  // The number is joined to the default word, so 3 asks whether "Playlist 3" is in use.
  EXPECT_TRUE(playlistNameTaken(json{{{"name", "Playlist 3"}}}, 3));
  EXPECT_FALSE(playlistNameTaken(json{{{"name", "Playlist 3"}}}, 4));
  EXPECT_TRUE(breakNameTaken(json{{{"name", "Advert 1"}}}, 1));

  std::vector<tavonel::Input> inputs(3);
  inputs[1].settings = {{"playlistId", "pl9"}};
  // The result is the index in the vector, and -1 stands for no match because 0 is a valid input.
  EXPECT_EQ(switcherInputOfPlaylist(inputs, "pl9"), 1);
  EXPECT_EQ(switcherInputOfPlaylist(inputs, ""), 0);  // a missing key counts as empty
  EXPECT_EQ(switcherInputOfPlaylist({}, "pl9"), -1);

  EXPECT_TRUE(isLiveLink({{"kind", "hls"}}));
  EXPECT_TRUE(isLiveLink({{"path", "https://cdn.example/live/index.m3u8"}}));
  // The ending must be .m3u8; a plain .m3u is an ordinary list file, not a stream.
  EXPECT_FALSE(isLiveLink({{"path", "/media/list.m3u"}}));
  EXPECT_FALSE(isLiveLink({{"path", "https://cdn.example/a.mp4"}}));
}

}  // namespace
