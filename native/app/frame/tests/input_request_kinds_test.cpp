// Per-input requests of the other kinds, over a clock the test sets: a clip's skip, Mix takes, slide
// shows that run on their own, web pages and guest links.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "app/services/input_requests/input_requests.h"
#include "app/frame/input_upkeep.h"
#include "app/frame/tests/input_kit.h"
#include "app/session/app_state.h"
#include "app/session/capture_builders.h"
#include "app/session/clip_player.h"

using nlohmann::json;
using tavonel::AppState;
using frametest::kindInput;
using tavonel::Input;

namespace {

using Commands = std::vector<std::pair<std::string, std::string>>;

// Stands in for the real player and starts nothing. Opens and halts go into one list in the order
// they came, so a test that checks the list's size counts both. Each line begins with the input's
// id and a colon.
struct Player final : tavonel::player::PlayerIO {
  std::vector<std::string> calls;
  void open(const Input& in, const std::vector<std::string>& args) override {
    std::string line = in.id + ":";
    for (const std::string& a : args) line += " " + a;
    calls.push_back(line);
  }
  void halt(const Input& in) override { calls.push_back(in.id + ": halt"); }
  bool hasPicture(const Input&) override { return false; }
};

// Everything that has to outlive a single frame is held here: the session, the running takes, the
// time each slide went up and the texts copied or opened. The request world itself is built anew
// in each frame and only points back at these members.
struct World {
  AppState app;
  Commands commands;
  Player player;
  std::map<std::string, tavonel::MixTake> takes;
  std::map<std::string, double> shownAt;
  std::vector<std::string> copied, opened;
  World() { app.builders = tavonel::captureInputBuilders({}); }
  // The index returned is what requests and programIndex name an input by, so the order of the add
  // calls matters to a test.
  int add(Input in) {
    app.inputs.push_back(std::move(in));
    return static_cast<int>(app.inputs.size()) - 1;
  }
  // One frame's requests step at `now`: the queue served, then the shows advanced.
  void frame(double now, std::vector<AppState::InputRequest> more = {}) {
    // Added behind what is already queued. A step that a slide show asked for in the frame before
    // is therefore still there and is served first.
    for (auto& r : more) app.inputRequests.push_back(std::move(r));
    tavonel::InputRequestWorld w;
    w.now = now;
    w.clips = &player;
    // The map belongs to World, so a take begun in one frame is still known in the next, where a
    // second request has to find it running.
    w.mixTakes = &takes;
    w.slideShownAt = &shownAt;
    w.copyText = [this](const std::string& t) { copied.push_back(t); };
    w.openLink = [this](const std::string& t) { opened.push_back(t); };
    tavonel::serveInputRequests(app, commands, w);
    // Runs after the queue is served, so a step asked for here waits for the next frame. Turning
    // the two calls round would move the times the slide show test measures.
    tavonel::advanceSlideShows(app, shownAt, now);
  }
};

// A null mix leaves the "mix" key out altogether, which is a different case from a mix whose
// program or preview is null. The settings are an object either way.
Input mixInput(const json& mix) {
  Input in = kindInput("mix", "mx");
  in.settings = json::object();
  if (!mix.is_null()) in.settings["mix"] = mix;
  return in;
}

}  // namespace

// The clip opens at time 100, so at 125 it stands at 25 s. Ten seconds on would be 35, past the
// end of a 30 s clip, and the jump is held to 30 - 0.5 = 29.5. The space after the number in the
// search keeps a longer number such as 29.55 from matching.
TEST(InputRequestKinds, ForwardNearTheEndStopsHalfASecondBefore) {
  World w;
  const int i = w.add(frametest::clipInput(30));
  w.frame(100, {{i, "toggle", -1}});
  w.frame(125, {{i, "fwd", -1}});
  ASSERT_EQ(w.player.calls.size(), 2u);
  EXPECT_NE(w.player.calls[1].find("-ss 29.5 "), std::string::npos) << w.player.calls[1];
}

