// The destinations section of the settings page: list, add menu, editor, connection test, summary.
#include "app/services/destinations/destinations.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include <imgui.h>

#include "app/services/streaming/streaming.h"
#include "app/session/app_state.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"
#include "app/shell/secret.h"
#include "app/ui/kit/draw.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::destinations {

using namespace ui;

using nlohmann::json;
using streaming::PlatformPreset;

namespace {

// A destination counts as on unless "enabled" is the boolean false. A missing key or a value of
// another type reads as on.
bool enabledOf(const json& record) {
  auto it = record.find("enabled");
  return it == record.end() || !it->is_boolean() || it->get<bool>();
}

// A refused edit stays on screen under its field until the next edit of that field succeeds.
struct Refusal {
  // The destination id and the key together name the field, because different destinations use the
  // same keys. The message is the sentence returned by setDestField.
  std::string destination, key, message;
};
// The editor is drawn anew each frame, so the refusal has to outlive the call that caused it. One
// is held at a time, and a later refusal in another field replaces it.
Refusal& lastRefusal() {
  static Refusal r;
  return r;
}

// One switch serves the masked fields of all destinations. It starts off and is not written to a
// record.
bool& showSecrets() {
  static bool on = false;
  return on;
}

// Measured as the kit draws it: at the font's own size.
using ::tavonel::ui::kit::units::textWidth;

void paragraph(ImFont* f, uint32_t rgb, const std::string& text, float width, float factor = 1.45f) {
  drawRuns(json::array({{{"t", text}}}), f, f, rgb, width, true, factor);
}

uint32_t presetColour(const PlatformPreset& p) {
  // "#ff8000" becomes 0xff8000: seven characters with a leading #, read as hexadecimal after it.
  // Text of another shape falls through to the default below.
  if (p.colour.size() == 7 && p.colour[0] == '#') return static_cast<uint32_t>(std::strtoul(p.colour.c_str() + 1, nullptr, 16));
  return 0x60a5fa;
}

}  // namespace

// Functions here edit *ctx.settings in place, and this call is how the owner of the page learns of
// it. The callback may be empty, in which case the edit simply stays in the settings.
void markDestinationsChanged(PageContext& ctx) {
  if (ctx.settingsChanged) ctx.settingsChanged("destinations");
}

// Repairs the settings while reading them: a root that is not an object, or a "destinations" that
// is not an array, is replaced by an empty one. Callers can therefore iterate and push without
// checking, but even a call made just to read may add the key.
json& destinationsOf(json& settings) {
  if (!settings.is_object()) settings = json::object();
  json& list = settings["destinations"];
  if (!list.is_array()) list = json::array();
  return list;
}

// An id is "d", the milliseconds in hexadecimal and four more hexadecimal digits, so 255 ms and a
// draw of 10 give "dff000a". The random part makes a clash between two ids from the same
// millisecond unlikely. The generator is static, so it is seeded once and not at each call.
std::string newDestinationId() {
  static std::mt19937 rng{std::random_device{}()};
  const int64_t ms = steadyClockMs();
  char buf[32];
  std::snprintf(buf, sizeof buf, "d%llx%04x", static_cast<unsigned long long>(ms),
                static_cast<unsigned>(std::uniform_int_distribution<int>(0, 32767)(rng)));
  return buf;
}

// Fills either `record` or `problem`, so the caller must look at `problem` before it uses the
// record.
NewDestination newDestinationRecord(const PlatformPreset& preset) {
  NewDestination out;
  // An SRT destination starts without a server, and its template is not stored. For the other
  // kinds the template goes into the record, where destTextField recognises it as the example.
  const std::string plainServer = preset.kind == "srt" ? std::string() : preset.urlTemplate;
  const std::string server = protectSecret(plainServer);
  if (!plainServer.empty() && server.empty()) {
    // A blank server would pass for "not set yet" and the address would be lost without a word.
    out.problem = "The destination could not be added: its server address could not be stored protected (" +
                  lastSecretKeyProblem() + ")";
    return out;
  }
  json r = {{"id", newDestinationId()}, {"platform", preset.id}, {"name", ""}, {"enabled", true},
            {"key", ""},                {"server", server}};
  // Other platforms get no "picture" key, which the editor reads as landscape.
  if (preset.id == "tiktok") r["picture"] = "portrait";
  // The extra keys start at the values the editor falls back to: latency 200, mode "caller", and 0
  // for "Auto / none", a variable rate and the optional numbers. A record that lacks one of them
  // therefore looks the same on screen.
  if (preset.kind == "srt") {
    r["streamid"] = "";
    r["passphrase"] = "";
    r["latency"] = 200;
    r["srtMode"] = "caller";
    r["pbkeylen"] = 0;
  } else if (preset.kind == "ts") {
    r["muxrate"] = 0;
    r["ttl"] = 0;
    r["tsService"] = "";
    r["tsServiceId"] = 0;
  }
  out.record = std::move(r);
  return out;
}

// Entries are compared by platform id. The add menu uses this to mark a managed platform that is
// already in the list.
bool platformTaken(const json& list, const PlatformPreset& preset) {
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(), [&](const json& d) { return jsonStr(d, "platform") == preset.id; });
}

// An empty list also counts as missing the selection, so a caller that wants to fall back to the
// first record must check for emptiness itself, as destList does.
bool selectionMissing(const json& list, const std::string& selected) {
  if (!list.is_array()) return true;
  return std::none_of(list.begin(), list.end(), [&](const json& d) { return jsonStr(d, "id") == selected; });
}

