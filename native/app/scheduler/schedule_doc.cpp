/*
 * Reads loosely typed JSON into the fixed shape of a schedule and derives the ids, title keys and
 * text colours that go with it. normaliseSchedule hands each programme to normaliseScheduleBlock,
 * which hands its source to normaliseScheduleSource. All three read members through scheduleNum
 * and scheduleStr, which answer with a fallback or an empty text when a member is absent or of the
 * wrong kind. Nothing is remembered between calls: the id counter belongs to the caller.
 */
#include "app/scheduler/schedule_doc.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/shell/text.h"

namespace tavonel::scheduler {

using nlohmann::json;

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The pointer leads into `object` itself, so it lasts only as long as that value stays unchanged.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The decimal number at the start of a text, as strtod reads it but always with a "." for the
// fraction, whatever the user's locale says; false when the text does not begin with one.
bool leadingNumber(std::string_view text, double& out) {
  // from_chars takes neither leading white space nor a "+", so both are stepped over by hand.
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // from_chars would accept a "-" of its own, so without this test "+-5" would read as a number.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) return false;
  double v = 0;
  const auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) return false;
  if (r.ec == std::errc::result_out_of_range) v = std::numeric_limits<double>::infinity();
  out = negative ? -v : v;
  return true;
}

// Rounded half away from zero and held to [lo, hi]; NaN gives the fallback.
int roundedInto(double v, int lo, int hi, int fallback) {
  // NaN has to go first, since it has no int value. Clamping before the cast keeps infinity and
  // huge numbers within what an int can hold: 1e12 held to 0..6 gives 6.
  if (std::isnan(v)) return fallback;
  return static_cast<int>(std::round(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi))));
}

std::string lowerHex(std::string text) {
  for (char& c : text) c = lowerAscii(c);
  return text;
}

}  // namespace

double scheduleNum(const json& object, std::string_view key, double fallback) {
  const json* m = member(object, key);
  if (!m) return fallback;
  if (m->is_number()) return m->get<double>();
  if (m->is_string()) {
    double v = 0;
    return leadingNumber(m->get_ref<const std::string&>(), v) ? v : fallback;
  }
  return fallback;
}

std::string scheduleStr(const json& object, std::string_view key) {
  const json* m = member(object, key);
  if (!m) return {};
  if (m->is_string()) return cleanText(m->get_ref<const std::string&>());
  // dump gives the number as JSON writes it, so 5 becomes "5" and 5.0 becomes "5.0".
  if (m->is_number()) return m->dump();
  return {};
}

bool isHexColour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (size_t i = 1; i < 7; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

std::string blockTextColour(std::string_view colour) {
  if (!isHexColour(colour)) return "#ffffff";
  // stoi throws on text that is not a number; the isHexColour test above guarantees two
  // hexadecimal digits at each offset.
  const auto channel = [&](size_t at) { return std::stoi(std::string(colour.substr(at, 2)), nullptr, 16); };
  // Weighted brightness from 0 to 255, with green counting most. "#ca8a04" gives about 42.9 + 98.7
  // + 0.3 = 142, which is not above 150, so its text is white.
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5) > 150 ? "#111827" : "#ffffff";
}

std::string scheduleTitleKey(std::string_view title) {
  std::string key;
  bool gap = false;
  for (char c : title) {
    if (isSpace(c)) {
      // A gap is only noted here and written before the next visible character. Leading and
      // trailing white space therefore vanish and inner runs become one space: "  Morning   Show "
      // gives "morning show".
      gap = !key.empty();
      continue;
    }
    if (gap) key += ' ';
    gap = false;
    key += lowerAscii(c);
  }
  return key;
}

std::string scheduleIdAt(int64_t ms, uint64_t counter) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string digits;
  // The lowest digit comes out first, so each one is put in front. 36 gives "0", then "1", hence
  // "10"; with counter 7 the id is "sb107". A negative moment counts as 0.
  for (uint64_t v = ms > 0 ? static_cast<uint64_t>(ms) : 0; v > 0; v /= 36) digits.insert(digits.begin(), kDigits[v % 36]);
  return "sb" + digits + std::to_string(counter);
}

