#pragma once
// Isolated recordings of single inputs: the per-input "isoRecording" settings, where each input's file
// goes, the encode arguments that stamp every file of a session with one creation time and a
// time-of-day timecode, the remux of a finished file, and the session's sync sheet. Pure functions;
// missing or mistyped settings give the defaults.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/services/recording/encode_settings.h"

namespace tavonel::recording {

struct IsoSyncEntry {
  std::string input;
  int32_t inputNumber = 0;
  std::string path;
  bool audio = false;
  std::string startedAt;  // UTC, "YYYY-MM-DDTHH:MM:SS.mmmZ"
  int64_t offsetMs = 0;   // from the session start
};

nlohmann::json isoSettings(const nlohmann::json& inputSettings);  // null when absent
bool isoEnabled(const nlohmann::json& inputSettings);
bool isoSoundWanted(const nlohmann::json& inputSettings);
std::string isoSlug(const std::string& text);
std::string isoFilePath(const nlohmann::json& inputSettings, const nlohmann::json& appSettings,
                        const std::string& profileFolder, const std::string& stamp, const std::string& name,
                        const std::string& key);
std::string isoTimecode(double rate, int64_t timeOfDayMs);
EncodeArgs isoEncodeArgs(const nlohmann::json& inputSettings, const nlohmann::json& appSettings, int32_t fpsNum,
                         int32_t fpsDen, const std::string& adapterName, bool audio, const std::string& startedAt,
                         int64_t timeOfDayMs);
std::vector<std::string> isoRemuxArgs(const std::string& input, const std::string& output);
nlohmann::json writeIsoSync(const std::string& stamp, const std::string& startedAt, double fps,
                            const std::string& programStartedAt, int64_t programOffsetMs,
                            const std::vector<IsoSyncEntry>& entries);
std::string isoSyncPath(const std::string& firstPath, const std::string& stamp);

// Time texts: now in UTC, some seconds before now in UTC (negative counts as 0), and the local time of
// day in milliseconds.
std::string utcNowText();
std::string utcTextSecondsAgo(double seconds);
int64_t localTimeOfDayMs();

}  // namespace tavonel::recording
