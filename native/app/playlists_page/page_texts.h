#pragma once
// The texts and small rules of the playlists page that need no drawing: trim times, clip counts and
// lengths, the run-state lines of breaks and squeezebacks, the strip and card sentences, the two-click
// delete, and the readers that turn what the operator typed into a stored value.
//
//   trims        formatTrimTime "m:ss" / "m:ss.s", parseTrimTime (colon-separated parts, -1 unreadable)
//   counts       clipCountText "N clips", clipsLengthText (ends in "+" when an enabled clip has no length)
//   next runs    cachedNextRun (the runtime's table of due times, computed afresh when stale),
//                squeezeNextRunText, breakStatusLine, comingUpBreaks, comingUpSqueezeText
//   transport    transportLine: the badge, the clip that plays and the one up next
//   sentences    automationText, breakStripText, squeezeStripText, squeezeRunsText, squeezeRunText,
//                videoWindowText, playlistSubtitle, breakSubtitle, squeezeSubtitle
//   delete       armDeleteConfirm / deleteConfirmArmed: a second click on the same key within 3 s
//   typed values committedInteger (a leading decimal integer, else 0), heldEvery, heldMaxWait,
//                heldDuration, heldAnimMs, heldRunDays, startDateAccepted
//
// Times are whole seconds since 1970 in the process's local time zone. Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {
struct AppState;
struct Input;
}

namespace tavonel::ui::playlists {

// "" for 0 or less; "1:05", "1:05.5"; seconds within 0.05 of a whole number are rounded, and a
// rounding that reaches 60 carries into the minutes ("2:00" for 119.97).
std::string formatTrimTime(double seconds);
// 0 for ""; otherwise every colon-separated part must be a whole non-negative decimal number
// (leading blanks allowed): result = result x 60 + part. -1 when a part breaks that.
double parseTrimTime(std::string_view text);

std::string clipCountText(int64_t n);
std::string clipsLengthText(const nlohmann::json& clips);

// The next run of a break (isSqueezeback false) or a squeezeback from the application state's due
// times; computed afresh when the stored time lies in the past or there is none (app may be null).
int64_t cachedNextRun(const AppState* app, const nlohmann::json& item, bool isSqueezeback, int64_t now);
// "Disabled", "Not scheduled", "Next today 14:30 (in 12:05)", "Starts 2025-06-01" or "Run finished".
std::string squeezeNextRunText(const AppState* app, const nlohmann::json& item, int64_t now,
                               int64_t* nextOut = nullptr);
// The side list's status line of a break: "Next ...", "Not scheduled" or "Disabled".
std::string breakStatusLine(const AppState* app, const nlohmann::json& brk, int64_t now);

// The break editor's "Coming up": up to four due times; `note` gets the sentence shown instead when the
// break cannot run or nothing is scheduled.
std::vector<int64_t> comingUpBreaks(const AppState* app, const nlohmann::json& brk, int64_t now, std::string* note);
// The squeezeback's next three starts as "today 14:30 · tomorrow 09:00", or "—".
std::string comingUpSqueezeText(const nlohmann::json& sq, int64_t now);

// The transport panel's texts for a playlist whose switcher input is `in` (null: none): its badge
// ("NOT IN SWITCHER", "PLAYING" or "PAUSED"), the clip the run has on its deck and the one that follows,
// as the input's run reports them; before the run has a clip, the list's first two. "—" where none.
struct TransportLine {
  std::string badge, now, next;
};
TransportLine transportLine(const nlohmann::json& items, const Input* in);

std::string automationText(bool armed, bool onlyLive);
std::string breakStripText(bool enabled, bool armed, bool onlyLive);
std::string squeezeStripText(bool onAir, bool enabled, bool armed, bool onlyLive);
// "Runs every day it is scheduled, with no end date." and its dated forms.
std::string squeezeRunsText(const nlohmann::json& sq);
// The status card's "Run" value: "until ...", "from ..." or "always".
std::string squeezeRunText(const nlohmann::json& sq);
// "75 × 75 % · 16:9"; notSixteenNine tells whether the window is not 16:9.
std::string videoWindowText(const nlohmann::json& sq, bool* notSixteenNine = nullptr);

std::string playlistSubtitle(const nlohmann::json& playlist);
std::string breakSubtitle(const nlohmann::json& brk);
std::string squeezeSubtitle(const nlohmann::json& sq);

// One key for the whole page, shared by every editor.
void armDeleteConfirm(const std::string& key, double now);
bool deleteConfirmArmed(const std::string& key, double now);

long long committedInteger(std::string_view text);
int heldEvery(std::string_view text);     // 0 or a word: 30; then 1..1440
int heldMaxWait(std::string_view text);   // 0..60
int heldDuration(std::string_view text);  // 0 or a word: 30; then 3..3600
int heldAnimMs(std::string_view text);    // 0..3000
int heldRunDays(std::string_view text);   // 0..3650
// Empty, or 10 characters with "-" as the 5th and 8th.
bool startDateAccepted(std::string_view text);

}  // namespace tavonel::ui::playlists
