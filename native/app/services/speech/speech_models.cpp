#include "app/services/speech/speech_models.h"

#include <stdlib.h>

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

void override(SpeechModelEntry& e, const nlohmann::json& j) {
  if (!j.is_object()) return;
  if (auto it = j.find("location"); it != j.end() && it->is_string()) e.location = it->get<std::string>();
  if (auto it = j.find("size"); it != j.end() && it->is_number_unsigned()) e.size = it->get<uint64_t>();
  if (auto it = j.find("sha256"); it != j.end() && it->is_string()) e.sha256 = it->get<std::string>();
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
    if (!overrideCatalogue(c, text)) logWarn(std::string("speech: the model catalogue ") + file + " could not be read");
  }
  return c;
}

uint64_t sizeOf(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return UINT64_MAX;
  const uint64_t n = fs::file_size(path, ec);
  return ec ? UINT64_MAX : n;
}

}  // namespace

bool overrideCatalogue(SpeechCatalogue& c, const std::string& text) {
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return false;
  if (auto it = j.find("vosk"); it != j.end()) override(c.vosk, *it);
  if (auto it = j.find("vad"); it != j.end()) override(c.vad, *it);
  for (SpeechModelEntry& e : c.whisper)
    if (auto it = j.find(e.name); it != j.end()) override(e, *it);
  return true;
}

const SpeechCatalogue& defaultSpeechCatalogue() {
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
  for (const std::string& folder : {modelFolder, legacyFolder}) {
    if (folder.empty()) continue;
    const std::string path = (fs::path(folder) / "whisper" / entry.file).string();
    if (sizeOf(path) == entry.size) return path;
  }
  return {};
}

bool archiveUsable(const std::string& path, const SpeechModelEntry& entry) {
  return sizeOf(path) == entry.size && net::fileSha256(path) == entry.sha256;
}

uint64_t megabytes(uint64_t bytes) { return std::max<uint64_t>(1, (bytes + 500000) / 1000000); }

bool untarModel(const std::string& archive, const std::string& destination, std::string* error, int timeoutMs) {
  const auto fail = [error](const std::string& text) {
    if (error) *error = text;
    return false;
  };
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
    fs::remove_all(target, rm);
    fs::rename(e.path(), target, ec);
    if (ec) break;
  }
  cleanup();
  if (ec) return fail("the speech model could not be unpacked");
  return true;
}

}  // namespace tavonel::speech
