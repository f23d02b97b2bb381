// The other programs' sound from a real sound server of the test's own: a player outside our process
// tree is heard, one inside it is not, streams that start, move and end are followed, and a server
// that is missing or goes away is told apart.
#include "sys/sound_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "sys/tests/private_sound_server.h"

using namespace std::chrono_literals;
namespace ss = sys::sound_server;

namespace {

// Collects what the capture mixes.
struct Listener {
  ss::OthersCapture& cap;
  std::vector<float> heard;
  std::string gone;
  void pump() {
    cap.wait(20ms);
    gone = cap.take(heard);
  }
  // Waits until the last 0.25 s heard hold `hz` at an amplitude above `level`.
  bool hears(double hz, double level = 0.3) {
    return systest::waitFor([&] {
      pump();
      const size_t frames = heard.size() / 2;
      return frames >= 12000 && systest::toneLevel(heard, hz, frames - 12000, 12000) > level;
    });
  }
  // Gathers 0.5 s more and gives the amplitude of each frequency in it.
  std::vector<double> levels(std::initializer_list<double> hz) {
    const size_t from = heard.size() / 2;
    EXPECT_TRUE(systest::waitFor([&] {
      pump();
      return heard.size() / 2 >= from + 24000;
    }));
    std::vector<double> out;
    for (double f : hz) out.push_back(systest::toneLevel(heard, f, from, 24000));
    return out;
  }
};

std::vector<ss::PlaybackStream> captured(const ss::OthersCapture& cap) {
  auto all = cap.streams();
  std::erase_if(all, [](const ss::PlaybackStream& s) { return !s.captured; });
  return all;
}

}  // namespace

TEST(SoundServer, ProcessTreeFollowsParentLinks) {
  // A child of ours that starts a grandchild and tells its id.
  sys::SpawnOptions o;
  o.out = sys::Stdio::Pipe;
  auto child = sys::spawn({"/bin/sh", "-c", "sleep 60 & echo $!; wait"}, o);
  ASSERT_TRUE(child) << child.error;
  std::string line;
  char c;
  while (::read((*child)->stdoutFd(), &c, 1) == 1 && c != '\n') line += c;
  const int grandchild = std::atoi(line.c_str());
  ASSERT_GT(grandchild, 0);
  systest::Stranger stranger("sleep 60");
  ASSERT_GT(stranger.pid, 0);

  const int me = getpid();
  const struct {
    int pid;
    bool ours;
  } cases[] = {
      {me, true}, {(*child)->pid(), true}, {grandchild, true},
      {stranger.pid, false},  // handed to init: not ours although we started it
      {getppid(), false},     // who started us is not ours
      {1, false}, {0, false}, {-1, false},
  };
  for (const auto& k : cases) EXPECT_EQ(ss::in_process_tree(k.pid, me), k.ours) << "pid " << k.pid;
  (*child)->kill();
  (*child)->wait();
  EXPECT_FALSE(ss::in_process_tree(grandchild, me)) << "an ended process is no one's";
}

TEST(SoundServer, HearsOtherProgramsAndLeavesOutOurOwnTree) {
  systest::TempFolder dir("tv-snd");
  systest::PrivateSoundServer server(dir);
  std::string why;
  if (!server.start(&why)) GTEST_SKIP() << why;
  const std::string a440 = systest::writeTone(dir, "a440.raw", 440), a1000 = systest::writeTone(dir, "a1000.raw", 1000),
                    a660 = systest::writeTone(dir, "a660.raw", 660);

  ss::Opening o = ss::open_others(getpid(), 5000ms, {});
  ASSERT_TRUE(o.capture) << o.error;
  Listener l{*o.capture};

  // Ours first, so the capture already runs when it shows: it stays out all along.
  auto own = systest::startOurOwn(systest::playCommand(a1000));
  ASSERT_TRUE(own);
  auto stranger = std::make_unique<systest::Stranger>(systest::playCommand(a440));
  ASSERT_GT(stranger->pid, 0);
  ASSERT_TRUE(l.hears(440)) << "the other program's tone never came";
  ASSERT_TRUE(systest::waitFor([&] { return o.capture->streams().size() == 2; }));
  for (const auto& s : o.capture->streams()) {
    if (s.pid == stranger->pid) EXPECT_TRUE(s.captured);
    else EXPECT_FALSE(s.captured) << "pid " << s.pid << " is a grandchild of ours";
  }
  auto lv = l.levels({440, 1000});
  EXPECT_GT(lv[0], 0.4);   // played at 0.5
  EXPECT_LT(lv[1], 0.005);  // our own tone, which plays all the while

  // Moved to another output, the stream is taken up there.
  ASSERT_EQ(std::system(("pactl move-sink-input " + std::to_string(captured(*o.capture).at(0).index) + " hall").c_str()), 0);
  EXPECT_TRUE(l.hears(440, 0.4)) << "lost when it moved";

  // It ends; another one starts.
  stranger.reset();
  EXPECT_TRUE(systest::waitFor([&] {
    l.pump();
    return captured(*o.capture).empty();
  }));
  systest::Stranger next(systest::playCommand(a660, "hall"));
  EXPECT_TRUE(l.hears(660, 0.4));
  lv = l.levels({440, 660, 1000});
  EXPECT_LT(lv[0], 0.005);
  EXPECT_LT(lv[2], 0.005);
  // Two at once, on two outputs: both whole in the sum (a gap in either would lower its level).
  systest::Stranger again(systest::playCommand(a440));
  EXPECT_TRUE(l.hears(440, 0.4));
  lv = l.levels({440, 660, 1000});
  EXPECT_GT(lv[0], 0.45);
  EXPECT_GT(lv[1], 0.45);
  EXPECT_LT(lv[2], 0.005);
  EXPECT_TRUE(l.gone.empty());

  // The server goes away: the capture says so.
  server.stop();
  EXPECT_TRUE(systest::waitFor([&] {
    l.pump();
    return !l.gone.empty();
  }));
}

TEST(SoundServer, NoServerIsToldApart) {
  systest::TempFolder dir("tv-snd");
  systest::ScopedEnv env{"PULSE_SERVER"};
  setenv("PULSE_SERVER", ("unix:" + dir.str("nothing-here")).c_str(), 1);
  ss::Opening o = ss::open_others(getpid(), 5000ms, {});
  EXPECT_FALSE(o.capture);
  EXPECT_TRUE(o.no_server);
  EXPECT_FALSE(o.error.empty());
}
