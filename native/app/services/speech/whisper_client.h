#pragma once
// The client of the local Whisper speech server: the program "whisper-server" in the "whisper" folder
// beside ours, started as a child with an argument vector (never a joined command line), listening on a
// free loopback port, asked over HTTP on 127.0.0.1.
//
//   hasWhisperServer (folder)           the program is there
//   SpeechServerClient::start (...)     child started, output to the log file, answers within 60 s
//   SpeechServerClient::transcribe      one stretch of sound as a WAV in a multipart POST to /inference;
//                                       the time-out follows the last request (30 s to 180 s)
//   running / stop                      stop may be called at any time, also twice
//   whisperThreadCount (logical, physical, requested)   threads for the server
//   whisperLanguage (multilingual, setting)             "auto" or a two- or three-letter code
//
// A client has no lock: the caption path's engine thread starts and stops it, its worker alone asks it
// in between.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sys {
class Child;
}

namespace tavonel::speech {

inline constexpr const char* kWhisperServerName = "whisper-server";

bool hasWhisperServer(const std::string& folder);

class SpeechServerClient {
 public:
  SpeechServerClient();
  ~SpeechServerClient();
  SpeechServerClient(const SpeechServerClient&) = delete;
  SpeechServerClient& operator=(const SpeechServerClient&) = delete;

  bool start(const std::string& folder, const std::string& modelPath, const std::string& vadPath,
             const std::string& language, int threads, const std::string& logPath, std::string* error);
  bool running();
  void stop();
  bool transcribe(const std::vector<int16_t>& samples, std::string* text, double* elapsedMs, bool* timedOut,
                  std::string* error);

  int port() const { return port_; }
  double lastRequestMs() const { return lastRequestMs_; }
  // The time-out the next request gets, in whole milliseconds.
  long nextTimeoutMs() const;
  void setLastRequestMs(double ms) { lastRequestMs_ = ms; }
  // Shorter limits than the 60 s start and the 30 s least request time (tests of a server that never
  // answers).
  void setLimitsForTests(long startMs, long leastRequestMs) {
    startLimitMs_ = startMs;
    leastRequestMs_ = leastRequestMs;
  }

 private:
  enum class Launch { Up, Failed, PortTaken };
  Launch launch(const std::string& folder, const std::vector<std::string>& argvTail, const std::string& logPath,
                std::string* error);
  std::unique_ptr<sys::Child> process_;
  int port_ = 0;
  double lastRequestMs_ = 0;
  long startLimitMs_ = 60000;
  long leastRequestMs_ = 30000;
};

// One request to the server on 127.0.0.1; the HTTP status, 0 when no answer came.
int localHttpRequest(int port, const std::string& verb, const std::string& path, const std::string& body,
                     const std::string& contentType, long timeoutMs, std::string* answer, bool* timedOut);

// What an /inference answer says: its text when the status is 200, else the server's "error" when it
// gave one as text. A body that is no JSON object gives no text and no error.
struct InferenceAnswer {
  bool ok = false;
  std::string text, error;
};
InferenceAnswer readInferenceAnswer(int status, const std::string& body);

// The multipart body of one /inference request with the given boundary.
std::string inferenceBody(const std::vector<int16_t>& samples, const std::string& boundary);
inline constexpr const char* kInferenceBoundary = "----TavonelWhisper7d1f";

// 44-byte header, 16 kHz mono 16-bit, then the samples (little-endian).
std::string makeWav(const std::vector<int16_t>& samples);

// A loopback port nobody listens on at this moment, 0 when none could be had.
int freeLoopbackPort();
int physicalCoreCount();
int whisperThreadCount(int logical, int physical, int requested);
// The language the server is told: an English-only model is always "en"; otherwise the setting when it is
// "auto" or two or three lower-case letters, else "auto" (a setting never adds arguments of its own).
std::string whisperLanguage(bool multilingual, const std::string& setting);

}  // namespace tavonel::speech
