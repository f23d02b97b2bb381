/*
 * Turns a saved mark into the work order for ffmpeg: source file, time window, picture size,
 * filter graph, captions and file name. exportHighlight first settles whether and from which file
 * the moment can be cut, then derives the window, then the graph; a refusal returns early with
 * `error` filled and `ok` still false. clipSaveArgs turns the finished request into an argument
 * list, while highlightThumbnailArgs goes straight from session and mark to its own list. The
 * graphs built here read "[0:v]" and end in "[v]", which the "-map" arguments and the caption step
 * rely on.
 */
#include "app/services/highlights/highlights.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "app/services/highlights/captions.h"
#include "app/services/highlights/framing_graph.h"
#include "app/models/portrait/picture.h"
#include "app/shell/json_read.h"

namespace tavonel::highlights {

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Three decimals give whole milliseconds, as 12.3456 becomes "12.346"; a value that is not finite
// becomes "0.000", so ffmpeg never gets "nan" as a time.
std::string seconds3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", std::isfinite(v) ? v : 0.0);
  return buf;
}

// Shrinks or enlarges the picture until it fits inside w x h with its shape kept, then centres it
// on a canvas of exactly that size. The text must end in "[v]", because exportHighlight looks for
// that label when it adds captions.
std::string fitAndPad(int w, int h) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "[0:v]scale=%d:%d:force_original_aspect_ratio=decrease,pad=%d:%d:(ow-iw)/2:(oh-ih)/2,setsar=1,"
                "format=yuv420p[v]",
                w, h, w, h);
  return buf;
}

// The source size of a session: its "width" and "height", whole, at least 2, and no larger than any
// picture the engine makes.
std::pair<int, int> sourceSize(const json& session) {
  // The finite check comes first because clamping does not remove a NaN, and casting one to int is
  // undefined.
  const auto side = [&session](const char* key, double fallback) {
    const double v = jsonNum(session, key, fallback);
    return static_cast<int>(std::isfinite(v) ? std::clamp(std::trunc(v), 2.0, 16384.0) : fallback);
  };
  return {side("width", 1920), side("height", 1080)};
}

// The 9:16 picture rebuilt from a landscape source with the mark's framing, at one output size.
std::string framedGraph(const json& mark, int sw, int sh, int ow, int oh) {
  const json framing = mark.is_object() && mark.contains("framing") ? mark["framing"] : json();
  const json parts = portrait::buildPortraitParts(sw, sh, ow, oh, framingLayout(framing));
  std::string graph = highlightFilterGraph(parts, sw, sh, ow, oh);
  // The graph begins with "[0:v]", five characters, which are swapped for the label of the scale
  // step put in front. That step brings the real picture to sw x sh, the size the crop rectangles
  // were computed for.
  graph.replace(0, 5, "[src]");
  char head[128];
  std::snprintf(head, sizeof head, "[0:v]scale=%d:%d,setsar=1[src];", sw, sh);
  return head + graph;
}

}  // namespace

// A regular file whose size cannot be read still counts as usable; only a size known to be 0 rules
// it out.
bool usableFile(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const auto size = fs::file_size(path, ec);
  return ec || size > 0;
}

std::string ffmpegFileInput(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  return "file:" + (ec ? path : p.string());
}

// M and L are milliseconds, B and A seconds. With M 95000, B 30, A 10 and L 100000 the clip runs
// from 65 to 105 s, is cut at 100 and gives {65, 35}. A mark at 12 s with the same B starts at 0
// instead of -18. L of 0 or less means no cut at the end, and a window wholly past the end gives
// duration 0.
std::pair<double, double> clipWindow(double M, double B, double A, double L) {
  const double m = std::max(M, 0.0) / 1000;
  const double s = std::max(m - std::max(B, 0.0), 0.0);
  const double start = std::round(s * 1000) / 1000;
  double e = m + std::max(A, 0.0);
  if (L > 0 && L / 1000 < e) e = L / 1000;
  const double duration = std::max(std::round((e - s) * 1000) / 1000, 0.0);
  return {start, duration};
}

// The name must end in ".mp4": exportHighlight replaces exactly those last four characters with
// the orientation and extension.
std::string highlightFileName(int64_t unixSeconds, int markNumber) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[128];
  std::snprintf(buf, sizeof buf, "Tavonel-highlight-%04d-%02d-%02d-%02d%02d-%d.mp4", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, markNumber);
  return buf;
}

