#pragma once
// A sound server of the test's own: Debian's pulseaudio with two null outputs, "studio" (the default)
// and "hall", in the test's private folder, so a test never meets the user's server or another test's.
// The test's process and every player it starts find it through PULSE_SERVER, set from construction
// (before any thread of the test reads the environment) until the server goes.
// With it, players of a sine the test writes (pacat), started inside our process tree (a grandchild,
// as the program's children start theirs) or outside it (a shell starts it and ends, so it goes to
// init), and what a stereo recording holds at one frequency.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "sys/process.h"
#include "sys/tests/environment.h"
#include "sys/tests/temp_folder.h"
#include "sys/tests/wait_for.h"

namespace systest {

class PrivateSoundServer {
 public:
  // `extraModules`: more lines of the server's start-up script (a microphone of the test's own, say).
  explicit PrivateSoundServer(const TempFolder& dir, std::string extraModules = {})
      : dir_(dir), extraModules_(std::move(extraModules)) {
    ::setenv("PULSE_SERVER", address().c_str(), 1);
    ::setenv("PULSE_COOKIE", dir_.str("pulse-cookie").c_str(), 1);
  }
  ~PrivateSoundServer() { stop(); }

  std::string address() const { return "unix:" + dir_.str("pulse/native"); }

  // Starts the server and waits for its socket; false with the reason when it cannot run here.
  bool start(std::string* why) {
    if (sys::findProgram("pulseaudio").empty() || sys::findProgram("pacat").empty()) {
      *why = "pulseaudio (with pacat) is not installed";
      return false;
    }
    std::filesystem::create_directories(dir_ / "pulse");
    const std::string script = dir_.write("pulse/server.pa",
        "load-module module-null-sink sink_name=studio rate=48000\n"
        "load-module module-null-sink sink_name=hall rate=48000\n"
        "set-default-sink studio\n" + extraModules_ +
        "load-module module-native-protocol-unix auth-anonymous=1 socket=" + dir_.str("pulse/native") + "\n").string();
    sys::SpawnOptions o;
    // Its own home and runtime folders, no session bus: nothing of the user's is read or changed. As
    // root it warns that it is meant for --system, and runs.
    o.env = {{"HOME", dir_.str("pulse")}, {"XDG_RUNTIME_DIR", dir_.str("pulse")},
             {"XDG_CONFIG_HOME", dir_.str("pulse")}, {"PULSE_RUNTIME_PATH", dir_.str("pulse")}};
    o.unsetEnv = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "PULSE_SERVER"};
    o.err = sys::Stdio::Null;
    auto c = sys::spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                         "--realtime=no", "--high-priority=no", "--log-target=file:" + dir_.str("pulse/server.log"),
                         "-F", script},
                        o);
    if (!c) {
      *why = "pulseaudio could not be started: " + c.error;
      return false;
    }
    server_ = std::move(*c);
    const bool up = waitFor([&] { return std::filesystem::exists(dir_ / "pulse/native") || server_->poll(); });
    if (!up || server_->ended()) {
      *why = "pulseaudio did not start: " + readFile(dir_ / "pulse/server.log");
      return false;
    }
    return true;
  }

  // Ends the server at once, as a crash would: its clients see it go away.
  void stop() {
    if (server_) server_->kill();
    server_.reset();
  }

 private:
  const TempFolder& dir_;
  const std::string extraModules_;
  ScopedEnv env_{"PULSE_SERVER", "PULSE_COOKIE"};
  std::unique_ptr<sys::Child> server_;
};

// Writes `seconds` of a sine of `hz` at `amplitude` as 16-bit mono at 8 kHz (small, and the server
// converts it to its outputs' rate); the file's path.
inline std::string writeTone(const TempFolder& dir, const std::string& name, double hz, double amplitude = 0.5,
                             int seconds = 60) {
  std::vector<int16_t> s(static_cast<size_t>(seconds) * 8000);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(std::lround(32767 * amplitude * std::sin(2 * M_PI * hz * double(i) / 8000)));
  return dir.write(name, std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2)).string();
}

inline std::string playCommand(const std::string& toneFile, const std::string& sink = "") {
  return "pacat --playback --raw --format=s16le --rate=8000 --channels=1 --client-name=tone" +
         (sink.empty() ? std::string() : " --device=" + sink) + " " + toneFile;
}

// A player that is not ours: a shell starts it in the background and ends, so its parent is init.
// Killed by its id when the test ends.
struct Stranger {
  int pid = 0;
  explicit Stranger(const std::string& command) {
    sys::SpawnOptions o;
    o.out = sys::Stdio::Pipe;
    auto sh = sys::spawn({"/bin/sh", "-c", command + " </dev/null >/dev/null 2>&1 & echo $!"}, o);
    if (!sh) return;
    std::string out;
    char buf[64];
    for (ssize_t n; (n = ::read((*sh)->stdoutFd(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    (*sh)->wait();
    pid = std::atoi(out.c_str());
  }
  ~Stranger() { end(); }
  void end() {
    if (pid > 0) ::kill(pid, SIGKILL);
    pid = 0;
  }
};

// A player inside our process tree: a child shell of ours that runs it (its grandchild, as the
// browser's sound comes from a child of a child).
inline std::unique_ptr<sys::Child> startOurOwn(const std::string& command) {
  auto c = sys::spawn({"/bin/sh", "-c", command + " </dev/null >/dev/null 2>&1; exit 0"});
  return c ? std::move(*c) : nullptr;
}

// The amplitude of a sine of `hz` in the left channel of 48 kHz stereo frames [from, from + n).
inline double toneLevel(const std::vector<float>& stereo, double hz, size_t from, size_t n) {
  std::complex<double> sum = 0;
  const double w = 2 * M_PI * hz / 48000;
  for (size_t i = 0; i < n && (from + i) * 2 < stereo.size(); ++i)
    sum += static_cast<double>(stereo[(from + i) * 2]) * std::polar(1.0, -w * static_cast<double>(i));
  return n ? 2 * std::abs(sum) / static_cast<double>(n) : 0;
}

}  // namespace systest
