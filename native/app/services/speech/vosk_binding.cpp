/*
 * Opens the recogniser library with dlopen, looks up its C functions and turns its JSON answers
 * into plain text. loadVosk has to succeed first; until then setVoskPhrases and feedVosk return
 * false. A load begins by unloading and a failed one ends the same way, so a binding holds either
 * library, model and recogniser together or none of them. Everything works on the caller's
 * VoskBinding without a lock, so its owner must not use it from two threads at once.
 */
#include "app/services/speech/vosk_binding.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/shell/log.h"

namespace tavonel::speech {

namespace {

// "/opt/speech" and "/opt/speech/" give the same path. An empty folder gives the bare file name,
// which loadVosk refuses as not absolute.
std::string joined(const std::string& folder, const char* name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

template <class F>
void resolve(void* lib, F& slot, const char* name) {
  // A missing function leaves the slot null; loadVosk decides afterwards which ones it can do
  // without.
  slot = reinterpret_cast<F>(dlsym(lib, name));
}

// The recogniser goes before the model it was made from. Clearing both handles makes a repeated
// call do nothing.
void freeHandles(VoskBinding& b) {
  if (b.recognizer && b.vosk_recognizer_free) b.vosk_recognizer_free(b.recognizer);
  if (b.model && b.vosk_model_free) b.vosk_model_free(b.model);
  b.recognizer = nullptr;
  b.model = nullptr;
}

}  // namespace

bool hasVoskLibrary(const std::string& folder) {
  const std::string path = joined(folder, kVoskLibraryFile);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  // A missing file, or a path that runs through something other than a folder, is a plain no.
  // Other errors, such as a denied permission, say nothing about the file and are thrown.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throw std::filesystem::filesystem_error("exists", path, std::error_code(errno, std::generic_category()));
}

// The handles are freed by functions inside the library, so dlclose must come last.
void unloadVosk(VoskBinding& b) {
  freeHandles(b);
  if (b.library) dlclose(b.library);
  b.library = nullptr;
}

bool loadVosk(VoskBinding& b, const std::string& folder, const std::string& modelFolder, std::string* error) {
  unloadVosk(b);
  const std::string path = joined(folder, kVoskLibraryFile);
  // Only an absolute path: a bare or relative name would let the loader's search path pick the library.
  const bool absolute = !path.empty() && path[0] == '/';
  // dlopen need not set errno, so it is cleared first to keep an older error out of the message.
  // ENOENT stands in when it stays 0, and EINVAL marks a path that is not absolute.
  errno = 0;
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
  // library's symbols from other libraries.
  void* lib = absolute ? dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!lib) {
    const int code = !absolute ? EINVAL : errno ? errno : ENOENT;
    if (const char* why = absolute ? dlerror() : nullptr) logWarn(std::string("speech library: ") + why);
    if (error) *error = "the speech engine (libvosk.dll) could not be loaded (error " + std::to_string(code) + ")";
    return false;
  }
  b.library = lib;
  resolve(lib, b.vosk_model_new, "vosk_model_new");
  resolve(lib, b.vosk_model_free, "vosk_model_free");
  resolve(lib, b.vosk_recognizer_new, "vosk_recognizer_new");
  resolve(lib, b.vosk_recognizer_new_grm, "vosk_recognizer_new_grm");
  resolve(lib, b.vosk_recognizer_free, "vosk_recognizer_free");
  resolve(lib, b.vosk_recognizer_accept_waveform_s, "vosk_recognizer_accept_waveform_s");
  resolve(lib, b.vosk_recognizer_result, "vosk_recognizer_result");
  resolve(lib, b.vosk_recognizer_partial_result, "vosk_recognizer_partial_result");
  resolve(lib, b.vosk_recognizer_reset, "vosk_recognizer_reset");
  resolve(lib, b.vosk_set_log_level, "vosk_set_log_level");
  std::string why;
  // vosk_recognizer_new_grm and vosk_set_log_level are not required: without the first,
  // setVoskPhrases refuses a list of phrases, and without the second the log level is left alone.
  if (!b.vosk_model_new || !b.vosk_model_free || !b.vosk_recognizer_new || !b.vosk_recognizer_free ||
      !b.vosk_recognizer_accept_waveform_s || !b.vosk_recognizer_result || !b.vosk_recognizer_partial_result ||
      !b.vosk_recognizer_reset) {
    why = "the speech engine (libvosk.dll) is not the expected version";
  } else {
    if (b.vosk_set_log_level) b.vosk_set_log_level(-1);
    b.model = b.vosk_model_new(voskModelPath(modelFolder).c_str());
    if (!b.model) why = "the speech model could not be loaded";
    else if (!(b.recognizer = b.vosk_recognizer_new(b.model, 16000.0f))) why = "the speech recogniser could not be made";
    else return true;
  }
  if (error) *error = why;
  // Also frees a model that did load when only the recogniser failed.
  unloadVosk(b);
  return false;
}

std::string voskModelPath(const std::string& modelFolder) { return modelFolder; }

// The phrases "amen" and "our father" give ["amen","our father","[unk]"]. The strict handler
// throws on text that is not UTF-8, which setVoskPhrases catches.
std::string voskGrammar(const std::vector<std::string>& phrases) {
  nlohmann::json a = nlohmann::json::array();
  for (const std::string& p : phrases) a.push_back(p);
  a.push_back("[unk]");
  return a.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

bool setVoskPhrases(VoskBinding& b, const std::vector<std::string>& phrases) {
  if (!b.model) return false;
  void* fresh = nullptr;
  if (phrases.empty()) {
    fresh = b.vosk_recognizer_new(b.model, 16000.0f);
  } else {
    if (!b.vosk_recognizer_new_grm) return false;
    std::string grammar;
    try {
      grammar = voskGrammar(phrases);
    } catch (const nlohmann::json::exception&) {
      return false;  // a phrase that is not UTF-8: the recogniser in use stays
    }
    fresh = b.vosk_recognizer_new_grm(b.model, 16000.0f, grammar.c_str());
  }
  if (!fresh) return false;
  // The old recogniser is freed only once the new one exists, so a failure above leaves the
  // binding listening as before.
  if (b.recognizer) b.vosk_recognizer_free(b.recognizer);
  b.recognizer = fresh;
  return true;
}

// False has two meanings: with no recogniser the text is left untouched, otherwise it holds the
// partial result.
bool feedVosk(VoskBinding& b, const int16_t* samples, int count, std::string* text) {
  if (!b.recognizer) return false;
  const int r = b.vosk_recognizer_accept_waveform_s(b.recognizer, samples, count);
  if (r != 0) {
    if (text) *text = jsonTextString(b.vosk_recognizer_result(b.recognizer), "text");
    return true;
  }
  if (text) *text = jsonTextString(b.vosk_recognizer_partial_result(b.recognizer), "partial");
  return false;
}

std::string jsonTextString(const char* json, const std::string& key) {
  if (!json) return {};
  // Parsing without exceptions gives a discarded value for broken JSON, which is not an object and
  // so ends as "". A member that is absent or not a string ends the same way.
  const nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object()) return {};
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace tavonel::speech
