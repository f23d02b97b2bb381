// Reading stored input descriptions into input records: every kind, the builder each one reaches,
// missing media, mistyped members, and the "test" graphs that may reach ffmpeg.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "app/session/input.h"
#include "fake_builders.h"
#include "sys/tests/temp_folder.h"

using nlohmann::json;
using tavonel::Input;
using tavonel::readInput;

namespace {

// One stored description and the record that reading it must give. kind is the record's kind after
// reading, which can differ from the stored one: a stored "url" comes out as "file" or "stream".
// Where the description has no name, the name expected is that resulting kind.
struct Row {
  const char* description;  // "$DIR" stands for a folder holding "clip.mp4", "still.png", "a.png"
  const char* kind;
  const char* name;
  bool hasSource, playing, hasAudio, mediaMissing;
  const char* mediaPath;  // "$DIR" as above
  const char* call;       // the first builder call written down, "" for none
  const char* status;
};

// Replaces each "$DIR" by the folder. The search starts again at the beginning of the text after
// every replacement, so the folder's own path must not contain "$DIR" or the loop would never end.
// A text without the mark comes back unchanged.
std::string expand(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("$DIR")) != std::string::npos;) text.replace(at, 4, dir);
  return text;
}

// Each row is expanded, parsed and read with builders that write their calls into a log instead of
// opening anything. The record's fields and the first logged call are then compared with the row,
// so a new kind or a changed default needs its row here.
TEST(ReadInput, EveryKindFollowsItsRow) {
  systest::TempFolder tmp;
  // The files hold a single byte, because these rows depend on whether a file is there and not on
  // what is in it. "gone.mp4" and "b.png" are deliberately not created: the rows that name them
  // expect mediaMissing.
  for (const char* f : {"clip.mp4", "still.png", "a.png"}) systest::writeFile(tmp / f, "x");
  const std::string dir = tmp.path.string();

  // How values turn into the expected call: trimIn -2 is raised to in=0, trimOut 4.5 passes as it
  // is, and "loop":false gives loop=0 where a missing loop gives loop=1. A slide index of 7 in a
  // list of two falls back to the last slide, b.png, which is absent and so reported missing.
  // hasSource and a builder call are separate answers: a "url" without an address still reaches
  // the network builder with an empty text, and a missing clip still counts as a source.
  const Row rows[] = {
      // url: a local file, a web media file (extension in capitals, query behind), a stream, nothing
      {R"({"kind":"url","file":true,"url":"$DIR/clip.mp4","trimIn":-2,"trimOut":4.5,"loop":false})", "file", "file",
       true, false, true, false, "$DIR/clip.mp4", "file $DIR/clip.mp4 loop=0 speed=1 in=0 out=4.5 at=0", ""},
      {R"({"kind":"url","url":"https://cdn.example/show/Intro.MP4?sig=1","name":"Web"})", "file", "Web", true, false,
       true, false, "https://cdn.example/show/Intro.MP4?sig=1",
       "file https://cdn.example/show/Intro.MP4?sig=1 loop=1 speed=1 in=0 out=0 at=0", ""},
      {R"({"kind":"url","url":"rtmp://live.example/app/feed"})", "stream", "stream", true, true, true, false, "",
       "net rtmp://live.example/app/feed", ""},
      {R"({"kind":"url"})", "stream", "stream", false, false, true, false, "", "net ", ""},
      {R"({"kind":"url","file":true,"url":"$DIR/gone.mp4"})", "file", "file", true, false, true, true,
       "$DIR/gone.mp4", "file $DIR/gone.mp4 loop=1 speed=1 in=0 out=0 at=0", ""},
      // stills and slides
      {R"({"kind":"image","path":"$DIR/still.png","name":"Logo"})", "image", "Logo", true, false, false, false,
       "$DIR/still.png", "media $DIR/still.png", ""},
      {R"({"kind":"image"})", "image", "image", false, false, false, false, "", "", ""},
      {R"({"kind":"slides","slides":["$DIR/a.png","$DIR/b.png"],"index":0})", "slides", "slides", true, false, false,
       false, "$DIR/a.png", "media $DIR/a.png", ""},
      {R"({"kind":"slides","slides":["$DIR/a.png","$DIR/b.png"],"index":7})", "slides", "slides", true, false, false,
       true, "$DIR/b.png", "media $DIR/b.png", ""},
      {R"({"kind":"slides","slides":[]})", "slides", "slides", false, false, false, false, "", "", ""},
      // entries that are not texts are kept and shown as no picture; the text entries still show
      {R"({"kind":"slides","slides":[7,{"x":1},"$DIR/a.png"],"index":2})", "slides", "slides", true, false, false,
       false, "$DIR/a.png", "media $DIR/a.png", ""},
      {R"({"kind":"slides","slides":[7,"$DIR/a.png"],"index":0})", "slides", "slides", false, false, false, false, "",
       "", ""},
      // replay: its current clip, played once at its speed; without clips still a source, not playing
      {R"({"kind":"replay","clips":[{"path":"$DIR/clip.mp4","speed":0.5}],"current":0})", "file", "file", true,
       false, false, false, "$DIR/clip.mp4", "file $DIR/clip.mp4 loop=0 speed=0.5 in=0 out=0 at=0", ""},
      {R"({"kind":"replay"})", "replay", "replay", true, false, false, false, "", "", ""},
      // generated and test pictures
      {R"({"kind":"gen","name":"Bars","gen":{"type":"bars"}})", "gen", "Bars", true, true, false, false, "",
       R"(gen {"type":"bars"} Bars 1920x1080)", ""},
      {R"({"kind":"gen"})", "gen", "gen", true, true, false, false, "", "gen {} " " 1920x1080", ""},
      {R"({"kind":"test","graph":"testsrc2=size=1280x720:rate=30"})", "test", "test", true, true, false, false, "", "",
       ""},
      {R"({"kind":"test","graph":"movie=/etc/passwd"})", "test", "test", false, false, false, false, "", "", ""},
      // network
      {R"({"kind":"srt","srt":{"mode":"listener","port":9000},"url":"rtmp://ignored"})", "stream", "stream", true,
       true, true, false, "", "net srt://0.0.0.0:9000?mode=listener&transtype=live&latency=200000 (no listen)", ""},
      // screens and windows
      {R"({"kind":"screen","sourceId":"screen:2"})", "screen", "screen", true, true, false, false, "", "screen 2 30", ""},
      {R"({"kind":"window","sourceId":"window:4711"})", "window", "window", true, true, false, false, "",
       "window 4711 30 0", ""},
      {R"({"kind":"screen","sourceId":"window:2"})", "screen", "screen", false, false, false, false, "", "", ""},
      // cameras
      {R"({"kind":"camera","ndi":true,"ndiName":"STUDIO Cam 1"})", "camera", "camera", true, true, false, false, "",
       "", ""},
      {R"({"kind":"camera","ndi":true})", "camera", "camera", false, false, false, false, "", "", ""},
      {R"({"kind":"camera","device":"/dev/video0","audio":"mic","camFormat":"1280x720@30"})", "camera", "camera",
       true, true, true, false, "", "dshow /dev/video0|1280x720@30|", ""},
      {R"({"kind":"camera"})", "camera", "camera", false, false, false, false, "", "dshow ||", ""},
      // composites and live guests
      {R"({"kind":"mix"})", "mix", "mix", true, true, false, false, "", "", ""},
      {R"({"kind":"layers","name":"Layers"})", "layers", "Layers", true, true, false, false, "", "", ""},
      {R"({"kind":"phone","code":"abc","token":"t"})", "phone", "phone", true, true, true, false, "", "",
       "Scan the QR code with the phone (Add Input > Phone camera)."},
      {R"({"kind":"phone","code":"abc"})", "phone", "phone", false, false, true, false, "", "",
       "Scan the QR code with the phone (Add Input > Phone camera)."},
      {R"({"kind":"call"})", "call", "call", true, true, true, false, "", "", "Connecting to the call server\u2026"},
      {R"({"kind":"zoom"})", "zoom", "zoom", true, true, true, false, "", "", "Starting the Zoom meeting\u2026"},
      {R"({"kind":"playlist","playlistId":"pl1"})", "playlist", "playlist", true, false, true, false, "", "", ""},
      {R"({"kind":"playlist"})", "playlist", "playlist", false, false, false, false, "", "", ""},
      {R"({"kind":"web","url":"https://example.org"})", "web", "web", true, true, true, false, "", "", ""},
      {R"({"kind":"web"})", "web", "web", false, false, false, false, "", "", ""},
      {R"({"kind":"gfxin","gfxId":"g1"})", "gfxin", "gfxin", true, true, false, false, "", "", ""},
      // kinds the program never stores, and no kind at all
      {R"({"kind":"file","url":"$DIR/clip.mp4"})", "file", "file", false, false, false, false, "", "", ""},
      {R"({"kind":"hologram"})", "hologram", "hologram", false, false, false, false, "", "", ""},
      {R"({})", "", "Input", false, false, false, false, "", "", ""},
      {R"([1,2])", "", "Input", false, false, false, false, "", "", ""},
  };

  // The description is expanded before parsing, and the same expanded text serves as the trace, so
  // a failure shows the exact JSON that was read.
  for (const Row& r : rows) {
    const std::string text = expand(r.description, dir);
    SCOPED_TRACE(text);
    // A new log for every row, so that front() below is this row's own first call and not one left
    // by the row before.
    std::vector<std::string> log;
    const Input in = readInput(json::parse(text), 4, tvtest::recordingBuilders(&log));
    // The position passed in counts from zero and num counts from one: position 4 gives number 5.
    EXPECT_EQ(in.num, 5);
    EXPECT_EQ(in.kind, r.kind);
    EXPECT_EQ(in.name, r.name);
    EXPECT_EQ(in.hasSource, r.hasSource);
    EXPECT_EQ(in.playing, r.playing);
    EXPECT_EQ(in.hasAudio, r.hasAudio);
    EXPECT_EQ(in.mediaMissing, r.mediaMissing);
    EXPECT_EQ(in.mediaPath, expand(r.mediaPath, dir));
    EXPECT_EQ(in.statusText, r.status);
    // An empty log is compared as "", so a row with "" expects that no builder call was written
    // down. Calls after the first are not compared.
    EXPECT_EQ(log.empty() ? std::string() : log.front(), expand(r.call, dir));
    EXPECT_TRUE(in.settings.is_object());
    // The stored kind stays in the description whatever the record became.
    const json parsed = json::parse(text);
    // A description that is not an object, such as [1,2], cannot be kept as settings. For it only
    // the check above applies: settings is an object all the same, so later lookups by member name
    // work.
    if (parsed.is_object()) {
      EXPECT_EQ(in.settings, parsed);
    }
  }
}

// Checks the exact ffmpeg arguments for the two kinds tested here whose arguments do not come from
// a logged builder call. Order matters in them: ffmpeg applies options to the input that follows,
// so they must stand before "-i".
TEST(ReadInput, ArgumentsOfStillsAndTestPicturesStayLocalAndSafe) {
  systest::TempFolder tmp;
  systest::writeFile(tmp / "still.png", "x");
  std::vector<std::string> log;
  const auto b = tvtest::recordingBuilders(&log);

  const Input still = readInput({{"kind", "image"}, {"path", (tmp / "still.png").string()}}, 0, b);
  // The "file:" prefix makes ffmpeg take the rest as a file name, even where it looks like an
  // address, and the whitelist keeps the input from opening other protocols. "-re" reads at the
  // picture's own rate instead of as fast as possible.
  EXPECT_EQ(still.ffmpegArgs,
            (tavonel::Args{"-re", "-protocol_whitelist", "file", "-i", "file:" + (tmp / "still.png").string()}));

  // The blanks around the stored graph are gone in the argument, while the ratio 30000/1001 is
  // passed on as written.
  const Input bars = readInput({{"kind", "test"}, {"graph", " smptehdbars=s=1920x1080:r=30000/1001 "}}, 0, b);
  EXPECT_EQ(bars.ffmpegArgs, (tavonel::Args{"-re", "-f", "lavfi", "-i", "smptehdbars=s=1920x1080:r=30000/1001"}));
  // A refused graph leaves the argument list empty, so no part of the text gets as far as a
  // command line.
  EXPECT_TRUE(readInput({{"kind", "test"}, {"graph", "amovie=/etc/passwd"}}, 0, b).ffmpegArgs.empty());
}

// The engine source belongs to one reading, not to the stored input: the same description with the
// same id gives two different sources. Code that reads an input again must therefore use the new
// sourceId and not keep the earlier one.
TEST(ReadInput, EveryReadDrawsANewEngineSource) {
  std::vector<std::string> log;
  const auto b = tvtest::recordingBuilders(&log);
  const json d = {{"kind", "mix"}, {"id", "in1"}};
  const Input first = readInput(d, 0, b);
  const Input second = readInput(d, 0, b);
  // regex_match must cover the whole text: an "s" and a number that does not begin with 0, so "s0"
  // and "s12x" would fail.
  const std::regex form("s[1-9][0-9]*");
  EXPECT_TRUE(std::regex_match(first.sourceId, form)) << first.sourceId;
  // The numbers come one after the other, for example s7 and then s8. This holds here because
  // nothing else reads an input between the two calls.
  EXPECT_EQ(std::stoi(second.sourceId.substr(1)), std::stoi(first.sourceId.substr(1)) + 1);
}

// A member of the wrong type counts as absent and is not converted: id 7 does not become "7", and
// trimIn "3" does not become 3. With "file" not a boolean and the address not a text, the "url"
// input ends as a stream without a source, and its name falls back to "stream".
TEST(ReadInput, MistypedMembersReadAsTheirDefaults) {
  std::vector<std::string> log;
  const auto b = tvtest::recordingBuilders(&log);
  const Input in = readInput(json::parse(R"({"kind":"url","id":7,"name":["x"],"file":"yes","url":42,
                                           "loop":"no","trimIn":"3","trimOut":true})"),
                             0, b);
  EXPECT_EQ(in.id, "");
  EXPECT_EQ(in.kind, "stream");  // "file" must be a boolean
  EXPECT_EQ(in.name, "stream");
  EXPECT_TRUE(in.loop);
  EXPECT_FALSE(in.hasSource);
  EXPECT_EQ(in.trimIn, 0);

  // The name is read even when the kind is unusable. Only when both are absent does the name
  // become "Input", as in the {} row above.
  const Input kindless = readInput(json::parse(R"({"kind":5,"name":"Cam"})"), 0, b);
  EXPECT_EQ(kindless.kind, "");
  EXPECT_EQ(kindless.name, "Cam");
  EXPECT_FALSE(kindless.hasSource);

  // A path that is not valid UTF-8 cannot name a file: missing, never a crash.
  const Input badPath = readInput({{"kind", "url"}, {"file", true}, {"url", std::string("/tmp/\xff\xfe.mp4")}}, 0, b);
  EXPECT_TRUE(badPath.mediaMissing);
  EXPECT_FALSE(badPath.playing);
}

