/*
 * Pins down how capture settings become ffmpeg input arguments, first by comparing argument lists
 * and strings, then by running real processes with them. The comparison tests fix the order of
 * options, because ffmpeg applies an option to the input named after it. The RealFfmpeg tests feed
 * builder output to ffmpeg itself through expectRuns or runChildCollect, which shows that escaping
 * and URLs survive its own parsers. The network tests pair a receiver with a local ffmpeg sender,
 * and there the listening side has to be up before the calling side starts.
 */
#include "app/platform/capture/input_args.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include "app/shell/log.h"
#include "test_util.h"
#include "sys/tests/free_port.h"

using namespace tavonel::platform;
using nlohmann::json;
namespace fs = std::filesystem;
using V = std::vector<std::string>;

// A clip without marks loops through -stream_loop. Once trimIn or trimOut is set that option is
// gone from the list, even though the clip's loop flag was not touched.
TEST(FileInputArgs, OrderLoopMarkInAndSlowMotion) {
  MediaClip c;
  c.path = "/m/clip.mp4";
  // This tail ends every list compared through `with`. Everything that varies stands before it,
  // since -re, -ss and -itsscale act on the input that follows them.
  const V tail{"-hwaccel", "auto", "-protocol_whitelist", "file", "-i", "file:/m/clip.mp4"};
  auto with = [&](V head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  EXPECT_EQ(fileInputArgs(c, 0), with({"-re", "-stream_loop", "-1"}));
  // A negative start position gives the same list as zero, with no -ss at all.
  EXPECT_EQ(fileInputArgs(c, -3), with({"-re", "-stream_loop", "-1"}));
  c.trimIn = 12.3;
  EXPECT_EQ(fileInputArgs(c, 0), with({"-re", "-ss", "12.3"}));
  c.trimIn = 0;
  c.trimOut = 20;
  c.speed = 0.5;
  // The second argument is a start position: 3.0 becomes -ss 3. Slow motion is the reciprocal of
  // the speed, so 0.5 stretches timestamps by 1 / 0.5 = 2.
  EXPECT_EQ(fileInputArgs(c, 3.0), with({"-re", "-ss", "3", "-itsscale", "2"}));
  c.speed = 0.25;
  // Here nothing is skipped, so the list starts -re, -itsscale, and index 2 holds the factor 1 /
  // 0.25 = 4.
  EXPECT_EQ(fileInputArgs(c, 0)[2], "4");
  // Speeds from 0.999 up add no -itsscale, so a 2.0 clip gets the same input arguments as one at
  // normal speed.
  for (double s : {0.999, 1.0, 2.0}) {
    c.speed = s;
    EXPECT_EQ(fileInputArgs(c, 0), with({"-re"}));
  }
  EXPECT_EQ(secondsText(12.5), "12.5");
  // Text for a time is never negative here, and a part below a millisecond disappears: 0.0004 is
  // written as 0 and not in exponent form.
  EXPECT_EQ(secondsText(0.0004), "0");
  EXPECT_EQ(secondsText(-2), "0");
  // Settings are cleaned while they are read: a mark-in of -4 becomes 0. A value of the wrong
  // type, such as the text "yes" for loop, leaves the default, which is true.
  auto clip = mediaClipFromSettings(json{{"loop", false}, {"trimIn", -4}, {"trimOut", 9.5}, {"speed", 0.5}}, "/a");
  EXPECT_FALSE(clip.loop);
  EXPECT_EQ(clip.trimIn, 0);
  EXPECT_EQ(clip.trimOut, 9.5);
  EXPECT_TRUE(mediaClipFromSettings(json{{"loop", "yes"}}, "/a").loop);
  // Names that look like options or other protocols stay local files.
  EXPECT_EQ(mediaSourceArgs("/m/-i x|y.mp4").back(), "file:/m/-i x|y.mp4");
  // A file: prefix is taken off, the path is normalised (/m/../m/a.mp4 becomes /m/a.mp4) and the
  // prefix is put back once.
  EXPECT_EQ(mediaSourceArgs("file:/m/../m/a.mp4").back(), "file:/m/a.mp4");
  // The scheme is matched in any case, and index 1 is the value of -protocol_whitelist. Web
  // sources get the network protocols there where local ones get only file.
  EXPECT_EQ(mediaSourceArgs("HTTPS://h/a.mp4")[1], "http,https,tcp,tls,crypto");
}

TEST(GeneratedInputArgs, ColoursEscapingAndCountdowns) {
  // Three digits are doubled one by one (#ABC becomes aabbcc), the # is optional and the result is
  // lower case. Anything else, including five digits or a colour name, returns the fallback
  // unchanged.
  EXPECT_EQ(ffmpegColor("#ABC", "d"), "0xaabbcc");
  EXPECT_EQ(ffmpegColor("abc", "d"), "0xaabbcc");
  EXPECT_EQ(ffmpegColor("aabbcc", "d"), "0xaabbcc");
  EXPECT_EQ(ffmpegColor("#12345", "d"), "d");
  EXPECT_EQ(ffmpegColor("red", "d"), "d");
  EXPECT_EQ(ffmpegColor("", "d"), "d");
  // The text passes through two parsers, the filter graph and the options of drawtext, so
  // characters need different depths. After C++ unescaping, a colon carries two backslashes, a
  // quote three, a backslash becomes four, and comma, brackets and semicolon carry one.
  EXPECT_EQ(escapeDrawtext("a:b,c'd\\e[f];"), "a\\\\:b\\,c\\\\\\'d\\\\\\\\e\\[f\\]\\;");

  FontFiles none;
  // The graph is the last argument, so only that is compared. A start of 0 means that the
  // countdown has not been started, whatever `now` is.
  auto graph = [&](const json& gen, const std::string& name = "", int64_t now = 1000000, int64_t start = 0) {
    return generatedInputArgs(gen, name, 1920, 1080, none, now, start).back();
  };
  EXPECT_EQ(graph(json::object()), "color=c=0x000000:s=1920x1080:r=5");
  // An unknown type falls back to a plain colour and its text is not drawn. In the next check
  // style.bg wins over the top-level color.
  EXPECT_EQ(graph(json{{"type", "nope"}, {"text", "x"}, {"color", "#f00"}}), "color=c=0xff0000:s=1920x1080:r=5");
  EXPECT_EQ(graph(json{{"type", "color"}, {"style", {{"bg", "123456"}}}, {"color", "#f00"}}),
            "color=c=0x123456:s=1920x1080:r=5");
  // With neither text nor a source name the label is a fixed default. expansion=none keeps a
  // percent sign in a label from being read as a drawtext function.
  EXPECT_EQ(graph(json{{"type", "bars"}}),
            "smptebars=s=1920x1080:r=5,drawtext=expansion=none:text=Tavonel:fontcolor=0xffffff@0.9:fontsize=38:"
            "x=38:y=778-ascent");
  EXPECT_NE(graph(json{{"type", "bars"}}, "Cam 1").find("text=Cam 1:"), std::string::npos);
  EXPECT_NE(graph(json{{"type", "bars"}, {"text", "10,000: viewers"}}).find("text=10\\,000\\\\: viewers"),
            std::string::npos);
  // The time itself needs drawtext's expansion for %{localtime}, while the caption is drawn by a
  // second drawtext with expansion off. A caption moves the time down to 0.56 of the height;
  // without one it is centred.
  std::string clock = graph(json{{"type", "clock"}, {"text", "Doors"}, {"style", {{"fg", "#0f0"}}}});
  EXPECT_NE(clock.find("drawtext=text=%{localtime\\\\:%T}:fontcolor=0x00ff00:fontsize=238:x=(w-tw)/2:y=h*0.56-th/2,"),
            std::string::npos);
  EXPECT_NE(clock.find("drawtext=expansion=none:text=Doors:fontcolor=0x00ff00@0.8:fontsize=65:x=(w-tw)/2:y=h*0.3-th/2"),
            std::string::npos);
  EXPECT_NE(graph(json{{"type", "clock"}}).find("y=(h-th)/2"), std::string::npos);

  // 5400 s is shown as 1:30:00. Below an hour the hours field is left out, so 300 s, which may
  // also arrive as text, is shown as 05:00.
  json ninety{{"type", "countdown"}, {"countMode", "duration"}, {"seconds", 5400}};
  EXPECT_TRUE(isDurationCountdown(ninety));
  EXPECT_NE(graph(ninety).find("text=1\\\\:30\\\\:00"), std::string::npos);
  EXPECT_NE(graph(json{{"type", "countdown"}, {"seconds", "300"}}).find("text=05\\\\:00"), std::string::npos);
  // A running countdown is computed by ffmpeg for each frame from its time t. At t = 0, 4400 s
  // give trunc(4400 / 3600) = 1 hour, with 13 minutes and 20 seconds left over; max(0, ...) holds
  // it at zero once it has run out.
  std::string running = graph(ninety, "", 2000, 1000);  // 1000 s gone, 4400 left
  EXPECT_NE(running.find("text=%{eif\\\\:trunc(max(0\\,ceil(4400-t))/3600)\\\\:d}\\\\:%{eif"), std::string::npos);
  // 8000 s have gone by of 5400, and the result stops at 0 instead of turning negative. Unreadable
  // seconds fall back to 300, and 0.2 s counts as 1.
  EXPECT_EQ(countdownSeconds(ninety, 9000, 1000), 0);
  EXPECT_EQ(countdownSeconds(json{{"seconds", "abc"}}, 0, 0), 300);
  EXPECT_EQ(countdownSeconds(json{{"seconds", 0.2}}, 0, 0), 1);

  // Countdowns to a time of day, with "now" placed relative to local times of one day.
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so this is 15 June 2026.
  tm.tm_year = 126;
  tm.tm_mon = 5;
  tm.tm_mday = 15;
  tm.tm_hour = 10;
  // With -1 mktime finds out by itself whether daylight saving applies. A fixed 0 could put ten
  // o'clock an hour off in zones that use it.
  tm.tm_isdst = -1;
  int64_t tenAm = static_cast<int64_t>(mktime(&tm));
  json toTen{{"type", "countdown"}, {"countMode", "time"}, {"time", "10:00"}};
  EXPECT_FALSE(isDurationCountdown(toTen));
  EXPECT_EQ(countdownSeconds(toTen, tenAm - 90, 0), 90);
  EXPECT_EQ(countdownSeconds(toTen, tenAm + 11 * 3600, 0), 0);                  // 11 h ago: zero
  // A time that lies well in the past is taken as the one of the next day: 24 h - 13 h leaves 11
  // h. The two checks place the switch between 11 and 13 hours without fixing it further.
  EXPECT_EQ(countdownSeconds(toTen, tenAm + 13 * 3600, 0), 11 * 3600);          // 13 h ago: tomorrow
  // Thirteen hours after ten is 23:00, and midnight is 3600 s away.
  EXPECT_EQ(countdownSeconds(json{{"countMode", "time"}, {"time", "25:00"}}, tenAm + 13 * 3600, 0), 3600);  // bad time: midnight
}

TEST(NetworkInputArgs, BufferTableListenAndSrtUrls) {
  // Spaces around the address are removed. The "low" buffer setting adds -flags low_delay and
  // probes a tenth of what "smooth" does.
  EXPECT_EQ(networkInputArgs(" udp://1.2.3.4:5 ", json{{"netBuffer", "low"}}, true),
            (V{"-flags", "low_delay", "-probesize", "500000", "-analyzeduration", "500000", "-i", "udp://1.2.3.4:5"}));
  EXPECT_EQ(networkInputArgs("rtsp://cam/s", json{{"netBuffer", "smooth"}}, true),
            (V{"-probesize", "5000000", "-analyzeduration", "5000000", "-rtbufsize", "64M", "-thread_queue_size", "1024",
               "-rtsp_transport", "tcp", "-i", "rtsp://cam/s"}));
  // The default buffer setting takes six arguments, so index 6 is where protocol options would
  // begin. Finding -i there shows that rtsps does not get the -rtsp_transport option that rtsp
  // has.
  EXPECT_EQ(networkInputArgs("rtsps://cam/s", json::object(), true)[6], "-i");
  auto listen = networkInputArgs("RTMP://0.0.0.0:1935/live", json{{"listen", true}}, true);
  EXPECT_EQ(listen[6], "-listen");
  EXPECT_EQ(listen[7], "1");
  // -listen needs both the third argument and a real boolean true in the settings. With either one
  // missing, the text "yes" included, the input stays a caller.
  EXPECT_EQ(networkInputArgs("rtmp://x", json{{"listen", true}}, false)[6], "-i");
  EXPECT_EQ(networkInputArgs("rtmp://x", json{{"listen", "yes"}}, true)[6], "-i");

  // Without a host a caller leaves the host empty, while a listener binds to 0.0.0.0. Latency is
  // set in milliseconds but the URL wants microseconds, so 120 becomes 120000 and the default of
  // 200 becomes 200000.
  EXPECT_EQ(srtInputUrl(json::object()), "srt://:9000?mode=caller&transtype=live&latency=200000");
  EXPECT_EQ(srtInputUrl(json{{"host", "10.0.0.5"}}), "srt://10.0.0.5:9000?mode=caller&transtype=live&latency=200000");
  EXPECT_EQ(srtInputUrl(json{{"mode", "listener"}, {"port", 7001}, {"latency", 120}, {"streamid", "a b&c"}}),
            "srt://0.0.0.0:7001?mode=listener&transtype=live&latency=120000&streamid=a+b%26c");
  // Numbers may come as text, and a port loses its fraction: "7002.9" gives 7002. Encoding & and =
  // keeps the passphrase from splitting into further query parameters.
  EXPECT_EQ(srtInputUrl(json{{"host", "h"}, {"port", "7002.9"}, {"latency", "350"}, {"passphrase", "p&w=1"}}),
            "srt://h:7002?mode=caller&transtype=live&latency=350000&passphrase=p%26w%3D1");
  EXPECT_EQ(srtInputUrl(json{{"host", "h"}, {"latency", "abc"}}), "srt://h:9000?mode=caller&transtype=live&latency=200000");
  // A boolean is neither a number nor text, and an array has no keys; both return the fallback and
  // do not throw.
  EXPECT_EQ(jsonNumOrText(json{{"a", true}}, "a", 7), 7);
  EXPECT_EQ(jsonNumOrText(json::array(), "a", 7), 7);
}

TEST(NetworkInputArgs, UrlHelpers) {
  // -1 stands for a wrong prefix or no leading digit. Text after the digits is ignored, and a
  // number too large for int64_t stops at INT64_MAX and does not wrap.
  EXPECT_EQ(sourceIdNumber("window:132456", "window"), 132456);
  EXPECT_EQ(sourceIdNumber("window:", "window"), -1);
  EXPECT_EQ(sourceIdNumber("window:x1", "window"), -1);
  EXPECT_EQ(sourceIdNumber("screen:2", "window"), -1);
  EXPECT_EQ(sourceIdNumber("window:12abc", "window"), 12);
  EXPECT_EQ(sourceIdNumber("window:99999999999999999999999", "window"), INT64_MAX);
  // The extension is looked for in the path only, in any case, with the query or fragment cut off.
  // The dot in dir.old belongs to a folder and does not count.
  EXPECT_TRUE(isMediaFileUrl("https://host/videos/clip.MP4?token=1"));
  EXPECT_FALSE(isMediaFileUrl("https://host/dir.old/clip"));
  EXPECT_FALSE(isMediaFileUrl("https://server"));
  EXPECT_FALSE(isMediaFileUrl("ftp://host/clip.mp4"));
  EXPECT_TRUE(isMediaFileUrl("https://host/clip.mp4#t=10"));
  EXPECT_TRUE(hasUrlScheme("rtmp://x"));
  EXPECT_FALSE(hasUrlScheme("://x"));
  // A scheme has to start with a letter and may not contain a comma.
  EXPECT_FALSE(hasUrlScheme("1rtmp://x"));
  EXPECT_FALSE(hasUrlScheme("my,scheme://x"));
  EXPECT_EQ(urlHostLabel("rtmp://server:1935/live/key"), "server:1935");
  EXPECT_EQ(urlHostLabel("server/live"), "server");
  // Because 1x is not a valid scheme, the address is read as having none and is cut at its first
  // slash, which leaves "1x:".
  EXPECT_EQ(urlHostLabel("1x://host/a"), "1x:");
  // This is form encoding: a space becomes +, the star stays, the tilde is escaped, and é is
  // written as its two UTF-8 bytes.
  EXPECT_EQ(urlEncodeComponent("a-Z_9.*~ é"), "a-Z_9.*%7E+%C3%A9");
}

TEST(ScreenAndWindowArgs, RateClampAndArea) {
  // The left edge is raised from -3 to 0 and the rate from 0 to 1. The next check lowers 120 to
  // 60, so rates stay within 1 to 60.
  EXPECT_EQ(screenCaptureArgs(":5", -3, 10, 640, 360, 0),
            (V{"-f", "x11grab", "-framerate", "1", "-draw_mouse", "1", "-video_size", "640x360", "-i", ":5+0,10"}));
  EXPECT_EQ(screenCaptureArgs(":5", 0, 0, 0, 0, 120)[3], "60");
  std::vector<ScreenArea> screens{{1920, 0, 1280, 720}, {0, 0, 1920, 1080}};  // primary first
  // The number in a source id is a place in this list and not an order from left to right:
  // screen:0 is the one that begins at x = 1920.
  EXPECT_EQ(screenInputArgs(json{{"sourceId", "screen:0"}}, screens, ":5", 30).back(), ":5+1920,0");
  EXPECT_EQ(screenInputArgs(json{{"sourceId", "screen:1"}}, screens, ":5", 30)[7], "1920x1080");
  // An id past the end or of another kind gives an empty list, which callers have to check before
  // they run anything.
  EXPECT_TRUE(screenInputArgs(json{{"sourceId", "screen:2"}}, screens, ":5", 30).empty());
  EXPECT_TRUE(screenInputArgs(json{{"sourceId", "window:1"}}, screens, ":5", 30).empty());
  EXPECT_EQ(windowInputArgs(json{{"sourceId", "window:77"}}, ":5", 30, false)[7], "77");
  EXPECT_TRUE(windowInputArgs(json{{"sourceId", "window:"}}, ":5", 30, false).empty());
  EXPECT_EQ(windowCaptureArgs(":5", 132456, 30, true),
            (V{"-f", "x11grab", "-framerate", "30", "-draw_mouse", "1", "-window_id", "132456", "-i", ":5"}));
}

// ---- every builder family run by the real ffmpeg ------------------------------------------------

namespace {

// Uses EXPECT and not ASSERT, so that one failing input does not hide the results of the inputs
// after it.
void expectRuns(const V& input, const std::string& what) {
  auto r = captest::runTwoFrames(input);
  EXPECT_TRUE(r.started) << what << ": " << r.error;
  EXPECT_EQ(r.exitCode, 0) << what << "\n" << r.text;
}
using systest::freePort;

}  // namespace

TEST(RealFfmpeg, GeneratedSourcesRun) {
  ASSERT_FALSE(captest::ffmpeg().empty());
  FontFiles fonts = findFontFiles(systemFontsFolder(), "");
  FontFiles none;
  // Holds characters that mean something to the filter graph or to drawtext, so a gap in the
  // escaping makes ffmpeg reject the graph.
  const char* caption = "10,000: it's [x]; \\o/ 100%";
  std::vector<json> gens{
      json::object(),
      {{"type", "bars"}, {"text", caption}},
      {{"type", "clock"}, {"text", caption}, {"style", {{"fg", "#abc"}, {"bg", "102030"}}}},
      {{"type", "clock"}},
      {{"type", "countdown"}, {"seconds", 5400}, {"text", caption}},
      {{"type", "countdown"}, {"seconds", 90}},
      {{"type", "countdown"}, {"countMode", "time"}, {"time", "23:59"}},
  };
  for (auto& g : gens) {
    // A started source has run for 1000 s: the 5400 s countdown still has 4400 s left, while the
    // 90 s one is already over. Each source runs in both states, with and without font files.
    for (int started : {0, 1}) {
      for (auto* f : {&fonts, &none}) {
        auto args = generatedInputArgs(g, "Cam: 'one'", 320, 180, *f, 1700000000, started ? 1699999000 : 0);
        expectRuns(args, g.dump() + (started ? " started" : "") + (f->bold.empty() ? " default font" : ""));
      }
    }
  }
}

TEST(RealFfmpeg, MediaFilesRunWithLoopMarkInAndSlowMotion) {
  auto dir = captest::tempFolder("file");
  // The name starts with a dash and holds a colon, a comma and quotes, so it works only if ffmpeg
  // takes it as a plain file path.
  auto file = dir / "-clip: a,b 'c'.mp4";
  ASSERT_TRUE(captest::makeMedia({"-f", "lavfi", "-i", "testsrc2=s=64x64:r=10:d=2", "-c:v", "libx264"}, file));
  MediaClip c;
  c.path = file.string();
  expectRuns(fileInputArgs(c, 0), "loop");
  c.trimIn = 0.5;
  c.speed = 0.5;
  expectRuns(fileInputArgs(c, 0.3), "mark in, slow");
  // A relative name is made absolute; a file: name works the same.
  auto cwd = fs::current_path();
  // The working folder belongs to the whole process. It is put back before ffmpeg runs, so the run
  // succeeds only if fileInputArgs had already made the path absolute.
  fs::current_path(dir);
  MediaClip rel;
  rel.path = file.filename().string();
  auto args = fileInputArgs(rel, 0);
  fs::current_path(cwd);
  expectRuns(args, "relative");
  fs::remove_all(dir);
}

TEST(RealFfmpeg, ScreenAndWindowUnderVirtualDisplay) {
  captest::VirtualDisplay x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  // A width and height of 0 ask for the whole screen, without a -video_size.
  expectRuns(screenCaptureArgs(x.display(), 0, 0, 0, 0, 10), "whole screen");
  expectRuns(screenCaptureArgs(x.display(), 100, 60, 320, 240, 30), "area");
  if (!sys::findProgram("xwininfo").empty()) {
    auto out = runChildCollect({"env", "DISPLAY=" + x.display(), "xwininfo", "-root"}, std::chrono::seconds(20));
    auto p = out.text.find("Window id: ");
    // Has to stop the test here: p + 11 below skips the 11 characters of "Window id: " and would
    // wrap around if nothing was found.
    ASSERT_NE(p, std::string::npos) << out.text;
    // xwininfo prints the id in hexadecimal; base 16 accepts its 0x prefix, and stoull stops at
    // the first character after the digits.
    uint64_t id = std::stoull(out.text.substr(p + 11), nullptr, 16);
    expectRuns(windowCaptureArgs(x.display(), id, 25, false), "window");
  }
}

TEST(RealFfmpeg, SrtCallerWithPassphraseReachesALocalListener) {
  int port = freePort(SOCK_DGRAM);
  const std::string pass = "s3cret pass&phrase";
  // The listener's URL is put together by hand, the caller's by srtInputUrl from the raw
  // passphrase. The connection succeeds only if both decode to the same phrase, space and &
  // included.
  std::string listenUrl = "srt://127.0.0.1:" + std::to_string(port) +
                          "?mode=listener&transtype=live&passphrase=" + urlEncodeComponent(pass);
  sys::SpawnOptions o{.err = sys::Stdio::Null};
  auto listener = sys::spawn({captest::ffmpeg(), "-hide_banner", "-nostdin", "-re", "-f", "lavfi", "-i",
                              "testsrc2=s=160x120:r=10", "-c:v", "mpeg2video", "-g", "5", "-f", "mpegts", listenUrl},
                             o);
  ASSERT_TRUE(listener) << listener.error;
  // The caller would fail if nobody listened yet, so ffmpeg gets time to bind its port.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  json settings{{"kind", "srt"},
                {"srt", {{"host", "127.0.0.1"}, {"port", port}, {"latency", 120}, {"passphrase", pass}}}};
  expectRuns(networkInputArgs(srtInputUrl(settings["srt"]), settings, false), "srt caller");
}

