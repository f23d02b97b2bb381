// The capture-source lists: thumbnails, titles, sound-source listings, the fake device file, and the
// screens and windows of a real X server with two heads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/platform/capture/camera_list.h"
#include "app/platform/capture/capture_sources.h"
#include "app/platform/capture/tests/test_util.h"

// X's headers come last: their macros (None, Bool) would clash with the test framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace tavonel::platform;

namespace {

// A B,G,R,x picture of one colour, rows padded to `stride`.
std::vector<uint8_t> solid(int w, int h, int stride, uint8_t r, uint8_t g, uint8_t b) {
  // The filler also stays in the row padding, so code that ignores `stride` would pull 0xee into
  // the picture. `stride` is in bytes and must be at least w * 4.
  std::vector<uint8_t> px(static_cast<size_t>(stride) * h, 0xee);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[static_cast<size_t>(y * stride + x * 4)];
      p[0] = b;
      p[1] = g;
      p[2] = r;
      // The unused byte is 0 while the thumbnails are expected to have alpha 255, so copying it
      // through would show.
      p[3] = 0;
    }
  return px;
}

// Points the device lists at a JSON file for as long as the object lives. The variable belongs to
// the whole process and is unset, not restored, at the end, so two of these must not overlap.
struct FakeDevices {
  std::filesystem::path file;
  explicit FakeDevices(const std::string& body) {
    file = captest::tempFolder("devices") / "devices.json";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // variable names the file.
    std::ofstream(file) << body;
    setenv("TAVONEL_FAKE_DEVICES", file.c_str(), 1);
  }
  ~FakeDevices() {
    unsetenv("TAVONEL_FAKE_DEVICES");
    // Each object has its own temporary folder, so the file's parent goes with it.
    std::filesystem::remove_all(file.parent_path());
  }
};

}  // namespace

// fitToBox also enlarges, while scaleToThumbnail leaves a picture alone that already fits. Both
// keep the proportions and fill the tighter side of the box.
TEST(CaptureSources, ThumbnailsFitTheBox) {
  struct Case {
    int w, h;
    bool enlarge;
    int expectW, expectH;
  };
  // Sizes round down: 1280x1024 is bound by its height, and 1280 * 270 / 1024 = 337.5 gives 337.
  // For 4000x10 the width decides, and 10 * 480 / 4000 = 1.2 leaves one row.
  const Case cases[] = {
      {1920, 1080, true, 480, 270}, {1280, 1024, true, 337, 270}, {320, 200, true, 432, 270},
      {100, 50, false, 100, 50},    {1920, 1080, false, 480, 270}, {4000, 10, false, 480, 1},
  };
  for (const Case& c : cases) {
    const int stride = c.w * 4 + 12;  // rows may be padded
    const auto px = solid(c.w, c.h, stride, 200, 100, 50);
    const RgbaImage t = c.enlarge ? fitToBox(px.data(), c.w, c.h, stride, 480, 270)
                                  : scaleToThumbnail(px.data(), c.w, c.h, stride, 480, 270);
    EXPECT_EQ(t.width, c.expectW) << c.w << "x" << c.h;
    EXPECT_EQ(t.height, c.expectH) << c.w << "x" << c.h;
    ASSERT_EQ(t.rgba.size(), static_cast<size_t>(t.width) * t.height * 4);
    // The last pixel is the one that row padding shifts the most. It also shows B,G,R,x turned
    // into R,G,B,A.
    EXPECT_EQ(std::vector<uint8_t>(t.rgba.end() - 4, t.rgba.end()), (std::vector<uint8_t>{200, 100, 50, 255}));
  }
  // A white half and a black half average to grey.
  std::vector<uint8_t> stripes(8 * 2 * 4, 0);
  // Sets the left four pixels of each eight-pixel row, all four bytes of each; the right half
  // stays 0.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) std::fill_n(&stripes[static_cast<size_t>((y * 8 + x) * 4)], 4, 255);
  // All 16 pixels fall into one: 8 * 255 / 16 = 127.5, cut to 127.
  const RgbaImage grey = scaleToThumbnail(stripes.data(), 8, 2, 32, 1, 1);
  EXPECT_EQ(grey.rgba, (std::vector<uint8_t>{127, 127, 127, 255}));
  const auto px = solid(4, 4, 16, 1, 2, 3);
  // No pixels, a box without width and a picture without width each give an empty image instead of
  // a division by zero or a read through null.
  EXPECT_TRUE(scaleToThumbnail(nullptr, 4, 4, 16, 10, 10).rgba.empty());
  EXPECT_EQ(scaleToThumbnail(px.data(), 4, 4, 16, 0, 10).width, 0);
  EXPECT_EQ(fitToBox(px.data(), 0, 4, 16, 10, 10).width, 0);
}

