/*
 * Runs card captures and keeps the listing of card inputs, both without making the interface
 * thread wait for the driver. Each run reports through a sink that filters and renames its events
 * and puts them into a shared queue, which takeEvents empties. The sink holds its Proc and the
 * queue by shared references, so a run that is still ending can report after its capture was
 * stopped. The listing works in a similar way: a background scan stores its answer under a lock
 * and take hands out a copy.
 */
#include "app/platform/cards/decklink_capture.h"

#include <system_error>
#include <thread>

#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "decklink/card_capture.h"
#include "sys/capture_pipes.h"
#include "sys/clock.h"

namespace tavonel::platform {

using nlohmann::json;

namespace {

void enqueue(DecklinkCapture::Queue& queue, const std::string& id, json event) {
  std::lock_guard lock(queue.m);
  queue.events.emplace_back(id, std::move(event));
}

}  // namespace

// Runs on the thread that reports the event. Once stop has set stopRequested, later events of that
// run are dropped, so a replaced run does not speak for the new one under the same id.
void onCaptureEvent(DecklinkCapture::Proc& proc, DecklinkCapture::Queue& queue, const std::string& id, const json& event) {
  if (proc.stopRequested.load()) return;
  json copy = event;
  const std::string name = jsonStr(copy, "event");
  if (name == "format") ++proc.formatCount;
  // An error before the first format means the capture never delivered, so it is renamed to
  // "fail"; after a format it stays "error".
  if (name == "error" && proc.formatCount.load() == 0) {
    proc.failed = true;
    copy["event"] = "fail";
  }
  if (name == "started") {
    const std::string driver = jsonStr(copy, "driver");
    logInfo("[decklink] capturing " + jsonStr(copy, "device") + " through the SDK" +
            (driver.empty() ? std::string() : " (Desktop Video " + driver + ")"));
  }
  if (name == "stats") {
    auto num = [&](const char* k) { return std::to_string(copy.value(k, int64_t{0})); };
    auto yes = [&](const char* k) { return copy.value(k, false) ? std::string("yes") : std::string("no"); };
    logInfo("[decklink] " + id + ": " + num("frames") + " frames, " + num("noSignal") + " without signal, dropped " +
            num("videoDropped") + " video / " + num("audioDropped") + " sound, engine reading video " +
            yes("videoConnected") + ", sound " + yes("audioConnected") + ", signal " + yes("signal"));
  }
  if (name == "format" || name == "signal" || name == "error" || name == "warning" || jsonStr(copy, "event") == "fail")
    enqueue(queue, id, std::move(copy));
  // A run that ended unasked is reported once more, as "exit" after a format and as "fail" before
  // one. The failed flag keeps a start already reported as failed from being reported twice.
  if (name == "stopped" && !proc.stopRequested.load() && !proc.failed.load())
    enqueue(queue, id,
            {{"event", proc.formatCount.load() > 0 ? "exit" : "fail"},
             {"code", "E_EXIT"},
             {"error", "The Blackmagic capture stopped."}});
}

std::string cardPipeBase(const std::string& inputId) { return sys::capturePipeBase(sys::PipeProducer::Card, inputId); }

DecklinkCapture::DecklinkCapture() : DecklinkCapture(Starter(dl::startCapture)) {}

DecklinkCapture::DecklinkCapture(Starter starter) : starter_(std::move(starter)), queue_(std::make_shared<Queue>()) {}

DecklinkCapture::~DecklinkCapture() {
  stopAll();
  table_.clear();
}

// Each start makes a new Proc, so the counters and flags of an earlier run of the same id do not
// carry over.
void DecklinkCapture::start(const std::string& id, int index, bool audio) {
  stop(id);
  const std::string base = cardPipeBase(id);
  auto proc = std::make_shared<Proc>();
  table_[id] = proc;
  std::shared_ptr<Queue> queue = queue_;
  auto sink = [proc, queue, id](const json& e) { onCaptureEvent(*proc, *queue, id, e); };
  // A machine out of threads must not take the frame down: the input hears a failed start and falls back.
  try {
    proc->session = starter_(index, 0, 0, audio, base, sink);
  } catch (const std::system_error& e) {
    // The session stays empty here but the entry stays in the table, so has() is true until stop
    // is called.
    sink(dl::errorEvent("E_START", std::string("The card capture could not start (") + e.what() + ")."));
  }
}

void DecklinkCapture::stop(const std::string& id) {
  const auto it = table_.find(id);
  if (it == table_.end()) return;
  std::shared_ptr<Proc> proc = std::move(it->second);
  table_.erase(it);
  proc->stopRequested = true;
  // The session is empty when the start failed.
  if (proc->session) proc->session->stop = true;
  // The last reference goes beside the caller: the session's destruction waits for its run.
  std::thread([proc = std::move(proc)]() mutable { proc.reset(); }).detach();
}

void DecklinkCapture::stopAll() {
  std::vector<std::string> ids;
  // The ids are copied first because stop erases from table_, which would invalidate the iterator
  // of a loop over it.
  for (const auto& [id, proc] : table_) ids.push_back(id);
  for (const std::string& id : ids) stop(id);
}

std::vector<std::pair<std::string, json>> DecklinkCapture::takeEvents() {
  std::vector<std::pair<std::string, json>> out;
  std::lock_guard lock(queue_->m);
  // The swap empties the queue and keeps the events in the order they came, while the lock is held
  // only briefly.
  out.swap(queue_->events);
  return out;
}

// storeLock guards stored, storedAt and scanning; cacheLock guards the cached pair and is held
// through a whole listing. Keeping them apart lets take answer while a listing runs.
struct CardInputList::State {
  std::function<json()> list;
  Clock now;
  std::mutex storeLock;
  json stored;
  std::chrono::steady_clock::time_point storedAt;
  bool scanning = false;
  std::mutex cacheLock;
  json cached;
  std::chrono::steady_clock::time_point cachedAt;
};

CardInputList::CardInputList(std::function<json()> list, Clock now) : state_(std::make_shared<State>()) {
  state_->list = std::move(list);
  state_->now = std::move(now);
}

namespace {

// Scans that overlap wait here for one another, and the later one gets the answer just cached
// instead of listing again. A failed answer is kept for the 10 s too.
json cardInputs(CardInputList::State& s) {
  std::lock_guard lock(s.cacheLock);
  const auto now = s.now();
  if (s.cached.is_null() || now - s.cachedAt >= std::chrono::seconds(10)) {
    s.cached = s.list();
    s.cachedAt = now;
    // Whatever the listing returned, the result is an object with an "inputs" array, which
    // scanCardInputs relies on when it counts.
    if (!s.cached.is_object()) s.cached = json::object();
    if (!s.cached.contains("inputs") || !s.cached["inputs"].is_array()) s.cached["inputs"] = json::array();
  }
  return s.cached;
}

void scanCardInputs(CardInputList::State& s) {
  json answer = cardInputs(s);
  std::string line = "[decklink] card inputs: " + std::to_string(answer["inputs"].size());
  if (const std::string driver = jsonStr(answer, "driver"); !driver.empty()) line += ", Desktop Video " + driver;
  if (!(answer.contains("ok") && answer["ok"].is_boolean() && answer["ok"].get<bool>())) {
    std::string why = jsonStr(answer, "error");
    if (why.empty()) why = jsonStr(answer, "code");
    if (why.empty()) why = "no answer";
    line += " (" + why + ")";
  }
  logInfo(line);
  std::lock_guard lock(s.storeLock);
  s.stored = std::move(answer);
  s.storedAt = s.now();
  s.scanning = false;
}

}  // namespace

// An older listing is still handed out while a new scan runs. The very first call returns false
// even when it starts a scan, since the scan needs storeLock to store its answer.
bool CardInputList::take(json& out) {
  std::lock_guard lock(state_->storeLock);
  const auto now = state_->now();
  const bool due = !state_->scanning && (state_->stored.is_null() || now - state_->storedAt > std::chrono::seconds(10));
  if (due) {
    state_->scanning = true;
    try {
      std::thread([s = state_] { scanCardInputs(*s); }).detach();
    } catch (const std::system_error&) {
      // Without this reset no later call would start a scan.
      state_->scanning = false;
    }
  }
  if (state_->stored.is_null()) return false;
  out = state_->stored;
  return true;
}

void CardInputList::scan() {
  {
    // The lock must be released before scanCardInputs, which takes the same non-recursive mutex.
    std::lock_guard lock(state_->storeLock);
    state_->scanning = true;
  }
  scanCardInputs(*state_);
}

bool takeCardInputs(json& out) {
  static CardInputList list([] { return dl::listInputs(); }, [] { return sys::realClock().now(); });
  return list.take(out);
}

}  // namespace tavonel::platform
