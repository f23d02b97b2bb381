/*
 * Keeps the "scheduleLog" array inside the settings document: an append filters, trims and
 * rewrites it, and a lookup searches it by programme id and date. Both sides make the date text
 * with formatScheduleDate, so days are matched by comparing strings.
 */
#include "app/scheduler/schedule_log.h"

#include <cmath>
#include <cstddef>

#include "app/scheduler/schedule_doc.h"
#include "app/scheduler/schedule_week.h"
#include "app/shell/json_read.h"

namespace tavonel::scheduler {

using nlohmann::json;

namespace {

// Rounds down where plain division rounds toward zero: -1500 by 1000 gives -2, not -1. `b` must
// not be 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

void appendScheduleLog(json& settings, const json& block, const std::string& status, const std::string& note,
                       int64_t nowMs) {
  if (!settings.is_object()) return;
  json& log = settings["scheduleLog"];
  if (!log.is_array()) log = json::array();
  const int64_t oldest = nowMs - kLogKeepMs;
  json kept = json::array();
  // Entries are moved out of the old array, which is replaced as a whole at the end.
  for (json& e : log) {
    if (!e.is_object() || !e.contains("at") || !e["at"].is_number()) continue;
    const double at = e["at"].get<double>();
    if (!std::isfinite(at) || at < static_cast<double>(oldest)) continue;
    kept.push_back(std::move(e));
  }
  // Leaves 999 so the append makes 1000: with 1003 kept, the first 4 go.
  if (kept.size() >= kLogEntries)
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() - kLogEntries + 1));
  kept.push_back(json{{"at", nowMs},
                      {"blockId", cleanText(jsonStr(block, "id"))},
                      {"date", formatScheduleDate(floorDiv(nowMs, 1000))},
                      {"title", cleanText(jsonStr(block, "title"))},
                      {"status", status},
                      {"note", cleanText(note)}});
  log = std::move(kept);
}

// The result points into `settings` and is valid until the log is next rewritten.
const json* findScheduleLogEntry(const json* settings, const json& block, int64_t t) {
  if (!settings || !settings->is_object()) return nullptr;
  const auto it = settings->find("scheduleLog");
  if (it == settings->end() || !it->is_array()) return nullptr;
  const std::string date = formatScheduleDate(t), id = jsonStr(block, "id");
  for (const json& e : *it)
    if (jsonStr(e, "blockId") == id && jsonStr(e, "date") == date) return &e;
  return nullptr;
}

}  // namespace tavonel::scheduler
