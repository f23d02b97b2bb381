#pragma once
// One highlight as a clip job: whether the moment can be cut now, from which file, the window, the
// picture size and the filter graph (landscape: fit and pad; 9:16: the mark's framing rebuilt, or the
// portrait recording fitted), the captions to burn in and the file name; and the ffmpeg arguments of
// a clip save and of a thumbnail. Nothing here touches the disk except through `usable`.
//
//   exportHighlight         the ClipRequest of a mark, or the sentence why it cannot be cut
//   clipWindow              start and duration of a clip around a mark, cut at the file's ends
//   highlightFileName       "Tavonel-highlight-YYYY-MM-DD-HHMM-<n>.mp4" in local time
//   clipSaveArgs            ffmpeg arguments of a save (no program path)
//   highlightThumbnailArgs  ffmpeg arguments of one JPEG on standard output, or none
//   resolveRecordingsFolder the Clips folder of the settings
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel::highlights {

struct ClipRequest {
  bool ok = false;
  std::string error;
  std::string source;
  double start = 0, duration = 0;  // seconds, whole milliseconds
  int32_t width = 0, height = 0;
  std::string filter;  // from "[0:v]" to "[v]"
  std::string ass;     // captions to burn in; empty for none
  std::string fileName;
};

// A path that names an existing, non-empty file.
using UsableFile = std::function<bool(const std::string& path)>;
bool usableFile(const std::string& path);

ClipRequest exportHighlight(const nlohmann::json& document, const std::string& sessionId, const std::string& markId,
                            const std::string& orientation, const std::string& runningSessionId, double nowMs,
                            const UsableFile& usable, const std::string& captionText,
                            const nlohmann::json& captionSettings);
std::pair<double, double> clipWindow(double markMs, double beforeSec, double afterSec, double lengthMs);
std::string highlightFileName(int64_t unixSeconds, int markNumber);
std::vector<std::string> clipSaveArgs(const ClipRequest& clip, const std::vector<std::string>& encodeArgs,
                                      const std::string& outputPath);
std::vector<std::string> highlightThumbnailArgs(const nlohmann::json& session, const nlohmann::json& mark,
                                                const UsableFile& usable, bool landscape);
// A local file as ffmpeg reads it: "file:" and the absolute path, so no name is taken for a protocol
// or an option.
std::string ffmpegFileInput(const std::string& path);
// The folder that receives the clips: the settings' "record" "folder" (by default "Tavonel Recordings"
// in the home folder) followed by "Clips"; just "Clips" when neither is known.
std::string resolveRecordingsFolder(const nlohmann::json* settings);

}  // namespace tavonel::highlights
