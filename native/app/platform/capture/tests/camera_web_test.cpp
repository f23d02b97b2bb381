/*
 * Checks the text rules behind cameras and web inputs: device names and their numbering, capture
 * modes, ffmpeg argument lists and web addresses. Each test passes literal values to the functions
 * and compares the exact result, so the expected strings are the specification. The camera
 * arguments bring the first parts together, as they need a parsed mode and a device found by its
 * numbered name.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/platform/capture/camera_args.h"
#include "app/platform/capture/web_urls.h"

using namespace tavonel::platform;
using nlohmann::json;
using V = std::vector<std::string>;

TEST(CameraNames, SuffixesOrdinalsAndMatching) {
  // Repeats are numbered from the second on, and a name that already carries a number passes
  // through unchanged.
  EXPECT_EQ(uniqueDeviceNames({"Cam", "Cam", "Cam", "Cam #2"}), (V{"Cam", "Cam #2", "Cam #3", "Cam #2"}));
  // Number and ordinal count from zero, so "#2" gives 1. A "#n" ending is cut from the base name;
  // "(n)" stays in it and counts for the ordinal only, as "Capture (3)" with 0 and 2 shows. Three
  // digits, a zero, two blanks before the "#" or no name in front mean that there is no suffix.
  struct {
    const char* name;
    const char* base;
    int number, ordinal;
  } rows[] = {
      {"Cam #2", "Cam", 1, 1},          {"Cam #1", "Cam", 0, 0},        {"Cam #123", "Cam #123", 0, 0},
      {"Cam  #2", "Cam  #2", 0, 0},     {"#2", "#2", 0, 0},             {"Capture (3)", "Capture (3)", 0, 2},
      {" Cam #0 ", "Cam #0", 0, 0},     {"Blackmagic WDM Capture (2)", "Blackmagic WDM Capture (2)", 0, 1},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(baseDeviceName(r.name), r.base);
    EXPECT_EQ(deviceNumber(r.name), r.number);
    EXPECT_EQ(deviceOrdinal(r.name), r.ordinal);
  }
  // The key is lower case and drops the "Microphone ( )" wrapping and the word webcam, so a camera
  // and its own microphone come out alike.
  EXPECT_EQ(deviceNameKey("Microphone (HD Pro Webcam C920)"), "hd pro c920");
  EXPECT_EQ(matchDeviceName("HD Pro Webcam C920", {"Microphone (Realtek Audio)", "Microphone (HD Pro Webcam C920)"}),
            "Microphone (HD Pro Webcam C920)");
  // Sharing only the word BRIO is not enough for a match; an empty answer is preferred to a
  // doubtful microphone.
  EXPECT_EQ(matchDeviceName("Logitech BRIO", {"Headset (BRIO 4K Stream Edition)"}), "");
  // With no name to look for the first candidate is taken, and with no candidates the answer is
  // empty.
  EXPECT_EQ(matchDeviceName("", {"a", "b"}), "a");
  EXPECT_EQ(matchDeviceName("x", {}), "");
  // Both candidates contain usb and c270; the second is expected, so the first partial match does
  // not simply win.
  EXPECT_EQ(matchDeviceName("USB Video C270", {"Mic (c270 usb)", "USB C270 Audio"}), "USB C270 Audio");

  EXPECT_FALSE(isVirtualCamera("OBS Virtual Camera"));
  // NDI alone marks a camera as virtual, as the next line shows, but not in a name that begins
  // with OBS.
  EXPECT_FALSE(isVirtualCamera("OBS NDI Source"));
  EXPECT_TRUE(isVirtualCamera("NDI Webcam Input"));
  EXPECT_TRUE(isVirtualCamera("SnapCam"));
  EXPECT_TRUE(isVirtualCamera("Snap Cam"));
  // "Cam" has to end there: "Snap Camera" is not taken for "Snap Cam".
  EXPECT_FALSE(isVirtualCamera("Snap Camera"));
  EXPECT_TRUE(isVirtualCamera("Android DroidCam Source"));
  EXPECT_TRUE(isVirtualCamera("Tavonel Virtual Camera"));
  EXPECT_FALSE(isVirtualCamera("Integrated Webcam"));
  EXPECT_TRUE(isDeckLinkCaptureName("Blackmagic WDM Capture #2"));
  EXPECT_TRUE(isDeckLinkCaptureName("DeckLink Video Capture (3)"));
  // A number glued to the name is no suffix, unlike " #2" or " (3)".
  EXPECT_FALSE(isDeckLinkCaptureName("Blackmagic WDM Capture2"));
}

TEST(CaptureModes, ParseFormatAndArguments) {
  EXPECT_TRUE(parseCaptureMode("1920x1080@29.97").ok);
  EXPECT_TRUE(parseCaptureMode("1280x720@25").ok);
  // The whole text must fit width, height and rate: a trailing letter or blank, a missing part, a
  // zero width and a negative rate are all refused.
  for (auto* bad : {"1920x1080@30p", "1920x1080", "", "0x720@30", "1280x720@-25", "1280x720@25 ", "x720@25"})
    EXPECT_FALSE(parseCaptureMode(bad).ok) << bad;
  EXPECT_EQ(formatFrameRate(30), "30");
  EXPECT_EQ(formatFrameRate(29.97), "29.97");
  // At most two decimals and no trailing zeros: 59.94006 becomes 59.94 and 30 stays "30".
  EXPECT_EQ(formatFrameRate(59.94006), "59.94");
  EXPECT_EQ(formatFrameRate(12.5), "12.5");
  CaptureMode m = parseCaptureMode("1920x1080@59.94");
  EXPECT_EQ(captureModeValue(m), "1920x1080@59.94");
  EXPECT_EQ(captureModeLabel(m), "1920 \u00d7 1080 \u00b7 59.94 fps");
  // The common formats offered when a camera lists none of its own, in their order.
  EXPECT_EQ(fallbackCaptureModes(), (std::vector<std::pair<std::string, std::string>>{
                                        {"", "Automatic (recommended)"},
                                        {"1280x720@25", "720p 25"},
                                        {"1280x720@30", "720p 30"},
                                        {"1280x720@50", "720p 50"},
                                        {"1280x720@60", "720p 60"},
                                        {"1920x1080@25", "1080p 25 / 1080i 50"},
                                        {"1920x1080@30", "1080p 30 / 1080i 60"},
                                        {"1920x1080@50", "1080p 50"},
                                        {"1920x1080@60", "1080p 60"},
                                        {"3840x2160@25", "4K 25"},
                                        {"3840x2160@30", "4K 30"}}));

  // ffmpeg options apply to the input after them, so size and rate stand before the camera's "-i"
  // and the queue size is given again for the sound input.
  EXPECT_EQ(cameraInputArgs("/dev/video2", parseCaptureMode("1920x1080@29.97"), "alsa_input.usb-mic"),
            (V{"-f", "v4l2", "-thread_queue_size", "64", "-video_size", "1920x1080", "-framerate", "29.97", "-i",
               "/dev/video2", "-f", "pulse", "-thread_queue_size", "64", "-i", "alsa_input.usb-mic"}));
  // A default mode adds no size or rate, and a microphone name of blanks counts as none.
  EXPECT_EQ(cameraInputArgs("/dev/video0", CaptureMode{}, "   "),
            (V{"-f", "v4l2", "-thread_queue_size", "64", "-i", "/dev/video0"}));
}

TEST(CaptureModes, CameraSettingsFindTheirDevices) {
  std::vector<DeviceEntry> cams{{"USB Camera", "/dev/video0"}, {"Integrated", "/dev/video2"},
                                {"USB Camera", "/dev/video4"}};
  std::vector<DeviceEntry> mics{{"USB Camera Audio", "alsa_input.usb-1"}, {"USB Camera Audio", "alsa_input.usb-2"}};
  // "#2" picks the second device of that name in list order, passing over "Integrated" in between.
  EXPECT_EQ(findDeviceId("USB Camera #2", cams), "/dev/video4");
  EXPECT_EQ(findDeviceId(" USB Camera ", cams), "/dev/video0");
  EXPECT_EQ(findDeviceId("USB Camera #3", cams), "");
  // A device path is returned as it is, even when the list does not have it.
  EXPECT_EQ(findDeviceId("/dev/video9", cams), "/dev/video9");
  EXPECT_EQ(findDeviceId("", cams), "");
  EXPECT_EQ(cameraInputArgs(json{{"device", "USB Camera #2"}, {"audio", "USB Camera Audio #2"}, {"camFormat", "1280x720@30"}},
                            cams, mics),
            (V{"-f", "v4l2", "-thread_queue_size", "64", "-video_size", "1280x720", "-framerate", "30", "-i",
               "/dev/video4", "-f", "pulse", "-thread_queue_size", "64", "-i", "alsa_input.usb-2"}));
  // A missing microphone or an unreadable mode is left out and the camera still opens. A missing
  // camera, below, gives no arguments at all.
  EXPECT_EQ(cameraInputArgs(json{{"device", "Integrated"}, {"audio", "Gone"}, {"camFormat", "bad"}}, cams, mics),
            (V{"-f", "v4l2", "-thread_queue_size", "64", "-i", "/dev/video2"}));
  EXPECT_TRUE(cameraInputArgs(json{{"device", "Unplugged"}}, cams, mics).empty());
}

TEST(WebAddresses, SplitNormaliseAndEmbed) {
  std::string h, p, q;
  // User and port are dropped and the host is put in lower case; the path keeps its case and the
  // part after "#" is cut off.
  splitUrl("https://User@A.B:443/Watch?v=abc#t=5", h, p, q);
  EXPECT_EQ(h, "a.b");
  EXPECT_EQ(p, "/Watch");
  EXPECT_EQ(q, "v=abc");
  splitUrl("https://host#frag", h, p, q);
  EXPECT_EQ(h + "|" + p + "|" + q, "host||");
  // The outputs still hold "host" from the call before, so this also shows that a refused address
  // clears them.
  splitUrl("ftp://host/a", h, p, q);
  EXPECT_EQ(h + p + q, "");

  EXPECT_EQ(normalizeWebUrl("  a.b  "), "https://a.b");
  EXPECT_EQ(normalizeWebUrl("a.b:8080/show?x=1"), "https://a.b:8080/show?x=1");
  // An address that has a scheme is kept exactly as typed; the others get https in front.
  EXPECT_EQ(normalizeWebUrl("HTTP://A.b/X"), "HTTP://A.b/X");
  // Without a scheme the host needs a dot with text on both sides, a port needs digits, and a
  // query needs a path before it.
  for (auto* bad : {"localhost", "localhost:3000", "a..b", "a.b.", "a.b:", "a.b?x=1", ""})
    EXPECT_EQ(normalizeWebUrl(bad), "") << bad;

  // The id is found wherever v stands in the query. Below, a trailing slash is accepted after a
  // shorts id but not after watch, and an address without a scheme is refused.
  EXPECT_EQ(normalizeYouTubeUrl("https://www.youtube.com/watch?feature=share&v=Qz7_kLm-2Xp"), "Qz7_kLm-2Xp");
  EXPECT_EQ(normalizeYouTubeUrl("https://youtu.be/Qz7_kLm-2Xp"), "Qz7_kLm-2Xp");
  EXPECT_EQ(normalizeYouTubeUrl("https://m.youtube.com/shorts/abcdef123/"), "abcdef123");
  EXPECT_EQ(normalizeYouTubeUrl("https://youtube.com/watch/?v=abcdef"), "");
  EXPECT_EQ(normalizeYouTubeUrl("https://youtube.com/embed/abc"), "");
  EXPECT_EQ(normalizeYouTubeUrl("youtube.com/watch?v=abcdef"), "");
  EXPECT_EQ(normalizeYouTubeUrl("https://evil.com/watch?v=abcdef"), "");

  std::string e = youTubeEmbedUrl(json{{"youtube", "abcdef123"}, {"url", "https://a.b/"}, {"loop", true}});
  // rfind with position 0 can match only at the start, so this compares the beginning of the
  // address.
  EXPECT_EQ(e.rfind("https://www.youtube-nocookie.com/embed/abcdef123?autoplay=1&controls=0&rel=0", 0), 0u);
  EXPECT_NE(e.find("&origin=https%3A%2F%2F"), std::string::npos);
  // The expected ending is 26 characters long: 7 for the loop, 10 for "&playlist=" and 9 for the
  // id. YouTube's player repeats a single video only when the playlist names it too.
  EXPECT_EQ(e.substr(e.size() - 26), "&loop=1&playlist=abcdef123");
  // "abc" is too short for an id, so the one in url is used instead.
  EXPECT_NE(youTubeEmbedUrl(json{{"youtube", "abc"}, {"url", "https://youtu.be/abcdef"}, {"autoplay", false}})
                .find("/embed/abcdef?autoplay=0"),
            std::string::npos);
  // An address that is not YouTube's is passed on unchanged.
  EXPECT_EQ(youTubeEmbedUrl(json{{"url", "https://a.b/x"}}), "https://a.b/x");
  EXPECT_EQ(youTubeEmbedUrl(json::object()), "");
  EXPECT_EQ(webSiteLabel("https://youtu.be/abcdef"), "YouTube");
  EXPECT_EQ(webSiteLabel("https://www.a.b/x"), "a.b");
  EXPECT_EQ(webSiteLabel("news site"), "Web");
}
