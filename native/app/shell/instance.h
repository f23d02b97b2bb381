#pragma once
// One running main program per data folder.
//
// The first copy holds an exclusive lock on "Tavonel.Instance.<key>.lock" in the user's private
// runtime folder (sys/runtime_folder.h) for its whole run and,
// once its main window exists, listens on "Tavonel.Instance.<key>.sock" beside it. A second copy finds
// the lock taken, sends its file argument (absolute, UTF-8; empty when none) over the socket, logs the
// hand-over and ends with exit code 0. The first copy polls the socket once per frame; connections
// of other users are refused, and one connection carries one path of at most 64 KiB.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tavonel {

enum class InstanceRole {
  First,        // this copy holds the data folder
  Second,       // another copy holds it: hand over and end
  Unprotected,  // the lock could not be made: run without single-instance protection
};

class SingleInstance {
 public:
  SingleInstance() = default;
  ~SingleInstance();  // closes the socket (removing its file) and releases the lock
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  InstanceRole claim(const std::string& key);
  // First copy, once its window exists: opens the hand-over socket. False when it cannot.
  bool listen();
  // The paths handed over since the last call, in arrival order; an empty path asks only to bring
  // the window to the front. Never blocks.
  std::vector<std::string> takeHandOvers();

  const std::string& key() const { return key_; }

 private:
  struct Pending {
    int fd;
    std::string data;
    std::chrono::steady_clock::time_point since;
  };
  std::string key_;
  std::filesystem::path folder_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  std::vector<Pending> pending_;
};

// The file argument of a start: the last argument (program name excluded) that does not begin with
// "-", made absolute against `cwd`; empty when there is none.
std::string fileArgument(const std::vector<std::string>& args, const std::filesystem::path& cwd);

struct HandOverTiming {
  int tries = 150;
  std::chrono::milliseconds interval{100};
  std::chrono::milliseconds answerTimeout{5000};
};

// Second copy: hands `path` to the first and logs the outcome. True when it was handed over, false
// when no first copy answered within the tries. The program ends with 0 either way.
bool handOverToFirstInstance(const std::string& key, const std::string& path, const HandOverTiming& timing = {});

// Where a handed-over path goes: titles (".tavo", ".tvnt") to the graphics library's import as a
// page request, anything else to the project opener.
struct HandOverRoute {
  std::string request;
  std::string reopenPath;
};
HandOverRoute routeHandedOverPath(const std::string& path);
// Once per frame: when neither a request nor a project to open is left in the given places, takes the
// first path off the pending-open list and routes it. True when one was taken.
bool takePendingOpen(std::vector<std::string>& pendingOpen, std::string& request, std::string& reopenPath);

}  // namespace tavonel
