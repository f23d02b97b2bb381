// Go Live in the frame loop: what the request sends the engine, how the engine's events end a stream,
// the on-air flags, and the notices of destinations and relays.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/services/streaming/golive.h"

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::streaming;

namespace {

// Gives a pointer into app.notices, or nullptr when no title matches; with equal titles the first
// one wins. Look the notice up again after a call that may post or withdraw notices, as the old
// pointer may no longer hold.
const Notice* noticeWithTitle(const AppState& app, const std::string& title) {
  for (const auto& n : app.notices)
    if (n.title == title) return &n;
  return nullptr;
}

// Stands in for the frame loop with no engine behind it: commands meant for the engine pile up in
// `sent`, its events are handed in one by one, and time is a plain number passed along. A test can
// therefore check exact commands and exact on-air times.
struct Rig {
  AppState app;
  GoLive g;
  std::vector<json> sent;
  GoLiveIO io;
  // The send callback captures `this`, so a Rig must stay where it was built: a copy or a move
  // would still record into the first one's `sent`.
  Rig() {
    io.engineReady = true;
    io.send = [this](const json& c) { sent.push_back(c); };
    io.ffmpegPath = "/nonexistent/ffmpeg";  // relays start, their ffmpeg never runs (no data arrives)
    io.wallMs = 1797465600000;
  }
  // The default times put a request (10) before the events that answer it (11), so a test names a
  // time only where it checks one.
  void request(const json& settings, double now = 10) {
    serveGoLiveRequest(g, app, settings, io, now);
  }
  // takeStreamEvents hands back the events that it did not take. The events given here carry a
  // stream's id, so anything coming back means that the stream's handling missed one.
  void event(json e, double now = 11) {
    auto rest = takeStreamEvents(g, app, {std::move(e)}, now);
    EXPECT_TRUE(rest.empty());
  }
};

json settingsWith(json destinations) { return {{"destinations", std::move(destinations)}}; }

}  // namespace

