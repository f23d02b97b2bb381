// A microphone the add-input page offers against a sound server of the test's own: the mixer's capture
// of that very name finds the device and carries its sound. The page's list and the capture read two
// different listings of the server (ffmpeg's and the sound layer's), so a name taken from the wrong
// column of one is never found by the other.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/platform/audio/audio_io.h"
#include "app/platform/capture/capture_sources.h"
#include "sys/tests/private_sound_server.h"

using namespace std::chrono_literals;
using namespace tavonel::platform;

TEST(Microphones, TheMixerCapturesAMicrophoneByTheNameTheListOffers) {
  systest::TempFolder dir("tv-mic");
  systest::ScopedEnv env{"SDL_AUDIODRIVER", "TAVONEL_SOUND_SIM", "TAVONEL_FAKE_DEVICES"};
  unsetenv("TAVONEL_SOUND_SIM");
  unsetenv("TAVONEL_FAKE_DEVICES");
  // The source's name and its description differ, as a sound card's do ("alsa_input.usb-..." / "USB Mic").
  systest::PrivateSoundServer server(
      dir, "load-module module-sine-source source_name=alsa_input.desk frequency=440 rate=48000 "
           "source_properties=device.description=Desk_Mic\n");
  std::string why;
  if (!server.start(&why)) GTEST_SKIP() << why;
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);

  const std::vector<std::string> listed = listAudioInputs("ffmpeg");
  ASSERT_EQ(listed, std::vector<std::string>{"Desk_Mic"});

  AudioIo io;
  io.setSourceGains({{"ch:mic", 1.0f}}, 1.0f);
  io.setCaptureChannels({{"ch:mic", listed.front(), false}});
  std::vector<float> out;
  EXPECT_TRUE(systest::waitFor([&] {
    io.mixCycle(480, out);
    std::this_thread::sleep_for(10ms);
    float l = 0, r = 0;
    io.inputLevels("ch:mic", l, r);
    return io.captureStatus("ch:mic").empty() && l > 0.05f;
  })) << io.captureStatus("ch:mic");
  io.setCaptureChannels({});
}
