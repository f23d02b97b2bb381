// The command reader: exact reason texts for the faults, and every command from its shortest line.
#include "protocol/command_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace protocol {
namespace {

// Returns the reason even when the line was wrongly accepted, so the caller's text comparison
// still runs. The check is EXPECT because ASSERT returns from the function with no value and so
// compiles only in functions that return void.
std::string reason_of(std::string_view line) {
  ReadResult r = read_command(line);
  // The optional command is the sign of success. A refused line must leave it empty, whatever the
  // reason says.
  EXPECT_FALSE(r.command.has_value()) << line;
  return r.reason;
}

// Reads a line that must succeed and hands back its command as T. T needs a default constructor,
// because both failure paths return T{} after recording the failure. A caller's later checks may
// then pass or fail against plain defaults, so the first failure in the output is the one to look
// at.
template <class T>
T read_as(std::string_view line) {
  ReadResult r = read_command(line);
  EXPECT_TRUE(r.command.has_value()) << line << " -> " << r.reason;
  // EXPECT does not stop the function, so this guard is what keeps the dereferences below off an
  // empty optional.
  if (!r.command) return T{};
  EXPECT_TRUE(std::holds_alternative<T>(*r.command)) << line << " read as index " << r.command->index();
  // Without this return, std::get would throw std::bad_variant_access on a line that read as
  // another command, and the rest of the calling test would be lost.
  if (!std::holds_alternative<T>(*r.command)) return T{};
  // The command is copied out because r ends with this function. Callers can keep the result or
  // take a member straight from the temporary.
  return std::get<T>(*r.command);
}

// Builds deeply nested lines from one opening or closing piece. A count of zero or less gives an
// empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The tail of the reason for an unknown tag, compared byte for byte. The order is part of the text
// and is the same as the order of the shortest lines in EveryCommandReadsFromItsShortestLine, so a
// new command has to be placed at the same position in both.
const std::string kAllTags =
    "one of `start`, `stop`, `texture_frame`, `source_open`, `source_close`, `source_halt`, `previews`, "
    "`switcher_start`, `switcher_set`, `take`, `tbar`, `source_overlays`, `fit_mode`, `preview_overlay`, "
    "`composite_set`, `program_shot`, `overlay_texture`, `feed_texture`, `feed_lane`, `ndi_program`, "
    "`call_return`, `squeeze`, `decklink_program`, `display_open`, `display_close`, `source_alias`, "
    "`inspect`, `monitor_textures`, `thumb_textures`, `thumb_release`, `monitor_release`, `portrait_set`, "
    "`portrait_monitor`, `portrait_caption`, `audio_devices`, `gpu_probe`, `wasapi_output`, `capture_open`, "
    "`capture_close`, `plugin_scan`, `plugin_open`, `plugin_close`, `plugin_editor`, `plugin_save_state`, "
    "`source_fx`, `source_bg`, `source_bg_mask`, `quit`, `monitor_size`";

// The tail of the reason for an unknown transition kind, in the order of the wire array further
// down. Kinds are read with the fields, so this text ends the reason, while the tag's list is
// followed by a line and column.
const std::string kAllKinds =
    "one of `cut`, `fade`, `wipe_left`, `wipe_right`, `wipe_up`, `wipe_down`, `slide_left`, `slide_right`, "
    "`slide_up`, `slide_down`, `push_left`, `push_right`, `push_up`, `push_down`, `zoom`, `cross_zoom`, `fly`, "
    "`fly_rotate`, `cube`, `cube_zoom`, `merge`, `barn_door`, `roller_door`, `alpha_fade`, `blur`, `dip`, "
    "`stinger1`, `stinger2`, `stinger3`, `stinger4`, `stinger5`, `stinger6`, `stinger7`, `stinger8`";

// Holds members without the braces, so a case can use it as a full line or append to it. It
// already has both rates: appending "fps_num":30.0 gives a duplicate, and that is reported rather
// than the wrong type of the second value.
const std::string kStart = R"("cmd":"start","id":"rec","ffmpeg":"ff","fps_num":30,"fps_den":1)";
// Openings of lines whose further members a case gives.
const std::string kStartIds = R"({"cmd":"start","id":"r","ffmpeg":"f",)";
// Ends in a comma, so a case must add at least one member. The cases use it for the edge of i32: x
// = 2147483648 is one past the largest value and is refused as an invalid value, not as an invalid
// type.
const std::string kDisplay = R"({"cmd":"display_open","id":"d",)";
// Used for the fixed arrays, where too few and too many elements are worded differently. A rect of
// 3 gives "invalid length 3, expected an array of length 4", and a rect of 5 gives "invalid length
// 5, expected 4 elements in sequence".
const std::string kComposite = R"({"cmd":"composite_set","id":"c",)";
// Seven of the eight required members of fx; tint is left out, so a line must add it to be read.
// The other five of the 13 elements have defaults and come first in the positional form. That is
// why an empty array is refused with length 5: the first five are filled in and the sixth, lift,
// is the first one missed.
const std::string kFx =
    R"("lift":[0,0,0],"gamma":[1,1,1],"gain":[1,1,1],"contrast":1,"pivot":0.5,"saturation":1,"temp":0)";

// Both members own their text, because many cases join constants and repeated pieces into
// temporaries that end with the initializer.
struct Fault {
  std::string line;
  // The whole text, compared for equality, so a change of wording, quoting or position in the
  // reader needs the same change here.
  std::string reason;
};

// Every fault the reader words, with the text the main program receives after "bad command: ".
TEST(CommandReader, RefusedLinesGiveTheirExactReason) {
  const Fault cases[] = {
      // The tag and the shape of the line (first pass: with position).
      {R"({})", "missing field `cmd` at line 1 column 2"},
      {R"({"Cmd":"quit"})", "missing field `cmd` at line 1 column 14"},
      {R"({"cmd":"quit","cmd":"quit"})", "duplicate field `cmd` at line 1 column 19"},
      {R"({"cmd":"Quit"})", "unknown variant `Quit`, expected " + kAllTags + " at line 1 column 13"},
      {R"({"cmd":47})", "invalid type: integer `47`, expected variant identifier at line 1 column 9"},
      {R"({"cmd":null})", "invalid type: null, expected variant identifier at line 1 column 11"},
      {R"({"cmd":{"quit":null}})", "invalid type: map, expected variant identifier at line 1 column 7"},
      {R"("quit")", "invalid type: string \"quit\", expected internally tagged enum Command at line 1 column 6"},
      {"quit", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulL", "expected ident at line 1 column 4"},
      {"5", "invalid type: integer `5`, expected internally tagged enum Command at line 1 column 1"},
      {"2.50", "invalid type: floating point `2.5`, expected internally tagged enum Command at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum Command at line 1 column 4"},
      {"null", "invalid type: null, expected internally tagged enum Command at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]", "missing field `cmd` at line 1 column 2"},
      {R"({"cmd":"quit"} x)", "trailing characters at line 1 column 16"},
      {R"({"cmd":"quit",})", "trailing comma at line 1 column 15"},
      {R"({"cmd":"quit"}{})", "trailing characters at line 1 column 15"},
      // Syntax faults.
      {R"({"cmd":"quit")", "EOF while parsing an object at line 1 column 13"},
      {R"({"cmd")", "EOF while parsing an object at line 1 column 6"},
      {R"({"cmd":)", "EOF while parsing a value at line 1 column 7"},
      {R"({"cmd":"qu)", "EOF while parsing a string at line 1 column 10"},
      {R"({"cmd" "quit"})", "expected `:` at line 1 column 8"},
      {R"({"cmd":"quit" "a":1})", "expected `,` or `}` at line 1 column 15"},
      {R"({"cmd":"quit","a":[1 2]})", "expected `,` or `]` at line 1 column 22"},
      {R"({"cmd":"quit","a":[1,]})", "trailing comma at line 1 column 22"},
      {R"({"cmd":"quit","a":[1)", "EOF while parsing a list at line 1 column 20"},
      {R"({"cmd":"quit",a:1})", "key must be a string at line 1 column 15"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"cmd":"quit","a":tru})", "expected ident at line 1 column 22"},
      {R"({"cmd":"quit","a":+1})", "expected value at line 1 column 19"},
      {R"({"cmd":"quit","a":01})", "invalid number at line 1 column 20"},
      {R"({"cmd":"quit","a":1.})", "invalid number at line 1 column 21"},
      {R"({"cmd":"quit","a":-})", "invalid number at line 1 column 20"},
      {R"({"cmd":"quit","a":1e400})", "number out of range at line 1 column 23"},
      {R"({"cmd":"quit","a":"\x"})", "invalid escape at line 1 column 21"},
      {R"({"cmd":"quit","a":"\u12G4"})", "invalid escape at line 1 column 24"},
      {R"({"cmd":"quit","a":"\uDC00"})", "lone leading surrogate in hex escape at line 1 column 25"},
      {R"({"cmd":"quit","a":"\uD800x"})", "unexpected end of hex escape at line 1 column 26"},
      {R"({"cmd":"quit","a":"\uD800\u0041"})", "lone leading surrogate in hex escape at line 1 column 31"},
      {std::string("{\"cmd\":\"quit\",\"a\":\"\x01\"}"),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 20"},
      {R"({"cmd":"quit","a":[)" + repeat("[", 126) + repeat("]", 127) + "}",
       "recursion limit exceeded at line 1 column 145"},
      {"{\n\"cmd\":\"quit\" x}", "expected `,` or `}` at line 2 column 14"},
      // The fields (second pass: no position).
      {R"({"cmd":"stop"})", "missing field `id`"},
      {R"({"cmd":"stop","ID":"a"})", "missing field `id`"},
      {R"({"cmd":"stop","id":"a","id":"b"})", "duplicate field `id`"},
      {R"({"cmd":"stop","id":5})", "invalid type: integer `5`, expected a string"},
      {"{" + kStart + R"(,"fps_num":30.0})", "duplicate field `fps_num`"},
      {kStartIds + R"("fps_num":30.0,"fps_den":1})", "invalid type: floating point `30.0`, expected u32"},
      {kStartIds + R"("fps_num":-30,"fps_den":1})", "invalid value: integer `-30`, expected u32"},
      {kStartIds + R"("fps_num":4294967296,"fps_den":1})", "invalid value: integer `4294967296`, expected u32"},
      {kStartIds + R"("fps_num":"30","fps_den":1})", "invalid type: string \"30\", expected u32"},
      {kStartIds + R"("fps_num":1e3,"fps_den":1})", "invalid type: floating point `1000.0`, expected u32"},
      {R"({"cmd":"start","id":"r","ffmpeg":"f","fps_num":30,"fps_den":1,"width":1.5e20})",
       "invalid type: floating point `1.5e20`, expected u32"},
      {kStartIds + R"("fps_num":30,"fps_den":1,"gpu":null})", "invalid type: null, expected a boolean"},
      {kStartIds + R"("fps_num":30,"fps_den":1,"gpu":1})", "invalid type: integer `1`, expected a boolean"},
      {kStartIds + R"("fps_num":30,"fps_den":1,"encode":"x"})", "invalid type: string \"x\", expected a sequence"},
      {kStartIds + R"("fps_num":30,"fps_den":1,"encode":["a",{}]})", "invalid type: map, expected a string"},
      {kDisplay + R"("x":2147483648,"y":0,"width":1,"height":1})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"cmd":"display_open","id":"d","x":-2147483649,"y":0,"width":1,"height":1})",
       "invalid value: integer `-2147483649`, expected i32"},
      {kDisplay + R"("x":0,"y":0,"width":1,"height":1,"preview":null})", "invalid type: null, expected a boolean"},
      {R"({"cmd":"portrait_caption","slot":256})", "invalid value: integer `256`, expected u8"},
      {R"({"cmd":"take","to":"s1","kind":"fade","ms":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected u64"},
      {R"({"cmd":"thumb_release","index":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"cmd":"squeeze","start":"0"})", "invalid type: string \"0\", expected f64"},
      {R"({"cmd":"tbar","to":"s1","kind":"fade","p":true})", "invalid type: boolean `true`, expected f32"},
      {R"({"cmd":"stop","id":"a\"b\\c\n\t\r"} x)", "trailing characters at line 1 column 37"},
      {R"({"cmd":"source_close","id":["a\"b\\c\n\t\r"]})", "invalid type: sequence, expected a string"},
      {R"({"cmd":"gpu_probe","width":"\u00e9\u0001/","height":1})", "invalid type: string \"\xC3\xA9\x01/\", expected u32"},
      {R"({"cmd":"capture_open","id":"c","device":"d","pair":"a\"b\\\n\t\r"})",
       "invalid type: string \"a\\\"b\\\\\\n\\t\\r\", expected u32"},
      // Fixed arrays and records.
      {kComposite + R"("parts":[{"src":"s1","rect":[0,0,1]}]})", "invalid length 3, expected an array of length 4"},
      {R"({"cmd":"composite_set","id":"c","parts":[{"src":"s1","rect":[0,0,1,1,1]}]})",
       "invalid length 5, expected 4 elements in sequence"},
      {kComposite + R"("parts":[{"src":"s1","rect":[0,0,"x"]}]})", "invalid type: string \"x\", expected f32"},
      {R"({"cmd":"composite_set","id":"c","parts":[{"src":"s1"}]})", "missing field `rect`"},
      {R"({"cmd":"composite_set","id":"c","parts":[5]})", "invalid type: integer `5`, expected struct CompPart"},
      {kComposite + R"("parts":[["s1"]]})", "invalid length 1, expected struct CompPart with 6 elements"},
      {R"({"cmd":"composite_set","id":"c","parts":[["s1",[0,0,1,1],1,true,false,[0,0,1,1],7]]})",
       "invalid length 7, expected 6 elements in sequence"},
      {R"({"cmd":"composite_set","id":"c","bg":{"a":1}})", "invalid type: map, expected an array of length 4"},
      {R"({"cmd":"source_fx","id":"s1","fx":{"lift":[0,0,0],"gamma":[1,1,1],"gain":[1,1,1],"contrast":1,"pivot":0.5,"saturation":1,"temp":0}})",
       "missing field `tint`"},
      {R"({"cmd":"source_fx","id":"s1","fx":{"gamma":[1,1,1],"gain":[1,1,1],"contrast":1,"pivot":0.5,"saturation":1,"temp":0}})",
       "missing field `lift`"},
      {R"({"cmd":"source_fx","id":"s1","fx":[false,[0,0,0],0,0,0,[0,0,0]]})",
       "invalid length 6, expected struct Fx with 13 elements"},
      {R"({"cmd":"source_fx","id":"s1","fx":"x"})", "invalid type: string \"x\", expected struct Fx"},
      {R"({"cmd":"source_fx","id":"s1","fx":[]})", "invalid length 5, expected struct Fx with 13 elements"},
      {R"({"cmd":"source_fx","id":"s1","look":{"consts":[],"pos":1}})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"cmd":"source_fx","id":"s1","look":{"crop":[0,0,0,0]}})", "missing field `consts`"},
      {R"({"cmd":"source_fx","id":"s1","look":{"consts":[],"effects":[{"p":[0,0,0,0]}]}})",
       "missing field `type`"},
      {R"({"cmd":"source_fx","id":"s1","look":{"consts":[],"effects":[{"type":"t","size":[1,-1]}]}})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"cmd":"source_fx","id":"s1","regions":[{"x":0,"x":1}]})", "duplicate field `x`"},
      {R"({"cmd":"source_fx","id":"s1","delay_ms":-10})", "invalid value: integer `-10`, expected u32"},
      {R"({"cmd":"source_fx","id":"s1","delay_ms":"500"})", "invalid type: string \"500\", expected u32"},
      {R"({"cmd":"portrait_set"})", "missing field `spec`"},
      {R"({"cmd":"portrait_set","spec":{"parts":[{"src":[0,0,1,1]}]}})", "missing field `dst`"},
      {R"({"cmd":"portrait_set","spec":{"bars":[[0,0,1]]}})", "invalid length 3, expected an array of length 4"},
      // Transition kinds.
      {R"({"cmd":"take","to":"s1","kind":"Fade"})", "unknown variant `Fade`, expected " + kAllKinds},
      {R"({"cmd":"take","to":"s1","kind":3})", "invalid type: integer `3`, expected string or map"},
      {R"({"cmd":"take","to":"s1","kind":{}})", "invalid value: map, expected map with a single key"},
      {R"({"cmd":"take","to":"s1","kind":{"fade":null,"cut":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"cmd":"take","to":"s1","kind":{"fade":5}})", "invalid type: integer `5`, expected unit"},
      {R"({"cmd":"take","to":"s1","kind":{"fade":[]}})", "invalid type: sequence, expected unit"},
      {R"({"cmd":"take","to":"s1","kind":{"fadeX":null}})", "unknown variant `fadeX`, expected " + kAllKinds},
      {R"({"cmd":"take","to":"s1"})", "missing field `kind`"},
      // Positional form.
      {R"(["stop"])", "invalid length 0, expected struct variant Command::Stop with 1 element"},
      {R"(["stop","a","b"])", "invalid length 2, expected 1 elements in sequence"},
      {R"(["display_open","d",1,2])", "invalid length 3, expected struct variant Command::DisplayOpen with 6 elements"},
      {R"(["start","id","ff"])", "invalid length 2, expected struct StartParams with 16 elements"},
      {R"(["gpu_probe",1,2,3,4,5])", "invalid length 5, expected 4 elements in sequence"},
      {R"([5])", "invalid type: integer `5`, expected variant identifier at line 1 column 2"},
      {R"(["Stop"])", "unknown variant `Stop`, expected " + kAllTags + " at line 1 column 7"},
      {R"(["stop","a")", "EOF while parsing a list at line 1 column 11"},
      // The tag may stand last; the members before it are read in their order all the same.
      {R"({"id":"a","id":"b","cmd":"stop"})", "duplicate field `id`"},
      {R"({"id":5,"x":{"y":"\u00e9"},"cmd":"stop","id":"b"})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"a","cmd":"stop","id":"b"})", "duplicate field `id`"},
      {R"({"handle":"1","x":1,"cmd":"texture_frame"})", "missing field `id`"},
      // A fault of the fields is reported before trailing characters.
      {R"({"cmd":"stop"} x)", "missing field `id`"},
      // A syntax fault anywhere comes before any fault of the fields.
      {R"({"cmd":"stop","id":5,"x":[})", "expected value at line 1 column 27"},
      // An earlier faulty value is reported before a later duplicate or a missing field.
      {R"({"cmd":"capture_open","pair":-1,"id":"a","id":"b"})", "invalid value: integer `-1`, expected u32"},
  };
  // The cases share no state, so they can be added or moved freely. EXPECT in the body lets one
  // run list all the texts that differ.
  for (const Fault& c : cases) {
    // The line is printed with the mismatch because the table has no case names.
    EXPECT_EQ(reason_of(c.line), c.reason) << c.line;
  }
}

