#include "app/services/recording/joining.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/shell/log.h"
#include "app/shell/text.h"
#include "sys/os_error.h"
#include "sys/process.h"

namespace tavonel::recording {

namespace {

// The extension starts at the last '.' after the last separator.
size_t extensionAt(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t sep = path.find_last_of("/\\");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return std::string::npos;
  return dot;
}

std::string withTag(const std::string& path, const std::string& tag) {
  const size_t dot = extensionAt(path);
  if (dot == std::string::npos) return path + tag;
  return path.substr(0, dot) + tag + path.substr(dot);
}

std::string lowerExtension(const std::string& path) {
  const size_t dot = extensionAt(path);
  return dot == std::string::npos ? std::string() : lowerAscii(path.substr(dot));
}

void removeFile(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

// A new recording may have started while this one was joined: its manifest stays.
void removeManifestOf(const std::string& manifest, const std::string& finalPath) {
  if (manifest.empty()) return;
  std::ifstream in(manifest, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  const nlohmann::json m = nlohmann::json::parse(text.str(), nullptr, false);
  if (m.is_object() && m.contains("finalPath") && m["finalPath"].is_string() && m["finalPath"] != finalPath) return;
  removeFile(manifest);
}

}  // namespace

std::string partPath(const std::string& finalPath, int n) { return withTag(finalPath, "-part" + std::to_string(n)); }
std::string joiningPath(const std::string& finalPath) { return withTag(finalPath, "-joining"); }

std::string writeConcatList(const std::vector<std::string>& parts, const std::vector<double>& lengths) {
  std::string text = "ffconcat version 1.0\n";
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    // Inside single quotes the concat reader takes every byte as it is, a backslash too (it is a
    // file-name character here); only the quote itself has to leave the quotes and come back.
    std::string q;
    for (char c : p) {
      if (c == '\'') q += "'\\''";
      else q += c;
    }
    text += "file '" + q + "'\n";
    if (i < lengths.size() && lengths[i] >= 0) {
      char line[64];
      std::snprintf(line, sizeof line, "duration %.6f\n", lengths[i]);
      text += line;
    }
  }
  return text;
}

std::string ffprobeBeside(const std::string& ffmpeg) {
  const size_t sep = ffmpeg.find_last_of('/');
  const size_t at = ffmpeg.rfind("ffmpeg");
  if (at == std::string::npos || (sep != std::string::npos && at < sep)) return "ffprobe";
  return ffmpeg.substr(0, at) + "ffprobe" + ffmpeg.substr(at + 6);
}

// ffmpeg finds a part's length out by itself from where its demuxer stood after the last packet, which
// for a part cut off by the engine's going (no length in the file) can be the last picture's own time
// stamp: the next part's first picture then took that same time stamp. The packets are read to the end
// instead, each stream's last one with its own length (a picture's taken from the one before when the
// file gives none).
double partLength(const std::string& ffprobe, const std::string& part) {
  sys::SpawnOptions o{.in = sys::Stdio::Null, .out = sys::Stdio::Pipe, .err = sys::Stdio::Null};
  auto child = sys::spawn({ffprobe, "-v", "error", "-show_entries", "packet=stream_index,pts_time,duration_time", "-of",
                           "csv=p=0", "file:" + part},
                          o);
  if (!child) return -1;
  struct Stream {
    double first = 0, last = 0, before = 0, length = 0;
    int count = 0;
  };
  std::map<int, Stream> streams;
  std::string pending;
  char buf[65536];
  const auto line = [&](const std::string& text) {
    int index = -1;
    double pts = 0, length = 0;
    char ptsText[64] = {0}, lengthText[64] = {0};
    if (std::sscanf(text.c_str(), "%d,%63[^,],%63s", &index, ptsText, lengthText) < 2 || index < 0) return;
    if (std::sscanf(ptsText, "%lf", &pts) != 1) return;  // "N/A"
    if (std::sscanf(lengthText, "%lf", &length) != 1) length = 0;
    Stream& s = streams[index];
    if (s.count == 0 || pts < s.first) s.first = pts;
    if (s.count == 0 || pts >= s.last) {
      s.before = s.count == 0 ? pts : s.last;
      s.last = pts;
      s.length = length;
    }
    ++s.count;
  };
  for (;;) {
    const ssize_t n = ::read((*child)->stdoutFd(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      line(pending.substr(start, end - start));
    pending.erase(0, start);
  }
  (*child)->wait();
  if ((*child)->exitCode().value_or(1) != 0 || streams.empty()) return -1;
  double first = 0, end = 0;
  bool any = false;
  for (const auto& [index, s] : streams) {
    const double length = s.length > 0 ? s.length : s.last - s.before;
    first = any ? std::min(first, s.first) : s.first;
    end = any ? std::max(end, s.last + length) : s.last + length;
    any = true;
  }
  return end > first ? end - first : -1;
}

std::vector<std::string> joinPartsArgs(const std::string& listPath, const std::string& outputPath) {
  std::vector<std::string> a{"-hide_banner", "-loglevel", "error", "-y", "-f", "concat", "-safe", "0",
                             "-i", listPath, "-map", "0", "-c", "copy"};
  const std::string ext = lowerExtension(outputPath);
  if (ext == ".mp4" || ext == ".mov" || ext == ".m4v") a.insert(a.end(), {"-movflags", "+faststart"});
  a.push_back(outputPath);
  return a;
}

int runFfmpeg(const std::string& ffmpeg, const std::vector<std::string>& args, std::string* error) {
  std::vector<std::string> argv{ffmpeg};
  argv.insert(argv.end(), args.begin(), args.end());
  sys::SpawnOptions o{.in = sys::Stdio::Null, .out = sys::Stdio::Null, .err = sys::Stdio::Null};
  auto child = sys::spawn(argv, o);
  if (!child) {
    if (error) *error = "FFmpeg could not start (" + child.error + ")";
    return -1;
  }
  (*child)->wait();
  const auto code = (*child)->exitCode();
  return code ? *code : 1;
}

bool moveNoReplace(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

uint64_t fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

std::string shortName(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string sizeInMiB(const std::string& path) { return std::to_string(fileSize(path) / 1048576); }

void runJoin(const JoinJob& job, const std::function<void(RecorderResult)>& report) {
  const std::string joined = joiningPath(job.finalPath);
  const std::string list = joined + ".txt";
  std::string error;
  int code = -1;
  {
    std::ofstream out(list, std::ios::binary | std::ios::trunc);
    // Every part but the last says how long it is, so the next one begins where it ends.
    std::vector<double> lengths;
    for (size_t i = 0; i + 1 < job.parts.size(); ++i) lengths.push_back(partLength(ffprobeBeside(job.ffmpeg), job.parts[i]));
    out << writeConcatList(job.parts, lengths);
    out.close();
    if (!out) error = "the list of parts could not be written (" + sys::lastOsErrorText() + ")";
  }
  if (error.empty()) code = runFfmpeg(job.ffmpeg, joinPartsArgs(list, joined), &error);
  removeFile(list);
  removeManifestOf(job.manifestPath, job.finalPath);

  const size_t n = job.parts.size();
  const std::string name = shortName(job.finalPath);
  const bool failed = (code != 0 && !job.cutOff) || fileSize(joined) == 0 || !error.empty();
  if (failed) {
    removeFile(joined);
    const std::string detail = !error.empty() ? error : "code " + std::to_string(code);
    if (n >= 2) {
      logError(job.logPrefix + "the " + std::to_string(n) + " parts could not be joined (" + detail + ")");
      report({false, "The parts could not be joined", "They are kept as separate files beside " + name + ".",
              job.finalPath});
    } else {
      if (n == 1 && job.parts[0] != job.finalPath && !moveNoReplace(job.parts[0], job.finalPath)) {
        report({false, "The recording could not be renamed", "It is kept as " + job.parts[0] + ".", job.parts[0]});
        return;
      }
      logWarn(job.logPrefix + job.finalPath + " could not be finished (" + detail + "); kept as written");
      report({true, job.title, name, job.finalPath});
    }
    return;
  }
  for (const std::string& p : job.parts) removeFile(p);
  // The first part was the final path, so the name is free again unless someone took it meanwhile.
  std::string saved = job.finalPath;
  if (!moveNoReplace(joined, saved)) saved = joined;
  logInfo(job.logPrefix + std::to_string(n) + " part(s) joined into " + saved + " (" + sizeInMiB(saved) + " MB)");
  std::string body = shortName(saved);
  if (job.cutOff) body += " \xC2\xB7 it was cut off when Tavonel closed unexpectedly; what was recorded is kept";
  else if (n >= 2) body += " (" + std::to_string(n) + " parts joined)";
  report({true, job.title, body, saved});
}

}  // namespace tavonel::recording
