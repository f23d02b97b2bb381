// MIDI: the action catalogue, reading and labelling mappings, decoding and matching messages, the
// T-bar lever, Learn, and the devices' scan, queue and lamps over the fake backend.
#include <gtest/gtest.h>

#include <thread>

#include "app/platform/midi/actions.h"
#include "app/platform/midi/mappings.h"
#include "app/platform/midi/midi_devices.h"

using namespace tavonel::platform;
using nlohmann::json;

// Compares the whole table row by row, so a changed order, label or parameter fails as surely as a
// missing action.
TEST(MidiCatalogue, HasTheTwentyTwoActionsAndFindsOnlyExactIds) {
  const auto& rows = actionCatalogue();
  // Every action in its order: id, label, whether it follows a fader, and what its parameter names.
  const ActionInfo want[] = {{"cut", "Cut", false, ""},
                             {"take", "Take (transition)", false, ""},
                             {"preview", "Input to Preview", false, "input"},
                             {"cutDirect", "Cut input to Program", false, "input"},
                             {"transition", "Select transition", false, "transition"},
                             {"toggleKey", "Graphics slot on / off", false, "slot"},
                             {"clearGfx", "All graphics off", false, ""},
                             {"record", "Record on / off", false, ""},
                             {"stream", "Go Live on / off", false, ""},
                             {"captions", "Live captions on / off", false, ""},
                             {"punchIn", "Punch-in (zoom on a big moment)", false, ""},
                             {"markHighlight", "Mark a highlight", false, ""},
                             {"replayMarkIn", "Replay: Mark In", false, ""},
                             {"replayMarkOut", "Replay: Mark Out and save", false, ""},
                             {"dataNext", "Data graphics: next row", false, ""},
                             {"dataPrev", "Data graphics: previous row", false, ""},
                             {"slideNext", "Slides: next slide", false, ""},
                             {"slidePrev", "Slides: previous slide", false, ""},
                             {"muteChannel", "Mute / unmute a mixer channel", false, "channel"},
                             {"tbar", "T-bar", true, ""},
                             {"channelFader", "Mixer channel fader", true, "channel"},
                             {"masterFader", "Master fader", true, ""}};
  // Ends the test on a different size, because the loop below indexes both tables with one
  // counter.
  ASSERT_EQ(rows.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(rows[i].id, want[i].id);
    EXPECT_EQ(rows[i].label, want[i].label) << want[i].id;
    EXPECT_EQ(rows[i].continuous, want[i].continuous) << want[i].id;
    EXPECT_EQ(rows[i].parameter, want[i].parameter) << want[i].id;
    // Addresses are compared, not contents: the lookup has to return the catalogue's own row and
    // not a copy.
    EXPECT_EQ(findAction(want[i].id), &rows[i]);
  }
  // A second call gives the same object, so a pointer from findAction stays comparable with the
  // rows.
  EXPECT_EQ(&actionCatalogue(), &rows);
  EXPECT_EQ(findAction(""), nullptr);
  // The id is "cut"; "Cut" is its label, and the lookup minds the case.
  EXPECT_EQ(findAction("Cut"), nullptr);
}

