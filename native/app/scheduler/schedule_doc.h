#pragma once
// The weekly programme schedule as a document: the settings member "schedule" of this PC (not of a
// project), its programmes and what each plays, and the normalising that every writer applies.
//
//   ScheduleDocument  {"enabled": bool, "identId": text, "blocks": [ProgrammeBlock], "links": {key: ProgrammeSource}}
//   ProgrammeBlock    {"id", "day" 0 Sunday..6, "start" 0..1439, "end" start+5..1440 (minutes of the
//                     local day), "title" 1..120 bytes, "color" "#rrggbb", "notes" <= 2000 bytes,
//                     "ident" "default" | "none" | an ident's id, "source"}
//   ProgrammeSource   {"type" "manual" | "file" | "playlist" | "input", "id", "path", "name"}
//
//   scheduleNum / scheduleStr   the forgiving value readers of the normalisers and the week lookups:
//                               "540" reads as 540 and "9:30" as 9; the number 5 reads as the text "5"
//   isHexColour                 "#" and six hexadecimal digits of either case
//   blockTextColour             "#111827" on a light programme colour, else "#ffffff" (page cards and workbooks)
//   scheduleTitleKey            the key under which "links" remembers a source for a title
//   newScheduleId               "sb" + milliseconds since 1970 in base 36 + the count of ids given out
//   normaliseSchedule / normaliseScheduleBlock / normaliseScheduleSource
//                               any JSON value -> exactly the keys above, each in range; never throws
//   scheduleText                the compact JSON text of a value (what undo keeps and commits compare)
//
// Every text that leaves a normaliser is valid UTF-8 (ill-formed bytes become U+FFFD) and the byte
// limits cut between characters, so a settings file with a foreign title still saves.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavonel::scheduler {

inline constexpr int kTitleBytes = 120;
inline constexpr int kNotesBytes = 2000;
inline constexpr const char* kDefaultColour = "#2563eb";

double scheduleNum(const nlohmann::json& object, std::string_view key, double fallback);
std::string scheduleStr(const nlohmann::json& object, std::string_view key);
bool isHexColour(std::string_view text);
std::string blockTextColour(std::string_view colour);
std::string scheduleTitleKey(std::string_view title);

// A fresh block id from the clock and `counter` (the ids given out so far, which it counts on).
std::string newScheduleId(uint64_t& counter);
// The id part of newScheduleId for a given moment and counter (the base-36 digits of `ms`, none for 0).
std::string scheduleIdAt(int64_t ms, uint64_t counter);

using ScheduleIdMaker = std::function<std::string()>;
// The id maker is called once for every element of "blocks", whether or not the element has an id.
nlohmann::json normaliseSchedule(const nlohmann::json& value, const ScheduleIdMaker& newId);
nlohmann::json normaliseScheduleBlock(const nlohmann::json& value, const std::string& fallbackId);
nlohmann::json normaliseScheduleSource(const nlohmann::json& value);

// Compact JSON (keys sorted, no spaces); ill-formed UTF-8 is written as U+FFFD instead of throwing.
std::string scheduleText(const nlohmann::json& value);
// Valid UTF-8 of at most `maxBytes` bytes: ill-formed bytes become U+FFFD, and a cut falls before a
// character that would not fit whole.
std::string cleanText(std::string_view text, size_t maxBytes = std::string::npos);

}  // namespace tavonel::scheduler