// Walks one landscape stream from request to end. The five destinations cover the ways through the
// start: relayed (Main), written directly (UDP), unusable address (Broken), portrait output off
// (Upright) and switched off (Later).
TEST(GoLive, StartsOneEncodeForEveryUsableDestination) {
  Rig r;
  const json settings = settingsWith(json::array({
      {{"id", "1"}, {"name", "Main"}, {"platform", "custom"}, {"server", "rtmp://127.0.0.1:1/live"}, {"key", "KEY-ONE"}},
      {{"id", "2"}, {"platform", "udp"}, {"server", "udp://127.0.0.1:5000"}},
      {{"id", "3"}, {"name", "Broken"}, {"platform", "srt"}, {"server", "nope"}},
      {{"id", "4"}, {"name", "Upright"}, {"platform", "custom"}, {"server", "rtmp://127.0.0.1:1/live/k"}, {"picture", "portrait"}},
      {{"id", "5"}, {"name", "Later"}, {"platform", "custom"}, {"server", "rtmp://127.0.0.1:1/live/k5"}, {"enabled", false}},
  }));
  r.request(settings);
  ASSERT_EQ(r.sent.size(), 1u);
  const json& start = r.sent[0];
  EXPECT_EQ(start["cmd"], "start");
  EXPECT_EQ(start["id"], "stream");
  EXPECT_EQ(start["source"], "@program");
  const std::string tee = start["output"].back();
  // Main and the paused copy of Later go through relays; the UDP destination is written directly.
  EXPECT_EQ(tee.find("KEY-ONE"), std::string::npos);
  // The tee separates its outputs with a bar, so two bars mean three outputs: Main's relay, the
  // UDP address and the paused copy of Later. Broken and Upright add none.
  EXPECT_EQ(std::count(tee.begin(), tee.end(), '|'), 2);
  EXPECT_NE(tee.find("udp://127.0.0.1:5000?pkt_size=1316"), std::string::npos);
  // Only destinations that really stream are named here, in the order of the tee's outputs; a
  // slave's number is looked up in this list later. The UDP entry has no name of its own and gets
  // its platform's label.
  EXPECT_EQ(r.g.landscape->destinationNames, (std::vector<std::string>{"Main", "UDP MPEG-TS"}));
  EXPECT_EQ(r.g.pausedIds, (std::vector<std::string>{"5"}));
  ASSERT_TRUE(r.g.landscape->relays);
  EXPECT_EQ(r.g.landscape->relays->size(), 2u);
  // Sending the start is not yet being on air: goingLive covers the time until the engine reports
  // "started", and the two flags then change places.
  EXPECT_TRUE(r.g.goingLive);
  EXPECT_FALSE(r.app.onAir);
  const Notice* left = noticeWithTitle(r.app, "Some destinations are left out");
  ASSERT_NE(left, nullptr);
  // One line for each destination left out, in settings order. Later is not among them: the
  // operator switched it off, so there is nothing to explain.
  EXPECT_EQ(left->body,
            "Broken: the server is not an srt://host:port address\n"
            "Upright: set to Portrait, and the portrait output is off (Portrait & captions)");

  r.event({{"event", "started"}, {"id", "stream"}}, 12);
  EXPECT_TRUE(r.app.onAir);
  EXPECT_FALSE(r.g.goingLive);
  // The time on air counts from the "started" event (12), not from the request (10).
  EXPECT_EQ(r.app.onAirSince, 12);

  // A slave of the tee failing is told by destination name.
  r.event({{"event", "log"}, {"id", "stream"}, {"line", "[tee @ 0x1] Slave muxer #1 failed: Connection refused, continuing with 1/2 slaves."}});
  // Slave numbers start at 0, so #1 is the second entry of destinationNames, {"Main", "UDP
  // MPEG-TS"}. The notice keeps only the reason from the log line, without the tee's prefix and
  // its count of slaves.
  const Notice* slave = noticeWithTitle(r.app, "UDP MPEG-TS stopped");
  ASSERT_NE(slave, nullptr);
  // Main's relay has had no data yet, so no other destination is live to carry on.
  EXPECT_EQ(slave->body, "could not connect to its server (Connection refused)");
  // Number 7 lies beyond the two names, so the notice falls back to a general title instead of
  // reading past the list.
  r.event({{"event", "log"}, {"id", "stream"}, {"line", "Slave muxer #7 failed: x"}});
  EXPECT_NE(noticeWithTitle(r.app, "A destination stopped"), nullptr);

  // The second request stops; a third while stopping sends nothing.
  r.request(settings);
  r.request(settings);
  // Three requests have led to two commands, the start and one stop, because a request made while
  // the stop is under way is swallowed.
  ASSERT_EQ(r.sent.size(), 2u);
  EXPECT_EQ(r.sent[1], json({{"cmd", "stop"}, {"id", "stream"}}));
  r.event({{"event", "ended"}, {"id", "stream"}, {"code", 255}});
  EXPECT_FALSE(r.app.onAir);
  EXPECT_EQ(r.app.onAirSince, -1);
  EXPECT_FALSE(r.g.landscape->running);
  // Exit code 255 after a requested stop is an ordinary end, so no notice appears. The same code
  // without a stop request does give one, as HowAStreamEnds shows.
  EXPECT_EQ(noticeWithTitle(r.app, "The stream stopped"), nullptr);
}

// Covers the refusals, each with its own notice, and then the near miss: a portrait destination
// alone is enough to start.
TEST(GoLive, RequestsThatStartNothing) {
  Rig r;
  r.io.engineReady = false;
  // This destination is complete, so the engine's state is the only reason left for refusing.
  r.request(settingsWith(json::array({{{"platform", "twitch"}, {"key", "k"}}})));
  EXPECT_TRUE(r.sent.empty());
  ASSERT_NE(noticeWithTitle(r.app, "Go Live failed"), nullptr);
  EXPECT_EQ(noticeWithTitle(r.app, "Go Live failed")->body, "The video engine is not running.");

  Rig off;
  off.request(settingsWith(json::array({{{"platform", "twitch"}, {"key", "k"}, {"enabled", false}},
                                        {{"name", "T"}, {"platform", "twitch"}}})));
  EXPECT_TRUE(off.sent.empty());
  const Notice* none = noticeWithTitle(off.app, "No destination to stream to");
  ASSERT_NE(none, nullptr);
  // The entry that is switched off gets no line of its own, while T, switched on but without a
  // key, is named with its reason.
  EXPECT_EQ(none->body, "Add one, or switch one on, in Destinations.\nT: no stream key");
  // Finding nothing to stream to also files a request for the destinations settings, so the
  // operator lands where it can be put right.
  EXPECT_EQ(off.app.requests.takeTexts(), std::vector<std::string>{"settings:destinations"});

  Rig portraitOnly;
  portraitOnly.request({{"portrait", {{"enabled", true}}},
                        {"destinations", json::array({{{"platform", "twitch"}, {"key", "k"}, {"picture", "portrait"}}})}});
  // One command only: with no landscape destination the landscape encode is not started, and the
  // portrait one runs alone under its own id and source.
  ASSERT_EQ(portraitOnly.sent.size(), 1u);
  EXPECT_EQ(portraitOnly.sent[0]["id"], "pstream");
  EXPECT_EQ(portraitOnly.sent[0]["source"], "@portrait");
  EXPECT_EQ(noticeWithTitle(portraitOnly.app, "No destination to stream to"), nullptr);
}