// One list carries a case per entry: missing fields, numbers out of range, numbers as text, wrong
// types, unknown actions and an overlong name. Later checks use the index in the result, not in
// this list.
TEST(MidiMappings, AreReadWithClampsDefaultsAndLimits) {
  json list = json::array({
      {{"action", "take"}},
      {{"action", "cut"}, {"channel", 0}, {"number", 200}},
      {{"action", "cut"}, {"channel", 17}, {"number", -4}},
      {{"action", "cut"}, {"channel", "3"}, {"number", "61x"}},
      {{"action", "cut"}, {"channel", 2.5}, {"value", 5}, {"kind", "note"}},
      {{"action", "preview"}, {"value", 1.5}, {"kind", "sysex"}, {"channel", true}},
      {{"action", "fade"}},
      7,
      {{"action", 5}},
      {{"id", "x"}, {"action", "tbar"}, {"device", std::string(300, 'd')}, {"kind", "pitch"}},
  });
  const MidiSettings s = readMidiMappings({{"enabled", "no"}, {"mappings", list}});
  EXPECT_TRUE(s.enabled);  // a non-boolean counts as on
  // Ten entries go in and three are dropped: the unknown action "fade", the bare 7, and the action
  // that is no string. The tenth entry therefore ends up at index 6.
  ASSERT_EQ(s.mappings.size(), 7u);
  const MidiMapping& bare = s.mappings[0];
  EXPECT_EQ(bare.id, "m0");
  EXPECT_EQ(bare.device, "");
  EXPECT_EQ(bare.kind, "");
  EXPECT_EQ(bare.channel, 1);
  EXPECT_EQ(bare.number, 0);
  EXPECT_EQ(midiMappingLabel(bare), "Not set");
  EXPECT_EQ(s.mappings[1].id, "m1");
  // Channels are held to 1..16 and numbers to 0..127, so 0 becomes 1 and 200 becomes 127; the next
  // entry shows the other ends, 17 to 16 and -4 to 0.
  EXPECT_EQ(s.mappings[1].channel, 1);
  EXPECT_EQ(s.mappings[1].number, 127);
  EXPECT_EQ(s.mappings[2].channel, 16);
  EXPECT_EQ(s.mappings[2].number, 0);
  // Text is read as a number as far as its digits go: "3" gives 3 and "61x" gives 61.
  EXPECT_EQ(s.mappings[3].channel, 3);
  EXPECT_EQ(s.mappings[3].number, 61);
  EXPECT_EQ(s.mappings[4].channel, 3);  // 2.5 rounds away from zero
  // A numeric value is turned into text: the integer 5 without decimals, 1.5 with six of them.
  EXPECT_EQ(s.mappings[4].value, "5");
  EXPECT_EQ(s.mappings[5].value, "1.500000");
  // "sysex" is no kind a mapping can have, so the kind stays unset while the rest of the entry is
  // kept.
  EXPECT_EQ(s.mappings[5].kind, "");
  EXPECT_EQ(s.mappings[5].channel, 1);  // a boolean channel is no number
  EXPECT_EQ(s.mappings[6].id, "x");
  // The name of 300 characters is cut to 120.
  EXPECT_EQ(s.mappings[6].device.size(), 120u);
  EXPECT_FALSE(readMidiMappings({{"enabled", false}}).enabled);
  // Settings that are not an object at all read like empty ones, and so count as on.
  EXPECT_TRUE(readMidiMappings(json("text")).enabled);

  json many = json::array();
  for (int i = 0; i < 300; ++i) many.push_back({{"action", "cut"}, {"number", i % 128}});
  const MidiSettings big = readMidiMappings({{"mappings", many}});
  // Of 300 valid entries the first 256 are kept, hence m255 as the last id.
  ASSERT_EQ(big.mappings.size(), 256u);
  EXPECT_EQ(big.mappings.back().id, "m255");

  // What is written back is the mapping as it was read, not as it was typed: 2.5 has become
  // channel 3, the number 5 the text "5", and the missing fields carry their defaults.
  EXPECT_EQ(mappingToJson(s.mappings[4]),
            json({{"id", "m4"}, {"device", ""}, {"kind", "note"}, {"channel", 3}, {"number", 0},
                  {"action", "cut"}, {"value", "5"}}));
}

