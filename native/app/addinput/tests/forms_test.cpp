// The add-input forms: what each builds from its fields, what it refuses and with which sentence, and
// the add request's position, keep-open and close rules, down to the host adding the input.
#include <gtest/gtest.h>

#include "app/host/tests/view_rig.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/addinput/tests/form_fixture.h"
#include "app/services/add_inputs/add_inputs.h"
#include "app/shell/helpers.h"
#include "app/shell/log.h"

using namespace addintest;
namespace fs = std::filesystem;

namespace {

struct Case {
  const char* name;
  json form;
  json expected;      // members of the document that must match (null: nothing may be added)
  const char* error;  // the notice a refused form posts
};

void runCases(const std::vector<Case>& cases, void (*handler)(AddInputPage&, ui::HtmlPage&, ui::PageContext&)) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form f;
    f.page.form = c.form;
    handler(f.state, f.page, f.ctx);
    if (c.expected.is_null()) {
      EXPECT_TRUE(f.requests.empty());
      EXPECT_EQ(f.lastError(), c.error);
      EXPECT_FALSE(f.ctx.close);
      continue;
    }
    const json p = f.added();
    ASSERT_TRUE(p.is_object()) << f.lastError();
    for (const auto& [k, v] : c.expected.items()) EXPECT_EQ(p["doc"][json::json_pointer(k)], v) << k;
  }
}

}  // namespace

TEST(AddInputForms, SrtFieldsChecksAndDefaults) {
  const std::string p9(9, 'p'), p10(10, 'p'), p79(79, 'p'), p80(80, 'p');
  runCases(
      {
          {"untouched", json::object(),
           {{"/kind", "srt"}, {"/name", "SRT :9000"}, {"/srt/mode", "listener"}, {"/srt/host", "0.0.0.0"},
            {"/srt/port", 9000}, {"/srt/latency", 200}, {"/srt/streamid", ""}, {"/srt/passphrase", ""}},
           ""},
          {"port 0", {{"srtPort", "0"}}, {{"/srt/port", 9000}}, ""},
          {"port letters", {{"srtPort", "abc"}}, {{"/srt/port", 9000}}, ""},
          {"port too big", {{"srtPort", "70000"}}, {{"/srt/port", 65535}, {"/name", "SRT :65535"}}, ""},
          {"port negative", {{"srtPort", "-5"}}, {{"/srt/port", 1}}, ""},
          {"latency small", {{"srtLatency", "5"}}, {{"/srt/latency", 20}}, ""},
          {"latency negative", {{"srtLatency", "-1"}}, {{"/srt/latency", 20}}, ""},
          {"latency 0", {{"srtLatency", "0"}}, {{"/srt/latency", 200}}, ""},
          {"caller", {{"srtMode", 1}, {"srtHost", " 127.0.0.1 "}, {"srtName", " Remote "}},
           {{"/srt/mode", "caller"}, {"/srt/host", "127.0.0.1"}, {"/name", "Remote"}}, ""},
          {"caller without host", {{"srtMode", 1}, {"srtHost", "   "}}, nullptr, "Enter the remote host to call."},
          {"host check before passphrase", {{"srtMode", 1}, {"srtPass", p9}}, nullptr, "Enter the remote host to call."},
          {"passphrase 9", {{"srtPass", p9}}, nullptr, "SRT passphrases must be 10–79 characters."},
          {"passphrase 80", {{"srtPass", p80}}, nullptr, "SRT passphrases must be 10–79 characters."},
          {"passphrase 10", {{"srtPass", p10}}, {{"/srt/passphrase", p10}}, ""},
          {"passphrase 79", {{"srtPass", p79}}, {{"/srt/passphrase", p79}}, ""},
          // The host goes into an srt:// address: options smuggled in through it are refused.
          {"host with options", {{"srtMode", 1}, {"srtHost", "h?passphrase=x&mode=listener"}}, nullptr,
           "Enter a host name or an IP address, e.g. 203.0.113.5."},
          {"name too long", {{"srtName", std::string(201, 'n')}}, nullptr, "Input names can be at most 200 characters."},
      },
      addSrt);
}

