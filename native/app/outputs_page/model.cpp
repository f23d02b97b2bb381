/*
 * Turns the settings' JSON records into the choices the page shows and writes the operator's picks
 * back into them. Most pairs work as a choice function that builds labels and a selected index,
 * and a pick function that maps an index back; the pick needs the same lists the choice was built
 * from, or the index means another entry. Missing or mistyped fields mostly fall back to defaults.
 * State between calls lives in the caller's OutputIds and LipSync objects, and stepDataRows edits
 * the graphics in place.
 */
#include "app/outputs_page/model.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <set>

#include "app/platform/cards/output_choice.h"
#include "app/services/gfxdata/gfxdata.h"
#include "app/session/app_state.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"

namespace tavonel::outputs_page {

using nlohmann::json;

namespace {

bool hasId(const json& list, const std::string& id) {
  if (!list.is_array()) return false;
  for (const json& r : list)
    if (r.is_object() && jsonStr(r, "id") == id) return true;
  return false;
}

std::string plural(int n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

int64_t modeId(const json& mode) { return platform::jsonIntOr(mode, "id", 0); }

}  // namespace

std::string displayLabel(int number, int width, int height, int refreshHz, bool holdsSwitcher, bool primary) {
  std::string label = "Display " + std::to_string(number) + " \xe2\x80\x94 " + std::to_string(width) + "\xc3\x97" +
                      std::to_string(height);
  if (refreshHz >= 2) label += " @ " + std::to_string(refreshHz) + " Hz";
  std::string tags;
  if (holdsSwitcher) tags = "switcher screen";
  if (primary) tags += tags.empty() ? "primary" : ", primary";
  if (!tags.empty()) label += " (" + tags + ")";
  return label;
}

// Indexing with a missing key inserts null, which is no array or object, so absent and mistyped
// records are both replaced while sound ones keep their content.
void ensureOutputRecords(json& settings) {
  if (!settings.is_object()) settings = json::object();
  for (const char* key : {"outputs", "ndiOutputs"})
    if (!settings[key].is_array()) settings[key] = json::array();
  for (const char* key : {"decklink", "vcam"})
    if (!settings[key].is_object()) settings[key] = json::object();
}

std::string outputIdFromTick(uint64_t tick) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  const uint64_t h = tick * 2654435761ull;
  std::string id = "o";
  // Shifts of 0, 5, up to 45 give ten characters. Each takes the remainder by 36 of all the bits
  // left, not of five bits, so different ticks are not guaranteed different ids; newOutputId
  // checks for that.
  for (int s = 0; s < 50; s += 5) id += digits[(h >> s) % 36];
  return id;
}

std::string newOutputId(OutputIds& ids, const json& settings, const std::function<uint64_t()>& tick) {
  uint64_t& lastTick = ids.lastTick;
  std::set<std::string>& given = ids.given;
  uint64_t t = tick ? tick() : static_cast<uint64_t>(steadyClockMs());
  // Keeps ticks rising within a run: if the last one was 5000 and the clock still says 5000, the
  // search starts at 5001.
  if (t <= lastTick) t = lastTick + 1;
  for (;; ++t) {
    const std::string id = outputIdFromTick(t);
    // Both record lists are searched because screen and NDI outputs draw from one set of ids. The
    // given ids also cover an output that was added and then removed, whose id must not come back
    // in this run.
    if (given.count(id) || hasId(jsonMember(settings, "outputs"), id) || hasId(jsonMember(settings, "ndiOutputs"), id)) continue;
    lastTick = t;
    given.insert(id);
    return id;
  }
}

json newScreenOutput(const json& outputs, const std::vector<DisplayChoice>& displays, const std::string& id) {
  // The first display without the switcher; with one display, that one (enough for a window).
  json display = displays.empty() ? json("all") : json(displays.front().number);
  for (const DisplayChoice& d : displays)
    if (!d.holdsSwitcher) {
      display = d.number;
      break;
    }
  // The name counts the records already there: with two outputs the new one is "Output 3". It
  // starts switched off, so adding it sends nothing yet.
  const size_t before = outputs.is_array() ? outputs.size() : 0;
  return {{"id", id},          {"name", "Output " + std::to_string(before + 1)},
          {"source", "program"}, {"display", display},
          {"mode", "fullscreen"}, {"labels", false},
          {"enabled", false}};
}

json newNdiOutput(const json& ndiOutputs, const std::string& id) {
  const size_t before = ndiOutputs.is_array() ? ndiOutputs.size() : 0;
  return {{"id", id},
          {"name", before == 0 ? std::string("Tavonel Program") : "Tavonel Output " + std::to_string(before + 1)},
          {"source", "program"},
          {"res", "720"},
          {"audio", true},
          {"enabled", false}};
}

Sources pictureSources(const AppState& app) {
  Sources s;
  s.values = {"program", "preview", "multiview"};
  s.labels = {"Program (with graphics)", "Preview", "Multiview (all inputs)"};
  for (size_t i = 0; i < app.inputs.size(); ++i) {
    s.values.push_back("input:" + app.inputs[i].id);
    s.labels.push_back("Input " + std::to_string(i + 1) + " \xc2\xb7 " + app.inputs[i].name);
  }
  return s;
}

// With two inputs there are five sources, indices 0 to 4. A record naming an input that is gone
// gets a sixth label at index 5, one past the values, which is how pickScreenShows recognizes it.
ShowsChoice screenShowsChoice(const json& record, const Sources& sources) {
  ShowsChoice c;
  c.labels = sources.labels;
  const std::string source = jsonStringOr(record, "source", "program");
  const auto it = std::find(sources.values.begin(), sources.values.end(), source);
  if (it != sources.values.end()) {
    c.selected = static_cast<int>(it - sources.values.begin());
  } else if (source != "program") {
    c.labels.push_back("Removed input");
    c.selected = static_cast<int>(c.labels.size()) - 1;
    c.removed = true;
  }
  return c;
}

void pickScreenShows(json& record, const ShowsChoice& choice, const Sources& sources, int index) {
  if (!record.is_object() || index < 0) return;
  if (static_cast<size_t>(index) < sources.values.size()) record["source"] = sources.values[static_cast<size_t>(index)];
  else if (choice.removed) record["source"] = jsonStringOr(record, "source", "program");
}

// The loop runs on after a match, so the last of several equal values wins. Without a match the
// result stays 0, the Program entry of pictureSources.
int ndiShowsIndex(const json& record, const Sources& sources) {
  const std::string source = jsonStringOr(record, "source", "program");
  int found = 0;
  for (size_t i = 0; i < sources.values.size(); ++i)
    if (sources.values[i] == source) found = static_cast<int>(i);
  return found;
}

ScreenChoice screenChoice(const json& record, const std::vector<DisplayChoice>& displays) {
  ScreenChoice c;
  int others = 0;
  for (const DisplayChoice& d : displays) others += d.holdsSwitcher ? 0 : 1;
  c.labels.push_back("All displays (" + plural(others, "screen") + ")");
  for (const DisplayChoice& d : displays) c.labels.push_back(d.label);
  const json& display = jsonMember(record, "display");
  if (display.is_number()) {
    const double n = display.get<double>();
    // The number is compared as a double, so a stored 2 and 2.0 both find display 2. A value that
    // is not a number, such as "all", skips this block and leaves option 0 selected.
    for (size_t i = 0; i < displays.size(); ++i)
      if (displays[i].number == n) c.selected = static_cast<int>(i) + 1;
    if (c.selected == 0) {
      // Inserted after "All displays", which moves each real display down by one. A record with
      // display 3 on a two-display desktop gets four labels with option 1 selected.
      c.labels.insert(c.labels.begin() + 1, "Disconnected display");
      c.selected = 1;
      c.disconnected = true;
    }
  }
  return c;
}

void pickScreen(json& record, const ScreenChoice& choice, const std::vector<DisplayChoice>& displays, int index) {
  if (!record.is_object() || index < 0 || static_cast<size_t>(index) >= choice.labels.size()) return;
  if (index == 0) {
    record["display"] = "all";
    return;
  }
  // Picking the entry for the missing display leaves its number in the record, so the choice holds
  // again once that display returns.
  if (choice.disconnected && index == 1) return;
  // Takes off the "All displays" entry and, if present, the disconnected one: option 3 gives
  // displays[1] with the extra entry and displays[2] without it.
  const size_t d = static_cast<size_t>(index - 1 - (choice.disconnected ? 1 : 0));
  if (d < displays.size()) record["display"] = displays[d].number;
}

// Option 0, all displays, does not count as covering. The selected label is matched with the
// displays' own labels, so the "Disconnected display" entry finds no holder and gives false
// without a case of its own.
bool coversSwitcher(const json& record, const ScreenChoice& choice, const std::vector<DisplayChoice>& displays) {
  if (choice.selected < 1 || static_cast<size_t>(choice.selected) >= choice.labels.size()) return false;
  if (jsonStringOr(record, "source", "program") == "multiview") return false;
  if (jsonStringOr(record, "mode", "fullscreen") == "window") return false;
  const std::string& label = choice.labels[static_cast<size_t>(choice.selected)];
  return std::any_of(displays.begin(), displays.end(),
                     [&](const DisplayChoice& d) { return d.holdsSwitcher && d.label == label; });
}

const std::vector<std::string>& ndiSizeLabels() {
  static const std::vector<std::string> labels{"Match program", "1080p", "720p (smooth)", "540p (light)",
                                               "360p (lowest)"};
  return labels;
}

const std::vector<std::string>& ndiSizeValues() {
  static const std::vector<std::string> values{"match", "1080", "720", "540", "360"};
  return values;
}

// An absent or unknown "res" reads as index 0, "Match program". The index serves both size lists,
// so their order must stay the same.
int ndiSizeIndex(const json& record) {
  const std::string res = jsonStringOr(record, "res", "match");
  const auto& v = ndiSizeValues();
  const auto it = std::find(v.begin(), v.end(), res);
  return it == v.end() ? 0 : static_cast<int>(it - v.begin());
}

std::string ndiStatusText(const AppState& app, const json& record) {
  const auto it = app.ndiStatus.find(jsonStr(record, "id"));
  if (it != app.ndiStatus.end()) return it->second;
  return jsonBool(record, "enabled", false) ? "Waiting for a receiver" : "Off";
}

// The record is asked before the text, so a switched-off output has no state word even while an
// older status line is still shown.
std::string ndiPillState(const json& record, const std::string& text) {
  if (!jsonBool(record, "enabled", false)) return "";
  return text == "Not sending" ? "warn" : "live";
}

int countNdiOutputsOnAir(const AppState& app, const json& ndiOutputs) {
  if (!ndiOutputs.is_array()) return 0;
  int n = 0;
  for (const json& r : ndiOutputs) {
    if (!jsonBool(r, "enabled", false)) continue;
    const auto it = app.ndiStatus.find(jsonStr(r, "id"));
    // An output without a status line is not counted, although ndiStatusText shows it as waiting
    // for a receiver.
    if (it != app.ndiStatus.end() && it->second != "Off" && it->second != "Not sending") ++n;
  }
  return n;
}

std::string sendingText(int screens, int ndi, int vcamState) {
  std::vector<std::string> parts;
  if (screens >= 1) parts.push_back(plural(screens, "screen"));
  if (ndi >= 1) parts.push_back(std::to_string(ndi) + " NDI");
  if (vcamState >= 1) parts.push_back("video camera");
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " \xc2\xb7 ") + p;
  return out;
}

