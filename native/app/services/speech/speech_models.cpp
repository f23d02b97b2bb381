/*
 * Builds the catalogue of speech models, finds and checks their files on disk, and unpacks the
 * recogniser's archive. The catalogue is made once, from built-in entries that a JSON file named
 * in the environment may change, and is shared read-only afterwards. File checks compare against
 * its entries, so a size or digest taken into an entry decides which files count as present.
 * Unpacking works in a temporary folder first and moves the result into place only after tar has
 * succeeded.
 */
#include "app/services/speech/speech.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/net/http.h"
#include "app/net/verified_download.h"
#include "app/shell/log.h"
#include "sys/process.h"

namespace tavonel::speech {

namespace fs = std::filesystem;

namespace {

// The archive the project's model script makes from Debian's US English pocketsphinx model.
constexpr uint64_t kVoskArchiveSize = 28557013;
constexpr const char* kVoskArchiveSha256 = "3ce73e14d4c1a7b80c5a43c8b97383e1e2412b43823f76b5d82f2880030bfe8c";

bool isSha256Text(const std::string& s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// One entry's changes. A size is taken only as a whole number of bytes in range and a checksum only as
// 64 hexadecimal digits: anything else would let a file that is not there, or any file at all, pass
// for the model. What is refused is named in `refused` and the entry keeps its own.
void override(SpeechModelEntry& e, const nlohmann::json& j, const std::string& name, std::vector<std::string>* refused) {
  if (!j.is_object()) return;
  // The list is optional, so a refusal without one is silent and the entry still keeps its value.
  auto refuse = [&](const std::string& what) {
    if (refused) refused->push_back("\"" + name + "\" " + what);
  };
  if (auto it = j.find("location"); it != j.end() && it->is_string()) e.location = it->get<std::string>();
  if (auto it = j.find("size"); it != j.end()) {
    // Only a JSON integer without a sign counts as unsigned here: -5, 12.0 and "12" are refused,
    // as is 0. The type is tested first because get would convert a negative or fractional number
    // instead of rejecting it.
    if (it->is_number_unsigned() && it->get<uint64_t>() >= 1 && it->get<uint64_t>() <= kLargestModelBytes)
      e.size = it->get<uint64_t>();
    else
      refuse("size " + it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).substr(0, 40) +
             " is not a size from 1 byte to 16 GiB");
  }
  if (auto it = j.find("sha256"); it != j.end()) {
    if (it->is_string() && isSha256Text(it->get<std::string>())) {
      std::string digest = it->get<std::string>();
      // archiveUsable compares digests as plain text, so upper-case digits are brought to one form
      // before they are stored.
      for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      e.sha256 = digest;
    } else {
      refuse("sha256 is not 64 hexadecimal digits");
    }
  }
}

SpeechCatalogue makeCatalogue() {
  const std::string base = net::baseAddress("speech", "https://models.tavonel.app/speech");
  const auto at = [&](const std::string& file) { return base + "/" + file; };
  SpeechCatalogue c;
  c.vosk = {"vosk", std::string(kVoskModelFolder) + ".tar.gz", at(std::string(kVoskModelFolder) + ".tar.gz"),
            kVoskArchiveSize, kVoskArchiveSha256, false};
  c.vad = {"vad", "ggml-silero-v5.1.2.bin", at("ggml-silero-v5.1.2.bin"), 885098, "", false};
  c.whisper = {{"base.en", "ggml-base.en.bin", at("ggml-base.en.bin"), 147964211, "", false},
               {"small.en", "ggml-small.en.bin", at("ggml-small.en.bin"), 487614201, "", false},
               {"small", "ggml-small.bin", at("ggml-small.bin"), 487601967, "", true},
               {"large-v3-turbo", "ggml-large-v3-turbo-q5_0.bin", at("ggml-large-v3-turbo-q5_0.bin"), 574041195, "", true}};
  if (const char* file = std::getenv("TAVONEL_SPEECH_CATALOGUE"); file && *file) {
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> refused;
    // A file that cannot be opened reads as empty text, which is no JSON object, so it ends in
    // this warning with the built-in catalogue unchanged.
    if (!overrideCatalogue(c, text, &refused)) logWarn(std::string("speech: the model catalogue ") + file + " could not be read");
    for (const std::string& r : refused)
      logWarn(std::string("speech: the model catalogue ") + file + ": " + r + "; the built-in value stays");
  }
  return c;
}

// A file that is not there, or whose size cannot be read, has no size (never one that could match).
std::optional<uint64_t> sizeOf(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const uint64_t n = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return n;
}

}  // namespace

bool overrideCatalogue(SpeechCatalogue& c, const std::string& text, std::vector<std::string>* refused) {
  // With exceptions switched off, a syntax error gives a discarded value, which is not an object;
  // the function returns before touching an entry.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return false;
  if (auto it = j.find("vosk"); it != j.end()) override(c.vosk, *it, "vosk", refused);
  if (auto it = j.find("vad"); it != j.end()) override(c.vad, *it, "vad", refused);
  for (SpeechModelEntry& e : c.whisper)
    if (auto it = j.find(e.name); it != j.end()) override(e, *it, e.name, refused);
  return true;
}

const SpeechCatalogue& defaultSpeechCatalogue() {
  // Initialised on the first call, once even when several threads arrive together. The environment
  // is therefore read only then, and later changes to it have no effect.
  static const SpeechCatalogue c = makeCatalogue();
  return c;
}

const std::vector<SpeechModelEntry>& whisperModels() { return defaultSpeechCatalogue().whisper; }

std::optional<SpeechModelEntry> whisperModelByName(const SpeechCatalogue& catalogue, const std::string& name) {
  for (const SpeechModelEntry& e : catalogue.whisper)
    if (e.name == name) return e;
  return std::nullopt;
}

std::string findWhisperModelFile(const std::string& modelFolder, const std::string& legacyFolder,
                                 const SpeechModelEntry& entry) {
  // The model folder comes first, so its copy wins when both hold a file of the right size; a
  // wrong-sized file there does not stop the search in the legacy folder.
  for (const std::string& folder : {modelFolder, legacyFolder}) {
    if (folder.empty()) continue;
    const std::string path = (fs::path(folder) / "whisper" / entry.file).string();
    if (const auto size = sizeOf(path); size && *size == entry.size) return path;
  }
  return {};
}

bool archiveUsable(const std::string& path, const SpeechModelEntry& entry) {
  const auto size = sizeOf(path);
  // The cheap tests run first: the whole file is hashed only when its size matches and the entry
  // holds a well-formed digest.
  return size && *size == entry.size && isSha256Text(entry.sha256) && net::fileSha256(path) == entry.sha256;
}

// Rounds to the nearest million bytes: 28557013 gives 29, 885098 gives 1, and 400000 would give 0
// but is raised to 1.
uint64_t megabytes(uint64_t bytes) { return std::max<uint64_t>(1, (bytes + 500000) / 1000000); }

bool untarModel(const std::string& archive, const std::string& destination, std::string* error, int timeoutMs) {
  const auto fail = [error](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  // The temporary folder lies inside the destination so that the later renames stay within one
  // directory tree and need no copying. mkdtemp replaces the X's in this buffer, and fails if the
  // destination does not exist.
  std::string pattern = (fs::path(destination) / ".unpack-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return fail("the speech model could not be unpacked");
  const std::string temp = pattern;
  const auto cleanup = [&temp] {
    std::error_code ec;
    fs::remove_all(temp, ec);
  };
  sys::SpawnOptions opts;
  opts.cwd = temp;
  opts.err = sys::Stdio::Null;
  auto child = sys::spawn({"/usr/bin/tar", "-xzf", archive, "-C", temp, "--no-same-owner", "--no-same-permissions"}, opts);
  if (!child) {
    cleanup();
    return fail("the speech model could not be unpacked (no tar.exe)");
  }
  sys::Child& tar = **child;
  if (!tar.waitFor(std::chrono::milliseconds(timeoutMs))) {
    // The wait after the kill matters: tar must have ended before its folder is removed, or it
    // could still be writing there.
    tar.kill();
    tar.wait();
    cleanup();
    return fail("the speech model could not be unpacked (tar exit 259)");
  }
  const std::optional<int> code = tar.exitCode();
  if (!code || *code != 0) {
    cleanup();
    return fail("the speech model could not be unpacked (tar exit " + std::to_string(code ? *code : -1) + ")");
  }
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(temp, ec)) {
    const fs::path target = fs::path(destination) / e.path().filename();
    std::error_code rm;
    // A rename cannot replace a folder that has contents, so the old model goes first. Its error
    // is kept apart, since a removal that failed shows up in the rename.
    fs::remove_all(target, rm);
    fs::rename(e.path(), target, ec);
    if (ec) break;
  }
  // The cleanup uses its own error code, so the outcome of the loop in `ec` survives for the test
  // below. A folder that could not be listed also leaves its error there.
  cleanup();
  if (ec) return fail("the speech model could not be unpacked");
  return true;
}

}  // namespace tavonel::speech
