// The kind table: every kind the program stores has its row, a text matches one row at most, and any
// other text, or a record a reader turned into another kind, never falls through to a wrong row.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "app/session/input.h"
#include "app/session/kinds.h"
#include "fake_builders.h"

using tavonel::KindRow;
using tavonel::kindOf;
using tavonel::kindRows;

namespace {

// The kinds Add Input, the playlist editor, replay and the layers editor write into a project.
const char* const kStoredKinds[] = {"url",    "image", "replay", "slides", "gen",      "test", "srt",
                                    "screen", "window", "camera", "mix",    "layers",   "phone", "call",
                                    "playlist", "zoom", "web",    "gfxin"};

const KindRow& neutral() { return kindRows().back(); }

TEST(KindRows, EveryStoredKindHasItsOwnRowWithAReader) {
  for (const char* kind : kStoredKinds) {
    SCOPED_TRACE(kind);
    const KindRow& row = kindOf(kind);
    EXPECT_NE(&row, &neutral());
    EXPECT_NE(row.read, nullptr);
  }
}

TEST(KindRows, EachTextBelongsToOneRowAndTheNeutralRowToNone) {
  std::set<std::string> seen;
  for (const KindRow& row : kindRows()) {
    for (const std::string& kind : row.kinds) {
      EXPECT_TRUE(seen.insert(kind).second) << kind << " is in two rows";
      EXPECT_EQ(&kindOf(kind), &row) << kind;
    }
  }
  EXPECT_TRUE(neutral().kinds.empty());
}

TEST(KindRows, OtherTextsGetTheNeutralRow) {
  for (const char* kind : {"", "hologram", "URL", "Camera", " web", "web ", "playlist\n", "file:"}) {
    SCOPED_TRACE(kind);
    const KindRow& row = kindOf(kind);
    EXPECT_EQ(&row, &neutral());
    // Nothing of a kind this version does not know may be opened, played as a clip or composed.
    EXPECT_EQ(row.read, nullptr);
    EXPECT_EQ(row.route, tavonel::SourceRoute::ReadArguments);
    EXPECT_EQ(row.probe, tavonel::Probe::None);
    EXPECT_FALSE(row.clip);
    EXPECT_EQ(row.composite, tavonel::Composite::None);
    EXPECT_FALSE(row.playlist || row.replay || row.webPage || row.slideShow || row.ownsMeeting || row.bibleShow);
    // Nor served as a live guest, nor have its media swapped.
    EXPECT_EQ(row.guest, tavonel::Guest::None);
    EXPECT_FALSE(row.swapsMedia);
  }
}

// A reader may make the record another kind ("url" becomes "file" or "stream"); every later question is
// asked by that kind, so it must have a row of its own and no reader (a stored "file" has no source).
TEST(KindRows, EveryKindAReaderMakesHasARow) {
  const nlohmann::json descriptions[] = {
      {{"kind", "url"}, {"file", true}, {"url", "/media/clip.mp4"}},
      {{"kind", "url"}, {"url", "rtmp://live.example/app/feed"}},
      {{"kind", "srt"}},
      {{"kind", "replay"}, {"clips", {{{"path", "/media/replay.mp4"}}}}, {"current", 0}},
  };
  for (const nlohmann::json& d : descriptions) {
    SCOPED_TRACE(d.dump());
    std::vector<std::string> log;
    const tavonel::Input in = tavonel::readInput(d, 0, tvtest::recordingBuilders(&log));
    ASSERT_NE(in.kind, d["kind"].get<std::string>());
    EXPECT_NE(&kindOf(in), &neutral());
    EXPECT_EQ(kindOf(in).read, nullptr);
  }
}

}  // namespace
