#pragma once
// The main program's entry: brings the program up in a fixed order (data folder, log, single instance,
// main window, Dear ImGui, file drop, branding), runs the main loop until the window closes, and takes
// everything down in reverse order. Start-up steps whose parts are not in this build are logged as
// skipped, so the log shows exactly what ran.
//
// Exit codes: 0 after an orderly shutdown and when a second start handed its file to the first;
// 1 when the window or its graphics device cannot start; otherwise the frame's non-zero result.
#include <string>
#include <vector>

namespace tavonel {

inline constexpr const char* kProgramVersion = "3.0.2";

// `args` holds the program name first, as main receives it.
int runProgram(const std::vector<std::string>& args);

}  // namespace tavonel
