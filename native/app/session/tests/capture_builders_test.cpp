// A session read with the capture inputs' real argument builders: the arguments of its inputs, and
// the real ffmpeg opening them (media it makes itself) and every test graph the reader lets through.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/platform/capture/child_output.h"
#include "app/session/app_state.h"
#include "app/session/capture_builders.h"
#include "sys/process.h"
#include "sys/tests/temp_folder.h"

using nlohmann::json;

namespace {

// An empty result is what both tests below take as ffmpeg not being installed; they then skip
// instead of failing.
std::string ffmpeg() { return sys::findProgram("ffmpeg"); }

// Joins the shared options, the input arguments and the output arguments in that order, because
// ffmpeg applies an option to the next input or output named after it. "-nostdin" keeps it from
// reading the terminal, and "-loglevel error" leaves mainly the reason of a failure in the
// collected text.
tavonel::platform::ChildOutput runFfmpeg(std::vector<std::string> input, std::vector<std::string> output) {
  std::vector<std::string> argv{ffmpeg(), "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), input.begin(), input.end());
  argv.insert(argv.end(), output.begin(), output.end());
  return tavonel::platform::runChildCollect(argv, std::chrono::seconds(120));
}

TEST(SessionWithCaptureBuilders, InputsOfADocumentOpenInTheRealFfmpeg) {
  if (ffmpeg().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  systest::TempFolder tmp;
  // The space in the clip's name checks that a path travels as one argument, with no quoting
  // added.
  const std::string clip = (tmp / "clip one.mp4").string(), still = (tmp / "still.png").string();
  // Both generators run without end, so "-t 2", placed after the last input, limits the output and
  // lets ffmpeg finish.
  ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30", "-f", "lavfi", "-i", "sine", "-t", "2",
                       "-pix_fmt", "yuv420p"},
                      {clip})
                .exitCode,
            0);
  ASSERT_EQ(runFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x64"}, {"-frames:v", "1", still}).exitCode, 0);

  tavonel::AppState st;
  // The builders are set before the session is read, since the arguments checked below are there
  // as soon as loadSession returns.
  st.builders = tavonel::captureInputBuilders({":0", {}, {}});
  st.loadSession({{"inputs",
                   {{{"id", "a"}, {"kind", "url"}, {"file", true}, {"url", clip}, {"trimIn", 0.5}},
                    {{"id", "b"}, {"kind", "image"}, {"path", still}},
                    {{"id", "c"}, {"kind", "test"}, {"graph", "smptehdbars=s=320x180:r=25"}},
                    {{"id", "d"}, {"kind", "url"}, {"url", "https://cdn.example/show/Intro.MP4?sig=1"}}}}});

  const auto& file = st.inputs[0].ffmpegArgs;
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.front(), "-re");
  EXPECT_EQ(file.back(), "file:" + clip);
  EXPECT_NE(std::find(file.begin(), file.end(), "-ss"), file.end());
  EXPECT_EQ(st.inputs[1].ffmpegArgs.back(), "file:" + still);
  // The fourth input is declared as "url", but its address ends in ".MP4" before the query, so it
  // becomes a "file" input. Its address stays unchanged, without the "file:" prefix local paths
  // get.
  EXPECT_EQ(st.inputs[3].kind, "file");
  EXPECT_EQ(st.inputs[3].ffmpegArgs.back(), "https://cdn.example/show/Intro.MP4?sig=1");
  EXPECT_FALSE(st.inputs[3].mediaMissing);

  // The fourth input is left out, because opening it would need the network.
  for (size_t i : {0u, 1u, 2u}) {
    SCOPED_TRACE(st.inputs[i].id);
    EXPECT_FALSE(st.inputs[i].mediaMissing);
    const auto r = runFfmpeg(st.inputs[i].ffmpegArgs, {"-frames:v", "2", "-f", "null", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.text;
  }
}

TEST(SessionWithCaptureBuilders, EveryTestGraphLetThroughIsOneFfmpegAccepts) {
  if (ffmpeg().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  const char* graphs[] = {"testsrc",
                          "testsrc2=size=320x240:rate=30",
                          "smptebars=s=320x240:r=25:d=10",
                          "smptehdbars=s=320x180",
                          "rgbtestsrc=rate=30000/1001:size=64x64",
                          "yuvtestsrc=s=64x64",
                          "pal75bars=s=64x64",
                          "pal100bars=s=64x64",
                          "testsrc=decimals=2:s=64x64",
                          "testsrc2=alpha=128:s=64x64",
                          "color=red",
                          "color=c=#ff8800@0.5:s=64x64",
                          "color=c=0x00FF00:s=64x64:r=25",
                          "sine=440",
                          "sine=frequency=1000:sample_rate=48000:beep_factor=4",
                          "anullsrc=channel_layout=stereo:sample_rate=48000",
                          "anoisesrc=color=pink:amplitude=0.5:seed=7"};
  for (const char* g : graphs) {
    SCOPED_TRACE(g);
    tavonel::AppState st;
    // No builders are set here, so the arguments come from those an AppState starts with.
    st.loadSession({{"inputs", {{{"kind", "test"}, {"graph", g}}}}});
    // A refused graph ends the whole test here, before its arguments are used.
    ASSERT_TRUE(st.inputs[0].hasSource);
    // The run is limited by time and not by frames, as some of these graphs give only sound.
    const auto r = runFfmpeg(st.inputs[0].ffmpegArgs, {"-t", "0.2", "-f", "null", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.text;
  }
}

}  // namespace
