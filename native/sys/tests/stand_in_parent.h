#pragma once
// A program started under a stand-in for the main program (a shell) that the test can kill outright, as
// a crash kills the main program. The program keeps the test's pipe as its input, so nothing but the
// loss of its parent tells it to go: for the tests of what a program cleans up when that happens.
#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sys/lines.h"
#include "sys/process.h"

namespace systest {

class StandInParent {
 public:
  // Starts `argv` (the program first) under the stand-in, which lives `lifeSeconds` unless killed.
  StandInParent(std::vector<std::string> argv, int lifeSeconds) {
    sys::SpawnOptions o{.in = sys::Stdio::Pipe, .out = sys::Stdio::Pipe};
    // The shell gives a command it runs in the background /dev/null for its input; this one keeps ours.
    argv.insert(argv.begin(), {"/bin/sh", "-c",
                               "exec 3<&0; \"$@\" <&3 3<&- >/dev/null & echo $!; exec sleep " +
                                   std::to_string(lifeSeconds) + " 3<&-",
                               "sh"});
    auto c = sys::spawn(argv, o);
    if (!c) {
      error = c.error;
      return;
    }
    parent_ = std::move(*c);
    sys::LineReader out(parent_->stdoutFd());
    std::string pidText;
    if (out.next(pidText) == sys::LineReader::Status::Line) pid = static_cast<pid_t>(std::stol(pidText));
    else error = "the stand-in parent did not say the program's pid";
  }

  // Kills the stand-in alone: the program shares its process group, which a group kill would end at once.
  void kill() {
    ::kill(parent_->pid(), SIGKILL);
    parent_->wait();
  }

  pid_t pid = 0;      // the program's
  std::string error;  // why it did not start; empty when it did

 private:
  std::unique_ptr<sys::Child> parent_;
};

// Gone, or a zombie waiting for whoever took it over to reap it.
inline bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

}  // namespace systest