// The states 0 and 1 share the last text, since in both no application is showing the camera yet.
std::string vcamStatusText(bool enabled, int vcamState) {
  if (!enabled) return "Off: camera apps show black";
  if (vcamState == 2) return "On air: a camera app is showing Program";
  return "Pick \"Tavonel Video\" as the camera in Zoom, Teams, Meet or OBS to show Program";
}

void rateFraction(double fps, int64_t& num, int64_t& den) {
  // A rate that is not finite, not positive or above 1000 becomes 30, which also keeps the
  // conversions to integers below in range.
  if (!std::isfinite(fps) || fps <= 0 || fps > 1000) fps = 30;
  const double whole = std::round(fps);
  if (std::fabs(fps - whole) <= 0.001) {
    num = static_cast<int64_t>(whole);
    den = 1;
    return;
  }
  // Only the broadcast rates take the 1000/1001 form: 12.5 is 25/2, not 12.987.
  const double k = std::ceil(fps);
  // 29.97 rounds up to 30, and 30000/1001 is 29.97003, within the tolerance, so it becomes 30000
  // over 1001. In the same way 23.976 becomes 24000 over 1001.
  if (std::fabs(fps - k * 1000.0 / 1001.0) <= 0.001) {
    num = static_cast<int64_t>(k) * 1000;
    den = 1001;
    return;
  }
  num = static_cast<int64_t>(std::llround(fps * 1000));
  den = 1000;
  // 12.5 arrives here as 12500 over 1000; the common divisor 500 leaves 25 over 2.
  const int64_t g = std::gcd(num, den);
  num /= g;
  den /= g;
}