ClipRequest exportHighlight(const json& document, const std::string& sessionId, const std::string& markId,
                            const std::string& orientation, const std::string& runningSessionId, double nowMs,
                            const UsableFile& usable, const std::string& captionText, const json& captionSettings) {
  ClipRequest r;
  json doc = document;
  const json* session = findHighlightSession(doc, sessionId);
  const json* mark = session ? findHighlightMark(*session, markId) : nullptr;
  if (!mark) {
    r.error = "That highlight is gone.";
    return r;
  }
  // Every other orientation text is treated as upright.
  const bool landscape = orientation == "landscape";
  const bool buffer = jsonBool(*session, "buffer", false);
  double length = 0;
  bool fromPortrait = false;
  // In a buffer session each mark has its own excerpt file, so source and length come from the
  // mark; otherwise they come from the session's recordings.
  if (buffer) {
    if (jsonBool(*mark, "capturing", false)) {
      r.error = "The moment is still being saved from the live buffer (about 30 s after the mark).";
      return r;
    }
    r.source = jsonStr(*mark, "file");
    length = jsonNum(*mark, "fileLenMs", 0);
    if (!usable(r.source)) {
      const std::string why = jsonStr(*mark, "captureError");
      r.error = why.empty() ? "The live-buffer excerpt is missing." : why;
      return r;
    }
  } else {
    // The check for an empty id keeps a session without an id from matching when nothing is
    // running.
    const bool running = !runningSessionId.empty() && jsonStr(*session, "id") == runningSessionId;
    const double end = running ? nowMs : jsonNum(*session, "endedAt", 0);
    // Recorded length is the time from start to end less the pauses; a session still running ends
    // at nowMs.
    length = end - jsonNum(*session, "startedAt", 0) - jsonNum(*session, "pausedMs", 0);
    const double needed = jsonNum(*mark, "atMs", 0) + jsonNum(*mark, "after", 10) * 1000;
    // A mark at 95 s with 10 s after it needs 105000 ms; at 98500 recorded, 6.5 s are lacking and
    // the message says 7.
    if (running && length < needed) {
      const double wait = std::ceil((needed - length) / 1000);
      char buf[160];
      std::snprintf(buf, sizeof buf, "Wait %d s: the part after the mark is still being recorded.",
                    static_cast<int>(std::clamp(wait, 0.0, 1e9)));
      r.error = buf;
      return r;
    }
    const std::string portraitPath = jsonStr(*session, "portrait");
    // An upright clip prefers the portrait recording and falls back to framing the landscape one.
    // The portrait offset is taken off the length, so the window is cut at that file's own end.
    if (!landscape && usable(portraitPath)) {
      fromPortrait = true;
      r.source = portraitPath;
      length -= jsonNum(*session, "portraitOffsetMs", 0);
    } else {
      r.source = jsonStr(*session, "landscape");
    }
    if (!usable(r.source)) {
      r.error = "The recording file is missing (moved or deleted).";
      return r;
    }
  }
  const auto [start, duration] =
      clipWindow(markTimeInFile(*session, *mark, fromPortrait), jsonNum(*mark, "before", 30), jsonNum(*mark, "after", 10), length);
  r.start = start;
  r.duration = duration;
  // Written as a negation so that a NaN duration is refused too, along with clips under one
  // second.
  if (!(r.duration >= 1)) {
    r.error = "The clip would be empty.";
    return r;
  }
  const auto [sw, sh] = sourceSize(*session);
  if (landscape) {
    // Rounded down to even sides, 1367 to 1366, because yuv420p stores colour at half the width
    // and height.
    r.width = sw / 2 * 2;
    r.height = sh / 2 * 2;
    r.filter = fitAndPad(r.width, r.height);
  } else {
    r.width = 1080;
    r.height = 1920;
    r.filter = fromPortrait ? fitAndPad(1080, 1920) : framedGraph(*mark, sw, sh, 1080, 1920);
  }
  // Captions are burned in once: a clip cut from a recording that shows them already (the landscape one
  // with its caption line, also when framed upright; the portrait one with its captions) gets no second
  // copy from the caption file.
  const bool shown = jsonBool(*session, fromPortrait ? "captionsOnPortrait" : "captionsOnLandscape", false);
  if (!captionText.empty() && !shown) {
    const CaptionStyle style = captionStyle(captionSettings, r.width, r.height, !landscape);
    r.ass = writeAssSubtitles(parseSrt(captionText), r.start * 1000, (r.start + r.duration) * 1000, style, r.width,
                              r.height);
    // The last "[v]" is the output label; "[0:v]" does not match it. The tail "format=yuv420p[v]"
    // becomes "format=yuv420p[pre];[pre]subtitles=captions.ass[v]". The file name is relative, so
    // the text in `ass` has to lie under that name in the folder ffmpeg runs in.
    const size_t at = r.filter.rfind("[v]");
    if (r.filter.size() >= 3 && at != std::string::npos) r.filter.replace(at, std::string::npos, "[pre];[pre]subtitles=captions.ass[v]");
  }
  // The mark's place in the session's list, counted from 1. It is found by address, not by id, so
  // `mark` must point into this same list.
  int number = 1;
  const json& marks = (*session)["marks"];
  for (size_t i = 0; i < marks.size(); ++i)
    if (&marks[i] == mark) number = static_cast<int>(i) + 1;
  const double at = (jsonNum(*mark, "atMs", 0) + jsonNum(*session, "startedAt", 0)) / 1000;
  // Clamped before the cast, since converting a double outside the range of int64_t is undefined.
  const int64_t secs = std::isfinite(at) ? static_cast<int64_t>(std::clamp(at, -1e12, 1e12)) : 0;
  r.fileName = highlightFileName(secs, number);
  r.fileName.replace(r.fileName.size() - 4, 4, landscape ? "-landscape.mp4" : "-portrait.mp4");
  r.ok = true;
  return r;
}

