// Device and mode listings, the device lister over fake and real V4L2 devices, and the capture-card
// probes with a scripted listing program (canned listings, a hang, a device that is gone).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/platform/capture/card_probe.h"
#include "app/platform/capture/device_listings.h"
#include "app/platform/capture/v4l2_modes.h"
#include "app/platform/capture/tests/test_util.h"

using namespace tavonel::platform;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Keeps the order of the list, so a comparison with this text checks sorting and duplicates along
// with the values.
std::string modesText(const std::vector<CaptureMode>& modes) {
  std::string s;
  for (const CaptureMode& m : modes) s += (s.empty() ? "" : " ") + captureModeValue(m);
  return s;
}

// The folder of the running test program, where the tests expect to find the device lister.
fs::path binFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Polls `done` for up to 30 s (generous on a loaded machine).
template <typename F>
bool eventually(F&& done) {
  // `done` is called again every 10 ms and may drive the work itself: the probe tests pass the
  // very call that starts a probe and later collects its answer.
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

// A device line needs the bracketed prefix, then the quoted name, a space and the kind in
// parentheses. The kind must hold video or none as a whole word in either case: "audio, video"
// counts, "videos" and "video2" don't. A name may contain parentheses itself, and the last line
// needs no line break.
TEST(DeviceListing, DeviceLinesTakeVideoAndNoneKinds) {
  const std::string text =
      "[v4l2 @ 000001] \"Integrated Camera\" (video)\r\n"
      "[v4l2 @ 000001]   Alternative name \"@device_pnp_\\\\?\\usb#vid\"\r\n"
      "[v4l2 @ 000001] \"Microphone (USB Audio)\" (audio)\n"
      "[v4l2 @ 000001] \"Studio Virtual Camera\" (none)\n"
      "[v4l2 @ 000001] \"Capture (USB)\" (video)\n"
      "[v4l2 @ 000001] \"Glued\"(video)\n"
      "[v4l2 @ 000001] x \"Prefixed\" (video)\n"
      "[v4l2 @ 000001] \"Plural\" (videos)\n"
      "[v4l2 @ 000001] \"Numbered\" (audio video2)\n"
      "[v4l2 @ 000001] \"Both\" (audio, video)\n"
      "\"No bracket\" (video)\n"
      "[v4l2 @ 000001] \"Upper\" (VIDEO)   \n"
      "[v4l2 @ 000001] \"Last line\" (video)";
  EXPECT_EQ(parseDeviceListing(text),
            (std::vector<std::string>{"Integrated Camera", "Studio Virtual Camera", "Capture (USB)", "Both", "Upper",
                                      "Last line"}));
  EXPECT_TRUE(parseDeviceListing("").empty());
}

// The mode is taken from the "max" part of a line. yuyv422 and nv12 offer the same one, so it
// appears once, and 29.97003 is rounded to 29.97. A width of 0, a rate that rounds to 0, "xmax"
// and an unreadable size are skipped.
TEST(DeviceListing, ModeEntriesDedupeRoundAndSort) {
  const std::string text =
      "  pixel_format=yuyv422  min s=640x480 fps=5 max s=1920x1080 fps=30\n"
      "  pixel_format=nv12  min s=640x480 fps=5 max s=1920x1080 fps=30\n"
      "  vcodec=mjpeg  min s=1280x720 fps=29.97003 max s=1280x720 fps=29.97003\n"
      "  pixel_format=bgr0  min s=1 fps=1 xmax s=640x480 fps=30\n"
      "  pixel_format=bgr0  max s=0x480 fps=30\n"
      "  pixel_format=bgr0  max s=640x480 fps=0.0004\n"
      "  pixel_format=bgr0  max s=1280x720 fps=60\n"
      "  pixel_format=bgr0  max s=broken\n";
  const std::vector<CaptureMode> modes = parseModeListing(text);
  // Parsing alone keeps the listing's order, which is why 29.97 stands before 60 here.
  EXPECT_EQ(modesText(modes), "1920x1080@30 1280x720@29.97 1280x720@60");
  // Sorting puts the larger picture first and, within one size, the higher rate.
  EXPECT_EQ(modesText(sortCaptureModes({{1280, 720, 60, true},
                                        {1920, 1080, 30, true},
                                        {1920, 1080, 60, true},
                                        {1280, 720, 30, true}})),
            "1920x1080@60 1920x1080@30 1280x720@60 1280x720@30");
}

TEST(DeviceListing, CardDeviceByOrdinalAmongNamesakes) {
  const std::vector<std::string> two{"Webcam", "Blackmagic WDM Capture", "Blackmagic WDM Capture"};
  // The listed names differ, yet both count as cards when the ordinal is resolved.
  const std::vector<std::string> mixed{"Blackmagic WDM Capture (1)", "Webcam", "Blackmagic WDM Capture"};
  // `number` counts from 0 among devices with exactly the chosen name. "#2" in `two` is the second
  // namesake, so 1. In `mixed` it picks the plain name, which occurs once, so 0. An ordinal beyond
  // the last card gives an empty name.
  struct Case {
    const char* display;
    const std::vector<std::string>* names;
    const char* name;
    int number;
  } cases[] = {
      {"Blackmagic WDM Capture", &two, "Blackmagic WDM Capture", 0},
      {"Blackmagic WDM Capture #2", &two, "Blackmagic WDM Capture", 1},
      {"Blackmagic WDM Capture (2)", &two, "Blackmagic WDM Capture", 1},
      {"Blackmagic WDM Capture #3", &two, "", 0},
      {"Blackmagic WDM Capture #2", &mixed, "Blackmagic WDM Capture", 0},
  };
  for (const Case& c : cases) {
    const DeviceChoice d = findCardDevice(c.display, *c.names);
    EXPECT_EQ(d.name, c.name) << c.display;
    EXPECT_EQ(d.number, c.number) << c.display;
  }
}

TEST(DeviceListing, ListerOutputReadsBack) {
  const std::vector<DeviceEntry> devices{{"Cam \"quoted\" (USB)", "/dev/video0"}, {"Plain", "/dev/video2"}};
  // Double quotes delimit the name in a listing, so those inside it are written as single quotes
  // and come back that way.
  EXPECT_EQ(parseDeviceListing(formatDeviceListing(devices)),
            (std::vector<std::string>{"Cam 'quoted' (USB)", "Plain"}));
  const std::vector<ListedMode> listed{{"YUYV", {640, 480, 30, true}, {640, 480, 30, true}},
                                       {"MJPG", {1920, 1080, 59.94, true}, {1920, 1080, 59.94, true}},
                                       {"YUYV", {640, 480, 30, true}, {640, 480, 30, true}}};
  // The repeated YUYV mode is dropped both ways. Read back from text, the modes keep the listed
  // order, while modesOf sorts them with the largest first.
  EXPECT_EQ(modesText(parseModeListing(formatModeListing(listed))), "640x480@30 1920x1080@59.94");
  EXPECT_EQ(modesText(modesOf(listed)), "1920x1080@59.94 640x480@30");
}

TEST(DeviceListing, LogLinesGiveCountsAndRates) {
  EXPECT_EQ(cardModesLogLine("Cam", 1), "camera \"Cam\": 1 formats");
  EXPECT_EQ(cardSignalLogLine("Blackmagic WDM Capture", {1920, 1080, 59.94, true}),
            "camera \"Blackmagic WDM Capture\": the card receives 1920x1080 at 59.940000 fps");
  // A mode left at its defaults stands for no signal found.
  EXPECT_EQ(cardSignalLogLine("Blackmagic WDM Capture", {}),
            "camera \"Blackmagic WDM Capture\": no signal format found (opened as it offers)");
}

// ---- the device lister ---------------------------------------------------------------------------

TEST(DeviceLister, FakeDevicesListedWithTheirModes) {
  const fs::path dir = captest::tempFolder("lister");
  const fs::path file = dir / "devices.json";
  // A format is a text such as "1280x720@30" or an object with width, height and rate. The two
  // spellings of 1920x1080 at 59.94 count once, and "junk" is ignored.
  std::ofstream(file) << R"({"video": ["Cam A", {"name": "Cam B", "formats": ["1280x720@30",
      {"width": 1920, "height": 1080, "rate": 59.94}, "1920x1080@59.94", "junk"]}, "Cam A",
      {"name": "Say \"cheese\"", "formats": ["640x480@30"]}], "audio": ["Mic"]})";
  // The lister runs as a child process and inherits the variable, so it has to be set before the
  // first call.
  setenv("TAVONEL_FAKE_DEVICES", file.c_str(), 1);
  const std::string lister = (binFolder() / "tavonel-devices").string();
  ASSERT_TRUE(fs::exists(lister));
  // The sound input is left out, and the repeated "Cam A" is listed twice.
  EXPECT_EQ(parseDeviceListing(runListing(lister, {"-list_devices", "true", "-f", "v4l2", "-i", "dummy"})),
            (std::vector<std::string>{"Cam A", "Cam B", "Cam A", "Say 'cheese'"}));
  EXPECT_EQ(modesText(probeCardModes(lister, "Cam B")), "1920x1080@59.94 1280x720@30");
  // The listing shows this name with single quotes, but the device must still be found by its real
  // name.
  EXPECT_EQ(modesText(probeCardModes(lister, "Say \"cheese\"")), "640x480@30");
  // A device that is gone (or never was) lists nothing and still finishes.
  EXPECT_TRUE(probeCardModes(lister, "Vanished").empty());
  // Namesakes go by " #2": the second "Cam A" offers no formats of its own.
  EXPECT_TRUE(probeCardModes(lister, "Cam A #2").empty());
  unsetenv("TAVONEL_FAKE_DEVICES");
  fs::remove_all(dir);
}

