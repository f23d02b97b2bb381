#pragma once
// Instant replay's pure pieces: the buffer length setting and the segment muxer arguments of a rolling
// buffer, the segment list it keeps and the choice of segments for a mark, the concat list and cut
// arguments of a saved clip, its file name, and the clip record's readers. Nothing here touches a
// file, a process or a thread; a missing or mistyped value gives a default, nothing fails. The clip
// record's readers are declared in the face.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/services/recording/recording.h"

namespace tavonel::recording {

// Between the parts of a replay's name.
inline constexpr const char* kReplayNameDot = " \xC2\xB7 ";

// One line of the buffer's "list.csv": a segment file (relative to the buffer folder) and its span on
// the buffer output's timeline, in seconds.
struct ReplaySegment {
  std::string file;
  double start = 0, end = 0;
};

int replayBufferSeconds(const nlohmann::json& replayBuffer);  // 5, 10, 20 or 30 (10 otherwise)
std::vector<std::string> replayBufferArgs(const std::string& folder, int seconds, int32_t fpsNum, int32_t fpsDen);
std::vector<ReplaySegment> parseSegmentList(const std::string& text);
// Empty when the mark has left the buffer (or is not yet in it).
std::vector<ReplaySegment> segmentsForMark(const std::vector<ReplaySegment>& segments, double inSec, double outSec,
                                           double tolerance);
std::string concatListText(const std::vector<std::string>& paths);
std::vector<std::string> replayCutArgs(const std::string& listPath, double offsetSec, double durationSec,
                                       const std::string& outputPath, const std::vector<std::string>& encodeArgs);
// Clips and buffers carry picture only: the audio options of an encode list are dropped.
std::vector<std::string> stripAudioArgs(const std::vector<std::string>& args);
std::string replayClipBaseName(const std::string& stamp, const std::string& sourceName);

}  // namespace tavonel::recording