TEST(GoLive, HowAStreamEnds) {
  // Each row is one way for the encoder to end. `live` picks the title: a stream that never got on
  // air "failed", one that did "stopped". A requested stop silences the notice only while there is
  // no error text, as the first and last rows show.
  struct Case {
    bool stopRequested, live;
    std::string error;
    int code;
    const char* title;  // nullptr: no notice
    const char* body;
  } cases[] = {
      {true, true, "", 255, nullptr, nullptr},
      {false, false, "", 255, "Go Live failed",
       "The stream's encoder (FFmpeg) stopped with exit code 255, so the stream is off. Press Go Live to start it again."},
      {false, true, "", 255, "The stream stopped",
       "The stream's encoder (FFmpeg) stopped with exit code 255, so the stream is off. Press Go Live to start it again."},
      // Killed: the engine collects no exit code.
      {false, true, "", -1, "The stream stopped",
       "The stream's encoder (FFmpeg) stopped without an exit code (it was killed or crashed), so the stream is off. "
       "Press Go Live to start it again."},
      {true, true, "srt://h:1?passphrase=SECRET broke\nencoder : Lavc59.37.100 aac", -1, "The stream stopped",
       "srt://h:1?passphrase=\xE2\x80\xA6 broke"},
  };
  for (const auto& c : cases) {
    AppState app;
    // Both runs are needed even though only `land` ends, because the on-air flags are worked out
    // from the two together.
    StreamRun land, port{.portrait = true};
    bool going = false;
    land.running = true;
    land.live = c.live;
    land.stopRequested = c.stopRequested;
    land.errorText = c.error;
    // These log lines turn up in none of the expected bodies: the notice is made from errorText
    // or, when that is empty, from the exit code.
    for (const char* l : {"l1", "l2", "l3", "l4", "l5"}) appendStreamLog(land, l);
    // Sets the flags as they stand during the stream, so that the end starts from a true picture
    // of it.
    updateLiveFlags({app, land, port, going}, 5);
    onStreamEnded({app, land, port, going}, land, c.code);
    EXPECT_FALSE(land.running);
    if (!c.title) {
      EXPECT_TRUE(app.notices.empty());
      continue;
    }
    ASSERT_EQ(app.notices.size(), 1u);
    EXPECT_EQ(app.notices[0].id, "stream");
    EXPECT_EQ(app.notices[0].title, c.title);
    // In the last row the passphrase's value becomes an ellipsis (the three UTF-8 bytes), and the
    // second line of the error does not reach the operator.
    EXPECT_EQ(app.notices[0].body, c.body);
  }
}