// True means a record was appended. False covers a bad index, missing settings, a failed
// protection and a managed platform that was already there.
bool addDestinationFromPreset(HtmlPage& page, PageContext& ctx, size_t index) {
  const auto& presets = streaming::platformPresets();
  if (index >= presets.size() || !ctx.settings) return false;
  const PlatformPreset& preset = presets[index];
  json& list = destinationsOf(*ctx.settings);
  // A managed platform has one record at most through this path: a second request selects the
  // existing one and adds nothing.
  if (preset.managed) {
    for (const json& d : list) {
      if (jsonStr(d, "platform") == preset.id) {
        page.selectedDest = jsonStr(d, "id");
        return false;
      }
    }
  }
  NewDestination made = newDestinationRecord(preset);
  if (!made.problem.empty()) {
    postNotice(ctx.app.notices, "", 3, made.problem, "", 8);
    return false;
  }
  // The id is read before the record is moved into the list. The push may also move the array's
  // elements in memory, so a reference to another destination must not be used after it.
  page.selectedDest = made.record["id"].get<std::string>();
  list.push_back(std::move(made.record));
  markDestinationsChanged(ctx);
  return true;
}

// destFieldText opens and setDestField seals by this same test. If the two disagreed on a key,
// protected text would show in the editor or plain text would be stored.
bool isSecretDestKey(const std::string& key) {
  const auto& keys = destinationSecretKeys();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Gives the text to edit, with secrets opened. A missing key, null, a boolean, an array or an
// object reads as empty text.
std::string destFieldText(const json& record, const std::string& key) {
  if (!record.is_object()) return {};
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return {};
  if (it->is_string()) {
    const std::string& t = it->get_ref<const std::string&>();
    return isSecretDestKey(key) ? unprotectSecret(t) : t;
  }
  if (it->is_number()) {
    const double v = it->get<double>();
    char buf[64];
    // Whole numbers are shown without decimals: 200.0 becomes "200", while 2.5 becomes "2.500000".
    // The limit keeps the cast within long long, whose largest value is about 9.22e18, and sends
    // infinity to the other branch.
    if (v == std::floor(v) && std::fabs(v) < 9.0e18) {
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    } else {
      std::snprintf(buf, sizeof buf, "%f", v);
    }
    return buf;
  }
  return {};
}

// Returns an empty string once the value is stored, otherwise the sentence to show. On a refusal
// the record keeps its former value.
std::string setDestField(json& record, const std::string& key, const std::string& text, bool numeric) {
  // Line breaks or control characters in a server, key or name would end up inside an ffmpeg argument
  // or a URL: refuse them instead of storing something that only fails at Go Live.
  for (unsigned char c : text) {
    // The loop reads unsigned bytes, so the bytes of accented letters, 0x80 and above, pass. Tabs
    // are refused with the other control characters.
    if (c < 0x20 || c == 0x7f) return "Line breaks and control characters are not allowed in this field.";
  }
  if (numeric) {
    // strtod reads the leading number: "12abc" stores 12, and text without one stores 0. The value
    // is kept as a double, which destFieldText prints as a whole number again.
    record[key] = std::strtod(text.c_str(), nullptr);
    return {};
  }
  if (isSecretDestKey(key)) {
    std::string sealed = protectSecret(text);
    // Empty text is allowed to seal to nothing, since that is how a secret is cleared. An empty
    // result for real text means the protection failed, and storing it would wipe the old value.
    if (!text.empty() && sealed.empty()) {
      return "This could not be stored protected, so it was not saved (" + lastSecretKeyProblem() + ")";
    }
    record[key] = std::move(sealed);
    return {};
  }
  record[key] = text;
  return {};
}

// A managed destination counts as ready without a look at its fields.
bool destinationReady(const json& record) {
  if (streaming::presetOf(record).managed) return true;
  // The check needs plain values, so it runs on an opened copy and the stored record stays
  // protected. The one-element array is there because the reveal function works on a list.
  const json revealed = revealDestinationSecrets(json::array({record}));
  return streaming::checkDestination(revealed[0]).empty();
}

// Counts the list and words the result. With three destinations, one of them off and one of the
// others incomplete, it reads "Go Live streams to 2 of 3 destinations. 1 still needs its settings
// (orange dot)."
std::string goLiveSummary(const json& list) {
  int total = 0, on = 0, waiting = 0;
  if (list.is_array()) {
    for (const json& d : list) {
      ++total;
      // Entries that are off, or are not objects, add to the total but not to the waiting count,
      // so an incomplete destination that is switched off is not announced.
      if (!d.is_object() || !enabledOf(d)) continue;
      ++on;
      if (!streaming::presetOf(d).managed && !destinationReady(d)) ++waiting;
    }
  }
  if (total == 0) return "Go Live has nowhere to stream yet.";
  if (on == 0) return "Every destination is off: Go Live has nowhere to stream.";
  std::string t = "Go Live streams to " + std::to_string(on) + " of " + std::to_string(total) + " destination" +
                  (total == 1 ? "" : "s") + ".";
  if (waiting > 0) {
    t += " " + std::to_string(waiting) + " still need" + (waiting == 1 ? "s" : "") + " its settings (orange dot).";
  }
  return t;
}

// One probe is shared by the whole page, so one test runs at a time. It is held by shared_ptr
// because the detached thread keeps its own reference and may outlast other owners. Its fields are
// read and written under probe->lock.
std::shared_ptr<Probe> destinationProbe() {
  static std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  return probe;
}

// False means that another test is still running. True does not promise a thread: an incomplete
// destination, or one without an address yet, gets its answer written into the probe at once.
bool startDestinationTest(const json& record, int timeoutMs) {
  std::shared_ptr<Probe> probe = destinationProbe();
  std::lock_guard<std::mutex> hold(probe->lock);
  if (probe->running) return false;
  // The editor compares this id with the record it shows, so a result does not appear under
  // another destination.
  probe->destinationId = jsonStr(record, "id");
  const json revealed = revealDestinationSecrets(json::array({record}))[0];
  // An incomplete record is answered with the fault itself, without trying the network.
  if (std::string fault = streaming::checkDestination(revealed); !fault.empty()) {
    probe->ok = false;
    probe->message = std::move(fault);
    return true;
  }
  // A destination that gets its address from an account at Go Live has none to test before then (an
  // address left from before the sign-in is not the one Go Live uses): said, rather than testing nothing.
  const streaming::PlatformPreset& preset = streaming::presetOf(revealed);
  const bool fromAccount = streaming::usesPlatformAccount(revealed);
  if (fromAccount || (preset.managed && streaming::destinationOutputUrl(revealed).empty())) {
    probe->ok = false;
    probe->message = "Tavonel fetches where to stream from " + (fromAccount ? "your " + preset.name + " account" : preset.name) +
                     " each time you go live, so there is no address to test yet.";
    return true;
  }
  // Set under the lock and before the thread starts, so a second click already finds the test
  // running. Clearing the message takes the previous answer off the screen.
  probe->running = true;
  probe->message.clear();
  // The address is worked out here and captured by value. The thread must not refer to the record,
  // which can be edited or removed while the test is under way.
  std::thread([probe, url = streaming::destinationOutputUrl(revealed), timeoutMs] {
    bool reached = false;
    std::string sentence = streaming::testDestination(url, timeoutMs, reached);
    // Locked only after the network call has returned. Taken earlier, it would make the editor,
    // which locks the probe on each frame, wait for the whole test.
    std::lock_guard<std::mutex> done(probe->lock);
    probe->ok = reached;
    probe->message = std::move(sentence);
    probe->running = false;
  }).detach();
  return true;
}

// ---- drawing ----

namespace {

// Draws at a given position through the draw list and leaves the layout cursor alone, so callers
// reserve the room themselves.
void platformBadge(ImVec2 pos, const PlatformPreset& preset, float size) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const uint32_t c = presetColour(preset);
  const ImVec2 far(pos.x + size, pos.y + size);
  dl->AddRectFilled(pos, far, kit::colour(c, 0.16f));
  dl->AddRect(pos, far, kit::colour(c, 0.30f), 0, 0, kit::scale);
  const ImVec2 centre(pos.x + size / 2, pos.y + size / 2);
  // A platform without a logo texture gets an icon in its own colour. In a badge of 24 the logo is
  // 16 across and the icon 14.
  if (ImTextureID logo = platformLogo(preset.id)) {
    const float h = size * 2 / 3;
    dl->AddImage(logo, ImVec2(centre.x - h / 2, centre.y - h / 2), ImVec2(centre.x + h / 2, centre.y + h / 2));
  } else {
    kit::drawIcon(preset.id == "tavonel-tv" ? 6 : 17, centre, size * 14 / 24, c);
  }
}

}  // namespace

