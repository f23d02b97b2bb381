#pragma once
// Starting the program again once it has closed: a feature names the program to start while the
// program runs, and the entry point starts it after everything, the single-instance claim included,
// has been let go.
//
//   requestRelaunch (program)  start `program` with this run's arguments after the exit
//   relaunchProgram ()         what was asked, or empty
//   relaunchNow (program, argv)  `program` in place of this process; returns only when that failed
#include <string>

namespace tavonel {

void requestRelaunch(std::string program);
std::string relaunchProgram();
void relaunchNow(const std::string& program, char** argv);

}  // namespace tavonel
