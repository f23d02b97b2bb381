#pragma once
// Crash reports. When the program dies of a fault signal (access violation, bus error, illegal
// instruction, arithmetic fault), an abort, a pure virtual call or an exception nobody caught, it
// writes one report into the crash folder, logs one "CRASH:" line naming it and leaves
// "last-crash.txt" so the next start can tell the operator. At most one report per process: when two
// threads fail at once the second waits for the first to finish and the process ends.
//
//   installCrashHandlers (folder)     once at start, after the log is open: prunes old reports to 5 and
//                                     installs the handlers (an alternate signal stack for this thread)
//   installFirstChanceLogging ()      development data folders only: logs each distinct place a C++
//                                     exception is thrown ("THROWN <type>: <what> at <stack>"), at most 200
//   takePreviousCrashReport (folder)  the report named by "last-crash.txt" (which it deletes), or empty
//   crashWithReason (reason)          writes a report and ends the process with exit code 3
//   crashThreadInit ()                gives the calling thread an alternate signal stack, so a stack
//                                     overflow on it is reported too
//   forceAccessViolation ()           the fault the crash test (TAVONEL_CRASH_TEST) makes
//
// A report is a text file "tavonel-YYYYMMDD-HHMMSS.dmp" (mode 0600): the reason, the signal and
// fault address, the registers, the backtrace with symbol names, the same frames with functions,
// files and lines (through addr2line, when installed) and the memory map. It never holds memory
// contents, so no secret the program held reaches the disk. Everything the crash path does is safe
// inside a signal handler and never waits on a lock: the "CRASH:" line goes straight to the log file,
// so a crash inside the log writer cannot hang the report.
#include <filesystem>
#include <string>

namespace tavonel {

void installCrashHandlers(const std::filesystem::path& crashFolder);
void installFirstChanceLogging();
std::filesystem::path takePreviousCrashReport(const std::filesystem::path& crashFolder);
[[noreturn]] void crashWithReason(const char* reason);
void crashThreadInit();
void forceAccessViolation();

// Deletes all but the `keep` newest "*.dmp" files of the folder (names sort in time order).
void pruneCrashReports(const std::filesystem::path& crashFolder, size_t keep);

// Whether the first-chance log belongs to this data folder: it lies directly in a folder named
// "build", or its own name begins with "appdata-".
bool isDevelopmentDataFolder(const std::filesystem::path& dataDir);

}  // namespace tavonel
