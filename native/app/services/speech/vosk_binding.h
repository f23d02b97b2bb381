#pragma once
// The recogniser library of the "speech" folder, loaded at run time by its absolute path (never by a
// bare name that a search path could answer) and driven through its C entry points. One binding holds
// the library, one model and one recogniser; the caption engine thread owns it while it listens.
//
//   hasVoskLibrary (folder)                 the folder holds the library file
//   loadVosk (binding, folder, model, err)  library, model and a recogniser for every word
//   setVoskPhrases (binding, phrases)       a recogniser for every word (empty) or for these phrases only
//   feedVosk (binding, samples, n, text)    true with the final text of an ended utterance, else the partial
//   unloadVosk (binding)                    frees what is loaded; harmless twice
//   voskGrammar (phrases)                   the grammar text: the phrases and "[unk]" as a compact array
//   jsonTextString (json, key)              a string member of the library's answers, "" when unreadable
#include <cstdint>
#include <string>
#include <vector>

namespace tavonel::speech {

inline constexpr const char* kVoskLibraryFile = "libvosk.so";

struct VoskBinding {
  void* library = nullptr;
  void* model = nullptr;
  void* recognizer = nullptr;
  void* (*vosk_model_new)(const char*) = nullptr;
  void (*vosk_model_free)(void*) = nullptr;
  void* (*vosk_recognizer_new)(void*, float) = nullptr;
  void* (*vosk_recognizer_new_grm)(void*, float, const char*) = nullptr;
  void (*vosk_recognizer_free)(void*) = nullptr;
  int (*vosk_recognizer_accept_waveform_s)(void*, const short*, int) = nullptr;
  const char* (*vosk_recognizer_result)(void*) = nullptr;
  const char* (*vosk_recognizer_partial_result)(void*) = nullptr;
  void (*vosk_recognizer_reset)(void*) = nullptr;
  void (*vosk_set_log_level)(int) = nullptr;
};

// Raises std::filesystem::filesystem_error ("exists", with the path) when the folder cannot be examined.
bool hasVoskLibrary(const std::string& folder);
bool loadVosk(VoskBinding& b, const std::string& folder, const std::string& modelFolder, std::string* error);
void unloadVosk(VoskBinding& b);
bool setVoskPhrases(VoskBinding& b, const std::vector<std::string>& phrases);
bool feedVosk(VoskBinding& b, const int16_t* samples, int count, std::string* text);
// Paths are UTF-8 here already: the model folder goes to the library as it is.
std::string voskModelPath(const std::string& modelFolder);
std::string voskGrammar(const std::vector<std::string>& phrases);
std::string jsonTextString(const char* json, const std::string& key);

}  // namespace tavonel::speech
