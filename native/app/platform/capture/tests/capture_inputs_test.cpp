// What the engine opens for a capture's "format" event: the argument vectors and log lines of the
// event's forms, and the real ffmpeg reading pictures and sound out of capture pipes with them.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "app/platform/capture/capture_inputs.h"
#include "app/platform/capture/tests/test_util.h"
#include "sys/capture_pipes.h"

using namespace tavonel::platform;
using nlohmann::json;
using Args = std::vector<std::string>;

namespace {

TEST(CaptureInputs, ArgumentsOfEachEventForm) {
  // The prefix stops inside the quoted format_opts, so each picture case adds the size, pixel
  // format and rate and closes the quote itself.
  const std::string p = "movie=filename=//./pipe/v:f=rawvideo:format_opts='video_size=";
  struct Case {
    json event;
    Args args;
    std::string text;
  } cases[] = {
      {{{"width", 1920}, {"height", 1080}, {"fpsN", 30000}, {"fpsD", 1001}, {"pixelFormat", "uyvy422"},
        {"videoPipe", "\\\\.\\pipe\\v"}, {"audioPipe", "\\\\.\\pipe\\a"}, {"mode", "1080p29.97"}},
       {"-f", "lavfi", "-i",
        p + "1920x1080\\:pixel_format=uyvy422\\:framerate=30000/1001'[out0];amovie=filename=//./pipe/a:f=s16le:"
            "format_opts='sample_rate=48000\\:ch_layout=stereo'[out1]"},
       "1080p29.97 1920x1080 29.97 fps, uyvy422, embedded sound"},
      {{{"width", 640}, {"height", 480}, {"fpsN", 25}, {"fpsD", 0}, {"pixelFormat", "yuv422p10"}, {"videoPipe", "\\\\.\\pipe\\v"},
        {"audioPipe", nullptr}, {"interlaced", true}},
       {"-f", "lavfi", "-i", p + "640x480\\:pixel_format=uyvy422\\:framerate=25/1'[out0]"},
       "640x480 0.00 fps interlaced, yuv422p10"},
      {{{"width", 2}, {"height", 2}, {"fpsN", 30}, {"pixelFormat", "nv12"}, {"videoPipe", "\\\\.\\pipe\\v"}},
       {"-f", "lavfi", "-i", p + "2x2\\:pixel_format=nv12\\:framerate=30/1'[out0]"},
       "2x2 30.00 fps, nv12"},
      {{{"audioPipe", "/run/a"}, {"mode", "NDI audio"}, {"audioOnly", true}},
       {"-f", "s16le", "-ar", "48000", "-ac", "2", "-i", "/run/a"},
       "NDI audio, sound only"},
      {{{"audioPipe", "/run/a"}}, {"-f", "s16le", "-ar", "48000", "-ac", "2", "-i", "/run/a"}, "sound, sound only"},
      {json::array({1, 2}),
       {"-f", "lavfi", "-i", "movie=filename=:f=rawvideo:format_opts='video_size=0x0\\:pixel_format=uyvy422\\:framerate=0/1'[out0]"},
       "0x0 0.00 fps, uyvy422"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event.dump());
    EXPECT_EQ(decklinkPipeInputArgs(c.event), c.args);
    EXPECT_EQ(captureFormatText(c.event), c.text);
  }
}

// Characters that don't fit are dropped, not replaced; an id with nothing left becomes "in", and a
// token is cut at 40 characters.
TEST(CaptureInputs, PipeNameTokens) {
  // An input's id as it stands in a pipe's name.
  const std::pair<std::string, std::string> tokens[] = {{"s12", "s12"}, {"cam 1/\xce\xb1", "cam1"}, {"../..", "in"},
                                                        {"   ", "in"},    {"a-b_c", "a-b_c"},
                                                        {std::string(50, 'q'), std::string(40, 'q')}};
  for (const auto& [id, token] : tokens) EXPECT_EQ(pipeNameToken(id), token) << id;
  // Backslash is an escape character in ffmpeg's filter strings, so the path goes in with forward
  // slashes.
  EXPECT_EQ(filterPipePath("\\\\.\\pipe\\x"), "//./pipe/x");
}

// The real ffmpeg reads NV12 pictures and a sound block out of two capture pipes with the arguments.
TEST(CaptureInputs, FfmpegReadsPicturesAndSoundFromThePipes) {
  if (captest::ffmpeg().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  sys::CapturePipe video, sound;
  ASSERT_TRUE(video.open(sys::capturePipePath(sys::PipeProducer::Card, "in1", 1, sys::PipeStream::Video), 3));
  ASSERT_TRUE(sound.open(sys::capturePipePath(sys::PipeProducer::Card, "in1", 1, sys::PipeStream::Audio), 200));
  const json event = {{"width", 64}, {"height", 36}, {"fpsN", 25}, {"fpsD", 1}, {"pixelFormat", "nv12"},
                      {"videoPipe", video.path()}, {"audioPipe", sound.path()}};
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    // The rounds bound the feeder at roughly 40 s if nobody sets `done`.
    for (int i = 0; i < 2000 && !done; ++i) {
      // NV12 takes 12 bits a pixel: 64 * 36 = 2304 bytes of luma and 1152 of chroma, 3456 in all.
      video.push(std::string(64 * 36 * 3 / 2, static_cast<char>(100)));
      // 1920 stereo 16-bit samples are 40 ms at 48 kHz, the length of one picture at 25 fps.
      sound.push(std::string(1920 * 4, '\0'));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const ChildOutput run = captest::runTwoFrames(decklinkPipeInputArgs(event));
  // Set before the join, which would otherwise wait out the remaining rounds. The pipes close only
  // after it, as the feeder pushes into both.
  done = true;
  feeder.join();
  video.close();
  sound.close();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.text;
}

}  // namespace
