// Live captions on one minute of speech, in processor time, beside pocketsphinx_continuous (the recogniser's
// own program) on the same sound from the same run and cores:
//
//   bench_captions [--rounds N]
//
// espeak-ng reads a news bulletin; its first 60 s, with 2 s of silence after them, go to the program's live
// captions as the mixer's 48 kHz stereo float, 10 ms at a time, as fast as the recogniser takes them (never
// so fast that a chunk is dropped), and to the peer as the 16 kHz WAV of what the captions' intake makes of
// that sound, so both recognise the very same samples. Ours counts everything the program spends: the
// intake's filters on the feeding thread and the engine thread. Rounds alternate
// peer and ours; medians are printed, and the ratio of each round (the machine's load changes less
// within a round than across the run).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/services/speech/speech.h"
#include "bench_cpu.h"
#include "sys/process.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

const char* kBulletin =
    "Good evening and welcome to the show. Tonight we look at the weather across the country, the markets at "
    "the close of trading, and the football results from the weekend. The rain that fell this morning in the "
    "north will move east during the afternoon, and the evening should be dry and clear in most places. In the "
    "city the council has approved a new plan for the river bank, with a park, a cycle path and a small market "
    "that will open on Saturdays. The markets closed higher today. Shares in energy companies rose after the "
    "price of oil went up for the third day in a row. At the stadium the home team won by two goals to one, "
    "with the winning goal coming in the last minute of the match. Our next guest has written a book about the "
    "history of radio and television, and she joins us in the studio now. Thank you for being here. Tell us "
    "how you first became interested in the story of broadcasting. After the break we will have music from the "
    "orchestra, and a look at what is on at the cinema this week. Stay with us. We will be right back after "
    "these messages.";

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The program's live captions on the sound: its processor time, or a negative number when they never
// listened.
double ours(const std::string& folder, const std::vector<float>& sound, size_t* said) {
  tavonel::LiveCaptions captions(sys::exeFolder() + "/speech", folder + "/models", "", "captions");
  const double before = bench::cpuSeconds();
  captions.setEnabled(true);
  for (auto until = steady_clock::now() + seconds(60);
       captions.currentState() != tavonel::CaptionState::Listening && steady_clock::now() < until;)
    std::this_thread::sleep_for(milliseconds(5));
  if (captions.currentState() != tavonel::CaptionState::Listening) {
    std::fprintf(stderr, "captions: %s\n", captions.statusText().c_str());
    return -1;
  }
  constexpr size_t kBlock = 480 * 2;  // 10 ms of stereo
  for (size_t at = 0; at < sound.size(); at += kBlock) {
    while (captions.queuedChunks() >= 2) std::this_thread::sleep_for(milliseconds(20));
    captions.feedAudio(sound.data() + at, std::min(kBlock, sound.size() - at));
    for (auto& r : captions.takeResults()) *said += r.final;
  }
  while (captions.queuedChunks() > 0) std::this_thread::sleep_for(milliseconds(20));
  captions.setEnabled(false);  // joins the engine thread once it has finished its last chunk
  for (auto& r : captions.takeResults()) *said += r.final;
  return bench::cpuSeconds() - before;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 2;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[++i]));
  if (!run("command -v pocketsphinx_continuous >/dev/null && command -v espeak-ng >/dev/null && command -v ffmpeg >/dev/null")) {
    std::printf("pocketsphinx_continuous, espeak-ng or ffmpeg is not installed: nothing to compare\n");
    return 0;
  }
  std::string tmpl = (fs::temp_directory_path() / "tvn-bench-captions-XXXXXX").string();
  const std::string dir = mkdtemp(tmpl.data());
  // The model as the program unpacks it, naming the files of Debian's US English model where they are.
  const std::string am = "/usr/share/pocketsphinx/model/en-us";
  fs::create_directories(dir + "/models/" + tavonel::speech::kVoskModelFolder + "/conf");
  std::ofstream(dir + "/models/" + tavonel::speech::kVoskModelFolder + "/conf/model.conf")
      << "-hmm " << am << "/en-us\n-lm " << am << "/en-us.lm.bin\n-dict " << am << "/cmudict-en-us.dict\n";
  std::ofstream(dir + "/bulletin.txt") << kBulletin;
  const std::string trim = "-af atrim=0:60,apad=pad_dur=2";
  if (!run("espeak-ng -v en-us -s 165 -f " + dir + "/bulletin.txt -w " + dir + "/said.wav") ||
      !run("ffmpeg -hide_banner -loglevel error -i " + dir + "/said.wav " + trim + " -ar 48000 -ac 2 -f f32le " + dir +
           "/said48.raw")) {
    std::fprintf(stderr, "the speech could not be made\n");
    return 1;
  }
  std::ifstream raw(dir + "/said48.raw", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  std::vector<float> sound(bytes.size() / sizeof(float));
  std::memcpy(sound.data(), bytes.data(), sound.size() * sizeof(float));
  const double seconds = static_cast<double>(sound.size()) / 2 / 48000;
  // The intake's 16 kHz sound as a WAV for the peer, and what the intake alone costs.
  std::vector<std::vector<int16_t>> chunks;
  const double intake0 = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  tavonel::CaptionIntake intake;
  for (size_t at = 0; at < sound.size(); at += 960) intake.push(sound.data() + at, std::min<size_t>(960, sound.size() - at), chunks);
  const double intakeCpu = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - intake0;
  {
    uint32_t samples = 0;
    for (auto& c : chunks) samples += static_cast<uint32_t>(c.size());
    auto le32 = [](std::ofstream& o, uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](std::ofstream& o, uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
    std::ofstream wav(dir + "/said16.wav", std::ios::binary);
    wav.write("RIFF", 4);
    le32(wav, 36 + samples * 2);
    wav.write("WAVEfmt ", 8);
    le32(wav, 16);
    le16(wav, 1);
    le16(wav, 1);
    le32(wav, 16000);
    le32(wav, 32000);
    le16(wav, 2);
    le16(wav, 16);
    wav.write("data", 4);
    le32(wav, samples * 2);
    for (auto& c : chunks) wav.write(reinterpret_cast<const char*>(c.data()), static_cast<std::streamsize>(c.size() * 2));
  }

  std::vector<double> peer, mine;
  size_t said = 0;
  for (int r = 0; r < rounds; ++r) {
    const double before = bench::childrenCpuSeconds();
    if (!run("pocketsphinx_continuous -infile " + dir + "/said16.wav -logfn /dev/null > /dev/null")) {
      std::fprintf(stderr, "pocketsphinx_continuous failed\n");
      return 1;
    }
    peer.push_back(bench::childrenCpuSeconds() - before);
    said = 0;
    const double t = ours(dir, sound, &said);
    if (t < 0) return 1;
    mine.push_back(t);
  }
  fs::remove_all(dir);
  std::printf("live captions on %.0f s of espeak-ng speech (60 s of it spoken), %d rounds, load %.1f\n", seconds, rounds,
              bench::loadAverage());
  std::printf("  the intake's filters alone %5.2f s CPU (part of ours)\n", intakeCpu);
  std::printf("  pocketsphinx_continuous   %6.2f s CPU (", median(peer));
  for (double v : peer) std::printf(" %.2f", v);
  std::printf(" )\n  live captions             %6.2f s CPU (", median(mine));
  for (double v : mine) std::printf(" %.2f", v);
  std::vector<double> ratios;
  for (size_t r = 0; r < peer.size(); ++r) ratios.push_back(mine[r] / std::max(peer[r], 1e-9));
  std::printf(" ), %zu lines recognised\n  ours / peer               %6.2f, round by round (", said,
              median(mine) / std::max(median(peer), 1e-9));
  for (double v : ratios) std::printf(" %.2f", v);
  std::printf(" ), median %.2f (goal 1.05 or less)\n", median(ratios));
  return 0;
}
