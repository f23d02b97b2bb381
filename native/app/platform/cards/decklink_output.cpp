/*
 * Plays out through a card, lists the cards that can, and writes the section a playout run reads.
 * DecklinkPlayer only records a wish in start; supervise, which has to be called regularly,
 * launches the run, notices its end and schedules the next one. Events arrive on the run's threads
 * and change the status under the mutex in Shared. A stopped run is marked stale and kept as
 * retired_ until it is done, so that two runs do not hold the card at once. The scan and the feed
 * are independent of the player.
 */
#include "app/platform/cards/decklink_output.h"

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/platform/cards/output_choice.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "decklink/card_playout.h"
#include "protocol/feed_sections.h"
#include "sys/clock.h"

namespace tavonel::platform {

using nlohmann::json;

// Outlives the player if a sink still holds it. The mutex guards both fields; when the mutex of a
// Proc is needed as well, this one is taken first.
struct DecklinkPlayer::Shared {
  mutable std::mutex mutex;
  json status = json::object({{"state", "off"}});
  int restarts = 0;
};

// One launch. stale is set and read under the mutex in Shared; lastError is guarded by the mutex
// here and tells supervise why the run ended.
struct DecklinkPlayer::Proc {
  std::shared_ptr<dl::Session> session;
  std::atomic<bool> stale{false};
  std::mutex mutex;
  json lastError;
};

namespace {

std::string joined(const std::vector<std::string>& options) {
  std::string all;
  for (const std::string& o : options) all += o + " ";
  return all;
}

// A finished run's last reference goes on a thread of its own, so the frame never waits for a teardown.
void releaseSessionAsync(std::shared_ptr<dl::Session> session) {
  if (!session) return;
  session->stop = true;
  try {
    std::thread([s = std::move(session)]() mutable { s.reset(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the run has ended, so letting go here costs only a join of a finished thread.
  }
}

// No run and no session both count as not running.
bool sessionRunning(const std::shared_ptr<DecklinkPlayer::Proc>& p) {
  return p && p->session && !p->session->done.load();
}

}  // namespace

void onPlayoutEvent(DecklinkPlayer::Shared& shared, DecklinkPlayer::Proc& proc, const json& event) {
  const std::string kind = jsonStr(event, "event");
  std::lock_guard lock(shared.mutex);
  // Tested under the same lock that stop holds when it sets the flag, so once stop has returned no
  // event of the old run can change the status.
  if (proc.stale.load()) return;
  json& status = shared.status;
  if (kind == "started") {
    // A run that got as far as playing clears the count, so a later failure begins again with the
    // shortest delay.
    shared.restarts = 0;
    const bool audio = event.value("audio", false);
    json s = {{"state", "playing"},
              {"receiving", true},
              {"device", event.value("device", std::string())},
              {"mode", event.value("mode", std::string())},
              {"width", event.value("width", 0)},
              {"height", event.value("height", 0)},
              {"audio", audio},
              {"channels", event.value("channels", audio ? 2 : 0)},
              {"pixelFormat", event.value("pixelFormat", std::string())},
              {"fpsN", event.value("fpsN", int64_t(0))},
              {"fpsD", event.value("fpsD", int64_t(1))},
              {"driver", event.value("driver", std::string())}};
    std::string line = "External output: " + s["device"].get<std::string>() + " playing " +
                       s["mode"].get<std::string>() + " (" + s["pixelFormat"].get<std::string>();
    if (audio) line += ", " + std::to_string(event.value("channels", 2)) + " sound channels";
    else line += ", no sound";
    if (!s["driver"].get<std::string>().empty()) line += ", Desktop Video " + s["driver"].get<std::string>();
    line += ")";
    // The whole object is replaced, which also removes a warning left from before.
    status = std::move(s);
    logInfo(line);
  } else if (kind == "stats" || kind == "card") {
    // Figures that come late must not be mixed into an "error", "starting" or "restarting" status.
    if (jsonStr(status, "state") != "playing") return;
    static const char* const kStats[] = {"receiving", "late", "dropped", "repeated", "skipped", "bufferedFrames",
                                         "soundLagMs"};
    static const char* const kCard[] = {"reference", "referenceMode", "temperature"};
    auto copy = [&](const char* key) {
      // A key the event does not carry keeps its last value.
      if (event.contains(key)) status[key] = event[key];
    };
    if (kind == "stats")
      for (const char* k : kStats) copy(k);
    else
      for (const char* k : kCard) copy(k);
  } else if (kind == "warning") {
    const std::string message = jsonStr(event, "message");
    status["warning"] = message;
    logWarn("External output: " + message);
  } else if (kind == "error") {
    // Taken while the Shared mutex is held. supervise therefore releases this one before it takes
    // the other; holding them in the opposite order could deadlock.
    std::lock_guard inner(proc.mutex);
    proc.lastError = event;
    const std::string code = jsonStr(event, "code"), error = jsonStr(event, "error");
    status = {{"state", "error"}, {"code", code}, {"error", error}};
    logWarn("External output: " + error + " (" + code + ")");
  }
}

// An empty function selects the real starter or clock.
DecklinkPlayer::DecklinkPlayer(Starter starter, Clock clock)
    : starter_(starter ? std::move(starter) : Starter(dl::startPlayout)),
      clock_(clock ? std::move(clock) : Clock([] { return uint64_t(steadyClockMs()); })),
      shared_(std::make_shared<Shared>()) {}

DecklinkPlayer::~DecklinkPlayer() { shutdown(); }

// Nothing is launched here: supervise does it once the run before has ended. The options are
// copied, since every restart uses them again.
void DecklinkPlayer::start(const std::vector<std::string>& options) {
  stop();
  options_ = options;
  launchPending_ = true;
  std::lock_guard lock(shared_->mutex);
  shared_->restarts = 0;
  shared_->status = {{"state", "starting"}};
}

// Does not wait for the run. Clearing options_ keeps supervise from launching anything, and
// clearing restartAt_ cancels a restart that was due.
void DecklinkPlayer::stop() {
  options_.clear();
  restartAt_ = 0;
  launchPending_ = false;
  if (proc_) {
    std::shared_ptr<Proc> p = std::move(proc_);
    {
      std::lock_guard lock(shared_->mutex);
      // Set before the status becomes "off" below, otherwise a last event could overwrite it.
      p->stale = true;
    }
    if (p->session) p->session->stop = true;
    // Kept so that supervise can see when the run has let go of the card.
    retired_ = std::move(p);
  }
  std::lock_guard lock(shared_->mutex);
  shared_->status = {{"state", "off"}};
}

json DecklinkPlayer::status() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->status;
}

int DecklinkPlayer::restarts() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->restarts;
}

void DecklinkPlayer::launch() {
  restartAt_ = 0;
  auto p = std::make_shared<Proc>();
  {
    // The lock covers just this assignment, because the sink may be called on this same thread
    // further down and takes the mutex itself.
    std::lock_guard lock(shared_->mutex);
    shared_->status = {{"state", "starting"}};
  }
  // Set before the run starts. Events may arrive before p->session is assigned, which is harmless
  // as the handler does not use the session.
  proc_ = p;
  logInfo("External output: playing through the DeckLink SDK (" + joined(options_) + ")");
  // The sink holds the status by a shared reference of its own, not the player: a run still ending
  // when the player goes writes into an object that is still there.
  std::shared_ptr<Shared> shared = shared_;
  dl::EventSink sink = [shared, p](const json& event) { onPlayoutEvent(*shared, *p, event); };
  std::shared_ptr<dl::Session> session;
  try {
    // The sink is passed as a copy, so it can still be called when the start throws.
    session = starter_(options_, sink);
  } catch (const std::system_error& e) {
    session = nullptr;
    sink(dl::errorEvent("E_SPAWN", std::string("The External output could not start a thread (") + e.what() + ")."));
  }
  if (!session) {
    // Nothing runs: a finished stand-in, so supervision reads the error like any other end.
    session = std::make_shared<dl::Session>();
    session->done = true;
  }
  p->session = session;
  // Only a weak reference, so this list does not keep a run alive.
  sessions_.push_back(session);
}

// One step of the player, with at most one launch per call. It does not wait for a run: whatever
// is not finished yet is looked at again in the next call.
void DecklinkPlayer::supervise() {
  // Runs that have let go of their threads are forgotten.
  std::erase_if(sessions_, [](const std::weak_ptr<dl::Session>& w) { return w.expired(); });
  if (retired_ && !sessionRunning(retired_)) {
    releaseSessionAsync(retired_->session);
    retired_.reset();
  }
  if (options_.empty()) return;
  const uint64_t now = clock_();
  if (launchPending_) {
    // The new run waits for the old one to leave the card; launchPending_ stays set and the next
    // call tries again.
    if (sessionRunning(retired_)) return;
    retired_.reset();
    launchPending_ = false;
    launch();
    return;
  }
  // The run has ended without stop being called, so it either failed or finished by itself. The
  // code of its last error decides what follows; without an error the code is empty.
  if (proc_ && proc_->session && proc_->session->done.load()) {
    std::shared_ptr<Proc> p = std::move(proc_);
    releaseSessionAsync(std::move(p->session));
    json lastError;
    {
      std::lock_guard lock(p->mutex);
      lastError = p->lastError;
    }
    const std::string code = lastError.is_object() ? jsonStr(lastError, "code") : std::string();
    // The status keeps the error that the event handler wrote. With proc_ empty and restartAt_ at
    // 0, nothing is launched until start is called again.
    if (isPermanentDeckLinkError(code)) return;
    std::lock_guard lock(shared_->mutex);
    if (code == "E_BUSY") {
      std::string error = jsonStr(lastError, "error");
      if (error.empty()) error = "The card is in use by another program.";
      shared_->status = {{"state", "restarting"}, {"code", "E_BUSY"}, {"error", error}};
      // A busy card does not count as a restart, so this can go on without end and leaves the
      // three tries untouched.
      restartAt_ = now + 5000;
    } else if (shared_->restarts < 3) {
      static const uint64_t kDelays[] = {2000, 5000, 15000};
      shared_->status = {{"state", "restarting"},
                         {"error", lastError.is_object() ? jsonStr(lastError, "error")
                                                         : std::string("The External output stopped; restarting.")}};
      // With restarts at 1 and now at 100000 the next launch is due at 105000, and the count
      // becomes 2. At 3 the table is used up and no launch is planned.
      restartAt_ = now + kDelays[shared_->restarts];
      ++shared_->restarts;
    } else if (!lastError.is_object()) {
      shared_->status = {{"state", "error"}, {"code", "E_EXIT"}, {"error", "The External output stopped."}};
    }
    return;
  }
  // A restartAt_ of 0 means that none is planned.
  if (!proc_ && restartAt_ != 0 && now >= restartAt_) launch();
}

// Blocks the caller, and the destructor too, which calls it with the default limit. A run counts
// as ended when its session is gone or done.
bool DecklinkPlayer::shutdown(int waitMs) {
  stop();
  // Measured on the real clock and not on clock_, which a caller may have replaced with one that
  // does not advance while this loop sleeps.
  const auto until = sys::realClock().now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (retired_ && !sessionRunning(retired_)) retired_.reset();
    // A run past `done` has left the card and the sink; only its thread's last steps remain.
    std::erase_if(sessions_, [](const std::weak_ptr<dl::Session>& w) {
      std::shared_ptr<dl::Session> s = w.lock();
      return !s || s->done.load();
    });
    if (sessions_.empty()) return true;
    if (sys::realClock().now() >= until) {
      logWarn("External output: a playout run did not end in time");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// ---- the output card scan ----

namespace {

// The mutex guards both fields. The list of an earlier scan stays available while the next one
// runs.
struct CardScan {
  std::mutex mutex;
  json list;  // null until a scan ended
  bool running = false;
};

CardScan& cardScan() {
  // Never destroyed: a scan thread may still store its answer while the program ends.
  static CardScan* scan = new CardScan();
  return *scan;
}

void scanOutputCards() {
  const char* fake = std::getenv("TAVONEL_EXT_FAKE_CARDS");
  // Only the first character counts, so any value beginning with 1 selects the test list.
  json answer = fake && fake[0] == '1' ? fakeOutputCards() : dl::listDevices();
  logInfo(markOutputCards(answer));
  CardScan& scan = cardScan();
  // Locked only after the listing is done, so takeOutputCardScan and outputCardScanRunning do not
  // wait for the driver.
  std::lock_guard lock(scan.mutex);
  scan.list = std::move(answer);
  scan.running = false;
}

}  // namespace

json fakeOutputCards() {
  // The rate counts frames, not fields: the interlaced 59.94 mode has 30000/1001, about 29.97
  // frames of two fields each.
  auto mode = [](int64_t id, const char* name, int w, int h, int n, int d, bool interlaced) {
    return json{{"id", id}, {"name", name}, {"width", w}, {"height", h}, {"fpsN", n}, {"fpsD", d},
                {"interlaced", interlaced}};
  };
  return {{"ok", true},
          {"devices",
           json::array({{{"index", 0},
                         {"id", "1234"},
                         {"name", "DeckLink SDI 4K (test)"},
                         {"model", "DeckLink SDI 4K"},
                         {"keying", {{"external", false}, {"internal", false}}},
                         {"modes", json::array({mode(1769222968, "1080i59.94", 1920, 1080, 30000, 1001, true),
                                                mode(1215312437, "1080p25", 1920, 1080, 25, 1, false),
                                                mode(1215312441, "1080p29.97", 1920, 1080, 30000, 1001, false),
                                                mode(1752379184, "720p50", 1280, 720, 50, 1, false)})}}})}};
}

// Changes the answer in place: anything but an object becomes an empty one, and each device object
// is tagged with its maker and provider. For the test list the line reads "External output: 1
// card(s)".
std::string markOutputCards(json& answer) {
  if (!answer.is_object()) answer = json::object();
  size_t count = 0;
  if (auto it = answer.find("devices"); it != answer.end() && it->is_array()) {
    for (json& d : *it)
      if (d.is_object()) d["maker"] = "Blackmagic", d["provider"] = "decklink";
    count = it->size();
  }
  std::string line = "External output: " + std::to_string(count) + " card(s)";
  if (const std::string driver = jsonStr(answer, "driver"); !driver.empty()) line += ", Desktop Video " + driver;
  // Only a boolean true counts as success; otherwise the error text, or else the code, is added to
  // the line.
  if (!(answer.contains("ok") && answer["ok"].is_boolean() && answer["ok"].get<bool>())) {
    std::string why = jsonStr(answer, "error");
    if (why.empty()) why = jsonStr(answer, "code");
    line += " (" + why + ")";
  }
  return line;
}

void startOutputCardScan() {
  CardScan& scan = cardScan();
  std::lock_guard lock(scan.mutex);
  if (scan.running) return;
  try {
    std::thread(scanOutputCards).detach();
    // Set after the thread exists, so a failed start leaves it false. The scan cannot clear it too
    // early, because it needs the lock held here.
    scan.running = true;
  } catch (const std::system_error& e) {
    logWarn(std::string("External output: the card scan could not start (") + e.what() + ")");
  }
}

bool takeOutputCardScan(json& out) {
  CardScan& scan = cardScan();
  std::lock_guard lock(scan.mutex);
  if (scan.list.is_null()) return false;
  out = scan.list;
  return true;
}

bool outputCardScanRunning() {
  CardScan& scan = cardScan();
  std::lock_guard lock(scan.mutex);
  return scan.running;
}

std::string decklinkOutputRoute() { return "in-process"; }

std::string decklinkSectionName() {
  const char* name = std::getenv("TAVONEL_DECKLINK_SHM");
  // A variable that is set but empty counts as not set.
  return name && *name ? std::string(name) : std::string(protocol::kDeckLinkSectionName);
}

// ---- the playout section's writer ----

bool DeckLinkFeed::open(const std::string& name, std::string* error) {
  // An open writer is kept and the name is not looked at; changing to another section takes a
  // close first.
  if (writer_) return true;
  auto opened = dl::PlayoutWriter::open(name.empty() ? decklinkSectionName() : name);
  if (!opened) {
    if (error) *error = opened.error;
    return false;
  }
  writer_ = std::move(*opened);
  return true;
}

void DeckLinkFeed::heartbeat() {
  if (writer_) writer_->heartbeat(dl::tickNow());
}

DeckLinkReaderState DeckLinkFeed::readerState() const {
  DeckLinkReaderState r;
  // Without a writer the defaults go back: not alive, no sound wanted, all sizes 0.
  if (!writer_) return r;
  sys::Section& s = writer_->section();
  r.alive = writer_->readerPresent(dl::tickNow());
  // These values are filled in whether or not a reader is present, so they mean something only
  // together with alive.
  r.wantsSound = s.load32(dl::kHeadSoundWanted) == 1;
  r.width = int32_t(s.load32(dl::kHeadWidth));
  r.height = int32_t(s.load32(dl::kHeadHeight));
  r.channels = int32_t(s.load32(dl::kHeadSoundChannels));
  return r;
}

void DeckLinkFeed::writeAudio(const float* frames, int count, bool eightChannels) {
  if (!writer_ || !frames || count <= 0) return;
  // The 10 is the number of floats per frame, so frames must hold ten times count: 480 frames are
  // 4800 floats.
  writer_->writeSound(frames, count, 10, eightChannels);
}

void DeckLinkFeed::close() { writer_.reset(); }

}  // namespace tavonel::platform
