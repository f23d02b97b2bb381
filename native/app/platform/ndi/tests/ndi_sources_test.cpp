// The finder's list: own outputs left out, sound-only names, and at most 256 sources of any length.
#include <gtest/gtest.h>

#include "app/platform/ndi/ndi_receiver.h"

using namespace tavonel::platform;

TEST(NdiSources, OwnOutputsAreHiddenAndOthersKept) {
  struct Case {
    const char* name;
    bool listed;
  };
  const Case cases[] = {
      {"studio-pc (Tavonel)", false},          // this computer in other letter case
      {"STUDIO-PC (Tavonel Preview)", false},
      {"OTHER-PC (Tavonel)", true},            // another computer's output
      {"STUDIO-PC (tavonel)", true},           // the product name must begin it exactly
      {"STUDIO-PC (Tavone)", true},
      {"STUDIO-PC (Camera 1)", true},
      {"STUDIO-PC", true},
      {"", false},
  };
  // Each entry borrows its name pointer from `cases`, so the table has to outlive the call below.
  std::vector<NdiSourceDesc> descs;
  for (const Case& c : cases) descs.push_back({c.name, nullptr});
  // A source without a name is dropped even though it has an address: `want` holds no entry for
  // it.
  descs.push_back({nullptr, "127.0.0.1:1"});
  const std::vector<NdiSource> list = listNdiSources(descs.data(), static_cast<uint32_t>(descs.size()), "STUDIO-PC");
  std::vector<std::string> names;
  for (const NdiSource& s : list) names.push_back(s.name);
  std::vector<std::string> want;
  for (const Case& c : cases)
    if (c.listed) want.push_back(c.name);
  EXPECT_EQ(names, want);
  // The null addresses passed in must come out as empty strings.
  for (const NdiSource& s : list) EXPECT_EQ(s.address, "");
}

TEST(NdiSources, SoundOnlyWhenAWordStandsAlone) {
  struct Case {
    const char* name;
    bool soundOnly;
  };
  // The word must end where the name's word ends: "Monitor Mix 2" matches, "Monitor Mixer" does
  // not. Letter case is ignored, and a bare "audio" without a host matches too.
  const Case cases[] = {
      {"DESK (Audio Mixer)", true},  {"DESK (Audiomix)", false},      {"DESK (Remaster)", false},
      {"DESK (MASTER)", true},       {"DESK (Headphones L)", true},   {"DESK (Monitor Mix 2)", true},
      {"DESK (Monitor Mixer)", false}, {"DESK (Camera 2)", false},    {"audio", true},
      // Only the first occurrence of a word counts.
      {"DESK (Audio1 audio)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ndiSoundOnly(c.name), c.soundOnly) << c.name;
}

TEST(NdiSources, AtMost256AreKeptAndLongNamesWhole) {
  std::vector<std::string> names;
  // The names differ by their number, so the checks below can tell which ones were kept; "HOST-0
  // (xxx...)" is already 309 characters long.
  for (int i = 0; i < 300; ++i) names.push_back("HOST-" + std::to_string(i) + " (" + std::string(300, 'x') + ")");
  std::vector<NdiSourceDesc> descs;
  // The pointers stay valid because `names` no longer grows.
  for (const std::string& n : names) descs.push_back({n.c_str(), "127.0.0.1:5960"});
  const std::vector<NdiSource> list = listNdiSources(descs.data(), static_cast<uint32_t>(descs.size()), "THIS-PC");
  ASSERT_EQ(list.size(), kMaxNdiSources);
  EXPECT_EQ(list.front().name, names.front());
  // Index 255 is the 256th source: the list keeps the first ones in their given order.
  EXPECT_EQ(list.back().name, names[255]);
  EXPECT_EQ(list.back().address, "127.0.0.1:5960");
  // A null array gives an empty list even when the count says 5.
  EXPECT_TRUE(listNdiSources(nullptr, 5, "THIS-PC").empty());
}