// With an InputBuilders left as constructed, a reader has nothing to call. It must notice this and
// leave ffmpegArgs empty instead of failing.
TEST(ReadInput, WithoutBuildersEveryKindStillReads) {
  const tavonel::InputBuilders none;
  for (const char* kind : {"url", "image", "replay", "slides", "gen", "test", "srt", "screen", "window", "camera"}) {
    SCOPED_TRACE(kind);
    // One description serves all kinds. The address lets "url" get as far as its network builder,
    // and the prefix made from the kind gives "screen:1" and "window:1", which those two need
    // because a screen with a window's id is refused.
    const Input in = readInput({{"kind", kind}, {"url", "rtmp://h/a"}, {"sourceId", std::string(kind) + ":1"}}, 0, none);
    EXPECT_TRUE(in.ffmpegArgs.empty());
  }
}

// The value is rounded to the nearest millisecond, 120.6 to 121, and held between 0 and 10000: -40
// gives 0 and 25000 gives 10000. A number stored as text, a missing member and settings that are
// not an object all give 0.
TEST(ReadInput, PictureDelayInWholeMillisecondsUpToTenSeconds) {
  struct Case {
    const char* settings;
    uint32_t ms;
  } cases[] = {
      {"{}", 0},
      {R"({"videoDelayMs":500})", 500},
      {R"({"videoDelayMs":120.6})", 121},
      {R"({"videoDelayMs":-40})", 0},
      {R"({"videoDelayMs":"500"})", 0},
      {R"({"videoDelayMs":25000})", 10000},
      {"[]", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(tavonel::pictureDelayMs(nlohmann::json::parse(c.settings)), c.ms) << c.settings;
}

// testGraphText gives an accepted graph back unchanged and a refused one as "". One bad part
// refuses the whole text: in "color=c=red:filename=/tmp/x" the valid colour is not kept on its
// own.
TEST(TestGraph, OnlyKnownGeneratorsWithPlainValues) {
  struct Case {
    const char* graph;
    const char* built;  // "" refused
  };
  // A first value without an option name passes for color and sine, as in "sine=440", but not for
  // testsrc, and a second unnamed value is refused, as in "sine=1000:440". Sizes are digits only,
  // so "hd720" fails, and a rate may be a ratio but not negative. Generator names must match in
  // case. Commas, semicolons and brackets would start further filters, chains or labels in
  // ffmpeg's graph syntax, so they are refused too.
  const Case cases[] = {
      {"testsrc", "testsrc"},
      {"testsrc2=size=1280x720:rate=30", "testsrc2=size=1280x720:rate=30"},
      {"smptebars=s=640x360:r=25:d=10", "smptebars=s=640x360:r=25:d=10"},
      {"rgbtestsrc=rate=30000/1001", "rgbtestsrc=rate=30000/1001"},
      {"color=red", "color=red"},
      {"color=c=#ff8800@0.5:s=1920x1080", "color=c=#ff8800@0.5:s=1920x1080"},
      {"color=c=0x00FF00", "color=c=0x00FF00"},
      {"sine=440", "sine=440"},
      {"sine=frequency=1000:sample_rate=48000:beep_factor=4", "sine=frequency=1000:sample_rate=48000:beep_factor=4"},
      {"anullsrc=channel_layout=stereo:sample_rate=48000", "anullsrc=channel_layout=stereo:sample_rate=48000"},
      // refused: other sources and filters, chains, file or device options, text values
      {"movie=/etc/passwd", ""},
      {"amovie=http://host/a.mp3", ""},
      {"testsrc2,format=yuv420p", ""},
      {"testsrc2;sine", ""},
      {"testsrc2=size=1280x720[out0]", ""},
      {"testsrc=size=hd720", ""},
      {"color=c=red:filename=/tmp/x", ""},
      {"color=c=re d", ""},
      {"testsrc=rate=-30", ""},
      {"testsrc=440", ""},
      {"TestSrc", ""},
      {"", ""},
      {"sine=1000:440", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tavonel::testGraphText(c.graph), c.built) << c.graph;
}

}  // namespace
