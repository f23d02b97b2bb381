#pragma once
// Small helpers many parts of the main program call. None throws: a failure gives the empty or default
// result, or the sentence that says why.
//   pathExists (path)            a file or folder of that name exists
//   faderToGain (x)              fader position (1 top, 0 bottom) to linear gain: +10 dB at the top,
//                                unity at 0.7, -60 dB just above the bottom, silence in the lowest 1.5 %
//   accentFromHex (text)         "#RRGGBB", "RRGGBB" or "RGB" to 0xRRGGBB; the default accent otherwise
//   nextScreenshotPath ()        a free "Tavonel-Program-<stamp>[-n].png" in Pictures/Tavonel or
//                                TAVONEL_SHOT_DIR (created)
//   revealInFileManager (path, failed) shows the file's folder in the desktop's file manager; empty when
//                                it was started, else why not (the folder is not there, no file manager);
//                                an opener that starts and then ends in failure (no file manager answers
//                                it) hands `failed` the sentence, from a thread of its own
//   readBigEndian32 (in, offset) two 16-bit reads at offset and offset + 2 as one big-endian value
//   isTestCopy ()                TAVONEL_BACKGROUND is on (envFittingFlag): a copy started by the UI tests
//   envFittingText (name, units) a variable's text when it fits a buffer of that many UTF-16 units with
//                                its terminator, else "" (the test aids' long values count as unset)
//   envFittingFlag (name)        on when the text fits 4 units and starts with "1" ("1x" on, "1234" off)
//   envFlag (name)               on when the variable starts with "1" ("10" on), whatever its length
//   captionTestEnabled ()        TAVONEL_CAPTION_TEST is on (envFlag): the live captions' test aid
//   roundToTenth (x)             x to one decimal place, halves away from zero (-2.25 -> -2.3)
//   clockTimeOnDayOf (t, h, m)   the moment h:mm:00 local time stands on t's local day
//   programBeside (folder, name) a program shipped beside another, else the one on the PATH
//   readWholeFile (path)         a file's bytes as they are; empty when it cannot be read
//   readWholeFile (path, limit)  the same through readFileUpTo: empty unless a regular file of at most
//                                `limit` bytes was read whole
//   readFileUpTo (path, out, limit) a regular file's bytes read whole into `out`; a folder, a device or
//                                pipe, or a file of more than `limit` bytes is refused and leaves `out` empty
//   firstLineOf (path)           a file's first line without its trailing spaces and carriage return, as
//                                the kernel's one-value files read; empty when it cannot be read
//   wallClockMs ()               milliseconds since 1970 on the wall clock, for stamps and ids
//   steadyClockMs ()             milliseconds on the monotonic clock (sys::realClock, the one the program
//                                reads), for time-outs and intervals that a change of the wall clock
//                                must not move
//   noteSeenKeepingNewest (seen, key, when, most)  `key` seen at `when`; past `most` entries the one
//                                seen longest ago goes
//   trimSpace (text)             white space (space, tab, line breaks, vertical tab, form feed) removed
//                                at both ends
//   formEncode (text, kept)      ASCII letters, digits and the bytes of `kept` stay, a space becomes "+",
//                                every other byte "%XX" (upper-case hex)
//   percentEncode (text, lowerHex) the same with "-._~" kept and a space as "%20", in lower-case hex when
//                                asked (log masks look for both forms)
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

#include "app/shell/data_folder.h"  // exeFolder, userConfigFolder

namespace tavonel {

inline constexpr uint32_t kDefaultAccent = 0x13A58B;

bool pathExists(const std::string& pathUtf8);
double faderToGain(float x);
uint32_t accentFromHex(std::string_view text);

// The user's Pictures folder (XDG user directories, else ~/Pictures); empty when unknown.
std::filesystem::path picturesFolder();
// The first free screenshot name in `folder` for the local time `now`.
std::filesystem::path screenshotPathIn(const std::filesystem::path& folder, std::time_t now);
std::filesystem::path nextScreenshotPath();

std::string revealInFileManager(const std::filesystem::path& path,
                                std::function<void(const std::string& why)> failed = {});
// What an opener's exit code says of the folder it was given: empty for 0. The desktop's opener ends with
// 3 when no program on this desktop opens folders.
std::string openerFailure(int exitCode, const std::string& folder);

uint32_t readBigEndian32(std::istream& in, std::streamoff offset);

bool isTestCopy();
std::string envFittingText(const char* name, size_t units);
bool envFittingFlag(const char* name);
bool envFlag(const char* name);
bool captionTestEnabled();
double roundToTenth(double x);
// Seconds since 1970 of `hour`:`minute`:00 local time on the local day of `t`; the system settles
// daylight saving (an hour the clocks skip lands after the change).
int64_t clockTimeOnDayOf(int64_t t, int hour, int minute);

// The program `name` in `folder` when it is there, else the one on the PATH, else `name` itself.
std::string programBeside(const std::filesystem::path& folder, const std::string& name);

std::string readWholeFile(const std::filesystem::path& path);
std::string readWholeFile(const std::filesystem::path& path, uint64_t limit);  // readFileUpTo's bytes or ""
enum class FileRead { read, unreadable, tooLarge };
FileRead readFileUpTo(const std::filesystem::path& path, std::string& out, uint64_t limit = UINT64_MAX);
std::string firstLineOf(const std::filesystem::path& path);
int64_t wallClockMs();
int64_t steadyClockMs();
std::string trimSpace(const std::string& text);
std::string formEncode(const std::string& text, std::string_view kept);
std::string percentEncode(std::string_view text, bool lowerHex = false);

// Keeps a bounded memory of who was seen when: the map of key -> time stays at `most` entries.
template <typename Map>
void noteSeenKeepingNewest(Map& seen, const typename Map::key_type& key, typename Map::mapped_type when, size_t most) {
  seen[key] = when;
  if (seen.size() <= most) return;
  auto oldest = seen.begin();
  for (auto it = seen.begin(); it != seen.end(); ++it)
    if (it->second < oldest->second) oldest = it;
  seen.erase(oldest);
}

}  // namespace tavonel