TEST(GoLive, OnAirFollowsBothStreams) {
  AppState app;
  StreamRun land, port{.portrait = true};
  bool going = false;
  land.running = port.running = true;
  // The braces bundle the app, both runs and the flag for the call; the results come back through
  // them, which is why `going` can be checked right after.
  updateLiveFlags({app, land, port, going}, 1);
  EXPECT_TRUE(going);
  EXPECT_FALSE(app.onAir);
  land.live = port.live = true;
  updateLiveFlags({app, land, port, going}, 2);
  EXPECT_EQ(app.onAirSince, 2);
  port.stopRequested = true;
  // Portrait ends first while landscape is still live, so the app stays on air and the start time
  // stays at 2.
  onStreamEnded({app, land, port, going}, port, 0);
  EXPECT_TRUE(app.onAir);
  EXPECT_EQ(app.onAirSince, 2);
  // Ending a run clears its state but must keep which picture it carries, or the next start would
  // take it for the landscape one.
  EXPECT_TRUE(port.portrait);
  land.stopRequested = true;
  // The last live stream has ended, so the on-air flag falls and onAirSince returns to -1, its
  // value for "not on air".
  onStreamEnded({app, land, port, going}, land, 0);
  EXPECT_FALSE(app.onAir);
  EXPECT_EQ(app.onAirSince, -1);
  // The log keeps the newest 12 lines: of 0 to 19 the first eight are dropped, which leaves 8 at
  // the front.
  for (int i = 0; i < 20; ++i) appendStreamLog(land, std::to_string(i));
  EXPECT_EQ(land.logLines.size(), 12u);
  EXPECT_EQ(land.logLines.front(), "8");
}

TEST(GoLive, RelaysThatCannotStartLeaveNoRelayAddress) {
  // More relays than this process may open sockets for: the fan-out fails part way.
  json list = json::array();
  for (int i = 0; i < 3; ++i) list.push_back({{"platform", "twitch"}, {"key", "k"}});
  // A soft limit of 0 refuses every new descriptor but leaves the open ones usable. The old limit
  // is kept because it belongs to the whole process, and later tests need it back.
  struct rlimit old {};
  getrlimit(RLIMIT_NOFILE, &old);
  struct rlimit low = old;
  low.rlim_cur = 0;
  setrlimit(RLIMIT_NOFILE, &low);
  auto relays = startStreamRelays("ffmpeg", list);
  // Restored before any check, so that a failing one does not leave the process unable to open
  // files.
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(relays, nullptr);
  // A relayUrl left behind would point the encoder at a relay that does not exist, so a failed
  // start must leave the list without one.
  for (const auto& d : list) EXPECT_FALSE(d.contains("relayUrl"));
}

TEST(GoLive, RelayStatusBecomesDestinationNotices) {
  Rig r;
  r.g.landscape->running = true;
  // A fan-out without any relay in it has no status to tell.
  r.g.landscape->relays = std::make_unique<StreamFanout>();
  // No relay: nothing to post; the notices' shape is checked through a relay that cannot launch.
  postRelayNotices(r.g, r.app);
  EXPECT_TRUE(r.app.notices.empty());
  const json settings = settingsWith(json::array({{{"id", "a"}, {"name", "Other"}, {"platform", "twitch"}, {"key", "k"}}}));
  // `started` holds the ids that the running stream began with. Destination "a" is switched on but
  // not in it, so the operator is told that it has to wait.
  r.g.started = {"b"};
  r.g.destinationsChanged = true;
  serveDestinationsChanged(r.g, r.app, settings);
  const Notice* next = noticeWithTitle(r.app, "Starts with the next Go Live");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->body, "Other was not part of this stream.");
  // The secrets gathered from the settings must include a plain stream key, since they are what
  // gets masked.
  const auto secrets = streamSecrets(settings);
  EXPECT_NE(std::find(secrets.begin(), secrets.end(), "k"), secrets.end());
}

