// The renderer process: start, command lines, event lines, sound of web views, handles and stop.
#include "app/services/renderer/gfx_client.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>

#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "sys/base64.h"
#include "sys/clock.h"
#include "sys/lines.h"
#include "sys/priority.h"
#include "sys/process.h"
#include "sys/texture.h"

namespace tavonel::renderer {

using nlohmann::json;

namespace {

// Counted from the moment askToQuit() ran, not from stop(), so time that passed in between is
// taken off it.
constexpr auto kQuitWait = std::chrono::milliseconds(3000);
// A backlog this large means the renderer stopped reading; later lines are dropped instead of letting
// the main program's memory grow.
constexpr size_t kOutboxLimit = 16u << 20;
// A page's silent block is a few hundred frames; more is not a page's block.
constexpr int32_t kPageSilenceMax = 16384;
// The order is shared: the index picks the flag in ready_ and the slot in poll(), which also tests
// for 0, 2 and 4 directly. Moving a name means changing those places too.
const char* kFixed[6] = {"program", "preview", "editor", "thumbs", "library", "bible"};

// Handles travel as decimal strings. The leading digits are read and the rest is ignored, so "12x"
// gives 1, then 1 * 10 + 2 = 12. An empty string or one that starts with anything but a digit
// gives 0, which everywhere here means no handle.
uint64_t handleOf(const json& j) {
  std::string h = jsonStringOr(j, "handle", "0");
  if (h.empty() || h[0] < '0' || h[0] > '9') return 0;
  uint64_t v = 0;
  for (char c : h) {
    if (c < '0' || c > '9') break;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

}  // namespace

// Writing to a pipe whose reader has gone raises SIGPIPE, which by default ends the process. With
// it ignored, the write in flush() fails with an error that can be handled.
GfxProcessClient::GfxProcessClient() { sys::ignoreSigpipe(); }

GfxProcessClient::~GfxProcessClient() { stop(); }

bool GfxProcessClient::start(const std::string& program, const std::string& page, int32_t width, int32_t height,
                             int32_t fps, const std::string& cache, const std::string& log, const std::string& logos,
                             const std::string& titles) {
  // An earlier run must be over first: assigning to reader_ while it still holds a joinable thread
  // would terminate the program.
  stop();
  std::vector<std::string> argv = {program,
                                   "--page=" + page,
                                   "--width=" + std::to_string(width),
                                   "--height=" + std::to_string(height),
                                   "--fps=" + std::to_string(fps),
                                   "--cache=" + cache,
                                   "--log=" + log,
                                   "--logos=" + logos};
  if (!titles.empty()) argv.push_back("--titles=" + titles);
  sys::SpawnOptions o{.in = sys::Stdio::Pipe, .out = sys::Stdio::Pipe, .err = sys::Stdio::Inherit};
  // The graphics on air give way to Program's tick and outputs, and come before the operator's window.
  o.priority = sys::Priority::Graphics;
  auto slash = program.find_last_of('/');
  if (slash != std::string::npos) o.cwd = program.substr(0, slash);
  auto c = sys::spawn(argv, o);
  if (!c) {
    logWarn("graphics host: " + c.error);
    return false;
  }
  process_ = std::move(*c);
  int in = process_->stdinFd();
  // With a non-blocking pipe, a full one makes write() return EAGAIN instead of stalling the
  // calling thread. flush() depends on this.
  fcntl(in, F_SETFL, fcntl(in, F_GETFL) | O_NONBLOCK);
  ready_.fill(false);
  // The flags are reset before the reader thread starts. A renderer that dies at once makes that
  // thread set exited_, and a later reset would wipe the report out.
  stopping_ = false;
  {
    std::lock_guard lk(lock_);
    exited_ = false;
  }
  outbox_.clear();
  // The reader hands the graphics on air to the engine as they come: at the graphics' level, not the
  // window's, so a window that gives way does not hold them up.
  reader_ = sys::startThread(sys::Priority::Graphics, [this, fd = process_->stdoutFd()] { readEvents(fd); });
  return true;
}

void GfxProcessClient::askToQuit() {
  // A second call changes nothing, so quitAsked_ keeps the time of the first request and stop()
  // can follow an earlier askToQuit().
  if (!process_ || stopping_) return;
  // Set before "quit" goes out, so that the reader does not report the end of output that follows
  // as an unexpected exit.
  stopping_ = true;
  quitAsked_ = sys::realClock().now();
  send({{"cmd", "quit"}});
  flush();
  // The end of its input counts as "quit" too, so a renderer whose input was full still hears it.
  process_->closeStdin();
}

void GfxProcessClient::stop() {
  if (process_) {
    // Sinks are for one run of the renderer; the next is armed once it is ready.
    setProgramSink(nullptr);
    {
      std::lock_guard lk(sinkLock_);
      feedSink_ = nullptr;
      feedLanes_.clear();
      fed_.clear();
    }
    askToQuit();
    // A close has a few seconds in all: the renderer closed its browser while the engine stopped.
    using std::chrono::milliseconds;
    // If quit was asked 1200 ms ago, 1800 ms are left. If it was asked 5000 ms ago the result is
    // -2000, which the next line raises to 0, so a renderer still running is killed without
    // further waiting.
    const auto left = std::chrono::duration_cast<milliseconds>(quitAsked_ + kQuitWait - sys::realClock().now());
    if (!process_->waitFor(std::max(left, milliseconds(0)))) process_->kill();
    process_->wait();
  }
  // The reader leaves its loop when the renderer's output ends. It is joined before process_ is
  // reset because it reads from a descriptor obtained from that object.
  if (reader_.joinable()) reader_.join();
  if (process_) {
    process_.reset();
    // A renderer that was killed cannot remove its texture names.
    sys::sweepStaleSharedTextures();
  }
  {
    // Lines not yet polled name handles of the run that has just ended, so they must not reach the
    // next run's poll().
    std::lock_guard lk(lock_);
    lines_.clear();
  }
  outbox_.clear();
  ready_.fill(false);
}

// Writes queued bytes in order until the queue is empty or the pipe is full. A write may stop in
// the middle of a line: if 4096 of 10000 bytes are taken, the other 5904 stay at the front and
// must go out before anything newer.
void GfxProcessClient::flush() {
  if (!process_ || process_->stdinFd() < 0) return;
  while (!outbox_.empty()) {
    ssize_t n = ::write(process_->stdinFd(), outbox_.data(), outbox_.size());
    if (n > 0) {
      outbox_.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The pipe is full: what is left waits for the next send() or poll().
    if (n < 0 && errno == EAGAIN) return;
    outbox_.clear();  // the renderer's input is gone
    return;
  }
}

void GfxProcessClient::send(const json& command) {
  if (!process_ || process_->stdinFd() < 0) return;
  // Without indentation the dump holds no raw line breaks, so the newline added below marks the
  // end of the command. Invalid UTF-8 is replaced, where the default handler would throw.
  std::string line = command.dump(-1, ' ', false, json::error_handler_t::replace);
  line += '\n';
  // A line is queued whole or not at all, so dropping one never leaves half a command in the
  // stream.
  if (outbox_.size() + line.size() > kOutboxLimit) {
    // One warning for each stretch of dropped lines: the next line that fits clears the flag.
    if (!outboxWarned_) logWarn("graphics host: it stopped reading; commands are dropped");
    outboxWarned_ = true;
    return;
  }
  outboxWarned_ = false;
  outbox_ += line;
  flush();
}

// Body of the reader thread. Each chunk is cut into complete lines: audio goes to handleAudio(),
// frames are offered to toSink(), and the remaining lines queue for poll(). A chunk "{a}\r\n{b"
// yields "{a}" and keeps "{b" in pending until its newline arrives. Empty lines are skipped.
void GfxProcessClient::readEvents(int fd) {
  std::string pending;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0, nl;
    std::vector<std::string> got;
    while ((nl = pending.find('\n', start)) != std::string::npos) {
      size_t end = nl;
      if (end > start && pending[end - 1] == '\r') --end;
      if (end > start) {
        std::string line = pending.substr(start, end - start);
        // A plain text test of the first 16 characters, so other lines are not parsed here. It
        // matches only when "event" is the first key and there are no spaces.
        if (line.size() >= 16 && line.compare(0, 16, "{\"event\":\"audio\"") == 0) handleAudio(line);
        else if (!toSink(line)) got.push_back(std::move(line));
      }
      start = nl + 1;
    }
    pending.erase(0, start);
    if (!got.empty()) {
      // The chunk's lines are handed over together, so lock_ is taken once and is not held while a
      // sink runs.
      std::lock_guard lk(lock_);
      for (auto& l : got) lines_.push_back(std::move(l));
    }
  }
  // Only an end that nobody asked for is reported through takeExited().
  if (!stopping_) {
    std::lock_guard lk(lock_);
    exited_ = true;
  }
}

void GfxProcessClient::setProgramSink(ProgramSink sink) {
  // toSink() holds this same lock while it calls a sink, and the mutex is not recursive. A sink
  // must therefore not call the sink or lane setters, poll() or stop().
  std::lock_guard lk(sinkLock_);
  programSink_ = std::move(sink);
}

void GfxProcessClient::setFeedSink(FeedSink sink) {
  std::lock_guard lk(sinkLock_);
  feedSink_ = std::move(sink);
}

void GfxProcessClient::setFeedLane(const std::string& view, int32_t lane) {
  std::lock_guard lk(sinkLock_);
  if (lane >= 0) {
    feedLanes_[view] = lane;
  } else {
    feedLanes_.erase(view);
    // The picture waiting for the next poll goes as well, so a view that no longer feeds a lane
    // does not turn up in Events::fed.
    fed_.erase(view);
  }
}

void GfxProcessClient::holdProgramUntil(uint64_t gen) { programHold_.store(gen); }

bool GfxProcessClient::programHeld() const { return programHold_.load() != 0; }

// A program picture drawn before the page ran what it must show; the first that shows it ends the hold.
bool GfxProcessClient::heldBack(const json& frame) {
  // With a hold of 7, a picture of generation 6 is held back, as is one without a usable "gen".
  // Generation 7 or higher clears the hold and passes.
  uint64_t hold = programHold_.load();
  if (hold == 0) return false;
  const json gen = frame.value("gen", json());
  if (gen.is_number_unsigned() && gen.get<uint64_t>() >= hold) {
    // Clears the hold only if it is still the value read above, so a newer one set meanwhile by
    // another thread stays in force.
    programHold_.compare_exchange_strong(hold, 0);
    return false;
  }
  return true;
}

// A frame line of the program view or of a view that feeds a lane goes on at once when its sink is set;
// false leaves the line for poll.
bool GfxProcessClient::toSink(const std::string& line) {
  static constexpr std::string_view kFrame = "{\"event\":\"frame\"";
  if (line.compare(0, kFrame.size(), kFrame) != 0) return false;
  std::lock_guard lk(sinkLock_);
  // With no sink that could take the picture, the line is left for poll() without being parsed.
  if (!programSink_ && (!feedSink_ || feedLanes_.empty())) return false;
  json j = json::parse(line, nullptr, false);
  if (!j.is_object()) return false;
  const std::string view = jsonStr(j, "view");
  const uint64_t h = handleOf(j);
  if (view == "program" && programSink_) {
    // The line counts as handled although it carries no picture: there is nothing to pass on or
    // give back.
    if (h == 0) return true;
    if (heldBack(j)) {
      refused_.fetch_add(1);
      sys::returnSharedHandle(h);
    } else if (programSink_(h)) {
      sunk_.fetch_add(1);
    } else {
      refused_.fetch_add(1);
      sys::returnSharedHandle(h);
    }
    return true;
  }
  const auto lane = feedLanes_.find(view);
  if (lane == feedLanes_.end() || !feedSink_) return false;
  if (h == 0) return true;
  // Opened here before anything is lent: the engine gets a separate handle made from this texture,
  // while the texture itself stays for the window.
  auto t = sys::openSharedTexture(h);
  if (!t) {
    lost_.fetch_add(1);
    return true;
  }
  // Counts the renderer's own handle, which has now been taken. Whether the engine accepts the
  // lent one does not change these counts.
  sunk_.fetch_add(1);
  if (const uint64_t forEngine = sys::lendSharedTexture(**t); forEngine && !feedSink_(lane->second, forEngine))
    sys::returnSharedHandle(forEngine);
  fed_[view] = std::move(*t);  // an older one not yet polled is let go
  return true;
}

void GfxProcessClient::handleAudio(const std::string& line) {
  if (!audioSink) return;
  json j = json::parse(line, nullptr, false);
  if (!j.is_object()) return;
  std::string view = jsonStr(j, "view");
  // The id after "web:" must not be empty; "web:cam" reaches the sink as "cam".
  if (view.size() <= 4 || view.compare(0, 4, "web:") != 0) return;
  // A page's silence comes as its length: it keeps the page's sound continuous in the mixer.
  if (const int32_t silent = jsonInt(j, "silence", 0); silent > 0) {
    if (silent > kPageSilenceMax) return;
    std::vector<float> zeros(size_t(silent) * 2, 0.0f);
    audioSink(view.substr(4), zeros.data(), static_cast<uint32_t>(silent));
    return;
  }
  auto bytes = sys::base64Decode(jsonStr(j, "pcm"));
  // A stereo frame is two 16-bit samples, 4 bytes. Leftover bytes are ignored: 10 bytes give 2
  // frames, or 4 samples.
  uint32_t frames = static_cast<uint32_t>(bytes.size() / 4);
  if (frames == 0) return;
  std::vector<float> samples(size_t(frames) * 2);
  // Samples come low byte first and are scaled to -1.0 up to just below 1.0. The bytes 0x00 0xC0
  // make 0xC000, which is -16384 as a signed value and -0.5 as a float.
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(static_cast<int16_t>(bytes[i * 2] | (bytes[i * 2 + 1] << 8))) * (1.0f / 32768.0f);
  audioSink(view.substr(4), samples.data(), frames);
}

GfxProcessClient::Events GfxProcessClient::poll() {
  flush();
  std::vector<std::string> lines;
  {
    // Swapping the queue out keeps the lock short, so the reader is not held up while the lines
    // are parsed.
    std::lock_guard lk(lock_);
    lines.swap(lines_);
  }
  Events e;
  {
    std::lock_guard lk(sinkLock_);
    e.fed.swap(fed_);
  }
  // Keeps only the newest handle for each slot. If preview frames 5 and 9 arrive in one poll, 5 is
  // closed and 9 stays, which counts as two received and one closed.
  auto takeInto = [&](uint64_t& slot, const json& j) {
    uint64_t h = handleOf(j);
    if (h == 0) return;
    ++counts_.received;
    if (slot != 0) closeRemoteHandle(slot);  // a newer picture of the same view replaces it
    slot = h;
  };
  for (auto& line : lines) {
    json j = json::parse(line, nullptr, false);
    if (!j.is_object()) continue;
    std::string ev = jsonStr(j, "event"), view = jsonStr(j, "view");
    if (view.size() >= 4 && view.compare(0, 3, "lay") == 0 && view.size() == 4 && view[3] >= '0') {
      // "lay1" gives 1. The bound in the next line keeps the index inside layerFrames, and events
      // other than frames are ignored for layer views.
      size_t i = static_cast<size_t>(view[3] - '0');
      if (ev == "frame" && i < 3) takeInto(e.layerFrames[i], j);
      continue;
    }
    if (view.size() >= 4 && view.compare(0, 4, "web:") == 0) {
      std::string id = view.substr(4);
      if (ev == "frame") {
        auto [it, fresh] = e.webFrames.try_emplace(id, 0);
        takeInto(it->second, j);
        // A frame without a handle leaves no new entry, so webFrames holds only non-zero handles.
        // An earlier picture of the same view is kept.
        if (it->second == 0) e.webFrames.erase(it);
      } else if (ev == "call" && j.contains("data")) {
        e.calls.emplace_back(id, j["data"]);
      } else if (ev == "log") {
        e.logLines.push_back(jsonStr(j, "line"));
      }
      continue;
    }
    int fixed = 0;  // anything unknown counts as the program view
    for (int k = 1; k < 6; ++k)
      if (view == kFixed[k]) fixed = k;
    if (ev == "frame") {
      // In the order of kFixed.
      uint64_t* slots[6] = {&e.programFrame, &e.previewFrame, &e.editorFrame,
                            &e.thumbsFrame,  &e.libraryFrame, &e.bibleFrame};
      // Frames that waited in the queue obey the same hold as those in toSink(). The handle is
      // still counted and closed, and the picture's size is not taken over.
      if (fixed == 0 && heldBack(j)) {
        if (const uint64_t h = handleOf(j)) {
          ++counts_.received;
          closeRemoteHandle(h);
        }
        continue;
      }
      takeInto(*slots[fixed], j);
      if (fixed == 0) {
        e.programWidth = j.value("width", 0);
        e.programHeight = j.value("height", 0);
      }
    } else if (ev == "boxes" && fixed == 2 && j.contains("data")) {
      e.boxes = j["data"];
    } else if (ev == "pages" && j.contains("data")) {
      e.pages.push_back(j["data"]);
    } else if (ev == "bg" && fixed == 2) {
      e.editorBg = jsonStr(j, "bg");
      e.editorBgWhy = jsonStr(j, "why");
    } else if (ev == "bg" && fixed == 4) {
      e.libraryBg = jsonStr(j, "bg");
      e.libraryBgWhy = jsonStr(j, "why");
    } else if (ev == "pgfx" && j.contains("data")) {
      // The flag tells a report whose data is null from no report at all.
      e.pgfxSeen = true;
      e.pgfx = j["data"];
    } else if (ev == "bgmask" && j.contains("data") && j["data"].is_object()) {
      e.bgMasks.push_back(j["data"]);
    } else if (ev == "pcap" && j.contains("data")) {
      e.pcapSeen = true;
      e.pcap = j["data"];
    } else if (ev == "tilebg") {
      // A missing or non-integer tile number becomes -1.
      e.tileBgs.emplace_back(j.contains("tile") && j["tile"].is_number_integer() ? j["tile"].get<int32_t>() : -1,
                             jsonStr(j, "bg"));
    } else if (ev == "ready") {
      // The first "ready" of a view in a run only sets its flag; another one means that its page
      // was loaded again. The test must therefore come before the assignment.
      if (ready_[static_cast<size_t>(fixed)]) e.reloaded = true;
      ready_[static_cast<size_t>(fixed)] = true;
    } else if (ev == "off" && fixed == 0) {
      e.offIds.push_back(jsonStr(j, "id"));
    } else if (ev == "log") {
      e.logLines.push_back(jsonStr(j, "line"));
    }
  }
  return e;
}

// Reading clears the flag, so each unexpected exit is reported once.
bool GfxProcessClient::takeExited() {
  std::lock_guard lk(lock_);
  bool e = exited_;
  exited_ = false;
  return e;
}

// Stays true after the renderer has exited by itself, until stop() or a new start() lets go of the
// process object.
bool GfxProcessClient::isRunning() const { return process_ != nullptr; }

// Covers the six views of kFixed. Layer and web views do not count, and the flags change during
// poll(), not as lines arrive.
bool GfxProcessClient::allViewsReady() const {
  for (bool r : ready_)
    if (!r) return false;
  return true;
}

int GfxProcessClient::processId() const { return process_ ? process_->pid() : 0; }

std::shared_ptr<sys::SharedTexture> GfxProcessClient::takeHere(uint64_t handle) {
  if (!process_ || handle == 0) return nullptr;
  auto t = sys::openSharedTexture(handle);
  if (!t) {
    // Counted as closed so that received still equals moved plus closed.
    ++counts_.closed;  // gone with its renderer: nothing is left to close
    return nullptr;
  }
  ++counts_.moved;
  return *t;
}

uint64_t GfxProcessClient::takeForEngine(uint64_t handle) {
  if (!process_ || handle == 0) return 0;
  // Only the count changes here; the caller must pass the number on to the engine.
  ++counts_.moved;
  return handle;
}

void GfxProcessClient::closeRemoteHandle(uint64_t handle) {
  if (handle == 0) return;
  // Counted even when no renderer runs, though there is then nothing to give it back to.
  ++counts_.closed;
  if (process_) sys::returnSharedHandle(handle);
}

GfxProcessClient::HandleCounts GfxProcessClient::handleCounts() const {
  HandleCounts c = counts_;
  const uint64_t sunk = sunk_.load(), refused = refused_.load(), lost = lost_.load();
  // The reader thread keeps its own atomic counts, which are added here. With 5 sunk, 2 refused
  // and 1 lost, received grows by 8, moved by 5 and closed by 3.
  c.received += sunk + refused + lost;
  c.moved += sunk;
  c.closed += refused + lost;
  return c;
}

// ---- command builders -------------------------------------------------------------------------------

void GfxProcessClient::allowMedia(const std::vector<std::string>& paths) {
  send({{"cmd", "media-allow"}, {"files", paths}});
}
void GfxProcessClient::startCallReturn(const std::string& name, int32_t width, int32_t height) {
  send({{"cmd", "call-return"}, {"name", name}, {"width", width}, {"height", height}});
}
void GfxProcessClient::sendCallAudio(const std::string& inputId, const std::string& base64) {
  send({{"cmd", "call-audio"}, {"id", inputId}, {"pcm", base64}});
}
void GfxProcessClient::openAppView(const std::string& id, const std::string& page, int32_t width, int32_t height) {
  // The same command as openWebView(), marked with "app".
  send({{"cmd", "web-open"}, {"id", id}, {"url", page}, {"app", true}, {"width", width}, {"height", height}});
}
void GfxProcessClient::openWebView(const std::string& id, const std::string& url, int32_t width, int32_t height) {
  send({{"cmd", "web-open"}, {"id", id}, {"url", url}, {"width", width}, {"height", height}});
}
void GfxProcessClient::closeWebView(const std::string& id) { send({{"cmd", "web-close"}, {"id", id}}); }
void GfxProcessClient::sendWebInput(const std::string& id, json request) {
  if (!request.is_object()) return;
  // The view name replaces the request's id, and "cmd" is overwritten, so whatever the request
  // held there does not reach the renderer. The copy is this method's own to change.
  request.erase("id");
  request["cmd"] = "input";
  request["view"] = "web:" + id;
  send(request);
}
void GfxProcessClient::reloadWebView(const std::string& id) {
  send({{"cmd", "web-reload"}, {"view", "web:" + id}});
}
void GfxProcessClient::runScript(const std::string& id, const std::string& script) {
  send({{"cmd", "web-js"}, {"view", "web:" + id}, {"code", script}});
}
void GfxProcessClient::repaint(const std::string& view) { send({{"cmd", "repaint"}, {"view", view}}); }
void GfxProcessClient::setVisible(const std::string& view, bool on) {
  send({{"cmd", "visible"}, {"view", view}, {"on", on}});
}
void GfxProcessClient::post(const json& message, bool preview) {
  send({{"cmd", "post"}, {"view", preview ? "preview" : "program"}, {"msg", message}});
}
void GfxProcessClient::postToEditor(const json& message) {
  send({{"cmd", "post"}, {"view", "editor"}, {"msg", message}});
}
void GfxProcessClient::postToLibrary(const json& message) {
  send({{"cmd", "post"}, {"view", "library"}, {"msg", message}});
}
void GfxProcessClient::postToThumbs(const json& message) {
  send({{"cmd", "post"}, {"view", "thumbs"}, {"msg", message}});
}
void GfxProcessClient::postToBible(const json& message) {
  send({{"cmd", "post"}, {"view", "bible"}, {"msg", message}});
}
void GfxProcessClient::postToLayer(int32_t layer, const json& message) {
  // Layer 2 is addressed as "lay2", the same name poll() recognises in that view's frames.
  send({{"cmd", "post"}, {"view", "lay" + std::to_string(layer)}, {"msg", message}});
}

}  // namespace tavonel::renderer