// Puts each number into the id of stop, which takes a string. The type fault then quotes the
// number, which makes the reader's float formatting visible without a separate entry point.
TEST(CommandReader, FloatsAreNamedInShortestRoundTripForm) {
  // Pairs of the text sent and the text expected back. Plain digits are used from 0.00001 up to
  // 1e15, which is written out with a trailing ".0"; 1e16 and 0.000001 switch to an exponent. The
  // text is made from the parsed value, so 123.456e1 comes back as 1234.56. A number too small for
  // a double, 1e-400, becomes 0.0, while one too large, 1e400, is refused as out of range in the
  // faults above.
  const std::pair<const char*, const char*> cases[] = {
      {"30.0", "30.0"},         {"1e20", "1e20"},          {"0.1", "0.1"},
      {"-2.5", "-2.5"},         {"1e15", "1000000000000000.0"}, {"1e16", "1e16"},
      {"123.456e1", "1234.56"}, {"0.00001", "0.00001"},    {"0.000001", "1e-6"},
      {"-0.0", "-0.0"},         {"1.5e-7", "1.5e-7"},      {"1e-400", "0.0"},
      {"2.5E+3", "2500.0"},     {"1.7976931348623157e308", "1.7976931348623157e308"},
  };
  for (const auto& [text, named] : cases) {
    const std::string line = std::string(R"({"cmd":"stop","id":)") + text + "}";
    // Negative zero must keep its sign here, which a comparison of the parsed values could not
    // show, since -0.0 equals 0.0.
    EXPECT_EQ(reason_of(line), std::string("invalid type: floating point `") + named + "`, expected a string")
        << line;
  }
}

