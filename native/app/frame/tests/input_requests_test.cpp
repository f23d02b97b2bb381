// Per-input requests of a playlist input: commands queued for its runner in order, and the Mark In /
// Out of the running clip written into the session's playlist, refused where it would leave less than
// half a second.
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/services/input_requests/input_requests.h"
#include "app/frame/tests/input_kit.h"
#include "app/session/app_state.h"
#include "app/session/clip_player.h"

using nlohmann::json;
using tavonel::AppState;
using tavonel::Input;

namespace {

using Commands = std::vector<std::pair<std::string, std::string>>;

// A session with one playlist and two inputs: a camera at index 0 and the playlist's input at
// index 1. The latter is running item "b", 30 s long with Mark Out at 10, and stands at 4 s. The
// cases below are worked out from these numbers.
struct Rig {
  AppState app;
  Commands commands;
  Rig() {
    app.setup = json::parse(R"({"playlists": [{"id": "pl1", "items": [
        {"id": "a", "path": "/m/a.mp4"}, {"id": "b", "path": "/m/b.mp4", "trimOut": 10}]}]})");
    const Input cam = frametest::kindInput("camera", "cam");
    Input pl = frametest::kindInput("playlist", "plin");
    pl.settings = {{"playlistId", "pl1"}};
    pl.currentItemId = "b";
    pl.duration = 30;
    // Same value as item "b" has in the playlist above. The mark is kept in both places, and the
    // two have to start out equal.
    pl.trimOut = 10;
    pl.playPosition = 4;
    app.inputs = {cam, pl};
  }
  void serve(std::vector<AppState::InputRequest> requests) {
    // Replaces the whole queue, so a test's requests are the only ones served.
    app.inputRequests = std::move(requests);
    tavonel::serveInputRequests(app, commands);
  }
  // Item "b" is found by its place in the list, so it has to stay second in the JSON above.
  const json& item() const { return app.setup["playlists"][0]["items"][1]; }
  std::string lastNotice() const { return app.notices.empty() ? "" : app.notices.back().title; }
};

TEST(InputRequests, PlaylistKindsBecomeRunnerCommandsInOrder) {
  Rig r;
  // Dropped without a command are the camera's toggle and the indices 7 and -1, which name no
  // input. A seek carries its value with six decimals, and one that is not a number becomes 0.
  r.serve({{1, "toggle", -1}, {0, "toggle", -1}, {7, "next", -1}, {-1, "stop", -1}, {1, "seek", 12.5},
           {1, "goto:a", -1}, {1, "seek", std::nan("")}});
  EXPECT_EQ(r.commands, (Commands{{"plin", "toggle"}, {"plin", "seek:12.500000"}, {"plin", "goto:a"},
                                  {"plin", "seek:0.000000"}}));
  EXPECT_TRUE(r.app.inputRequests.empty());
}

TEST(InputRequests, AnOwnerIsAskedFirstAndInQueueOrder) {
  Rig r;
  std::vector<std::string> asked;
  // Index 9 names no input, yet the owner is still asked about it: the question comes before the
  // check of the index.
  r.app.inputRequests = {{1, "toggle", -1}, {0, "replayCue", 2}, {9, "replayAngle", 1}, {1, "next", -1}};
  tavonel::serveInputRequests(r.app, r.commands, 0, nullptr,
                              [&](AppState&, int32_t index, const std::string& kind, double) {
                                asked.push_back(kind + ":" + std::to_string(index));
                                // True means that the owner has taken the request, and it goes no
                                // further. The toggle and next it declines become runner commands
                                // as usual.
                                return kind.rfind("replay", 0) == 0;
                              });
  EXPECT_EQ(asked, (std::vector<std::string>{"toggle:1", "replayCue:0", "replayAngle:9", "next:1"}));
  EXPECT_EQ(r.commands, (Commands{{"plin", "toggle"}, {"plin", "next"}}));
  EXPECT_TRUE(r.app.inputRequests.empty());
}