TEST(GoLive, EachDestinationsStateReachesItsChipAndOthersCarryOnOnlyWhileLive) {
  Rig r;
  const json settings = settingsWith(json::array({
      {{"id", "a"}, {"name", "Alpha"}, {"platform", "custom"}, {"server", "rtmp://127.0.0.1:1/live"}, {"key", "ka"}},
      {{"id", "b"}, {"name", "Beta"}, {"platform", "custom"}, {"server", "rtmp://127.0.0.1:1/live"}, {"key", "kb"}},
      {{"id", "d"}, {"name", "Delta"}, {"platform", "udp"}, {"server", "udp://127.0.0.1:5000"}},
      {{"id", "o"}, {"name", "Off"}, {"platform", "udp"}, {"server", "udp://127.0.0.1:5002"}, {"enabled", false}},
  }));
  r.app.destinationStates.resize(4);  // the chips, as the strip's rebuild leaves them
  // Refreshes the chips before reading them, so each call shows the state at that moment. The
  // states stand in settings order, with the switched-off destination as the fourth.
  auto states = [&] {
    showDestinationStreams(r.g, r.app, settings);
    std::vector<std::string> out;
    for (const DestinationState& d : r.app.destinationStates) out.push_back(d.streamState);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(states(), (V{"", "", "", ""}));  // nothing streams
  r.request(settings);
  ASSERT_TRUE(r.g.landscape->relays);
  EXPECT_EQ(states(), (V{"connecting", "connecting", "connecting", ""}));
  r.event({{"event", "started"}, {"id", "stream"}});
  // A destination without a relay is live with the stream; a relayed one once its relay says so.
  EXPECT_EQ(states(), (V{"connecting", "connecting", "live", ""}));

  StreamRun& run = *r.g.landscape;
  // The relays' own ffmpeg does not run here, so their reports are handed in: name, state, detail,
  // attempt, and a flag that is set below only for a return after a drop.
  noteRelayStatus(r.g, r.app, run, {"Alpha", "live", "", 0, false});
  noteRelayStatus(r.g, r.app, run, {"Beta", "reconnecting", "the server refused the connection", 1, false});
  EXPECT_EQ(states(), (V{"live", "reconnecting", "live", ""}));
  EXPECT_EQ(r.app.destinationStates[1].streamDetail, "the server refused the connection");
  EXPECT_EQ(r.app.destinationStates[1].streamAttempt, 1);
  const Notice* beta = noticeWithTitle(r.app, "Beta dropped");
  ASSERT_NE(beta, nullptr);
  // Alpha and Delta are live at this point, which is what allows the closing sentence about the
  // others.
  EXPECT_EQ(beta->body, "the server refused the connection\nReconnecting on its own (attempt 1). The other destinations carry on.");

  // Slave #2 is the third tee output: Alpha is 0, Beta 1 and Delta 2.
  r.event({{"event", "log"}, {"id", "stream"}, {"line", "Slave muxer #2 failed: Broken pipe"}});
  const Notice* delta = noticeWithTitle(r.app, "Delta stopped");
  ASSERT_NE(delta, nullptr);
  EXPECT_EQ(delta->body, "Broken pipe\nThe other destinations carry on.");  // Alpha is live
  EXPECT_EQ(states(), (V{"live", "reconnecting", "stopped", ""}));

  // With every other destination down, the notice does not say that the others carry on.
  noteRelayStatus(r.g, r.app, run, {"Alpha", "reconnecting", "the connection was reset", 1, false});
  // Beta is reconnecting and Delta has stopped, so nobody is left to carry on.
  const Notice* alpha = noticeWithTitle(r.app, "Alpha dropped");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->body, "the connection was reset\nReconnecting on its own (attempt 1).");
  noteRelayStatus(r.g, r.app, run, {"Alpha", "live", "reconnected", 1, true});
  EXPECT_EQ(states(), (V{"live", "reconnecting", "stopped", ""}));

  r.event({{"event", "ended"}, {"id", "stream"}, {"code", 0}});
  EXPECT_EQ(states(), (V{"", "", "", ""}));
  // What the destinations' notices told of ended with the stream (End stream): none stays, and their
  // desktop notifications are withdrawn too.
  for (const char* title : {"Beta dropped", "Delta stopped", "Alpha is back live"})
    EXPECT_EQ(noticeWithTitle(r.app, title), nullptr) << title;
  // A destination's notices share the id "dest:" plus its name, so one withdrawal covers whichever
  // of them was showing last.
  for (const char* id : {"dest:Alpha", "dest:Beta", "dest:Delta"})
    EXPECT_NE(std::find(r.app.dismissedNotices.begin(), r.app.dismissedNotices.end(), id), r.app.dismissedNotices.end())
        << id;
}

