// Card inputs captured through the card layer on simulated cards: the "format" generations and their
// pipes, what enters the pipes and when, the reports, and every way a run cannot start. The real
// ffmpeg reads both pipes as the engine does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/platform/capture/capture_inputs.h"
#include "app/platform/capture/tests/test_util.h"
#include "app/platform/cards/tests/card_test_util.h"

using namespace cardtest;
using namespace tavonel::platform;

namespace {

// GoogleTest builds a new fixture for each test and destroys it after the body, so a CardRun local
// to the test is gone before its folder is removed.
struct CardCapture : ::testing::Test {
  std::filesystem::path folder = captest::tempFolder("cards");
  // Built from folder, which therefore has to be declared first. Pipe names add a kind and a
  // generation to this prefix, such as "-v1" and "-a1".
  std::string base = (folder / "dl-s12").string();
  ~CardCapture() override { std::filesystem::remove_all(folder); }
};

// Polls every 10 ms for up to 20 seconds on a clock that system time changes cannot move. The last
// call after the loop catches a condition that came true during the final sleep.
template <class F>
bool waitUntil(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Tests copy this card and change the copy. They rely on Hi50 being 1080i50 and on hp50 having
// pictures of another size.
const json kHi50Card = {{"name", "Sim Duo"}, {"capture", true}, {"formatDetection", true}, {"modes", {"Hi50", "Hp25", "hp50"}}};

}  // namespace

TEST_F(CardCapture, AnnouncesTheFormatThenFillsThePipesVideoFirst) {
  json card = kHi50Card;
  card["rowPadding"] = 32;  // rows with padding reach the pipe packed
  CardRun run({{"version", "16.1.0"}, {"cards", {card}}}, base);
  const json format = run.await("format");
  ASSERT_TRUE(format.is_object());
  // Comparing the whole object makes an extra key fail as well as a missing one. The rate counts
  // frames, not fields: 25000/1000 is 25 frames for 1080i50.
  EXPECT_EQ(format, json({{"event", "format"}, {"gen", 1}, {"mode", "1080i50"}, {"width", 1920}, {"height", 1080},
                          {"fpsN", 25000}, {"fpsD", 1000}, {"interlaced", true}, {"fieldOrder", "tt"},
                          {"pixelFormat", "uyvy422"}, {"videoPipe", base + "-v1"}, {"audioPipe", base + "-a1"}}));
  const json started = run.await("started");
  EXPECT_EQ(started, json({{"event", "started"}, {"ok", true}, {"device", "Sim Duo"}, {"formatDetection", true},
                           {"audio", true}, {"driver", "16.1.0"}}));
  EXPECT_EQ(run.count("warning"), 0);

  // Sound waits for the engine to read the picture: nothing comes out of the sound pipe first.
  const int audio = openReader(base + "-a1");
  ASSERT_GE(audio, 0);
  // The sound pipe is opened first and given 600 ms to show that no byte leaves it while the
  // picture has no reader.
  EXPECT_EQ(readPipe(audio, 1, std::chrono::milliseconds(600)).size(), 0u);
  const int video = openReader(base + "-v1");
  ASSERT_GE(video, 0);
  // uyvy422 takes two bytes a pixel, so a picture is 4147200 bytes.
  const size_t picture = 1920 * 1080 * 2;
  const std::string first = readPipe(video, picture, std::chrono::seconds(20));
  ASSERT_EQ(first.size(), picture);
  // Packed rows: the second row starts with the first row's bars.
  EXPECT_EQ(first.substr(3840, 64), first.substr(0, 64));
  // In U Y V Y order byte 1 is the first pixel's luma. Without the cast a signed char would read
  // 180 as -76.
  EXPECT_EQ(static_cast<uint8_t>(first[1]), 180);
  const std::string second = readPipe(video, picture, std::chrono::seconds(20));
  // Two pictures in a row must differ, which tells a moving source from one buffer sent twice.
  EXPECT_NE(first, second);
  const std::string sound = readPipe(audio, 1920 * 4, std::chrono::seconds(20));
  ASSERT_EQ(sound.size(), 1920u * 4);
  int peak = 0;
  // Joins each pair of bytes, low byte first, into a signed 16-bit sample. Going through uint8_t
  // stops a low byte of 0x80 or more from spreading its sign over the high byte.
  for (size_t i = 0; i + 1 < sound.size(); i += 2)
    peak = std::max(peak, static_cast<int>(static_cast<int16_t>(static_cast<uint8_t>(sound[i]) | (static_cast<uint8_t>(sound[i + 1]) << 8))));
  EXPECT_GT(peak, 4000);

  const json stats = run.await("stats");
  ASSERT_TRUE(stats.is_object());
  EXPECT_GT(stats["frames"].get<int64_t>(), 0);
  EXPECT_EQ(stats["noSignal"], 0);
  EXPECT_EQ(stats["videoConnected"], true);
  EXPECT_EQ(stats["audioConnected"], true);
  EXPECT_EQ(stats["signal"], true);
  // One event for many pictures: the signal is reported when it changes, not with each frame.
  EXPECT_EQ(run.count("signal"), 1);
  // The run has to be over before the last event and the removed pipe can be checked. Both readers
  // are still open here, so the removal does not depend on them closing.
  run.finish();
  EXPECT_EQ(run.copy().back().value("event", ""), "stopped");
  EXPECT_FALSE(std::filesystem::exists(base + "-v1"));
  ::close(audio);
  ::close(video);
}

TEST_F(CardCapture, FollowsTheSignalIntoNewGenerations) {
  json card = kHi50Card;
  card["signal"] = {{{"mode", "Hi50"}, {"frames", 5}},
                    {{"mode", "Hi50"}, {"frames", 5}, {"notify", true}},  // the same format again: ignored
                    {{"mode", "Hi50"}, {"rgb", true}}};
  // The last argument turns sound off, which is why audioPipe is null and "started" says audio is
  // false below.
  CardRun run({{"cards", {card}}}, base, false);
  // Waits for the second "format" event. The mode stays Hi50 throughout, so the change to RGB
  // alone has to open generation 2.
  const json second = run.await("format", 2);
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(second["gen"], 2);
  EXPECT_EQ(second["pixelFormat"], "bgra");
  EXPECT_EQ(second["videoPipe"], base + "-v2");
  EXPECT_TRUE(second["audioPipe"].is_null());
  EXPECT_EQ(run.await("started")["audio"], false);
  // The new pipe carries BGRA pictures; the first generation's pipe is gone.
  const int video = openReader(base + "-v2");
  ASSERT_GE(video, 0);
  const std::string picture = readPipe(video, 1920 * 1080 * 4, std::chrono::seconds(20));
  ASSERT_EQ(picture.size(), 1920u * 1080 * 4);
  // Byte 3 of a BGRA pixel is its alpha, expected to be opaque.
  EXPECT_EQ(static_cast<uint8_t>(picture[3]), 255);
  EXPECT_FALSE(std::filesystem::exists(base + "-v1"));
  ::close(video);
  // Leaves time for a wrong third announcement to turn up. The count stays at 2: one for the
  // opening format and one for RGB, none for the repeated notification.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(run.count("format"), 2);
}

TEST_F(CardCapture, ASwitchTheCardRefusesIsToldAndTheRunGoesOn) {
  json card = kHi50Card;
  card["refuseSwitch"] = true;
  card["signal"] = {{{"mode", "Hi50"}, {"frames", 3}}, {{"mode", "hp50"}}};
  CardRun run({{"cards", {card}}}, base);
  // The same code ends a run that cannot start; here it reports a failed switch and the run keeps
  // its first format.
  EXPECT_EQ(run.await("error"), json({{"event", "error"}, {"ok", false}, {"code", "E_MODE"},
                                      {"error", "Sim Duo could not switch to the new signal format."}}));
  // Waiting for a report shows the run still works and gives a wrong second format or a stop time
  // to appear before the counts.
  ASSERT_TRUE(run.await("stats").is_object());
  EXPECT_EQ(run.count("format"), 1);
  EXPECT_EQ(run.count("stopped"), 0);
}

// The signal gives 3 pictures without signal, 4 good ones and then hp50 pictures, which must leave
// the frame count at 7.
TEST_F(CardCapture, WithoutDetectionPicturesOfAnotherSizeAreNotQueued) {
  json card = kHi50Card;
  card["formatDetection"] = false;
  card["signal"] = {{{"mode", "Hi50"}, {"frames", 3}, {"noSignal", true}}, {{"mode", "Hi50"}, {"frames", 4}}, {{"mode", "hp50"}}};
  CardRun run({{"cards", {card}}}, base);
  const json stats = run.await("stats");
  ASSERT_TRUE(stats.is_object());
  // The opening warning comes before the format and the start.
  const std::vector<json> events = run.copy();
  // Guards the indexing below, which would run past the end of a shorter list.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0], json({{"event", "warning"}, {"message", "This card cannot detect the signal's format; it is opened at the chosen format."}}));
  EXPECT_EQ(events[1]["event"], "format");
  EXPECT_EQ(events[2]["event"], "started");
  EXPECT_EQ(stats["frames"], 7);  // the no-signal pictures are of the format's size
  EXPECT_EQ(stats["noSignal"], 3);
  // No reader opens the video pipe in this test, and frames are counted all the same.
  EXPECT_EQ(stats["videoConnected"], false);
  EXPECT_EQ(run.count("format"), 1);
  // The first picture without signal says nothing; the first with signal says it is there.
  EXPECT_EQ(run.count("signal"), 1);
  EXPECT_EQ(run.await("signal")["present"], true);
}

TEST_F(CardCapture, ARunThatCannotStartSendsOneError) {
  const std::string old = "Blackmagic Desktop Video 15.3.1 is installed; Tavonel needs Desktop Video 16.0 or newer.";
  // Each row gives the simulated setup, the mode, index and id to ask for, and the one error
  // expected. A card without a name is called "DeckLink" in the text, and a card that can only
  // play counts as not found.
  struct Row {
    json file;
    uint32_t mode;
    int index;
    int64_t id;
    std::string code, error;
  } rows[] = {
      {{{"version", "15.3.1"}, {"cards", {kHi50Card}}}, 0, 0, 0, "E_DRIVER_OLD", old},
      {{{"cards", {{{"name", "Busy"}, {"capture", true}, {"busy", true}, {"modes", {"Hi50"}}}}}}, 0, 0, 0, "E_BUSY",
       "Busy is in use by another program (vMix, OBS, Media Express, or a camera input in another app). Close it and "
       "Tavonel tries again. (0x80070005)"},
      {{{"cards", {{{"name", "Empty"}, {"capture", true}}}}}, 0, 0, 0, "E_MODE", "Empty has no usable video format."},
      {{{"cards", {{{"capture", true}, {"modes", {"hp50"}}}}}}, 0, 0, 0, "E_MODE", "DeckLink has no usable video format."},
      // A mode the card lacks falls back to 1080i50, which this card lacks too.
      {{{"cards", {{{"capture", true}, {"modes", {"Hp25"}}}}}}, dl::fourcc("4k25"), 0, 0, "E_MODE",
       "DeckLink has no usable video format."},
      {{{"cards", {kHi50Card}}}, 0, 1, 777, "E_NO_DEVICE",
       "The Blackmagic input was not found. Check the card is installed and Desktop Video sees it."},
      {{{"cards", {{{"name", "Play"}, {"playback", true}, {"modes", {"Hi50"}}}}}}, 0, 0, 0, "E_NO_DEVICE",
       "The Blackmagic input was not found. Check the card is installed and Desktop Video sees it."},
      {{{"cards", {{{"name", "Half"}, {"capture", true}, {"hasInput", false}}}}}, 0, 0, 0, "E_NO_INPUT",
       "Half cannot capture video."},
      {{{"version", "16.1.0"}, {"iterator", false}}, 0, 0, 0, "E_NO_DRIVER", "Blackmagic Desktop Video is not installed."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.error);
    CardRun run(r.file, base, true, r.mode, r.index, r.id);
    // Joined without asking for a stop, so a run that failed to end would hang the test here.
    // After the join no more events can arrive.
    run.thread.join();  // it ends by itself
    const std::vector<json> events = run.copy();
    // Exactly one event means neither "started" nor "stopped" accompanies the error.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], json({{"event", "error"}, {"ok", false}, {"code", r.code}, {"error", r.error}}));
    EXPECT_FALSE(std::filesystem::exists(base + "-v1"));
  }
  // No driver at all.
  std::atomic<bool> stop{false};
  std::vector<json> events;
  // Called directly on the test's thread with a null driver, so the event is in the list once it
  // returns. The code is the same as for a driver without an iterator.
  dl::runCapture(nullptr, 0, 0, 0, true, base, [&](const json& e) { events.push_back(e); }, stop);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["code"], "E_NO_DRIVER");
}