// The octave is number / 12 - 1 and the remainder picks the note: 60 gives C4, 0 gives C-1, 127 is
// 10 x 12 + 7 and gives G9, 37 is 3 x 12 + 1 and gives C#2. Pitch bend shows no number, as a
// channel has just one.
TEST(MidiMappings, LabelsNameTheControl) {
  struct Case {
    const char* kind;
    int channel, number;
    // The two escaped bytes are a middle dot in UTF-8. The space after them also ends the hex
    // escape, which would otherwise swallow the c of "ch" as a digit.
    const char* label;
  } cases[] = {
      {"note", 1, 60, "Note C4 (60) \xC2\xB7 ch 1"},  {"note", 1, 0, "Note C-1 (0) \xC2\xB7 ch 1"},
      {"note", 10, 127, "Note G9 (127) \xC2\xB7 ch 10"}, {"note", 2, 37, "Note C#2 (37) \xC2\xB7 ch 2"},
      {"cc", 16, 7, "CC 7 \xC2\xB7 ch 16"},          {"pitch", 3, 0, "Pitch bend \xC2\xB7 ch 3"},
      {"", 1, 0, "Not set"},
  };
  for (const Case& c : cases) {
    MidiMapping m;
    m.kind = c.kind;
    m.channel = c.channel;
    m.number = c.number;
    EXPECT_EQ(midiMappingLabel(m), c.label);
  }
}

// The channel is the low half of the status byte plus one, so 0xB3 is channel 4 and 0x8F channel
// 16. Pitch joins two 7-bit halves, the high one second: 0x40 x 128 + 0 = 8192, and 0x3F x 128 +
// 0x7F = 8191. These two, like the controller values 64 and 63, lie on either side of the middle,
// where "on" changes.
TEST(MidiMessages, DecodeNotesControllersAndPitch) {
  struct Case {
    uint8_t s, d1, d2;
    const char* kind;
    int channel, number;
    double value;
    bool on;
  } cases[] = {
      {0x90, 36, 100, "note", 1, 36, 100 / 127.0, true},
      {0x90, 36, 0, "note", 1, 36, 0, false},     // velocity 0 is a release
      {0x8F, 36, 64, "note", 16, 36, 0, false},   // note off counts as velocity 0
      {0xB3, 7, 64, "cc", 4, 7, 64 / 127.0, true},
      {0xB0, 7, 63, "cc", 1, 7, 63 / 127.0, false},
      {0xE0, 0x00, 0x40, "pitch", 1, 0, 8192 / 16383.0, true},
      {0xE5, 0x7F, 0x3F, "pitch", 6, 0, 8191 / 16383.0, false},
      {0xC0, 5, 0, "", 1, 0, 0, false},           // program change: nothing a mapping names
      {0xF8, 0, 0, "", 9, 0, 0, false},
  };
  for (const Case& c : cases) {
    // For a message of no use to mappings the kind is empty, but the channel is still worked out:
    // 0xF8 gives 8 + 1 = 9.
    const MidiEvent e = decodeMidiMessage(c.s, c.d1, c.d2);
    EXPECT_EQ(e.kind, c.kind) << int(c.s);
    EXPECT_EQ(e.channel, c.channel) << int(c.s);
    EXPECT_EQ(e.number, c.number) << int(c.s);
    EXPECT_DOUBLE_EQ(e.value, c.value) << int(c.s);
    EXPECT_EQ(e.on, c.on) << int(c.s);
  }
}

namespace {

// Goes through the real reader, so the entries get the same defaults as stored settings; one
// without a device gets an empty name, which matches every device.
MidiSettings settingsOf(json mappings) { return readMidiMappings({{"mappings", std::move(mappings)}}); }

}  // namespace

