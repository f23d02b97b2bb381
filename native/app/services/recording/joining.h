#pragma once
// Turning a recording's part files into its one finished file, with ffmpeg's concat demuxer on a thread
// of the recording's own, and the names and runner that this needs.
//
//   partPath, joiningPath   "<stem>-part<n><ext>" and "<stem>-joining<ext>" beside the final path
//   writeConcatList         the "ffconcat version 1.0" text naming the parts in order, each with its
//                           length where it is known
//   partLength              a part's length as its packets give it: from its first time stamp to the
//                           end of its last packet, whichever stream holds them
//   joinPartsArgs           ffmpeg arguments that copy the listed parts into one file (+faststart for MP4/MOV)
//   runFfmpeg               starts ffmpeg (no shell, no window) and waits for its exit code; -1 when it cannot start
//   runJoin                 the whole join of one finished or cut-off recording; reports one result
//   moveNoReplace           renames a file, never over an existing one
//   fileSize                bytes of a file, 0 when it cannot be read
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavonel::recording {

// A message for the operator: success or progress when ok, else a failure.
struct RecorderResult {
  bool ok = false;
  std::string title, body, path;
};

struct JoinJob {
  std::string ffmpeg;
  std::vector<std::string> parts;
  std::string finalPath;
  std::string title;          // "Recording saved" or "Recording repaired"
  bool cutOff = false;        // the recording was cut off by a crash: ffmpeg errors are fine when it wrote a file
  std::string manifestPath;   // deleted once ffmpeg has run; may be empty
  std::string logPrefix = "recording: ";
};

std::string partPath(const std::string& finalPath, int n);
std::string joiningPath(const std::string& finalPath);
// `lengths` (seconds) go with the parts in order; a negative length, or one that is missing, is left to
// ffmpeg to find out.
std::string writeConcatList(const std::vector<std::string>& parts, const std::vector<double>& lengths = {});
// A negative number when ffprobe cannot read the part.
double partLength(const std::string& ffprobe, const std::string& part);
// The ffprobe beside an ffmpeg: the same name with "ffprobe" for its last "ffmpeg".
std::string ffprobeBeside(const std::string& ffmpeg);
std::vector<std::string> joinPartsArgs(const std::string& listPath, const std::string& outputPath);
int runFfmpeg(const std::string& ffmpeg, const std::vector<std::string>& args, std::string* error = nullptr);
void runJoin(const JoinJob& job, const std::function<void(RecorderResult)>& report);
bool moveNoReplace(const std::string& from, const std::string& to);
uint64_t fileSize(const std::string& path);
// The file name without folder and extension, as the operator's messages name a recording.
std::string shortName(const std::string& path);
// Whole MiB, rounded down, for the log.
std::string sizeInMiB(const std::string& path);

}  // namespace tavonel::recording
