// The network forms against the real engine and local ffmpeg peers on 127.0.0.1: an SRT caller with a
// passphrase reaches a local listener, and an RTMP address in listen mode takes a local encoder's push.
// Each form's document goes through the host's add, the session opens its source, and the engine
// reports it opened. The passphrase never reaches the log.
#include <gtest/gtest.h>

#include "app/host/tests/view_rig.h"
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/addinput/tests/form_fixture.h"
#include "app/services/add_inputs/add_inputs.h"
#include "app/session/capture_builders.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/tests/engine_test_util.h"
#include "app/session/engine_inputs.h"
#include "sys/tests/temp_folder.h"
#include "app/shell/log.h"
#include "sys/process.h"
#include "sys/tests/free_port.h"

using namespace addintest;
using namespace std::chrono;

namespace {

// One frame size shared by the host's program, the engine start and each source opening. The test
// picture sent by the peer is 160x120, so a source need not match it to open.
constexpr int kW = 320, kH = 180;

using systest::freePort;

// Each test builds a form, hands it to the host with addFromForm and then drives the engine with
// sourceOpens. The ffmpeg peers run beside that as real processes.
struct NetworkForms : ::testing::Test {
  systest::TempFolder tmp;
  std::string ffmpeg = sys::findProgram("ffmpeg");
  EngineClient engine;
  Form form;
  // Handed to refreshSources on each pass, so it has to outlive a single pass. sourceOpens also
  // reads it to learn that a source's opening has been requested.
  std::vector<std::string> opened;
  std::vector<std::unique_ptr<sys::Child>> peers;
  steady_clock::time_point began = steady_clock::now();

  // Seconds on a clock that never steps back, counted from the fixture's construction. The time
  // limit and SourceOpening::now both use it, so they can be compared.
  double now() const { return duration<double>(steady_clock::now() - began).count(); }

