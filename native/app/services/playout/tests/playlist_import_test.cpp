// Reading the video site's saved pages and pasted addresses into playlist entries: entities, JSON
// strings, the two-pass scrape with its segment cap, duration badges, plain and HLS addresses and the
// playlist id of an address, and the page addresses an id goes into.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services/playout/playout.h"
#include "app/services/playout/tests/youtube_pages.h"

using nlohmann::json;
using namespace tavonel::playout;

TEST(PlaylistImport, EntitiesAndJsonStringsDecodeOnce) {
  // One pass only: "&amp;" becomes "&" and the "lt;" after it stays text. A second pass would turn
  // a title that spells out an entity into markup.
  EXPECT_EQ(decodeHtmlEntities("&amp;lt;"), "&lt;");
  EXPECT_EQ(decodeHtmlEntities("Tom &amp; Jerry&#39;s &lt;b&gt; &quot;x&quot; &#x27;y&#x27;"), "Tom & Jerry's <b> \"x\" 'y'");
  EXPECT_EQ(decodeHtmlEntities("&amp;amp;"), "&amp;");
  const std::string page = R"(x"a\"b\u0026c" tail)";
  // The position is that of the first character after the opening quote, here the "a" at 2. The
  // escaped quote does not end the string; the bare one before " tail" does.
  EXPECT_EQ(readJsonStringAt(page, 2), "a\"b&c");
  EXPECT_EQ(readJsonStringAt("no end", 0), "");
  EXPECT_EQ(readJsonStringAt(R"(\x")", 0), "") << "an escape JSON does not know reads as nothing";
  EXPECT_EQ(readJsonStringAt("abc", 10), "");
  EXPECT_EQ(readOgTitle(tavonel::playout_test::kWatchPage), "Choir <live> at St Mary's");
  // Without its closing quote the attribute gives no title, rather than the rest of the page.
  EXPECT_EQ(readOgTitle("<meta property=\"og:title\" content=\"open"), "");
}

TEST(PlaylistImport, BadgesReadAsClockTimes) {
  // Two or three filled parts make a time: 1:02:03 is 3600 + 120 + 3 = 3723. Zero stands for no
  // length, which is also what "0:00" gives. The longest length taken is 744 hours, 2678400
  // seconds; one second more reads as none.
  const std::pair<const char*, double> cases[] = {{"4:05", 245},  {"1:02:03", 3723}, {"12:34", 754}, {"1:2:", 0},
                                                  {"LIVE", 0},    {"12", 0},         {":05", 0},     {"1:2:3:4", 0},
                                                  {"1::2", 0},    {"", 0},           {"0:00", 0},    {"4:05 ", 0},
                                                  {"744:00:00", 2678400}, {"744:00:01", 0}, {"99999999:00:00", 0}};
  for (const auto& [text, seconds] : cases) EXPECT_EQ(badgeSeconds(text), seconds) << text;
}

TEST(PlaylistImport, ThePlaylistPageGivesEachVideoOnceInPageOrder) {
  std::string title;
  const json items = scrapeYouTubePlaylist(tavonel::playout_test::kPlaylistPage, &title);
  EXPECT_EQ(title, "Sunday & Friends '24");
  ASSERT_EQ(items.size(), 4u) << items.dump(1);
  // The whole object is compared, so a missing or additional key fails here too. The badge 4:05
  // gives the 245 seconds.
  EXPECT_EQ(items[0], json({{"path", "https://www.youtube.com/watch?v=aaaaaaaaaa1"},
                            {"name", "Opening & Welcome"},
                            {"kind", "youtube"},
                            {"youtube", "aaaaaaaaaa1"},
                            {"duration", 245.0}}));
  EXPECT_EQ(items[1]["name"], "Sermon \"Hope\"");
  EXPECT_EQ(items[1]["duration"], 3723.0);
  EXPECT_EQ(items[2]["youtube"], "ccccccccccc") << "the renderer pass repeats no lockup";
  EXPECT_EQ(items[2]["duration"], 77.0) << "a badge with a trailing colon falls back to lengthSeconds";
  EXPECT_EQ(items[3]["name"], "YouTube ddddddddddd");
  EXPECT_EQ(items[3]["duration"], 0);
  // Emptied first, so that the fallback title below must come from the second call and not be left
  // over from the first.
  title.clear();
  EXPECT_TRUE(scrapeYouTubePlaylist("<html>nothing here</html>", &title).empty());
  EXPECT_EQ(title, "YouTube playlist");
}