// Order matters to ffmpeg: "-ss" before "-i" seeks in the input, while "-t" and the encode
// arguments after it apply to the output. Level "info" keeps the status lines whose "time=" gives
// the progress, and the "?" lets a recording without sound through.
std::vector<std::string> clipSaveArgs(const ClipRequest& c, const std::vector<std::string>& encodeArgs,
                                      const std::string& outputPath) {
  std::vector<std::string> a{"-v", "info", "-y", "-ss", seconds3(c.start), "-protocol_whitelist", "file",
                             "-i", ffmpegFileInput(c.source), "-t", seconds3(c.duration), "-filter_complex", c.filter,
                             "-map", "[v]", "-map", "0:a:0?"};
  a.insert(a.end(), encodeArgs.begin(), encodeArgs.end());
  a.insert(a.end(), {"-movflags", "+faststart", outputPath});
  return a;
}

std::vector<std::string> highlightThumbnailArgs(const json& session, const json& mark, const UsableFile& usable,
                                                bool landscape) {
  const bool buffer = jsonBool(session, "buffer", false);
  // Half a second before the mark, never below 0: a mark at 12.4 s in the file gives "11.900".
  const auto at = [&](bool portraitSource) {
    return seconds3(std::max(markTimeInFile(session, mark, portraitSource) / 1000 - 0.5, 0.0));
  };
  const auto head = [](const std::string& t, const std::string& source) {
    return std::vector<std::string>{"-v", "error", "-ss", t, "-protocol_whitelist", "file", "-i", ffmpegFileInput(source),
                                    "-frames:v", "1"};
  };
  const std::vector<std::string> tail{"-f", "image2pipe", "-c:v", "mjpeg", "-q:v", "5", "pipe:1"};
  // When the landscape source is not usable, control falls through to the upright thumbnail below.
  if (landscape) {
    const std::string source = buffer ? jsonStr(mark, "file") : jsonStr(session, "landscape");
    if (usable(source)) {
      std::vector<std::string> a = head(at(false), source);
      a.insert(a.end(), {"-vf", "scale=256:144:force_original_aspect_ratio=decrease,pad=256:144:(ow-iw)/2:(oh-ih)/2"});
      a.insert(a.end(), tail.begin(), tail.end());
      return a;
    }
  }
  const bool fromPortrait = !buffer && usable(jsonStr(session, "portrait"));
  const std::string source =
      buffer ? jsonStr(mark, "file") : fromPortrait ? jsonStr(session, "portrait") : jsonStr(session, "landscape");
  // An empty list tells the caller that there is nothing to make a thumbnail from.
  if (!usable(source)) return {};
  std::vector<std::string> a = head(at(fromPortrait), source);
  if (fromPortrait) {
    a.insert(a.end(), {"-vf", "scale=144:256"});
  } else {
    const auto [sw, sh] = sourceSize(session);
    a.insert(a.end(), {"-filter_complex", framedGraph(mark, sw, sh, 144, 256), "-map", "[v]"});
  }
  a.insert(a.end(), tail.begin(), tail.end());
  return a;
}

// `settings` may be null. Trailing slashes are dropped before "/Clips" is added, so "/data/rec//"
// gives "/data/rec/Clips".
std::string resolveRecordingsFolder(const nlohmann::json* settings) {
  std::string folder;
  if (settings && settings->is_object()) {
    const auto record = settings->find("record");
    if (record != settings->end()) folder = jsonStr(*record, "folder");
  }
  if (folder.empty()) {
    const char* home = std::getenv("HOME");
    if (home && *home) folder = std::string(home) + "/Tavonel Recordings";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder.empty() ? std::string("Clips") : folder + "/Clips";
}

}  // namespace tavonel::highlights