  void SetUp() override {
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(openLog(tmp / "tavonel.log"));
    form.app.programWidth = kW, form.app.programHeight = kH;
    form.app.builders = captureInputBuilders(CaptureContext{});
    ASSERT_TRUE(tvtest::startReadyEngine(engine, kW, kH)) << engine.status();
  }
  // gtest runs this even when SetUp skipped or failed, so it can meet an engine that never became
  // ready and an empty peer list.
  void TearDown() override {
    for (auto& p : peers) {
      if (!p->ended()) p->kill();
    }
    engine.stop();
    closeLog();
  }
  // A local ffmpeg sending a test picture with a tone to `target` in `format`.
  void sender(const std::string& format, const std::string& target) {
    // The -re flag paces the file-less sources in real time. At 15 frames a second, -g 15 gives a
    // key frame about once a second, so a reader that joins mid-stream soon has a picture to start
    // from.
    sys::SpawnOptions quiet;
    quiet.err = sys::Stdio::Null;
    auto c = sys::spawn({ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "quiet", "-re", "-f", "lavfi", "-i",
                         "testsrc2=s=160x120:r=15", "-f", "lavfi", "-i", "sine=frequency=440", "-c:v", "libx264",
                         "-preset", "ultrafast", "-tune", "zerolatency", "-g", "15", "-pix_fmt", "yuv420p", "-c:a",
                         "aac", "-f", format, target},
                        quiet);
    // A fatal assertion leaves only this helper. The test that called it carries on and then fails
    // again when its source does not open.
    ASSERT_TRUE(c) << c.error;
    peers.push_back(std::move(*c));
  }
  // The form's add request handed to the host, as the frame loop does after the page's frame.
  std::string addFromForm() {
    // If the form added nothing, the empty id returned below stops the caller at its own
    // ASSERT_FALSE.
    const json payload = form.added();
    EXPECT_TRUE(payload.is_object()) << form.lastError();
    if (!payload.is_object()) return {};
    tavonel::Settings settings;
    tvtest::ViewRig rig{form.app, settings};
    tavonel::host::FrameView view = rig.view();
    tavonel::addInputDoc(form.app, payload.dump(), view);
    return form.app.inputs.back().id;
  }
  // Plays the frame loop's part until the engine reports the source open, the input disappears or
  // the time runs out. afterOpenSent runs at most once, and the time it takes counts against the
  // limit.
  bool sourceOpens(const std::string& inputId, double seconds, const std::function<void()>& afterOpenSent = {}) {
    SourceOpening how;
    how.ffmpeg = ffmpeg;
    how.width = kW, how.height = kH;
    how.send = [this](const json& c) { engine.send(c); };
    bool called = false;
    const double end = now() + seconds;
    while (now() < end) {
      engine.poll();
      engine.takeSourceEvents();
      how.now = now();
      refreshSources(form.app, opened, how);
      // Looked up again on each pass, because refreshSources works on the same app state and may
      // fill in sourceId only later. A missing input ends the wait at once.
      const int32_t i = form.app.findInput(inputId);
      if (i < 0) return false;
      const std::string source = form.app.inputs[static_cast<size_t>(i)].sourceId;
      // An empty sourceId means no source is assigned yet, so it is never searched for or asked
      // about.
      if (!called && !source.empty() && std::find(opened.begin(), opened.end(), source) != opened.end()) {
        called = true;
        if (afterOpenSent) afterOpenSent();
      }
      if (!source.empty() && engine.isSourceOpen(source)) return true;
      std::this_thread::sleep_for(milliseconds(30));
    }
    return false;
  }
  std::string log() {
    std::ifstream in(tmp / "tavonel.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

}  // namespace

TEST_F(NetworkForms, SrtCallerWithAPassphraseOpensFromALocalListener) {
  // SRT runs over UDP, so the free port is sought with a datagram socket. The RTMP test asks for a
  // stream socket because RTMP runs over TCP.
  const int port = freePort(SOCK_DGRAM);
  const std::string pass = "Studio-Pass-0042";
  sender("mpegts", "srt://127.0.0.1:" + std::to_string(port) + "?mode=listener&transtype=live&passphrase=" + pass);
  // The listener has to be bound before the form's caller dials, and ffmpeg needs a moment to
  // start.
  std::this_thread::sleep_for(milliseconds(500));
  form.page.form = {{"srtMode", 1}, {"srtHost", "127.0.0.1"}, {"srtPort", std::to_string(port)}, {"srtPass", pass},
                    {"srtLatency", "120"}, {"srtName", "Remote studio"}};
  addSrt(form.state, form.page, form.ctx);
  const std::string id = addFromForm();
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(sourceOpens(id, 60)) << log();
  const std::string l = log();
  // Shows that the log was written and read back. Without it, the passphrase check below would
  // also pass on an empty log.
  EXPECT_NE(l.find("input added: "), std::string::npos);
  EXPECT_EQ(l.find(pass), std::string::npos) << l;
}

TEST_F(NetworkForms, RtmpListenTakesALocalPush) {
  const int port = freePort(SOCK_STREAM);
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/stream";
  form.page.form = {{"urlValue", url}, {"urlListen", true}};
  addStreamUrl(form.state, form.page, form.ctx);
  const std::string id = addFromForm();
  ASSERT_FALSE(id.empty());
  // The name is the address with its scheme removed; host, port and path stay.
  EXPECT_EQ(form.app.inputs.back().name, "127.0.0.1:" + std::to_string(port) + "/live/stream");
  // The encoder pushes once the engine's reader listens.
  EXPECT_TRUE(sourceOpens(id, 60, [&] {
    // The order is the reverse of the SRT test: here the engine's side listens, so the encoder
    // starts only after the opening was requested. This pause also holds up sourceOpens' polling.
    std::this_thread::sleep_for(milliseconds(1500));
    sender("flv", url);
  })) << log();
}
