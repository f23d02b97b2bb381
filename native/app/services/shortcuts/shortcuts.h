#pragma once
// The shortcut catalogue: the 23 operator actions, the chord each has by default or by the user's
// settings ("shortcuts"), the key names in both directions, matching a pressed chord, capturing one,
// and the edits the settings page makes (set, clear, conflict, reserved). A row's label is its
// action's (app/models/actions/rows.h) unless the shortcuts list words it its own way. The main window runs the
// actions through the action table, a shortcut's id being its action's (mainwindow/shortcuts.h); the
// settings page edits the chords; the portrait page shows them.
//
// Key names are the W3C KeyboardEvent.code values ("KeyJ", "Digit1", "Numpad5", "F5", "Space" ...).
// A key code here is the index Dear ImGui's io.KeysDown uses in this program: the window's SDL2
// backend fills it by scancode, so a code is an SDL scancode (0: no key).
//
//   keyCodeFromName / keyNameFromCode        name <-> code
//   isHotkeyDown (chord)                     pressed this frame, no repeat, exactly its Ctrl/Alt/Shift
//   captureHotkey ()                         the first named key pressed this frame, with the modifiers
//   shortcutActions / findShortcutAction     the table, in polling order
//   shortcutFor (bindings, id)               the chord bound, or the default
//   hotkeyFromJson / hotkeyToJson            the stored form
//   hotkeyLabel / keyLabel                   "Ctrl+Shift+M", "Space", "Not set"
//   sameHotkey, findShortcutConflict, clearShortcut, setShortcut, isReservedHotkey
//
// Interface thread only; the table is built once.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel::shortcuts {

struct Hotkey {
  std::string code;  // key name; empty: no chord
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
};

struct ShortcutAction {
  std::string id;
  std::string group;
  std::string label;
  std::string description;
  Hotkey defaultKey;
};

int keyCodeFromName(const std::string& name);
std::string keyNameFromCode(int code);
bool isHotkeyDown(const Hotkey& chord);
Hotkey captureHotkey();

const std::vector<ShortcutAction>& shortcutActions();
const ShortcutAction* findShortcutAction(const std::string& id);
Hotkey shortcutFor(const nlohmann::json& bindings, const std::string& id);
Hotkey hotkeyFromJson(const nlohmann::json& value);
nlohmann::json hotkeyToJson(const Hotkey& chord);
std::string hotkeyLabel(const Hotkey& chord);
std::string keyLabel(const std::string& name);
bool sameHotkey(const Hotkey& a, const Hotkey& b);
const ShortcutAction* findShortcutConflict(const nlohmann::json& bindings, const std::string& id, const Hotkey& chord);
nlohmann::json clearShortcut(const nlohmann::json& bindings, const std::string& id);
nlohmann::json setShortcut(const nlohmann::json& bindings, const std::string& id, const Hotkey& chord);
bool isReservedHotkey(const Hotkey& chord);

}  // namespace tavonel::shortcuts