void destParagraph(ImFont* font, uint32_t rgb, const std::string& text, float width) {
  paragraph(font, rgb, text, width);
}

void fieldLabel(const std::string& text) {
  const kit::Fonts& F = kit::fonts();
  const std::string t = tr(text);
  kit::textAt(F.interRegular12, ImGui::GetCursorScreenPos(), kit::tokens.textDim, t);
  // The text is placed by position, so this Dummy claims its room in the layout: a line of 1.4
  // times the font size, rounded, plus a gap of 6 units.
  ImGui::Dummy(ImVec2(1, std::round(kit::fontPx(F.interRegular12) * 1.4f) + 6 * kit::scale));
}

void fieldHint(const std::string& text, float width) {
  // Leaves before the spacing, so a field without a hint gets no extra gap.
  if (text.empty()) return;
  ImGui::Dummy(ImVec2(0, 4 * kit::scale));
  paragraph(kit::fonts().interRegular12, kit::tokens.textFaint, text, width);
}

// One field of the editor; true when it stored an edit this frame.
bool destTextField(PageContext&, json& record, const FieldSpec& f) {
  const float s = kit::scale;
  bool stored = false;
  // Fields share the widget names "##v" and "##eye", and the key on the ID stack is what keeps
  // them apart within one editor.
  ImGui::PushID(f.key);
  ImGui::BeginGroup();
  fieldLabel(f.label);
  std::string text = destFieldText(record, f.key);
  // The default is shown when the key is absent, not when the user has emptied the field. Showing
  // it does not store it; that takes an edit.
  if (text.empty() && !record.contains(f.key)) text = f.defaultText;
  // A value still equal to the example is shown as an empty field so that the placeholder appears.
  // The record itself keeps the value.
  if (!f.example.empty() && text == f.example) text.clear();
  float w = f.width;
  // Makes room for the eye button (32) and the gap before it (8), so a masked field ends at the
  // same right edge as a plain one.
  if (f.masked) w -= 32 * s + 8 * s;
  const bool mask = f.masked && !showSecrets();
  if (kit::textField("##v", &text, w, f.placeholder.empty() ? nullptr : f.placeholder.c_str(), mask)) {
    const std::string why = setDestField(record, f.key, text, f.numeric);
    Refusal& r = lastRefusal();
    if (why.empty()) {
      stored = true;
      // A successful edit clears the refusal only when it belongs to this field, so a message
      // under another field stays.
      if (r.key == f.key && r.destination == jsonStr(record, "id")) r = Refusal();
    } else {
      r = Refusal{jsonStr(record, "id"), f.key, why};
    }
  }
  if (f.masked) {
    ImGui::SameLine(0, 8 * s);
    if (kit::iconButton("##eye", 13, showSecrets(), "Show / hide")) showSecrets() = !showSecrets();
  }
  const Refusal& r = lastRefusal();
  // The key alone would not do: after a refused edit, the same field of the next selected
  // destination would show the message too.
  if (r.key == f.key && r.destination == jsonStr(record, "id") && !r.message.empty()) {
    ImGui::Dummy(ImVec2(0, 4 * s));
    paragraph(kit::fonts().interRegular12, kit::tokens.warn, r.message, f.width);
  }
  fieldHint(f.hint, f.width);
  ImGui::Dummy(ImVec2(0, 16 * s));
  ImGui::EndGroup();
  ImGui::PopID();
  return stored;
}