ProgramFormat programFormat(const json& settings) {
  ProgramFormat f;
  const json& video = jsonMember(settings, "video");
  f.width = jsonInt(video, "width", 1920);
  f.height = jsonInt(video, "height", 1080);
  const json& fps = jsonMember(video, "fps");
  rateFraction(fps.is_number() ? fps.get<double>() : 30.0, f.fpsNum, f.fpsDen);
  return f;
}

CardChoice cardChoice(const json& cards, const json& card) {
  CardChoice c;
  const json& devices = jsonMember(cards, "devices");
  if (!devices.is_array()) return c;
  for (size_t i = 0; i < devices.size(); ++i) {
    const json& d = devices[i];
    c.labels.push_back(jsonStringOr(d, "maker", "Blackmagic") + " \xc2\xb7 " + jsonStringOr(d, "name", "Card"));
    // The whole JSON value is compared, not just an id, so the card passed in must equal its entry
    // in the list. The first match is kept, and without one the first card is selected below.
    if (c.selected < 0 && d == card) c.selected = static_cast<int>(i);
  }
  if (c.selected < 0 && !c.labels.empty()) c.selected = 0;
  return c;
}

void switchCardOutput(json& decklink, bool on, const json& card, const json& best) {
  if (!decklink.is_object()) decklink = json::object();
  decklink["enabled"] = on;
  // The best format is filled in only when none is stored (mode 0), so switching off and on again
  // keeps the operator's card and format.
  if (!on || platform::jsonIntOr(decklink, "mode", 0) != 0 || !card.is_object() || !best.is_object()) return;
  decklink["device"] = platform::jsonIntOr(card, "index", 0);
  decklink["deviceId"] = jsonStr(card, "id");
  decklink["mode"] = modeId(best);
}

