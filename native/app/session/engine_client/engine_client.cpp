// The engine process: start, command writing, event reading, exit reports and stop.
#include "app/session/engine_client/engine_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "app/session/engine_client/engine_client_state.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "protocol/command_wire.h"
#include "protocol/mask.h"
#include "protocol/sections.h"
#include "sys/clock.h"
#include "sys/lines.h"
#include "sys/priority.h"
#include "sys/texture.h"

namespace tavonel {

namespace {

constexpr auto kQuitWait = std::chrono::milliseconds(3000);
// A backlog this large means the engine has stopped reading; further commands are dropped rather than
// letting the main program's memory grow without end.
constexpr size_t kOutboxLimit = 64u << 20;
constexpr const char* kMaskDots = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";  // three U+2022


void replaceAll(std::string& s, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  size_t pos = 0;
  while ((pos = s.find(what, pos)) != std::string::npos) {
    s.replace(pos, what.size(), with);
    pos += with.size();
  }
}

// The "(os error N)" number of a system error text, or -1.
long osErrorCode(const std::string& text) {
  auto at = text.rfind("(os error ");
  if (at == std::string::npos) return -1;
  return std::strtol(text.c_str() + at + 10, nullptr, 10);
}

// Which monitor an event line announces a new picture of, without parsing the line: the engine writes
// the event's name first and its members without spaces.
std::optional<MonitorPairing::Which> monitorPicture(std::string_view line) {
  constexpr std::string_view kHead = "{\"event\":\"monitor_frame\"";
  if (line.substr(0, kHead.size()) != kHead) return std::nullopt;
  if (line.find("\"which\":\"program\"", kHead.size()) != std::string_view::npos) return MonitorPairing::Program;
  if (line.find("\"which\":\"preview\"", kHead.size()) != std::string_view::npos) return MonitorPairing::Preview;
  return std::nullopt;
}

void readEvents(EngineClient::State* s, int fd) {
  std::string pending;
  char buf[8192];
  for (;;) {
    if (s->stopIo.load()) break;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, 100);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    std::vector<std::string> lines;
    size_t start = 0, nl;
    while ((nl = pending.find('\n', start)) != std::string::npos) {
      if (nl > start && pending[start] == '{') lines.emplace_back(pending, start, nl - start);
      start = nl + 1;
    }
    pending.erase(0, start);
    if (!lines.empty()) {
      std::function<void()> wake;
      const sys::Instant at = sys::realClock().now();
      {
        std::lock_guard<std::mutex> lk(s->mu);
        for (auto& l : lines) {
          if (const auto which = monitorPicture(l)) s->pairing.arrived(*which, at);
          s->inbox.push_back(std::move(l));
        }
        wake = s->wake;
      }
      s->linesCame.notify_all();
      if (wake) wake();
    }
  }
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lk(s->mu);
    s->stoppedReading.store(true);
    wake = s->wake;
  }
  s->linesCame.notify_all();
  if (wake) wake();
}

// Writes queued lines in order. The pipe is non-blocking, so an engine that stops reading holds up
// only this thread, and only until stop asks it to give up.
void writeCommands(EngineClient::State* s, int fd) {
  for (;;) {
    std::string line;
    {
      std::unique_lock<std::mutex> lk(s->wmu);
      s->wcv.wait(lk, [&] { return s->writerStop || !s->outbox.empty(); });
      if (s->writerStop) return;
      line = std::move(s->outbox.front());
      s->outbox.pop_front();
      s->outboxBytes -= line.size();
    }
    const auto stopped = [s] {
      std::lock_guard<std::mutex> lk(s->wmu);
      return s->writerStop;
    };
    if (sys::writeAllWaiting(fd, line.data(), line.size(), 100, stopped)) continue;
    std::lock_guard<std::mutex> lk(s->wmu);
    if (s->writerStop) return;
    // The engine's input is gone: nothing more can reach it.
    s->writerFailed = true;
    s->outbox.clear();
    s->outboxBytes = 0;
    return;
  }
}

// The exit status of an ended child without reaping it, so a signal is not lost: the exit code, or
// 128 + the signal with the signal number.
struct ExitStatus {
  uint32_t code = 0;
  int signal = 0;
};
std::optional<ExitStatus> peekExit(sys::Child& c) {
  if (c.ended()) return ExitStatus{static_cast<uint32_t>(c.exitCode().value_or(0)), 0};
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(c.pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno == ECHILD) {
      c.poll();
      return ExitStatus{static_cast<uint32_t>(c.exitCode().value_or(0)), 0};
    }
    return std::nullopt;
  }
  if (info.si_pid == 0) return std::nullopt;
  ExitStatus st;
  if (info.si_code == CLD_EXITED) st.code = static_cast<uint32_t>(info.si_status);
  else {
    st.signal = info.si_status;
    st.code = 128u + static_cast<uint32_t>(info.si_status);
  }
  c.poll();
  return st;
}

}  // namespace