// Each choice pairs the stored value with its label. The result is true when a new choice was
// stored.
bool destChoiceField(json& record, const char* label, const char* key,
                     const std::vector<std::pair<std::string, std::string>>& choices, float width,
                     const std::string& fallback, bool numeric) {
  bool changed = false;
  ImGui::PushID(key);
  ImGui::BeginGroup();
  fieldLabel(label);
  std::string current = destFieldText(record, key);
  if (current.empty()) current = fallback;
  // A stored value that matches no choice shows as the first one, but the record is not changed
  // until the user picks.
  int index = 0;
  std::vector<std::string> labels;
  for (size_t i = 0; i < choices.size(); ++i) {
    labels.push_back(choices[i].second);
    // The comparison is made on text, so a stored number 16 matches the choice "16". With
    // `numeric`, setDestField turns the picked text back into a number.
    if (choices[i].first == current) index = static_cast<int>(i);
  }
  if (kit::combo("##v", labels, &index, width) && index >= 0 && static_cast<size_t>(index) < choices.size()) {
    changed = setDestField(record, key, choices[static_cast<size_t>(index)].first, numeric).empty();
  }
  ImGui::Dummy(ImVec2(0, 16 * kit::scale));
  ImGui::EndGroup();
  ImGui::PopID();
  return changed;
}

void destRtmpFields(PageContext& ctx, json& record, float width, bool* changed) {
  // The preset's address template serves as both placeholder and example, so a server that was
  // never edited shows as an empty field with the template greyed behind it.
  const PlatformPreset& preset = streaming::presetOf(record);
  *changed |= destTextField(ctx, record,
                            {"Server URL", "server", width, preset.urlTemplate, false, "",
                             "Leave {key} in the URL — it is replaced with your stream key.", false,
                             preset.urlTemplate});
  *changed |= destTextField(ctx, record, {"Stream key", "key", width, "Paste your stream key", false, "", "", true});
}

namespace {

bool pictureChoiceTile(const char* id, const char* label, bool portrait, bool selected) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const ImVec2 P = ImGui::GetCursorScreenPos();
  const float lh = std::round(kit::fontPx(F.interRegular12) * 1.4f);
  // The height is 8 above the frame, a 34 slot for it, a gap of 4, the label's line and 4 below.
  // The label's offset further down (42 + 4) follows from the same sums and has to change with
  // them.
  const ImVec2 size(78 * s, 34 * s + 16 * s + lh);
  const bool clicked = ImGui::InvisibleButton(id, size);
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 far(P.x + size.x, P.y + size.y);
  if (selected) dl->AddRectFilled(P, far, kit::colour(kit::tokens.primary, 0.14f));
  if (selected || hovered) dl->AddRect(P, far, kit::colour(selected ? kit::tokens.primary : kit::tokens.line2));
  const ImVec2 fs = portrait ? ImVec2(20 * s, 34 * s) : ImVec2(36 * s, 24 * s);
  // Both shapes are centred in the same slot: the portrait frame fills its 34 units and starts at
  // 8, and the landscape one, 24 high, starts at 8 + (34 - 24) / 2 = 13.
  const ImVec2 f0(P.x + (size.x - fs.x) / 2, P.y + 8 * s + (34 * s - fs.y) / 2);
  dl->AddRect(f0, ImVec2(f0.x + fs.x, f0.y + fs.y), kit::colour(selected ? kit::tokens.primary : kit::tokens.textDim),
              2 * s, 0, 1.5f * s);
  const std::string t = tr(label);
  kit::textAt(F.interRegular12, ImVec2(P.x + (size.x - textWidth(F.interRegular12, t)) / 2, P.y + 42 * s + 4 * s),
              selected || hovered ? kit::tokens.text : kit::tokens.textDim, t);
  return clicked;
}