void pickCard(json& decklink, const json& device, const ProgramFormat& f) {
  if (!decklink.is_object()) decklink = json::object();
  const json best = platform::bestDeckLinkMode(device, f.width, f.height, f.fpsNum, f.fpsDen);
  decklink["device"] = platform::jsonIntOr(device, "index", 0);
  decklink["deviceId"] = jsonStr(device, "id");
  // The 0 counts as "no format chosen", so a later switchCardOutput can still fill in a format.
  decklink["mode"] = best.is_object() ? modeId(best) : 0;
}

// The card is stored along with the format, because the shown card may be one that cardChoice fell
// back to and the record does not name yet.
void pickFormat(json& decklink, const json& card, int64_t id) {
  if (!decklink.is_object()) decklink = json::object();
  decklink["mode"] = id;
  decklink["device"] = platform::jsonIntOr(card, "index", 0);
  decklink["deviceId"] = jsonStr(card, "id");
}

int formatIndex(const json& card, const json& decklink, const json& best) {
  const json& modes = jsonMember(card, "modes");
  if (!modes.is_array() || modes.empty()) return -1;
  const int64_t wanted = platform::jsonIntOr(decklink, "mode", 0);
  int byRecord = -1, byBest = -1;
  for (size_t i = 0; i < modes.size(); ++i) {
    if (modeId(modes[i]) == wanted) byRecord = static_cast<int>(i);
    if (best.is_object() && modeId(modes[i]) == modeId(best)) byBest = static_cast<int>(i);
  }
  // The indices, not the ids, decide here: a stored format this card lacks leaves byRecord at -1,
  // and the best format or the first one is shown instead.
  return byRecord >= 0 ? byRecord : byBest >= 0 ? byBest : 0;
}

// False also when the stored format is not among the card's modes or a denominator is 0, as there
// is no rate to compare.
bool rateMismatch(const json& card, const json& decklink, const ProgramFormat& f) {
  const json& modes = jsonMember(card, "modes");
  if (!modes.is_array() || f.fpsDen == 0) return false;
  const int64_t wanted = platform::jsonIntOr(decklink, "mode", 0);
  for (const json& m : modes) {
    if (modeId(m) != wanted) continue;
    const int64_t d = platform::jsonIntOr(m, "fpsD", 1);
    if (d == 0) return false;
    const double cardRate = static_cast<double>(platform::jsonIntOr(m, "fpsN", 0)) / static_cast<double>(d);
    // The limit still tells the 1000/1001 rates from the whole ones: 23.976 against 24 differs by
    // about 0.024 and 29.97 against 30 by about 0.03, while rounding differences stay far below
    // it.
    return std::fabs(cardRate - static_cast<double>(f.fpsNum) / static_cast<double>(f.fpsDen)) > 0.02;
  }
  return false;
}

