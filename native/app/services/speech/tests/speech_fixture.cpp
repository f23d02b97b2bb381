/*
 * Prepares what the speech tests run on: model and library folders, synthesised speech as samples
 * or as a video file, and small file helpers. Costly results sit in one function-local static:
 * libraryOnlyFolder, modelArchive and unpackedModel fill their string on the first call and then
 * return references to it, and unpackedModel asks modelArchive for its input itself. Speech goes
 * from text through espeak-ng and ffmpeg to float samples, and spokenChunks passes those on
 * through CaptionIntake. A tool that fails raises std::runtime_error, which spokenClip turns into
 * false.
 */
#include "app/services/speech/tests/speech_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/net/verified_download.h"
#include "app/services/speech/speech.h"
#include "app/services/speech/vosk_binding.h"
#include "sys/process.h"
#include "sys/tests/wait_for.h"

namespace tavonel::speech::test {

namespace fs = std::filesystem;

namespace {

// Reads the child's output to its end before waiting for it: a child that fills the pipe would
// otherwise block on writing while we block on waiting. Its error output is discarded, so the
// exception can only name the program.
std::string run(const std::vector<std::string>& argv) {
  sys::SpawnOptions o{.out = sys::Stdio::Pipe, .err = sys::Stdio::Null};
  auto child = sys::spawn(argv, o);
  if (!child) throw std::runtime_error(argv[0] + ": " + child.error);
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read((*child)->stdoutFd(), buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  (*child)->wait();
  if ((*child)->exitCode() != 0) throw std::runtime_error(argv[0] + " failed");
  return out;
}

// An empty string means "not made yet", so each path is stored only once its file or folder
// exists.
struct Shared {
  systest::TempFolder scratch;
  std::string archive, model, libraryOnly;
};

Shared& shared() {
  static Shared s;
  return s;
}

}  // namespace

std::string speechFolder() { return sys::exeFolder() + "/speech"; }

const std::string& libraryOnlyFolder() {
  Shared& s = shared();
  if (s.libraryOnly.empty()) {
    const fs::path folder = s.scratch / "library-only";
    fs::create_directories(folder);
    // A link to the real library in a folder of its own: loading works as usual, but no model lies
    // beside it.
    fs::create_symlink(fs::path(speechFolder()) / kVoskLibraryFile, folder / kVoskLibraryFile);
    s.libraryOnly = folder.string();
  }
  return s.libraryOnly;
}
std::string speechTestFolder(const char* variant) { return sys::exeFolder() + "/speech-tests/" + variant; }

const std::string& modelArchive() {
  Shared& s = shared();
  if (s.archive.empty()) {
    // The archive the build installed beside the recogniser, or one made here for a build without it.
    const std::string installed = speechFolder() + "/" + kVoskModelFolder + ".tar.gz";
    // The assignment yields s.archive itself, so the returned reference is to the static and not
    // to the local string.
    if (fs::exists(installed)) return s.archive = installed;
    run({"bash", std::string(TAVONEL_SCRIPTS) + "/make-speech-model.sh", s.scratch.str("archive")});
    s.archive = s.scratch.str("archive/") + kVoskModelFolder + ".tar.gz";
  }
  return s.archive;
}

const std::string& unpackedModel() {
  Shared& s = shared();
  if (s.model.empty()) {
    const std::string dest = s.scratch.str("models");
    fs::create_directories(dest);
    std::string error;
    // modelArchive() may first have to make the archive. If unpacking fails the exception leaves
    // s.model empty, so no caller gets a half-unpacked folder.
    if (!untarModel(modelArchive(), dest, &error)) throw std::runtime_error(error);
    s.model = dest + "/" + kVoskModelFolder;
  }
  return s.model;
}

std::string archiveSha256() { return net::fileSha256(modelArchive()); }

std::vector<float> spokenStereo48k(const std::string& text, double silenceSeconds) {
  systest::TempFolder f;
  const std::string wav = f.str("said.wav");
  run({"espeak-ng", "-v", "en-us", "-s", "140", "-w", wav, text});
  // "pipe:1" sends the raw samples to standard output, which run() collects as bytes, zeros
  // included.
  const std::string raw = run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", wav, "-af",
                               "apad=pad_dur=" + std::to_string(silenceSeconds), "-ar", "48000", "-ac", "2", "-f",
                               "f32le", "pipe:1"});
  // One second is 48000 frames x 2 channels x 4 bytes = 384,000 bytes, so 96,000 floats. The
  // division drops an incomplete last float.
  std::vector<float> out(raw.size() / sizeof(float));
  std::memcpy(out.data(), raw.data(), out.size() * sizeof(float));
  return out;
}

std::vector<std::vector<int16_t>> spokenChunks(const std::string& text, int times) {
  const std::vector<float> once = spokenStereo48k(text);
  std::vector<float> s;
  // Each repeat brings its own trailing 1.5 s of silence, which separates it from the next.
  for (int i = 0; i < times; ++i) s.insert(s.end(), once.begin(), once.end());
  CaptionIntake intake;
  std::vector<std::vector<int16_t>> chunks;
  intake.push(s.data(), s.size(), chunks);
  return chunks;
}

bool spokenClip(const std::string& text, int wordsPerMinute, double everySeconds, int seconds,
                const std::string& file) {
  const std::string wav = file + ".wav";
  char every[32];
  std::snprintf(every, sizeof every, "%g", everySeconds);
  try {
    run({"espeak-ng", "-v", "en-us", "-s", std::to_string(wordsPerMinute), "-w", wav, text});
    // The picture is one flat colour that only has to show on Program: small and quickly encoded, or
    // making minutes of it took more processor time than the test that plays it.
    run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x203040:s=320x180:r=30", "-stream_loop", "-1",
         "-i", wav, "-filter:a", std::string("apad=whole_dur=") + every + ",aloop=loop=-1:size=2e9", "-t",
         std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
         "-ar", "48000", "-ac", "2", file});
  } catch (const std::exception&) {
    // Covers both tools, whether one could not be started or ended with a non-zero code.
    return false;
  }
  return true;
}

// Replaces what the file held. The stream closes on return, so another process can read the full
// contents from then on.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A file that cannot be opened reads as an empty string, so a test may print a log that was never
// written.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool waitFor(const std::function<bool()>& done, int seconds) {
  return systest::waitFor(done, seconds, std::chrono::milliseconds(20));
}

}  // namespace tavonel::speech::test
