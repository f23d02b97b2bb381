#pragma once
// The schedule log: the settings member "scheduleLog" beside the schedule, one entry per programme
// start of the automation, oldest first:
//   {"at": ms since 1970, "blockId", "date": "%04d-%02d-%02d" local, "title", "status": "played" | "missed", "note"}
// "note" is empty for a source put on Program, "live / manual" for a manual programme, and the reason
// sentence of a missed one.
//
//   appendScheduleLog     the writer's side: drops what is no entry, has no "at" or is over 120 days old,
//                         then the oldest while 1000 or more remain, and appends (the caller saves)
//   findScheduleLogEntry  the first entry of a programme (by id) on the local date of a moment, any status
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace tavonel::scheduler {

inline constexpr int64_t kLogKeepMs = 10'368'000'000;  // 120 days
inline constexpr size_t kLogEntries = 1000;

void appendScheduleLog(nlohmann::json& settings, const nlohmann::json& block, const std::string& status,
                       const std::string& note, int64_t nowMs);
const nlohmann::json* findScheduleLogEntry(const nlohmann::json* settings, const nlohmann::json& block, int64_t t);

}  // namespace tavonel::scheduler
