#include "app/services/speech/whisper_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/net/http.h"
#include "app/shell/helpers.h"
#include "sys/process.h"

namespace tavonel::speech {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Low byte first, as WAV wants it whatever the machine's own order: 16000 (0x3E80) becomes 80 3E
// 00 00.
void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>(v >> 8));
}

// The value ends with its own line break, so the next "--" + boundary starts on a fresh line as
// multipart requires.
void addField(std::string& body, const std::string& boundary, const std::string& name, const std::string& value) {
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// Takes the log by value because it is lowered in place; the search then finds either wording in
// any mix of capitals.
bool saysPortTaken(std::string log) {
  std::transform(log.begin(), log.end(), log.begin(), [](unsigned char c) { return std::tolower(c); });
  return log.find("address already in use") != std::string::npos || log.find("port is in use") != std::string::npos;
}

}  // namespace

bool hasWhisperServer(const std::string& folder) {
  // A folder that cannot be examined raises, as every other look at the speech folders does.
  return fs::exists(fs::path(folder) / kWhisperServerName);
}

std::string makeWav(const std::vector<int16_t>& samples) {
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  std::string w;
  w.reserve(44 + data);
  w += "RIFF";
  // The RIFF size leaves out the first eight bytes, hence 44 - 8 + data: one second of sound is
  // 16000 samples, 32000 data bytes and a size of 32036.
  put32(w, 36 + data);
  w += "WAVEfmt ";
  put32(w, 16);
  put16(w, 1);
  put16(w, 1);
  put32(w, 16000);
  // Bytes per second: 16000 samples of 2 bytes. This, the rate, the 2-byte frame and the 16 bits
  // must change together.
  put32(w, 32000);
  put16(w, 2);
  put16(w, 16);
  w += "data";
  put32(w, data);
  for (int16_t s : samples) put16(w, static_cast<uint16_t>(s));
  return w;
}

std::string inferenceBody(const std::vector<int16_t>& samples, const std::string& boundary) {
  std::string body = "--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"speech.wav\"\r\n"
                     "Content-Type: audio/wav\r\n\r\n";
  body += makeWav(samples);
  body += "\r\n";
  addField(body, boundary, "response_format", "json");
  addField(body, boundary, "temperature", "0.0");
  addField(body, boundary, "temperature_inc", "0.0");
  // The two dashes after the boundary mark the end of the whole body; the parts before it have
  // them only in front.
  body += "--" + boundary + "--\r\n";
  return body;
}

int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then reads back which one it took. The socket is
  // closed before returning, so the number is not reserved for the caller.
  a.sin_port = 0;
  int port = 0;
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

int physicalCoreCount() {
  // Pairs of package and core numbers, one per physical core.
  std::set<std::pair<std::string, std::string>> cores;
  std::error_code ec;
  // With the error code given, a folder that cannot be opened yields no entries instead of an
  // exception, and the count of 0 tells whisperThreadCount that the cores are unknown.
  for (const auto& e : fs::directory_iterator("/sys/devices/system/cpu", ec)) {
    const std::string n = e.path().filename().string();
    // Keeps "cpu0" or "cpu12" and passes over neighbours such as "cpufreq", whose fourth character
    // is no digit.
    if (n.size() < 4 || n.compare(0, 3, "cpu") != 0 || !std::isdigit(static_cast<unsigned char>(n[3]))) continue;
    const std::string core = readWholeFile((e.path() / "topology" / "core_id").string());
    const std::string pkg = readWholeFile((e.path() / "topology" / "physical_package_id").string());
    if (core.empty()) continue;
    // Two logical processors of one core give the same pair, which the set keeps once. The package
    // is part of the pair because core numbers can repeat between packages.
    cores.insert({pkg, core});
  }
  return static_cast<int>(cores.size());
}

// A request from 1 to 16 wins, capped at the logical count; any other value means automatic.
// Automatic leaves one physical core free and stops at 6: 8 logical on 4 physical gives 3, 32 on
// 16 gives 6. Small machines with at least 4 logical processors get 2, and the result is at least
// 1.
int whisperThreadCount(int logical, int physical, int requested) {
  if (logical < 2) logical = 1;
  if (requested >= 1 && requested <= 16) return std::min(logical, requested);
  // Unknown cores are taken as half the logical ones, rounded up.
  if (physical <= 0) physical = (logical + 1) / 2;
  int d = physical < 2 ? 0 : physical - 1;
  d = std::min(d, 6);
  if (d < 3 && logical > 3) d = 2;
  return std::max(std::min(logical, d), 1);
}

