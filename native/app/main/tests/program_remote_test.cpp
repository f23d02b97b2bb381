// The real `tavonel` program driven from outside: the web remote over a real socket on 127.0.0.1 (its
// page, cuts, takes and Go Live), a MIDI controller, and a PTZ camera moved on the take.
#include "app/main/tests/program_fixture.h"
#include "app/ptz/tests/udp_camera.h"

namespace {

// Settings with the web remote on at `port` behind the tests' PIN, beside the `others` given.
json webRemoteOn(int port, json others = json::object()) {
  others["webRemote"] = {{"enabled", true}, {"pin", "482913"}, {"port", port}};
  return others;
}

}  // namespace

TEST_F(ProgramTest, TheWebRemoteServesItsPageWhileEnabledAndEndsWithTheProgram) {
  const int port = freePort();
  ASSERT_GT(port, 1023);
  writeText(data / "settings.json", webRemoteOn(port).dump());
  sys::Child& program = startLogged();
  ASSERT_TRUE(waitForLog("[info] web remote: on port " + std::to_string(port) + "\n")) << log();
  std::string page;
  ASSERT_TRUE(waitFor([&] { return (page = httpGet(port, "/")).find("<title>Switcher Mobile</title>") != std::string::npos; }))
      << page << log();
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page;
  program.terminate();
  expectOrderlyEnd(program, true);
  EXPECT_EQ(httpGet(port, "/"), "");
}