// Reads the portrait encode's settings for the hint. `enabled` becomes true only for a boolean
// true.
int portraitBitrate(const json* settings, bool* enabled) {
  *enabled = false;
  // Used when the settings hold no integer bitrate.
  int kbps = 6000;
  if (settings && settings->is_object()) {
    auto it = settings->find("portrait");
    if (it != settings->end() && it->is_object()) {
      auto e = it->find("enabled");
      *enabled = e != it->end() && e->is_boolean() && e->get<bool>();
      auto b = it->find("bitrate");
      if (b != it->end() && b->is_number_integer()) kbps = b->get<int>();
    }
  }
  return kbps;
}

}  // namespace

// `record` must be an element of the list inside ctx.settings, not a copy, because edits are
// written straight into it and Remove finds it by address.
void destEditor(HtmlPage& page, PageContext& ctx, json& record, float width,
                const std::vector<DestinationSection>& sections) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const PlatformPreset& preset = streaming::presetOf(record);
  // Two half-width fields and the gap of 12 fill the row: at scale 1 a width of 412 gives 200 + 12
  // + 200.
  const float half = (width - 12 * s) / 2;
  // Header: badge, name, Remove.
  const ImVec2 H = ImGui::GetCursorScreenPos();
  platformBadge(ImVec2(H.x, H.y + 4 * s), preset, 24 * s);
  kit::textAt(F.interSemiBold13, ImVec2(H.x + 34 * s, H.y + (32 * s - kit::fontPx(F.interSemiBold13)) / 2),
              kit::tokens.text, preset.name);
  // The button's width is worked out beforehand so that its right edge can be set to the editor's.
  const float rw = 2 * 12 * s + textWidth(F.interMedium13, tr("Remove")) + 14 * s + 8 * s + 2 * s;
  ImGui::SetCursorScreenPos(ImVec2(H.x + width - rw, H.y));
  if (kit::button("Remove##remove", kit::Danger, kit::DefaultSize, false, rw)) {
    json& list = destinationsOf(*ctx.settings);
    // The record on screen is the one removed, also when another record shares its id.
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (&*it == &record) {
        list.erase(it);
        break;
      }
    }
    // With no selection left, destList picks the first remaining destination on the next frame.
    page.selectedDest.clear();
    markDestinationsChanged(ctx);
    // The erase has ended the life of `record`, or put another destination in its place, so
    // nothing below may run.
    return;
  }
  ImGui::SetCursorScreenPos(ImVec2(H.x, H.y + 32 * s + 16 * s));
  // ImGui grows a window's content by the items submitted, not by a moved cursor, so an empty item
  // marks the new position.
  ImGui::Dummy(ImVec2(0, 0));
  if (!preset.help.empty()) {
    paragraph(F.interRegular12, kit::tokens.textDim, tr(preset.help), width);
    ImGui::Dummy(ImVec2(0, 16 * s));
  }
  // `|=` still calls the function on its right when `changed` is already true. With `||`, the
  // fields after an edited one would not be drawn in that frame.
  bool changed = destTextField(ctx, record, {"Display name", "name", width, preset.name});
  // Picture.
  fieldLabel("Picture");
  // Anything but "portrait", a missing value included, counts as landscape.
  const bool portrait = jsonStr(record, "picture") == "portrait";
  if (pictureChoiceTile("##land", "Landscape", false, !portrait)) {
    record["picture"] = "landscape";
    changed = true;
  }
  ImGui::SameLine(0, 8 * s);
  if (pictureChoiceTile("##port", "Portrait", true, portrait)) {
    record["picture"] = "portrait";
    changed = true;
  }
  {
    bool on = false;
    const int kbps = portraitBitrate(ctx.settings, &on);
    std::string hint;
    // Read from the record again instead of using `portrait`, so the hint already follows a click
    // made on a tile in this frame.
    if (jsonStr(record, "picture") == "portrait") {
      hint = "Gets the portrait Program as its own encode (" + std::to_string(kbps) + " kbps).";
      if (!on) hint += " Turn on Portrait & captions → Portrait (9:16) before going live, or this destination is skipped.";
    } else {
      hint = "Gets Program as it is. Choose Portrait for TikTok LIVE, YouTube vertical live or Facebook / Instagram vertical.";
    }
    fieldHint(hint, width);
    ImGui::Dummy(ImVec2(0, 16 * s));
  }
  // The block of the preset's kind.
  if (preset.kind == "srt") {
    changed |= destTextField(ctx, record, {"Server", "server", width, "srt://host:9000"});
    ImGui::BeginGroup();
    changed |= destChoiceField(record, "Mode", "srtMode",
                               {{"caller", "Caller — push out"}, {"listener", "Listener — wait for pull"}}, half, "caller",
                               false);
    ImGui::EndGroup();
    // Each field is drawn as one group, so SameLine sets the next field beside the whole block of
    // label, box and gap, not beside its last row.
    ImGui::SameLine(0, 12 * s);
    changed |= destTextField(ctx, record, {"Latency (ms)", "latency", half, "", true, "200"});
    changed |= destTextField(ctx, record, {"Stream ID (optional)", "streamid", width, "e.g. publish:live/stream"});
    changed |= destTextField(ctx, record,
                             {"Passphrase (optional, 10–79 chars)", "passphrase", half, "Leave empty for no encryption",
                              false, "", "", true});
    ImGui::SameLine(0, 12 * s);
    // The stored numbers are key lengths in bytes: 16 bytes are the 128 bits of AES-128, and 32
    // are the 256 of AES-256.
    changed |= destChoiceField(record, "Encryption", "pbkeylen",
                               {{"0", "Auto / none"}, {"16", "AES-128"}, {"24", "AES-192"}, {"32", "AES-256"}}, half,
                               "0", true);
  } else if (preset.kind == "ts") {
    changed |= destTextField(ctx, record,
                             {"Address", "server", width, preset.urlTemplate, false, "",
                              "Unicast host:port, or a multicast group (224–239.x.x.x). Packet size is fixed at 1316 (7×188).",
                              false, preset.urlTemplate});
    changed |= destTextField(ctx, record, {"Mux rate (Mbps, 0 = VBR)", "muxrate", half, "", true, "0",
                                           "Set a constant rate for CBR satellite/DVB feeds."});
    ImGui::SameLine(0, 12 * s);
    changed |= destTextField(ctx, record, {"Multicast TTL (optional)", "ttl", half, "", true, "0"});
    changed |= destTextField(ctx, record, {"Service name (optional)", "tsService", half, "e.g. My Channel"});
    ImGui::SameLine(0, 12 * s);
    changed |= destTextField(ctx, record, {"Service ID (optional)", "tsServiceId", half, "", true, "0"});
  } else {
    // A section of another feature (a platform account, the hosted channel) may stand in for the
    // server and key.
    const DestinationSection* section = nullptr;
    // The first section that applies wins, so their order matters. An entry with an empty
    // `applies` is passed over.
    for (const DestinationSection& d : sections)
      if (!section && d.applies && d.applies(record)) section = &d;
    if (section) changed |= section->draw(ctx, record, width);
    else destRtmpFields(ctx, record, width, &changed);
  }
  // Reported once, after all the fields, however many of them changed in this frame.
  if (changed) markDestinationsChanged(ctx);
  // Connection test.
  ImGui::Dummy(ImVec2(0, 12 * s));
  // The probe is copied under its lock and drawn from the copy, so the test thread does not wait
  // for the drawing.
  std::shared_ptr<Probe> probe = destinationProbe();
  bool busy = false;
  std::string testedId, message;
  bool ok = false;
  {
    std::lock_guard<std::mutex> hold(probe->lock);
    busy = probe->running;
    testedId = probe->destinationId;
    message = probe->message;
    ok = probe->ok;
  }
  // The button stays visible during a test and its clicks are ignored. startDestinationTest checks
  // again under its own lock.
  if (kit::button(busy ? "Testing…##test" : "Test connection##test", kit::Secondary) && !busy) {
    startDestinationTest(record);
  }
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("%s", tr("Checks that this PC can reach the destination's server (the stream key is checked when "
                               "you go live)")
                                .c_str());
  }
  // While a test runs the message is empty, so the line appears once there is an answer, and under
  // the tested destination alone.
  if (testedId == jsonStr(record, "id") && !message.empty()) {
    ImGui::Dummy(ImVec2(0, 6 * s));
    paragraph(F.interRegular12, ok ? kit::tokens.live : kit::tokens.warn, message, width);
  }
}

