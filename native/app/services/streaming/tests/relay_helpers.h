#pragma once
// Small aids of the relay tests: scratch folders, free local ports, scripts standing in for ffmpeg,
// local listeners run by the real ffmpeg, and waiting with polling.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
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

// How a received file begins: the time of its first picture and of its first sound (seconds, -1 when
// it has none), whether that picture is a key picture holding its parameter sets (H.264 SPS and PPS)
// and the lines a decoder wrote while it decoded the file's pictures (empty when every one decoded).
struct FileStart {
  double picture = -1, sound = -1;
  bool keyWithParameters = false;
  std::string decodeErrors;
};

inline std::string commandOutput(const std::string& cmd) {
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

inline FileStart fileStart(const fs::path& file) {
  FileStart s;
  const std::string q = "'" + file.string() + "'";
  const auto first = [&](const char* stream) {
    const std::string t = commandOutput("ffprobe -v error -select_streams " + std::string(stream) +
                                        " -show_entries packet=pts_time -of csv=p=0 -read_intervals %+#1 " + q +
                                        " 2>/dev/null");
    return t.empty() ? -1.0 : std::atof(t.c_str());
  };
  s.picture = first("v:0");
  s.sound = first("a:0");
  // The first picture's bytes, as ffprobe shows them: "offset: hex words  text" lines.
  const std::string dump = commandOutput("ffprobe -v error -select_streams v:0 -show_packets -show_data "
                                         "-read_intervals %+#1 " + q + " 2>/dev/null");
  std::vector<uint8_t> bytes;
  std::istringstream lines(dump);
  std::string line;
  bool key = false;
  while (std::getline(lines, line)) {
    if (line.rfind("flags=K", 0) == 0) key = true;
    const size_t colon = line.find(": ");
    if (colon != 8 || line.find_first_not_of("0123456789abcdef") != 8) continue;
    // Eight groups of four hex digits at most, then the text column.
    for (size_t at = colon + 2, groups = 0; groups < 8 && at + 4 <= line.size() && line[at] != ' '; ++groups, at += 5)
      for (size_t b = 0; b < 4 && std::isxdigit(static_cast<unsigned char>(line[at + b])); b += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(line.substr(at + b, 2), nullptr, 16)));
  }
  bool sps = false, pps = false, idr = false;
  for (size_t i = 0; i + 3 < bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
      const int type = bytes[i + 3] & 31;
      sps = sps || type == 7, pps = pps || type == 8, idr = idr || type == 5;
    }
  s.keyWithParameters = key && sps && pps && idr;
  s.decodeErrors = commandOutput("ffmpeg -hide_banner -v error -i " + q + " -map 0:v:0 -f null - 2>&1");
  return s;
}

}  // namespace relaytest