// The creator view on a phone shows the portrait output: while its event stream is open, the
// portrait channel serves a JPEG picture of the running portrait output.
TEST_F(ProgramTest, TheCreatorViewGetsThePortraitOutputsPicture) {
  const int port = freePort();
  ASSERT_GT(port, 1023);
  writeText(data / "settings.json", webRemoteOn(port, {{"portrait", {{"enabled", true}}}}).dump());
  sys::Child& program = startLogged();
  ASSERT_TRUE(waitForLog("[info] web remote: on port " + std::to_string(port) + "\n")) << log();
  const std::string cookie = remoteLogin(port, "482913");
  ASSERT_FALSE(cookie.empty()) << log();
  const int events = webtest::connectTo(port);
  ASSERT_GE(events, 0);
  ASSERT_TRUE(webtest::sendText(events, "GET /api/events?view=creator HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookie + "\r\n"));
  const std::string first = webtest::readUntil(events, "\"type\":\"state\"", 20000);
  EXPECT_NE(first.find("\"creator\":{"), std::string::npos) << first;
  std::string frame;
  EXPECT_TRUE(waitFor([&] {
    frame = httpGet(port, "/api/frame?c=portrait", cookie);
    return frame.rfind("HTTP/1.1 200 OK\r\n", 0) == 0;
  })) << frame.substr(0, 200) << log();
  EXPECT_NE(frame.find("Content-Type: image/jpeg\r\n"), std::string::npos) << frame.substr(0, 200);
  EXPECT_NE(frame.find("\r\n\r\n\xff\xd8"), std::string::npos);  // the picture is a JPEG
  ::close(events);
  program.terminate();
  expectOrderlyEnd(program, true);
}

TEST_F(ProgramTest, TheWebRemoteStaysOffUnlessTheSettingsEnableIt) {
  sys::Child& program = startLogged();
  ASSERT_TRUE(waitForLog("[info] splash window closed\n")) << log();
  ASSERT_TRUE(waitForLog("[info] ui frames (10 s): ")) << log();
  EXPECT_EQ(count("web remote: on port"), 0u) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}

TEST_F(ProgramTest, ACutFromTheWebRemoteTakesPreviewToProgram) {
  const int port = freePort();
  ASSERT_GT(port, 1023);
  writeText(data / "settings.json", webRemoteOn(port).dump());
  // The cut changes the show, so closing asks "Save your changes?"; the test copy answers "Don't save".
  sys::Child& program = startLogged({writeShow("Remote", 2).string()}, builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(waitForLog("\"cmd\":\"source_open\"", 2)) << log();
  ASSERT_TRUE(waitForLog("[info] web remote: on port " + std::to_string(port) + "\n")) << log();
  std::string login;
  const std::string cookie = remoteLogin(port, "482913", &login);
  ASSERT_FALSE(cookie.empty()) << login;
  // A link or a form on another site, with the login cookie, cuts nothing and sends the engine nothing.
  EXPECT_EQ(httpGet(port, "/api?Function=Cut", cookie + "Sec-Fetch-Site: cross-site\r\n").rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
  const std::string forged = "{\"action\":\"take\"}";
  EXPECT_EQ(httpExchange(port, "POST /api/cmd HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + cookie +
                                   "Referer: http://evil.example/\r\nContent-Length: " + std::to_string(forged.size()) +
                                   "\r\n\r\n" + forged)
                .rfind("HTTP/1.1 403 Forbidden\r\n", 0),
            0u);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(count("web remote: cut"), 0u) << log();
  EXPECT_EQ(count("\"cmd\":\"take\""), 0u) << log();
  // The remote's own page, as the browser sends it, cuts.
  const std::string self = "127.0.0.1:" + std::to_string(port);
  EXPECT_NE(httpExchange(port, "GET /api?Function=Cut HTTP/1.1\r\nHost: " + self + "\r\nConnection: close\r\n" + cookie +
                                   "Sec-Fetch-Site: same-origin\r\nReferer: http://" + self + "/\r\n\r\n")
                .find("\"accepted\":true"),
            std::string::npos);
  EXPECT_TRUE(waitForLog("[info] web remote: cut\n")) << log();
  EXPECT_TRUE(waitForLog("\"cmd\":\"take\"")) << log();
  // The project notices the change within half a second and keeps it in the working session.
  EXPECT_TRUE(waitFor([&] {
    const json s = savedSettings();
    return s.is_object() && s.value("projectDirty", false) == true;
  })) << log();
  // A close signal asks nothing, and the change stays in the working session for the next start.
  program.terminate();
  expectOrderlyEnd(program, true);
  EXPECT_EQ(count("Save your changes?"), 0u) << log();
  std::ifstream in(data / "settings.json");
  EXPECT_EQ(json::parse(in, nullptr, false).value("projectDirty", false), true);
}

// The remote's punch-in button runs the portrait output's punch-in, as its hotkey does: refused with the
// notice while punch-in is off is the hotkey's business; here it is on, and the zoom starts.
TEST_F(ProgramTest, ThePunchInFromTheWebRemoteStartsTheZoom) {
  const int port = freePort();
  ASSERT_GT(port, 1023);
  writeText(data / "settings.json", webRemoteOn(port, {{"punch", {{"enabled", true}, {"amount", 20}}}}).dump());
  sys::Child& program = startLogged();
  ASSERT_TRUE(waitForLog("[info] web remote: on port " + std::to_string(port) + "\n")) << log();
  std::string login;
  const std::string cookie = remoteLogin(port, "482913", &login);
  ASSERT_FALSE(cookie.empty()) << login;
  const std::string self = "127.0.0.1:" + std::to_string(port);
  EXPECT_NE(httpExchange(port, "GET /api?Function=PunchIn HTTP/1.1\r\nHost: " + self + "\r\nConnection: close\r\n" +
                                   cookie + "Sec-Fetch-Site: same-origin\r\nReferer: http://" + self + "/\r\n\r\n")
                .find("\"accepted\":true"),
            std::string::npos);
  EXPECT_TRUE(waitForLog("[info] punch-in: 20% closer\n")) << log();
  EXPECT_EQ(count("punch-in is not in this build"), 0u) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}

// A MIDI note cuts an input to Program, and that input's trigger answers its coming on Program; a
// fader moves the master and a lever moves the T-bar to the end, which takes Preview to Program. The
// controller is the test aid's; the cuts reach the engine and the Program monitor.
TEST_F(ProgramTest, AMidiControllerCutsMovesTheMasterAndTakesWithTheLever) {
  json inputs = json::array();
  const char* colours[] = {"0x0000ff", "0xff0000", "0x00ff00"};
  for (int i = 1; i <= 3; ++i) {
    json in = {{"id", "in" + std::to_string(i)}, {"kind", "test"}, {"name", "Bars " + std::to_string(i)},
               {"graph", std::string("color=c=") + colours[i - 1] + ":size=320x180:rate=25"}};
    if (i == 2) in["triggers"] = json::array({{{"event", "program"}, {"action", "previewInput"}, {"target", 3}}});
    inputs.push_back(in);
  }
  const fs::path show = writeWorkProject("Midi", json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 0}});
  const json mappings = json::array(
      {{{"id", "m1"}, {"kind", "note"}, {"channel", 1}, {"number", 60}, {"action", "cutDirect"}, {"value", "2"}},
       {{"id", "m2"}, {"kind", "cc"}, {"channel", 1}, {"number", 7}, {"action", "masterFader"}},
       {{"id", "m3"}, {"kind", "cc"}, {"channel", 1}, {"number", 8}, {"action", "tbar"}}});
  writeText(data / "settings.json", json{{"midi", {{"mappings", mappings}}}}.dump());
  // The aid's times count from the show being up (the splash gone, every source open), however long a
  // busy machine takes to get there: the note comes soon after; the lever rests at the bottom, then goes
  // up in three steps to the top.
  sys::Child& program = startLogged(
      {show.string()}, builtProgram(),
      {{"TAVONEL_TEST_ANSWER", "1"},
       {"TAVONEL_MIDI_TEST", "4:90:3c:7f;5:80:3c:0;8:b0:07:00;16:b0:08:00;16.5:b0:08:28;17:b0:08:50;17.5:b0:08:7f"}});
  ASSERT_TRUE(waitForLog("\"cmd\":\"source_open\"", 3)) << log();
  const auto red = [](int r, int g, int b) { return r > 200 && g < 50 && b < 50; };
  const auto green = [](int r, int g, int b) { return g > 200 && r < 50 && b < 50; };
  EXPECT_TRUE(waitForLog("[info] MIDI: Test controller \xE2\x86\x92 cutDirect 2\n")) << log();
  EXPECT_TRUE(waitForLog("\"cmd\":\"take\"")) << log();
  EXPECT_TRUE(waitForLog("[info] Bars 2 trigger: program \xE2\x86\x92 previewInput 3\n")) << log();
  // The Program monitor shows input 2.
  EXPECT_TRUE(waitFor([&] { return onProgram(red) > 0.9; })) << log();
  EXPECT_EQ(count("MIDI: Test controller"), 1u) << log();  // the release fires nothing

  // The fader at the bottom: the master's position, kept in the working session, is 1.
  EXPECT_TRUE(waitFor([&] {
    const json s = savedSettings();
    const json* pos = s.is_object() ? &s : nullptr;
    for (const char* key : {"mixer", "master", "pos"})
      pos = pos && pos->is_object() && pos->contains(key) ? &(*pos)[key] : nullptr;
    return pos && pos->is_number() && pos->get<double>() > 0.99;
  })) << log();

  // The lever: moves follow its values, the top ends the move and input 3 is on Program.
  EXPECT_TRUE(waitFor([&] {
    for (const std::string& l : linesWith("\"cmd\":\"tbar\""))
      if (l.find("\"p\":1.0") != std::string::npos) return true;
    return false;
  })) << log();
  const std::vector<std::string> moves = linesWith("\"cmd\":\"tbar\"");
  EXPECT_GE(moves.size(), 3u) << log();
  EXPECT_NE(moves.front().find("\"p\":0.31"), std::string::npos) << moves.front();
  EXPECT_TRUE(waitFor([&] { return onProgram(green) > 0.9; })) << log();
  EXPECT_EQ(count("MIDI: Test controller"), 1u) << "faders and levers are not logged one by one\n" << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}

// A PTZ shot taken to Program while its camera is live moves the camera only on the take: the stand-in
// camera on 127.0.0.1 gets nothing while the shot waits on Preview, then the preset's recall.
TEST_F(ProgramTest, APtzShotWaitsWhileItsCameraIsLiveAndMovesItOnTheTake) {
  const int port = freePort();
  ASSERT_GT(port, 1023);
  ptz_test::UdpCamera camera;
  writeText(data / "settings.json", webRemoteOn(port).dump());
  json ptz = {{"protocol", "visca"}, {"host", "127.0.0.1"}, {"port", camera.port()}, {"presetNames", {"Wide", "Pulpit"}}};
  json inputs = {
      {{"id", "in1"}, {"kind", "test"}, {"name", "Cam 1"}, {"graph", "testsrc2=size=320x180:rate=25"}, {"ptz", ptz}},
      {{"id", "in2"}, {"kind", "test"}, {"name", "Bars 2"}, {"graph", "testsrc2=size=320x180:rate=25"}},
      {{"id", "in3"}, {"kind", "layers"}, {"name", "Cam 1 \u00b7 Pulpit"},
       {"layers", {{{"src", "i:in1"}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}, {"visible", true}}}},
       {"ptzShot", {{"cameraId", "in1"}, {"preset", 2}}}}};
  const fs::path show = writeWorkProject("Ptz", json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 1}});
  sys::Child& program = startLogged({show.string()}, builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(waitForLog("[info] web remote: on port " + std::to_string(port) + "\n")) << log();
  std::string login;
  const std::string cookie = remoteLogin(port, "482913", &login);
  ASSERT_FALSE(cookie.empty()) << login;
  EXPECT_NE(httpGet(port, "/api?Function=PreviewInput&Input=3", cookie).find("\"accepted\":true"), std::string::npos);
  EXPECT_TRUE(camera.receive(3000).empty()) << "the live camera does not move for Preview";
  EXPECT_NE(httpGet(port, "/api?Function=Cut", cookie).find("\"accepted\":true"), std::string::npos);
  const std::vector<uint8_t> recall = camera.receive(20000);
  ASSERT_EQ(recall.size(), 15u) << log();
  EXPECT_EQ(std::vector<uint8_t>(recall.begin() + 8, recall.end()),
            (std::vector<uint8_t>{0x81, 0x01, 0x04, 0x3F, 0x02, 0x02, 0xFF}));
  EXPECT_TRUE(waitForLog("[info] PTZ shot Cam 1 \u00b7 Pulpit -> Cam 1 preset 2 (program)\n")) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}

