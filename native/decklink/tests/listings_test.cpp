// The driver check, the two listings and the choice of a run's card, on simulated drivers and on
// library files that are not the driver.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "decklink/session.h"
#include "decklink/simulated_card.h"
#include "sys/tests/temp_folder.h"

using namespace tavonel::platform::dl;
using nlohmann::json;

namespace {

// Builds a driver from the JSON and reports the reason if that fails. The check does not stop the
// test, and the caller then gets null.
std::shared_ptr<Driver> sim(const json& file) {
  std::string error;
  std::shared_ptr<Driver> d = simulatedDriver(file, &error);
  EXPECT_TRUE(d) << error;
  return d;
}

// The sentence for a driver that is wholly absent. One that gives its version but cannot list its
// cards gets a shorter sentence, checked further down.
const std::string kNoDriver =
    "Blackmagic Desktop Video is not installed, and this build of Tavonel cannot use cards through it, so no card can "
    "be used here.";

std::string oldDriver(const std::string& version) {
  return "Blackmagic Desktop Video " + version + " is installed; Tavonel needs Desktop Video 16.0 or newer.";
}

}  // namespace

// Runs each row through checkDriver, driverInfo and both listings, so the check and the listings
// cannot drift apart in code or wording. 16.0.0 is in the table because it is the lowest version
// accepted.
TEST(CardDriver, CheckNamesTheVersionOrWhatIsMissing) {
  struct Row {
    json file;  // null: no driver at all
    std::string code, error, versionText;
  } rows[] = {
      {{{"version", "16.1.0"}}, "", "", "16.1.0"},
      {{{"version", "16.0.0"}}, "", "", "16.0.0"},
      {{{"version", "15.3.1"}}, "E_DRIVER_OLD", oldDriver("15.3.1"), "15.3.1"},
      // A driver whose version cannot be read is one this build cannot talk to (the driver's own library).
      {{{"version", "unknown"}}, "E_DRIVER_OLD",
       "Blackmagic Desktop Video is installed, but this build of Tavonel cannot use it (it does not carry the "
       "driver's card interfaces), so its cards cannot be used here.",
       ""},
      // Neither the information object nor the iterator: not installed.
      {{{"version", "unknown"}, {"iterator", false}}, "E_NO_DRIVER", kNoDriver, ""},
      {nullptr, "E_NO_DRIVER", kNoDriver, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file.dump());
    // A null row passes a null driver on, so checkDriver, driverInfo and both listings have to
    // accept one.
    std::shared_ptr<Driver> d = r.file.is_null() ? nullptr : sim(r.file);
    const json check = checkDriver(d.get());
    EXPECT_EQ(driverInfo(d.get()).versionText, r.versionText);
    if (r.code.empty()) {
      // A null JSON value means that the driver can be used; anything else is the error object
      // itself.
      EXPECT_TRUE(check.is_null()) << check.dump();
      continue;
    }
    EXPECT_EQ(check, json({{"ok", false}, {"code", r.code}, {"error", r.error}}));
    for (const json& listing : {listDevices(d.get()), listInputs(d.get())}) {
      EXPECT_EQ(listing.value("code", ""), r.code);
      EXPECT_EQ(listing.value("error", ""), r.error);
      // The fallback is true, so a listing that leaves "ok" out fails here.
      EXPECT_EQ(listing.value("ok", true), false);
    }
    // The list is there and empty even on failure, so a reader can go through it without looking
    // at "ok" first.
    EXPECT_EQ(listDevices(d.get())["devices"], json::array());
    EXPECT_EQ(listInputs(d.get())["inputs"], json::array());
  }
  // A driver that knows its version but cannot list cards.
  std::shared_ptr<Driver> noIterator = sim({{"version", "16.1.0"}, {"iterator", false}});
  // The version is new enough, so the failure comes from the listing and not from the version.
  EXPECT_EQ(listInputs(noIterator.get()), json({{"ok", false},
                                                {"code", "E_NO_DRIVER"},
                                                {"error", "Blackmagic Desktop Video is not installed."},
                                                {"inputs", json::array()}}));
  // The codes are printed as eight hex digits with the top bit set, not as negative numbers.
  EXPECT_EQ(hresultText(kFail), "0x80004005");
  EXPECT_EQ(hresultText(kAccessDenied), "0x80070005");
}

