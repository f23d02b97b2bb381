// The CLAP host through the real engine over its pipes, with small plug-ins built as real shared
// objects (tests/fixtures): the scan's folders, sound through a slot's rings, state, failures, and the
// editor as an X11 window on a private Xvfb screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <nlohmann/json.hpp>

#include "main/tests/engine_test_kit.h"
#include "plugins/clap_host.h"
#include "plugins/ring_watch.h"
#include "protocol/sections.h"
#include "sys/base64.h"
#include "sys/section.h"

// Last: Xlib's macros (None, Status, Bool) would otherwise rewrite the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "sys/tests/close_box.h"

namespace {

using namespace std::chrono;
using enginetest::EngineProc;
using enginetest::Screen;
using systest::TempFolder;
using nlohmann::json;
namespace fs = std::filesystem;

std::string fixture(const std::string& name) { return sys::exeFolder() + "/clap-fixtures/" + name + ".clap"; }
const std::string kGainId = "org.tavonel.test.gain";

// Sets a variable for the engines a test starts, and puts it back after.
struct Env {
  std::string name;
  std::optional<std::string> was;
  Env(std::string n, const std::optional<std::string>& value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) was = v;
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  ~Env() {
    if (was) ::setenv(name.c_str(), was->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

std::unique_ptr<EngineProc> startEngine(const char* tag) {
  auto e = std::make_unique<EngineProc>(
      std::vector<std::string>{"--width", "16", "--height", "16", "--shm", enginetest::uniqueName("tvn-t-", tag)});
  EXPECT_TRUE(e->line());  // ready
  return e;
}

json next(EngineProc& e, const char* prefix = "{\"event\":\"plugin_") {
  auto l = e.lineStarting(prefix);
  return l ? json::parse(*l) : json();
}

void quit(EngineProc& e) {
  EXPECT_EQ(e.quit(), 0);
}

std::string openCmd(const std::string& slot, const std::string& path, const std::string& id,
                    const json& state = nullptr) {
  return json{{"cmd", "plugin_open"}, {"slot", slot}, {"path", path}, {"id", id}, {"state", state}}.dump();
}

// ---- Scan ----

TEST(ClapScan, FindsPluginFilesByTheFoldersRules) {
  TempFolder root("clapscan"), home("claphome"), elsewhere("claplinked");
  auto put = [&](const std::string& rel, const std::string& from) {
    fs::create_directories(fs::path(root / rel).parent_path());
    fs::copy_file(from, root / rel);
  };
  put("Reverb.CLAP", fixture("gain"));
  put("reverb.clap.bak", fixture("gain"));
  put(".clap", fixture("gain"));
  put("a/b/c/d/deep4.clap", fixture("gain"));
  put("a/b/c/d/e/deep5.clap", fixture("gain"));
  put("tools/misbehaving.clap", fixture("misbehaving"));
  put("noentry.clap", fixture("noentry"));
  std::ofstream(root.str("junk.clap")) << "this is not a library";
  fs::copy_file(fixture("gain"), elsewhere.str("linked.clap"));
  fs::create_directory_symlink(elsewhere.str(), root.str("linked"));

  Env clapPath("CLAP_PATH", "::" + root.str() + ":"), homeVar("HOME", home.str());
  auto e = startEngine("scan");
  e->send(R"({"cmd":"plugin_scan"})");
  json list = next(*e);
  ASSERT_EQ(list.value("event", ""), "plugin_list") << list;
  std::vector<std::string> found;
  for (const json& p : list["plugins"]) {
    found.push_back(p["path"].get<std::string>().substr(root.str().size()) + " " + p["id"].get<std::string>() + " " +
                    p["name"].get<std::string>() + " " + p["vendor"].get<std::string>());
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{
                       "/Reverb.CLAP org.tavonel.test.gain Test Gain Tavonel Tests",
                       "/a/b/c/d/deep4.clap org.tavonel.test.gain Test Gain Tavonel Tests",
                       "/tools/misbehaving.clap org.tavonel.test.fails Failing Process Tavonel Tests",
                       "/tools/misbehaving.clap org.tavonel.test.noinit No Init Tavonel Tests",
                   }));
  quit(*e);
}

TEST(ClapScan, WithNoFoldersTheListIsEmpty) {
  for (const char* standard : {"/usr/lib/clap", "/usr/local/lib/clap"})
    if (fs::exists(standard)) GTEST_SKIP() << standard << " exists on this machine";
  TempFolder home("claphome");
  Env clapPath("CLAP_PATH", std::nullopt), homeVar("HOME", home.str());
  auto e = startEngine("scanempty");
  e->send(R"({"cmd":"plugin_scan"})");
  EXPECT_EQ(e->lineStarting("{\"event\":\"plugin_"), std::optional<std::string>(R"({"event":"plugin_list","plugins":[]})"));
  quit(*e);
}

// ---- Slots and their rings ----

// The main program's end of a slot: writes frames into the input ring and reads the output ring.
// Frames are counted from the counters' values when it was made (all four alike).
struct Ring {
  std::shared_ptr<sys::Section> s;
  uint32_t base = 0;
  explicit Ring(std::shared_ptr<sys::Section> section) : s(std::move(section)) {
    if (s) base = s->load32(protocol::kPluginInputWritten);
  }
  explicit Ring(const json& opened)
      : Ring(sys::openSection(opened.value("os_name", ""), protocol::kPluginRingBytes, true).value.value_or(nullptr)) {}
  static size_t at(uint32_t counter) { return size_t(counter % protocol::kPluginRingFrames) * 2; }
  const float* ring(bool output) const {
    return reinterpret_cast<const float*>(s->data() + (output ? protocol::kPluginOutputRing : protocol::kPluginInputRing));
  }
  // As the main program does, the write wakes the engine's plug-in thread, unless told not to. The
  // frames alternate in sign, so a frame out of place shows.
  void write(uint32_t frames, float value, bool wake = true) {
    auto* in = reinterpret_cast<float*>(s->data() + protocol::kPluginInputRing);
    uint32_t w = s->load32(protocol::kPluginInputWritten);
    for (uint32_t i = 0; i < frames; ++i) {
      in[at(w + i)] = value * (i % 2 ? 1 : -1);
      in[at(w + i) + 1] = value * 0.5f * (i % 2 ? 1 : -1);
    }
    s->store32(protocol::kPluginInputWritten, w + frames);
    if (wake) s->wake32(protocol::kPluginInputWritten);
  }
  uint32_t written() const { return s->load32(protocol::kPluginOutputWritten) - base; }
  uint32_t taken() const { return s->load32(protocol::kPluginInputRead) - base; }
  bool waitWritten(uint32_t n, milliseconds timeout = seconds(5)) const {
    auto until = steady_clock::now() + timeout;
    while (written() < n && steady_clock::now() < until)
      s->wait32(protocol::kPluginOutputWritten, s->load32(protocol::kPluginOutputWritten), milliseconds(100));
    return written() >= n;
  }
  // Whether output frames [from, to) are the input frames of the same counters, times `gain`.
  ::testing::AssertionResult same(uint32_t from, uint32_t to, float gain) const {
    for (uint32_t f = from; f < to; ++f)
      for (int c = 0; c < 2; ++c)
        if (ring(true)[at(base + f) + c] != gain * ring(false)[at(base + f) + c])
          return ::testing::AssertionFailure() << "frame " << f << " channel " << c << ": " << ring(true)[at(base + f) + c]
                                               << " for " << ring(false)[at(base + f) + c];
    return ::testing::AssertionSuccess();
  }
  // RMS of the left channel of output frames [from, to), against the input's.
  double rms(uint32_t from, uint32_t to, bool output = true) const {
    double sum = 0;
    for (uint32_t f = from; f < to; ++f) sum += double(ring(output)[at(base + f)]) * ring(output)[at(base + f)];
    return std::sqrt(sum / std::max<uint32_t>(to - from, 1));
  }
};

// Opens `id` of `library` on `slot` and answers the "plugin_opened" event (or whatever came instead).
json open(EngineProc& e, const std::string& slot, const std::string& library, const std::string& id,
          const json& state = nullptr) {
  e.send(openCmd(slot, fixture(library), id, state));
  return next(e);
}

TEST(ClapSlots, SoundGoesThroughThePluginInWholeBlocks) {
  auto e = startEngine("slots");
  json opened = open(*e, "ch:mic-1", "gain", kGainId);
  ASSERT_EQ(opened.value("event", ""), "plugin_opened") << opened;
  EXPECT_EQ(opened["name"], "Test Gain");
  EXPECT_EQ(opened["bytes"], 768064);
  EXPECT_EQ(opened["block"], 256);
  const std::string osName = opened["os_name"];
  EXPECT_EQ(osName.rfind("Local\\tavonel-plug-", 0), 0u) << osName;
  EXPECT_NE(osName.find("-ch:mic-1-"), std::string::npos) << osName;

  // The section is the user's alone, with the head the main program checks.
  struct stat st{};
  ASSERT_EQ(::stat(("/dev/shm" + sys::posixSectionName(osName)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Ring ring(opened);
  ASSERT_TRUE(ring.s);
  EXPECT_EQ(std::memcmp(ring.s->data(), "TVNL", 4), 0);
  for (auto [off, v] : {std::pair<uint64_t, uint32_t>{4, 1}, {8, 48000}, {12, 256}})
    EXPECT_EQ(ring.s->load32(off), v) << off;

  // Sound comes back doubled in whole blocks of 256, each frame at the counter it was written at: 255
  // frames and one more make one block; a writer that does not wake the thread is served all the same
  // (the engine's ring watch looks every millisecond); of 300 frames one block goes and the 44 left over go
  // with the next 212.
  ring.write(255, 0.25f);
  ring.write(1, 0.25f);
  ASSERT_TRUE(ring.waitWritten(256));
  ring.write(512, 0.25f, false);
  ASSERT_TRUE(ring.waitWritten(768));
  ring.write(300, 0.25f);
  ASSERT_TRUE(ring.waitWritten(1024));
  EXPECT_EQ(ring.taken(), 1024u);
  EXPECT_EQ(ring.written(), 1024u);
  ring.write(212, 0.25f);
  ASSERT_TRUE(ring.waitWritten(1280));
  EXPECT_EQ(ring.taken(), 1280u);
  EXPECT_EQ(ring.written(), 1280u);
  EXPECT_TRUE(ring.same(0, 1280, 2.0f));

  // A plug-in whose process answers the error status passes its input on unchanged.
  json fails = open(*e, "bus:A", "misbehaving", "org.tavonel.test.fails");
  ASSERT_EQ(fails.value("event", ""), "plugin_opened") << fails;
  Ring through(fails);
  through.write(512, 0.5f);
  ASSERT_TRUE(through.waitWritten(512));
  EXPECT_TRUE(through.same(0, 512, 1.0f));

  // A new open of a busy slot closes the old instance first and gets a section of its own.
  json again = open(*e, "ch:mic-1", "gain", kGainId);
  ASSERT_EQ(again.value("event", ""), "plugin_opened") << again;
  EXPECT_NE(again["os_name"], opened["os_name"]);
  EXPECT_FALSE(sys::openSection(osName, 0, false));

  e->send(R"({"cmd":"plugin_close","slot":"bus:A"})");
  e->send(R"({"cmd":"plugin_save_state","slot":"bus:A"})");  // closed: no answer
  e->send(R"({"cmd":"plugin_save_state","slot":"ch:mic-1"})");
  EXPECT_EQ(next(*e), json::parse(R"({"event":"plugin_state","slot":"ch:mic-1","state":"AAAAQA=="})"));
  EXPECT_FALSE(sys::openSection(fails["os_name"].get<std::string>(), 0, false));
  quit(*e);
}

// The processing loop itself on a section of our own whose counters are 300 frames short of their wrap
// at 2^32, with a stand-in plug-in that doubles: the frame of counter value c lies at c mod 48,000 on
// both sides of the wrap, also inside the block that spans it.
TEST(ClapSlots, ThePluginThreadFindsEveryFrameAcrossTheCountersWrap) {
  auto made = sys::createSection(enginetest::uniqueName("tvn-t-", "wrap"), protocol::kPluginRingBytes);
  ASSERT_TRUE(made) << made.error;
  sys::Section& s = **made;
  std::memcpy(s.data(), "TVNL", 4);
  s.put32(8, protocol::kPluginRingFrames);
  s.put32(12, protocol::kPluginBlockFrames);
  for (uint64_t at : {16, 20, 24, 28}) s.put32(at, 0u - 300);
  clap_plugin doubler{};
  doubler.process = [](const clap_plugin*, const clap_process* p) -> clap_process_status {
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t i = 0; i < p->frames_count; ++i) p->audio_outputs->data32[c][i] = 2 * p->audio_inputs->data32[c][i];
    return CLAP_PROCESS_CONTINUE;
  };
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread serving([&] { engine::plugins::serve_plugin_ring(s, *stop, &doubler); });
  engine::plugins::RingWatch watch;  // wakes the thread once stopped, even if the stop came as it fell asleep
  watch.add(*made, stop);
  Ring ring(*made);
  ring.write(768, 0.25f);
  const bool served = ring.waitWritten(768);
  *stop = true;
  serving.join();
  ASSERT_TRUE(served);
  EXPECT_TRUE(ring.same(0, 768, 2.0f));
}

TEST(ClapSlots, StateIsRestoredAndSavedAndABadOneLeavesTheDefaults) {
  auto e = startEngine("state");
  const float three = 3.0f;
  const std::string threeText = sys::base64Encode(reinterpret_cast<const uint8_t*>(&three), sizeof three);
  struct Case {
    const char* slot;
    json state;
    double gain;
    json saved;
  } cases[] = {
      {"s-three", threeText, 3, threeText},
      {"s-wrapped", " AABA\nQA==", 3, threeText},  // blanks inside are skipped
      {"s-bad", "AA*BAQA==", 2, "AAAAQA=="},      // not base64: the plug-in keeps its defaults
      {"s-none", nullptr, 2, "AAAAQA=="},
  };
  for (const Case& c : cases) {
    json opened = open(*e, c.slot, "gain", kGainId, c.state);
    ASSERT_EQ(opened.value("event", ""), "plugin_opened") << c.slot << opened;
    Ring ring(opened);
    ring.write(256, 0.2f);
    ASSERT_TRUE(ring.waitWritten(256)) << c.slot;
    EXPECT_NEAR(ring.rms(0, 256), c.gain * ring.rms(0, 256, false), 1e-6) << c.slot;
    e->send(json{{"cmd", "plugin_save_state"}, {"slot", c.slot}}.dump());
    EXPECT_EQ(next(*e), (json{{"event", "plugin_state"}, {"slot", c.slot}, {"state", c.saved}})) << c.slot;
  }
  // A plug-in without the state extension has none to give.
  ASSERT_EQ(open(*e, "s-fails", "misbehaving", "org.tavonel.test.fails").value("event", ""), "plugin_opened");
  e->send(R"({"cmd":"plugin_save_state","slot":"s-fails"})");
  EXPECT_EQ(next(*e), json::parse(R"({"event":"plugin_state","slot":"s-fails","state":null})"));
  quit(*e);
}

TEST(ClapSlots, FailedOpensSayWhyAndLeaveTheSlotEmpty) {
  TempFolder dir("clapbad");
  auto e = startEngine("fail");
  struct Case {
    std::string path, id, error;
  } cases[] = {
      {dir.str("missing.clap"), kGainId, "load " + dir.str("missing.clap") + ": cannot open shared object file"},
      {fixture("noentry"), kGainId, "not a CLAP plugin (no clap_entry)"},
      {fixture("misbehaving"), "org.tavonel.test.noinit", "the plugin did not initialise"},
      {fixture("gain"), "org.tavonel.test.nothing", "the plugin could not be created"},
  };
  for (const Case& c : cases) {
    e->send(openCmd("s1", c.path, c.id));
    json log = next(*e, "{\"event\":\"log\"");
    EXPECT_EQ(log["id"], "plugins");
    EXPECT_EQ(log.value("line", "").rfind("plugin " + c.id + ": " + c.error, 0), 0u) << log;
    json failed = next(*e);
    EXPECT_EQ(failed["event"], "plugin_failed");
    EXPECT_EQ(failed["slot"], "s1");
    EXPECT_EQ(failed.value("error", "").rfind(c.error, 0), 0u) << failed;
    // Nothing stayed in the slot: saving answers nothing (the next open below would read its answer).
    e->send(R"({"cmd":"plugin_save_state","slot":"s1"})");
  }
  json opened = open(*e, "s2", "misbehaving", "org.tavonel.test.fails");
  ASSERT_EQ(opened.value("event", ""), "plugin_opened");
  e->send(R"({"cmd":"plugin_editor","slot":"s2"})");
  EXPECT_EQ(next(*e), json::parse(R"({"event":"plugin_failed","slot":"s2","error":"this plugin has no editor"})"));
  // The instance keeps processing after its editor was refused.
  Ring ring(opened);
  ring.write(256, 0.1f);
  EXPECT_TRUE(ring.waitWritten(256));
  quit(*e);
}

// ---- Editors ----

// The top-level windows whose title is `title`, each with its size.
std::vector<std::pair<Window, std::pair<int, int>>> windowsTitled(Display* d, const std::string& title) {
  std::vector<std::pair<Window, std::pair<int, int>>> out;
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return out;
  const Atom netName = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  for (unsigned i = 0; i < n; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, children[i], netName, 0, 256, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      XWindowAttributes a{};
      if (std::string(reinterpret_cast<char*>(data), count) == title && XGetWindowAttributes(d, children[i], &a))
        out.push_back({children[i], {a.width, a.height}});
      XFree(data);
    }
  }
  if (children) XFree(children);
  return out;
}

// Waits until the number of such windows is `want`; the windows then.
auto waitWindows(Display* d, const std::string& title, size_t want, milliseconds timeout = seconds(5)) {
  auto until = steady_clock::now() + timeout;
  auto w = windowsTitled(d, title);
  while (w.size() != want && steady_clock::now() < until) {
    std::this_thread::sleep_for(milliseconds(5));
    w = windowsTitled(d, title);
  }
  return w;
}

TEST(ClapEditor, OpensAsAWindowThatTheCloseBoxAndTheSlotCloseRemove) {
  Screen screen;
  if (!screen.start()) GTEST_SKIP() << "no Xvfb";
  Env display("DISPLAY", screen.name);
  Display* d = XOpenDisplay(screen.name.c_str());
  ASSERT_TRUE(d);
  // A window listed a moment ago may be gone when its title is read: that is no failure of the test.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const std::string title = "Test Gain \xE2\x80\x94 Tavonel";
  auto e = startEngine("editor");
  ASSERT_EQ(open(*e, "s1", "gain", kGainId).value("event", ""), "plugin_opened");

  e->send(R"({"cmd":"plugin_editor","slot":"s1"})");
  auto shown = waitWindows(d, title, 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].second, std::make_pair(640, 400));  // get_size left the host's size as it was
  // A second request only brings the same window forward.
  e->send(R"({"cmd":"plugin_editor","slot":"s1"})");
  std::this_thread::sleep_for(milliseconds(150));
  auto still = windowsTitled(d, title);
  ASSERT_EQ(still.size(), 1u);
  EXPECT_EQ(still[0].first, shown[0].first);

  // The close box hides the window and the next tick destroys the editor and its window.
  auto t0 = steady_clock::now();
  systest::sendCloseBox(d, shown[0].first);
  XFlush(d);
  EXPECT_TRUE(waitWindows(d, title, 0).empty());
  EXPECT_LT(steady_clock::now() - t0, milliseconds(500));

  // A later request makes a fresh window; closing the slot removes it.
  e->send(R"({"cmd":"plugin_editor","slot":"s1"})");
  auto fresh = waitWindows(d, title, 1);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_NE(fresh[0].first, shown[0].first);
  e->send(R"({"cmd":"plugin_close","slot":"s1"})");
  EXPECT_TRUE(waitWindows(d, title, 0).empty());
  EXPECT_FALSE(e->line(milliseconds(200)));  // neither step reports anything
  XCloseDisplay(d);
  quit(*e);
}

}  // namespace
