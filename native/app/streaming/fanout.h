#pragma once
// Stream fan-out: the engine encodes a picture once and its tee output writes one copy per destination;
// a destination reached over RTMP or SRT gets its copy through a relay of its own instead of straight
// from the engine. A relay listens on a local TCP port (127.0.0.1, port chosen by the system), takes
// the engine's copy there, and feeds it to an ffmpeg child that copies it unchanged to the real address.
// So each destination drops, reconnects (2, 4, 8, 15, 30 s apart), pauses and resumes on its own while
// the encoder and the other destinations go on. UDP and RTP destinations get no relay.
//
//   StreamFanout::start      one relay per relayable destination; writes its "relayUrl" into the record
//   StreamFanout::stop       stops every relay (closing ffmpeg's input, 3 s to finish) and waits for all
//   StreamFanout::setPaused  the operator's pause or resume of the relays with a destination id
//   StreamFanout::takeStatus the status changes posted since the last call, relay by relay
//
// Threads per relay: a receiver (accept, read, frame), a supervisor (launch, watch, back off) and, per
// ffmpeg run, a writer. The frame thread only calls setPaused and takeStatus.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/streaming/framing.h"

namespace sys {
class Child;
}

namespace tavonel::streaming {

struct RelayStatus {
  std::string name;
  std::string state;  // "connecting", "reconnecting", "live", "paused" or "stopped"
  std::string detail;
  int32_t attempt = 0;
  bool reconnected = false;  // "live" after a reconnect
};

double monotonicMs();

// A destination's address as a relay hands it to ffmpeg: what may stand in the command line (which
// every local user can read) and the secret parts ffmpeg reads from a file of this user's alone
// instead: an RTMP address's stream name (its key) and an SRT address's "passphrase" and "streamid".
struct RelayAddress {
  std::string url;
  std::vector<std::pair<std::string, std::string>> secrets;  // ffmpeg option, value
};
RelayAddress relayAddressOf(const std::string& outputUrl);

// The queue in front of a relay's ffmpeg; more than this waiting means the destination is not taking data.
inline constexpr uint64_t kRelayQueueLimit = 25165824;

class StreamRelay {
 public:
  StreamRelay(std::string name, std::string outputUrl, std::string format, std::string ffmpegPath);
  ~StreamRelay();
  StreamRelay(const StreamRelay&) = delete;
  StreamRelay& operator=(const StreamRelay&) = delete;

  // "tcp://127.0.0.1:<port>", or empty with `error` set.
  std::string openListener(std::string& error);
  void stop();
  // True when the flag changed.
  bool setPaused(bool paused);
  std::vector<RelayStatus> takeStatus();
  const std::string& name() const { return name_; }

  // The ffmpeg arguments of one run (after the program path); empty when the secrets cannot be handed over.
  std::vector<std::string> ffmpegArgs();

 private:
  void receiveLoop();
  void onData(const uint8_t* data, size_t size);
  void enqueue(const uint8_t* data, size_t size);
  void writeLoop(int fd);
  void stopWriter();
  bool launchFfmpeg();
  void readErrorLines(bool flush);
  void superviseLoop();
  void runOnce(int& exitCode, double& liveAt);
  bool waitStop(int ms);
  void postStatus(const std::string& state, const std::string& detail, bool reconnected);

  const std::string name_, outputUrl_, format_, ffmpegPath_;
  std::string secretsFolder_;  // private folder of the file with the address's secrets; "" while none
  int listenFd_ = -1, peerFd_ = -1;
  std::thread receiver_, supervisor_, writer_;
  std::atomic<bool> stopped_{false}, paused_{false};
  // -1: none; else the supervisor ends the running ffmpeg and counts its exit code as this.
  std::atomic<int> killRequest_{-1};

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Bytes> queue_;
  uint64_t queuedBytes_ = 0;
  bool accepting_ = false;
  bool needFlvHeader_ = true;
  bool dataArrived_ = false;
  bool stuck_ = false;
  int stdinFd_ = -1;
  FlvTagSplitter flv_;
  TsPacketAligner ts_;

  std::mutex stopLock_;
  std::condition_variable stopWake_;

  // Supervisor thread only.
  std::unique_ptr<sys::Child> child_;
  std::vector<std::string> errorLines_;
  std::string partialLine_;
  std::string lastError_;
  int32_t attempts_ = 0;

  std::mutex statusLock_;
  std::vector<RelayStatus> pending_;
};

class StreamFanout {
 public:
  StreamFanout() = default;
  ~StreamFanout();
  StreamFanout(const StreamFanout&) = delete;
  StreamFanout& operator=(const StreamFanout&) = delete;

  bool start(nlohmann::json& destinations, const std::string& ffmpegPath, std::string& error);
  void stop();
  bool setPaused(const std::string& id, bool paused);
  std::vector<RelayStatus> takeStatus();
  size_t size() const { return relays_.size(); }

 private:
  std::vector<std::unique_ptr<StreamRelay>> relays_;
  std::vector<std::string> ids_;
};

}  // namespace tavonel::streaming
