#pragma once
// The speech models the program fetches: the catalogue, where the files live and the unpacking of the
// recogniser's model archive.
//
//   defaultSpeechCatalogue ()        the built-in catalogue; the download host is TAVONEL_BASE_SPEECH
//                                    when set, and TAVONEL_SPEECH_CATALOGUE may name a JSON file whose
//                                    "vosk", "vad" and model-name members replace "location", "size"
//                                    and "sha256" of those entries (test aid: a local server's files)
//   whisperModels () / whisperModelByName (name)
//   findWhisperModelFile (modelFolder, legacyFolder, entry)   the first file of exactly its size (a
//                                    file that is not there has no size)
//   archiveUsable (path, entry)      a file of exactly the entry's size and SHA-256 (which it must
//                                    have): checked before every unpack
//   untarModel (archive, destination, error, timeoutMs)
//        /usr/bin/tar by its argument vector into a fresh folder inside `destination`; on success what
//        it unpacked is renamed into place (a folder of the same name replaced), on failure removed, so
//        no half model is ever left under its final name. tar still running at the time limit is killed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavonel::speech {

struct SpeechModelEntry {
  std::string name;
  std::string file;
  std::string location;
  uint64_t size = 0;
  std::string sha256;
  bool multilingual = false;
};

struct SpeechCatalogue {
  SpeechModelEntry vosk;  // the recogniser's model archive
  SpeechModelEntry vad;   // the voice-activity file every Whisper start needs
  std::vector<SpeechModelEntry> whisper;
};

// The spoken language when the settings name none: the settings pages and the captions read the same one.
inline constexpr const char* kDefaultSpokenLanguage = "auto";

inline constexpr const char* kVoskModelFolder = "vosk-model-small-en-us-0.15";

const SpeechCatalogue& defaultSpeechCatalogue();
const std::vector<SpeechModelEntry>& whisperModels();
std::optional<SpeechModelEntry> whisperModelByName(const SpeechCatalogue& catalogue, const std::string& name);
std::string findWhisperModelFile(const std::string& modelFolder, const std::string& legacyFolder,
                                 const SpeechModelEntry& entry);
bool archiveUsable(const std::string& path, const SpeechModelEntry& entry);
// The largest model file a catalogue may name.
inline constexpr uint64_t kLargestModelBytes = 16ull << 30;

// A catalogue file's changes (the test aid's JSON text): "location", "size" and "sha256" of the entries
// it names; false, changing nothing, when the text is no JSON object. A size outside 1 byte to
// kLargestModelBytes, or a checksum that is not 64 hexadecimal digits, is not taken: the entry keeps
// its own, and `refused` (when given) gets a sentence naming it.
bool overrideCatalogue(SpeechCatalogue& catalogue, const std::string& jsonText, std::vector<std::string>* refused = nullptr);
bool untarModel(const std::string& archive, const std::string& destination, std::string* error,
                int timeoutMs = 120000);

// The size of a model as the interface writes it: whole megabytes, at least 1.
uint64_t megabytes(uint64_t bytes);

}  // namespace tavonel::speech
