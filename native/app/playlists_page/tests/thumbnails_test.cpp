// Clip pictures: a real ffmpeg grab of a generated clip fitted into 320 pixels, an unreadable file,
// and the cache around the background thread: each path is asked for once (a failure stays the
// placeholder), clips of one path share a picture, web streams are never fetched, and a frame takes up
// one local picture or two downloaded ones.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"
#include "app/playlists_page/page_model.h"
#include "app/playlists_page/thumbnails.h"
#include "app/session/app_state.h"
#include "sys/tests/temp_folder.h"
#include "app/window/media_probe.h"

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::ui;
using namespace tavonel::ui::playlists;
using namespace std::chrono_literals;

TEST(ClipThumbnail, FfmpegGrabsOneFrameFittedInto320Pixels) {
  systest::TempFolder tmp;
  const std::string clip = (tmp / "-red clip.mp4").string();
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i color=c=0xff0000:size=640x360:rate=25 -t 1 -pix_fmt yuv420p 'file:" +
                          clip + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ThumbnailPixels px;
  ASSERT_TRUE(grabVideoFrame(clip, px));
  EXPECT_EQ(px.width, 320);
  EXPECT_EQ(px.height, 180);
  ASSERT_EQ(px.rgba.size(), 320u * 180 * 4);
  const size_t mid = (90 * 320 + 160) * 4;
  EXPECT_GT(px.rgba[mid], 200);
  EXPECT_LT(px.rgba[mid + 1], 60);

  systest::writeFile(tmp / "notes.mp4", "not a video at all");
  ThumbnailPixels none;
  EXPECT_FALSE(grabVideoFrame((tmp / "notes.mp4").string(), none));
  EXPECT_FALSE(grabVideoFrame((tmp / "missing.mp4").string(), none));
}

namespace {

struct Cache : ::testing::Test {
  AppState app;
  PageContext ctx{.app = app};
  PlaylistsPage page;
  std::atomic<int> grabs{0}, downloads{0};
  int uploads = 0;
  void SetUp() override {
    ClipThumbnails& t = *page.thumbnails;
    t.grab = [this](const std::string& path, ThumbnailPixels& out) {
      ++grabs;
      if (path.find("bad") != std::string::npos) return false;
      out.width = 4, out.height = 2, out.rgba.assign(32, 255);
      return true;
    };
    t.download = [this](const std::string& id, ThumbnailPixels& out) {
      ++downloads;
      out.width = 8, out.height = 4, out.rgba.assign(8 * 4 * 4, id == "aaaaaaaaaa1" ? 1 : 2);
      return true;
    };
    t.upload = [this](const uint8_t*, int, int) { return static_cast<uint64_t>(++uploads); };
  }
  // One drawing of the page: the budget starts again.
  const ThumbnailEntry* frame(const std::string& path) {
    page.thumbnailBudget = 0;
    return clipThumbnailTexture(page, ctx, path);
  }
  // Frames until the path has a picture (or the time is up).
  const ThumbnailEntry* until(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
      if (const ThumbnailEntry* e = frame(path)) return e;
      std::this_thread::sleep_for(10ms);
    }
    return nullptr;
  }
  void settle() {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard<std::mutex> hold(page.thumbnails->shared->lock);
        if (!page.thumbnails->shared->running) return;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
};

}  // namespace

TEST_F(Cache, EachPathIsAskedForOnceAndAFailureStaysThePlaceholder) {
  const ThumbnailEntry* a = until("/m/a.mp4");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->width, 4);
  EXPECT_EQ(frame("/m/a.mp4"), a) << "one entry per path, kept";
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(frame("/m/bad.mp4"), nullptr);
    std::this_thread::sleep_for(5ms);
  }
  settle();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(frame("/m/bad.mp4"), nullptr);
  EXPECT_EQ(grabs.load(), 2) << "the failed file was asked for once";
  EXPECT_EQ(uploads, 1);

  // Web streams and other web files are never fetched; a video-site link is downloaded once.
  EXPECT_EQ(frame("https://cdn.example/live/main.m3u8"), nullptr);
  EXPECT_EQ(frame("https://cdn.example/clip.mp4"), nullptr);
  const ThumbnailEntry* yt = until("https://www.youtube.com/watch?v=aaaaaaaaaa1");
  ASSERT_NE(yt, nullptr);
  EXPECT_EQ(yt->width, 8);
  EXPECT_EQ(downloads.load(), 1);
  EXPECT_EQ(grabs.load(), 2);
}

TEST_F(Cache, AFrameTakesUpOneLocalPictureOrTwoDownloadedOnes) {
  const std::vector<std::string> local = {"/m/1.mp4", "/m/2.mp4", "/m/3.mp4"};
  for (const std::string& p : local) frame(p);
  settle();
  // One drawing of the page asking for each of `paths`: how many it gets.
  auto drawing = [&](const std::vector<std::string>& paths) {
    page.thumbnailBudget = 0;
    int got = 0;
    for (const std::string& p : paths) got += clipThumbnailTexture(page, ctx, p) != nullptr;
    return got;
  };
  // All three are made; each drawing of the page uploads one.
  EXPECT_EQ(drawing(local), 1);
  drawing(local);
  EXPECT_EQ(uploads, 2);

  const std::vector<std::string> web = {"https://youtu.be/bbbbbbbbbb1", "https://youtu.be/bbbbbbbbbb2",
                                        "https://youtu.be/bbbbbbbbbb3"};
  for (const std::string& p : web) frame(p);
  settle();
  EXPECT_EQ(drawing(web), 2);
  // A local picture waits while downloaded ones used the frame.
  page.thumbnailBudget = 1;
  EXPECT_EQ(clipThumbnailTexture(page, ctx, "/m/3.mp4"), nullptr);
}