TEST(CardDriver, ListingsCountTheirOwnOrderAndFilterModes) {
  // Four cards: one that captures, one that plays, one that does both but has no name, and one
  // without profile attributes. Between them they cover each fallback of the listings.
  std::shared_ptr<Driver> d = sim({{"version", "16.2.1"},
                                   {"cards",
                                    {{{"name", "Capture One"}, {"id", 11}, {"capture", true}, {"formatDetection", true}},
                                     {{"name", "Play Two"},
                                      {"model", "Play Model"},
                                      {"id", -22},
                                      {"playback", true},
                                      {"channels", 16},
                                      {"externalKeying", true},
                                      {"modes",
                                       {"Hi50",
                                        {{"code", "Hp25"}, {"pixelFormats", {"v210"}}},
                                        {{"code", "8k25"}, {"name", "4320p25"}, {"width", 7680}, {"height", 4320},
                                         {"timeScale", 25000}, {"frameDuration", 1000}},
                                        {{"code", "zero"}, {"width", 1920}, {"height", 1080}, {"timeScale", 25000},
                                         {"frameDuration", 0}},
                                        {{"code", "bgra"}, {"width", 1280}, {"height", 720}, {"timeScale", 60000},
                                         {"frameDuration", 1001}, {"pixelFormats", {"BGRA"}}, {"field", "lowr"}},
                                        "4k25"}}},
                                     {{"capture", true}, {"playback", true}, {"internalKeying", true}, {"channels", 0}},
                                     {{"name", "Bare"}, {"playback", true}, {"attributes", false}, {"modes", {"hp50"}}}}}});
  // An input's index counts capturing cards alone: the third card is input 1 because "Play Two" is
  // skipped. Ids are text, "0" where the card has none. A missing model takes the name, and with
  // both missing "DeckLink" stands in.
  const json inputs = listInputs(d.get());
  EXPECT_EQ(inputs, json({{"ok", true},
                          {"driver", "16.2.1"},
                          {"inputs",
                           {{{"index", 0}, {"id", "11"}, {"formatDetection", true}, {"name", "Capture One"}, {"model", "Capture One"}},
                            {{"index", 1}, {"id", "0"}, {"formatDetection", false}, {"name", "DeckLink"}, {"model", "DeckLink"}}}}}));

  const json devices = listDevices(d.get());
  ASSERT_EQ(devices.value("ok", false), true) << devices.dump();
  // Stops here on a wrong count, because the lines below index into the array. "Capture One" has
  // no playback side and is left out.
  ASSERT_EQ(devices["devices"].size(), 3u);
  const json& two = devices["devices"][0];
  // Unlike an input's index, a device's index is its place among all cards, so the first entry
  // listed is number 1.
  EXPECT_EQ(two["index"], 1);
  EXPECT_EQ(two["id"], "-22");
  EXPECT_EQ(two["name"], "Play Two");
  EXPECT_EQ(two["model"], "Play Model");
  EXPECT_EQ(two["keying"], json({{"external", true}, {"internal", false}}));
  EXPECT_EQ(two["maxAudioChannels"], 16);
  // Three of the six modes fall away: "Hp25" offers just v210, "8k25" is 7680 by 4320, and "zero"
  // has a frame duration of 0, which would give no rate. The rest keep their order. The rate is
  // the time scale over the frame duration, not reduced: 25000 over 1000. Lower field first counts
  // as interlaced too, and a mode without a name gets an empty one.
  EXPECT_EQ(two["modes"], json({{{"id", fourcc("Hi50")}, {"name", "1080i50"}, {"width", 1920}, {"height", 1080},
                                 {"fpsN", 25000}, {"fpsD", 1000}, {"interlaced", true}},
                                {{"id", fourcc("bgra")}, {"name", ""}, {"width", 1280}, {"height", 720},
                                 {"fpsN", 60000}, {"fpsD", 1001}, {"interlaced", true}},
                                {{"id", fourcc("4k25")}, {"name", "2160p25"}, {"width", 3840}, {"height", 2160},
                                 {"fpsN", 25000}, {"fpsD", 1000}, {"interlaced", false}}}));
  const json& three = devices["devices"][1];
  EXPECT_EQ(three["index"], 2);
  EXPECT_EQ(three["keying"], json({{"external", false}, {"internal", true}}));
  EXPECT_EQ(three["maxAudioChannels"], 2);  // a card that gives below 1
  // A card without modes gives an empty array, not null.
  EXPECT_EQ(three["modes"], json::array());
  // Without profile attributes: its sides decide, and nothing else is known.
  const json& bare = devices["devices"][2];
  EXPECT_EQ(bare["index"], 3);
  EXPECT_EQ(bare["id"], "0");
  EXPECT_EQ(bare["keying"], json({{"external", false}, {"internal", false}}));
  EXPECT_EQ(bare["maxAudioChannels"], 2);
  EXPECT_EQ(bare["modes"].size(), 1u);
}

