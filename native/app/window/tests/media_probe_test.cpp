/*
 * Checks mediaDuration and shellThumbnail against media that ffmpeg generates during the run, so
 * the expected lengths, sizes and pixels follow from the arguments passed to it. The fixture skips
 * a test when ffmpeg can't be found. Otherwise the test encodes its inputs into a temp folder
 * through make() and hands the resulting paths to the probe functions.
 */
#include "app/window/media_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "sys/process.h"
#include "sys/tests/temp_folder.h"

namespace fs = std::filesystem;
namespace pk = tavonel::platform;

namespace {

class MediaProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sys::findProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  }
  // Runs ffmpeg on a lavfi source into `name` below the temp folder.
  fs::path make(const std::string& name, const std::vector<std::string>& input, const std::vector<std::string>& out) {
    std::vector<std::string> argv{sys::findProgram("ffmpeg"), "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), input.begin(), input.end());
    argv.insert(argv.end(), out.begin(), out.end());
    // ffmpeg applies options to the file that follows them, so the output path has to come last.
    argv.push_back((dir / name).string());
    auto c = sys::spawn(argv);
    // EXPECT rather than ASSERT, because fatal assertions need a function returning void; hence
    // the separate check before c is dereferenced.
    EXPECT_TRUE(c) << c.error;
    if (c) {
      (*c)->wait();
      EXPECT_EQ((*c)->exitCode(), 0) << name;
    }
    return dir / name;
  }
  systest::TempFolder folder{"tv-media"};
  // Initialized from folder, so it must stay declared after it.
  fs::path dir = folder.path;
};

}  // namespace

TEST_F(MediaProbe, LengthsOfVideoAndSound) {
  auto clip = make("clip one.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=2"}, {"-pix_fmt", "yuv420p"});
  auto tone = make("tone.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1.5"}, {});
  EXPECT_NEAR(pk::mediaDuration(clip.string()), 2.0, 0.1);
  EXPECT_NEAR(pk::mediaDuration(tone.string()), 1.5, 0.1);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // probe reads it.
  std::ofstream(dir / "junk.mp4") << "not a media file at all";
  EXPECT_EQ(pk::mediaDuration((dir / "junk.mp4").string()), 0);
  EXPECT_EQ(pk::mediaDuration((dir / "missing.mp4").string()), 0);
  // Only local files are read: a URL is no file name.
  EXPECT_EQ(pk::mediaDuration("http://127.0.0.1:9/clip.mp4"), 0);
}

TEST_F(MediaProbe, ThumbnailsFitTheSizeAndKeepTheShape) {
  auto clip = make("clip.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=1"}, {"-pix_fmt", "yuv420p"});
  std::vector<std::uint8_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(pk::shellThumbnail(clip.string(), 64, px, w, h));
  EXPECT_EQ(w, 64);
  // 320x240 scaled to a width of 64 gives 240 * 64 / 320 = 48.
  EXPECT_EQ(h, 48);
  ASSERT_EQ(px.size(), 64u * 48u * 4u);
  for (size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 255);

  // A picture with alpha keeps it; an opaque one comes back fully opaque.
  auto glass = make("glass.png", {"-f", "lavfi", "-i", "color=c=red@0.5:s=40x80,format=rgba"}, {"-frames:v", "1"});
  ASSERT_TRUE(pk::shellThumbnail(glass.string(), 256, px, w, h));
  EXPECT_EQ(w, 40);  // never made larger
  EXPECT_EQ(h, 80);
  // Alpha 0.5 is about 128 of 255. Red above 200 shows that the colour isn't premultiplied, which
  // would bring it down to about 128 too.
  EXPECT_NEAR(px[3], 128, 2);
  EXPECT_GT(px[0], 200);

  auto tone = make("tone.wav", {"-f", "lavfi", "-i", "sine=duration=0.5"}, {});
  EXPECT_FALSE(pk::shellThumbnail(tone.string(), 64, px, w, h));  // nothing to see
  EXPECT_FALSE(pk::shellThumbnail((dir / "missing.png").string(), 64, px, w, h));
}