namespace {

// The last tile: "Add destination", with the menu of platforms it opens.
void addTile(HtmlPage& page, PageContext& ctx, const json& list, ImVec2 P, ImVec2 far, float TW, float TH,
             ImDrawList* dl) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  ImGui::SetCursorScreenPos(P);
  if (ImGui::InvisibleButton("##add", ImVec2(TW, TH))) ImGui::OpenPopup("##addmenu");
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) {
    ImGui::SetTooltip("%s",
                      tr("Add a platform to stream to (YouTube, Facebook, Twitch, a custom RTMP / SRT server...)").c_str());
  }
  dl->AddRectFilled(P, far, kit::colour(hovered ? kit::tokens.panel2 : kit::tokens.panel));
  dl->AddRect(P, far, kit::colour(hovered ? kit::tokens.primary : kit::tokens.line2), 0, 0, 1.5f * s);
  const ImVec2 mid((P.x + far.x) / 2, (P.y + far.y) / 2);
  kit::drawIcon(1, ImVec2(mid.x, mid.y - 10 * s), 30 * s, kit::tokens.primary);
  const std::string t = tr(list.empty() ? "Add your first destination" : "Add destination");
  kit::textAt(F.interRegular12, ImVec2(mid.x - textWidth(F.interRegular12, t) / 2, mid.y + 18 * s),
              hovered ? kit::tokens.text : kit::tokens.textDim, t);
  // Pushed and popped around the popup test, so the style stack stays balanced whether the menu is
  // open or not.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6 * s, 6 * s));
  if (ImGui::BeginPopup("##addmenu")) {
    const auto& presets = streaming::platformPresets();
    for (size_t k = 0; k < presets.size(); ++k) {
      ImGui::PushID(static_cast<int>(k));
      const ImVec2 R = ImGui::GetCursorScreenPos();
      const bool pick = ImGui::InvisibleButton("##preset", ImVec2(260 * s, 36 * s));
      // The popup is a window of its own with its own draw list. Rows drawn into `dl` would land
      // in the page behind it.
      ImDrawList* pl = ImGui::GetWindowDrawList();
      if (ImGui::IsItemHovered()) pl->AddRectFilled(R, ImVec2(R.x + 260 * s, R.y + 36 * s), kit::colour(kit::tokens.panel2));
      platformBadge(ImVec2(R.x + 6 * s, R.y + 6 * s), presets[k], 24 * s);
      kit::textAt(F.interMedium13, ImVec2(R.x + 40 * s, R.y + (36 * s - kit::fontPx(F.interMedium13)) / 2),
                  kit::tokens.text, presets[k].name);
      // The note matches what a click does: addDestinationFromPreset selects the existing record
      // of a managed platform.
      if (presets[k].managed && platformTaken(list, presets[k])) {
        const std::string t2 = tr("added — open it");
        kit::textAt(F.interRegular11,
                    ImVec2(R.x + 260 * s - 8 * s - textWidth(F.interRegular11, t2),
                           R.y + (36 * s - kit::fontPx(F.interRegular11)) / 2),
                    kit::tokens.textFaint, t2);
      }
      if (pick) {
        addDestinationFromPreset(page, ctx, k);
        ImGui::CloseCurrentPopup();
      }
      ImGui::PopID();
    }
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar();
}

