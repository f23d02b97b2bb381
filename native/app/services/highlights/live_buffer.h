#pragma once
// The highlights live buffer: while the landscape stream runs without a recording, its tee also writes
// two-second transport-stream segments "buf000.ts".."buf149.ts" (a ring: the last five minutes) into the
// data folder's "highlight-buffer". About 33 s after a mark the segments from 120 s before it to 30 s
// after it are copied end to end into "<mark id>.ts" in "highlight-excerpts", which clips are cut from.
//
//   liveBufferArgs     the tee entry of the buffer (the folder escaped for the tee muxer)
//   prepareBufferFolder the folder made private (0700) with every segment of the ring waiting in it,
//                      empty and 0600: the engine's ffmpeg writes into the files it finds, which keep
//                      their mode, instead of making them readable by everyone
//   listBufferSegments the folder's "bufNNN.ts" files with their write times and sizes
//   planExcerpt        which segments make the excerpt of a mark, and what part of the session it covers
//   writeExcerpt       the chosen segments end to end into one file ("" or the reason it failed)
//   pruneExcerpts      at start: excerpts no mark refers to and older than a day are removed
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/services/highlights/highlights.h"

namespace tavonel::highlights {

inline constexpr int kBufferSegments = 150;
std::string liveBufferArgs(const std::string& folder);
void prepareBufferFolder(const std::string& folder);
std::vector<BufferSegment> listBufferSegments(const std::string& folder);
ExcerptPlan planExcerpt(std::vector<BufferSegment> segments, double markTimeMs, double bufferStartMs, bool dropNewest);
// Writes the plan's segments into `target`; "" on success, else the sentence for the mark.
std::string writeExcerpt(const ExcerptPlan& plan, const std::string& target);
void pruneExcerpts(const nlohmann::json& store, const std::string& excerptsFolder, double nowMs);

}  // namespace tavonel::highlights