// A Mix input on Program shows its own Program; the remote's Mix Take fades the mix over to its own
// Preview on the engine, and a second take brings the first input back.
TEST_F(ProgramTest, AMixInputOnProgramTakesBetweenItsOwnProgramAndPreview) {
  const int port = freePort();
  ASSERT_GT(port, 1023);
  writeText(data / "settings.json", webRemoteOn(port).dump());
  json inputs = {
      {{"id", "in1"}, {"kind", "test"}, {"name", "Red 1"}, {"graph", "color=c=red:size=320x180:rate=25"}},
      {{"id", "in2"}, {"kind", "test"}, {"name", "Blue 2"}, {"graph", "color=c=blue:size=320x180:rate=25"}},
      {{"id", "in3"}, {"kind", "mix"}, {"name", "Mix 3"},
       {"mix", {{"program", "in1"}, {"preview", "in2"}, {"fx", "fade"}, {"ms", 600}}}}};
  const fs::path show = writeWorkProject("Mix", json{{"inputs", inputs}, {"programIndex", 2}, {"previewIndex", 0}});
  sys::Child& program = startLogged({show.string()}, builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(waitForLog("[info] web remote: on port " + std::to_string(port) + "\n")) << log();
  const auto red = [](int r, int g, int b) { return r > 200 && g < 50 && b < 50; };
  const auto blue = [](int r, int g, int b) { return b > 200 && r < 50 && g < 50; };
  EXPECT_TRUE(waitFor([&] { return onProgram(red) > 0.9; }, 60s)) << log();
  std::string login;
  const std::string cookie = remoteLogin(port, "482913", &login);
  ASSERT_FALSE(cookie.empty()) << login;
  EXPECT_NE(httpGet(port, "/api?Function=MixTake&Input=3", cookie).find("\"accepted\":true"), std::string::npos);
  EXPECT_TRUE(waitFor([&] { return onProgram(blue) > 0.9; }, 60s)) << log();
  EXPECT_NE(httpGet(port, "/api?Function=MixCut&Input=3", cookie).find("\"accepted\":true"), std::string::npos);
  EXPECT_TRUE(waitFor([&] { return onProgram(red) > 0.9; }, 60s)) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}

// Go Live from the web remote: one encode to a UDP destination and, through its relay, an RTMP server
// that refuses; the refusal is told without the stream key, and the next request ends the stream, which
// takes the notice of the destination that kept reconnecting along.
TEST_F(ProgramTest, GoLiveFromTheWebRemoteStreamsAndEnds) {
  const int port = freePort(), udpPort = freePort(), closedPort = freePort();
  ASSERT_GT(port, 1023);
  const std::string key = "live_sk_ProgramTest_4711";
  writeText(data / "settings.json",
            json{{"webRemote", {{"enabled", true}, {"pin", "482913"}, {"port", port}}},
                 {"video", {{"bitrate", 800}}},
                 {"destinations", json::array({
                      {{"id", "u"}, {"name", "Local UDP"}, {"platform", "udp"}, {"server", "udp://127.0.0.1:" + std::to_string(udpPort)}},
                      {{"id", "r"}, {"name", "Closed RTMP"}, {"platform", "custom"},
                       {"server", "rtmp://127.0.0.1:" + std::to_string(closedPort) + "/live"}, {"key", key}},
                  })}}.dump());
  // Plain pictures: a test pattern's greys would pass for a toast's card.
  sys::Child& program = startLogged({writeShow("Live", 1, "color=c=0x203050:size=320x180:rate=25").string()},
                                    builtProgram(), {{"TAVONEL_TEST_ANSWER", "1"}});
  ASSERT_TRUE(waitForLog("[info] web remote: on port " + std::to_string(port) + "\n")) << log();
  ASSERT_TRUE(waitForLog("\"cmd\":\"switcher_start\"")) << log();
  std::string login;
  const std::string cookie = remoteLogin(port, "482913", &login);
  ASSERT_FALSE(cookie.empty()) << login;
  EXPECT_NE(httpGet(port, "/api?Function=StartStreaming", cookie).find("\"changed\":true"), std::string::npos);
  EXPECT_TRUE(waitForLog("[info] web remote: Go Live\n")) << log();
  EXPECT_TRUE(waitForLog("[info] stream: to Local UDP, Closed RTMP (")) << log();
  EXPECT_TRUE(waitForLog("stream: Closed RTMP dropped: the server refused the connection (offline or wrong address)")) << log();
  // A toast card is a neutral dark grey (#282828 at 94 %) over the window's blue-grey background: the
  // destination's "dropped … Reconnecting on its own" stays until the stream ends.
  const auto toastPixels = [&] {
    return countPixels([](int r, int g, int b) { return r >= 34 && r <= 44 && g == r && std::abs(b - r) <= 1; });
  };
  EXPECT_TRUE(waitFor([&] { return toastPixels() > 20000; }, 30s)) << "the destination's notice shows\n" << log();
  // Once the engine reports the stream live, the remote's stop is taken.
  EXPECT_TRUE(waitFor([&] {
    return httpGet(port, "/api?Function=StopStreaming", cookie).find("\"changed\":true") != std::string::npos;
  })) << log();
  EXPECT_TRUE(waitForLog("[info] web remote: End stream\n")) << log();
  EXPECT_EQ(count("web remote: Go Live"), 1u) << "the stop is told as what it did";
  EXPECT_TRUE(waitForLog("[info] stream: stop\n")) << log();
  EXPECT_TRUE(waitForLog("[info] stream ended\n")) << log();
  // End stream: gone in three screenshots in a row, once the notices that go by themselves (at most 12 s)
  // have gone.
  EXPECT_TRUE(waitFor([&] { return toastPixels() < 5000 && toastPixels() < 5000 && toastPixels() < 5000; }, 30s))
      << "the destination's notice goes with the stream\n" << log();
  EXPECT_EQ(log().find(key), std::string::npos);
  program.terminate();
  expectOrderlyEnd(program, true);
}

namespace {

// The niceness (field 19) of a /proc stat file: a process's first thread, or one of its tasks.
std::optional<int> nicenessIn(const fs::path& stat) {
  std::ifstream in(stat);
  std::string line;
  if (!std::getline(in, line) || line.rfind(')') == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 19; ++i)
    if (!(rest >> field)) return std::nullopt;
  return std::stoi(field);
}

// Every thread's niceness; empty once the process ended.
std::vector<int> threadNiceness(int pid) {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    if (const auto n = nicenessIn(t.path() / "stat")) out.push_back(*n);
  return out;
}

// The niceness of each of the process's threads that goes by `name`.
std::vector<int> namedThreadNiceness(int pid, const std::string& name) {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream comm(t.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name)
      if (const auto n = nicenessIn(t.path() / "stat")) out.push_back(*n);
  }
  return out;
}

// Every process below `pid`, itself left out.
std::vector<int> descendantsOf(int pid) {
  std::vector<int> out, todo{pid};
  const std::vector<programtest::Proc> all = programtest::processes();
  while (!todo.empty()) {
    const int p = todo.back();
    todo.pop_back();
    for (const programtest::Proc& c : all)
      if (c.ppid == p) out.push_back(c.pid), todo.push_back(c.pid);
  }
  return out;
}

std::string commandLineOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::replace(s.begin(), s.end(), '\0', ' ');
  return s;
}

}  // namespace

