// The shortcut catalogue: key names both ways, labels, the table and its defaults, the stored form and
// its edits, and reserved chords.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <nlohmann/json.hpp>

#include "app/services/shortcuts/shortcuts.h"

using namespace tavonel::shortcuts;
using nlohmann::json;

namespace {

// Each row goes from name to code, from code to name and from name to label, so a mapping that
// works in one direction but not the other fails here. The codes are SDL scancodes, which stand
// for key positions: KeyJ stays the same physical key on a layout that prints another letter
// there.
TEST(Shortcuts, KeyNamesMapToKeysAndBackAndLabelAsTheOperatorReadsThem) {
  struct Row {
    const char* name;
    int code;
    const char* label;
  } rows[] = {
      {"KeyJ", SDL_SCANCODE_J, "J"},          {"Digit0", SDL_SCANCODE_0, "0"},
      {"Digit7", SDL_SCANCODE_7, "7"},        {"Numpad5", SDL_SCANCODE_KP_5, "Num 5"},
      {"F1", SDL_SCANCODE_F1, "F1"},          {"F13", SDL_SCANCODE_F13, "F13"},
      {"F24", SDL_SCANCODE_F24, "F24"},       {"Space", SDL_SCANCODE_SPACE, "Space"},
      {"Enter", SDL_SCANCODE_RETURN, "Enter"}, {"NumpadEnter", SDL_SCANCODE_KP_ENTER, "Num Enter"},
      {"Escape", SDL_SCANCODE_ESCAPE, "Esc"}, {"ArrowRight", SDL_SCANCODE_RIGHT, "\xE2\x86\x92"},
      {"Quote", SDL_SCANCODE_APOSTROPHE, "'"}, {"Backquote", SDL_SCANCODE_GRAVE, "`"},
      {"BracketLeft", SDL_SCANCODE_LEFTBRACKET, "["}, {"NumpadAdd", SDL_SCANCODE_KP_PLUS, "Num Add"},
      {"PageDown", SDL_SCANCODE_PAGEDOWN, "PageDown"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(keyCodeFromName(r.name), r.code);
    // The functions return std::string, so these compare text, although the rows hold plain char
    // pointers.
    EXPECT_EQ(keyNameFromCode(r.code), r.name);
    EXPECT_EQ(keyLabel(r.name), r.label);
  }
  // Names are case-sensitive (Keyj), take exactly one letter (KeyAB), and the function keys run
  // from F1 to F24, so F0 and F25 lie just outside. Modifier keys give 0 like any unknown name,
  // because a chord carries its modifiers as flags and not as its key.
  for (const char* none : {"", "Keyj", "KeyAB", "F0", "F25", "Fx", "NumpadEqual", "Digit", "Shift", "ControlLeft"})
    EXPECT_EQ(keyCodeFromName(none), 0) << none;
  // The reverse direction leaves modifiers nameless too. As a capture takes the first named key, a
  // Ctrl held down must not count as the key of the chord.
  EXPECT_EQ(keyNameFromCode(SDL_SCANCODE_LCTRL), "");
  EXPECT_EQ(keyLabel("NumpadEqual"), "Num Equal") << "a code that names no key still has a label";

  EXPECT_EQ(hotkeyLabel({}), "Not set");
  // Braces fill Hotkey in member order (code, ctrl, alt, shift), so true, false, true means Ctrl
  // and Shift without Alt.
  EXPECT_EQ(hotkeyLabel({"KeyM", true, false, true}), "Ctrl+Shift+M");
  EXPECT_EQ(hotkeyLabel({"ArrowRight", true, true, false}), "Ctrl+Alt+\xE2\x86\x92");
  EXPECT_EQ(hotkeyLabel({"Space"}), "Space");
}

// Pins the whole table, wording and order included. Labels can come from the shared action rows,
// so a change to an action's label may have to be repeated here.
TEST(Shortcuts, TheTableHasTheTwentyThreeActionsWithTheirDefaults) {
  const auto& t = shortcutActions();
  // Every action in polling order: id, group, label, description, and its default chord as the
  // settings page shows it ("Not set" for none).
  struct Row {
    const char *id, *group, *label, *description, *chord;
  };
  // Characters outside ASCII are written as UTF-8 escapes, so the comparison does not depend on
  // how the compiler reads the source file's encoding.
  const Row rows[] = {
      {"take", "Switcher", "Quick Play (TAKE)", "Transition Preview \xE2\x86\x92 Program with the selected effect",
       "Space"},
      {"cut", "Switcher", "Cut", "Hard cut Preview \xE2\x86\x92 Program", "Enter"},
      {"fxFade", "Switcher", "Take with Fade", "Select Fade and take", "Not set"},
      {"fxWipe", "Switcher", "Take with Wipe", "Select Wipe and take", "Not set"},
      {"stream", "On air", "Go Live / Stop", "Start or stop streaming", "Not set"},
      {"record", "On air", "Record / Stop", "Start or stop recording", "Not set"},
      {"punchIn", "On air", "Punch-in (zoom on a big moment)",
       "A short zoom into the picture (Portrait & captions \xE2\x86\x92 Punch-in)", "Ctrl+Shift+J"},
      {"markHighlight", "On air", "Mark a highlight",
       "Mark this moment in the recording; turn it into a portrait clip later (File \xE2\x86\x92 Highlights)",
       "Ctrl+Shift+M"},
      {"captions", "On air", "Live captions on / off",
       "Turn the live captions on or off (Portrait & captions \xE2\x86\x92 Live captions)", "Ctrl+Shift+K"},
      {"replayMarkIn", "Instant replay", "Mark replay in",
       "Mark the beginning of a replay clip on the selected buffered input", "Ctrl+Shift+I"},
      {"replayMarkOut", "Instant replay", "Mark replay out and save",
       "Save a replay clip from the selected input buffer", "Ctrl+Shift+O"},
      {"screenshot", "On air", "Screenshot Program", "Save the Program picture as PNG to Pictures \xE2\x80\xBA Tavonel",
       "Ctrl+Shift+P"},
      {"bibleDock", "Bible", "Show / hide Bible Show", "Toggle the Bible Show panel from the title bar", "Ctrl+B"},
      {"slideNext", "Slides", "Next slide", "Next slide on the Slides input on Program (or Preview)",
       "Ctrl+Alt+\xE2\x86\x92"},
      {"slidePrev", "Slides", "Previous slide", "Previous slide on the Slides input on Program (or Preview)",
       "Ctrl+Alt+\xE2\x86\x90"},
      {"dataNext", "Graphics", "Next data row",
       "Show the next row of the data source on the data-driven graphics on air", "Ctrl+PageDown"},
      {"dataPrev", "Graphics", "Previous data row",
       "Show the previous row of the data source on the data-driven graphics on air", "Ctrl+PageUp"},
      {"clearGfx", "Graphics", "All graphics off air", "Take every graphic off Program", "Not set"},
      {"openSettings", "Windows", "Open Settings", "", "Not set"},
      {"openAddInput", "Windows", "Add Input", "", "Not set"},
      {"openGraphics", "Windows", "Graphics editor", "", "Not set"},
      {"openOutputs", "Windows", "Outputs", "Open the screen outputs panel", "Not set"},
      {"openPortrait", "Windows", "Portrait & captions", "Open the Portrait (9:16) and Live captions settings",
       "Not set"}};
  // This must be ASSERT and not EXPECT: with a shorter table the loop below would index past the
  // end of t.
  ASSERT_EQ(t.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(t[i].id, rows[i].id);
    EXPECT_EQ(t[i].group, rows[i].group) << rows[i].id;
    EXPECT_EQ(t[i].label, rows[i].label) << rows[i].id;
    EXPECT_EQ(t[i].description, rows[i].description) << rows[i].id;
    // Comparing the label text covers key and modifiers in one check and prints a readable
    // difference.
    EXPECT_EQ(hotkeyLabel(t[i].defaultKey), rows[i].chord) << rows[i].id;
    // Pointer equality shows that the lookup hands out the table's own row and not a copy. It also
    // catches a duplicated id, since one returned pointer cannot match two rows.
    EXPECT_EQ(findShortcutAction(rows[i].id), &t[i]);
  }
  // An empty object means the operator has changed nothing, so each answer must be the table's
  // default.
  EXPECT_EQ(hotkeyLabel(shortcutFor(json::object(), "take")), "Space");
  EXPECT_EQ(hotkeyLabel(shortcutFor(json::object(), "cut")), "Enter");
  EXPECT_EQ(hotkeyLabel(shortcutFor(json::object(), "markHighlight")), "Ctrl+Shift+M");
  EXPECT_EQ(hotkeyLabel(shortcutFor(json::object(), "slidePrev")), "Ctrl+Alt+\xE2\x86\x90");
  EXPECT_EQ(hotkeyLabel(shortcutFor(json::object(), "dataNext")), "Ctrl+PageDown");
  EXPECT_EQ(hotkeyLabel(shortcutFor(json::object(), "stream")), "Not set");
  // An unknown id gives null from the lookup but an empty chord from shortcutFor, so only the
  // first needs a null check before use.
  EXPECT_EQ(findShortcutAction("nope"), nullptr);
  EXPECT_EQ(shortcutFor(json::object(), "nope").code, "");
}

// Three outcomes are told apart. An object with a string code gives a chord; a member present in
// another form means no chord; an absent member means the default. None of the malformed values
// may throw.
TEST(Shortcuts, StoredTablesOfWrongTypesAndUnknownActionsLoadWhatTheyCan) {
  const json stored = json::parse(R"({
    "take": {"code": "Space", "ctrl": true, "alt": "yes", "shift": 1},
    "cut": null,
    "fxFade": {"code": "KeyF", "shift": true},
    "record": 42,
    "stream": {"code": 5},
    "punchIn": "KeyJ",
    "noSuchAction": {"code": "KeyQ"}
  })");
  EXPECT_EQ(hotkeyLabel(shortcutFor(stored, "take")), "Ctrl+Space") << "only the boolean true sets a modifier";
  // The default of cut is Enter, so "Not set" proves that a stored null overrides the default. The
  // punchIn check below does the same for a value that is not an object, while record and stream
  // have no default to override.
  EXPECT_EQ(hotkeyLabel(shortcutFor(stored, "cut")), "Not set");
  EXPECT_EQ(hotkeyLabel(shortcutFor(stored, "fxFade")), "Shift+F");
  EXPECT_EQ(hotkeyLabel(shortcutFor(stored, "record")), "Not set");
  EXPECT_EQ(hotkeyLabel(shortcutFor(stored, "stream")), "Not set");
  EXPECT_EQ(hotkeyLabel(shortcutFor(stored, "punchIn")), "Not set");
  EXPECT_EQ(hotkeyLabel(shortcutFor(stored, "markHighlight")), "Ctrl+Shift+M") << "no member: the default";
  EXPECT_EQ(hotkeyLabel(shortcutFor(json::array({1, 2}), "take")), "Space") << "not an object: every default";
  EXPECT_EQ(hotkeyLabel(shortcutFor(json("text"), "captions")), "Ctrl+Shift+K");
  // An edit keeps the unknown member and every other member as they were.
  const json edited = setShortcut(stored, "cut", {"KeyC"});
  // Both objects are const, and nlohmann's const operator[] requires the key to exist. A member
  // lost by the edit would therefore break that precondition instead of comparing as null.
  EXPECT_EQ(edited["noSuchAction"], stored["noSuchAction"]);
  EXPECT_EQ(edited["record"], 42);
}

// Each edit returns new bindings, so the result has to be assigned back to b. The steps build on
// one another: the conflict checks near the end rely on take being back at its default and cut
// being cleared.
TEST(Shortcuts, SetClearConflictAndReservedChords) {
  json b = json::object();
  // Setting take to its default removes the member; another chord stores all four members.
  b = setShortcut(b, "take", {"Space", true, false, false});
  EXPECT_EQ(b["take"], json::parse(R"({"code":"Space","ctrl":true,"alt":false,"shift":false})"));
  b = setShortcut(b, "take", {"Space"});
  EXPECT_FALSE(b.contains("take"));
  // Clearing cut stores null: Enter then runs nothing and the label says so.
  const json before = b;
  b = clearShortcut(b, "cut");
  EXPECT_TRUE(b["cut"].is_null());
  EXPECT_EQ(before, json::object()) << "the argument is left alone";
  EXPECT_EQ(hotkeyLabel(shortcutFor(b, "cut")), "Not set");
  // Bindings that are not an object, here the number 3, give way to a new object holding just the
  // edit.
  EXPECT_EQ(clearShortcut(json(3), "take"), json::parse(R"({"take":null})"));
  // Space for cut while take has it: take is the conflict; none for an empty chord or a free one.
  const ShortcutAction* c = findShortcutConflict(b, "cut", {"Space"});
  // ASSERT guards the dereference below. By now b has no member for take, so this conflict is
  // found against its default Space: the search compares the chords in force, not just the stored
  // ones.
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->label, "Quick Play (TAKE)");
  EXPECT_EQ(findShortcutConflict(b, "take", {"Space"}), nullptr) << "its own chord is no conflict";
  EXPECT_EQ(findShortcutConflict(b, "cut", {}), nullptr);
  // Enter is still the default of cut in the table, yet the stored null takes it out of the
  // comparison and frees the chord for fxFade.
  EXPECT_EQ(findShortcutConflict(b, "fxFade", {"Enter"}), nullptr) << "cut no longer holds Enter";
  // An empty chord equals nothing, not even another empty one, so two actions without a chord do
  // not count as sharing one. Modifiers are part of the identity: Ctrl+A is not A.
  EXPECT_FALSE(sameHotkey({}, {}));
  EXPECT_FALSE(sameHotkey({"KeyA", true}, {"KeyA"}));

  // KeyL is reserved with Ctrl and Shift together, with or without Alt, while Ctrl+L stays free.
  // Adding Ctrl does not free F12. F13 and F24 show that the upper function keys can be bound.
  struct Row {
    Hotkey chord;
    bool reserved;
  } rows[] = {
      {{"Escape"}, true},       {{"Tab", false, false, true}, true}, {{"KeyL", true, false, true}, true},
      {{"KeyL", true, true, true}, true}, {{"KeyL", true}, false},   {{"F5"}, true},
      {{"F12", true}, true},    {{"F13"}, false},                    {{"F24"}, false},
      {{"Space"}, false},
  };
  for (const Row& r : rows) EXPECT_EQ(isReservedHotkey(r.chord), r.reserved) << hotkeyLabel(r.chord);
}

}  // namespace