// The missing driver is tested first, so its message wins whatever "ok" says. An "ok" scan reaches
// the second text, so call this only when the list has no cards.
std::string cardListWarning(const json& cards) {
  if (jsonStr(cards, "code") == "E_NO_DRIVER")
    return "Blackmagic Desktop Video (the card's driver) is not installed, and this build of Tavonel cannot use "
           "cards through it, so no card output can be used here.";
  if (jsonBool(cards, "ok", false))
    return "No output card was found. A Blackmagic card must be connected and show in Blackmagic Desktop Video Setup.";
  const std::string error = jsonStr(cards, "error");
  return error.empty() ? "The output cards could not be listed." : error;
}

void LipSync::follow(const json& decklink) {
  // While a press waits to be saved the record still holds the old offset, and following it would
  // undo the press on screen.
  if (lastPress >= 0) return;
  shown = static_cast<int>(std::clamp<int64_t>(platform::jsonIntOr(decklink, "audioOffsetMs", 0), -500, 1000));
}

// The time must not be negative, as a negative lastPress means that nothing waits. Each press
// restarts the pause.
void LipSync::step(int ms, double now) {
  shown = std::clamp(shown + ms, -500, 1000);
  lastPress = now;
}

void LipSync::reset(double now) {
  shown = 0;
  lastPress = now;
}

bool LipSync::save(json& decklink, double now) {
  // Presses at 10.0 and 10.5 lead to one save, at the first call after 11.2.
  if (lastPress < 0 || now - lastPress <= 0.7) return false;
  // Cleared even when the offset turns out unchanged, so follow takes over again.
  lastPress = -1;
  const int64_t stored = std::clamp<int64_t>(platform::jsonIntOr(decklink, "audioOffsetMs", 0), -500, 1000);
  if (shown == stored) return false;
  if (!decklink.is_object()) decklink = json::object();
  decklink["audioOffsetMs"] = shown;
  return true;
}

// Collects the data-driven graphics first and moves them afterwards, because whether all of them
// move or just the live ones is known only after the whole list was read.
DataRowResult stepDataRows(json& graphics, const std::function<bool(const std::string&)>& onAir,
                           const std::function<int(const std::string&)>& rows, int step) {
  // The holder points into the graphics array, so no element may be added to or removed from it or
  // its layers until the rows are written.
  struct Candidate {
    json* holder;
    std::string name;
  };
  std::vector<Candidate> all, live;
  const auto bound = [](const json& holder) {
    const auto d = holder.find("data");
    return d != holder.end() && gfxdata::readDataSourceConfig(*d).enabled;
  };
  if (graphics.is_array())
    for (json& g : graphics) {
      if (!g.is_object()) continue;
      // On air is asked of the graphic itself; the layers of a workspace take over its answer.
      const bool air = onAir && onAir(jsonStr(g, "id"));
      const std::string type = jsonStr(g, "type");
      std::vector<Candidate> mine;
      if (type == "workspace") {
        auto layers = g.find("layers");
        if (layers != g.end() && layers->is_array())
          for (json& item : *layers)
            if (item.is_object() && bound(item)) mine.push_back({&item, jsonStringOr(item, "name", "Graphic")});
      } else if (type == "template" && g.contains("tpl") && bound(g)) {
        mine.push_back({&g, jsonStringOr(g, "name", "Graphic")});
      }
      for (const Candidate& c : mine) {
        all.push_back(c);
        if (air) live.push_back(c);
      }
    }
  DataRowResult r;
  if (all.empty()) return r;
  r.anyCandidate = true;
  const std::vector<Candidate>& moved = live.empty() ? all : live;
  int firstRow = 0, firstRows = 0;
  for (size_t i = 0; i < moved.size(); ++i) {
    json& holder = *moved[i].holder;
    gfxdata::Config config = gfxdata::readDataSourceConfig(holder["data"]);
    const int n = rows ? rows(jsonStr(holder, "id")) : 0;
    int row = config.row + step;
    // With 5 rows, a step of 1 from row 4 stays at 4, the last one counted from 0. With an unknown
    // count only the lower end is held.
    row = n > 0 ? std::clamp(row, 0, n - 1) : std::max(row, 0);
    holder["data"]["row"] = row;
    // Each graphic steps from its own row, so they may stand on different ones; the notice gives
    // the first graphic's row, counted from 1.
    if (i == 0) firstRow = row, firstRows = n;
  }
  const std::string label = moved.size() == 1 ? moved[0].name : std::to_string(moved.size()) + " graphics";
  r.text = label + ": row " + std::to_string(firstRow + 1) + (firstRows > 0 ? " of " + std::to_string(firstRows) : "");
  return r;
}

}  // namespace tavonel::outputs_page
