#pragma once
// The main program's one log file, "tavonel.log" in the "logs" folder of the data folder.
// Any thread may write; every line is masked for secrets, written whole and flushed at once, so the
// log is complete up to its last line when the program dies. Before open and after close, logging
// does nothing.
//
//   logInfo / logWarn / logError (text)   one line "<local time> [<level>] <text>\n"
//   openLog (path, limit)                 (re)opens, first rolling a file larger than `limit` to
//                                         "tavonel.1.log" when no other copy of the program has it open
//   closeLog ()                           closes; later lines are dropped
//   fileTimeStamp (seconds)               "%04d-%02d-%02d_%02d-%02d-%02d" in local time, for file names
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavonel {

// Written as "info", "warn" and "error"; any other value is written as "info".
enum class LogLevel : int { Info = 0, Warn = 1, Error = 2 };

inline constexpr uint64_t kLogRollLimit = 5242880;  // 5 MiB

// "logs/tavonel.log" below the data folder.
std::filesystem::path logFileIn(const std::filesystem::path& dataDir);

bool openLog(const std::filesystem::path& path, uint64_t limit = kLogRollLimit);
void closeLog();
// The path of the open log, empty while none is open.
std::filesystem::path openLogPath();

void logLine(LogLevel level, std::string_view text);
inline void logInfo(std::string_view text) { logLine(LogLevel::Info, text); }
inline void logWarn(std::string_view text) { logLine(LogLevel::Warn, text); }
inline void logError(std::string_view text) { logLine(LogLevel::Error, text); }

std::string fileTimeStamp(int64_t secondsSince1970);

}  // namespace tavonel