// A destination's tile: its switch, logo, name and whether it is ready; a click selects it.
void destinationTile(HtmlPage& page, PageContext& ctx, json& d, ImVec2 P, ImVec2 far, float TW, float TH,
                     ImDrawList* dl) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const PlatformPreset& preset = streaming::presetOf(d);
  const bool on = enabledOf(d);
  const bool ready = destinationReady(d);
  const bool selected = jsonStr(d, "id") == page.selectedDest;
  // The tile lets the switch over it take its own clicks (the item made later wins where they overlap), and
  // its fill is drawn before the switch so that the switch shows.
  ImGui::SetCursorScreenPos(P);
  const bool tileClicked = ImGui::InvisibleButton("##tile", ImVec2(TW, TH));
  ImGui::SetItemAllowOverlap();
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenOverlapped);
  dl->AddRectFilled(P, far, kit::colour(selected || hovered ? kit::tokens.panel2 : kit::tokens.panel));
  dl->AddRect(P, far, kit::colour(selected ? kit::tokens.primary : kit::tokens.line), 0, 0, (selected ? 2 : 1) * s);
  const ImVec2 sw(far.x - 6 * s - 38 * s, P.y + 6 * s);
  ImGui::SetCursorScreenPos(sw);
  // The toggle works on a copy, and the record is written only when it reports a change. The rest
  // of the tile is drawn from `on`, so it follows in the next frame, while the tooltip already
  // uses the new value.
  bool value = on;
  if (kit::toggle("##on", &value, true)) {
    d["enabled"] = value;
    markDestinationsChanged(ctx);
  }
  const bool overSwitch = ImGui::IsItemHovered();
  if (overSwitch) ImGui::SetTooltip("%s", tr(value ? "On: Go Live streams here" : "Off: Go Live skips it").c_str());
  // A click on the switch must not change the selection as well.
  if (tileClicked && !overSwitch) page.selectedDest = jsonStr(d, "id");
  const ImVec2 centre((P.x + far.x) / 2, P.y + 36 * s);
  if (ImTextureID logo = platformLogo(preset.id)) {
    const float L = 48 * s;
    // The logo of a destination that is off is drawn at 110 of 255 opacity.
    dl->AddImage(logo, ImVec2(centre.x - L / 2, centre.y - L / 2), ImVec2(centre.x + L / 2, centre.y + L / 2),
                 ImVec2(0, 0), ImVec2(1, 1), IM_COL32(255, 255, 255, on ? 255 : 110));
  } else {
    platformBadge(ImVec2(centre.x - 18 * s, centre.y - 18 * s), preset, 36 * s);
  }
  std::string name = jsonStr(d, "name");
  if (name.empty()) name = preset.name;
  // Shortened by whole characters, so an accented name never ends inside a character.
  bool cut = false;
  // Measured with the dots included, leaving 8 units free at each side. Up to four steps are taken
  // between measurements, and a name of three bytes or fewer is left as it is.
  while (textWidth(F.interMedium13, name + (cut ? "..." : "")) > TW - 16 * s && name.size() > 3) {
    for (int k = 0; k < 4 && !name.empty(); ++k) {
      // A step drops the last byte, then the continuation bytes (10xxxxxx) behind it, then a lead
      // byte (0xC0 or higher). For é, stored as C3 A9, A9 goes first and C3 after it, so no half
      // character remains.
      name.pop_back();
      while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
      if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
    }
    cut = true;
  }
  if (cut) name += "...";
  kit::textAt(F.interMedium13, ImVec2(centre.x - textWidth(F.interMedium13, name) / 2, P.y + 70 * s),
              on ? kit::tokens.text : kit::tokens.textFaint, name);
  // Missing settings come before the switch: an incomplete destination says so even when it is
  // off.
  const std::string status = tr(!ready ? "Needs its settings"
                                : on   ? (jsonStr(d, "picture") == "portrait" ? "On · 9:16" : "On")
                                       : "Off");
  kit::textAt(F.interRegular11,
              ImVec2(centre.x - textWidth(F.interRegular11, status) / 2,
                     P.y + 70 * s + std::round(1.4f * kit::fontPx(F.interMedium13)) + 2 * s),
              !ready ? kit::tokens.warn : on ? kit::tokens.primary : kit::tokens.textFaint, status);
  // The orange dot that goLiveSummary refers to. It also marks incomplete destinations that are
  // off, which the summary leaves out of its count.
  if (!ready) dl->AddCircleFilled(ImVec2(P.x + 12 * s, P.y + 14 * s), 4 * s, kit::colour(kit::tokens.warn));
}