TEST(GoLive, ADestinationSwitchedOffOrRemovedTakesItsNoticesAlong) {
  Rig r;
  json list = json::array({
      {{"id", "a"}, {"name", "Alpha"}, {"platform", "custom"}, {"server", "rtmp://127.0.0.1:1/live"}, {"key", "ka"}},
      {{"id", "b"}, {"name", "Beta"}, {"platform", "custom"}, {"server", "rtmp://127.0.0.1:1/live"}, {"key", "kb"}},
      {{"id", "c"}, {"name", "Gamma"}, {"platform", "custom"}, {"server", "rtmp://127.0.0.1:1/live"}, {"key", "kc"}},
  });
  r.request(settingsWith(list));
  ASSERT_TRUE(r.g.landscape->relays);
  r.event({{"event", "started"}, {"id", "stream"}});
  for (const char* name : {"Alpha", "Beta", "Gamma"})
    noteRelayStatus(r.g, r.app, *r.g.landscape, {name, "reconnecting", "the connection was reset", 6, false});
  // One notice for each dropped destination; the steps below must remove exactly the right ones.
  ASSERT_EQ(r.app.notices.size(), 3u);

  list[1]["enabled"] = false;  // Beta switched off
  r.g.destinationsChanged = true;
  serveDestinationsChanged(r.g, r.app, settingsWith(list));
  EXPECT_EQ(noticeWithTitle(r.app, "Beta dropped"), nullptr);
  // Beta is switched off but still in the list, so Gamma is still at index 2.
  list.erase(2);  // Gamma removed
  r.g.destinationsChanged = true;
  serveDestinationsChanged(r.g, r.app, settingsWith(list));
  EXPECT_EQ(noticeWithTitle(r.app, "Gamma dropped"), nullptr);
  const Notice* alpha = noticeWithTitle(r.app, "Alpha dropped");
  ASSERT_NE(alpha, nullptr) << "a destination still on keeps telling of its connection";
  // The attempt number shows that Alpha's notice came through both changes untouched.
  EXPECT_NE(alpha->body.find("(attempt 6)"), std::string::npos);
  shutDownGoLive(r.g, r.app, nullptr);
}

TEST(GoLive, GatesHoldTheStartOrFillInTheWorkingCopy) {
  Rig r;
  const json settings = settingsWith(json::array({{{"id", "tv"}, {"platform", "tavonel-tv"}, {"server", ""}, {"key", ""}}}));
  bool ready = false;
  std::vector<std::string> masked;
  std::vector<GoLiveGate> gates;
  // A gate may change the destinations it is given and answers whether the start may go on. False
  // holds it without a command or a running stream, and a later request asks the gate again.
  gates.push_back({[&ready](json& destinations, AppState&) {
    if (!ready) return false;
    destinations[0]["server"] = "rtmp://127.0.0.1:1/live";
    destinations[0]["key"] = "FILLED-KEY";
    return true;
  }});
  r.io.gates = &gates;
  r.io.maskSecrets = [&masked](std::vector<std::string> s) { masked = std::move(s); };
  r.request(settings);
  EXPECT_TRUE(r.sent.empty());
  EXPECT_FALSE(r.g.landscape->running);
  ready = true;
  r.request(settings);
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0]["cmd"], "start");
  // Masking has to see the list after the gates have run; taken from the settings alone it would
  // miss this key.
  EXPECT_NE(std::find(masked.begin(), masked.end(), "FILLED-KEY"), masked.end());
  EXPECT_EQ(settings["destinations"][0]["key"], "");  // only the working copy holds what the gate gave
}

// A gate fills in what a platform account gave; an account destination still without an address is
// switched off in the working copy only, and is neither streamed nor told as a broken destination.
TEST(GoLive, AccountDestinationsWithoutAnAddressSitTheStreamOut) {
  Rig r;
  std::vector<GoLiveGate> gates;
  gates.push_back({[](json& destinations, AppState&) {
    destinations[0]["server"] = "rtmp://127.0.0.1:1/live2/{key}";
    destinations[0]["key"] = "YT-KEY";
    return true;
  }});
  r.io.gates = &gates;
  // The gate fills in index 0 only, which leaves Church without a server.
  const json settings = settingsWith(json::array({
      {{"id", "y"}, {"name", "Tube"}, {"platform", "youtube"}, {"account", 5}},
      {{"id", "s"}, {"name", "Church"}, {"platform", "streamingchurch"}, {"sctvUser", "u"}},
  }));
  r.request(settings);
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.g.landscape->destinationNames, (std::vector<std::string>{"Tube"}));
  // Unlike a switched-off destination with an address of its own, which waits behind a paused
  // relay, one without an address has nothing to prepare.
  EXPECT_TRUE(r.g.pausedIds.empty());
  EXPECT_EQ(noticeWithTitle(r.app, "Some destinations are left out"), nullptr);
  EXPECT_FALSE(settings["destinations"][1].contains("enabled"));
}