TEST(InputRequestKinds, MixTakesCutAtOnceOrRunTheirHeldTime) {
  struct Case {
    const char* name;
    json mix;
    const char* kind;
    json program, preview;  // after the request
    double runs;            // seconds of the take left to the mix step (0: none)
  } cases[] = {
      {"cut fx", {{"program", "a"}, {"preview", "b"}, {"fx", "cut"}, {"ms", 800}}, "mixtake", "b", "a", 0},
      {"mixcut", {{"program", "a"}, {"preview", "b"}, {"fx", "fade"}}, "mixcut", "b", "a", 0},
      {"cut to nothing", {{"program", nullptr}, {"preview", "b"}, {"fx", "cut"}}, "mixtake", "b", nullptr, 0},
      {"long fade", {{"program", "a"}, {"preview", "b"}, {"fx", "fade"}, {"ms", 20000}}, "mixtake", "a", "b", 5},
      {"short fade", {{"program", "a"}, {"preview", "b"}, {"ms", 10}}, "mixtake", "a", "b", 0.1},
      {"no ms", {{"program", "a"}, {"preview", "b"}}, "mixtake", "a", "b", 1},
      {"preview empty text", {{"program", "a"}, {"preview", ""}, {"fx", "cut"}}, "mixtake", "", "a", 0},
      {"no preview", {{"program", "a"}, {"preview", nullptr}, {"fx", "cut"}}, "mixtake", "a", nullptr, 0},
  };
  // Each row gets a World of its own, so no take or swap is carried into the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    const int i = w.add(mixInput(c.mix));
    w.frame(10, {{i, c.kind, 0}});
    const json& mix = w.app.inputs[0].settings["mix"];
    EXPECT_EQ(mix["program"], c.program);
    EXPECT_EQ(mix["preview"], c.preview);
    // With no time to run, the swap was already made while the request was served, and no take may
    // be left for completeMixTakes. The row without a preview ends here too: it keeps "a" on
    // program and begins nothing.
    if (c.runs == 0) {
      EXPECT_TRUE(w.takes.empty());
      continue;
    }
    ASSERT_EQ(w.takes.count("mx"), 1u);
    // The mix's ms becomes seconds within 0.1 to 5: 20000 is held to 5, 10 is raised to 0.1, and a
    // missing ms counts as 1000.
    EXPECT_DOUBLE_EQ(w.takes["mx"].duration, c.runs);
    EXPECT_EQ(w.takes["mx"].from, "a");
    // The take began at 10. At 98 percent of its time, 14.9 for the 5 s fade, the old program must
    // still be in the settings; the swap is written only once the time has run.
    tavonel::completeMixTakes(w.app, w.takes, 10 + c.runs * 0.98);
    EXPECT_EQ(w.app.inputs[0].settings["mix"]["program"], "a");
    // The extra millionth keeps rounding from deciding the result: in doubles, 10 + 0.1 - 10 comes
    // out slightly below 0.1.
    tavonel::completeMixTakes(w.app, w.takes, 10 + c.runs + 1e-6);
    EXPECT_EQ(w.app.inputs[0].settings["mix"]["program"], "b");
    EXPECT_EQ(w.app.inputs[0].settings["mix"]["preview"], "a");
  }
}

TEST(InputRequestKinds, AMixTakeWaitsForTheRunningOneAndAMissingMixIsMade) {
  World w;
  const int i = w.add(mixInput({{"program", "a"}, {"preview", "b"}, {"fx", "fade"}, {"ms", 2000}}));
  w.frame(1, {{i, "mixtake", 0}});
  // The first take runs from 1 to 3, so 1.5 falls in its middle. A cut served now would put "b" on
  // program, and a new take would move the start to 1.5; the two checks below rule out both.
  w.frame(1.5, {{i, "mixcut", 0}, {i, "mixtake", 0}});  // both wait for the running take
  EXPECT_EQ(w.app.inputs[0].settings["mix"]["program"], "a");
  EXPECT_DOUBLE_EQ(w.takes["mx"].start, 1);

  // With no mix in the settings, the request writes a whole default one, a fade of 1000 ms with
  // both sides null. Nothing is on preview, so no take starts.
  World bare;
  const int j = bare.add(mixInput(nullptr));
  bare.frame(1, {{j, "mixtake", 0}});
  EXPECT_EQ(bare.app.inputs[0].settings["mix"],
            json({{"program", nullptr}, {"preview", nullptr}, {"fx", "fade"}, {"ms", 1000}}));
  EXPECT_TRUE(bare.takes.empty());
}

