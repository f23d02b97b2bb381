#pragma once
// Child processes started from an argument vector, never through a shell.
//
// Children die with the program: each gets SIGKILL when our process ends (through a spawner thread that
// lives as long as the process, since the kernel ties that signal to the thread that forked) and runs in
// a process group of its own so a kill reaches what it started. A program that cannot be started fails
// at once with the system's text, e.g. "No such file or directory (os error 2)".
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sys/priority.h"
#include "sys/result.h"

namespace sys {

// A child of ours is killed outright when its parent dies (a crash, a kill), and what it named in
// /dev/shm would stay until the next start's sweep. A child that names shared memory calls this first
// thing, before any other thread starts: it asks for SIGHUP instead, and a thread of its own takes it,
// runs `release` (unlinking names; mappings stay valid) and ends the process `grace` later even when
// the orderly way out, which the end of its input starts as well, is stuck; `release` runs once more
// just before that end, for names made in the meantime. Every thread started
// after it inherits the blocked signal, so only that thread receives it.
void releaseWhenParentGoes(std::function<void()> release, std::chrono::milliseconds grace);

enum class Stdio { Inherit, Null, Pipe };

struct SpawnOptions {
  Stdio in = Stdio::Null;
  Stdio out = Stdio::Null;
  Stdio err = Stdio::Inherit;
  // Variables set (or replaced) in the child's environment on top of ours.
  std::vector<std::pair<std::string, std::string>> env;
  // Variables removed from the child's environment.
  std::vector<std::string> unsetEnv;
  std::string cwd;
  // Further descriptors the child gets: (number in the child, our descriptor). Ours stay ours; the child
  // gets copies at those numbers (for programs that talk over descriptors beyond the standard three).
  std::vector<std::pair<int, int>> fds;
  // Where the child stands when the processors are short (sys/priority.h); without it, at Program's level
  // whichever thread spawns it. A child behind Program is held there: it may go further back (and return
  // where the system's limit on niceness allows), never ahead (that limit is set to its level, and the
  // right to pass it dropped when it runs as root), so a program that raises its own threads (a browser)
  // cannot overtake Program.
  std::optional<Priority> priority;
};

// The processors this process may run on (a container's or a launcher's restriction counts), at least 1.
int usableProcessors();

class Child {
 public:
  ~Child();  // kills and reaps a child that is still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int pid() const { return pid_; }
  // Our ends of the piped standard streams (-1 when not piped). Owned by the Child.
  int stdinFd() const { return in_; }
  int stdoutFd() const { return out_; }
  int stderrFd() const { return err_; }
  void closeStdin();
  void closeStdout();
  void closeStderr();

  // SIGKILL to the child's group; an ended child counts as success.
  void kill();
  void terminate();  // SIGTERM, for programs that finish their files on it
  // True once the child has ended (reaps it).
  bool poll();
  // Waits up to `timeout`; true when the child has ended.
  bool waitFor(std::chrono::milliseconds timeout);
  void wait();
  // Exit code once ended; nullopt while running or when a signal ended it.
  std::optional<int> exitCode() const { return code_; }
  bool ended() const { return ended_; }

 private:
  friend Result<std::unique_ptr<Child>> spawn(const std::vector<std::string>&, const SpawnOptions&);
  Child() = default;
  void reaped(int status);
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool ended_ = false;
  std::optional<int> code_;
};

Result<std::unique_ptr<Child>> spawn(const std::vector<std::string>& argv, const SpawnOptions& opts = {});
// A variable the program set in its own environment for itself alone (before main, while it has one
// thread): no child started from now on gets it.
void keepFromChildren(const std::string& name);

// The full path a program name resolves to through PATH (or the name when it has a slash), or empty.
std::string findProgram(const std::string& name);
// The folder of the running program.
std::string exeFolder();

}  // namespace sys