// The selected destination's settings, or a word on what to do when none is.
void editorArea(HtmlPage& page, PageContext& ctx, json& list, float width, const std::vector<DestinationSection>& sections) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  json* shown = nullptr;
  for (json& d : list) {
    // The search runs to the end, so of two records sharing an id the last is shown. The pointer
    // goes into the list itself, as destEditor requires.
    if (d.is_object() && jsonStr(d, "id") == page.selectedDest) shown = &d;
  }
  ImGui::PushStyleColor(ImGuiCol_ChildBg, kit::colourVec(kit::tokens.panel));
  kit::detail::beginFitChild("##destEditor", width, ImVec2(16 * s, 16 * s));
  // Vertical item spacing is zero here, so the distances between fields come from the Dummy items
  // alone.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8 * s, 0));
  if (shown) {
    // Remove may erase the record during this call, so `shown` must not be used after it.
    destEditor(page, ctx, *shown, ImGui::GetContentRegionAvail().x, sections);
  } else {
    ImGui::Dummy(ImVec2(0, 14 * s));
    const std::string t = tr(list.empty() ? "No destinations yet. Click + above to add where you stream to."
                                          : "Select a destination above to see its settings.");
    const ImVec2 c = ImGui::GetCursorScreenPos();
    kit::textAt(F.interRegular13,
                ImVec2(c.x + (ImGui::GetContentRegionAvail().x - textWidth(F.interRegular13, t)) / 2, c.y),
                kit::tokens.textFaint, t);
    ImGui::Dummy(ImVec2(1, kit::fontPx(F.interRegular13) + 14 * s));
  }
  ImGui::PopStyleVar();
  kit::detail::endFitChild();
  ImGui::PopStyleColor();
}

// The bar under the editor that says where Go Live will stream.
void summaryBar(PageContext& ctx, float width) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  ImGui::Dummy(ImVec2(0, 12 * s));
  // Fetched again after the editor has run, so an edit or a removal made in this frame is already
  // counted.
  const json& now = destinationsOf(*ctx.settings);
  int on = 0;
  for (const json& d : now) on += d.is_object() && enabledOf(d) ? 1 : 0;
  const ImVec2 B = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(B, ImVec2(B.x + width, B.y + 44 * s), kit::colour(kit::tokens.panel));
  kit::drawIcon(17, ImVec2(B.x + 24 * s, B.y + 22 * s), 14 * s, on > 0 ? kit::tokens.primary : kit::tokens.textFaint);
  kit::textAt(F.interRegular12, ImVec2(B.x + 40 * s, B.y + (44 * s - kit::fontPx(F.interRegular12)) / 2),
              on > 0 ? kit::tokens.text : kit::tokens.textDim, tr(goLiveSummary(now)));
  ImGui::Dummy(ImVec2(width, 44 * s));
}

}  // namespace

void destList(HtmlPage& page, PageContext& ctx, float width, const std::vector<DestinationSection>& sections) {
  if (!ctx.settings) return;
  const float s = kit::scale;
  json& list = destinationsOf(*ctx.settings);
  // Repairs the selection before anything is drawn: after a removal, or with an id that no longer
  // exists, the first destination is selected. The emptiness test guards list[0].
  if (!list.empty() && selectionMissing(list, page.selectedDest)) page.selectedDest = jsonStr(list[0], "id");
  const float TW = 156 * s, TH = 118 * s, gap = 12 * s;
  // The added gap makes up for the last column, which needs none after it. At scale 1, a width of
  // 660 gives 672 / 168 = 4 columns and 659 gives 3. A very narrow page still gets one.
  const int columns = std::max(1, static_cast<int>((width + gap) / (TW + gap)));
  const ImVec2 O = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // One cell more than there are records, for the add tile. It is counted before the loop, so a
  // record added by that tile, which comes last, gets its own tile in the next frame.
  const size_t cells = list.size() + 1;
  float bottom = O.y;
  for (size_t i = 0; i < cells; ++i) {
    // Cells fill row by row: with 4 columns, cell 5 is column 1 of row 1, which is 168 to the
    // right and 130 down at scale 1.
    const ImVec2 P(O.x + (i % columns) * (TW + gap), O.y + (i / columns) * (TH + gap));
    const ImVec2 far(P.x + TW, P.y + TH);
    bottom = std::max(bottom, far.y);
    ImGui::PushID(static_cast<int>(i));
    if (i == list.size()) {
      addTile(page, ctx, list, P, far, TW, TH, dl);
      ImGui::PopID();
      continue;
    }
    json& d = list[i];
    // An entry that is not an object is not drawn, but its cell stays empty and the later tiles
    // keep their places.
    if (!d.is_object()) {
      ImGui::PopID();
      continue;
    }
    destinationTile(page, ctx, d, P, far, TW, TH, dl);
    ImGui::PopID();
  }
  // The tiles were placed at absolute positions, so the cursor is set below the lowest row by
  // hand.
  ImGui::SetCursorScreenPos(ImVec2(O.x, bottom + 16 * s));
  ImGui::Dummy(ImVec2(0, 0));
  // Drawn after the tiles, so a destination clicked or added in this frame is already the one
  // shown.
  editorArea(page, ctx, list, width, sections);
  summaryBar(ctx, width);
}

}  // namespace tavonel::destinations
