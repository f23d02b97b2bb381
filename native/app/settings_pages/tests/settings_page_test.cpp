// The shipped settings page with the program's sections, driven with the mouse and keyboard in a
// headless interface: destinations added from the add menu, typed into and read back from the saved
// settings, the connection test against a real ffmpeg RTMP listener, and the bitrate field.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/pages/tests/described_fixture.h"
#include "app/services/destinations/destinations.h"
#include "app/settings_pages/settings_pages.h"
#include "app/shell/secret.h"
#include "app/ui/kit/units.h"
#include "sys/tests/free_port.h"
#include "app/settings_pages/tests/private_key.h"
#include "app/settings_pages/tests/shipped_page.h"

using namespace tavonel;
using namespace tavonel::ui;
using namespace tavonel::destinations;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {
using tavonel::test::PrivateKey;

// Adds mouse and keyboard steps to the shared page. Each step draws frames after its input, so the
// next find() sees what the input changed.
struct SettingsPage : tavonel::test::ShippedSettingsPage {
  // Returns false without clicking when the text is not drawn. The offset is counted from where
  // the text was found.
  bool clickText(const std::string& text, ImVec2 offset = ImVec2(4, 4)) {
    ImVec2 at;
    if (!find(text, &at)) return false;
    h.click(ImVec2(at.x + offset.x, at.y + offset.y), [&] { draw(); });
    frame();
    frame();  // cards fit their content one frame behind
    return true;
  }
  // Clicks into the field under a label, selects what it holds and types `text`.
  bool typeUnder(const std::string& label, const std::string& text) {
    // An offset of 30 right and 30 down passes the label and lands in the field drawn below it;
    // the default of 4 and 4 would hit the label itself.
    if (!clickText(label, ImVec2(30, 30))) return false;
    // With everything selected, the typed text replaces the old value instead of being added to
    // it. The frame in between handles the selection before the characters come.
    h.key(4, true);  // Ctrl+A
    frame();
    mwtest::Harness::type(text.c_str());
    frame();
    h.key(40);  // Enter
    frame();
    return true;
  }
  // Needs at least one destination. The reference points into the array's own storage, which a
  // later addition may move, so call it afresh instead of keeping it.
  json& last() { return settings["destinations"].back(); }
  // ASSERT_TRUE leaves only this function when it fails, and the calling test runs on.
  void addPreset(const std::string& name) {
    ImVec2 at;
    ASSERT_TRUE(find("Add your first destination", &at) || find("Add destination", &at));
    h.click(ImVec2(at.x + 10, at.y - 20), [&] { draw(); });
    frame();
    ASSERT_TRUE(clickText(name)) << name;
  }
};
using systest::freePort;

// A local RTMP server: ffmpeg waiting for one publisher on 127.0.0.1.
struct RtmpListener {
  // Stays -1 if fork fails. The destructor must then skip kill, because kill(-1) signals every
  // process this user may signal.
  pid_t pid = -1;
  explicit RtmpListener(int port) {
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/test";
    pid = ::fork();
    // Only the child comes in here. execlp returns only on failure, for example when ffmpeg is not
    // installed; _exit then ends the child before it can run on as a second copy of the tests.
    if (pid == 0) {
      ::execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "quiet", "-listen", "1", "-timeout", "20", "-i", url.c_str(),
               "-f", "null", "-", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~RtmpListener() {
    // A killed child stays in the process table until waitpid collects it, even if ffmpeg had
    // already ended by itself.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// Tries to bind the port instead of connecting to it, then closes the trial socket so that a free
// port stays free for ffmpeg.
bool portTaken(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // With SO_REUSEADDR set, old connections still in TIME_WAIT do not make the bind fail, but a
  // listening socket does.
  const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
  ::close(fd);
  return taken;
}

}  // namespace

TEST(SettingsPage, DestinationsAddedAndTypedAreSavedProtectedAndReadBackAfterARestart) {
  // Declared before the page, so it is there before the page is built and is destroyed after it.
  PrivateKey key;
  SettingsPage p;
  p.selectTab("destinations");
  ImVec2 at;
  ASSERT_TRUE(p.find("No destinations yet. Click + above to add where you stream to.", &at));
  ASSERT_TRUE(p.find("Go Live has nowhere to stream yet.", &at));

  p.addPreset("Custom RTMP");
  ASSERT_EQ(p.settings["destinations"].size(), 1u);
  EXPECT_EQ(p.last()["platform"], "custom");
  ASSERT_TRUE(p.typeUnder("Server URL", "rtmp://127.0.0.1:1935/live"));
  ASSERT_TRUE(p.typeUnder("Stream key", "my-secret-key"));
  ASSERT_TRUE(p.typeUnder("Display name", "Church feed"));

  // Adding a destination also selects it, so the labels typed under from here on belong to the new
  // one.
  p.addPreset("SRT");
  ASSERT_EQ(p.settings["destinations"].size(), 2u);
  ASSERT_TRUE(p.typeUnder("Server", "srt://127.0.0.1:9000"));
  ASSERT_TRUE(p.typeUnder("Passphrase", "a-long-passphrase"));

  p.addPreset("UDP MPEG-TS");
  ASSERT_EQ(p.settings["destinations"].size(), 3u);
  ASSERT_TRUE(p.typeUnder("Address", "udp://239.1.1.1:5000"));
  ASSERT_TRUE(p.typeUnder("Mux rate", "8"));
  EXPECT_NE(std::count(p.saves.begin(), p.saves.end(), "destinations"), 0);
  p.frame();
  EXPECT_TRUE(p.find("Go Live streams to 3 of 3 destinations.", &at));

  // What was written, read back by a new run from the saved text.
  const json saved = json::parse(p.settings.dump());
  const json& d = saved["destinations"];
  struct Case {
    size_t index;
    const char* key;
    const char* plain;
  };
  // The index follows the order of adding: 0 is the custom one, 1 is SRT, 2 is UDP. Server
  // addresses must be protected as well as the key and the passphrase.
  const Case secrets[] = {{0, "server", "rtmp://127.0.0.1:1935/live"},
                          {0, "key", "my-secret-key"},
                          {1, "server", "srt://127.0.0.1:9000"},
                          {1, "passphrase", "a-long-passphrase"},
                          {2, "server", "udp://239.1.1.1:5000"}};
  for (const Case& c : secrets) {
    const std::string stored = d[c.index][c.key].get<std::string>();
    EXPECT_TRUE(isProtectedSecret(stored)) << c.key;
    // Searches the whole document, so a plain copy left in some other field fails too.
    EXPECT_EQ(saved.dump().find(c.plain), std::string::npos) << c.plain << " is in the file in the clear";
    EXPECT_EQ(destFieldText(d[c.index], c.key), c.plain);
  }
  EXPECT_EQ(d[0]["name"], "Church feed");
  // Nobody typed a latency; 200 comes with the added destination.
  EXPECT_EQ(d[1]["latency"], 200);
  // The typed "8" must be stored as a number, since a JSON string never equals 8.0.
  EXPECT_EQ(d[2]["muxrate"], 8.0);
  for (const json& r : d) EXPECT_TRUE(destinationReady(r)) << r.dump();
}

// Each tile's on/off switch at its top-right corner takes the click (the tile under it does not), so a
// destination is switched off and on again there, and the selected one stays selected.
TEST(SettingsPage, ATilesSwitchTurnsItsDestinationOffAndOnWithoutSelectingIt) {
  PrivateKey key;
  SettingsPage p;
  p.selectTab("destinations");
  p.addPreset("Custom RTMP");
  ASSERT_TRUE(p.typeUnder("Server URL", "rtmp://127.0.0.1:1935/live"));
  ASSERT_TRUE(p.typeUnder("Stream key", "k"));
  p.addPreset("SRT");
  ASSERT_TRUE(p.typeUnder("Server", "srt://127.0.0.1:9000"));
  const std::string srt = p.last()["id"];
  ASSERT_EQ(p.page.selectedDest, srt);
  // The first tile's name, centred 70 below its top, gives the tile's centre and top.
  p.spot = SettingsPage::Spot::FirstRun;
  ImVec2 at;
  ASSERT_TRUE(p.find("Custom RTMP", &at));
  const float s = kit::scale;
  const float centre = at.x + kit::units::textWidth(kit::fonts().interMedium13, "Custom RTMP") / 2;
  // At scale 1 this is 60 right of the tile's centre and 14 below its top, which is 56 above the
  // name.
  const ImVec2 onSwitch(centre + 78 * s - 6 * s - 12 * s, at.y - 70 * s + 14 * s);
  for (const bool expected : {false, true}) {
    p.click(onSwitch);
    p.frame();
    // A missing "enabled" reads as on, so the first round passes only if false was really stored.
    EXPECT_EQ(p.settings["destinations"][0].value("enabled", true), expected);
    EXPECT_EQ(p.page.selectedDest, srt);
  }
  EXPECT_NE(std::count(p.saves.begin(), p.saves.end(), "destinations"), 0);
}

TEST(SettingsPage, TestConnectionReachesALocalRtmpServerAndTheFramesGoOn) {
  PrivateKey key;
  const int port = freePort();
  RtmpListener ffmpeg(port);
  // ffmpeg takes one connection only: wait until it listens without connecting (its port is taken).
  bool up = false;
  // Waits at most about 10 seconds: 400 tries, 25 milliseconds apart.
  for (int i = 0; i < 400 && !up; ++i) {
    up = portTaken(port);
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(up) << "ffmpeg did not listen";

  SettingsPage p;
  p.selectTab("destinations");
  p.addPreset("Custom RTMP");
  // The server path and the key "test" together give /live/test, the path ffmpeg listens on.
  ASSERT_TRUE(p.typeUnder("Server URL", "rtmp://127.0.0.1:" + std::to_string(port) + "/live"));
  ASSERT_TRUE(p.typeUnder("Stream key", "test"));
  ASSERT_TRUE(p.clickText("Test connection"));
  auto probe = destinationProbe();
  bool ok = false;
  std::string message;
  int frames = 0;
  for (int i = 0; i < 400; ++i) {
    p.frame();
    ++frames;
    // Taken after the frame is drawn and released at the end of each pass, so the page is not
    // drawn while this thread holds the lock.
    std::lock_guard<std::mutex> hold(probe->lock);
    // Not running is not enough by itself: the result counts only once there is a message. On a
    // timeout ok stays false and the message empty.
    if (!probe->running && !probe->message.empty()) {
      ok = probe->ok;
      message = probe->message;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ok) << message << " after " << frames << " frames";
  p.frame();
  ImVec2 at;
  EXPECT_TRUE(p.find(message, &at)) << message;
  EXPECT_EQ(probe->destinationId, p.last()["id"]);
}

TEST(SettingsPage, TypedBitrateIsHeldInRange) {
  SettingsPage p;
  p.selectTab("video");
  struct Case {
    const char* typed;
    int stored;
  };
  // Too low rises to 100 and too high drops to 80000, but 0 gives 6000 instead of the lower limit.
  // The rows share one page, so 0 is typed over a stored 80000 and 6000 cannot be a leftover.
  for (const Case& c : {Case{"50", 100}, Case{"250000", 80000}, Case{"0", 6000}, Case{"4500", 4500}}) {
    ImVec2 at;
    ASSERT_TRUE(p.find("kbps", &at));  // the field's unit, at its right end
    p.h.click(ImVec2(at.x - 60, at.y + 4), [&] { p.draw(); });
    p.h.key(4, true);
    p.frame();
    mwtest::Harness::type(c.typed);
    p.frame();
    p.h.key(40);
    p.frame();
    EXPECT_EQ(p.settings["video"]["bitrate"], c.stored) << c.typed;
  }
}

// If the example were real content of the field, the typed text would join it and the exact
// comparison would fail. {key} has to stay in the address as typed.
TEST(SettingsPage, ThePresetsExampleAddressIsAHintSoWhatIsTypedIsTheWholeAddress) {
  PrivateKey key;
  struct Case {
    const char* preset;
    const char* label;
    const char* typed;
  };
  const Case cases[] = {
      {"Custom RTMP", "Server URL", "rtmp://10.0.0.5/live/{key}"},
      {"YouTube Live", "Server URL", "rtmp://b.rtmp.youtube.com/live2/{key}"},
      {"UDP MPEG-TS", "Address", "udp://10.0.0.9:5000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    // A new page for each preset, so last() is the destination just added.
    SettingsPage p;
    p.selectTab("destinations");
    p.addPreset(c.preset);
    // Typed straight in, without selecting anything first.
    ASSERT_TRUE(p.clickText(c.label, ImVec2(30, 30)));
    // Shows that the click reached a text field, so a missed click fails here and not at the
    // comparison below.
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    mwtest::Harness::type(c.typed);
    p.frame();
    p.h.key(40);
    p.frame();
    EXPECT_EQ(destFieldText(p.last(), "server"), c.typed);
  }
}

TEST(SettingsPage, TheTwitchChannelIsTypedIntoTheSettingsAndItsLineShowsUnderIt) {
  SettingsPage p;
  p.selectTab("destinations");
  p.frames(3);  // the cards above settle their heights first
  ASSERT_TRUE(p.clickText("your channel name"));
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  mwtest::Harness::type("our_church");
  p.frame();
  p.h.key(40);  // Enter
  p.frames(2);
  EXPECT_EQ(p.settings["twitch"]["channel"], "our_church");
  ImVec2 at;
  EXPECT_TRUE(p.find("Will read #our_church while a Live comments graphic is on air.", &at));
  // The chat state is set by hand, with the same channel as typed, so the line changes without any
  // connection.
  p.app.twitchChatChannel = "our_church";
  p.app.twitchChatState = 2;
  p.frames(2);
  EXPECT_TRUE(p.find("Reading #our_church now.", &at));
}