TEST(MidiMatching, ButtonsFireOnPressFadersOnEveryMessage) {
  // One matcher serves the whole test. It remembers whether a control was on, so the order of the
  // messages below matters.
  MidiMatcher matcher;
  const MidiSettings s = settingsOf(json::array({
      {{"id", "take"}, {"kind", "note"}, {"channel", 1}, {"number", 36}, {"action", "take"}},
      {{"id", "knob"}, {"kind", "cc"}, {"channel", 1}, {"number", 20}, {"action", "take"}},
      {{"id", "master"}, {"kind", "cc"}, {"channel", 1}, {"number", 7}, {"action", "masterFader"}},
      {{"id", "pad"}, {"kind", "note"}, {"channel", 1}, {"number", 40}, {"action", "preview"}, {"value", "2"},
       {"device", "Pad A"}},
      {{"id", "also"}, {"kind", "note"}, {"channel", 1}, {"number", 36}, {"action", "cut"}},
  }));
  auto m = matchMidiMessage(matcher, s, 0x90, 36, 100, "Any");
  ASSERT_EQ(m.size(), 2u);  // several mappings of one control all fire, in order
  EXPECT_EQ(m[0].action, "take");
  // A button's amount is a plain 1, not the velocity of 100 / 127.
  EXPECT_EQ(m[0].amount, 1);
  EXPECT_EQ(m[1].mappingId, "also");
  // Letting go of the same note fires nothing.
  EXPECT_TRUE(matchMidiMessage(matcher, s, 0x80, 36, 0, "Any").empty());
  EXPECT_TRUE(matchMidiMessage(matcher, s, 0x91, 36, 100, "Any").empty());  // channel 2

  std::vector<int> fired;
  // A controller on a button action fires only when it goes from off to on: 10 is off, 80 fires,
  // 90 is still on, 20 switches off, and 100 fires again.
  for (int v : {10, 80, 90, 20, 100}) {
    if (!matchMidiMessage(matcher, s, 0xB0, 20, static_cast<uint8_t>(v), "Any").empty()) fired.push_back(v);
  }
  EXPECT_EQ(fired, (std::vector<int>{80, 100}));

  auto up = matchMidiMessage(matcher, s, 0xB0, 7, 127, "Any");
  ASSERT_EQ(up.size(), 1u);
  EXPECT_DOUBLE_EQ(up[0].amount, 1.0);
  // The fader action also gets the 0, which a button action would take for a release; without it a
  // fader could not reach the bottom.
  auto down = matchMidiMessage(matcher, s, 0xB0, 7, 0, "Any");
  ASSERT_EQ(down.size(), 1u);
  EXPECT_DOUBLE_EQ(down[0].amount, 0.0);

  // This mapping names a device, so the same note from another one is ignored.
  EXPECT_TRUE(matchMidiMessage(matcher, s, 0x90, 40, 100, "Pad B").empty());
  auto pad = matchMidiMessage(matcher, s, 0x90, 40, 100, "Pad A");
  ASSERT_EQ(pad.size(), 1u);
  EXPECT_EQ(pad[0].value, "2");

  // A copy with the switch off; the message is the one that fired two mappings at the top.
  MidiSettings off = s;
  off.enabled = false;
  EXPECT_TRUE(matchMidiMessage(matcher, off, 0x90, 36, 100, "Any").empty());
}

TEST(MidiMatching, TheLeverMovesTheTbarFromTheEndItRestsAt) {
  // The follower keeps the rest end between calls, so each step depends on the ones before it.
  TbarFollower f;
  // The first reading only tells where the lever stands, here at 1.0, so no transition starts by
  // itself.
  TbarSteps st = followTbar(f, 1.0);  // primes
  EXPECT_FALSE(st.start || st.move || st.end);
  st = followTbar(f, 0.99);  // within 0.02 of the rest end
  EXPECT_FALSE(st.start || st.move || st.end);
  // Leaving the rest end starts and moves in one step. The position is the distance from that end,
  // 1.0 - 0.8 = 0.2, and not the lever's own value.
  st = followTbar(f, 0.8);
  EXPECT_TRUE(st.start);
  EXPECT_TRUE(st.move);
  EXPECT_FALSE(st.end);
  EXPECT_NEAR(st.position, 0.2, 1e-9);
  // 0.001 is not quite 0 but already counts as the far end, since a real lever may stop just
  // short; the position stays at the true 0.999.
  st = followTbar(f, 0.001);
  EXPECT_FALSE(st.start);
  EXPECT_TRUE(st.move);
  EXPECT_TRUE(st.end);
  EXPECT_NEAR(st.position, 0.999, 1e-9);
  // Resting at the bottom now: the next pull starts from 0.
  st = followTbar(f, 0.3);
  // Coming from 0, the position equals the lever's value: 0.3.
  EXPECT_TRUE(st.start);
  EXPECT_NEAR(st.position, 0.3, 1e-9);
}