TEST(AddInputForms, StreamUrlRefusesWhatIsNotANetworkStream) {
  const char* fullUrl = "Enter a full URL, e.g. rtsp://… or https://…/index.m3u8";
  const char* onlyNetwork = "Tavonel opens network streams only (rtmp, rtsp, srt, udp, rtp, http and https addresses).";
  runCases(
      {
          {"rtsp", {{"urlValue", " rtsp://cam.local:554/live "}},
           {{"/kind", "url"}, {"/url", "rtsp://cam.local:554/live"}, {"/listen", false}, {"/name", "cam.local:554/live"}}, ""},
          {"no scheme", {{"urlValue", "cam.local:554/live"}}, nullptr, fullUrl},
          {"empty", json::object(), nullptr, fullUrl},
          {"over long", {{"urlValue", "rtmp://h/" + std::string(3000, 'a')}}, nullptr, fullUrl},
          {"listen in capitals", {{"urlValue", "RTMP://0.0.0.0:1935/live"}, {"urlListen", true}},
           {{"/listen", true}, {"/url", "RTMP://0.0.0.0:1935/live"}}, ""},
          {"listen with srt", {{"urlValue", "srt://h:9000"}, {"urlListen", true}}, nullptr,
           "Listen mode works with rtmp:// URLs. For SRT use the SRT tab."},
          {"local file", {{"urlValue", "file:///etc/passwd"}}, nullptr, onlyNetwork},
          {"concat list", {{"urlValue", "concat:///a|/b"}}, nullptr, onlyNetwork},
          {"pipe", {{"urlValue", "pipe://0"}}, nullptr, onlyNetwork},
          {"subfile", {{"urlValue", "subfile:///etc/shadow"}}, nullptr, onlyNetwork},
          {"concat without slashes", {{"urlValue", "concat:/a|/b"}}, nullptr, fullUrl},
          {"line break inside", {{"urlValue", "rtmp://h/a\nb"}}, nullptr, "A stream address has no spaces or line breaks."},
          {"buffer low", {{"urlValue", "udp://239.0.0.1:5000"}, {"urlBuffer", 1}}, {{"/netBuffer", "low"}}, ""},
          {"buffer smooth", {{"urlValue", "udp://239.0.0.1:5000"}, {"urlBuffer", 2}}, {{"/netBuffer", "smooth"}}, ""},
          {"name keeps leading spaces", {{"urlValue", "rtmp://h/a"}, {"urlName", "  Cam  "}}, {{"/name", "  Cam"}}, ""},
      },
      addStreamUrl);
  Form f;
  f.page.form = {{"urlValue", "udp://239.0.0.1:5000"}};
  addStreamUrl(f.state, f.page, f.ctx);
  EXPECT_FALSE(f.added()["doc"].contains("netBuffer"));
}

TEST(AddInputForms, StreamCredentialsStayOutOfNamesAndNotices) {
  Form f;
  f.page.form = {{"urlValue", "rtmp://admin:s3cret@cam.example:1935/live/key?token=abc"}};
  addStreamUrl(f.state, f.page, f.ctx);
  const json p = f.added();
  ASSERT_TRUE(p.is_object());
  EXPECT_EQ(p["doc"]["name"], "cam.example:1935/live/key");
  EXPECT_EQ(p["label"], p["doc"]["name"]);
  for (const char* secret : {"admin", "s3cret", "abc"}) {
    EXPECT_EQ(p["doc"]["name"].get<std::string>().find(secret), std::string::npos);
  }
  // The host's notice and log line show the label and a masked document.
  const fs::path logFile = fs::temp_directory_path() / ("tvaddin-log-" + std::to_string(::getpid()) + ".log");
  ASSERT_TRUE(tavonel::openLog(logFile));
  tavonel::Settings settings;
  tvtest::ViewRig rig{f.app, settings};
  tavonel::host::FrameView view = rig.view();
  tavonel::addInputDoc(f.app, f.requests[0].substr(std::string("action:addInputDoc:").size()), view);
  tavonel::closeLog();
  ASSERT_FALSE(f.app.notices.empty());
  EXPECT_EQ(f.app.notices.back().title.find("s3cret"), std::string::npos);
  std::ifstream in(logFile);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(logFile);
  EXPECT_NE(logged.find("input added: "), std::string::npos) << logged;
  EXPECT_EQ(logged.find("s3cret"), std::string::npos) << logged;
}