namespace {

// Slides are named by their index, /s/0.png and on, so a test can tell from the path which one was
// opened. The show starts on slide 0 with 5 s a slide unless extra says otherwise.
Input slidesInput(int count, json extra = json::object()) {
  Input in = kindInput("slides", "sl");
  json slides = json::array();
  for (int k = 0; k < count; ++k) slides.push_back("/s/" + std::to_string(k) + ".png");
  in.settings = {{"slides", slides}, {"index", 0}, {"slideAuto", 5}};
  // Comes last so that the keys in extra replace the defaults, as {"slideAuto", 0} does to switch
  // the stepping off.
  in.settings.update(extra);
  return in;
}

// The slides shown over 21 s at 10 frames a second, each with the time it went up.
std::vector<std::pair<double, std::string>> showFor(World& w) {
  std::vector<std::pair<double, std::string>> shown;
  // A step asked for at 5.0 is served at 5.1, and the next slide's time counts from there. The
  // changes fall near 5.1, 10.2, 15.3 and 20.4, so 21 s holds four of them.
  for (int f = 0; f <= 210; ++f) {
    const size_t before = w.player.calls.size();
    w.frame(f / 10.0);
    // A longer call list is the sign of a new slide. The name is what follows the last slash of
    // the newest call, "1.png" from "file:/s/1.png".
    if (w.player.calls.size() > before) {
      const std::string& call = w.player.calls.back();
      shown.emplace_back(f / 10.0, call.substr(call.rfind('/') + 1));
    }
  }
  return shown;
}

}  // namespace

TEST(InputRequestKinds, ASlideShowOnProgramStepsByItself) {
  World w;
  w.add(Input{});  // Program
  const int i = w.add(slidesInput(3));
  // A show steps only while its input is on Program, so without this line nothing would be shown.
  w.app.programIndex = i;
  const auto shown = showFor(w);
  ASSERT_EQ(shown.size(), 4u);
  const char* want[] = {"1.png", "2.png", "0.png", "1.png"};
  for (size_t k = 0; k < shown.size(); ++k) {
    EXPECT_EQ(shown[k].second, want[k]);
    // Every 5 s; the request is served in the frame after the one that asks.
    const double since = k == 0 ? 0 : shown[k - 1].first;
    // The tiny allowance is for tenths of a second that doubles can't hold exactly. The first
    // slide change is measured from time 0, when the show began.
    EXPECT_GE(shown[k].first - since, 5.0 - 1e-9);
    EXPECT_LE(shown[k].first - since, 5.3);
  }
  // Four steps from slide 0 go 1, 2, 0, 1. The index in the settings, the input's media path and
  // the last open must agree on that slide.
  EXPECT_EQ(w.app.inputs[1].settings["index"], 1);
  EXPECT_EQ(w.app.inputs[1].mediaPath, "/s/1.png");
  EXPECT_EQ(w.player.calls.back(), "sl: -re -protocol_whitelist file -i file:/s/1.png");
}