TEST(DeviceLister, RealV4l2DevicesWhenPresent) {
  std::vector<std::string> nodes;
  std::error_code ec;
  // The error_code forms keep an unreadable /dev or a node that vanishes during the walk from
  // throwing; the loop just ends.
  for (fs::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("video", 0) == 0) nodes.push_back(it->path().string());
  if (nodes.empty()) GTEST_SKIP() << "no /dev/video* on this machine: the real V4L2 listing is not exercised";
  // One camera can have several nodes, some of which offer no picture modes. The lister is only
  // held to a result if at least one node had any.
  bool anyCapture = false;
  for (const std::string& node : nodes) {
    const std::vector<ListedMode> listed = deviceModes(node);
    for (const ListedMode& m : listed) {
      EXPECT_GT(m.largest.width, 0) << node;
      EXPECT_GT(m.largest.rate, 0) << node;
    }
    anyCapture |= !listed.empty();
  }
  const std::string lister = (binFolder() / "tavonel-devices").string();
  const std::string text = runListing(lister, {"-list_devices", "true", "-f", "v4l2", "-i", "dummy"});
  if (anyCapture) EXPECT_FALSE(parseDeviceListing(text).empty()) << text;
}

// The first path can't be opened. /dev/null does open but isn't a video device, so both ways of
// failing end in an empty list.
TEST(DeviceLister, NodeThatIsNoDeviceListsNothing) {
  EXPECT_TRUE(deviceModes("/nonexistent/video9").empty());
  EXPECT_TRUE(deviceModes("/dev/null").empty());
}