// An engine that was killed or crashed cannot release its shared-memory names; they would pile up
// with every restart of a long show, so the names it made are removed here.
void EngineClient::State::sweepDeadEngine() {
  if (engineBase.empty()) return;
  int n = sys::unlinkSectionFamily(engineBase);
  n += sys::sweepDeadEngineSections();
  n += sys::sweepDeadEngineSections(protocol::kPluginRingPrefix);
  n += sys::sweepStaleSharedTextures();
  if (n > 0) logInfo("engine: removed " + std::to_string(n) + " shared-memory names the stopped engine left behind");
  engineBase.clear();
}

TextureOpener sharedTextureOpener() {
  return [](uint64_t id) {
    auto t = sys::openSharedTexture(id);
    if (!t) return sys::Result<HeldTexture>::fail(t.error);
    HeldTexture h;
    h.id = id;
    h.width = (*t)->info().width;
    h.height = (*t)->info().height;
    h.object = *t;
    return sys::Result<HeldTexture>::ok(std::move(h));
  };
}

TextureOpener unavailableTextureOpener() {
  return [](uint64_t) { return sys::Result<HeldTexture>::fail("shared textures are not available in this build"); };
}

EngineClient::EngineClient(TextureOpener opener) : EngineClient(std::move(opener), sys::realClock()) {}

EngineClient::EngineClient(TextureOpener opener, const sys::Clock& clock) : s_(std::make_unique<State>()) {
  sys::ignoreSigpipe();
  s_->self = this;
  s_->opener = opener ? std::move(opener) : unavailableTextureOpener();
  const char* v = std::getenv("TAVONEL_LOG_COMMANDS");
  s_->logCommands = v != nullptr && std::string_view(v) == "1";
  s_->nowMs = [&clock] {
    return std::chrono::duration<double, std::milli>(clock.now().time_since_epoch()).count();
  };
}

EngineClient::~EngineClient() { stop(); }

bool EngineClient::start(const std::string& programPath, int32_t width, int32_t height, const std::string& shmBase) {
  stop();
  s_->stats = {};
  s_->startFailed = false;
  // A run that ended with its engine killed (a crash, a power cut of the session) left its shared memory
  // behind; it holds memory until it is removed.
  if (int n = sys::sweepDeadEngineSections() + sys::sweepDeadEngineSections(protocol::kPluginRingPrefix); n > 0)
    logInfo("engine: removed " + std::to_string(n) + " shared-memory names of engines that are gone");

  std::vector<std::string> argv{programPath,
                                "--width",
                                std::to_string(width),
                                "--height",
                                std::to_string(height),
                                "--audio-rate",
                                "48000",
                                "--audio-channels",
                                "2"};
  if (!shmBase.empty()) {
    argv.push_back("--shm");
    argv.push_back(shmBase);
  }
  sys::SpawnOptions o{.in = sys::Stdio::Pipe, .out = sys::Stdio::Pipe, .err = sys::Stdio::Inherit, .env = s_->startEnv};
  o.unsetEnv = s_->startUnset;
  o.priority = sys::Priority::Program;
  auto slash = programPath.rfind('/');
  if (slash != std::string::npos) o.cwd = slash == 0 ? "/" : programPath.substr(0, slash);
  auto c = sys::spawn(argv, o);
  if (!c) {
    long code = osErrorCode(c.error);
    s_->status = code >= 0 ? "the engine could not start (error " + std::to_string(code) + ")"
                           : "the engine could not start (" + c.error + ")";
    logError("engine: " + programPath + ": " + c.error);
    s_->startFailed = true;
    return false;
  }
  s_->child = std::move(*c);
  ++s_->starts;
  s_->engineBase = shmBase.empty() ? "tavn-" + std::to_string(s_->child->pid()) : shmBase;
  int inFd = s_->child->stdinFd(), outFd = s_->child->stdoutFd();
  int fl = fcntl(inFd, F_GETFL);
  if (fl >= 0) fcntl(inFd, F_SETFL, fl | O_NONBLOCK);

  s_->stoppedReading.store(false);
  s_->stopIo.store(false);
  {
    std::lock_guard<std::mutex> lk(s_->wmu);
    s_->writerStop = false;
    s_->writerFailed = false;
    s_->writing = true;
    s_->dropWarned = false;
    s_->outbox.clear();
    s_->outboxBytes = 0;
  }
  s_->status = "starting";
  s_->reader = std::thread(readEvents, s_.get(), outFd);
  // Every command to the engine goes through the writer, the graphics on air as they come too: at
  // Program's level, not behind the window that started it.
  s_->writer = sys::startThread(sys::Priority::Program, [s = s_.get(), inFd] { writeCommands(s, inFd); });
  return true;
}