TEST(InputRequests, MarkInAndOutOfTheRunningClip) {
  struct Case {
    const char* kind;
    double value;
    double trimIn, trimOut;  // on the input before
    double wantIn, wantOut;  // in the session after (NAN: unchanged)
    const char* notice;
    bool seeks;
  } cases[] = {
      {"in", 9.6, 0, 10, NAN, NAN, "Mark In must be before Mark Out.", false},
      {"in", 9.4, 0, 10, 9.4, 10, "", true},           // the new Mark In lies after the play position
      {"in", 0.03, 0, 10, 0, 10, "", false},           // at the very start: no mark
      {"in", 2.04, 0, 10, 2.0, 10, "", false},         // to a tenth of a second
      {"out", 29.97, 0, 10, 0, 0, "", false},          // at the very end: no mark
      {"out", 0.4, 0, 10, NAN, NAN, "Mark Out must be after Mark In.", false},
      {"out", 3.5, 0, 10, 0, 3.5, "", true},           // the position 4 is past the new Mark Out
      {"out", -1, 0, 10, 0, 4, "", true},              // no value: where it plays now
      {"clear", -1, 2, 10, 0, 0, "", false},
  };
  // At least half a second must remain between the marks. With Mark Out at 10, an In at 9.6 would
  // leave 0.4 and is refused, while 9.4 leaves 0.6 and stands. Values are rounded to tenths, so
  // 0.03 becomes 0 and 29.97 becomes 30, the clip's end, which is stored as 0 for no mark.
  for (const Case& c : cases) {
    Rig r;
    r.app.inputs[1].trimIn = c.trimIn;
    r.app.inputs[1].trimOut = c.trimOut;
    if (c.kind == std::string("out") && c.value < 0) r.app.inputs[1].playPosition = 4;
    r.serve({{1, c.kind, c.value}});
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.value));
    EXPECT_EQ(r.lastNotice(), c.notice);
    // NAN marks the refused rows. It never equals itself, so isnan is the only way to ask. The
    // item had no trimIn to begin with and must not have gained one.
    if (std::isnan(c.wantIn)) {
      EXPECT_FALSE(r.item().contains("trimIn"));
      continue;
    }
    EXPECT_DOUBLE_EQ(r.item()["trimIn"].get<double>(), c.wantIn);
    EXPECT_DOUBLE_EQ(r.item()["trimOut"].get<double>(), c.wantOut);
    // A stored mark also writes the clip's length into the playlist item, which had none before.
    EXPECT_DOUBLE_EQ(r.item()["duration"].get<double>(), 30);
    EXPECT_DOUBLE_EQ(r.app.inputs[1].trimIn, c.wantIn);
    // The clip is sent back to its start only when the play position no longer lies between the
    // marks. At 4 s, a Mark In of 2 leaves it running; a Mark Out of exactly 4 already counts as
    // passed.
    EXPECT_EQ(r.commands == (Commands{{"plin", "seek:0"}}), c.seeks);
  }
}

TEST(InputRequests, MarksWaitForTheClipsLength) {
  Rig r;
  // A length of 0 means not known yet. Marks are refused until then, with a notice that says why.
  r.app.inputs[1].duration = 0;
  r.serve({{1, "in", 2}});
  EXPECT_EQ(r.lastNotice(), "Mark In / Out works once the clip's length is known.");
  Rig gone;
  // The running item is no longer in the playlist, so there is no entry to write the mark to, and
  // no command is queued.
  gone.app.inputs[1].currentItemId = "not-in-the-playlist";
  gone.serve({{1, "in", 2}});
  EXPECT_TRUE(gone.commands.empty());
}

}  // namespace

namespace {

// Keeps opens and halts in one list, in order. The lines carry no input id, since the test has a
// single clip.
struct RecordingPlayer final : tavonel::player::PlayerIO {
  std::vector<std::string> calls;
  void open(const Input&, const std::vector<std::string>& args) override {
    std::string line = "open";
    for (const std::string& a : args) line += " " + a;
    calls.push_back(line);
  }
  void halt(const Input&) override { calls.push_back("halt"); }
  bool hasPicture(const Input&) override { return false; }
};

}  // namespace

TEST(InputRequests, MediaFileKindsDriveTheClipTransport) {
  Rig r;
  r.app.inputs.push_back(frametest::clipInput(60));
  RecordingPlayer io;
  const std::string tail = " -hwaccel auto -protocol_whitelist file -i file:/m/c.mp4";
  auto serveAt = [&](double now, std::vector<AppState::InputRequest> requests) {
    r.app.inputRequests = std::move(requests);
    tavonel::serveInputRequests(r.app, r.commands, now, &io);
  };
  // The clip is the third input, at index 2. It loops from the start, hence -stream_loop -1 in the
  // first open.
  serveAt(100, {{2, "toggle", -1}});
  // Requests of one frame build on each other: from 10 s, fwd goes to 20 and back returns to 10,
  // where switching the loop off opens the clip once more.
  serveAt(110, {{2, "fwd", -1}, {2, "back", -1}, {2, "loop", -1}});
  // The toggle halts the clip. A seek and a stop still open it at the new place, 5 s and then the
  // start, but it does not count as playing afterwards.
  serveAt(111, {{2, "toggle", -1}, {2, "seek", 5}, {2, "stop", -1}});
  EXPECT_EQ(io.calls, (std::vector<std::string>{
                          "open -re -stream_loop -1" + tail,
                          "open -re -stream_loop -1 -ss 20" + tail,  // 10 s in, 10 s on
                          "open -re -stream_loop -1 -ss 10" + tail,
                          "open -re -ss 10" + tail,  // loop off takes effect at once
                          "halt",
                          "open -re -ss 5" + tail,
                          "open -re" + tail,
                      }));
  const Input& in = r.app.inputs[2];
  EXPECT_FALSE(in.playing);
  EXPECT_FALSE(in.loop);
  EXPECT_TRUE(r.commands.empty());  // nothing reaches the playlist runners

  // Marks: stored and saved; a refused one is an error notice and changes nothing.
  serveAt(112, {{2, "in", 20}, {2, "out", 20.3}});
  EXPECT_DOUBLE_EQ(r.app.inputs[2].trimIn, 20);
  // A media file has no playlist item, so its marks are saved in the input's own settings.
  EXPECT_EQ(r.app.inputs[2].settings["trimIn"], 20);
  EXPECT_EQ(r.lastNotice(), "Mark Out must be after Mark In.");
  EXPECT_EQ(r.app.notices.back().level, 3);
  // Still 0, which is no Mark Out: the refused value left no trace.
  EXPECT_EQ(r.app.inputs[2].trimOut, 0);
}
