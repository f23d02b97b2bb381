/*
 * Turns the live stream into a ring of short segment files and cuts a mark's excerpt out of that
 * ring. One half readies the folder and words the tee entry, after which ffmpeg does the writing.
 * The other half lists what ffmpeg left, picks the segments around a mark by their write times and
 * joins them into one file. Nothing is kept in memory between calls: the folder is the only shared
 * state, so a listing shows just the moment it was taken.
 */
#include "app/services/highlights/live_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "app/shell/json_read.h"

namespace tavonel::highlights {

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A file's last write time on the system clock, in ms since 1970; far in the past when unreadable, so
// it falls outside every window.
double writeTimeMs(const fs::path& p) {
  std::error_code ec;
  const auto t = fs::last_write_time(p, ec);
  if (ec) return -1e18;
  // The file clock's epoch is not the system clock's, so the time is converted before it is
  // compared with mark times.
  const auto sys = std::chrono::file_clock::to_sys(t);
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count());
}

bool isSegmentName(const std::string& name) {
  if (name.size() != 9 || name.compare(0, 3, "buf") != 0 || name.compare(6, 3, ".ts") != 0) return false;
  return true;
}

}  // namespace

// The tee muxer splits its entries at "|" and reads options between "[" and "]", so these get a
// backslash: "/a[b" becomes "/a\[b/buf%03d.ts". With onfail=ignore a buffer that cannot be written
// does not end the stream.
std::string liveBufferArgs(const std::string& folder) {
  std::string path = folder;
  std::replace(path.begin(), path.end(), '\\', '/');
  path += "/buf%03d.ts";
  std::string escaped;
  for (char c : path) {
    if (c == '|' || c == '[' || c == '\\' || c == ']') escaped += '\\';
    escaped += c;
  }
  return "[f=segment:segment_time=2:segment_wrap=" + std::to_string(kBufferSegments) +
         ":segment_format=mpegts:onfail=ignore]" + escaped;
}

// May run while ffmpeg is already writing into the folder. The files are therefore opened without
// O_TRUNC: a segment that has data keeps it and only its mode changes.
void prepareBufferFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  for (int i = 0; i < kBufferSegments; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "buf%03d.ts", i);
    const std::string path = (fs::path(folder) / name).string();
    // O_NOFOLLOW: a link left in the folder is not followed out of it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    ::fchmod(fd, 0600);
    ::close(fd);
  }
}

// The order is the directory's, not time; planExcerpt sorts. Segments the ring has not reached yet
// appear with size 0.
std::vector<BufferSegment> listBufferSegments(const std::string& folder) {
  std::vector<BufferSegment> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!isSegmentName(name)) continue;
    BufferSegment s;
    s.path = it->path().string();
    s.timeMs = writeTimeMs(it->path());
    std::error_code sec;
    const auto size = fs::file_size(it->path(), sec);
    s.size = sec ? UINT64_MAX : static_cast<uint64_t>(size);
    out.push_back(std::move(s));
  }
  return out;
}

// A segment's write time is taken as its end, so it covers timeMs - e to timeMs, e being the usual
// segment length.
ExcerptPlan planExcerpt(std::vector<BufferSegment> segments, double markTimeMs, double bufferStartMs, bool dropNewest) {
  ExcerptPlan plan;
  segments.erase(std::remove_if(segments.begin(), segments.end(), [](const BufferSegment& s) { return s.size == 0; }),
                 segments.end());
  std::stable_sort(segments.begin(), segments.end(),
                   [](const BufferSegment& a, const BufferSegment& b) { return a.timeMs < b.timeMs; });
  double e = 2000;
  if (segments.size() >= 2) {
    std::vector<double> gaps;
    for (size_t i = 1; i < segments.size(); ++i) {
      const double d = segments[i].timeMs - segments[i - 1].timeMs;
      // Gaps outside 0.2 to 20 s, such as a stall, say nothing of the segment length. The median
      // of the rest is used, so a few odd ones do not shift it; 1900, 2000 and 2600 give 2000.
      if (d > 200 && d < 20000) gaps.push_back(d);
    }
    if (!gaps.empty()) {
      std::sort(gaps.begin(), gaps.end());
      e = gaps[gaps.size() / 2];
    }
  }
  std::vector<BufferSegment> taken;
  // Keeps each segment that overlaps the window. With a mark at 200000 and e = 2000, write times
  // from 80000 to 232000 are taken, so the file starts at 78000 and lasts 154000 ms.
  for (const BufferSegment& s : segments)
    if (s.timeMs >= markTimeMs - 120000 && s.timeMs - e <= markTimeMs + 30000) taken.push_back(s);
  // While the stream runs, the newest segment is still being written and would be cut short.
  if (dropNewest && !taken.empty() && taken.back().path == segments.back().path) taken.pop_back();
  if (taken.empty()) return plan;
  const double first = taken.front().timeMs - e;
  plan.fileStartMs = first - bufferStartMs;
  plan.fileLenMs = taken.back().timeMs - first;
  plan.segments = std::move(taken);
  return plan;
}

std::string writeExcerpt(const ExcerptPlan& plan, const std::string& target) {
  const std::string failed = "The live buffer's excerpt could not be written.";
  std::error_code ec;
  fs::create_directories(fs::path(target).parent_path(), ec);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return failed;
  for (const BufferSegment& s : plan.segments) {
    std::ifstream in(s.path, std::ios::binary);
    if (!in) return failed;
    // Inserting an empty file sets the stream's failbit, so a zero-size segment would fail the
    // excerpt; planExcerpt has removed those.
    out << in.rdbuf();
    if (!out) return failed;
  }
  // Flushed before the last check, so a full disk that shows only now still counts as a failure.
  out.flush();
  return out ? std::string() : failed;
}

void pruneExcerpts(const json& store, const std::string& excerptsFolder, double nowMs) {
  std::set<std::string> referenced;
  if (store.is_object() && store.contains("sessions") && store["sessions"].is_array())
    for (const json& s : store["sessions"]) {
      if (!s.is_object() || !s.contains("marks") || !s["marks"].is_array()) continue;
      // Only file names are compared, so an excerpt stays referenced even if the data folder has
      // moved.
      for (const json& m : s["marks"])
        if (m.is_object() && m.contains("file") && m["file"].is_string())
          referenced.insert(fs::path(m["file"].get<std::string>()).filename().string());
    }
  std::error_code ec;
  for (fs::directory_iterator it(excerptsFolder, ec), end; !ec && it != end; it.increment(ec)) {
    if (referenced.count(it->path().filename().string())) continue;
    const double t = writeTimeMs(it->path());
    // An entry whose time cannot be read is kept; its -1e18 would otherwise pass for very old.
    if (t < -1e17 || !(nowMs - t > 86400000.0)) continue;
    std::error_code rec;
    fs::remove_all(it->path(), rec);
  }
}

}  // namespace tavonel::highlights