std::string whisperLanguage(bool multilingual, const std::string& setting) {
  if (!multilingual) return "en";
  if (setting == "auto") return setting;
  const bool code = (setting.size() == 2 || setting.size() == 3) &&
                    std::all_of(setting.begin(), setting.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return code ? setting : "auto";
}

int localHttpRequest(int port, const std::string& verb, const std::string& path, const std::string& body,
                     const std::string& contentType, long timeoutMs, std::string* answer, bool* timedOut) {
  if (timedOut) *timedOut = false;
  net::Request r;
  r.method = verb;
  r.url = "http://127.0.0.1:" + std::to_string(port) + path;
  r.allowLocalHttp = true;
  // The one limit serves both each phase and the whole request, so no phase can outlast the total.
  r.phaseMs = timeoutMs;
  r.totalMs = timeoutMs;
  r.maxBody = 4u << 20;
  if (!contentType.empty()) r.headers.push_back({"Content-Type", contentType});
  if (verb != "GET") r.body = body;
  const net::Response a = net::perform(r);
  // Status 0 means no HTTP answer at all; answer is then left untouched, and timedOut tells a late
  // server from a failed connection.
  if (a.status == 0) {
    if (timedOut) *timedOut = a.failure == net::Failure::Timeout;
    return 0;
  }
  if (answer) *answer = a.body;
  return static_cast<int>(a.status);
}

InferenceAnswer readInferenceAnswer(int status, const std::string& body) {
  InferenceAnswer a;
  // Parsing without exceptions gives a discarded value for bad JSON, which is no object, so textOf
  // returns an empty string. A 200 with such a body still counts as ok, with empty text.
  const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  const auto textOf = [&](const char* key) {
    const auto it = j.is_object() ? j.find(key) : j.end();
    return j.is_object() && it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  a.ok = status == 200;
  if (a.ok) a.text = textOf("text");
  else a.error = textOf("error");
  return a;
}

SpeechServerClient::SpeechServerClient() = default;
SpeechServerClient::~SpeechServerClient() { stop(); }

bool SpeechServerClient::running() { return process_ && !process_->poll(); }

// The wait after the kill lasts at most 3 s. A second call finds no process and only sets the port
// to 0 again.
void SpeechServerClient::stop() {
  if (process_) {
    process_->kill();
    process_->waitFor(std::chrono::milliseconds(3000));
    process_.reset();
  }
  port_ = 0;
}

// Up leaves process_ and port_ set; both other results leave the client stopped. PortTaken is told
// apart so that start can try again.
SpeechServerClient::Launch SpeechServerClient::launch(const std::string& folder,
                                                      const std::vector<std::string>& argvTail,
                                                      const std::string& logPath, std::string* error) {
  const std::string program = (fs::path(folder) / kWhisperServerName).string();
  port_ = freeLoopbackPort();
  if (port_ == 0) {
    if (error) *error = "no free port for the speech engine";
    return Launch::Failed;
  }
  std::vector<std::string> argv = {program};
  // Only an argument that is exactly "{port}" is replaced; paths that merely contain it pass
  // unchanged.
  for (const std::string& a : argvTail) argv.push_back(a == "{port}" ? std::to_string(port_) : a);

  // The server's output goes to its log, which is made anew each start; no other descriptor of ours is
  // handed to it (the spawner marks them close-on-exec).
  const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  sys::SpawnOptions o;
  o.cwd = folder;
  // A log that cannot be opened does not stop the launch: the output is then discarded.
  o.out = log >= 0 ? sys::Stdio::Inherit : sys::Stdio::Null;
  o.err = log >= 0 ? sys::Stdio::Inherit : sys::Stdio::Null;
  if (log >= 0) o.fds = {{1, log}, {2, log}};
  auto child = sys::spawn(argv, o);
  if (log >= 0) ::close(log);
  if (!child) {
    if (error) *error = "the speech engine (whisper-server) could not be started (" + child.error + ")";
    port_ = 0;
    return Launch::Failed;
  }
  process_ = std::move(*child);

  const auto began = Clock::now();
  for (;;) {
    // Checked before each probe, so a wait can overrun the limit by about one probe (up to 1 s)
    // and one sleep.
    if (Clock::now() - began >= std::chrono::milliseconds(startLimitMs_)) {
      if (error) *error = "the speech engine did not start in time";
      break;
    }
    // Notices a child that ended early, so its exit is reported at once and not as a start that
    // took too long.
    if (process_->poll()) {
      const std::optional<int> code = process_->exitCode();
      const unsigned exit = code ? static_cast<unsigned>(*code) : 1u;
      if (error) *error = "the speech engine stopped (exit " + std::to_string(exit) + ", see " + logPath + ")";
      const bool taken = saysPortTaken(readWholeFile(logPath));
      stop();
      return taken ? Launch::PortTaken : Launch::Failed;
    }
    // Any HTTP status will do, even an error page: it shows that something listens and answers.
    if (localHttpRequest(port_, "GET", "/", "", "", 1000, nullptr, nullptr) > 0) return Launch::Up;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  stop();
  return Launch::Failed;
}

bool SpeechServerClient::start(const std::string& folder, const std::string& modelPath, const std::string& vadPath,
                               const std::string& language, int threads, const std::string& logPath,
                               std::string* error) {
  // The old child has to go first, since launch overwrites process_ and port_.
  stop();
  // "{port}" stays a placeholder because each launch picks a port of its own. The language goes
  // through whisperLanguage, so an unusable setting reaches the server as "auto".
  const std::vector<std::string> tail = {"-m",  modelPath, "--host", "127.0.0.1", "--port", "{port}",
                                         "-t",  std::to_string(threads), "-l", whisperLanguage(true, language),
                                         "-ac", "768",     "--vad",  "-vm",       vadPath,  "-nt",
                                         "-sns", "--no-fallback"};
  // The port is free when we look and taken by the server a moment later; someone else may take it in
  // between, so a start that the server's log says failed on a taken port is tried once more.
  Launch l = launch(folder, tail, logPath, error);
  // A second lost port is final. After a retry that succeeds, error may still hold the first try's
  // text, so it counts only when start returns false.
  if (l == Launch::PortTaken) l = launch(folder, tail, logPath, error);
  return l == Launch::Up;
}

// Twice the last request, at most 180 s and at least leastRequestMs_: 0 gives 30 s, 20 s gives 40
// s, 120 s gives 180 s. The lower bound is applied last and so wins over the upper one.
long SpeechServerClient::nextTimeoutMs() const {
  const double t = std::max(std::min(2 * lastRequestMs_, 180000.0), static_cast<double>(leastRequestMs_));
  return static_cast<long>(t);
}

bool SpeechServerClient::transcribe(const std::vector<int16_t>& samples, std::string* text, double* elapsedMs,
                                    bool* timedOut, std::string* error) {
  if (timedOut) *timedOut = false;
  // Returning here leaves elapsedMs and the next time-out as they were.
  if (!running()) {
    if (error) *error = "the speech engine is not running";
    return false;
  }
  const std::string boundary = kInferenceBoundary;
  const std::string body = inferenceBody(samples, boundary);
  const long t = nextTimeoutMs();
  const auto began = Clock::now();
  std::string answer;
  bool late = false;
  const int status = localHttpRequest(port_, "POST", "/inference", body,
                                      "multipart/form-data; boundary=" + boundary, t, &answer, &late);
  const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
  if (elapsedMs) *elapsedMs = elapsed;
  if (late) {
    // A time-out counts as a request that took the whole limit, so repeated ones are given 30, 60,
    // 120 and then 180 s.
    lastRequestMs_ = static_cast<double>(t);
    if (timedOut) *timedOut = true;
    if (error) *error = "the speech engine timed out after " + std::to_string(t / 1000) + " s";
    return false;
  }
  lastRequestMs_ = elapsed;
  const InferenceAnswer a = readInferenceAnswer(status, answer);
  if (a.ok) {
    if (text) *text = a.text;
    return true;
  }
  // A server that dies mid-request closes the connection a moment before it has ended as a process.
  if (error) {
    // The server's own words come first. Otherwise, with no answer, up to 500 ms are allowed for
    // the process to end before the bare status is reported. process_ is set here, as running()
    // has passed.
    if (!a.error.empty()) *error = a.error;
    else if (status == 0 && process_->waitFor(std::chrono::milliseconds(500))) *error = "the speech engine is not running";
    else *error = "the speech engine answered " + std::to_string(status);
  }
  return false;
}

}  // namespace tavonel::speech