// Pins the cap to the byte. With pad spaces the title key begins head.size() - 1 + pad bytes after
// the marker, so the two pages differ by a single space.
TEST(PlaylistImport, TheLastSegmentEndsFortyThousandBytesOn) {
  const std::string head = R"({"lockupViewModel":{"contentId":"eeeeeeeeeee",)";
  const auto page = [&](size_t pad) {
    return head + std::string(pad, ' ') + R"("title":{"content":"Far"},"thumbnailBadgeViewModel":{"text":"0:10"}})";
  };
  // The key must begin before the segment's end, 40,000 bytes from the marker (which starts at 1).
  const size_t keyAt = head.size() - 1;
  // The title key begins 39,999 bytes from the marker, the last place that counts. Its value lies
  // past the cap and is still read in full, so only the start of the key is tested against the
  // end.
  const json inside = scrapeYouTubePlaylist(page(40000 - keyAt - 1), nullptr);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0]["name"], "Far");
  // One space more puts the key at 40,000 bytes: the video is still listed, but with the name made
  // from its id and no length.
  const json outside = scrapeYouTubePlaylist(page(40000 - keyAt), nullptr);
  ASSERT_EQ(outside.size(), 1u);
  EXPECT_EQ(outside[0]["name"], "YouTube eeeeeeeeeee");
  EXPECT_EQ(outside[0]["duration"], 0);
  // An earlier segment ends where the next marker begins, so its keys never reach into the next one.
  const std::string two = R"({"lockupViewModel":{"contentId":"fffffffffff"},{"lockupViewModel":{"contentId":"ggggggggggg","title":{"content":"G"}}})";
  // The first video has no title of its own. If its segment ran on to the cap, it would take the
  // name "G" from its neighbour.
  const json both = scrapeYouTubePlaylist(two, nullptr);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0]["name"], "YouTube fffffffffff");
  EXPECT_EQ(both[1]["name"], "G");
}

TEST(PlaylistImport, WatchPagesAndPlainAddresses) {
  std::string title;
  double seconds = -1;
  readVideoPage(tavonel::playout_test::kWatchPage, &title, &seconds);
  EXPECT_EQ(title, "Choir <live> at St Mary's");
  EXPECT_EQ(seconds, 312);
  // A null title pointer is allowed. The 312 left from the page before must be overwritten with 0,
  // so a page without a length cannot pass on an old one.
  readVideoPage("<html></html>", nullptr, &seconds);
  EXPECT_EQ(seconds, 0);

  struct Case {
    const char* address;
    const char* name;
    bool hls;
  };
  // The name is the last path part without query or fragment, and the ending is matched whatever
  // its case. An address ending in a slash has no last part, and a Windows path has no forward
  // slash, so both keep their full text as the name.
  const Case cases[] = {{"https://cdn.example/live/STREAM.M3U8", "STREAM.M3U8", true},
                        {"https://cdn.example/media/show.m3u8?v=2", "show.m3u8", true},
                        {"https://cdn.example/clips/a.mp4#t=3", "a.mp4", false},
                        {"https://cdn.example/folder/", "https://cdn.example/folder/", false},
                        {"C:\\clips\\a.mp4", "C:\\clips\\a.mp4", false}};
  for (const Case& c : cases) {
    const json item = playlistItemFromAddress(c.address);
    EXPECT_EQ(item["path"], c.address);
    EXPECT_EQ(item["name"], c.name) << c.address;
    EXPECT_EQ(item["duration"], 0);
    // An absent kind reads as "", so a plain file passes whether the key is missing or empty.
    EXPECT_EQ(item.value("kind", ""), c.hls ? "hls" : "") << c.address;
  }
}