std::string newScheduleId(uint64_t& counter) {
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // The counter tells apart ids made within the same millisecond, so callers must keep passing the
  // same one.
  return scheduleIdAt(ms, counter++);
}

json normaliseScheduleSource(const json& value) {
  std::string type = scheduleStr(value, "type");
  if (type != "playlist" && type != "file" && type != "input" && type != "manual") type = "manual";
  return json{{"type", type},
              {"id", scheduleStr(value, "id")},
              {"path", scheduleStr(value, "path")},
              {"name", scheduleStr(value, "name")}};
}

json normaliseScheduleBlock(const json& value, const std::string& fallbackId) {
  const int start = roundedInto(scheduleNum(value, "start", 0), 0, 1439, 0);
  const double endRead = scheduleNum(value, "end", std::numeric_limits<double>::quiet_NaN());
  // -1 stands for an end that is absent, unreadable or infinite. Since start is never below 0, it
  // always falls into the case below.
  int end = std::isfinite(endRead) ? roundedInto(endRead, -1, 100000, -1) : -1;
  // An end that is not after the start becomes one hour, cut at midnight: start 600 with end 540
  // gives 660, and start 1400 gives 1440.
  if (end <= start) end = std::min(start + 60, 1440);
  end = std::clamp(end, start + 5, 1440);

  std::string title = cleanText(scheduleStr(value, "title"), kTitleBytes);
  if (title.empty()) title = "Programme";
  // Lower case lets addProgrammeAt find used colours by comparing plain text with its palette.
  std::string color = lowerHex(scheduleStr(value, "color"));
  if (!isHexColour(color)) color = kDefaultColour;
  std::string ident = scheduleStr(value, "ident");
  if (ident.empty()) ident = "default";
  std::string id = scheduleStr(value, "id");
  if (id.empty()) id = cleanText(fallbackId);
  const json* source = member(value, "source");
  return json{{"id", id},
              {"day", roundedInto(scheduleNum(value, "day", 0), 0, 6, 0)},
              {"start", start},
              {"end", end},
              {"title", title},
              {"color", color},
              {"notes", cleanText(scheduleStr(value, "notes"), kNotesBytes)},
              {"source", normaliseScheduleSource(source ? *source : json())},
              {"ident", ident}};
}

json normaliseSchedule(const json& value, const ScheduleIdMaker& newId) {
  json blocks = json::array();
  if (const json* list = member(value, "blocks"); list && list->is_array())
    for (const json& b : *list) {
      const std::string id = newId ? newId() : std::string();
      blocks.push_back(normaliseScheduleBlock(b, id));
    }
  json links = json::object();
  if (const json* l = member(value, "links"); l && l->is_object())
    for (const auto& [key, source] : l->items()) links[cleanText(key)] = normaliseScheduleSource(source);
  const json* enabled = member(value, "enabled");
  // Only a JSON true switches the schedule on; 1 or "true" count as off. The type test must
  // precede get<bool>, which throws on other types.
  return json{{"enabled", enabled && enabled->is_boolean() && enabled->get<bool>()},
              {"identId", scheduleStr(value, "identId")},
              {"blocks", std::move(blocks)},
              {"links", std::move(links)}};
}

std::string scheduleText(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string cleanText(std::string_view text, size_t maxBytes) {
  // Through UTF-16 and back: every ill-formed sequence comes back as U+FFFD.
  std::string s = toUtf8(toUtf16(text));
  if (s.size() <= maxBytes) return s;
  // s[cut] is the first byte to be dropped. While it is a continuation byte the cut would split a
  // character, so it moves back: a two-byte character with a limit of 1 leaves an empty text. This
  // relies on the round trip above having made the text valid.
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  s.resize(cut);
  return s;
}

}  // namespace tavonel::scheduler
