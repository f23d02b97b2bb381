// The encoders the program offers: only those ffmpeg lists and can open, the processor's last.
#include "app/services/recording/encoder_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "media_fixture.h"

using namespace tavonel::recording;
namespace fs = std::filesystem;

namespace {

// A stand-in ffmpeg: `-encoders` prints a listing of three H.264 encoders; an encode opens h264_qsv
// only, fails with h264_nvenc at once, and never ends with h264_amf (a driver that hangs).
std::string standInFfmpeg(const fs::path& folder) {
  const fs::path p = folder / "ffmpeg";
  std::ofstream(p) << R"(#!/bin/sh
case "$*" in
  *-encoders*) printf 'Encoders:\n V..... = Video\n ------\n V....D libx264  libx264 H.264\n'
               printf ' V....D h264_nvenc  NVIDIA NVENC H.264 encoder\n V..... h264_qsv  Quick Sync\n'
               printf ' V..... h264_amf  AMF\n A....D aac  AAC\n'; exit 0 ;;
  *"-c:v h264_qsv"*) exit 0 ;;
  *"-c:v h264_amf"*) exec sleep 30 ;;
  *) exit 1 ;;
esac
)";
  ::chmod(p.c_str(), 0755);
  return p.string();
}

}  // namespace

TEST(EncoderProbe, ReadsTheListingOfEncoders) {
  const std::string text =
      "Encoders:\n V..... = Video\n A..... = Audio\n ------\n"
      " V....D libx264              libx264 H.264 / AVC / MPEG-4 AVC\n"
      " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)\n"
      " A....D aac                  AAC (Advanced Audio Coding)\n\n";
  EXPECT_EQ(listedEncoders(text), (std::vector<std::string>{"libx264", "h264_nvenc", "aac"}));
  EXPECT_TRUE(listedEncoders("").empty());
  EXPECT_TRUE(listedEncoders("ffmpeg: not found\n").empty());  // the legend's own rows never count
}

TEST(EncoderProbe, OffersHardwareEncodersOnlyWhenTheyOpen) {
  const fs::path folder = recording_test::uniqueFolder("probe");
  const std::string ffmpeg = standInFfmpeg(folder);
  // The hanging encoder is given up at the limit, not waited for.
  EXPECT_EQ(probeEncoders(ffmpeg, 4000), (std::vector<std::string>{"h264_qsv", "libx264"}));
  // Nothing to run: the processor's encoder is still what everything falls back on.
  EXPECT_EQ(probeEncoders((folder / "missing").string(), 1500), std::vector<std::string>{"libx264"});
  fs::remove_all(folder);
}

TEST(EncoderProbe, TheBuildsFfmpegOffersOnlyEncodersThatEncode) {
  const std::vector<std::string> found = probeEncoders("ffmpeg");
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.back(), "libx264");
  EXPECT_TRUE(encoderOpens("ffmpeg", "libx264"));
  // Windows' and macOS's system encoders are never in a Linux build, and a listed hardware encoder
  // whose device is missing (no graphics card here) is left out.
  EXPECT_EQ(std::count(found.begin(), found.end(), "h264_mf"), 0);
  EXPECT_EQ(std::count(found.begin(), found.end(), "h264_videotoolbox"), 0);
  for (const std::string& e : found) EXPECT_TRUE(encoderOpens("ffmpeg", e)) << e;
  EXPECT_FALSE(encoderOpens("ffmpeg", "h264_mf"));
}