// Covers what the reader passes over: extra members, keys in another case, nested objects that
// reuse a field's name, and deep nesting up to the limit.
TEST(CommandReader, UnknownMembersAreSkippedWhateverTheyHold) {
  EXPECT_TRUE(std::holds_alternative<Quit>(*read_command(R"({"cmd":"quit"})").command));
  EXPECT_TRUE(std::holds_alternative<Quit>(*read_command(R"({"cmd":"quit","reason":5})").command));
  // A command without fields ignores further elements in the positional form. One with fields does
  // not: ["stop","a","b"] is refused for its length.
  EXPECT_TRUE(std::holds_alternative<Quit>(*read_command(R"(["quit",1,{"a":[]}])").command));
  // The tag may come after the fields, so values met before it must be kept until the command is
  // known.
  EXPECT_EQ(read_as<Stop>(R"({"id":"a","cmd":"stop"})").id, "a");
  {
    const auto t = read_as<TextureFrame>(R"({"x":"\n","handle":"7","y":[{"id":1}],"cmd":"texture_frame","id":"o\u0031"})");
    EXPECT_EQ(t.id, "o1");
    EXPECT_EQ(t.handle, "7");
  }
  // Keys are matched by case, so "ID" is an unknown member and its integer is no type fault.
  // Blanks before and after the object are accepted.
  EXPECT_EQ(read_as<Stop>(R"(  {"x":{"id":5},"cmd":"stop","ID":1,"id":"a","y":[1,2]}  )").id, "a");
  // Skipped strings still go through the escape rules. This pair of surrogates is well formed and
  // passes, while a lone one in an unknown member is refused, as the faults above show.
  EXPECT_EQ(read_as<Stop>(R"({"cmd":"stop","id":"a","x":"\uD83D\uDE00\n"})").id, "a");
  // Unknown keys may repeat; only declared fields count as duplicates.
  EXPECT_EQ(read_as<Stop>(R"({"cmd":"stop","x":1,"x":2,"id":"a"})").id, "a");

  // 127 levels read; the 128th anywhere in the line is refused.
  const std::string deep100 = repeat("{\"a\":", 100) + "1" + repeat("}", 100);
  // The outer object and the 100 inner ones make 101 levels, inside the limit, so objects nest as
  // freely as arrays.
  EXPECT_EQ(read_as<Stop>(R"({"cmd":"stop","id":"a","x":)" + deep100 + "}").id, "a");
  // One level for the outer object and 126 for the brackets give exactly 127, the deepest line
  // that reads.
  const std::string deep = R"({"cmd":"quit","x":)" + repeat("[", 126) + repeat("]", 126) + "}";
  EXPECT_TRUE(read_command(deep).command.has_value());
  // One bracket more makes 128 levels. The deep value stands before the tag here, so the limit
  // must also hold for values met while the command is still unknown.
  const std::string deeper = R"({"x":)" + repeat("[", 127) + repeat("]", 127) + R"(,"cmd":"quit"})";
  // The opening {"x": takes 5 bytes, and the bracket that passes the limit is the 127th after it:
  // 5 + 127 = 132.
  EXPECT_EQ(reason_of(deeper), "recursion limit exceeded at line 1 column 132");
  // The first element of an array must be the tag, so the second bracket is refused by its type
  // before any nesting is followed. The depth limit is not reached, however long the line is.
  EXPECT_EQ(reason_of(repeat("[", 100000)), "invalid type: sequence, expected variant identifier at line 1 column 1");
  // Each piece is 5 bytes long. After 127 of them, 635 bytes, the brace of the 128th object is
  // byte 636. The reader stops there, so the length of the rest does not add to its recursion.
  EXPECT_EQ(reason_of(repeat("{\"a\":", 100000)), "recursion limit exceeded at line 1 column 636");
}