void EngineClient::setWake(std::function<void()> wake) {
  std::lock_guard<std::mutex> lk(s_->mu);
  s_->wake = std::move(wake);
}

void EngineClient::stop() {
  State& s = *s_;
  if (s.child) {
    send(cmdQuit());
    if (!s.child->waitFor(kQuitWait)) {
      s.child->kill();
      s.child->waitFor(std::chrono::seconds(5));
      s.sweepDeadEngine();
    }
  }
  {
    std::lock_guard<std::mutex> lk(s.wmu);
    s.writerStop = true;
    s.writing = false;
  }
  s.wcv.notify_all();
  if (s.writer.joinable()) s.writer.join();
  if (s.child) s.child->closeStdin();
  // The reader ends at the end of the engine's output; the flag bounds the wait should something
  // else still hold that pipe open.
  s.stopIo.store(true);
  if (s.reader.joinable()) s.reader.join();
  if (s.child) s.child->closeStdout();
  {
    std::lock_guard<std::mutex> lk(s.mu);
    s.inbox.clear();
  }
  {
    std::lock_guard<std::mutex> lk(s.wmu);
    s.outbox.clear();
    s.outboxBytes = 0;
  }
  s.openSources.clear();
  s.sourceEvents.clear();
  s.audioName.clear();
  s.video = {};
  s.audioRate = 48000;
  s.audioChannels = 2;
  s.audioCapacity = 0;
  s.child.reset();
  s.engineSec.reset();
  s.feedsSec.reset();
  s.audioOutSec.reset();
  s.releaseRings();
  s.keepLastPictures();
  s.closePreviews();
  s.closeNdi();
  s.releaseThumbTextures();
  s.ready = false;
}

namespace {

// Queues one line for the writer. Whether it was queued; `warn` when it was dropped and that is to be
// said (once until the engine reads again).
bool queueLine(EngineClient::State& s, std::string line, bool& warn) {
  bool dropped = false;
  {
    std::lock_guard<std::mutex> lk(s.wmu);
    if (s.writerFailed || s.writerStop) return false;
    if (s.outboxBytes + line.size() > kOutboxLimit) {
      dropped = true;
      warn = !s.dropWarned;
      s.dropWarned = true;
    } else {
      s.outboxBytes += line.size();
      s.outbox.push_back(std::move(line));
      s.wcv.notify_one();
    }
  }
  return !dropped;
}

constexpr const char* kNotReading = "the engine is not reading its commands; commands are dropped until it does";

}  // namespace

void EngineClient::send(const Json& command) {
  State& s = *s_;
  // A source closed for good shows no held picture any more (one that reopens sends "source_open"),
  // also when it is closed while no engine runs.
  if (command.is_object())
    if (auto tag = command.find(protocol::kCommandTagKey);
        tag != command.end() && tag->is_string() && tag->get_ref<const std::string&>() == protocol::tag_of<protocol::SourceClose>)
      s.letGoOf(jsonStr(command, "id"));
  if (!s.child || s.child->stdinFd() < 0) return;
  std::string line = commandLine(command);
  if (s.logCommands) {
    auto it = command.is_object() ? command.find(protocol::kCommandTagKey) : command.end();
    bool release = it != command.end() && it->is_string() &&
                   it->get_ref<const std::string&>() == protocol::tag_of<protocol::MonitorRelease>;
    if (!release) logInfo("-> engine: " + redact(line));
  }
  line += '\n';
  bool warn = false;
  queueLine(s, std::move(line), warn);
  if (warn) logEngineLine(kNotReading);
}

bool EngineClient::sendFromAnyThread(const Json& command) {
  State& s = *s_;
  {
    std::lock_guard<std::mutex> lk(s.wmu);
    if (!s.writing) return false;
  }
  bool warn = false;
  const bool queued = queueLine(s, commandLine(command) + '\n', warn);
  if (warn) logWarn(std::string("engine: ") + kNotReading);
  return queued;
}

