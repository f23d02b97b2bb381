#pragma once
// The frame loop's side of the web remote and the tally output, in one object the frame loop owns for
// the whole run and ticks once per frame, after the page actions:
//
//   server      starts, restarts and stops the web remote's HTTP server as the settings "webRemote"
//               (enabled, pin, port) change; sets a random PIN when it is enabled without one
//   state       publishes the switcher's state document to the event streams when it changed (at most
//               every 0.09 s) and a ": ping" every 15 s
//   commands    what the pages queued, as the action table's rows they run (RemoteActions), for the
//               web remote's step to run
//   pictures    Program, Preview, the portrait output and the inputs as small JPEG pictures while a page
//               listens and the engine runs (at most every 0.1 s)
//   status      running, port, listeners, status text and addresses, at most once a second
//   notices     the remote could not start (with the server's reason); wrong PINs are being tried past
//               the remote's budget (how many, from where, how long a sign-in waits; again at most
//               every 30 s while they go on)
//   tally       the TSL output from the settings "tsl" and the inputs on Program and Preview
//
// Requests reach the application state only through the command queue; the server's threads never
// touch it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/net/server/http_server.h"
#include "app/shell/notice.h"
#include "app/web/remote.h"
#include "app/web/remote_pictures.h"
#include "app/web/remote_state.h"
#include "app/net/tally/tsl_output.h"

namespace tavonel {

struct AppState;
struct Input;
struct Settings;

// What the frame loop hands over each frame beside the application state and the settings.
struct WebRemoteFrame {
  double frameTime = 0;        // seconds of the frame clock
  bool engineRunning = false;  // the engine's "ready" came and it has not stopped
  // The monitor pictures of this frame (empty views: none). They are read during `tick` only.
  web::PictureView program, preview, portrait;
  // An input's thumbnail picture (its cell of the thumbnail atlas); may be empty.
  std::function<web::PictureView(const Input&)> inputPicture;
  double streamStartedAt = -1;  // frame clock seconds when streaming started; below 0: not known
  double recordStartedAt = -1;  // the same for the Program recording
  bool portraitLive = false;
  int32_t highlightMarks = 0;
};

struct WebRemoteStatus {
  bool running = false;
  int32_t port = 0;
  int32_t listeners = 0;
  std::string statusText;  // empty when the remote is off or running
  std::vector<std::string> urls;
};

// The settings "webRemote": "enabled" (false), "pin" (""), "port" (7788, held in 1024..65535).
struct WebRemoteSettings {
  bool enabled = false;
  std::string pin;
  int32_t port = 7788;
};
WebRemoteSettings readWebRemoteSettings(const nlohmann::json& webRemote);

// Encodes the small pictures on a thread of its own and posts them, so JPEG work never holds up a
// frame. Only the newest picture of each channel waits; an older one still waiting is replaced.
class PictureEncoder {
 public:
  explicit PictureEncoder(web::Remote& remote);
  ~PictureEncoder();
  PictureEncoder(const PictureEncoder&) = delete;
  PictureEncoder& operator=(const PictureEncoder&) = delete;
  void submit(const std::string& channel, web::ScaledPicture picture);
  // Waits until nothing is waiting (tests).
  void flush();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread worker_;
};

class WebRemoteBridge {
 public:
  // `assetFolder` holds the remote's asset files (<program folder>/assets/remote).
  explicit WebRemoteBridge(std::filesystem::path assetFolder);
  ~WebRemoteBridge();
  WebRemoteBridge(const WebRemoteBridge&) = delete;
  WebRemoteBridge& operator=(const WebRemoteBridge&) = delete;

  RemoteActions tick(const AppState& app, Settings& settings, const WebRemoteFrame& frame);
  // Stops the server and the tally output (the program's shutdown).
  void shutdown();

  const WebRemoteStatus& status() const { return status_; }
  // The notices for the operator since the last call.
  std::vector<Notice> takeNotices();
  platform::HttpServer& server() { return server_; }
  web::Remote& remote() { return remote_; }

 private:
  void configure(Settings& settings, double frameTime);
  void pushState(const AppState& app, const Settings& settings, const WebRemoteFrame& frame);
  void pictures(const AppState& app, const WebRemoteFrame& frame);
  void tally(const AppState& app, const Settings& settings);
  void watchWrongPins(double frameTime);

  web::Remote remote_;
  web::AssetFolder assets_;
  platform::HttpServer server_;
  std::unique_ptr<platform::TslOutput> tsl_;
  PictureEncoder encoder_{remote_};
  // One read-back a channel, each answering the picture its previous call copied.
  readback::ScaledReadback programReadback_, previewReadback_, portraitReadback_;
  std::string computer_;
  std::string signature_;
  std::string lastStateText_;
  double lastPush_ = -1e9;
  double lastPing_ = -1e9;
  double lastPicture_ = -1e9;
  double lastStatus_ = -1e9;
  int32_t pictureTicks_ = 0;
  int32_t picturePhase_ = 0;  // 1: Preview is due this frame, 2: the inputs
  double streamStart_ = -2, recordStart_ = -2;
  std::optional<double> streamSinceMs_, recordSinceMs_;
  WebRemoteStatus status_;
  std::vector<Notice> notices_;
  // The wrong-PIN episode last told (its first try and the count then) and when.
  double toldPinsFirstAt_ = -1, toldPinsAt_ = -1e9;
  uint64_t toldPinsSerial_ = 0;
};

// Whether a page used the creator view (its event stream or the portrait picture) in the last 3 s.
bool webRemoteRecentlyUsed(web::Remote& remote, double nowMs);
// Takes the web remote lock and stores the picture; an empty picture is dropped.
void postRemoteFrame(web::Remote& remote, const std::string& channel, std::string jpeg);

}  // namespace tavonel
