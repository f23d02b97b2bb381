// The VISCA over IP road and its helpers: target checks, command bytes, the datagram header and
// sequence, the sender against a stand-in camera on 127.0.0.1, the error queue, the NDI road's
// sentences, and the shot input description.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/ptz/ptz_control.h"
#include "app/session/app_state.h"
#include "udp_camera.h"

namespace {

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::ptz;
using Bytes = std::vector<uint8_t>;

// Each row gives a settings object and either the expected sentence or the host and port handed
// out. The rows a/b:c and fe80::1 fix the order of the checks: the slash is found before the
// colon.
TEST(ViscaTarget, HostsAndPortsAreCheckedInOrder) {
  const std::string bad = "Enter a valid camera host name or IP address";
  struct Case {
    json ptz;
    std::string error, host;
    int32_t port;
  };
  // The blanks around the first host are trimmed, and a missing port or the string 80 gives the
  // default 52381. A host of 253 characters passes and 254 fails; ports 0, 65536 and 80.5 fail the
  // range or the whole-number test.
  std::vector<Case> cases = {
      {{{"host", "  192.168.1.20 \t"}}, "", "192.168.1.20", 52381},
      {{{"host", "cam-1.studio.local"}, {"port", 1259}}, "", "cam-1.studio.local", 1259},
      {{{"host", "fe80::1"}}, "VISCA over IP currently requires an IPv4 camera address"},
      {{{"host", "a/b:c"}}, bad},
      {{{"host", "cam_1"}}, bad},
      {{{"host", "two words"}}, bad},
      {{{"host", "back\\slash"}}, bad},
      {{{"host", ""}}, bad},
      {json::object(), bad},
      {{{"host", std::string(254, 'a')}}, bad},
      {{{"host", std::string(253, 'a')}}, "", std::string(253, 'a'), 52381},
      {{{"host", "cam"}, {"port", 0}}, "Port must be from 1 to 65535"},
      {{{"host", "cam"}, {"port", 65536}}, "Port must be from 1 to 65535"},
      {{{"host", "cam"}, {"port", 80.5}}, "Port must be from 1 to 65535"},
      {{{"host", "cam"}, {"port", "80"}}, "", "cam", 52381},
  };
  for (const Case& c : cases) {
    // A starting value no row expects, so a host written on failure would show.
    std::string host = "unset", error;
    int32_t port = -7;
    bool ok = parseViscaTarget(c.ptz, host, port, &error);
    EXPECT_EQ(ok, c.error.empty()) << c.ptz.dump();
    EXPECT_EQ(error, c.error) << c.ptz.dump();
    if (ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    } else {
      EXPECT_EQ(host, "unset") << "nothing is handed out on failure";
    }
  }
  std::string h;
  int32_t p = 0;
  EXPECT_FALSE(parseViscaTarget(json::object(), h, p, nullptr)) << "no error out is fine";
}

// Compares the whole command, byte for byte. Rows that fail expect an empty command and a
// sentence.
TEST(ViscaCommand, BytesOfEveryAction) {
  struct Case {
    std::string action;
    json params;
    Bytes bytes;
    std::string error;
  };
  // Speed 30 is cut to 0x18 for pan and 0x14 for tilt, 0 falls back to 8, and 2.5 rounds up to 3.
  // Pan 0.3 counts as 1 because only its sign is used, while zoom 0.4 rounds to 0 and stops.
  // Preset 255 gives a 0xFF data byte ahead of the closing 0xFF. Action names are case-sensitive,
  // so Stop is refused.
  std::vector<Case> cases = {
      {"move", {{"pan", -1}, {"tilt", 1}}, {0x81, 0x01, 0x06, 0x01, 0x08, 0x08, 0x01, 0x01, 0xFF}},
      {"move", {{"pan", -1}, {"tilt", 1}, {"speed", 30}}, {0x81, 0x01, 0x06, 0x01, 0x18, 0x14, 0x01, 0x01, 0xFF}},
      {"move", {{"pan", -1}, {"tilt", 1}, {"speed", 0}}, {0x81, 0x01, 0x06, 0x01, 0x08, 0x08, 0x01, 0x01, 0xFF}},
      {"move", {{"pan", 0.3}, {"tilt", -2}}, {0x81, 0x01, 0x06, 0x01, 0x08, 0x08, 0x02, 0x02, 0xFF}},
      {"move", {{"pan", 0}, {"tilt", 0}, {"speed", 12}}, {0x81, 0x01, 0x06, 0x01, 0x0C, 0x0C, 0x03, 0x03, 0xFF}},
      {"move", {{"speed", 2.5}}, {0x81, 0x01, 0x06, 0x01, 0x03, 0x03, 0x03, 0x03, 0xFF}},
      {"stop", {{"pan", 1}}, {0x81, 0x01, 0x06, 0x01, 0x08, 0x08, 0x03, 0x03, 0xFF}},
      {"zoom", {{"speed", 2}}, {0x81, 0x01, 0x04, 0x07, 0x22, 0xFF}},
      {"zoom", {{"speed", 9}}, {0x81, 0x01, 0x04, 0x07, 0x27, 0xFF}},
      {"zoom", {{"speed", -3}}, {0x81, 0x01, 0x04, 0x07, 0x33, 0xFF}},
      {"zoom", {{"speed", 0.4}}, {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF}},
      {"stopZoom", json::object(), {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF}},
      {"storePreset", {{"preset", 0}}, {0x81, 0x01, 0x04, 0x3F, 0x01, 0x00, 0xFF}},
      {"recallPreset", {{"preset", 3}}, {0x81, 0x01, 0x04, 0x3F, 0x02, 0x03, 0xFF}},
      {"recallPreset", {{"preset", 255}}, {0x81, 0x01, 0x04, 0x3F, 0x02, 0xFF, 0xFF}},
      {"recallPreset", {{"preset", 256}}, {}, "Preset must be from 0 to 255"},
      {"recallPreset", {{"preset", -1}}, {}, "Preset must be from 0 to 255"},
      {"storePreset", {{"preset", 2.5}}, {}, "Preset must be from 0 to 255"},
      {"recallPreset", json::object(), {}, "Preset must be from 0 to 255"},
      {"Stop", json::object(), {}, "Unsupported VISCA action"},
      {"focus", json::object(), {}, "Unsupported VISCA action"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(buildViscaCommand(c.action, c.params, &error), c.bytes) << c.action << " " << c.params.dump();
    EXPECT_EQ(error, c.error) << c.action << " " << c.params.dump();
  }
  // The wrapper: payload type, big-endian length and sequence number.
  Bytes move = buildViscaCommand("move", {{"pan", 1}}, nullptr);
  Bytes d = wrapViscaOverIp(move, 0x01020304);
  ASSERT_EQ(d.size(), 17u);
  // The sequence number has four different bytes, so a swapped byte order would show; 0x0009 is
  // the payload length.
  EXPECT_EQ(Bytes(d.begin(), d.begin() + 8), (Bytes{0x01, 0x00, 0x00, 0x09, 0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(Bytes(d.begin() + 8, d.end()), move);
  // A zoom command has 6 bytes and a preset command 7, so the datagrams have 14 and 15.
  EXPECT_EQ(wrapViscaOverIp(buildViscaCommand("stopZoom", {}, nullptr), 0).size(), 14u);
  EXPECT_EQ(wrapViscaOverIp(buildViscaCommand("storePreset", {{"preset", 1}}, nullptr), 0).size(), 15u);
}

// Sends over a real local socket: two good commands must arrive with following numbers, then three
// refused ones must leave sentences and nothing on the wire.
TEST(ViscaSender, DatagramsReachTheCameraNumberedAndFailuresQueueSentences) {
  ViscaSenders senders;
  ptz_test::UdpCamera cam;
  json ptz = {{"host", " 127.0.0.1 "}, {"port", cam.port()}};
  // Read before queueing, because queue takes this number and moves the counter on.
  uint32_t first = senders.nextSequence();
  senders.queue(ptz, "move", {{"pan", -1}, {"tilt", 1}, {"speed", 12}});
  Bytes d = cam.receive();
  ASSERT_EQ(d.size(), 17u);
  EXPECT_EQ(Bytes(d.begin(), d.begin() + 4), (Bytes{0x01, 0x00, 0x00, 0x09}));
  uint32_t seq = (uint32_t(d[4]) << 24) | (uint32_t(d[5]) << 16) | (uint32_t(d[6]) << 8) | d[7];
  EXPECT_EQ(seq, first);
  EXPECT_EQ(Bytes(d.begin() + 8, d.end()), (Bytes{0x81, 0x01, 0x06, 0x01, 0x0C, 0x0C, 0x01, 0x01, 0xFF}));
  senders.queue(ptz, "recallPreset", {{"preset", 2}});
  Bytes r = cam.receive();
  ASSERT_EQ(r.size(), 15u);
  EXPECT_EQ(r[7], static_cast<uint8_t>(first + 1));
  EXPECT_TRUE(senders.takeErrors().empty());

  // A bad target or action sends nothing and says why, once per command, oldest first.
  senders.queue({{"host", "fe80::1"}}, "stop", {});
  senders.queue(ptz, "Stop", {});
  senders.queue(ptz, "recallPreset", {{"preset", 999}});
  // queue refuses on the calling thread, so the sentences are there at once and no waiting is
  // needed.
  EXPECT_EQ(senders.takeErrors(), (std::vector<std::string>{"VISCA over IP currently requires an IPv4 camera address",
                                                        "Unsupported VISCA action", "Preset must be from 0 to 255"}));
  EXPECT_TRUE(cam.receive(300).empty());
  // The two sent commands moved the counter by two; the three refused ones returned before it was
  // touched.
  EXPECT_EQ(senders.nextSequence(), first + 2) << "refused commands take no sequence number";
}

// Sixty commands go to one host and so through one thread; their numbers must arrive without a gap
// or a swap.
TEST(ViscaSender, CommandsToOneCameraArriveInTheirOrderAndAllLeaveBeforeTheEnd) {
  ViscaSenders senders;
  ptz_test::UdpCamera cam;
  json ptz = {{"host", "127.0.0.1"}, {"port", cam.port()}};
  const uint32_t first = senders.nextSequence();
  // Move and stop in quick turns, as a pad pressed and let go: each must reach the camera after the
  // one before it, and nothing may be left unsent when the program ends.
  constexpr int kCount = 60;  // all wait in the socket's buffer until read
  for (int i = 0; i < kCount; ++i) senders.queue(ptz, i % 2 ? "stop" : "move", {{"pan", 1}});
  // Returns after the sender thread has sent its whole queue and was joined, so the reads below
  // start with everything sent.
  senders.stop();
  for (int i = 0; i < kCount; ++i) {
    Bytes d = cam.receive(2000);
    ASSERT_EQ(d.size(), 17u) << "datagram " << i;
    const uint32_t seq = (uint32_t(d[4]) << 24) | (uint32_t(d[5]) << 16) | (uint32_t(d[6]) << 8) | d[7];
    ASSERT_EQ(seq, first + static_cast<uint32_t>(i));
    // Byte 14 is the pan direction, 8 header bytes plus offset 6: a move with pan 1 has 0x02
    // there, a stop 0x03.
    EXPECT_EQ(d[14], i % 2 ? 0x03 : 0x02) << "pan of datagram " << i;
  }
  // The senders start again for later commands.
  senders.queue(ptz, "stop", {});
  EXPECT_EQ(cam.receive().size(), 17u);
  EXPECT_TRUE(senders.takeErrors().empty());
}

// Ten sentences are pushed with nobody taking them: e0 to e7 stay, e8 and e9 are dropped. Taking
// makes room again.
TEST(PtzErrors, AtMostEightWaitAndTakingEmptiesTheQueue) {
  ViscaSenders senders;
  for (int i = 0; i < 10; ++i) senders.pushError("e" + std::to_string(i));
  auto taken = senders.takeErrors();
  ASSERT_EQ(taken.size(), 8u);
  EXPECT_EQ(taken.front(), "e0");
  EXPECT_EQ(taken.back(), "e7");
  senders.pushError("next");
  EXPECT_EQ(senders.takeErrors(), std::vector<std::string>{"next"});
}

// One set of roads serves the whole test, so the notices add up from step to step.
TEST(PtzCommand, TheProtocolChoosesTheRoad) {
  PtzRoads roads;
  ptz_test::UdpCamera cam;
  AppState app;
  Input visca;
  visca.id = "c1", visca.name = "Cam 1";
  visca.settings = {{"ptz", {{"host", "127.0.0.1"}, {"port", cam.port()}}}};
  sendPtzCommand(roads, app, visca, "zoom", {{"speed", 2}});
  Bytes d = cam.receive();
  ASSERT_EQ(d.size(), 14u);
  // Byte 12 is the zoom byte, offset 4 in the command: 0x20 plus speed 2.
  EXPECT_EQ(d[12], 0x22);

  // An NDI camera without the NDI runtime: a notice titled with the camera's name.
  Input ndi;
  ndi.id = "c2", ndi.name = "NDI Cam";
  ndi.settings = {{"ndi", true}, {"ptz", {{"host", "127.0.0.1"}, {"port", cam.port()}}}};
  // roads.ndi is still null here. The camera also has a host and port, which must stay unused: the
  // datagram check below expects silence.
  sendPtzCommand(roads, app, ndi, "stop", json::object());
  ASSERT_EQ(app.notices.size(), 1u);
  EXPECT_EQ(app.notices[0].title, "NDI Cam: NDI is not available.");
  EXPECT_EQ(app.notices[0].level, 2);
  EXPECT_TRUE(cam.receive(300).empty());

  // With an NDI road the call's sentence is told the same way; an empty answer tells nothing.
  std::vector<std::string> calls;
  NdiRoad ndiRoad;
  roads.ndi = &ndiRoad;
  ndiRoad.call = [&](const std::string& id, const std::string& action, const json&) {
    calls.push_back(id + " " + action);
    return action == "zoom" ? std::string("Unsupported NDI PTZ action.") : std::string();
  };
  sendPtzCommand(roads, app, ndi, "stop", json::object());
  sendPtzCommand(roads, app, ndi, "zoom", {{"speed", 0.5}});
  ndiRoad.call = nullptr;
  EXPECT_EQ(calls, (std::vector<std::string>{"c2 stop", "c2 zoom"}));
  // One notice from the missing road and one from the zoom; the stop answered with an empty string
  // and added none.
  ASSERT_EQ(app.notices.size(), 2u);
  EXPECT_EQ(app.notices[1].title, "NDI Cam: Unsupported NDI PTZ action.");

  // "protocol" set to VISCA wins over the NDI flag; a camera without "ptz" reaches the error queue.
  ndi.settings["ptz"]["protocol"] = "visca";
  sendPtzCommand(roads, app, ndi, "stop", json::object());
  EXPECT_EQ(cam.receive().size(), 17u);
  Input bare;
  bare.id = "c3", bare.name = "Bare";
  sendPtzCommand(roads, app, bare, "stop", json::object());
  // Without ptz settings the VISCA road gets an empty object, whose host is empty, so the refusal
  // is queued on the calling thread and can be taken at once.
  EXPECT_EQ(roads.visca.takeErrors(), std::vector<std::string>{"Enter a valid camera host name or IP address"});
}

// The comparison is by JSON value, so the order of keys does not matter. An empty label gives the
// preset number as the name's second part.
TEST(PtzShotInput, NamedByItsLabelOrPresetNumber) {
  json wide = makePtzShotInput("cam1", "Cam 1", 2, "Wide");
  EXPECT_EQ(wide, json::parse(R"({"kind":"layers","name":"Cam 1 \u00b7 Wide",
      "layers":[{"src":"i:cam1","x":0,"y":0,"w":1,"h":1,"visible":true}],
      "ptzShot":{"cameraId":"cam1","preset":2}})"));
  EXPECT_EQ(makePtzShotInput("cam1", "Cam 1", 3, "")["name"], "Cam 1 \u00b7 Preset 3");
}

}  // namespace