TEST(PlaylistImport, ThePlaylistIdOfAnAddressAndThePagesItNames) {
  const std::string id34 = "PLabcdefghijklmnopqrstuvwxyz_-0123";
  ASSERT_EQ(id34.size(), 34u);
  // The id ends at "&" or "#". The nine-character id is refused, and so is the one followed by
  // %26: it is not shortened to the part before the percent sign. A list on another host gives
  // nothing either.
  const std::pair<std::string, std::string> cases[] = {
      {"https://www.youtube.com/watch?v=aaaaaaaaaa1&list=" + id34 + "&index=2", id34},
      {"https://www.youtube.com/playlist?list=" + id34, id34},
      {"https://youtu.be/aaaaaaaaaa1?list=" + id34 + "#t", id34},
      {"https://www.youtube.com/watch?v=x&list=PL3456789", ""},
      {"https://www.youtube.com/playlist?list=PL12345678%26x=1", ""},
      {"https://example.com/playlist?list=" + id34, ""},
  };
  for (const auto& [address, id] : cases) EXPECT_EQ(youtubePlaylistId(address), id) << address;

  // The underscore and the hyphen in the id must come through unescaped.
  EXPECT_EQ(playlistPageAddress("https://site", id34), "https://site/playlist?list=" + id34);
  // An id that did not come through youtubePlaylistId still cannot add a parameter or leave the path.
  EXPECT_EQ(playlistPageAddress("https://site", "PL1&v=2/../x y"), "https://site/playlist?list=PL1%26v%3D2%2F%2E%2E%2Fx%20y");
  // An unescaped "#" would start the fragment, and the site would be asked for "ab" alone.
  EXPECT_EQ(watchPageAddress("https://site", "ab#c"), "https://site/watch?v=ab%23c");
  // An empty name is replaced by one made from the id, and a negative length becomes 0.
  EXPECT_EQ(youtubeItem("zzzzzzzzzzz", "", -3)["name"], "YouTube zzzzzzzzzzz");
  EXPECT_EQ(youtubeItem("zzzzzzzzzzz", "", -3)["duration"], 0);
}

// A length over the limit becomes 0 and is not lowered to the limit: 2678400 stays, 2678401 reads
// as none. Both the single video page and the playlist scrape must agree on each text.
TEST(PlaylistImport, LengthsThatAreNoLengthReadAsNone) {
  // strtod reads "1e999" as infinity and "nan" as not a number; a length of centuries plays nothing.
  const std::pair<const char*, double> cases[] = {{"245", 245},  {"2678400", 2678400}, {"1e999", 0}, {"1e308", 0},
                                                  {"inf", 0},    {"nan", 0},           {"-5", 0},    {"2678401", 0}};
  for (const auto& [text, seconds] : cases) {
    // Starts at -1, which no case expects, so a reader that leaves the value untouched fails.
    double got = -1;
    readVideoPage(std::string(R"({"lengthSeconds":")") + text + "\"}", nullptr, &got);
    EXPECT_EQ(got, seconds) << text;
    // This entry has no badge, so its length can only come from lengthSeconds.
    const std::string lockup = std::string(R"({"lockupViewModel":{"contentId":"aaaaaaaaaa1","lengthSeconds":")") + text + "\"}}";
    const json items = scrapeYouTubePlaylist(lockup, nullptr);
    // A refused length must not cost the entry itself.
    ASSERT_EQ(items.size(), 1u) << text;
    EXPECT_EQ(items[0]["duration"], seconds) << text;
  }
  // Here the number arrives without any text being parsed, so the item builder has to apply the
  // limit itself.
  EXPECT_EQ(youtubeItem("zzzzzzzzzzz", "", 1e300)["duration"], 0);
}