void MonitorPairing::arrived(Which which, sys::Instant at) {
  if (open_ && which != openWhich_ && at - openAt_ <= kPairGap) {
    open_ = false;
    paired_ = true;
    return;
  }
  // A picture the last one's partner never followed: that tick's came alone.
  if (open_) paired_ = false;
  open_ = true, openWhich_ = which, openAt_ = at, openTaken_ = false;
}

void MonitorPairing::taken() { openTaken_ = open_; }

bool MonitorPairing::waits(sys::Instant now, sys::Instant& until) const {
  if (!open_ || openTaken_ || !paired_) return false;
  until = openAt_ + kPairWait;
  return now < until;
}

void EngineClient::awaitMonitorPair() {
  State& s = *s_;
  std::unique_lock<std::mutex> lk(s.mu);
  sys::Instant until{};
  while (!s.stoppedReading.load() && s.pairing.waits(sys::realClock().now(), until))
    s.linesCame.wait_until(lk, until);
}

void EngineClient::poll() {
  State& s = *s_;
  std::deque<std::string> lines;
  {
    std::lock_guard<std::mutex> lk(s.mu);
    lines.swap(s.inbox);
    s.pairing.taken();
  }
  for (auto& l : lines) {
    Json v = Json::parse(l, nullptr, false);
    if (v.is_discarded()) continue;
    s.handleEvent(v);
  }
  if (s.stoppedReading.load() && s.child && (s.ready || s.status == "starting")) {
    if (auto st = peekExit(*s.child)) {
      std::string what = "exit code " + std::to_string(st->code);
      if (st->signal) what += ", signal " + std::to_string(st->signal);
      s.status = "the engine stopped (" + what + ")";
      s.ready = false;
      s.exitCode = st->code;
      s.exited = true;
      logError("engine stopped unexpectedly (" + what + ")");
      s.sweepDeadEngine();
    }
  }
}

void EngineClient::handleEvent(const Json& event) { s_->handleEvent(event); }

bool EngineClient::isReady() const { return s_->ready; }
bool EngineClient::startFailed() const { return s_->startFailed; }
const std::string& EngineClient::status() const { return s_->status; }
bool EngineClient::takeExited() {
  bool e = s_->exited;
  s_->exited = false;
  return e;
}
uint32_t EngineClient::exitCode() const { return s_->exitCode; }
int EngineClient::processId() const { return s_->child ? s_->child->pid() : 0; }
uint64_t EngineClient::startCount() const { return s_->starts; }
EngineSectionInfo EngineClient::videoSection() const { return s_->video; }
const std::string& EngineClient::audioSectionName() const { return s_->audioName; }
int32_t EngineClient::audioRate() const { return s_->audioRate; }
int32_t EngineClient::audioChannels() const { return s_->audioChannels; }
int32_t EngineClient::audioCapacity() const { return s_->audioCapacity; }
std::shared_ptr<sys::Section> EngineClient::engineSection() const { return s_->engineSec; }
std::shared_ptr<sys::Section> EngineClient::feedsSection() const { return s_->feedsSec; }
std::shared_ptr<sys::Section> EngineClient::audioOutSection() const { return s_->audioOutSec; }
const std::string& EngineClient::adapter() const { return s_->adapter; }

void EngineClient::setStartEnvironment(std::vector<std::pair<std::string, std::string>> set,
                                       std::vector<std::string> unset) {
  s_->startEnv = std::move(set);
  s_->startUnset = std::move(unset);
}

void EngineClient::setSecrets(std::vector<std::string> secrets) { s_->secrets = std::move(secrets); }

std::string EngineClient::redact(std::string_view text) const {
  std::string out(text);
  // Longest first, so a secret inside a longer one cannot leave the rest of the longer one behind.
  std::vector<std::string> all;
  for (const auto& sec : s_->secrets) {
    if (sec.empty()) continue;
    all.push_back(sec);
    for (bool lowerHex : {false, true}) {
      std::string enc = percentEncode(sec, lowerHex);
      if (enc != sec) all.push_back(std::move(enc));
    }
  }
  std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& sec : all) replaceAll(out, sec, kMaskDots);
  return protocol::mask_secrets(out);
}

void EngineClient::logEngineLine(std::string_view text) {
  std::string r = redact(text);
  logInfo("engine: " + r);
  s_->engineLines.push_back(std::move(r));
}

const std::deque<std::string>& EngineClient::engineLines() const { return s_->engineLines; }

}  // namespace tavonel