// ---- the probes ------------------------------------------------------------------------------------

// A listing program that answers from canned text and notes every call's arguments.
struct FakeLister {
  // Declared first because the paths below are built from it, and members are initialised in the
  // order of declaration.
  fs::path dir = captest::tempFolder("probe");
  fs::path program = dir / "lister";
  fs::path calls = dir / "calls";
  FakeLister(const std::string& devices, const std::string& options) {
    std::ofstream(dir / "devices.txt") << devices;
    std::ofstream(dir / "options.txt") << options;
    // Each call appends its arguments as one line, so the number of lines is the number of calls.
    // The answer goes to the error output, where ffmpeg prints its listings, and depends on
    // whether -list_devices is among the arguments.
    captest::writeScript(program, "echo \"$*\" >> '" + calls.string() + "'\n" +
                                      "case \"$*\" in *-list_devices*) cat '" + (dir / "devices.txt").string() +
                                      "' >&2 ;; *) cat '" + (dir / "options.txt").string() + "' >&2 ;; esac\n");
  }
  ~FakeLister() { fs::remove_all(dir); }
  std::vector<std::string> callLines() const {
    std::vector<std::string> out;
    // Before the first call the file doesn't exist; the read then fails at once and the result is
    // empty, which counts as no calls.
    std::ifstream in(calls);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
};

// The webcam stands between the cards, so the second card's number among its namesakes (1) differs
// from its place in the list (2).
const char* kTwoCards =
    "[v4l2 @ x] \"Blackmagic WDM Capture\" (video)\n[v4l2 @ x] \"Webcam\" (video)\n"
    "[v4l2 @ x] \"Blackmagic WDM Capture\" (video)\n";
// The last two lines share their largest mode and count once. The first line is what the signal
// probe is expected to answer.
const char* kCardOptions =
    "  pixel_format=uyvy422  min s=1920x1080 fps=59.94 max s=1920x1080 fps=59.94\n"
    "  pixel_format=yuyv422  min s=1280x720 fps=25 max s=1920x1080 fps=30\n"
    "  pixel_format=nv12  min s=1280x720 fps=25 max s=1920x1080 fps=30\n";

TEST(CardProbe, ModesProbedOnceAndAnsweredWhenDone) {
  FakeLister fake(kTwoCards, kCardOptions);
  CardProbes probes;
  std::vector<CaptureMode> modes;
  // No listing program yet: nothing starts.
  EXPECT_FALSE(probes.cardModes("Blackmagic WDM Capture #2", modes));
  probes.setProgram(fake.program.string());
  // This call starts the probe in the background and returns at once. The next one finds it
  // running or done and must not start another, which the single logged call proves below.
  EXPECT_FALSE(probes.cardModes("Blackmagic WDM Capture #2", modes));
  EXPECT_FALSE(probes.cardModes("Blackmagic WDM Capture #2", modes));
  ASSERT_TRUE(eventually([&] { return probes.cardModes("Blackmagic WDM Capture #2", modes); }));
  EXPECT_EQ(modesText(modes), "1920x1080@59.94 1920x1080@30");
  // Answered from the stored result, without running the program again.
  EXPECT_TRUE(probes.cardModes("Blackmagic WDM Capture #2", modes));
  const std::vector<std::string> calls = fake.callLines();
  ASSERT_EQ(calls.size(), 1u);
  // "#2" turns into device number 1 straight from the name: there is no -list_devices call before
  // this one, unlike in the signal probe.
  EXPECT_EQ(calls[0],
            "-hide_banner -f v4l2 -list_options true -video_device_number 1 -i video=Blackmagic WDM Capture");
}

TEST(CardProbe, SignalOfTheSecondCardServedForThreeSeconds) {
  FakeLister fake(kTwoCards, kCardOptions);
  CardProbes probes;
  auto t = std::chrono::steady_clock::now();
  // The probes' clock moves only when the test adds to `t`, so time spent waiting for the program
  // doesn't age the answer.
  probes.now = [&t] { return t; };
  CaptureMode signal;
  EXPECT_FALSE(probes.cardSignal(fake.program.string(), "Blackmagic WDM Capture #2", signal));
  EXPECT_FALSE(probes.cardSignal(fake.program.string(), "Blackmagic WDM Capture #2", signal));
  ASSERT_TRUE(eventually([&] { return probes.cardSignal(fake.program.string(), "Blackmagic WDM Capture #2", signal); }));
  // The first mode of the listing, unsorted.
  EXPECT_TRUE(signal.ok);
  EXPECT_EQ(captureModeValue(signal), "1920x1080@59.94");
  std::vector<std::string> calls = fake.callLines();
  // The signal probe lists the devices first to find the card behind "#2", then asks that card for
  // its options.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "-hide_banner -list_devices true -f v4l2 -i dummy");
  EXPECT_EQ(calls[1], "-hide_banner -f v4l2 -list_options true -video_device_number 1 -i video=Blackmagic WDM Capture");

  // The answer's age goes 2, 3 and 4 s. The limit of 3 s is inclusive, so only the last step
  // expires it.
  t += seconds(2);
  EXPECT_TRUE(probes.cardSignal(fake.program.string(), "Blackmagic WDM Capture #2", signal));
  t += seconds(1);  // exactly 3 s: still served
  EXPECT_TRUE(probes.cardSignal(fake.program.string(), "Blackmagic WDM Capture #2", signal));
  t += seconds(1);
  // An expired answer isn't handed out once more: the call returns false and starts a new probe,
  // whose two calls bring the log to four.
  EXPECT_FALSE(probes.cardSignal(fake.program.string(), "Blackmagic WDM Capture #2", signal));
  ASSERT_TRUE(eventually([&] { return fake.callLines().size() == 4; }));
}

TEST(CardProbe, SignalNotFoundOpensAsOffered) {
  FakeLister fake(kTwoCards, "");
  struct Case {
    // A null program means the fake lister, an empty one that there is no program at all.
    const char* program;
    const char* device;
    size_t calls;
  } cases[] = {
      {"", "Blackmagic WDM Capture", 0},            // no program: done at once
      {nullptr, "Webcam", 0},                        // not a card
      {nullptr, "Blackmagic WDM Capture #3", 1},     // no card at that ordinal
      {nullptr, "Blackmagic WDM Capture", 2},        // the card lists no options
  };
  // The cases share one log that keeps growing, so each counts only the lines it added.
  size_t before = 0;
  for (const Case& c : cases) {
    // New for each case, so no answer or running probe carries over.
    CardProbes probes;
    const std::string program = c.program ? c.program : fake.program.string();
    CaptureMode signal;
    // Preset to true, so the check below proves that the call cleared it.
    signal.ok = true;
    // True means the question is settled, not that a signal was found; the caller can then open
    // the card as it offers.
    ASSERT_TRUE(eventually([&] { return probes.cardSignal(program, c.device, signal); })) << c.device;
    EXPECT_FALSE(signal.ok) << c.device;
    EXPECT_EQ(fake.callLines().size() - before, c.calls) << c.device;
    before = fake.callLines().size();
  }
}

TEST(CardProbe, HangingListerIsKilledAndWhatItWroteIsRead) {
  FakeLister fake(kTwoCards, kCardOptions);
  // The lister prints its options, then never exits.
  captest::writeScript(fake.program, "cat '" + (fake.dir / "options.txt").string() + "' >&2\nexec sleep 60\n");
  // exec replaces the shell with the sleep, so the process being waited for is the one that hangs
  // and no child of it is left behind.
  const auto start = std::chrono::steady_clock::now();
  const std::vector<CaptureMode> modes = probeCardModes(fake.program.string(), "Blackmagic WDM Capture");
  const auto took = std::chrono::steady_clock::now() - start;
  // The lister gets about 8 s before it is killed. The upper bound allows for a slow machine but
  // stays below the 60 s sleep, so the test can't pass by the program ending on its own.
  EXPECT_GE(took, milliseconds(7900));
  EXPECT_LT(took, seconds(40));
  // The options written before the kill are still read, so a lister that hangs at the end costs
  // time but no modes.
  EXPECT_EQ(modesText(modes), "1920x1080@59.94 1920x1080@30");
  // A program that does not start gives the empty text.
  EXPECT_EQ(runListing((fake.dir / "missing").string(), {"-list_devices", "true"}), "");
}

TEST(CardProbe, ProbeThatCannotStartIsRetried) {
  CardProbes probes;
  // Without a program no probe starts. This one isn't run here, because modesProbe is replaced
  // below and ignores its arguments.
  probes.setProgram("/bin/true");
  int attempts = 0;
  // Bodies run after the call that started them, as a thread would.
  std::vector<std::function<void()>> pending;
  // Runs the bodies on the test's own thread, so the moment a probe finishes is fixed. Clearing
  // the list keeps a body from running twice.
  auto runPending = [&] {
    for (auto& b : pending) b();
    pending.clear();
  };
  probes.spawn = [&](std::function<void()> body) {
    // The error std::thread throws when the system has no thread to give. Only the first attempt
    // fails.
    if (++attempts == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    pending.push_back(std::move(body));
  };
  probes.modesProbe = [](const std::string&, const std::string&) {
    return std::vector<CaptureMode>{{1280, 720, 30, true}};
  };
  std::vector<CaptureMode> modes;
  // The failed start must neither reach the caller nor leave the probe marked as running;
  // otherwise the next call would wait for a result that never comes.
  EXPECT_FALSE(probes.cardModes("Cam", modes));
  EXPECT_TRUE(pending.empty());
  EXPECT_FALSE(probes.cardModes("Cam", modes));  // retried, now started
  runPending();
  EXPECT_TRUE(probes.cardModes("Cam", modes));
  EXPECT_EQ(modesText(modes), "1280x720@30");

  probes.signalProbe = [](const std::string&, const std::string&) { return CaptureMode{1920, 1080, 25, true}; };
  // Makes the first start fail again, this time for the signal probe.
  attempts = 0;
  CaptureMode signal;
  EXPECT_FALSE(probes.cardSignal("/bin/true", "Blackmagic WDM Capture", signal));
  // The second call starts the probe that the first could not, and its body waits in `pending`
  // until it is run.
  EXPECT_FALSE(probes.cardSignal("/bin/true", "Blackmagic WDM Capture", signal));
  runPending();
  EXPECT_TRUE(probes.cardSignal("/bin/true", "Blackmagic WDM Capture", signal));
  EXPECT_EQ(captureModeValue(signal), "1920x1080@25");
}

}  // namespace
