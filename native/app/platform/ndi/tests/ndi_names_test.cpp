// What the frame makes of an "ndiOutputs" entry: its source name, size, Program flag and status.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/platform/ndi/ndi_names.h"

using namespace tavonel::platform;
using nlohmann::json;

// Blanks are cut at the ends only, so the two inside "Main  Program" stay. A missing, blank or
// non-string name and an entry that is not an object all give the default, and a long name is not
// shortened.
TEST(NdiNames, SourceNamesAreTrimmedAndNeverEmpty) {
  const std::pair<json, std::string> cases[] = {
      {json::object(), "Tavonel"},
      {{{"name", ""}}, "Tavonel"},
      {{{"name", " \t\r\n "}}, "Tavonel"},
      {{{"name", 42}}, "Tavonel"},
      {{{"name", "  Main  Program\r\n"}}, "Main  Program"},
      {{{"name", std::string(300, 'n')}}, std::string(300, 'n')},
      {json::array(), "Tavonel"},
  };
  for (const auto& [entry, name] : cases) EXPECT_EQ(ndiSourceName(entry), name) << entry.dump();
}

TEST(NdiNames, SizesFollowTheResolutionOrProgram) {
  struct Case {
    json entry;
    int32_t pw, ph, w, h;
  };
  // pw and ph are the Program's size, used for "match" and for the unknown "4k", with each side
  // brought down to an even number: 1366x767 gives 1366x766. Where there is no positive Program
  // size and no resolution text, 1920x1080 is expected.
  const Case cases[] = {
      {{{"res", "1080"}}, 1280, 720, 1920, 1080}, {{{"res", "720"}}, 1920, 1080, 1280, 720},
      {{{"res", "540"}}, 0, 0, 960, 540},         {{{"res", "360"}}, 0, 0, 640, 360},
      {{{"res", "match"}}, 1280, 720, 1280, 720}, {{{"res", "4k"}}, 1366, 767, 1366, 766},
      {{{"res", "match"}}, 1365, 768, 1364, 768},  // an odd width loses its last column
      {{{"res", 1080}}, 0, 0, 1920, 1080},        {json::object(), -5, 0, 1920, 1080},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ndiOutputSize(c.entry, c.pw, c.ph), std::make_pair(c.w, c.h)) << c.entry.dump();
  EXPECT_TRUE(ndiShowsProgram(json::object()));
  EXPECT_TRUE(ndiShowsProgram({{"source", ""}}));
  EXPECT_FALSE(ndiShowsProgram({{"source", "preview"}}));
}

TEST(NdiNames, TheLargestWatchedProgramSizeAndStatusLines) {
  using R = NdiSizeRequest;
  EXPECT_EQ(ndiProgramSize({R{1280, 720, true, 1}, R{1920, 1080, true, 2}}), std::make_pair(1920, 1080));
  // The last field is the receiver count: the larger request has none, so the smaller one decides.
  EXPECT_EQ(ndiProgramSize({R{1280, 720, true, 1}, R{1920, 1080, true, 0}}), std::make_pair(1280, 720));
  // Neither counts here, one not showing the Program and the other unwatched, which gives 0x0.
  EXPECT_EQ(ndiProgramSize({R{1920, 1080, false, 3}, R{640, 360, true, 0}}), std::make_pair(0, 0));
  // Both areas are 921,600 pixels.
  EXPECT_EQ(ndiProgramSize({R{1280, 720, true, 1}, R{720, 1280, true, 1}}), std::make_pair(1280, 720))
      << "the earlier wins on equal areas";
  EXPECT_EQ(ndiStatusText(false, 3), "Off");
  EXPECT_EQ(ndiStatusText(true, 0), "Waiting for a receiver");
  EXPECT_EQ(ndiStatusText(true, 1), "On air \u00b7 1 receiver");
  EXPECT_EQ(ndiStatusText(true, 3), "On air \u00b7 3 receivers");
}
