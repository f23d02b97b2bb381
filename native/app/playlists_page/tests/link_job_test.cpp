// The link row's reader against a fake video site on 127.0.0.1: a playlist address adds its videos
// under the page's title, a video address one clip (named by its id when the watch page fails), a
// stream address one HLS clip; a 404, an oversized page and a redirect away from the web add nothing
// and say why; one job at a time, taken up by the page on a later frame without waiting for it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/net/tests/local_server.h"
#include "app/playlists_page/link_job.h"
#include "app/playlists_page/page_model.h"
#include "app/services/playout/tests/youtube_pages.h"
#include "app/session/app_state.h"

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::ui::playlists;
using net::test::Answer;
using net::test::LocalServer;
using net::test::Seen;
using namespace std::chrono_literals;

namespace {

const std::string kList = "PLsunday_friends-2024";

struct LinkJob : ::testing::Test {
  std::atomic<int> delayMs{0};
  LocalServer site{[this](const Seen& s) {
    Answer a;
    a.delayMs = delayMs.load();
    if (s.target == "/playlist?list=" + kList) a.body = playout_test::kPlaylistPage;
    else if (s.target == "/watch?v=vvvvvvvvvvv") a.body = playout_test::kWatchPage;
    else if (s.target == "/playlist?list=PLmissing404") a.status = 404, a.body = "gone";
    else if (s.target == "/playlist?list=PLhugehugehuge") a.body = std::string((8u << 20) + 10, 'x');
    else if (s.target == "/playlist?list=PLemptyemptyempty") a.body = "<html><head></head></html>";
    else if (s.target == "/playlist?list=PLawayawayaway") a.status = 302, a.headers = {"Location: file:///etc/passwd"};
    else a.status = 404;
    return a;
  }};
  AppState app;
  PlaylistsPage page;
  int changes = 0;
  void SetUp() override {
    ::setenv("TAVONEL_BASE_YOUTUBE", site.base().c_str(), 1);
    app.setup = {{"playlists", json::array({{{"id", "p1"}, {"name", "Sunday"}, {"items", json::array()}}})}};
    page.selectedPlaylistId = "p1";
  }
  void TearDown() override { ::unsetenv("TAVONEL_BASE_YOUTUBE"); }
  json& items() { return app.setup["playlists"][0]["items"]; }
  // Frames of the page until the job is taken up.
  bool runJob(const std::string& link) {
    if (!startLinkJob(page, app, "p1", link)) return false;
    for (int i = 0; i < 3000 && page.linkJob; ++i) {
      takeLinkJob(page, app, [this] { ++changes; });
      if (page.linkJob) std::this_thread::sleep_for(10ms);
    }
    return !page.linkJob;
  }
};

}  // namespace

TEST_F(LinkJob, APlaylistAddressAddsItsVideosUnderThePagesTitle) {
  ASSERT_TRUE(runJob("  https://www.youtube.com/watch?v=aaaaaaaaaa1&list=" + kList + "\t\r\n"));
  ASSERT_EQ(items().size(), 4u) << items().dump(1);
  EXPECT_EQ(items()[0]["name"], "Opening & Welcome");
  EXPECT_EQ(items()[0]["kind"], "youtube");
  EXPECT_EQ(items()[0]["duration"], 245.0);
  EXPECT_EQ(items()[0]["after"], "next") << "entries become full clip items";
  EXPECT_EQ(page.selectedClipId, items()[0]["id"]);
  EXPECT_EQ(changes, 1);
  ASSERT_FALSE(app.notices.empty());
  EXPECT_EQ(app.notices.back().title, "Added 4 videos from \"Sunday & Friends '24\"");
  EXPECT_EQ(app.notices.back().level, 0);
  const auto seen = site.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].head.find("Mozilla/5.0"), std::string::npos) << "asked as a desktop browser";
}

TEST_F(LinkJob, AVideoAddressAddsOneClipAndAStreamAddressAnHlsClip) {
  ASSERT_TRUE(runJob("https://youtu.be/vvvvvvvvvvv"));
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(items()[0]["name"], "Choir <live> at St Mary's");
  EXPECT_EQ(items()[0]["duration"], 312.0);
  EXPECT_EQ(app.notices.back().title, "Added \"Choir <live> at St Mary's\"");

  // The watch page fails: the video is still added, named by its id, with no length.
  ASSERT_TRUE(runJob("https://www.youtube.com/watch?v=wwwwwwwwwww"));
  ASSERT_EQ(items().size(), 2u);
  EXPECT_EQ(items()[1]["name"], "YouTube wwwwwwwwwww");
  EXPECT_EQ(items()[1]["duration"], 0);

  ASSERT_TRUE(runJob("https://cdn.example/live/Main.M3U8"));
  ASSERT_EQ(items().size(), 3u);
  EXPECT_EQ(items()[2]["kind"], "hls");
  EXPECT_EQ(items()[2]["name"], "Main.M3U8");
  EXPECT_EQ(site.seen().size(), 2u) << "a stream address is not fetched";
}

TEST_F(LinkJob, FailedPagesAddNothingAndSayWhy) {
  const std::pair<std::string, std::string> cases[] = {
      {"PLmissing404", "YouTube did not answer: The server answered 404."},
      {"PLhugehugehuge", "YouTube did not answer: The data is larger than 8 MiB."},
      {"PLawayawayaway", "YouTube did not answer: The server answered 302."},
      {"PLemptyemptyempty", "YouTube shows no videos in this playlist (it may be private, empty, or a Mix)."},
  };
  for (const auto& [list, error] : cases) {
    ASSERT_TRUE(runJob("https://www.youtube.com/playlist?list=" + list)) << list;
    EXPECT_TRUE(items().empty()) << list;
    ASSERT_FALSE(app.notices.empty());
    EXPECT_EQ(app.notices.back().title, error);
    EXPECT_EQ(app.notices.back().level, 2);
  }
  EXPECT_EQ(changes, 0);
}

TEST_F(LinkJob, OneJobAtATimeAndTheFrameNeverWaitsForIt) {
  startLinkJob(page, app, "p1", "www.example.com/clip.mp4");
  EXPECT_FALSE(page.linkJob);
  ASSERT_EQ(app.notices.size(), 1u);
  EXPECT_EQ(app.notices.back().title, "Enter a full web address (https://…)");

  delayMs = 1500;
  ASSERT_TRUE(startLinkJob(page, app, "p1", "https://www.youtube.com/playlist?list=" + kList));
  EXPECT_FALSE(startLinkJob(page, app, "p1", "https://cdn.example/a.mp4")) << "a second link waits";
  const auto before = std::chrono::steady_clock::now();
  takeLinkJob(page, app, [this] { ++changes; });
  EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms) << "the page's frame does not wait for the worker";
  EXPECT_TRUE(page.linkJob);
  // The playlist is deleted while its link is read: the result goes nowhere, without a word.
  app.setup["playlists"] = json::array();
  for (int i = 0; i < 3000 && page.linkJob; ++i) {
    takeLinkJob(page, app, [this] { ++changes; });
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(page.linkJob);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(app.notices.size(), 1u);
}