TEST(InputRequestKinds, SlideShowsThatDoNotStep) {
  struct Case {
    const char* name;
    int count;
    json extra;
    bool onProgram;
  } cases[] = {
      {"one slide", 1, json::object(), true},
      {"last slide without loop", 2, {{"index", 1}, {"slideLoop", false}}, true},
      {"not on Program", 3, json::object(), false},
      {"no time", 3, {{"slideAuto", 0}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.add(Input{});
    const int i = w.add(slidesInput(c.count, c.extra));
    // In the row that is not on Program, the plain input at index 0 takes its place.
    w.app.programIndex = c.onProgram ? i : 0;
    // The 21 s are more than four times the 5 s a slide is given, so an empty list means that the
    // show stands still and not that the run was too short.
    EXPECT_TRUE(showFor(w).empty());
    if (!c.onProgram) { EXPECT_TRUE(w.shownAt.empty()); }
  }
}

TEST(InputRequestKinds, ASlideRequestReopensTheInputOnlyForANewSlide) {
  World w;
  // Automatic stepping is off, so the requests below are the only cause of a new slide.
  const int i = w.add(slidesInput(3, {{"slideAuto", 0}}));
  w.frame(1, {{i, "slide", 0}, {i, "slide", 9}, {i, "slide", 2}, {i, "slide", -1}});
  // 0 is showing already; 9 is held to the last; the repeat of 2 (by -1: the current) does nothing.
  EXPECT_EQ(w.player.calls, (std::vector<std::string>{"sl: -re -protocol_whitelist file -i file:/s/2.png"}));

  // A path that is a pipe is only named to the engine: the frame never opens it, so it cannot hang.
  const std::string fifo = (std::filesystem::temp_directory_path() / ("slide-fifo-" + std::to_string(getpid()))).string();
  // The process id in the name keeps two runs at the same time apart; mkfifo fails if the path
  // exists. Opening a pipe for reading normally blocks until something writes to it, and nothing
  // does here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  w.app.inputs[0].settings["slides"][1] = fifo;
  w.frame(2, {{i, "slide", 1}});
  std::filesystem::remove(fifo);
  EXPECT_EQ(w.app.inputs[0].mediaPath, fifo);
  EXPECT_EQ(w.player.calls.size(), 2u);

  // A slide that is not a text shows nothing.
  w.app.inputs[0].settings["slides"][0] = 7;
  // The number 7 stands where a path should be. The input loses its source and the count stays at
  // two, so the player gets neither an open nor a halt.
  w.frame(3, {{i, "slide", 0}});
  EXPECT_FALSE(w.app.inputs[0].hasSource);
  EXPECT_EQ(w.player.calls.size(), 2u);
}

TEST(InputRequestKinds, WebPageRequestsReachTheRenderersView) {
  World w;
  const int i = w.add(kindInput("web", "w1", "Page"));
  const int c = w.add(kindInput("camera", "c"));
  // Five requests leave four entries, because the camera's reload is dropped. The two webplay
  // requests take turns: the first plays the page's video, the second pauses it.
  w.frame(1, {{i, "webreload", 0}, {c, "webreload", 0}, {i, "webplay", 0}, {i, "webplay", 0}, {i, "webrestart", 0}});
  ASSERT_EQ(w.app.webPageRequests.size(), 4u);
  EXPECT_EQ(w.app.webPageRequests[0], json({{"id", "w1"}, {"kind", "reload"}}));
  EXPECT_NE(w.app.webPageRequests[1]["code"].get<std::string>().find("if(v){v.play();}"), std::string::npos);
  EXPECT_NE(w.app.webPageRequests[2]["code"].get<std::string>().find("if(v){v.pause();}"), std::string::npos);
  EXPECT_EQ(w.app.webPageRequests[3]["code"],
            "(()=>{const v=document.querySelector('video');if(v){v.currentTime=0;v.play();}})();");
  // The restart came last and plays the video, so the input counts as playing again after the
  // pause.
  EXPECT_TRUE(w.app.inputs[0].playing);
  // Showing the page takes another way: the input's id is noted as the page to show, and the text
  // "webpage" is raised among the session's requests.
  w.frame(2, {{i, "webshow", 0}});
  EXPECT_EQ(w.app.webPageInput, "w1");
  EXPECT_EQ(w.app.requests.takeTexts(), std::vector<std::string>{"webpage"});
}

TEST(InputRequestKinds, GuestLinksThatDoNotExistAreToldAndNeverCopiedOrOpened) {
  struct Case {
    const char* name;
    const char* kind;  // input kind
    json settings;
    const char* status;
    const char* request;
    const char* title;
    const char* body;  // start of the body
    bool copied, opened;
  } cases[] = {
      {"no link", "call", json::object(), "", "callcopy", "Call \"Guest\" has no link",
       "This Call input has no link yet.", false, false},
      {"no link, status", "call", json::object(), "Room closed", "callopen", "Call \"Guest\" has no link",
       "Room closed", false, false},
      {"zoom no link", "zoom", json::object(), "Waiting", "zoomcopy", "Zoom \"Guest\" has no meeting link yet",
       "Waiting", false, false},
      {"copied", "call", {{"guestUrl", "https://call.example/r/1"}}, "", "callcopy", "Guest link copied",
       "https://call.example/r/1\nSend it", true, false},
      {"zoom copied", "zoom", {{"joinUrl", "https://zoom.example/j/1"}}, "", "zoomcopy", "Zoom guest link copied",
       "https://zoom.example/j/1\nGuests join", true, false},
      {"opened", "call", {{"guestUrl", "https://call.example/r/1"}}, "", "callopen", "", "", false, true},
      {"not https", "call", {{"guestUrl", "file:///etc/passwd"}}, "", "callopen", "Call \"Guest\" has no link",
       "The guest link is not an https address.", false, false},
      {"plain http", "call", {{"guestUrl", "http://call.example/r/1"}}, "", "callopen",
       "Call \"Guest\" has no link", "The guest link", false, false},
      {"space inside", "call", {{"guestUrl", "https://a.example/ --x"}}, "", "callopen",
       "Call \"Guest\" has no link", "The guest link", false, false},
      {"wrong kind", "zoom", {{"guestUrl", "https://call.example/r/1"}}, "", "callcopy", "", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    Input in = kindInput(c.kind, "g", "Guest");
    // A call keeps its link under guestUrl and a zoom input under joinUrl. The last row asks for a
    // call's copy on a zoom input, which does nothing and gives no notice, though a guestUrl is
    // there.
    in.settings = c.settings;
    // Where there is no link, a status text that is not empty becomes the body of the notice, as
    // "Room closed" does; otherwise a standard sentence is used.
    in.statusText = c.status;
    const int i = w.add(in);
    w.frame(1, {{i, c.request, 0}});
    EXPECT_EQ(w.copied.size(), c.copied ? 1u : 0u);
    EXPECT_EQ(w.opened.size(), c.opened ? 1u : 0u);
    // An empty title in the row means that no notice may appear.
    if (*c.title) {
      ASSERT_EQ(w.app.notices.size(), 1u);
      EXPECT_EQ(w.app.notices[0].title, c.title);
      EXPECT_EQ(w.app.notices[0].body.rfind(c.body, 0), 0u) << w.app.notices[0].body;
    } else {
      EXPECT_TRUE(w.app.notices.empty());
    }
  }
}

// Gives the index of the slide to show next, or -1 when the show has nowhere to go. After the last
// slide it wraps to 0 unless slideLoop is false.
TEST(InputRequestKinds, TheNextAutomaticSlide) {
  EXPECT_EQ(tavonel::nextAutoSlide({{"slides", {"a", "b"}}, {"index", 0}}), 1);
  EXPECT_EQ(tavonel::nextAutoSlide({{"slides", {"a", "b"}}, {"index", 1}}), 0);
  EXPECT_EQ(tavonel::nextAutoSlide({{"slides", {"a", "b"}}, {"index", 1}, {"slideLoop", false}}), -1);
  EXPECT_EQ(tavonel::nextAutoSlide({{"slides", {"a"}}}), -1);
  // Slides that are not a list count as no show at all.
  EXPECT_EQ(tavonel::nextAutoSlide({{"slides", "a"}}), -1);
  // An index that is not a number is read as 0, so the next slide is 1.
  EXPECT_EQ(tavonel::nextAutoSlide({{"slides", {"a", "b", "c"}}, {"index", "x"}}), 1);
}
