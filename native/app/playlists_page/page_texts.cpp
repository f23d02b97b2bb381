/*
 * Turns playlist, break and squeezeback records into the short texts the page shows, and typed
 * text back into numbers within their limits. Records are read with fallbacks for missing fields,
 * and the schedule arithmetic is left to playout. The next-run lines prefer the due time stored in
 * AppState, by way of cachedNextRun, and have playout compute one otherwise. The armed delete is
 * the one thing remembered between calls; armDeleteConfirm and deleteConfirmArmed must be given
 * the same clock.
 */
#include "app/playlists_page/page_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/services/playout/playout.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"

namespace tavonel::ui::playlists {

using nlohmann::json;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// " (in 12:05)" while the time left is under an hour.
std::string inSuffix(int64_t next, int64_t now) {
  // 3599 s still gets a suffix, 3600 s does not. A time that has just passed, which cachedNextRun
  // allows, counts as 0 left.
  const int64_t left = next - now;
  if (left > 3599) return {};
  return " (in " + playout::formatDuration(static_cast<double>(std::max<int64_t>(left, 0))) + ")";
}

long long held(long long v, long long lo, long long hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

std::string formatTrimTime(double seconds) {
  // Written as a negation so that NaN, which fails every comparison, also gives "".
  if (!(seconds > 0) || !std::isfinite(seconds)) return {};
  long long m = static_cast<long long>(seconds / 60);
  const double s = seconds - 60.0 * static_cast<double>(m);
  char buf[64];
  const double whole = std::round(s);
  long long tenths = std::llround(s * 10);
  // The tenths test catches values at the edge of the tolerance: 4.95 may miss 0.05 through
  // floating-point error, yet it rounds to 50 tenths and must print as 5 seconds, without ".0".
  if (std::fabs(s - whole) <= 0.05 || tenths % 10 == 0) {
    long long secs = std::fabs(s - whole) <= 0.05 ? static_cast<long long>(whole) : tenths / 10;
    // 119.97 is two minutes, not "1:60".
    if (secs >= 60) {
      // For 119.97, m is 1 and secs is 60, so the carry leaves m 2 and secs 0.
      m += secs / 60;
      secs %= 60;
    }
    std::snprintf(buf, sizeof buf, "%lld:%02lld", m, secs);
    return buf;
  }
  // tenths is at most 599 here, because 600 took the branch above, so no carry is needed. 65.5 has
  // m 1 and tenths 55, which prints "1:05.5".
  std::snprintf(buf, sizeof buf, "%lld:%02lld.%lld", m, tenths / 10, tenths % 10);
  return buf;
}

// Reads the parts from left to right, multiplying the sum so far by 60 at each colon: "1:05.5"
// gives 1, then 60 + 5.5 = 65.5, and "1:00:00" gives 3600. Parts are not limited to 59, so "90" is
// 90 and "1:90" is 150. Callers must test for -1 before using the result as a time.
double parseTrimTime(std::string_view text) {
  if (text.empty()) return 0;
  double result = 0;
  size_t start = 0;
  while (true) {
    const size_t colon = text.find(':', start);
    std::string_view part = text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    size_t i = 0;
    while (i < part.size() && isBlank(part[i])) ++i;
    double value = 0, scale = 0;
    bool digits = false, point = false;
    for (; i < part.size(); ++i) {
      const char c = part[i];
      if (c >= '0' && c <= '9') {
        digits = true;
        if (point) {
          // scale starts at 1 and shrinks tenfold per digit, so "5.25" adds 2 x 0.1 and then 5 x
          // 0.01.
          scale /= 10;
          value += (c - '0') * scale;
        } else {
          value = value * 10 + (c - '0');
        }
      } else if (c == '.' && !point) {
        point = true;
        scale = 1;
      } else {
        // Signs, letters, a second point and blanks after the digits all end here.
        return -1;
      }
    }
    // Rejects a part without a digit: ".", only blanks, or the empty end of "1:". "5." has a digit
    // and reads as 5.
    if (!digits) return -1;
    result = result * 60 + value;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return result;
}

std::string clipCountText(int64_t n) { return std::to_string(n) + " clip" + (n == 1 ? "" : "s"); }

std::string clipsLengthText(const json& clips) {
  bool unknown = false;
  const double total = playout::clipsTotalLength(clips, &unknown);
  return playout::formatDuration(total) + (unknown ? "+" : "");
}

int64_t cachedNextRun(const AppState* app, const json& item, bool isSqueezeback, int64_t now) {
  if (app) {
    const auto it = app->dueTimes.find(jsonStr(item, "id"));
    // A stored 0 stands for no coming run and is returned as it is. The second of grace keeps a
    // run that is due right now on show instead of jumping to the one after: with now at 1000, a
    // stored 999 is returned and 998 is computed afresh.
    if (it != app->dueTimes.end() && (it->second == 0 || it->second >= now - 1)) return it->second;
  }
  return isSqueezeback ? playout::nextScheduledStart(item, now) : playout::nextBreakDue(item, now, 0);
}

std::string squeezeNextRunText(const AppState* app, const json& item, int64_t now, int64_t* nextOut) {
  if (!jsonBool(item, "enabled", false)) return "Disabled";
  if (playout::inRunWindow(item, now)) {
    const int64_t next = app ? cachedNextRun(app, item, true, now) : playout::nextScheduledStart(item, now);
    if (next == 0) return "Not scheduled";
    // Written only together with a "Next ..." text; on the other paths the caller's value stays as
    // it was, so it should be set beforehand.
    if (nextOut) *nextOut = next;
    return "Next " + playout::formatStartTime(next, now) + inSuffix(next, now);
  }
  const std::string start = jsonStr(item, "startDate");
  if (start.size() == 10) {
    // The date is cut by position: "2025-06-01" gives 2025, 6 and 1. makeLocalTime is handed the
    // month counted from 0, so June goes in as 5.
    const int y = std::atoi(start.substr(0, 4).c_str()), m = std::atoi(start.substr(5, 2).c_str()),
              d = std::atoi(start.substr(8, 2).c_str());
    if (now < playout::makeLocalTime(y, m - 1, d, 0, 0, 0)) return "Starts " + start;
  }
  return "Run finished";
}

std::string breakStatusLine(const AppState* app, const json& brk, int64_t now) {
  if (!jsonBool(brk, "enabled", true)) return "Disabled";
  const int64_t next = cachedNextRun(app, brk, false, now);
  if (next == 0) return "Not scheduled";
  return "Next " + playout::formatStartTime(next, now) + inSuffix(next, now);
}

std::vector<int64_t> comingUpBreaks(const AppState* app, const json& brk, int64_t now, std::string* note) {
  std::vector<int64_t> out;
  auto say = [&](const char* text) {
    if (note) *note = text;
    return out;
  };
  if (!jsonBool(brk, "enabled", false)) return say("Disabled — enable it to schedule.");
  const json* clips = brk.is_object() && brk.contains("clips") ? &brk["clips"] : nullptr;
  // A clip counts as on unless it is an object whose "enabled" is the boolean false. An empty list
  // has no clip that is on.
  const bool anyOn = clips && clips->is_array() && std::any_of(clips->begin(), clips->end(), [](const json& c) {
                       return !(c.is_object() && c.contains("enabled") && c["enabled"].is_boolean() &&
                                !c["enabled"].get<bool>());
                     });
  if (!anyOn) return say("Add clips to schedule this break.");
  const json* schedule = brk.contains("schedule") ? &brk["schedule"] : nullptr;
  const bool repeat = schedule && jsonStr(*schedule, "mode") == "every";
  const auto total = static_cast<int64_t>(playout::clipsTotalLength(*clips));
  int64_t t = app ? cachedNextRun(app, brk, false, now) : playout::nextBreakDue(brk, now, 0);
  while (t != 0 && out.size() < 4) {
    out.push_back(t);
    // Leaves before a fifth search whose result would be thrown away.
    if (out.size() == 4) break;
    // Searching from t + 1 keeps the same due time from being found again. In "every" mode the
    // last argument is when this run's clips would end: a start at 1000 with 90 s of clips passes
    // 1090. Other modes pass 0, as the first search does.
    t = playout::nextBreakDue(brk, t + 1, repeat ? t + total : 0);
  }
  if (out.empty()) return say("Nothing scheduled.");
  if (note) note->clear();
  return out;
}

std::string comingUpSqueezeText(const json& sq, int64_t now) {
  std::string text;
  if (jsonBool(sq, "enabled", true)) {
    int64_t t = now;
    for (int i = 0; i < 3; ++i) {
      // Each start found is the point the next search begins from; 0 ends the list early.
      t = playout::nextScheduledStart(sq, t);
      if (t == 0) break;
      if (!text.empty()) text += " · ";
      text += playout::formatStartTime(t, now);
    }
  }
  return text.empty() ? "—" : text;
}

TransportLine transportLine(const nlohmann::json& items, const Input* in) {
  const std::string none = "\xe2\x80\x94";
  TransportLine t{"NOT IN SWITCHER", none, none};
  if (!in) return t;
  t.badge = in->playing ? "PLAYING" : "PAUSED";
  // Clips without a name are shown by their path. The index must be in range and name an object,
  // which the callers check first.
  auto nameAt = [&](size_t i) {
    const nlohmann::json& it = items[i];
    const std::string n = jsonStr(it, "name");
    return n.empty() ? jsonStr(it, "path") : n;
  };
  const bool list = items.is_array();
  if (in->currentItemId.empty()) {
    // The run has no clip yet: it starts at the top.
    if (list && !items.empty() && items[0].is_object()) t.now = nameAt(0);
    if (list && items.size() > 1 && items[1].is_object()) t.next = nameAt(1);
    return t;
  }
  // When the current clip is no longer in the list, no row matches and `now` keeps its dash.
  if (list)
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].is_object() && jsonStr(items[i], "id") == in->currentItemId) t.now = nameAt(i);
  // Taken from the input's run, not from the row after the current one.
  if (!in->nextItemName.empty()) t.next = in->nextItemName;
  return t;
}

std::string automationText(bool armed, bool onlyLive) {
  if (!armed) return "Off — adverts, idents and squeezebacks only play when you press Run now";
  if (onlyLive) return "On — adverts, idents and squeezebacks play at their times while you are live or recording";
  return "On — adverts, idents and squeezebacks play at their times";
}

std::string breakStripText(bool enabled, bool armed, bool onlyLive) {
  if (!enabled) return "Switched off — it does not play (switch it on here or in the list).";
  if (armed && onlyLive) return "Plays by itself at the times below while you are live or recording.";
  if (armed) return "Plays by itself at the times below.";
  return "Plays only when you press Run now — switch on Automation (top of the list) to play it at its times.";
}

// Being on air is tested first, so a squeezeback switched off while it shows still tells how to
// end it. The disabled case is answered here because breakStripText's sentence also points to a
// switch in the list.
std::string squeezeStripText(bool onAir, bool enabled, bool armed, bool onlyLive) {
  if (onAir) return "On Program now — press End to take it off.";
  if (!enabled) return "Switched off — it does not play (switch it on here).";
  return breakStripText(true, armed, onlyLive);
}

std::string squeezeRunsText(const json& sq) {
  const std::string start = jsonStr(sq, "startDate");
  if (start.empty()) return "Runs every day it is scheduled, with no end date.";
  // The fraction is cut off before the test, so 1.9 counts as one day and 0.5 as no end date.
  // squeezeRunText and squeezeSubtitle cut it the same way, which keeps the three texts in
  // agreement.
  const auto n = static_cast<long long>(std::trunc(playout::jsonNumOrText(sq, "runDays", 0)));
  if (n != 0)
    return "Runs from " + start + " for " + std::to_string(n) + " day" + (n == 1 ? "" : "s") + ": last day " +
           playout::runWindowEndText(sq) + ".";
  return "Runs from " + start + ", with no end date.";
}

std::string squeezeRunText(const json& sq) {
  const std::string start = jsonStr(sq, "startDate");
  if (start.empty()) return "always";
  if (std::trunc(playout::jsonNumOrText(sq, "runDays", 0)) != 0) return "until " + playout::runWindowEndText(sq);
  return "from " + start;
}

std::string videoWindowText(const json& sq, bool* notSixteenNine) {
  double w = 0.75, h = 0.75;
  if (sq.is_object() && sq.contains("rect") && sq["rect"].is_array() && sq["rect"].size() == 4) {
    const json& r = sq["rect"];
    w = r[2].is_number() ? r[2].get<double>() : 0.75;
    h = r[3].is_number() ? r[3].get<double>() : 0.75;
  }
  // w and h are shares of the full picture's width and height, so equal shares keep the picture's
  // own shape; 0.75 by 0.75 therefore reads as 16:9. The tolerance is half a percent of the
  // picture.
  const bool square = std::fabs(w - h) < 0.005;
  if (notSixteenNine) *notSixteenNine = !square;
  char buf[96];
  // Rounded to a tenth of a percent, and %.3g drops a trailing zero: 0.75 shows as 75 and 0.3333
  // as 33.3.
  std::snprintf(buf, sizeof buf, "%.3g × %.3g %% · %s", std::round(w * 1000) / 10, std::round(h * 1000) / 10,
                square ? "16:9" : "not 16:9");
  return buf;
}

std::string playlistSubtitle(const json& playlist) {
  const json items = playlist.is_object() && playlist.contains("items") ? playlist["items"] : json::array();
  int64_t on = 0;
  if (items.is_array())
    for (const json& c : items)
      if (!c.is_object() || jsonBool(c, "enabled", true)) ++on;
  std::string text = clipCountText(on) + " · " + clipsLengthText(items);
  if (jsonStr(playlist, "order") == "shuffle") text += " · shuffle";
  return text;
}

std::string breakSubtitle(const json& brk) {
  const json clips = brk.is_object() && brk.contains("clips") ? brk["clips"] : json::array();
  return clipCountText(clips.is_array() ? static_cast<int64_t>(clips.size()) : 0) + " · " + clipsLengthText(clips);
}

std::string squeezeSubtitle(const json& sq) {
  const auto seconds = static_cast<long long>(std::trunc(playout::jsonNumOrText(sq, "duration", 30)));
  std::string text = std::to_string(seconds) + " s on air";
  const auto days = static_cast<long long>(std::trunc(playout::jsonNumOrText(sq, "runDays", 0)));
  if (days != 0) text += " · " + std::to_string(days) + " day" + (days == 1 ? "" : "s");
  return text;
}

namespace {
// Holds a single armed key, so arming a second one disarms the first. The far-past start value
// keeps the 3 s test false until something is armed.
struct DeleteArm {
  std::string key;
  double at = -1e18;
} deleteArm;
}  // namespace

void armDeleteConfirm(const std::string& key, double now) {
  deleteArm.key = key;
  deleteArm.at = now;
}

bool deleteConfirmArmed(const std::string& key, double now) {
  // An empty key never counts as armed, though it equals the initial one. A key armed at 10.0
  // holds at 12.9 and has lapsed at 13.0.
  return !key.empty() && deleteArm.key == key && now - deleteArm.at < 3.0;
}

// Reads what it can and ignores the rest: " -5" gives -5, "12abc" gives 12, "3.9" gives 3 and
// "abc" gives 0. Once the value is very large, further digits are skipped, so a long number cannot
// overflow and still ends at its field's upper limit.
long long committedInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  // The index moves past the sign in the same expression that tests it.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long v = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    // Held well inside the range: every field clamps to a few thousand.
    if (v < std::numeric_limits<long long>::max() / 100) v = v * 10 + (text[i] - '0');
  }
  if (!any) return 0;
  return negative ? -v : v;
}

int heldEvery(std::string_view text) {
  const long long v = committedInteger(text);
  // 0 is replaced before the clamp, otherwise an empty field would become 1 and not 30. "-5" gives
  // 1 and "2000" gives 1440.
  return static_cast<int>(v == 0 ? 30 : held(v, 1, 1440));
}
int heldMaxWait(std::string_view text) { return static_cast<int>(held(committedInteger(text), 0, 60)); }
int heldDuration(std::string_view text) {
  const long long v = committedInteger(text);
  return static_cast<int>(v == 0 ? 30 : held(v, 3, 3600));
}
int heldAnimMs(std::string_view text) { return static_cast<int>(held(committedInteger(text), 0, 3000)); }
int heldRunDays(std::string_view text) { return static_cast<int>(held(committedInteger(text), 0, 3650)); }

bool startDateAccepted(std::string_view text) {
  return text.empty() || (text.size() == 10 && text[4] == '-' && text[7] == '-');
}

}  // namespace tavonel::ui::playlists