TEST(GoLive, OutputsOtherFeaturesAddJoinTheLandscapeTeeOnly) {
  Rig r;
  std::vector<StreamTeeOutput> extra;
  int asked = 0;
  // Each callback returns one finished tee output, or an empty string for none. The counter shows
  // how often it is asked, and onfail=ignore lets the other outputs go on should this one fail.
  extra.push_back({[&asked] { return ++asked, std::string("[f=segment:onfail=ignore]/b/buf%03d.ts"); }});
  extra.push_back({[] { return std::string(); }});  // adds nothing
  r.io.teeOutputs = &extra;
  json settings = settingsWith(json::array({
      {{"id", "1"}, {"platform", "udp"}, {"server", "udp://127.0.0.1:5000"}},
      {{"id", "2"}, {"name", "Upright"}, {"platform", "udp"}, {"server", "udp://127.0.0.1:5002"}, {"picture", "portrait"}},
  }));
  settings["portrait"] = {{"enabled", true}};
  r.request(settings, 10);
  ASSERT_EQ(r.sent.size(), 2u);
  for (const json& start : r.sent) {
    const std::string tee = start["output"].back();
    // The text after the last bar is the added output itself, so the empty string from the second
    // callback has left no stray bar behind it.
    if (start["id"] == "stream") EXPECT_EQ(tee.substr(tee.rfind('|')), "|[f=segment:onfail=ignore]/b/buf%03d.ts");
    else EXPECT_EQ(tee.find("buf%03d"), std::string::npos) << "the portrait stream has no live buffer";
  }
  // Two streams started but the callback ran once: the portrait start does not even ask, which
  // matters when asking has side effects.
  EXPECT_EQ(asked, 1);
}