TEST(RealFfmpeg, SrtSecretsNeverReachTheLog) {
  auto dir = captest::tempFolder("secrets");
  ASSERT_TRUE(tavonel::openLog(dir / "tavonel.log"));
  const std::string pass = "Top-Secret-Phrase-42";
  json settings{{"kind", "srt"},
                {"srt", {{"host", "127.0.0.1"}, {"port", freePort(SOCK_DGRAM)}, {"streamid", "studio-key-77"},
                         {"passphrase", pass}}}};
  auto args = networkInputArgs(srtInputUrl(settings["srt"]), settings, false);
  // The argument list as a started source logs it, and what ffmpeg says when the call fails.
  std::string started;
  for (auto& a : args) started += (started.empty() ? "" : " ") + a;
  tavonel::logInfo("engine: started ffmpeg " + started);
  V argv{captest::ffmpeg(), "-hide_banner", "-nostdin"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The last argument is still the URL at this point, so the timeout joins its query. This has to
  // happen before the output arguments are added.
  argv.back() += "&connect_timeout=500";
  argv.insert(argv.end(), {"-f", "null", "-"});
  auto out = runChildCollect(argv, std::chrono::seconds(30));
  EXPECT_NE(out.exitCode, 0);
  // Makes sure that ffmpeg really printed the phrase; otherwise its absence from the log would
  // prove nothing. The phrase has only letters, digits and dashes, so URL encoding leaves it as it
  // is and a plain search finds it.
  EXPECT_NE(out.text.find(pass), std::string::npos) << "ffmpeg did not print the address: " << out.text;
  size_t start = 0;
  while (start < out.text.size()) {
    size_t nl = out.text.find('\n', start);
    // A last line without a newline ends at the end of the text; start then moves past the size
    // and the loop ends.
    if (nl == std::string::npos) nl = out.text.size();
    tavonel::logWarn("ffmpeg: " + out.text.substr(start, nl - start));
    start = nl + 1;
  }
  tavonel::closeLog();
  std::ifstream in(dir / "tavonel.log");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("passphrase=***"), std::string::npos) << log;
  EXPECT_EQ(log.find(pass), std::string::npos) << log;
  EXPECT_EQ(log.find("studio-key-77"), std::string::npos) << log;
  fs::remove_all(dir);
}