// Learn changes the settings in place and returns true once learning is over; false means it goes
// on waiting for a usable message.
TEST(MidiLearn, TakesTheFirstPressedControlAndTurnsALeverIntoTheTbar) {
  json settings = {{"midi", {{"mappings", json::array({{{"id", "a"}, {"action", "take"}},
                                                       {{"id", "b"}, {"action", "masterFader"}},
                                                       {{"id", "c"}, {"action", "cut"}}})}}}};
  std::vector<std::string> log;
  // None of these three can be learned: a note off, a note on with velocity 0, which is a release
  // as well, and a program change. They leave no log line either.
  EXPECT_FALSE(learnMidiControl(settings, "c", {"Pad", 0x80, 40, 0}, log));
  EXPECT_FALSE(learnMidiControl(settings, "c", {"Pad", 0x92, 40, 0}, log));
  EXPECT_FALSE(learnMidiControl(settings, "c", {"Pad", 0xC0, 1, 0}, log));
  EXPECT_TRUE(log.empty());
  // 0x92 is channel 3, and note 40 is 3 x 12 + 4, so the log calls it E2.
  EXPECT_TRUE(learnMidiControl(settings, "c", {"Pad", 0x92, 40, 90}, log));
  const json& c = settings["midi"]["mappings"][2];
  EXPECT_EQ(c["kind"], "note");
  EXPECT_EQ(c["channel"], 3);
  EXPECT_EQ(c["number"], 40);
  EXPECT_EQ(c["device"], "Pad");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "MIDI: learned Note E2 (40) \xC2\xB7 ch 3 from Pad");

  // A pitch lever gives positions and not presses, so the button action "take" is replaced by the
  // T-bar.
  EXPECT_TRUE(learnMidiControl(settings, "a", {"Wheel", 0xE0, 0, 64}, log));
  EXPECT_EQ(settings["midi"]["mappings"][0]["action"], "tbar");
  // The master fader already follows a position and keeps its action with the same lever.
  EXPECT_TRUE(learnMidiControl(settings, "b", {"Wheel", 0xE0, 0, 64}, log));
  EXPECT_EQ(settings["midi"]["mappings"][1]["action"], "masterFader");
  // An id no mapping has ends learning all the same (true), changing nothing.
  const json before = settings;
  EXPECT_TRUE(learnMidiControl(settings, "gone", {"Pad", 0xB0, 1, 1}, log));
  EXPECT_EQ(settings, before);
}