// Takes the heads' left edges and returns their indexes. Index 0 stays in front whatever its
// position, and the others are sorted by left edge. In the second case -1280 (index 2) precedes
// the two heads at 1920, which remain in the order 1, 3.
TEST(CaptureSources, ScreensListTheMainHeadFirstThenLeftToRight) {
  const std::pair<std::vector<int32_t>, std::vector<size_t>> cases[] = {
      {{1920, 0}, {0, 1}},                // the main screen on the right still comes first
      {{0, 1920, -1280, 1920}, {0, 2, 1, 3}},  // stacked heads keep the server's order
      {{0}, {0}},
      {{}, {}},
  };
  for (const auto& [lefts, order] : cases) EXPECT_EQ(screenOrder(lefts), order);
}

TEST(CaptureSources, TitlesAndSoundListingsComeOutClean) {
  // Each control character becomes one space, so "\r\t" leaves two. Each byte that isn't part of
  // valid UTF-8 becomes one U+FFFD: the cut-off sequence gives two, the encoded surrogate three.
  // Quotes and valid multi-byte characters pass unchanged.
  const std::pair<std::string, std::string> titles[] = {
      {"Say \"hi\" \xc3\xa9t\xc3\xa9", "Say \"hi\" \xc3\xa9t\xc3\xa9"},
      {"two\nlines\r\tend", "two lines  end"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
      {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},
      {"overlong \xc0\xaf", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
      {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"emoji \xf0\x9f\x8e\xac", "emoji \xf0\x9f\x8e\xac"},
  };
  for (const auto& [raw, clean] : titles) EXPECT_EQ(cleanTitle(raw), clean);

  // The heading, the "*" of the default source and the line ends are stripped, and the name is
  // what stands before the bracket. A monitor is dropped because it plays back an output and is no
  // input.
  EXPECT_EQ(parseSourceListing("Auto-detected sources for pulse:\n"
                               "* alsa_input.usb-Mic [USB Mic] (none)\r\n"
                               "  alsa_output.pci.analog-stereo.monitor [Monitor of Speakers]\n"
                               "  bluez_source.headset [Headset (Work)]\n"),
            (std::vector<std::string>{"alsa_input.usb-Mic", "bluez_source.headset"}));
  // As the sound layer names them: by description, the name where there is none.
  EXPECT_EQ(parseSourceListing("Auto-detected sources for pulse:\n"
                               "* alsa_input.usb-Mic [USB Mic] (none)\r\n"
                               "  alsa_output.pci.analog-stereo.monitor [Monitor of Speakers]\n"
                               "  bluez_source.headset [Headset (Work)]\n  plain_source\n",
                               true),
            (std::vector<std::string>{"USB Mic", "Headset (Work)", "plain_source"}));
  // An error line below the heading must not be taken for a source.
  EXPECT_TRUE(parseSourceListing("Auto-detected sources for pulse:\n"
                                 "Cannot list sources: Generic error in an external library\n")
                  .empty());
  // ALSA's "null" device is dropped here too; the name that stays keeps its colon, equals sign and
  // comma.
  EXPECT_EQ(parseSourceListing("Auto-detected sources for alsa:\n"
                               "  null [Discard all samples] (none)\n  hw:CARD=USB,DEV=0 [USB Audio]\n"),
            std::vector<std::string>{"hw:CARD=USB,DEV=0"});
}

// The listing goes through parseSourceListing first, and alsaCaptureDevices then works on bare
// names. The names that survive here each point at a card, as "hw:1,0" does, while the plug-ins
// and "default" name none.
TEST(CaptureSources, AlsaListsOnlyTheSoundCardsDevicesAsInputs) {
  // What ALSA lists on a machine whose sound server is not running: its plug-ins beside a card's devices.
  const std::vector<std::string> listed = parseSourceListing(
      "Auto-detected sources for alsa:\n"
      "  null [Discard all samples (playback) or generate zero samples (capture)] (none)\n"
      "  lavrate [Rate Converter Plugin Using Libav/FFmpeg Library] (none)\n"
      "  samplerate [Rate Converter Plugin Using Samplerate Library] (none)\n"
      "  speexrate [Rate Converter Plugin Using Speex Resampler] (none)\n"
      "  jack [JACK Audio Connection Kit] (none)\n  oss [Open Sound System] (none)\n"
      "  pulse [PulseAudio Sound Server] (none)\n  upmix [Plugin for channel upmix (4,6,8)] (none)\n"
      "  vdownmix [Plugin for channel downmix (stereo) with a simple spacialization] (none)\n"
      "  default [Default ALSA Output] (none)\n"
      "  sysdefault:CARD=USB [USB Audio, USB Audio] (none)\n"
      "  front:CARD=USB,DEV=0 [USB Audio, USB Audio] (none)\n"
      "  dsnoop:CARD=USB,DEV=0 [USB Audio, USB Audio] (none)\n"
      "  hw:1,0 [Direct hardware device] (none)\n"
      "  plughw:1,0 [Hardware device with conversions] (none)\n");
  EXPECT_EQ(alsaCaptureDevices(listed), (std::vector<std::string>{"sysdefault:CARD=USB", "front:CARD=USB,DEV=0",
                                                                  "dsnoop:CARD=USB,DEV=0", "hw:1,0", "plughw:1,0"}));
  // With nothing but plug-ins the result is empty; there is no fallback to one of them.
  EXPECT_TRUE(alsaCaptureDevices({"lavrate", "samplerate", "speexrate", "jack", "oss", "pulse", "upmix", "vdownmix"})
                  .empty());
}

// While the variable is set, the file answers for cameras and sound inputs alike, and the ffmpeg
// path given doesn't matter.
TEST(CaptureSources, FakeDeviceFileStandsInForTheMachine) {
  {
    // An entry is a plain name or an object with a name. The number 7 is neither and is skipped,
    // whereas the second "Cam A" stays, since two devices may share a name.
    FakeDevices f(R"({"video": ["Cam A", {"name": "Cam A", "formats": [{"w": 1280, "h": 720, "fps": 30}]}, 7],
                      "audio": ["Mic \"1\"", {"name": "Line In"}]})");
    EXPECT_EQ(listVideoDevices(), (std::vector<std::string>{"Cam A", "Cam A"}));
    EXPECT_EQ(listAudioInputs("/nonexistent/ffmpeg"), (std::vector<std::string>{"Mic \"1\"", "Line In"}));
    const nlohmann::json cams = fakeVideoDevices();
    ASSERT_EQ(cams.size(), 2u);
    EXPECT_EQ(cams[1]["formats"][0]["w"], 1280);
    // A plain name must come back with a "formats" list of its own, because reading a missing key
    // of a const json object is not allowed.
    EXPECT_TRUE(cams[0]["formats"].empty());
  }
  // A file without the keys, one that isn't JSON and one whose top level is an array all mean no
  // devices, not an exception.
  for (const char* body : {"{}", "not json", "[1, 2]"}) {
    // Made anew in each round, so its destructor clears the variable before the next body is set.
    FakeDevices f(body);
    EXPECT_TRUE(listVideoDevices().empty()) << body;
    EXPECT_TRUE(listAudioInputs("/nonexistent/ffmpeg").empty()) << body;
  }
}

// A stand-in camera once added: the camera list the input opens from holds it, and its node opens
// in ffmpeg as a moving picture of the chosen format.
TEST(CaptureSources, AStandInCameraOpensAsATestCard) {
  FakeDevices f(R"({"video": ["Desk Cam", "Stage Cam"]})");
  const std::vector<DeviceEntry> cams = listCameras("/nonexistent");
  ASSERT_EQ(cams.size(), 2u);
  EXPECT_EQ(cams[1].name, "Stage Cam");
  // The camera is found by its name and "640x360@25" is split into size and rate. -re makes ffmpeg
  // read the generated picture at its own speed, as a live camera would deliver it.
  const std::vector<std::string> args =
      cameraInputArgs(nlohmann::json{{"device", "Stage Cam"}, {"camFormat", "640x360@25"}}, cams, {});
  ASSERT_EQ(args, (std::vector<std::string>{"-re", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25"}));
  std::vector<std::string> probe = args;
  // One grey frame has one byte a pixel, so its length alone (640 * 360 = 230400) proves the size
  // of the picture.
  probe.insert(probe.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "pipe:1"});
  std::vector<std::string> argv{captest::ffmpeg(), "-hide_banner", "-nostdin", "-loglevel", "error"};
  argv.insert(argv.end(), probe.begin(), probe.end());
  // Room for one byte more than a frame, so that output that is too long fails the size check
  // instead of being cut to fit.
  const ChildOutput r = runChildCollect(argv, std::chrono::seconds(60), 640 * 360 + 1);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.text.size(), 640u * 360u);
  // Without a chosen mode the test card runs at 1280x720 and 30 fps. Index 4 is the value after
  // "-i".
  EXPECT_EQ(cameraInputArgs(cams[0].id, CaptureMode{}, "")[4], "testsrc2=size=1280x720:rate=30");
}

TEST(CaptureSources, SoundInputsWithoutAServerAreAnEmptyListOrRealNames) {
  // Whatever this machine has, the call returns a list: never the "null" device, never a monitor.
  for (const std::string& name : listAudioInputs(captest::ffmpeg())) {
    EXPECT_NE(name, "null");
    EXPECT_EQ(name.find(".monitor"), std::string::npos);
    for (const char* plugIn : {"lavrate", "samplerate", "speexrate", "jack", "oss", "upmix", "vdownmix"})
      EXPECT_NE(name, plugIn);
  }
  // A program that can't be run gives an empty list, not an error.
  EXPECT_TRUE(listAudioInputs("/nonexistent/ffmpeg").empty());
}

TEST(CaptureSources, CamerasOfThisMachine) {
  // The existence check has to come first: this form of is_empty throws when the path is missing.
  if (!std::filesystem::exists("/sys/class/video4linux") ||
      std::filesystem::is_empty("/sys/class/video4linux"))
    GTEST_SKIP() << "no V4L2 device on this machine";
  for (const std::string& name : listVideoDevices()) EXPECT_FALSE(name.empty());
}

namespace {

// Makes the windows that the listing is tested on. The display is borrowed: the test opens it, and
// must keep it open while the windows are needed.
struct Helper {
  Display* d;
  Window make(int x, int y, int w, int h, unsigned long rgb, const std::string& title, bool utf8 = true) {
    XSetWindowAttributes a{};
    // The server paints the background colour by itself once the window is mapped, so no drawing
    // or event loop is needed for it to show in a picture.
    a.background_pixel = rgb;
    const Window win = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(w),
                                     static_cast<unsigned>(h), 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWBackPixel, &a);
    if (!title.empty()) {
      // The other branch sets the older WM_NAME property, which lets a title hold bytes that
      // aren't UTF-8 and shows that a window without _NET_WM_NAME is still named.
      if (utf8)
        XChangeProperty(d, win, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                        static_cast<int>(title.size()));
      else
        XStoreName(d, win, title.c_str());
    }
    // A new window is on top of its siblings, so the order of these calls is the stacking order
    // that the listing is checked against.
    XMapWindow(d, win);
    return win;
  }
  void icon(Window w, unsigned long argb) {
    // The property starts with width and height, followed by 16 * 16 = 256 pixels as ARGB. Xlib
    // expects 32-bit property data as an array of long, even where a long has 64 bits.
    std::vector<unsigned long> v{16, 16};
    v.insert(v.end(), 256, argb);
    // The count is in elements (258), not in bytes.
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(v.data()), static_cast<int>(v.size()));
  }
};

// x and y are in thumbnail pixels, not screen pixels, and must lie inside the thumbnail, as they
// index the buffer directly.
std::vector<uint8_t> pixelAt(const CaptureSource& s, int x, int y) {
  const auto* p = &s.thumb[static_cast<size_t>((y * s.thumbWidth + x) * 4)];
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

// Windows that should be listed are mixed with ones that differ in a single property, so each rule
// of the listing is tried by itself. The expected ids then prove both the filtering and the order.
TEST(CaptureSources, ScreensAndWindowsOfARealXServer) {
  // Xvfb lays both heads over the top left corner: head 0 is 640x480, head 1 its 320x200 corner.
  captest::VirtualDisplay vd({"+xinerama", "-screen", "0", "640x480x24", "-screen", "1", "320x200x24"});
  if (vd.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  Display* d = XOpenDisplay(vd.display().c_str());
  ASSERT_NE(d, nullptr);
  Helper h{d};
  // Covers head 1 exactly. The newline in its title must come out as a space.
  const Window red = h.make(0, 0, 320, 200, 0xff0000, "Red \"one\"\nsecond line");
  // Its title goes through WM_NAME with a byte that isn't valid UTF-8.
  const Window blue = h.make(400, 300, 200, 100, 0x0000ff, "Blue \xff", false);
  h.icon(blue, 0xff00ff00);
  const Window clear = h.make(300, 220, 60, 60, 0x00ff00, "No alpha");
  // The top byte, alpha, is 0 in every pixel, which taken literally would make the icon invisible.
  h.icon(clear, 0x00123456);
  // 39 pixels high is too low to be listed, while the windows 60 high pass.
  h.make(10, 300, 100, 39, 0x00ff00, "Too low");
  h.make(10, 400, 100, 60, 0x00ff00, "");
  const Window owned = h.make(120, 300, 100, 60, 0x00ff00, "Dialog");
  // The hint ties the dialog to the blue window, and an owned window isn't offered as a source.
  XSetTransientForHint(d, owned, blue);
  XSetWindowAttributes o{};
  // Marks a window that bypasses the window manager, as menus and tooltips do. The flag is set
  // after mapping, but before the lists are read.
  o.override_redirect = True;
  const Window popup = h.make(220, 300, 60, 60, 0x00ff00, "Popup");
  XChangeWindowAttributes(d, popup, CWOverrideRedirect, &o);
  const Window gone = h.make(420, 300, 60, 60, 0x00ff00, "Closes");
  // Makes sure the server has created the window before it is destroyed. The second sync matters
  // as well: the lists are read by display name and not through `d`, so requests still queued here
  // would not be seen.
  XSync(d, False);
  XDestroyWindow(d, gone);
  XSync(d, False);

  const auto screens = listScreens(480, 270, vd.display());
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0].id, "screen:0");
  EXPECT_EQ(screens[0].name, "Screen 1");
  EXPECT_EQ(screens[1].id, "screen:1");
  EXPECT_EQ(screens[1].name, "Screen 2");
  // 480 rows shrink to 270, a factor of 0.5625, so 640 becomes 360. Head 1 is enlarged by 1.35
  // instead, from 320x200 to 432x270.
  EXPECT_EQ(std::make_pair(screens[0].thumbWidth, screens[0].thumbHeight), std::make_pair(360, 270));
  EXPECT_EQ(std::make_pair(screens[1].thumbWidth, screens[1].thumbHeight), std::make_pair(432, 270));
  EXPECT_EQ(pixelAt(screens[1], 200, 100), (std::vector<uint8_t>{255, 0, 0, 255}));  // the red window
  // Dividing by 0.5625 leads back to about (499, 350) on the screen, the middle of the blue window
  // at (400, 300) with size 200x100.
  EXPECT_EQ(pixelAt(screens[0], 281, 197), (std::vector<uint8_t>{0, 0, 255, 255}));  // the blue one
  EXPECT_EQ(pixelAt(screens[0], 50, 30), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_TRUE(screens[0].icon.empty());

  const auto windows = listWindows(480, 270, vd.display());
  std::vector<std::string> ids, names;
  for (const auto& w : windows) {
    ids.push_back(w.id);
    names.push_back(w.name);
  }
  // Topmost first; the low, untitled, owned, override-redirect and closed windows are not there.
  EXPECT_EQ(ids, (std::vector<std::string>{"window:" + std::to_string(clear), "window:" + std::to_string(blue),
                                           "window:" + std::to_string(red)}));
  EXPECT_EQ(names, (std::vector<std::string>{"No alpha", "Blue \xef\xbf\xbd", "Red \"one\" second line"}));
  // Stops the test here if the count is wrong, since the checks below index the list.
  ASSERT_EQ(windows.size(), 3u);
  const CaptureSource& b = windows[1];
  // Windows are enlarged to the box too: 200x100 grows by 2.4 to 480x240.
  EXPECT_EQ(std::make_pair(b.thumbWidth, b.thumbHeight), std::make_pair(480, 240));
  EXPECT_EQ(pixelAt(b, 240, 120), (std::vector<uint8_t>{0, 0, 255, 255}));
  // The 16x16 icon is delivered at 32x32.
  ASSERT_EQ(std::make_pair(b.iconWidth, b.iconHeight), std::make_pair(32, 32));
  // 0xff00ff00 is ARGB, so green comes out as 0, 255, 0, 255 in RGBA.
  EXPECT_EQ(std::vector<uint8_t>(b.icon.begin(), b.icon.begin() + 4), (std::vector<uint8_t>{0, 255, 0, 255}));
  // An icon drawn without alpha comes out opaque.
  EXPECT_EQ(std::vector<uint8_t>(windows[0].icon.end() - 4, windows[0].icon.end()),
            (std::vector<uint8_t>{0x12, 0x34, 0x56, 255}));
  // A window that sets no icon has an empty one and is still listed.
  EXPECT_TRUE(windows[2].icon.empty());
  // Closing the connection destroys the windows made through it, so this has to follow the
  // listings.
  XCloseDisplay(d);

  EXPECT_TRUE(listScreens(480, 270, ":4999").empty());  // no such display
  EXPECT_TRUE(listWindows(480, 270, ":4999").empty());
}
