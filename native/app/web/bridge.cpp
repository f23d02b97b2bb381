/*
 * Connects the frame loop with the web remote's server threads and drives the tally output. Each
 * tick first applies the settings, then, while the server runs, publishes the state, collects the
 * queued commands, hands on pictures and watches for wrong PINs; the tally is updated whether the
 * server runs or not. The shared web::Remote is the meeting point, and its lock is held briefly
 * for each exchange. Pictures take a longer path: they are read back on the frame thread, encoded
 * on the encoder's own thread and then stored in the remote. Notices gather until the frame loop
 * takes them.
 */
#include "app/web/bridge.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <map>

#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "app/shell/log.h"

namespace tavonel {

using Json = nlohmann::json;

namespace {

// The intervals are in seconds of the frame clock, unlike the milliseconds that web::unixTimeMs
// gives.
constexpr double kPushInterval = 0.09;
constexpr double kPingInterval = 15.0;
constexpr double kPictureInterval = 0.1;
constexpr size_t kInputPictures = 16;
constexpr double kWrongPinsNoticeInterval = 30.0;

}  // namespace

// Takes the remote's lock itself, so a caller must not already hold it: std::mutex cannot be
// locked twice by one thread.
bool webRemoteRecentlyUsed(web::Remote& remote, double nowMs) {
  std::lock_guard<std::mutex> g(remote.lock);
  return nowMs - remote.creatorSeenAt < 3000;
}

void postRemoteFrame(web::Remote& remote, const std::string& channel, std::string jpeg) {
  if (jpeg.empty()) return;
  std::lock_guard<std::mutex> g(remote.lock);
  remote.setRemoteFrame(channel, std::move(jpeg));
}

// Shared by the encoder and its thread; lock guards the map and both flags. The remote is held by
// reference and must outlive the thread, which the bridge ensures by declaring encoder_ after
// remote_, so that it is destroyed first.
struct PictureEncoder::State {
  web::Remote& remote;
  std::mutex lock;
  std::condition_variable wake;
  std::map<std::string, web::ScaledPicture> waiting;
  bool busy = false;
  bool stopping = false;
  explicit State(web::Remote& r) : remote(r) {}
};

PictureEncoder::PictureEncoder(web::Remote& remote) : state_(std::make_shared<State>(remote)) {
  worker_ = std::thread([s = state_] {
    std::unique_lock<std::mutex> g(s->lock);
    while (true) {
      s->wake.wait(g, [&] { return s->stopping || !s->waiting.empty(); });
      // Stopping wins over waiting work: pictures not yet taken are dropped.
      if (s->stopping) return;
      // The whole batch is taken and encoded with the lock released, so submit does not wait for
      // JPEG work. busy stays true meanwhile; without it flush would see an empty map and return
      // before the batch was posted.
      auto jobs = std::move(s->waiting);
      s->waiting.clear();
      s->busy = true;
      g.unlock();
      for (auto& [channel, picture] : jobs) postRemoteFrame(s->remote, channel, web::encodePicture(picture));
      g.lock();
      s->busy = false;
      // One condition serves both the worker and flush, so all waiters are woken and each tests
      // its own condition.
      s->wake.notify_all();
    }
  });
}

PictureEncoder::~PictureEncoder() {
  {
    // Set under the lock, so the worker cannot test the flag, miss the change and then sleep
    // through the notification. The join still waits for a batch already being encoded.
    std::lock_guard<std::mutex> g(state_->lock);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  worker_.join();
}

void PictureEncoder::submit(const std::string& channel, web::ScaledPicture picture) {
  if (picture.empty()) return;
  std::lock_guard<std::mutex> g(state_->lock);
  state_->waiting[channel] = std::move(picture);
  state_->wake.notify_all();
}

void PictureEncoder::flush() {
  std::unique_lock<std::mutex> g(state_->lock);
  state_->wake.wait(g, [&] { return state_->stopping || (state_->waiting.empty() && !state_->busy); });
}

// A member that is absent or of the wrong type takes its default, so "enabled": 1 counts as off.
WebRemoteSettings readWebRemoteSettings(const Json& wr) {
  WebRemoteSettings s;
  if (!wr.is_object()) return s;
  auto en = wr.find("enabled");
  s.enabled = en != wr.end() && en->is_boolean() && en->get<bool>();
  auto pin = wr.find("pin");
  if (pin != wr.end() && pin->is_string()) s.pin = pin->get<std::string>();
  auto port = wr.find("port");
  double value = port != wr.end() && port->is_number() ? port->get<double>() : 7788;
  if (!std::isfinite(value)) value = 7788;
  // Truncated and clamped as a double before the cast: 8080.9 gives 8080, 80 gives 1024 and 70000
  // gives 65535.
  s.port = static_cast<int32_t>(std::clamp(std::trunc(value), 1024.0, 65535.0));
  return s;
}

WebRemoteBridge::WebRemoteBridge(std::filesystem::path assetFolder) : assets_(std::move(assetFolder)) {}

WebRemoteBridge::~WebRemoteBridge() { shutdown(); }

// Also run by the destructor, so it may run twice. The server has to stop before the members go,
// because its handlers hold a pointer to remote_.
void WebRemoteBridge::shutdown() {
  server_.stop();
  tsl_.reset();
}

// Runs on every tick but goes past the signature test only when enabled, port or PIN changed. It
// also makes the document and its "webRemote" member objects, which tick relies on later.
void WebRemoteBridge::configure(Settings& settings, double frameTime) {
  Json& doc = settings.document;
  if (!doc.is_object()) doc = Json::object();
  Json& wr = doc["webRemote"];
  if (!wr.is_object()) wr = Json::object();
  WebRemoteSettings read = readWebRemoteSettings(wr);
  const bool enabled = read.enabled;
  std::string pin = read.pin;
  const int32_t port = read.port;
  if (enabled && pin.empty()) {
    pin = web::makeRemotePin();
    // Written back so that the next tick reads the same PIN; otherwise each tick would make
    // another one and restart the server.
    wr["pin"] = pin;
    settings.save();
    logInfo("web remote: a PIN was set (Settings > Web remote)");
  }
  std::string signature = std::string(enabled ? "1|" : "0|") + std::to_string(port) + "|" + pin;
  if (signature == signature_) return;
  // Kept before the start is tried, so a failed start is reported once and not tried again until a
  // setting changes.
  signature_ = signature;
  server_.stop();
  if (!enabled) return;
  {
    std::lock_guard<std::mutex> g(remote_.lock);
    remote_.configure(pin, web::makeLoginToken());
  }
  if (computer_.empty()) computer_ = platform::computerName();
  web::Remote* remote = &remote_;
  web::AssetReader reader = assets_.reader();
  std::string computer = computer_;
  server_.setSignedIn([remote](const std::string& address) {
    std::lock_guard<std::mutex> g(remote->lock);
    return remote->hasSignedIn(address, web::unixTimeMs());
  });
  bool ok = server_.startServer(port, [remote, reader, computer](const web::Request& request) {
    return web::serveWebRemote(*remote, request, computer, reader);
  });
  if (ok) {
    logInfo("web remote: on port " + std::to_string(server_.port()));
  } else {
    // Another program, or another copy of this one, may hold the port: the operator is told, not just the log.
    std::string reason = server_.status();
    logWarn("web remote: " + reason);
    if (!reason.empty()) reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
    notices_.push_back(Notice{"web-remote", 3, "The web remote could not start",
                              reason + ". Choose another port in Settings > Web remote.", 0, -1, ""});
  }
  // Makes the new server get the state in this same tick, even if the text has not changed since
  // the last push.
  lastStateText_.clear();
  lastPush_ = -1e9;
  (void)frameTime;
}

void WebRemoteBridge::pushState(const AppState& app, const Settings& settings, const WebRemoteFrame& frame) {
  const double t = frame.frameTime;
  const double now = web::unixTimeMs();
  // Wall-clock starts are worked out once per start, so they do not wobble with the frame clock.
  if (frame.streamStartedAt != streamStart_) {
    streamStart_ = frame.streamStartedAt;
    streamSinceMs_.reset();
    // Goes back from now by the time already run: with t 100, a start at 90 and now 1000000 ms,
    // the result is 990000.
    if (streamStart_ >= 0) streamSinceMs_ = std::round(now - (t - streamStart_) * 1000.0);
  }
  if (frame.recordStartedAt != recordStart_) {
    recordStart_ = frame.recordStartedAt;
    recordSinceMs_.reset();
    if (recordStart_ >= 0) recordSinceMs_ = std::round(now - (t - recordStart_) * 1000.0);
  }
  RemoteStateContext context;
  context.frameTime = t;
  context.streamStartedAt = frame.streamStartedAt;
  context.streamSinceMs = streamSinceMs_;
  context.recordSinceMs = recordSinceMs_;
  context.portraitLive = frame.portraitLive;
  context.highlightMarks = frame.highlightMarks;
  context.settings = &settings.document;
  // Invalid UTF-8, as a name might hold, is replaced; by default dump would throw.
  std::string text = buildRemoteState(app, context).dump(-1, ' ', false, Json::error_handler_t::replace);
  // A change that comes too soon is not lost: lastStateText_ stays as it was, so a later tick
  // still sees the difference.
  if (text != lastStateText_ && t - lastPush_ >= kPushInterval) {
    lastStateText_ = text;
    lastPush_ = t;
    std::string event;
    {
      std::lock_guard<std::mutex> g(remote_.lock);
      remote_.setState(text, now);
      event = remote_.remoteStateEvent(now);
    }
    server_.broadcast(event);
  }
  if (t - lastPing_ > kPingInterval) {
    lastPing_ = t;
    // A line starting with a colon is a comment in an event stream, so pages ignore it while the
    // connection stays in use.
    server_.broadcast(": ping\n\n");
  }
}

// picturePhase_ goes 0, 1, 2 and back to 0 over three frames. The listener and interval tests
// stand only at phase 0, so a pass once begun runs to its end.
void WebRemoteBridge::pictures(const AppState& app, const WebRemoteFrame& frame) {
  const bool wanted = webRemoteRecentlyUsed(remote_, web::unixTimeMs());
  // The pass of a tick is spread over its first frames (Program and the portrait, then Preview, then
  // the inputs), so no single frame carries all of the reading.
  if (picturePhase_ == 1) {
    picturePhase_ = 2;
    // A graphic picked onto Preview that shows over Program is seen on Program, not on the Preview bus.
    const web::PictureView* preview = &frame.preview;
    if (!app.previewGfx.empty())
      for (const auto& item : app.gfxSlots)
        if (item.graphicId == app.previewGfx && (item.onAir || item.overlayOf.empty())) preview = &frame.program;
    encoder_.submit("preview", web::programPicture(previewReadback_, *preview));
    return;
  }
  if (picturePhase_ == 2) {
    picturePhase_ = 0;
    // Inputs are sent on every third pass, the first being pass 3, and only the first 16 inputs
    // are looked at.
    if (pictureTicks_ % 3 == 0 && frame.inputPicture)
      for (size_t i = 0; i < app.inputs.size() && i < kInputPictures; ++i) {
        const Input& in = app.inputs[i];
        if (!in.hasSource || in.mediaMissing) continue;
        encoder_.submit("input:" + in.id, web::inputPicture(frame.inputPicture(in)));
      }
    return;
  }
  if (server_.listenerCount() <= 0 || !frame.engineRunning || frame.frameTime - lastPicture_ < kPictureInterval) return;
  lastPicture_ = frame.frameTime;
  ++pictureTicks_;
  picturePhase_ = 1;
  if (wanted && !frame.portrait.empty()) encoder_.submit("portrait", web::portraitPicture(portraitReadback_, frame.portrait));
  encoder_.submit("program", web::programPicture(programReadback_, frame.program));
}

void WebRemoteBridge::tally(const AppState& app, const Settings& settings) {
  if (!tsl_) tsl_ = std::make_unique<platform::TslOutput>();
  std::vector<TallyEntry> entries;
  entries.reserve(app.inputs.size());
  for (size_t i = 0; i < app.inputs.size(); ++i) {
    const Input& in = app.inputs[i];
    entries.push_back(TallyEntry{in.num, in.name, static_cast<int32_t>(i) == app.programIndex,
                                 static_cast<int32_t>(i) == app.previewIndex});
  }
  const Json& doc = settings.document;
  static const Json none;
  // The document is const here, where [] on a missing key is undefined, so contains comes first.
  // The static null gives the reference something lasting to bind to.
  const Json& section = doc.is_object() && doc.contains("tsl") ? doc["tsl"] : none;
  tsl_->update(readTslDestinations(section), entries);
  for (const auto& line : tsl_->takeLog()) logInfo(line);
}

void WebRemoteBridge::watchWrongPins(double frameTime) {
  const double now = web::unixTimeMs();
  std::string body;
  {
    std::lock_guard<std::mutex> g(remote_.lock);
    const web::RemoteWrongPins& tries = remote_.remoteWrongPins;
    // firstAt tells one episode from another, and serial shows whether anything was added since
    // the last notice. An episode with no new tries stays silent.
    if (!tries.overBudget() || (tries.firstAt == toldPinsFirstAt_ && tries.serial == toldPinsSerial_)) return;
    // A new episode is told at once; one that goes on, every 30 s with its new counts.
    if (tries.firstAt == toldPinsFirstAt_ && frameTime - toldPinsAt_ < kWrongPinsNoticeInterval) return;
    toldPinsFirstAt_ = tries.firstAt;
    toldPinsSerial_ = tries.serial;
    body = web::wrongPinsNoticeText(tries, now);
  }
  toldPinsAt_ = frameTime;
  logWarn("web remote: " + body);
  notices_.push_back(Notice{"web-remote-pins", 2, "Wrong PINs are being tried on the web remote", body, 0, -1, ""});
}

std::vector<Notice> WebRemoteBridge::takeNotices() {
  std::vector<Notice> out;
  // The swap hands over the notices and leaves the list empty, so each is given out once.
  out.swap(notices_);
  return out;
}

RemoteActions WebRemoteBridge::tick(const AppState& app, Settings& settings, const WebRemoteFrame& frame) {
  RemoteActions actions;
  configure(settings, frame.frameTime);
  if (server_.running()) {
    pushState(app, settings, frame);
    std::vector<Json> commands;
    {
      // The queue is emptied under the lock, but the commands are turned into actions after it is
      // released.
      std::lock_guard<std::mutex> g(remote_.lock);
      commands = remote_.takeCommands();
    }
    actions = remoteActionCalls(app, commands);
    pictures(app, frame);
    watchWrongPins(frame.frameTime);
  }
  if (frame.frameTime - lastStatus_ > 1.0) {
    lastStatus_ = frame.frameTime;
    // value() throws on a document that is not an object; configure has made it one earlier in
    // this tick.
    const bool enabled = readWebRemoteSettings(settings.document.value("webRemote", Json())).enabled;
    status_.running = server_.running();
    status_.port = server_.port();
    status_.listeners = status_.running ? server_.listenerCount() : 0;
    // Filled only when the remote is enabled and yet not running.
    status_.statusText = !enabled || status_.running ? std::string() : server_.status();
    status_.urls = status_.running ? platform::lanUrls(status_.port) : std::vector<std::string>();
  }
  tally(app, settings);
  return actions;
}

}  // namespace tavonel
