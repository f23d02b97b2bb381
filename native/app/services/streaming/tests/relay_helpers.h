#pragma once
// Small aids of the relay tests: scratch folders, free local ports, scripts standing in for ffmpeg,
// local listeners run by the real ffmpeg, and waiting with polling.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sys/process.h"
#include "sys/tests/free_port.h"
#include "sys/tests/wait_for.h"

namespace relaytest {

namespace fs = std::filesystem;

inline fs::path scratch(const std::string& tag) {
  char tmpl[] = "/tmp/tv-relay-XXXXXX";
  fs::path p = ::mkdtemp(tmpl);
  fs::create_directories(p / tag);
  return p;
}

using systest::freePort;

// A connection to a relay's local socket ("unix://<path>"), as the engine's tee output makes one.
inline int connectToRelay(const std::string& url) {
  if (url.rfind("unix://", 0) != 0) return -1;
  const std::string path = url.substr(7);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) return -1;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

inline std::string script(const fs::path& folder, const std::string& name, const std::string& body) {
  const fs::path p = folder / name;
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  ::chmod(p.c_str(), 0755);
  return p.string();
}

inline bool waitUntil(const std::function<bool()>& done, double seconds) {
  return systest::waitFor(done, seconds, std::chrono::milliseconds(50));
}

inline std::unique_ptr<sys::Child> run(const std::vector<std::string>& argv) {
  sys::SpawnOptions o{.err = sys::Stdio::Null};
  auto r = sys::spawn(argv, o);
  return r ? std::move(*r) : nullptr;
}

// A local receiver run by ffmpeg: listens (or reads) at `url` and copies what arrives into `file`.
inline std::unique_ptr<sys::Child> receiver(const std::string& inputFormat, const std::string& url,
                                            const fs::path& file, bool listen) {
  std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  if (listen) argv.insert(argv.end(), {"-listen", "1"});
  argv.insert(argv.end(), {"-f", inputFormat, "-i", url, "-map", "0", "-c", "copy", "-f", "mpegts", file.string()});
  return run(argv);
}

// What ffprobe finds in a received file: "video,audio" for a stream with both.
inline std::string streamKinds(const fs::path& file) {
  const std::string cmd = "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + file.string() + "' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A transport stream lists its streams once per program too.
    if (!line.empty() && ("," + out + ",").find("," + line + ",") == std::string::npos)
      out += (out.empty() ? "" : ",") + line;
  }
  ::pclose(p);
  return out;
}

// Decoded video frames of a received file.
inline int decodedFrames(const fs::path& file) {
  const std::string cmd = "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
                          "-of csv=p=0 '" + file.string() + "' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return 0;
  char buf[64] = {0};
  std::fgets(buf, sizeof buf, p);
  ::pclose(p);
  return std::atoi(buf);
}

}  // namespace relaytest