TEST(MidiDevices, ScanAtMostEveryTwoSecondsAndReopenOnAChangedList) {
  auto backend = std::make_unique<FakeMidiBackend>();
  // Taken before the move. Moving the unique_ptr leaves the object where it is, so the reference
  // holds for as long as devices lives.
  FakeMidiBackend& fake = *backend;
  fake.inputs = {"Pad"};
  fake.outputList = {{"Pad", false}, {"Soft synth", true}};
  MidiDevices devices(std::move(backend));
  // The last scan starts out at -10, so a first poll at 0 scans at once.
  devices.poll(0.0, true);
  EXPECT_EQ(devices.inputNames(), std::vector<std::string>{"Pad"});
  EXPECT_EQ(fake.inputOpens, 1);
  fake.inputs = {"Pad", "Faders"};
  // Only 1.5 s after the scan at 0: the new controller is not noticed yet.
  devices.poll(1.5, true);
  EXPECT_EQ(fake.inputOpens, 1);
  devices.poll(2.0, true);  // the second controller: everything opens again
  EXPECT_EQ(devices.inputNames(), (std::vector<std::string>{"Pad", "Faders"}));
  // One open from the first scan and two from the second, as the pad is closed and opened again
  // with the faders.
  EXPECT_EQ(fake.inputOpens, 3);
  devices.poll(4.5, true);  // same list: nothing reopens
  EXPECT_EQ(fake.inputOpens, 3);

  EXPECT_TRUE(devices.sendShort("Pad", 0x90, 36, 127));
  // It is in the list of outputs, but marked as a synthesizer and therefore never opened.
  EXPECT_FALSE(devices.sendShort("Soft synth", 0x90, 36, 127));
  EXPECT_FALSE(devices.sendShort("Faders", 0x90, 36, 127));  // no output of that name
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.sent[0].device, "Pad");

  devices.poll(5.0, false);
  EXPECT_TRUE(devices.inputNames().empty());
  EXPECT_EQ(fake.openInputCount(), 0u);
  devices.poll(5.5, true);  // less than 2 s after the last scan
  EXPECT_TRUE(devices.inputNames().empty());
  // 6.5 - 4.5 is the full 2 s, so switching off at 5.0 did not count as a scan. The inputs open
  // again although the list of names is the same as before.
  devices.poll(6.5, true);
  EXPECT_EQ(devices.inputNames().size(), 2u);
}

TEST(MidiDevices, AFloodBetweenTwoFramesKeepsTheFirst4096InOrder) {
  auto backend = std::make_unique<FakeMidiBackend>();
  FakeMidiBackend& fake = *backend;
  fake.inputs = {"Pad"};
  MidiDevices devices(std::move(backend));
  devices.poll(0, true);
  // Delivered from another thread, as the sequencer does.
  std::thread sender([&] {
    // The counter is spread over both data bytes, low 7 bits first. 9999 / 128 is 78, so it fits,
    // and each message shows its own number.
    for (int i = 0; i < 10000; ++i) fake.emit("Pad", 0xB0, static_cast<uint8_t>(i % 128), static_cast<uint8_t>(i / 128));
  });
  // All 10,000 are delivered before the first take, so nothing drains the queue in between.
  sender.join();
  const auto got = devices.takeMessages();
  ASSERT_EQ(got.size(), MidiDevices::kQueueLimit);
  // The kept messages must be 0 to 4095 without a gap, the last being 31 x 128 + 127; had the
  // queue dropped the oldest instead, the first would already differ.
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].data1, i % 128);
    ASSERT_EQ(got[i].data2, (i / 128) & 0x7F);
  }
  EXPECT_TRUE(devices.takeMessages().empty());
  // The emptied queue accepts messages again. 200 loses its top bit and becomes 72, 255 becomes
  // 127.
  fake.emit("Pad", 0x90, 200, 255);  // data bytes keep 7 bits
  const auto masked = devices.takeMessages();
  ASSERT_EQ(masked.size(), 1u);
  EXPECT_EQ(masked[0].data1, 200 & 0x7F);
  EXPECT_EQ(masked[0].data2, 0x7F);
}

TEST(MidiDevices, AlsaNamesLoseTheirClientAndPortNumbers) {
  // Only the last " 24:0" goes; the 1 of "MIDI 1" belongs to the name.
  EXPECT_EQ(stableMidiName("Pad:Pad MIDI 1 24:0"), "Pad:Pad MIDI 1");
  EXPECT_EQ(stableMidiName("nanoKONTROL2:nanoKONTROL2 MIDI 1 128:10"), "nanoKONTROL2:nanoKONTROL2 MIDI 1");
  EXPECT_EQ(stableMidiName("Pad"), "Pad");
  // With no digits after the colon this is not a client and port pair, so the name stays whole.
  EXPECT_EQ(stableMidiName("Studio 2:"), "Studio 2:");
  EXPECT_EQ(stableMidiName("Deck A:1"), "Deck A:1");  // a name ending in a digit pair without the colon form stays
}