// The run asks for sound but the card says no: that costs a warning and the audio pipe, not the
// run.
TEST_F(CardCapture, RefusedSoundCapturesVideoOnly) {
  json card = kHi50Card;
  card["audio"] = false;
  CardRun run({{"cards", {card}}}, base);
  EXPECT_EQ(run.await("warning"), json({{"event", "warning"}, {"message", "The card refused audio input; capturing video only."}}));
  EXPECT_TRUE(run.await("format")["audioPipe"].is_null());
  EXPECT_EQ(run.await("started")["audio"], false);
}

TEST_F(CardCapture, FfmpegReadsBothPipesAsTheEngineDoes) {
  // Skipped rather than failed where ffmpeg is absent, since the test needs the real program.
  if (captest::ffmpeg().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  CardRun run({{"cards", {kHi50Card}}}, base);
  const json format = run.await("format");
  ASSERT_TRUE(format.is_object());
  // The input arguments are built from the event alone, so a wrong size, pixel format or pipe name
  // in it shows up as a failed ffmpeg run.
  const ChildOutput out = captest::runTwoFrames(decklinkPipeInputArgs(format));
  EXPECT_EQ(out.exitCode, 0) << out.text;
  const json stats = run.await("stats");
  EXPECT_GT(stats.value("frames", 0), 0);
}

TEST_F(CardCapture, ADroppedSessionWaitsForItsRunAndMayGoOnItsOwnThread) {
  const std::string file = (folder / "cards.json").string();
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // capture starts.
  std::ofstream(file) << json({{"cards", {kHi50Card}}}).dump();
  ::setenv("TAVONEL_DECKLINK_SIM", file.c_str(), 1);
  // The owner drops its session: that returns once the run has said it stopped.
  auto events = std::make_shared<std::vector<json>>();
  auto m = std::make_shared<std::mutex>();
  // The sink copies both shared pointers, so the list and its lock live as long as the sink does.
  // It runs on another thread, hence the lock around each access.
  std::shared_ptr<dl::Session> session = dl::startCapture(0, 0, 0, true, base, [events, m](const json& e) {
    std::lock_guard lock(*m);
    events->push_back(e);
  });
  // The lock is taken anew for each poll and released before the sleep, otherwise the sink could
  // not add the event waited for.
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(*m);
    return std::any_of(events->begin(), events->end(), [](const json& e) { return e.value("event", "") == "started"; });
  }));
  // No wait follows: "stopped" must already be last in the list when reset returns.
  session.reset();
  {
    std::lock_guard lock(*m);
    EXPECT_EQ(events->back().value("event", ""), "stopped");
  }
  // The sink holds the last reference: it goes on the run's own thread when the run ends.
  auto holder = std::make_shared<std::shared_ptr<dl::Session>>();
  // Captured by reference, so it has to outlive the run; the test waits for the session to expire
  // before it leaves.
  std::atomic<bool> started{false};
  *holder = dl::startCapture(0, 0, 0, false, base + "-2", [holder, &started](const json& e) {
    if (e.value("event", "") == "started") started = true;
  });
  // A weak pointer sees the session go without keeping it alive.
  std::weak_ptr<dl::Session> watch = *holder;
  ASSERT_TRUE(waitUntil([&] { return started.load(); }));
  (*holder)->stop = true;
  // From here the sink's copy is what keeps holder, and through it the session, alive. The stop
  // flag has to be set before this line, because holder is the test's way to the session.
  holder.reset();
  // Nothing here joins the run: it ends by itself and its session goes with its sink.
  EXPECT_TRUE(waitUntil([&] { return watch.expired(); }));
  ::unsetenv("TAVONEL_DECKLINK_SIM");
}