TEST(CardDriver, ARunsCardIsChosenByIdBeforeItsNumber) {
  // By playout order A is 0, P is 1 and B is 2. By capture order P does not count, so A is 0 and B
  // is 1.
  std::shared_ptr<Driver> d = sim({{"cards",
                                    {{{"name", "A"}, {"id", 1}, {"capture", true}},
                                     {{"name", "P"}, {"id", 2}, {"playback", true}},
                                     {{"name", "B"}, {"id", 3}, {"capture", true}, {"playback", true}}}}});
  struct Row {
    // What a run asks for. An id of 0 asks for no particular card and leaves the choice to the
    // index.
    Order order;
    int index;
    int64_t id;
    std::string name;  // empty: none
  } rows[] = {
      {Order::Capture, 0, 3, "B"},   // the id wins over the card at the index
      {Order::Capture, 1, 0, "B"},   // only capturing cards are counted
      {Order::Capture, 0, 99, "A"},  // an unknown id leaves the index
      {Order::Capture, 2, 99, ""},
      {Order::Capture, 0, 2, "A"},   // a card that cannot capture is no candidate, even by id
      {Order::Playout, 1, 0, "P"},   // every card counts in playout order
      {Order::Playout, 0, 0, ""},
      {Order::Playout, 2, 0, "B"},
  };
  // Playout index 0 finds no card at all: A holds that place but cannot play, and the search does
  // not move on to P. Capture with id 2 and index 0 gives A, because P is passed over and the
  // index decides.
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.index) + " " + std::to_string(r.id));
    ChosenCard chosen;
    const Choice c = chooseCard(*d, r.order, r.index, r.id, &chosen);
    if (r.name.empty()) {
      EXPECT_EQ(c, Choice::NoDevice);
      continue;
    }
    // Stops the test before the card pointer is used when no card was found.
    ASSERT_EQ(c, Choice::Found);
    EXPECT_EQ(cardName(*chosen.card), r.name);
  }
}

TEST(CardDriver, LibrariesThatAreNotTheDriverCountAsNoDriver) {
  const systest::TempFolder folder("tavonel-card");
  // A file that exists but is no library, so loading it fails for another reason than a missing
  // path.
  const std::string text = folder.write("libnot.so", "not a library\n").string();
  EXPECT_FALSE(openDriverLibrary(text));
  EXPECT_FALSE(openDriverLibrary(folder.str("missing.so")));
  EXPECT_FALSE(openDriverLibrary("libm.so.6"));  // a real library without the driver's entry point

  ::unsetenv("TAVONEL_DECKLINK_SIM");
  ::setenv("TAVONEL_DECKLINK_LIBRARY", text.c_str(), 1);
  // With no driver passed in, listInputs looks for one through the environment. A path to
  // something that is no library ends the same way as having no driver. The variable is cleared
  // afterwards because the environment is shared with later tests in this process.
  EXPECT_EQ(listInputs(), json({{"ok", false}, {"code", "E_NO_DRIVER"}, {"error", kNoDriver}, {"inputs", json::array()}}));
  ::unsetenv("TAVONEL_DECKLINK_LIBRARY");
}

TEST(CardDriver, CardFilesThatCannotBeReadAreRefused) {
  // One fault for each row: a top level that is no object, a version that is no number, an unknown
  // mode code, a mode without a code, a signal step naming an unknown mode, and cards that are no
  // list.
  const json bad[] = {
      json::array(),
      {{"version", "sixteen"}},
      {{"cards", {{{"modes", {"Zz99"}}}}}},
      {{"cards", {{{"modes", {{{"name", "no code"}}}}}}}},
      {{"cards", {{{"modes", {"Hi50"}}, {"signal", {{{"mode", "nope"}}}}}}}},
      {{"cards", "one"}},
  };
  for (const json& file : bad) {
    std::string error;
    EXPECT_FALSE(simulatedDriver(file, &error)) << file.dump();
    // A refusal must come with a reason, since the null pointer alone does not say what is wrong
    // with the file.
    EXPECT_FALSE(error.empty());
  }
  // A fresh string, so the text checked below can come from this call alone.
  std::string error;
  EXPECT_FALSE(simulatedDriverFromFile("/nonexistent/cards.json", &error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos);
  // A card with no modes is a card: it is listed, with none.
  std::shared_ptr<Driver> d = simulatedDriver({{"cards", {{{"name", "Empty"}, {"playback", true}}}}});
  ASSERT_TRUE(d);
  EXPECT_EQ(listDevices(d.get())["devices"][0]["modes"], json::array());
}