TEST(CommandReader, EscapesAreDecoded) {
  EXPECT_EQ(read_as<Stop>(R"({"c\u006dd":"st\u006fp","i\u0064":"a\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00"})").id,
            "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
  // Every length of UTF-8 at the edges of its range.
  EXPECT_EQ(read_as<Stop>(R"({"cmd":"stop","id":"\u007f\u0080\u07ff\u0800\u20ac\uffff\uDBFF\uDFFF"})").id,
            "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF\xF4\x8F\xBF\xBF");
}

// The same JSON number can be accepted or refused depending on the field's type. These are the
// values at the edges that must still be accepted; those just beyond are in the faults above.
TEST(CommandReader, NumbersFollowTheirType) {
  {
    // Only the type's range is checked, not the sense of the value: a denominator of 0 is read
    // without complaint, so whoever uses the rate has to deal with it.
    const auto s = read_as<StartParams>(
        R"({"cmd":"start","id":"r","ffmpeg":"f","fps_num":4294967295,"fps_den":0,"width":null,"height":7})");
    EXPECT_EQ(s.fps_num, 4294967295u);
    // For an optional field null means absent. For a field with a plain default, such as gpu, null
    // is a type fault.
    EXPECT_FALSE(s.width.has_value());
    EXPECT_EQ(s.height, 7u);
  }
  {
    // Both ends of i32 are read exactly. A width of 0 is accepted too, since it lies in the range
    // of its type.
    const auto d = read_as<DisplayOpen>(R"({"cmd":"display_open","id":"d","x":-2147483648,"y":2147483647,"width":0,"height":1})");
    EXPECT_EQ(d.x, INT32_MIN);
    EXPECT_EQ(d.y, INT32_MAX);
  }
  {
    // Minus zero is accepted for an unsigned field and reads as 0, while -1 is refused. The value
    // of ms is the largest u64; one more is refused.
    const auto t = read_as<Take>(R"({"cmd":"take","to":"s1","kind":"fade","ms":18446744073709551615,"cut_ms":-0})");
    EXPECT_EQ(t.ms, UINT64_MAX);
    EXPECT_EQ(t.cut_ms, 0u);
  }
  {
    // f32 takes integers and floats and rounds to single precision; f64 keeps double precision.
    const auto t = read_as<Tbar>(R"({"cmd":"tbar","to":"s1","kind":"cut","p":0.1})");
    // Compared with the float literal, since the double 0.1 is a different value.
    EXPECT_EQ(t.p, 0.1f);
    const auto b = read_as<SourceBg>(R"({"cmd":"source_bg","id":"s1","touch":16777217})");
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold. It lies halfway between
    // two floats and rounds to the even one, 16777216.
    EXPECT_EQ(b.touch, 16777216.0f);
    const auto q = read_as<Squeeze>(R"({"cmd":"squeeze","start":0.1,"out":3,"ms":1e300})");
    // Holds only if the value did not pass through single precision on its way to the f64 field.
    EXPECT_EQ(q.start, 0.1);
    EXPECT_EQ(q.out, 3.0);
    EXPECT_EQ(q.ms, 1e300);
    // This 30-digit integer is too large for u64, yet a float field takes it, rounded. An integer
    // field would refuse such a number as out of its range.
    const auto c = read_as<SourceBg>(R"({"cmd":"source_bg","id":"s1","touch":123456789012345678901234567890})");
    EXPECT_EQ(c.touch, 1.2345679e29f);
  }
  {
    // -1e39 fits a double but not a float, whose largest value is about 3.4e38, so narrowing gives
    // minus infinity and no fault. Code that uses an f32 field can therefore receive an infinite
    // value.
    const auto big = read_as<Tbar>(R"({"cmd":"tbar","to":"s1","kind":"cut","p":-1e39})");
    EXPECT_TRUE(std::isinf(big.p) && big.p < 0);
    // The largest finite float must stay finite, which fixes the other side of that edge.
    EXPECT_EQ(read_as<Tbar>(R"({"cmd":"tbar","to":"s1","kind":"cut","p":3.4028235e38})").p, 3.4028235e38f);
  }
  {
    // The lane is as wide as size_t, so this line expects a platform where that is 64 bits. The
    // handle travels as text, not as a number.
    const auto f = read_as<FeedTexture>(R"({"cmd":"feed_texture","lane":18446744073709551615,"handle":"42"})");
    EXPECT_EQ(f.lane, SIZE_MAX);
  }
}

// Pins the value each omitted member takes. Senders leave these members out, so a changed default
// changes what an unchanged line means.
TEST(CommandReader, DefaultsFillWhatIsMissing) {
  {
    // Only id, ffmpeg and the two rates are required; the other 12 of the 16 elements have a
    // default or may be absent.
    const auto s = read_as<StartParams>("{" + kStart + "}");
    EXPECT_EQ(s.id, "rec");
    EXPECT_EQ(s.ffmpeg, "ff");
    EXPECT_EQ(s.fps_num, 30u);
    EXPECT_EQ(s.fps_den, 1u);
    EXPECT_TRUE(s.encode.empty());
    EXPECT_TRUE(s.output.empty());
    // This default is true, unlike the other flags of start, so a sender has to write false to
    // turn it off.
    EXPECT_TRUE(s.gpu);
    EXPECT_EQ(s.video_delay_ms, 0u);
    EXPECT_FALSE(s.d3d11_encode);
    EXPECT_FALSE(s.no_audio);
    EXPECT_FALSE(s.file || s.out_pix_fmt || s.source || s.audio_input || s.width || s.height);
  }
  {
    const auto c = read_as<CompositeSet>(R"({"cmd":"composite_set","id":"c","parts":[{"src":"s1","rect":[0,0.5,1,1]}]})");
    // ASSERT ends the test here, because the lines below dereference the list and take its first
    // element.
    ASSERT_TRUE(c.parts.has_value());
    ASSERT_EQ(c.parts->size(), 1u);
    const CompPart& p = c.parts->front();
    EXPECT_EQ(p.src, "s1");
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(p.rect, (std::array<float, 4>{0, 0.5f, 1, 1}));
    // A part given only src and rect gets full opacity, fit on, stretch off and a clip from 0,0 to
    // 1,1. The defaults are not all zero, so a record filled with zeros would not do in their
    // place.
    EXPECT_EQ(p.opacity, 1.0f);
    EXPECT_TRUE(p.fit);
    EXPECT_FALSE(p.stretch);
    EXPECT_EQ(p.clip, (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_FALSE(c.bg.has_value());
  }
  {
    // Adds the tint that the shared text leaves out. The region is an empty object, which shows
    // that none of its members is required.
    const auto f = read_as<SourceFx>(R"({"cmd":"source_fx","id":"s1","fx":{)" + kFx +
                                     R"(,"tint":0.25},"regions":[{}],"look":{"consts":[1,2.5]}})");
    ASSERT_TRUE(f.fx.has_value());
    EXPECT_FALSE(f.fx->key_on);
    EXPECT_EQ(f.fx->gamma, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(f.fx->tint, 0.25f);
    ASSERT_EQ(f.regions.size(), 1u);
    const Region& r = f.regions[0];
    EXPECT_EQ(r.x + r.y + r.w + r.h, 0.0f);
    EXPECT_TRUE(r.shape.empty() && r.type.empty());
    // A region keeps strength and opacity as absent instead of filling in a number, unlike the
    // opacity of a composite part, which becomes 1.
    EXPECT_FALSE(r.strength || r.opacity);
    EXPECT_EQ(r.rgb, (std::array<float, 3>{0, 0, 0}));
    ASSERT_TRUE(f.look.has_value());
    EXPECT_EQ(f.look->consts, (std::vector<float>{1, 2.5f}));
    // The crop defaults to four zeros, while the clip of a composite part defaults to 0,0,1,1. The
    // two arrays look alike but need different handling when left out.
    EXPECT_EQ(f.look->crop, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_FALSE(f.look->pos);
    EXPECT_TRUE(f.look->effects.empty());
  }
  {
    // An absent or null list of parts differs from an empty one.
    EXPECT_FALSE(read_as<CompositeSet>(R"({"cmd":"composite_set","id":"c","parts":null})").parts.has_value());
    const auto empty = read_as<CompositeSet>(R"({"cmd":"composite_set","id":"c","parts":[]})");
    ASSERT_TRUE(empty.parts.has_value());
    EXPECT_TRUE(empty.parts->empty());
  }
  {
    // For these optional records null reads the same as leaving them out, so a sender may use
    // either.
    const auto f = read_as<SourceFx>(R"({"cmd":"source_fx","id":"s1","fx":null,"look":null})");
    EXPECT_FALSE(f.fx || f.look);
    EXPECT_EQ(f.delay_ms, 0u);
    EXPECT_EQ(read_as<SourceFx>(R"({"cmd":"source_fx","id":"s1","delay_ms":500})").delay_ms, 500u);
    // By position the fields are id, fx, regions, look and delay_ms. Reaching the last one means
    // filling the places before it: null for the two optional records and an empty list for the
    // regions.
    EXPECT_EQ(read_as<SourceFx>(R"(["source_fx","s1",null,[],null,250])").delay_ms, 250u);
  }
  {
    // Nested records may be objects or arrays, and one list may mix the two. By position an
    // effect's type comes first and its four p values second.
    const auto l = read_as<SourceFx>(
        R"({"cmd":"source_fx","id":"s1","look":{"consts":[],"effects":[{"type":"lut","size":[33,1]},["blur",[1,2,3,4]]]}})");
    ASSERT_EQ(l.look->effects.size(), 2u);
    EXPECT_EQ(l.look->effects[0].type, "lut");
    EXPECT_EQ(l.look->effects[0].size, (std::array<uint32_t, 2>{33, 1}));
    EXPECT_EQ(l.look->effects[1].type, "blur");
    EXPECT_EQ(l.look->effects[1].p, (std::array<float, 4>{1, 2, 3, 4}));
  }
  {
    // A portrait part needs both src and dst, while blur may be absent and bars is a list of
    // arrays of four.
    const auto p = read_as<PortraitSet>(
        R"({"cmd":"portrait_set","spec":{"parts":[{"src":[0,0,1,1],"dst":[0,0,0.5,0.5]}],"blur":[0,0,1,1],"bars":[[0,0,1,0.1]]}})");
    ASSERT_EQ(p.spec.parts.size(), 1u);
    EXPECT_EQ(p.spec.parts[0].dst, (std::array<float, 4>{0, 0, 0.5f, 0.5f}));
    EXPECT_TRUE(p.spec.blur.has_value());
    ASSERT_EQ(p.spec.bars.size(), 1u);
  }
}

// The kinds keep their wire index, and the program's rows run from 1 without a gap or a repeat, each
// with its id and label.
TEST(TransitionKinds, KeepTheirWireIndexAndNumberTheProgramsRows) {
  // Written out by hand rather than taken from the table, so that moving or inserting a kind shows
  // up as a failure. The index is what has to stay put.
  const char* wire[] = {"cut",        "fade",       "wipe_left", "wipe_right", "wipe_up",     "wipe_down",
                        "slide_left", "slide_right", "slide_up", "slide_down", "push_left",   "push_right",
                        "push_up",    "push_down",  "zoom",      "cross_zoom", "fly",         "fly_rotate",
                        "cube",       "cube_zoom",  "merge",     "barn_door",  "roller_door", "alpha_fade",
                        "blur",       "dip",        "stinger1",  "stinger2",   "stinger3",    "stinger4",
                        "stinger5",   "stinger6",   "stinger7",  "stinger8"};
  // ASSERT, because the loop uses the table's count to index this array.
  ASSERT_EQ(std::size(wire), transition_kind_count);
  // Rows count from 1, so one extra slot lets a row number be used as the index directly; slot 0
  // stays at zero.
  std::vector<int> uses(transition_kind_count + 1, 0);
  size_t rows = 0;
  for (size_t i = 0; i < transition_kind_count; ++i) {
    const TransitionKindRow& k = kTransitionKinds[i];
    SCOPED_TRACE(wire[i]);
    // The enum value equals the table position. The cast from a loop index to TransitionKind in
    // the next test depends on this.
    EXPECT_EQ(static_cast<size_t>(k.kind), i);
    EXPECT_STREQ(k.wire, wire[i]);
    // Both bounds end the test on failure, because the row is used as an index into uses below.
    ASSERT_GE(k.row, 0);
    ASSERT_LE(static_cast<size_t>(k.row), transition_kind_count);
    // Row 0 marks a kind without a row of its own: it must have neither id nor label, and a kind
    // with a row must have both.
    EXPECT_EQ(k.id != nullptr, k.row > 0);
    EXPECT_EQ(k.label != nullptr, k.row > 0);
    if (k.row > 0) ++uses[static_cast<size_t>(k.row)], ++rows;
  }
  // 29 of the 34 kinds have a row, so five stand at row 0. Adding a kind with a row means raising
  // this number.
  EXPECT_EQ(rows, 29u);
  // rows is also the total of all increments. If each slot from 1 to 29 holds exactly one, none is
  // left for a higher number, so this shows both no repeat and no gap.
  for (size_t r = 1; r <= rows; ++r) EXPECT_EQ(uses[r], 1) << "row " << r;
}

TEST(CommandReader, TransitionKindsReadAsNameOrSingleKeyMap) {
  EXPECT_EQ(read_as<Take>(R"({"cmd":"take","to":"s1","kind":"fade"})").kind, TransitionKind::fade);
  EXPECT_EQ(read_as<Take>(R"({"cmd":"take","to":"s1","kind":{"fade":null}})").kind, TransitionKind::fade);
  // An empty object passes as the content of a kind, as null does. An empty array or a number is
  // refused.
  EXPECT_EQ(read_as<Take>(R"({"cmd":"take","to":"s1","kind":{"stinger8":{}}})").kind, TransitionKind::stinger8);
  // Sends each kind by the name the library gives it and expects the same kind back, so the names
  // written and the names read cannot drift apart.
  for (size_t k = 0; k < transition_kind_count; ++k) {
    const auto kind = static_cast<TransitionKind>(k);
    // The raw string ends just after the opening quote of the kind, and the last piece closes both
    // the quote and the object.
    const std::string line = std::string(R"({"cmd":"tbar","to":"s1","p":0.5,"kind":")") + transition_kind_name(kind) + "\"}";
    EXPECT_EQ(read_as<Tbar>(line).kind, kind) << line;
  }
  EXPECT_STREQ(transition_kind_name(TransitionKind::cut), "cut");
  EXPECT_STREQ(transition_kind_name(TransitionKind::alpha_fade), "alpha_fade");
  const auto t = read_as<Take>(R"({"cmd":"take","to":"s2","kind":"stinger1","ms":1200,"stinger":"s9","cut_ms":400})");
  EXPECT_EQ(t.to, "s2");
  EXPECT_EQ(t.ms, 1200u);
  // The optional is compared with the text directly; an absent value would be unequal and fail
  // here.
  EXPECT_EQ(t.stinger, "s9");
  EXPECT_EQ(t.cut_ms, 400u);
}

// In this form an element's meaning is its place, so reordering a command's fields breaks senders
// even when the names stay the same.
TEST(CommandReader, PositionalFormReadsFieldsInDeclarationOrder) {
  // The order is id, x, y, width, height and preview. The sixth may be left out and becomes false.
  // Stopping after y is refused, since width has no default.
  const auto d = read_as<DisplayOpen>(R"(["display_open","d1",-10,20,640,360])");
  EXPECT_EQ(d.id, "d1");
  EXPECT_EQ(d.x, -10);
  EXPECT_EQ(d.y, 20);
  EXPECT_EQ(d.width, 640u);
  EXPECT_EQ(d.height, 360u);
  EXPECT_FALSE(d.preview);
  // encode and output are the fifth and sixth fields, each given as a nested list. The ten fields
  // after them take their defaults.
  const auto s = read_as<StartParams>(R"(["start","r","ff",25,1,["-c"],["out.ts"]])");
  EXPECT_EQ(s.encode, std::vector<std::string>{"-c"});
  EXPECT_TRUE(s.gpu);
  // The inner array is one part by position: src, rect, opacity. It ends there, so fit, stretch
  // and clip keep their defaults.
  const auto c = read_as<CompositeSet>(R"(["composite_set","c",[["s1",[0,0,1,1],0.5]]])");
  ASSERT_TRUE(c.parts && c.parts->size() == 1);
  EXPECT_EQ(c.parts->front().opacity, 0.5f);
  EXPECT_TRUE(c.parts->front().fit);
  // Optional fields past the end are absent, not required.
  const auto m = read_as<MonitorRelease>(R"(["monitor_release","portrait",3])");
  EXPECT_EQ(m.which, "portrait");
  EXPECT_EQ(m.index, 3u);
  EXPECT_FALSE(read_as<FeedLane>(R"(["feed_lane","x"])").lane.has_value());
}

// The shortest line of every command, in table order, and what it reads as.
TEST(CommandReader, EveryCommandReadsFromItsShortestLine) {
  // Sized by command_count, so a line too many does not compile, but a line too few would leave
  // null pointers at the end. A new command needs its line at its own index, because the loop and
  // the picks below go by position.
  const char* lines[command_count] = {
      R"({"cmd":"start","id":"r","ffmpeg":"f","fps_num":30,"fps_den":1})",
      R"({"cmd":"stop","id":"r"})",
      R"({"cmd":"texture_frame","id":"r","handle":"42"})",
      R"({"cmd":"source_open","id":"s1","ffmpeg":"f","input":["-i","a.mp4"],"max_width":1920,"max_height":1080})",
      R"({"cmd":"source_close","id":"s1"})",
      R"({"cmd":"source_halt","id":"s1"})",
      R"({"cmd":"previews","width":320,"height":180,"fps":10})",
      R"({"cmd":"switcher_start","fps_num":30,"fps_den":1})",
      R"({"cmd":"switcher_set"})",
      R"({"cmd":"take","to":"s1","kind":"cut"})",
      R"({"cmd":"tbar","to":"s1","kind":"fade","p":0.5})",
      R"({"cmd":"source_overlays"})",
      R"({"cmd":"fit_mode"})",
      R"({"cmd":"preview_overlay"})",
      R"({"cmd":"composite_set","id":"c1"})",
      R"({"cmd":"program_shot","path":"/tmp/shot.png"})",
      R"({"cmd":"overlay_texture","handle":"7"})",
      R"({"cmd":"feed_texture","lane":2,"handle":"9"})",
      R"({"cmd":"feed_lane","id":"g1"})",
      R"({"cmd":"ndi_program"})",
      R"({"cmd":"call_return"})",
      R"({"cmd":"squeeze"})",
      R"({"cmd":"decklink_program"})",
      R"({"cmd":"display_open","id":"d","x":0,"y":0,"width":1280,"height":720})",
      R"({"cmd":"display_close","id":"d"})",
      R"({"cmd":"source_alias","id":"a"})",
      R"({"cmd":"inspect"})",
      R"({"cmd":"monitor_textures"})",
      R"({"cmd":"thumb_textures"})",
      R"({"cmd":"thumb_release","index":1})",
      R"({"cmd":"monitor_release","index":11})",
      R"({"cmd":"portrait_set","spec":{}})",
      R"({"cmd":"portrait_monitor"})",
      R"({"cmd":"portrait_caption"})",
      R"({"cmd":"audio_devices"})",
      R"({"cmd":"gpu_probe","width":1920,"height":1080})",
      R"({"cmd":"wasapi_output"})",
      R"({"cmd":"capture_open","id":"c","device":"dev"})",
      R"({"cmd":"capture_close","id":"c"})",
      R"({"cmd":"plugin_scan"})",
      R"({"cmd":"plugin_open","slot":"a","path":"/p.clap","id":"com.x"})",
      R"({"cmd":"plugin_close","slot":"a"})",
      R"({"cmd":"plugin_editor","slot":"a"})",
      R"({"cmd":"plugin_save_state","slot":"a"})",
      R"({"cmd":"source_fx","id":"s1"})",
      R"({"cmd":"source_bg","id":"s1"})",
      R"({"cmd":"source_bg_mask","id":"s1","w":2,"h":2,"data":"AAAA"})",
      R"({"cmd":"quit"})",
      R"({"cmd":"monitor_size","which":"program"})",
  };
  // One index is checked three ways: the place in this list, the alternative in the Command
  // variant and the entry behind command_tag. They must be kept in the same order.
  for (size_t i = 0; i < command_count; ++i) {
    ReadResult r = read_command(lines[i]);
    // ASSERT, because the index check and the later picks dereference the command.
    ASSERT_TRUE(r.command.has_value()) << lines[i] << " -> " << r.reason;
    EXPECT_EQ(r.command->index(), i) << lines[i];
    // The quotes belong to the search: without them the tag source_bg would also be found in the
    // line for source_bg_mask.
    EXPECT_NE(std::string(lines[i]).find(std::string("\"") + command_tag(i) + "\""), std::string::npos);
  }
  // An index one past the last gives an empty string rather than a null pointer, so it can be
  // compared or printed.
  EXPECT_STREQ(command_tag(command_count), "");

  // Picks the commands whose defaults are checked below, by their index in lines: 7 is
  // switcher_start, 26 is inspect, 44 is source_fx. Inserting a command earlier shifts these
  // numbers. The array owns the results, so the references taken from it stay valid to the end of
  // the test.
  const Command c[] = {
      *read_command(lines[7]).command,  *read_command(lines[8]).command,  *read_command(lines[9]).command,
      *read_command(lines[26]).command, *read_command(lines[33]).command, *read_command(lines[35]).command,
      *read_command(lines[21]).command, *read_command(lines[44]).command, *read_command(lines[31]).command,
  };
  // The preview rate falls back to 15 and does not follow the 30 given as fps_num.
  EXPECT_EQ(std::get<SwitcherStart>(c[0]).monitor_fps, 15u);
  const auto& set = std::get<SwitcherSet>(c[1]);
  EXPECT_FALSE(set.program || set.preview || set.overlay);
  const auto& take = std::get<Take>(c[2]);
  EXPECT_EQ(take.kind, TransitionKind::cut);
  // An omitted duration reads as 0, and the stinger stays absent rather than becoming an empty
  // string.
  EXPECT_EQ(take.ms, 0u);
  EXPECT_FALSE(take.stinger.has_value());
  const auto& inspect = std::get<Inspect>(c[3]);
  EXPECT_TRUE(inspect.id.empty());
  EXPECT_FALSE(inspect.bars || inspect.feed);
  const auto& caption = std::get<PortraitCaption>(c[4]);
  EXPECT_EQ(caption.slot, 0);
  EXPECT_EQ(caption.dst, (std::array<float, 4>{0, 0, 0, 0}));
  const auto& probe = std::get<GpuProbe>(c[5]);
  // The probe has defaults that are not zero, 60 and 120, so leaving them out differs from sending
  // 0.
  EXPECT_EQ(probe.fps, 60u);
  EXPECT_EQ(probe.frames, 120u);
  const auto& squeeze = std::get<Squeeze>(c[6]);
  EXPECT_FALSE(squeeze.rect || squeeze.target);
  EXPECT_EQ(squeeze.start + squeeze.out + squeeze.ms, 0.0);
  const auto& fx = std::get<SourceFx>(c[7]);
  EXPECT_FALSE(fx.fx || fx.look);
  EXPECT_TRUE(fx.regions.empty());
  const auto& portrait = std::get<PortraitSet>(c[8]);
  // An empty spec is valid and gives empty lists and no blur. Only the spec member itself is
  // required.
  EXPECT_TRUE(portrait.spec.parts.empty() && portrait.spec.bars.empty() && !portrait.spec.blur);
}

}  // namespace
}  // namespace protocol