// Who gives way when the processors are short: the engine with the one encode both outputs share, the
// outputs' FFmpeg children and the stream's relay at the level the program was started at, the renderer
// and its browser behind them, the operator's window behind those, and the window draws on.
TEST_F(ProgramTest, RecordingAndStreamingShareAnEncodeAheadOfTheGraphicsAndTheOperatorsWindowWhichDrawsOn) {
  const int port = freePort(), udpPort = freePort(), closedPort = freePort();
  writeText(data / "settings.json",
            json{{"webRemote", {{"enabled", true}, {"pin", "482913"}, {"port", port}}},
                 {"video", {{"bitrate", 800}}},
                 {"record", {{"folder", (dir / "recordings").string()}}},
                 {"destinations", json::array({{{"id", "u"}, {"name", "Local UDP"}, {"platform", "udp"},
                                                {"server", "udp://127.0.0.1:" + std::to_string(udpPort)}},
                                               {{"id", "r"}, {"name", "Closed RTMP"}, {"platform", "custom"},
                                                {"server", "rtmp://127.0.0.1:" + std::to_string(closedPort) + "/live"},
                                                {"key", "k"}}})}}
                .dump());
  sys::Child& program = startLogged({writeShow("Both", 2).string()});
  ASSERT_TRUE(waitForLog("[info] web remote: on port " + std::to_string(port) + "\n")) << log();
  ASSERT_TRUE(waitForLog("\"cmd\":\"switcher_start\"")) << log();
  const std::string cookie = remoteLogin(port, "482913");
  ASSERT_FALSE(cookie.empty());
  EXPECT_NE(httpGet(port, "/api?Function=StartStreaming", cookie).find("\"changed\":true"), std::string::npos);
  EXPECT_NE(httpGet(port, "/api?Function=StartRecording", cookie).find("\"changed\":true"), std::string::npos);
  ASSERT_TRUE(waitForLog("[info] stream: to Local UDP, Closed RTMP (")) << log();
  ASSERT_TRUE(waitForLog("[info] recording: Program with its graphics\n")) << log();
  const size_t framesBefore = count("[info] ui frames (10 s): ");

  // One H.264 encode in the engine serves both: its two FFmpeg children only copy the pictures (the
  // sources' children decode).
  const int engine = enginePid(program);
  ASSERT_NE(engine, 0);
  std::vector<int> outputs;
  ASSERT_TRUE(waitFor([&] {
    outputs.clear();
    for (int pid : childrenOf(engine, "ffmpeg"))
      if (commandLineOf(pid).find("-c:v copy") != std::string::npos) outputs.push_back(pid);
    return outputs.size() == 2;
  })) << log();
  for (int pid : childrenOf(engine, "ffmpeg")) EXPECT_EQ(commandLineOf(pid).find("libx264"), std::string::npos);
  ASSERT_FALSE(namedThreadNiceness(engine, "encode").empty()) << "no encode thread in the engine";

  // Program's level is where the test started the program: the engine with its encode, the outputs'
  // children and the relay (started by the window's thread) stand there.
  const int start = nicenessIn("/proc/self/stat").value_or(0);
  for (int pid : outputs) {
    const std::vector<int> levels = threadNiceness(pid);
    ASSERT_FALSE(levels.empty()) << "output " << pid << " ended\n" << log();
    for (int level : levels) EXPECT_EQ(level, start) << commandLineOf(pid);
  }
  for (int level : threadNiceness(engine)) EXPECT_EQ(level, start) << "the engine";
  for (const char* relay : {"relay-in", "relay-watch"}) {
    const std::vector<int> levels = namedThreadNiceness(program.pid(), relay);
    EXPECT_FALSE(levels.empty()) << relay;
    for (int level : levels) EXPECT_EQ(level, start) << relay;
  }
  // The operator's window draws on the program's first thread (the one its pid names).
  const std::optional<int> window = nicenessIn("/proc/" + std::to_string(program.pid()) + "/stat");
  ASSERT_TRUE(window);
  EXPECT_GT(*window, start);
  // The renderer and every thread of its browser stand behind Program and ahead of the window; the
  // browser's own attempts to raise its threads (it runs as root in CI) do not bring them forward.
  if (fs::exists("/usr/lib/chromium/chromium")) {
    ASSERT_TRUE(waitForLog("[info] graphics host ready")) << log();
    const std::vector<int> renderers = childrenOf(program.pid(), "tavonel-gfx");
    ASSERT_EQ(renderers.size(), 1u) << log();
    const std::vector<int> own = threadNiceness(renderers[0]);
    ASSERT_FALSE(own.empty());
    const int graphics = *std::min_element(own.begin(), own.end());
    EXPECT_GT(graphics, start);
    EXPECT_LT(graphics, *window);
    for (int pid : descendantsOf(renderers[0]))
      for (int level : threadNiceness(pid)) EXPECT_GE(level, graphics) << commandLineOf(pid).substr(0, 120);
  }
  // Meanwhile the window draws on: the next ten seconds of frames are counted and logged.
  ASSERT_TRUE(waitForLog("[info] ui frames (10 s): ", framesBefore + 1)) << log();
  const std::string timing = linesWith("[info] ui frames (10 s): ").back();
  EXPECT_GT(std::stoi(timing.substr(timing.find("(10 s): ") + 8)), 0) << timing;
  EXPECT_TRUE(waitFor([&] {
    return httpGet(port, "/api?Function=StopStreaming", cookie).find("\"changed\":true") != std::string::npos;
  })) << log();
  EXPECT_TRUE(waitFor([&] {
    return httpGet(port, "/api?Function=StopRecording", cookie).find("\"changed\":true") != std::string::npos;
  })) << log();
  EXPECT_TRUE(waitForLog("[info] stream ended\n")) << log();
  EXPECT_TRUE(waitForLog(" part(s) joined into ")) << log();
  program.terminate();
  expectOrderlyEnd(program, true);
}