TEST(AddInputForms, WebZoomAndCallForms) {
  runCases(
      {
          {"host and path", {{"webUrl", "example.org/news"}}, {{"/url", "https://example.org/news"}, {"/width", 1920}}, ""},
          {"portrait", {{"webUrl", "https://a.b"}, {"webSize", 2}}, {{"/width", 1080}, {"/height", 1920}}, ""},
          {"index past the end", {{"webUrl", "https://a.b"}, {"webSize", 5}}, {{"/width", 1080}, {"/height", 1920}}, ""},
          {"nothing typed", json::object(), nullptr, "Enter a web address, e.g. https://… or a YouTube link"},
      },
      addWebPage);
  Form yt;
  yt.page.form = {{"webUrl", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"}, {"webLoop", false}};
  addWebPage(yt.state, yt.page, yt.ctx);
  EXPECT_EQ(yt.added()["doc"]["loop"], false);
  EXPECT_FALSE(yt.added()["doc"]["youtube"].get<std::string>().empty());
  Form plain;
  plain.page.form = {{"webUrl", "https://example.org"}};
  addWebPage(plain.state, plain.page, plain.ctx);
  EXPECT_FALSE(plain.added()["doc"].contains("loop"));

  runCases({{"not signed in", json::object(), nullptr, "Connect your Zoom account first."}}, addZoomMeeting);

  const char* callError = "The call server address starts with https://";
  runCases(
      {
          {"scheme alone", {{"callServer", "https://"}}, nullptr, callError},
          {"slash after scheme", {{"callServer", "https:///x"}}, nullptr, callError},
          {"space inside", {{"callServer", "https://a b"}}, nullptr, callError},
          {"other scheme", {{"callServer", "ftp://a"}}, nullptr, callError},
          {"defaults", json::object(), {{"/name", "Guest"}, {"/quality", "720p"}}, ""},
      },
      addCallGuest);
  Form call;
  call.page.form = {{"callServer", " HTTPS://Calls.Example/ / "}, {"callQuality", 1}};
  addCallGuest(call.state, call.page, call.ctx);
  EXPECT_EQ(call.settings["call"]["server"], "HTTPS://Calls.Example");
  EXPECT_EQ(call.added()["doc"]["quality"], "1080p");
  call.requests.clear();
  addCallGuest(call.state, call.page, call.ctx);
  EXPECT_EQ(call.changed, std::vector<std::string>{"settings"});
}

TEST(AddInputForms, GeneratedInputs) {
  runCases(
      {
          {"untouched countdown", json::object(),
           {{"/name", "Countdown"}, {"/gen/type", "countdown"}, {"/gen/countMode", "duration"}, {"/gen/seconds", 300},
            {"/gen/time", "10:00"}, {"/gen/text", ""}, {"/gen/style/bg", "#000000"}, {"/gen/style/fg", "#ffffff"},
            {"/gen/color", "#000000"}},
           ""},
          {"minutes 0", {{"genMinutes", "0"}}, {{"/gen/seconds", 300}}, ""},
          {"minutes letters", {{"genMinutes", "abc"}}, {{"/gen/seconds", 300}}, ""},
          {"minutes tiny", {{"genMinutes", "0.01"}}, {{"/gen/seconds", 6}}, ""},
          {"minutes huge", {{"genMinutes", "1000"}}, {{"/gen/seconds", 36000}}, ""},
          {"until a time", {{"genCountMode", 1}, {"genTime", "  "}}, {{"/gen/countMode", "time"}, {"/gen/time", "10:00"}}, ""},
          {"clock of spaces", {{"genType", 1}, {"genText", "   "}}, {{"/name", "Clock"}, {"/gen/text", ""}}, ""},
          {"clock with text", {{"genType", 1}, {"genText", " Studio "}}, {{"/name", "Studio"}}, ""},
          {"colour type past the end", {{"genType", 7}, {"genBg", "#123456"}}, {{"/gen/type", "color"}, {"/gen/color", "#123456"}}, ""},
      },
      addGenerator);
  Form bars;
  bars.page.form = {{"genType", 2}};
  addGenerator(bars.state, bars.page, bars.ctx);
  const json p = bars.added();
  EXPECT_EQ(p["doc"]["gen"]["tone"], true);
  EXPECT_FALSE(p["doc"]["gen"].contains("text"));
  EXPECT_EQ(p["label"], "Colour bars");
  Form countdown;
  countdown.page.form = {{"genText", "Doors open"}};
  addGenerator(countdown.state, countdown.page, countdown.ctx);
  EXPECT_EQ(countdown.added()["label"], "Countdown");
}

TEST(AddInputForms, DerivedInputsAndPickers) {
  Form f;
  Input* cam = f.app.addInput({{"kind", "gen"}, {"name", "Cam"}, {"gen", {{"type", "color"}}}});
  ASSERT_NE(cam, nullptr);
  const std::string camId = cam->id;
  f.app.addInput({{"kind", "mix"}, {"name", "Mix 1"}});
  f.app.addInput({{"kind", "mix"}, {"name", "Mix 2"}});
  f.app.addInput({{"kind", "layers"}, {"name", "Cam (2 s delay)"}, {"delayOf", camId}});

  struct DelayCase {
    const char* secs;
    const char* nameEnd;
    int64_t ms;
  } delays[] = {{"15", "(10 s delay)", 10000}, {"0.05", "(0.1 s delay)", 100}, {"abc", "(2 s delay)", 2000},
                {"0.25", "(0.25 s delay)", 250}};
  for (const DelayCase& d : delays) {
    SCOPED_TRACE(d.secs);
    f.reset();
    f.page.form = {{"delaySource#id", camId}, {"delaySecs", d.secs}};
    addDelay(f.state, f.page, f.ctx);
    const json doc = f.added()["doc"];
    EXPECT_EQ(doc["name"], std::string("Cam ") + d.nameEnd);
    EXPECT_EQ(doc["videoDelayMs"], d.ms);
    EXPECT_EQ(doc["layers"][0]["src"], "i:" + camId);
  }
  f.reset();
  f.page.form = {{"delaySource#id", "gone"}};
  addDelay(f.state, f.page, f.ctx);
  EXPECT_TRUE(f.requests.empty());
  EXPECT_TRUE(f.app.notices.empty());

  f.reset();
  addMix(f.state, f.page, f.ctx);
  EXPECT_EQ(f.added()["doc"]["name"], "Mix 3");
  EXPECT_TRUE(f.added()["doc"]["mix"]["program"].is_null());

  std::vector<std::string> ids, labels;
  listInputChoices(f.ctx, true, ids, labels);
  EXPECT_EQ(ids.size(), 3u) << "the delayed copy is not offered to the delay picker";
  EXPECT_EQ(labels[0], "1. Cam");
  ids.clear();
  labels.clear();
  listInputChoices(f.ctx, false, ids, labels);
  EXPECT_EQ(ids.size(), 4u);

  f.reset();
  f.app.setup["graphics"] = json::array({{{"id", "g1"}, {"name", "Old"}}, {{"id", "g1"}, {"name", "Lower third"}}});
  f.page.form = {{"gfxInputPick#id", "g1"}, {"gfxInputBg", 1}};
  addGraphicsInput(f.state, f.page, f.ctx);
  EXPECT_EQ(f.added()["doc"], (json{{"kind", "gfxin"}, {"name", "Lower third"}, {"gfxId", "g1"}, {"bg", "transparent"}}));

  f.reset();
  f.page.form = {{"bibleTranslation#id", "kjv"}, {"bibleLayoutSeg", 2}, {"bibleTheme", 9}};
  f.state.addPosition = 2;
  addBibleShow(f.state, f.page, f.ctx);
  EXPECT_EQ(f.added()["doc"]["layout"], "lower");
  EXPECT_EQ(f.added()["doc"]["theme"], "glass");
  EXPECT_FALSE(f.added()["doc"].contains("tplId"));
  EXPECT_EQ(f.added()["label"], "Bible show");
  EXPECT_EQ(f.state.addPosition, 2) << "a Bible show takes no number";
}

TEST(AddInputForms, PhoneCamerasAndReplay) {
  Form f;
  std::set<std::string> codes;
  for (int i = 0; i < 2; ++i) {
    f.requests.clear();
    f.page.form["phoneName"] = "";
    addPhoneCamera(f.state, f.page, f.ctx);
    const json doc = f.added()["doc"];
    EXPECT_EQ(doc["name"], "Phone " + std::to_string(i + 1));
    f.app.addInput(doc);
    const std::string code = doc["code"], token = doc["token"];
    EXPECT_EQ(code.size(), 10u);
    EXPECT_EQ(code.find_first_not_of("abcdefghjkmnpqrstuvwxyz23456789"), std::string::npos);
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    codes.insert(code);
  }
  EXPECT_EQ(codes.size(), 2u);
  EXPECT_FALSE(f.ctx.close) << "the phone tab stays open to show the links";
  EXPECT_EQ(f.page.form["phoneName"], "");

  Form r;
  EXPECT_TRUE(pressAddButton(r.state, r.page, r.ctx, "replayAdd"));
  EXPECT_EQ(r.added(), (json{{"doc", {{"kind", "replay"}, {"name", "Instant Replay"}, {"clips", json::array()}, {"current", -1}}},
                             {"label", "Instant Replay"},
                             {"position", 0}}));
  EXPECT_FALSE(pressAddButton(r.state, r.page, r.ctx, "ndiAdd"));
  EXPECT_EQ(randomText("x", 4), "xxxx");
  EXPECT_EQ(randomText("abc", 0), "");
  EXPECT_EQ(trimSpace(" \t\r\n"), "");
}

TEST(AddInputForms, PositionKeepOpenAndTheHostPlacingTheInput) {
  Form f;
  for (int i = 1; i <= 4; ++i) f.app.addInput({{"kind", "gen"}, {"name", "In " + std::to_string(i)}, {"gen", {{"type", "color"}}}});
  f.state.addPosition = 2;
  f.page.form = {{"srtName", "Remote"}};
  addSrt(f.state, f.page, f.ctx);
  ASSERT_EQ(f.requests.size(), 1u);
  // Compact, keys in order, non-ASCII as UTF-8.
  EXPECT_EQ(f.requests[0].rfind("action:addInputDoc:{\"doc\":{\"kind\":\"srt\",\"name\":\"Remote\",", 0), 0u) << f.requests[0];
  EXPECT_EQ(f.added()["position"], 2);
  EXPECT_EQ(f.state.addPosition, 3);
  EXPECT_TRUE(f.ctx.close) << "keep-open is off";
  {
    tavonel::Settings settings;
    tvtest::ViewRig rig{f.app, settings};
    tavonel::host::FrameView view = rig.view();
    tavonel::addInputDoc(f.app, f.requests[0].substr(std::string("action:addInputDoc:").size()), view);
  }
  ASSERT_EQ(f.app.inputs.size(), 5u);
  EXPECT_EQ(f.app.inputs[1].name, "Remote");
  EXPECT_EQ(f.app.inputs[4].name, "In 4");
  EXPECT_EQ(f.app.previewIndex, 1);

  f.settings["addInput"] = {{"keepOpen", true}};
  f.reset();
  f.page.form = {{"genText", "Ünïcode"}};
  addGenerator(f.state, f.page, f.ctx);
  EXPECT_FALSE(f.ctx.close);
  EXPECT_EQ(f.added()["position"], 3);
  EXPECT_NE(f.requests[0].find("Ünïcode"), std::string::npos);

  // The media file: nothing without a pick; "loop" true unless switched off.
  f.reset();
  EXPECT_TRUE(pressAddButton(f.state, f.page, f.ctx, "fileAdd"));
  EXPECT_TRUE(f.requests.empty());
  f.app.pages.pickedMediaPath = "/media/clip.mp4";
  pressAddButton(f.state, f.page, f.ctx, "fileAdd");
  ASSERT_EQ(f.requests.size(), 1u);
  EXPECT_EQ(f.requests[0], "action:addMedia:{\"loop\":true,\"path\":\"/media/clip.mp4\",\"position\":4}");

  for (const json& bad : {json(nullptr), json{{"addInput", 5}}, json{{"addInput", json::object()}}}) {
    json s = bad;
    f.ctx.settings = bad.is_null() ? nullptr : &s;
    EXPECT_FALSE(keepOpen(f.ctx)) << bad;
  }
}

TEST(AddInputForms, SoundSourcesBecomeMixerChannels) {
  Form f;
  addAudioSource(f.ctx, "desktop", "", 0, "");
  EXPECT_TRUE(f.ctx.close) << "keep-open off: the page closes without a notice";
  EXPECT_TRUE(f.app.notices.empty());
  EXPECT_EQ(f.changed, std::vector<std::string>{"setup"});
  f.settings["addInput"] = {{"keepOpen", true}};
  f.ctx.close = false;
  addAudioSource(f.ctx, "device", "USB Mic", 0, "");
  ASSERT_FALSE(f.app.notices.empty());
  EXPECT_EQ(f.app.notices.back().title, "Added USB Mic");
  // The same device again is refused with the mixer's sentence and leaves the page open.
  const size_t before = f.changed.size();
  addAudioSource(f.ctx, "device", "USB Mic", 0, "");
  EXPECT_EQ(f.app.notices.back().level, 2);
  EXPECT_EQ(f.changed.size(), before);
  EXPECT_FALSE(f.ctx.close);
}