TEST(RealFfmpeg, ListeningInputsTakeALocalSender) {
  struct Row {
    const char* what;
    json settings;
    V sender;  // output side of a local ffmpeg that sends to it
  };
  // SRT runs over UDP, so its port is looked for among datagram sockets like the plain UDP one;
  // RTMP needs a TCP port.
  int srtPort = freePort(SOCK_DGRAM), rtmpPort = freePort(SOCK_STREAM), udpPort = freePort(SOCK_DGRAM);
  std::string rtmpUrl = "rtmp://127.0.0.1:" + std::to_string(rtmpPort) + "/live/stream";
  std::vector<Row> rows{
      {"srt listener",
       {{"kind", "srt"}, {"srt", {{"mode", "listener"}, {"host", "127.0.0.1"}, {"port", std::to_string(srtPort)}}}},
       {"-c:v", "mpeg2video", "-f", "mpegts",
        "srt://127.0.0.1:" + std::to_string(srtPort) + "?mode=caller&transtype=live"}},
      {"rtmp listen", {{"kind", "url"}, {"url", rtmpUrl}, {"listen", true}}, {"-c:v", "libx264", "-f", "flv", rtmpUrl}},
      {"udp", {{"kind", "url"}, {"url", "udp://127.0.0.1:" + std::to_string(udpPort)}, {"netBuffer", "smooth"}},
       {"-c:v", "mpeg2video", "-f", "mpegts", "udp://127.0.0.1:" + std::to_string(udpPort) + "?pkt_size=1316"}},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    V argv{captest::ffmpeg(), "-hide_banner", "-nostdin", "-loglevel", "error"};
    // The address as each input kind names it: an SRT input by its "srt" object, the others by "url".
    const bool srt = row.settings.contains("srt");
    auto in = srt ? networkInputArgs(srtInputUrl(row.settings["srt"]), row.settings, false)
                  : networkInputArgs(row.settings["url"].get<std::string>(), row.settings, true);
    argv.insert(argv.end(), in.begin(), in.end());
    argv.insert(argv.end(), {"-frames:v", "2", "-f", "null", "-"});
    tavonel::platform::ChildOutput result;
    // runChildCollect blocks until the receiver ends, so it needs its own thread. The thread uses
    // argv and result by reference, and both have to outlive it.
    std::thread receiver([&] { result = runChildCollect(argv, std::chrono::seconds(60)); });
    // The sender starts once the receiver listens: a caller that finds nobody there gives up.
    const int port = srt ? srtPort : row.sender.back().rfind("rtmp", 0) == 0 ? rtmpPort : udpPort;
    // Shorter than the receiver's 60 s. If the port never shows up, the sender starts anyway and
    // the receiver's exit code tells the outcome.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(50);
    while (!systest::listeningOn(srt || port == udpPort ? SOCK_DGRAM : SOCK_STREAM, port) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    V send{captest::ffmpeg(), "-hide_banner", "-nostdin", "-loglevel", "quiet", "-re", "-f", "lavfi", "-i",
           "testsrc2=s=160x120:r=10", "-g", "5"};
    send.insert(send.end(), row.sender.begin(), row.sender.end());
    sys::SpawnOptions quiet{.err = sys::Stdio::Null};
    auto sender = sys::spawn(send, quiet);
    ASSERT_TRUE(sender) << sender.error;
    // After the join, result is complete and can be read without a lock.
    receiver.join();
    EXPECT_EQ(result.exitCode, 0) << result.text;
  }
}
