/*
 * Turns key presses into stored hotkeys and back, and works out which hotkey an action currently
 * has. A hotkey carries its key as a name; the name becomes an SDL scancode only when ImGui's key
 * state is polled, and a label only for display. User choices live in a JSON object of bindings
 * laid over the defaults in the action table, and shortcutFor joins the two, so conflict checks
 * see defaults and overrides alike. The editing functions return a changed copy of the bindings,
 * which the caller has to keep. Polling needs a current ImGui context; the tables are built on
 * first use and then stay unchanged.
 */
#include "app/services/shortcuts/shortcuts.h"

#include <SDL_scancode.h>
#include <imgui.h>

#include <cctype>
#include <cstdlib>

#include "app/models/actions/rows.h"

namespace tavonel::shortcuts {

namespace {

// Pairs a stored key name with its SDL scancode. The name is a bare pointer, which is enough
// because the table is filled from string literals that live as long as the program.
struct NamedKey {
  const char* name;
  int code;
};

// Every key with a name, in Dear ImGui's key order (the order a capture tries them in): the editing
// keys, the digit row, the letters, the function keys, the punctuation, the keypad.
const std::vector<NamedKey>& namedKeys() {
  // Built once, on the first call, so references and iterators into it stay valid afterwards.
  static const std::vector<NamedKey> keys = [] {
    std::vector<NamedKey> k = {
        {"Tab", SDL_SCANCODE_TAB},         {"ArrowLeft", SDL_SCANCODE_LEFT},   {"ArrowRight", SDL_SCANCODE_RIGHT},
        {"ArrowUp", SDL_SCANCODE_UP},      {"ArrowDown", SDL_SCANCODE_DOWN},   {"PageUp", SDL_SCANCODE_PAGEUP},
        {"PageDown", SDL_SCANCODE_PAGEDOWN}, {"Home", SDL_SCANCODE_HOME},      {"End", SDL_SCANCODE_END},
        {"Insert", SDL_SCANCODE_INSERT},   {"Delete", SDL_SCANCODE_DELETE},    {"Backspace", SDL_SCANCODE_BACKSPACE},
        {"Space", SDL_SCANCODE_SPACE},     {"Enter", SDL_SCANCODE_RETURN},     {"Escape", SDL_SCANCODE_ESCAPE},
    };
    static const char* const digits[] = {"Digit0", "Digit1", "Digit2", "Digit3", "Digit4",
                                         "Digit5", "Digit6", "Digit7", "Digit8", "Digit9"};
    // SDL numbers the digit row 1 to 9 and then 0, so zero is added by itself and the loop offsets
    // from SDL_SCANCODE_1: d = 5 gives SDL_SCANCODE_1 + 4.
    k.push_back({digits[0], SDL_SCANCODE_0});
    for (int d = 1; d <= 9; ++d) k.push_back({digits[d], SDL_SCANCODE_1 + d - 1});
    static const char* const letters[] = {"KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI",
                                          "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR",
                                          "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
    for (int l = 0; l < 26; ++l) k.push_back({letters[l], SDL_SCANCODE_A + l});
    static const char* const fkeys[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                        "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                        "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
    // SDL's codes for F1 to F12 and for F13 to F24 are two separate runs, so the second dozen is
    // added by its own loop at the end.
    for (int f = 0; f < 12; ++f) k.push_back({fkeys[f], SDL_SCANCODE_F1 + f});
    const std::vector<NamedKey> rest = {
        {"Quote", SDL_SCANCODE_APOSTROPHE},      {"Comma", SDL_SCANCODE_COMMA},
        {"Minus", SDL_SCANCODE_MINUS},           {"Period", SDL_SCANCODE_PERIOD},
        {"Slash", SDL_SCANCODE_SLASH},           {"Semicolon", SDL_SCANCODE_SEMICOLON},
        {"Equal", SDL_SCANCODE_EQUALS},          {"BracketLeft", SDL_SCANCODE_LEFTBRACKET},
        {"Backslash", SDL_SCANCODE_BACKSLASH},   {"BracketRight", SDL_SCANCODE_RIGHTBRACKET},
        {"Backquote", SDL_SCANCODE_GRAVE},
    };
    k.insert(k.end(), rest.begin(), rest.end());
    static const char* const pad[] = {"Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4",
                                      "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9"};
    // The keypad has the same layout as the digit row, with its zero after the nine.
    k.push_back({pad[0], SDL_SCANCODE_KP_0});
    for (int d = 1; d <= 9; ++d) k.push_back({pad[d], SDL_SCANCODE_KP_1 + d - 1});
    const std::vector<NamedKey> keypad = {
        {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD},    {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE},
        {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY}, {"NumpadSubtract", SDL_SCANCODE_KP_MINUS},
        {"NumpadAdd", SDL_SCANCODE_KP_PLUS},          {"NumpadEnter", SDL_SCANCODE_KP_ENTER},
    };
    k.insert(k.end(), keypad.begin(), keypad.end());
    for (int f = 12; f < 24; ++f) k.push_back({fkeys[f], SDL_SCANCODE_F13 + f - 12});
    return k;
  }();
  return keys;
}

// The 32 keys named by a word rather than a letter, digit or number.
bool isWordKey(const std::string& name) {
  // These tests look at the shape only: "Key?" is turned away here although no such key exists.
  if (name.size() == 4 && name.rfind("Key", 0) == 0) return false;
  if (name.size() == 6 && name.rfind("Digit", 0) == 0) return false;
  if (name.size() == 7 && name.rfind("Numpad", 0) == 0 && std::isdigit(static_cast<unsigned char>(name[6])))
    return false;
  if (name.size() >= 2 && name[0] == 'F' && std::isdigit(static_cast<unsigned char>(name[1]))) return false;
  return true;
}

// The number of "F" followed by decimal digits only; 0 for anything else.
int functionKeyNumber(const std::string& code) {
  // At most three digits get through, so atoi cannot overflow. The number itself is not limited to
  // real keys: "F99" gives 99, and callers check the range they need.
  if (code.size() < 2 || code[0] != 'F' || code.size() > 4) return 0;
  for (size_t i = 1; i < code.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(code[i]))) return 0;
  return std::atoi(code.c_str() + 1);
}

// The flags run ctrl, alt, shift, so chord("KeyJ", true, false, true) is Ctrl+Shift+J.
Hotkey chord(const char* code, bool ctrl = false, bool alt = false, bool shift = false) {
  return Hotkey{code, ctrl, alt, shift};
}

// Taken from ImGui's own array, so the bound in pressed follows the library's size.
constexpr int kKeyCount = static_cast<int>(sizeof(ImGuiIO::KeysDown) / sizeof(bool));

// Code 0 stands for "no key" and is refused along with codes past ImGui's array. The false turns
// off auto-repeat, so holding a key triggers once.
bool pressed(int code) { return code > 0 && code < kKeyCount && ImGui::IsKeyPressed(code, false); }

}  // namespace

// Letters, digits and function keys are computed from their names; the remaining keys are looked
// up in the table. Returns 0 for a name it does not know, which isHotkeyDown treats as never
// pressed.
int keyCodeFromName(const std::string& name) {
  const size_t n = name.size();
  if (n == 4 && name.rfind("Key", 0) == 0 && name[3] >= 'A' && name[3] <= 'Z') return SDL_SCANCODE_A + (name[3] - 'A');
  if (n == 6 && name.rfind("Digit", 0) == 0 && std::isdigit(static_cast<unsigned char>(name[5])))
    return name[5] == '0' ? SDL_SCANCODE_0 : SDL_SCANCODE_1 + (name[5] - '1');
  if (n == 7 && name.rfind("Numpad", 0) == 0 && std::isdigit(static_cast<unsigned char>(name[6])))
    return name[6] == '0' ? SDL_SCANCODE_KP_0 : SDL_SCANCODE_KP_1 + (name[6] - '1');
  // Each dozen counts from its own base: "F12" is SDL_SCANCODE_F1 + 11, "F13" is SDL_SCANCODE_F13
  // + 0.
  if (const int f = functionKeyNumber(name); f >= 1 && f <= 24)
    return f <= 12 ? SDL_SCANCODE_F1 + f - 1 : SDL_SCANCODE_F13 + f - 13;
  // Names with a computed shape but no valid key, such as "F25", stop here without a scan of the
  // table.
  if (!isWordKey(name)) return 0;
  for (const NamedKey& k : namedKeys())
    if (name == k.name) return k.code;
  return 0;
}

// Gives an empty string for a code outside the table, which as a hotkey's code means "not set".
std::string keyNameFromCode(int code) {
  for (const NamedKey& k : namedKeys())
    if (k.code == code) return k.name;
  return "";
}

// True only on the frame in which the key goes down, not while it is held. Modifiers must match
// exactly, so Ctrl+Shift+K does not trigger a hotkey set to Ctrl+K.
bool isHotkeyDown(const Hotkey& c) {
  if (c.code.empty()) return false;
  const int code = keyCodeFromName(c.code);
  if (code == 0) return false;
  const ImGuiIO& io = ImGui::GetIO();
  return io.KeyCtrl == c.ctrl && io.KeyAlt == c.alt && io.KeyShift == c.shift && pressed(code);
}

// If two keys go down in the same frame, the earlier one in the table wins. Modifier keys are not
// in the table, so pressing Ctrl alone returns an empty hotkey and the caller can go on polling.
Hotkey captureHotkey() {
  const ImGuiIO& io = ImGui::GetIO();
  for (const NamedKey& k : namedKeys())
    if (pressed(k.code)) return Hotkey{k.name, io.KeyCtrl, io.KeyAlt, io.KeyShift};
  return {};
}

// The ids here are the keys of the bindings object, so renaming one detaches the bindings saved
// under it. Table order also decides which action findShortcutConflict reports first.
const std::vector<ShortcutAction>& shortcutActions() {
  // A row's label is its action's (app/models/actions/rows.h) unless the shortcuts list says it its own way.
  struct Row {
    const char* id;
    const char* group;
    const char* label;  // null: the action's
    const char* description;
    // Left empty, the action has no key until the user sets one.
    Hotkey defaultKey;
  };
  static const Row rows[] = {
      {"take", "Switcher", "Quick Play (TAKE)", "Transition Preview \xE2\x86\x92 Program with the selected effect",
       chord("Space")},
      {"cut", "Switcher", nullptr, "Hard cut Preview \xE2\x86\x92 Program", chord("Enter")},
      {"fxFade", "Switcher", nullptr, "Select Fade and take", {}},
      {"fxWipe", "Switcher", nullptr, "Select Wipe and take", {}},
      {"stream", "On air", "Go Live / Stop", "Start or stop streaming", {}},
      {"record", "On air", "Record / Stop", "Start or stop recording", {}},
      {"punchIn", "On air", nullptr, "A short zoom into the picture (Portrait & captions \xE2\x86\x92 Punch-in)",
       chord("KeyJ", true, false, true)},
      {"markHighlight", "On air", nullptr,
       "Mark this moment in the recording; turn it into a portrait clip later (File \xE2\x86\x92 Highlights)",
       chord("KeyM", true, false, true)},
      {"captions", "On air", nullptr,
       "Turn the live captions on or off (Portrait & captions \xE2\x86\x92 Live captions)",
       chord("KeyK", true, false, true)},
      {"replayMarkIn", "Instant replay", "Mark replay in",
       "Mark the beginning of a replay clip on the selected buffered input", chord("KeyI", true, false, true)},
      {"replayMarkOut", "Instant replay", "Mark replay out and save",
       "Save a replay clip from the selected input buffer", chord("KeyO", true, false, true)},
      {"screenshot", "On air", nullptr, "Save the Program picture as PNG to Pictures \xE2\x80\xBA Tavonel",
       chord("KeyP", true, false, true)},
      {"bibleDock", "Bible", nullptr, "Toggle the Bible Show panel from the title bar", chord("KeyB", true)},
      {"slideNext", "Slides", "Next slide", "Next slide on the Slides input on Program (or Preview)",
       chord("ArrowRight", true, true)},
      {"slidePrev", "Slides", "Previous slide", "Previous slide on the Slides input on Program (or Preview)",
       chord("ArrowLeft", true, true)},
      {"dataNext", "Graphics", "Next data row",
       "Show the next row of the data source on the data-driven graphics on air", chord("PageDown", true)},
      {"dataPrev", "Graphics", "Previous data row",
       "Show the previous row of the data source on the data-driven graphics on air", chord("PageUp", true)},
      {"clearGfx", "Graphics", "All graphics off air", "Take every graphic off Program", {}},
      {"openSettings", "Windows", nullptr, "", {}},
      {"openAddInput", "Windows", nullptr, "", {}},
      {"openGraphics", "Windows", nullptr, "", {}},
      {"openOutputs", "Windows", nullptr, "Open the screen outputs panel", {}},
      {"openPortrait", "Windows", nullptr, "Open the Portrait (9:16) and Live captions settings", {}},
  };
  // Built once and never resized, so the pointers that findShortcutAction and findShortcutConflict
  // hand out stay valid.
  static const std::vector<ShortcutAction> table = [] {
    std::vector<ShortcutAction> out;
    for (const Row& r : rows) {
      const action_rows::ActionRow* action = action_rows::findActionRow(r.id);
      // The label falls back in steps: the row's own, then the action's, then the bare id if no
      // action row is found.
      out.push_back({r.id, r.group, r.label ? r.label : action ? action->label : r.id, r.description, r.defaultKey});
    }
    return out;
  }();
  return table;
}

const ShortcutAction* findShortcutAction(const std::string& id) {
  for (const ShortcutAction& a : shortcutActions())
    if (a.id == id) return &a;
  return nullptr;
}

// Anything malformed, and null too, reads as an unset hotkey. The key name is not checked here; an
// unknown one is kept and simply never triggers.
Hotkey hotkeyFromJson(const nlohmann::json& v) {
  if (!v.is_object()) return {};
  const auto code = v.find("code");
  if (code == v.end() || !code->is_string()) return {};
  // A flag counts only as a real boolean: {"code":"KeyB","ctrl":1} reads as plain B.
  auto flag = [&](const char* key) {
    const auto m = v.find(key);
    return m != v.end() && m->is_boolean() && m->get<bool>();
  };
  return Hotkey{code->get<std::string>(), flag("ctrl"), flag("alt"), flag("shift")};
}

// An unset hotkey becomes null, which hotkeyFromJson reads back as unset.
nlohmann::json hotkeyToJson(const Hotkey& c) {
  if (c.code.empty()) return nullptr;
  return nlohmann::json{{"code", c.code}, {"ctrl", c.ctrl}, {"alt", c.alt}, {"shift", c.shift}};
}

// A missing entry means the default, while an entry that is present always wins, even null or a
// malformed one, which leave the action without a key. Unknown ids have no hotkey, whatever the
// bindings hold.
Hotkey shortcutFor(const nlohmann::json& bindings, const std::string& id) {
  const ShortcutAction* a = findShortcutAction(id);
  if (!a) return {};
  if (bindings.is_object()) {
    const auto m = bindings.find(id);
    if (m != bindings.end()) return hotkeyFromJson(*m);
  }
  return a->defaultKey;
}

std::string keyLabel(const std::string& name) {
  static const std::pair<const char*, const char*> table[] = {
      {"Space", "Space"},       {"Enter", "Enter"},         {"Escape", "Esc"},        {"Tab", "Tab"},
      {"Backspace", "Backspace"}, {"Delete", "Delete"},     {"ArrowUp", "\xE2\x86\x91"},
      {"ArrowDown", "\xE2\x86\x93"}, {"ArrowLeft", "\xE2\x86\x90"}, {"ArrowRight", "\xE2\x86\x92"},
      {"Minus", "-"},           {"PageDown", "PageDown"},   {"Equal", "="},           {"BracketLeft", "["},
      {"BracketRight", "]"},    {"Semicolon", ";"},         {"Quote", "'"},           {"Comma", ","},
      {"Period", "."},          {"Slash", "/"},             {"Backslash", "\\"},      {"Backquote", "`"},
      {"PageUp", "PageUp"},     {"Home", "Home"},           {"End", "End"},           {"Insert", "Insert"},
  };
  for (const auto& [n, label] : table)
    if (name == n) return label;
  if (name.size() == 4 && name.rfind("Key", 0) == 0) return name.substr(3);
  if (name.size() == 6 && name.rfind("Digit", 0) == 0) return name.substr(5);
  // Covers digits and words alike: "Numpad7" becomes "Num 7", "NumpadAdd" becomes "Num Add".
  // Function keys fall through and show their own name.
  if (name.rfind("Numpad", 0) == 0) return "Num " + name.substr(6);
  return name;
}

// Modifiers appear in a fixed order whatever order they were pressed in, as in
// "Ctrl+Alt+PageDown".
std::string hotkeyLabel(const Hotkey& c) {
  if (c.code.empty()) return "Not set";
  std::string s;
  if (c.ctrl) s += "Ctrl+";
  if (c.alt) s += "Alt+";
  if (c.shift) s += "Shift+";
  return s + keyLabel(c.code);
}

// Two unset hotkeys do not count as the same; otherwise all actions without a key would conflict
// with one another.
bool sameHotkey(const Hotkey& a, const Hotkey& b) {
  return !a.code.empty() && a.code == b.code && a.ctrl == b.ctrl && a.alt == b.alt && a.shift == b.shift;
}

// Compares against effective hotkeys, so an untouched default conflicts too: with empty bindings,
// giving Enter to "record" returns "cut". The action being edited is skipped, so keeping its own
// key is no conflict.
const ShortcutAction* findShortcutConflict(const nlohmann::json& bindings, const std::string& id, const Hotkey& c) {
  if (c.code.empty()) return nullptr;
  for (const ShortcutAction& a : shortcutActions())
    if (a.id != id && sameHotkey(shortcutFor(bindings, a.id), c)) return &a;
  return nullptr;
}

nlohmann::json clearShortcut(const nlohmann::json& bindings, const std::string& id) {
  nlohmann::json out = bindings.is_object() ? bindings : nlohmann::json::object();
  // Null is stored rather than the entry erased, because a missing entry would bring the default
  // back: clearing "take" must leave Space without effect on it.
  out[id] = nullptr;
  return out;
}

nlohmann::json setShortcut(const nlohmann::json& bindings, const std::string& id, const Hotkey& c) {
  nlohmann::json out = bindings.is_object() ? bindings : nlohmann::json::object();
  const ShortcutAction* a = findShortcutAction(id);
  // Choosing the default again removes the entry, so the bindings hold only departures from the
  // table. An empty hotkey never equals a default, so it is stored as null, just as clearShortcut
  // does.
  if (a && sameHotkey(c, a->defaultKey)) out.erase(id);
  else out[id] = hotkeyToJson(c);
  return out;
}

// Escape, Tab and F1 to F12 are reserved with whatever modifiers, and Ctrl+Shift+L with or without
// Alt; F13 and up stay free. captureHotkey and setShortcut do not consult this, so the check
// belongs to the caller.
bool isReservedHotkey(const Hotkey& c) {
  if (c.code == "Escape" || c.code == "Tab") return true;
  if (c.code == "KeyL" && c.ctrl && c.shift) return true;
  const int f = functionKeyNumber(c.code);
  return f >= 1 && f <= 12;
}

}  // namespace tavonel::shortcuts