// The engine's going holds the streams instead of ending them: both start again as they were once the
// next engine has had its handshake, the time on air goes on from the first start, and the notices say
// what happens. The operator's stop while they wait ends them at once; no engine coming ends them too.
TEST(GoLive, StreamsWaitForARestartedEngineAndStartAgainAsTheyWere) {
  Rig r;
  const json settings = {{"portrait", {{"enabled", true}}},
                         {"destinations", json::array({
                              {{"id", "1"}, {"name", "Main"}, {"platform", "custom"}, {"server", "rtmp://127.0.0.1:1/live"}, {"key", "K"}},
                              {{"id", "2"}, {"name", "Upright"}, {"platform", "twitch"}, {"key", "k"}, {"picture", "portrait"}},
                          })}};
  r.request(settings);
  ASSERT_EQ(r.sent.size(), 2u);
  // Kept as sent, to compare the restart with it word for word.
  const std::vector<json> starts = r.sent;
  r.event({{"event", "started"}, {"id", "stream"}}, 12);
  r.event({{"event", "started"}, {"id", "pstream"}}, 12);
  ASSERT_TRUE(r.app.onAir);

  goLiveEngineStopped(r.g, r.app);
  EXPECT_TRUE(r.g.landscape->running);
  EXPECT_TRUE(r.g.landscape->awaitingEngine);
  EXPECT_TRUE(r.g.portrait->awaitingEngine);
  // The relays outlive the engine, so the tee addresses in the first start commands still hold
  // when those are sent again.
  ASSERT_TRUE(r.g.landscape->relays);
  EXPECT_FALSE(r.app.onAir);
  // onAir falls during the wait, but the start time is kept so that the clock can go on from 12.
  EXPECT_EQ(r.app.onAirSince, 12);
  ASSERT_NE(noticeWithTitle(r.app, "The stream waits for the video engine"), nullptr);
  ASSERT_NE(noticeWithTitle(r.app, "The portrait stream waits for the video engine"), nullptr);
  EXPECT_EQ(noticeWithTitle(r.app, "The stream stopped"), nullptr);
  // The old engine's last words about the stream are past.
  r.event({{"event", "ended"}, {"id", "stream"}, {"code", 255}}, 13);
  // The late "ended" is taken but has no effect, since a waiting stream no longer belongs to the
  // engine that sent it.
  EXPECT_TRUE(r.g.landscape->running);

  // Nothing before the new engine has its switcher started.
  r.io.engineReady = false;
  // Resuming is tried in three stages: restart pending, engine ready without its handshake, and
  // handshake done. Only the last may send anything.
  r.io.engineRestartPending = true;
  resumeStreamsAfterEngine(r.g, r.app, r.io, 14);
  r.io.engineReady = true;
  r.io.engineRestartPending = false;
  r.io.engineHandshakeDone = false;
  resumeStreamsAfterEngine(r.g, r.app, r.io, 15);
  EXPECT_EQ(r.sent.size(), 2u);
  r.io.engineHandshakeDone = true;
  resumeStreamsAfterEngine(r.g, r.app, r.io, 15);
  ASSERT_EQ(r.sent.size(), 4u);
  // Either stream may go first, but each command must equal its original.
  EXPECT_TRUE(std::is_permutation(r.sent.begin() + 2, r.sent.end(), starts.begin())) << "the same two starts";
  // The streams no longer wait, so calling this again on a later frame must not start them twice.
  resumeStreamsAfterEngine(r.g, r.app, r.io, 16);
  EXPECT_EQ(r.sent.size(), 4u);
  r.event({{"event", "started"}, {"id", "stream"}}, 17);
  EXPECT_TRUE(r.app.onAir);
  EXPECT_EQ(r.app.onAirSince, 12);
  const Notice* back = noticeWithTitle(r.app, "The stream is back");
  ASSERT_NE(back, nullptr);
  // The shared id is what lets this notice take the place of the waiting one.
  EXPECT_EQ(back->id, "stream");
  EXPECT_EQ(noticeWithTitle(r.app, "The stream waits for the video engine"), nullptr) << "replaced";

  // Waiting again, the operator ends both: nothing goes to an engine that does not run them, and the
  // notices of the wait go with the streams.
  goLiveEngineStopped(r.g, r.app);
  ASSERT_NE(noticeWithTitle(r.app, "The portrait stream waits for the video engine"), nullptr);
  r.request(settings);
  EXPECT_EQ(noticeWithTitle(r.app, "The stream waits for the video engine"), nullptr);
  EXPECT_EQ(noticeWithTitle(r.app, "The portrait stream waits for the video engine"), nullptr);
  // Still four commands: two starts and two restarts, with no stop among them.
  EXPECT_EQ(r.sent.size(), 4u);
  EXPECT_FALSE(r.g.landscape->running);
  EXPECT_FALSE(r.g.portrait->running);
  EXPECT_FALSE(r.app.onAir);
  EXPECT_EQ(r.app.onAirSince, -1);
  EXPECT_EQ(noticeWithTitle(r.app, "The stream stopped"), nullptr);

  // No engine is coming back: the stream ends and says why.
  const json main = settingsWith(json::array({settings["destinations"][0]}));
  Rig gone;
  gone.request(main);
  gone.event({{"event", "started"}, {"id", "stream"}}, 12);
  goLiveEngineStopped(gone.g, gone.app);
  // Not ready and with no restart pending is what tells a lost engine from one on its way; above,
  // the pending flag kept the streams waiting.
  gone.io.engineReady = false;
  resumeStreamsAfterEngine(gone.g, gone.app, gone.io, 20);
  EXPECT_FALSE(gone.g.landscape->running);
  const Notice* stopped = noticeWithTitle(gone.app, "The stream stopped");
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(stopped->body, "the video engine could not be restarted");

  // A stream being stopped when the engine goes has ended as asked.
  Rig stopping;
  stopping.request(main);
  stopping.event({{"event", "started"}, {"id", "stream"}}, 12);
  stopping.request(main);
  // No "ended" event will come from an engine that is gone, so this call completes the requested
  // stop itself, without a wait or a notice.
  goLiveEngineStopped(stopping.g, stopping.app);
  EXPECT_FALSE(stopping.g.landscape->running);
  EXPECT_TRUE(stopping.app.notices.empty());
}
