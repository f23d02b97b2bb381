// The real `tavonel` with its engine on a private Xvfb, playing Program out of a simulated card: the
// card's recording shows Program's colour and carries the master's tone, and an engine started again is
// asked for the card's size once more.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/session/project.h"
#include "app/window/tests/program_screen.h"
#include "sys/process.h"
#include "sys/section.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr size_t kFrameBytes = size_t(kW) * kH * 2;  // UYVY
constexpr uint32_t kHi50 = 0x48693530;

class ExternalOutputProgram : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {}; }
  void TearDown() override {
    ProgramScreen::TearDown();
    // A killed program leaves its section behind.
    sys::unlinkSection(section);
  }

  const std::string section = "tavonel-test-extout-" + std::to_string(::getpid());
};

// The middle of the newest whole frame of the card's recording (Y, U, V), false while none is whole.
bool newestMiddle(const fs::path& video, int yuv[3]) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(video, ec);
  if (ec || size < kFrameBytes) return false;
  const uintmax_t frame = size / kFrameBytes - 1;
  std::ifstream in(video, std::ios::binary);
  in.seekg(std::streamoff(frame * kFrameBytes + size_t(kH / 2) * kW * 2 + size_t(kW / 2) * 2));
  unsigned char p[4];
  if (!in.read(reinterpret_cast<char*>(p), 4)) return false;
  yuv[0] = p[1], yuv[1] = p[0], yuv[2] = p[2];
  return true;
}

// The engine the program started: its child named tavonel-engine (0 when there is none).
int engineOf(int program) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::ifstream in(e.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == program && state != 'Z' && stat.substr(open + 1, close - open - 1) == "tavonel-engine")
      return std::atoi(e.path().filename().c_str());
  }
  return 0;
}

}  // namespace

TEST_F(ExternalOutputProgram, ProgramAndItsToneLeaveThroughTheCardAndANewEngineIsToldItsSize) {
  // Program: a red picture with a 440 Hz tone.
  const fs::path clip = dir / "work" / "red.mkv";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=0xE02020:size=320x180:rate=25", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000", "-t", "120", "-c:v", "mpeg4", "-c:a", "pcm_s16le",
                      "-ac", "2", clip.string()}));
  const fs::path show = dir / "work" / "Red.tvn";
  tavonel::writeProjectFile(
      show,
      json{{"inputs", {{{"id", "in1"}, {"kind", "url"}, {"name", "Red"}, {"url", clip.string()}, {"file", true}}}},
           {"programIndex", 0},
           {"previewIndex", 0},
           {"mixer",
            {{"channels",
              {{{"id", "ain1"}, {"kind", "input"}, {"name", "Red"}, {"inputUid", "in1"}, {"pos", 0.3}, {"mute", false},
                {"afv", false}, {"buses", json::array()}, {"fx", nullptr}}}}}}},
      "3.0.2");
  const fs::path record = dir / "card";
  const fs::path cards = dir / "work" / "cards.json";
  std::ofstream(cards) << json{{"version", "16.1.0"},
                               {"cards",
                                {{{"name", "Sim Out"}, {"id", 4242}, {"playback", true}, {"modes", {"Hi50", "Hp25"}},
                                  {"record", record.string()}, {"recordEvery", 25}}}}}
                              .dump();
  std::ofstream(dir / "data" / "settings.json")
      << json{{"language", "en"}, {"systemCheck", false}, {"importedElectron", true}, {"tours", {{"off", true}}},
              {"decklink", {{"enabled", true}, {"device", 0}, {"mode", kHi50}, {"audio", true}, {"audioChannels", 2}}}}
             .dump();
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_LOG_COMMANDS", "1"},
                                  {"TAVONEL_DECKLINK_SIM", cards.string()},
                                  {"TAVONEL_DECKLINK_SHM", section},
                                  {"SDL_AUDIODRIVER", "dummy"}}));

  // The log masks the word after "key" wherever it stands, so the keying option reads "***" there.
  ASSERT_TRUE(waitForLog("[info] External output: playing through the DeckLink SDK (run --device 0 --mode " +
                         std::to_string(kHi50) + " --audio 1 --audio-channels 2 --key "))
      << log();
  EXPECT_EQ(count(" --shm " + section + " )\n"), 1u) << log();
  ASSERT_TRUE(waitForLog("[info] External output: Sim Out playing 1080i50 (UYVY, 2 sound channels, Desktop Video "
                         "16.1.0)\n"))
      << log();
  ASSERT_TRUE(waitForLog("[info] External output: on air, 1080i50 on Sim Out\n")) << log();
  ASSERT_TRUE(waitForLog("[info] External output: the engine sends Program at 1920x1080\n")) << log();
  // Program runs at 30, the card at 25.
  EXPECT_EQ(count("[warn] External output: The card plays 25 frames a second (1080i50) but Program runs at 30."), 1u)
      << log();

  // The card shows Program's red: BT.709 video levels of (224, 32, 32).
  int yuv[3] = {0, 0, 0};
  EXPECT_TRUE(waitUntil([&] {
    return newestMiddle(record.string() + ".video", yuv) && std::abs(yuv[0] - 78) < 12 &&
           std::abs(yuv[1] - 109) < 12 && std::abs(yuv[2] - 212) < 12;
  }))
      << "Y " << yuv[0] << " U " << yuv[1] << " V " << yuv[2];

  // And the master's tone: loud, with about 880 sign changes a second on the left.
  const fs::path audio = record.string() + ".audio";
  double rms = 0, crossingsPerSecond = 0;
  EXPECT_TRUE(waitUntil([&] {
    std::ifstream in(audio, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t frames = bytes.size() / 4;
    if (frames < 48000 * 2) return false;
    const int16_t* v = reinterpret_cast<const int16_t*>(bytes.data());
    // The last second.
    double sum = 0;
    int crossings = 0;
    for (size_t i = frames - 48000; i < frames; ++i) {
      sum += double(v[2 * i]) * v[2 * i];
      if ((v[2 * i] >= 0) != (v[2 * (i - 1)] >= 0)) ++crossings;
    }
    rms = std::sqrt(sum / 48000);
    crossingsPerSecond = crossings;
    return rms > 1000 && std::abs(crossingsPerSecond - 880) < 40;
  }))
      << "rms " << rms << " crossings " << crossingsPerSecond << "\n" << log();

  EXPECT_EQ(count("External output: the engine sends Program at"), 1u) << log();
  EXPECT_EQ(count("\"cmd\":\"decklink_program\",\"height\":1080,\"width\":1920"), 1u) << log();

  // A new engine is told the card's size again once it has answered.
  const int engine = engineOf(program->pid());
  ASSERT_NE(engine, 0);
  ASSERT_EQ(::kill(engine, SIGKILL), 0);
  EXPECT_TRUE(waitUntil([&] { return count("\"cmd\":\"decklink_program\",\"height\":1080,\"width\":1920") == 2; }))
      << log();
  // Its answer comes when the new engine has taken the command, which a busy machine makes a while.
  EXPECT_TRUE(waitUntil([&] { return count("External output: the engine sends Program at 1920x1080\n") == 2; })) << log();
  EXPECT_EQ(count("\"cmd\":\"decklink_program\",\"height\":1080,\"width\":1920"), 2u) << log();
  program->terminate();
  ASSERT_TRUE(program->waitFor(60s)) << log();
  EXPECT_EQ(program->exitCode(), 0);
  EXPECT_NE(log().find("[info] Tavonel native closing\n"), std::string::npos);
  // The section goes with the program.
  EXPECT_FALSE(fs::exists("/dev/shm/" + section));
}
