#pragma once
// Stream fan-out: the engine encodes a picture once and its tee output writes one copy per destination;
// a destination reached over RTMP or SRT gets its copy through a relay of its own instead of straight
// from the engine. A relay listens on a Unix socket of its own in the private runtime folder (0700, the
// socket 0600, a random name), takes the engine's copy there, and copies it unchanged to the real
// address from inside this process. Only a process this program started (the engine's ffmpeg, or this
// process itself) is taken: the peer's credentials are checked, another program's connection is closed
// and logged, and the relay waits on for the engine's. Per
// run, a remuxer thread reads the queued bytes as a stream and writes its packets to the destination
// (an rtmp:// or rtmps:// one through our own RtmpPublisher behind the FLV muxer, SRT through the library).
// So each destination drops, reconnects (2, 4, 8, 15, 30 s apart), pauses and resumes on its own while
// the encoder and the other destinations go on. UDP and RTP destinations get no relay.
// The encoder's stream may end under a relay and begin again on a new connection (a restarted engine
// given the same stream): the run fed from the old stream finishes what it had, and the next run starts
// with the new stream's first bytes, as a reconnect ("reconnecting", then "live" with reconnected).
//
//   StreamFanout::start      one relay per relayable destination; writes its "relayUrl" into the record
//   StreamFanout::stop       stops every relay (ending the input of each run, 3 s to finish) and waits
//   StreamFanout::setPaused  the operator's pause or resume of the relays with a destination id
//   StreamFanout::takeStatus the status changes posted since the last call, relay by relay
//   StreamFanout::loseInput  the encoder's stream has ended (its engine went away): every relay ends its
//                            run with the reason, and reconnects when the next stream's bytes come
//
// Threads per relay: a receiver (accept, read, frame), a supervisor (launch, watch, back off) and, per
// run, a remuxer. The frame thread only calls setPaused and takeStatus.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/services/streaming/framing.h"

namespace tavonel::streaming {

class RtmpPublisher;

struct RelayStatus {
  std::string name;
  std::string state;  // "connecting", "reconnecting", "live", "paused" or "stopped"
  std::string detail;
  int32_t attempt = 0;
  bool reconnected = false;  // "live" after a reconnect
};

// A destination's address split into what may be shown or logged and its secret parts, handed to the
// connection as options of their own: an RTMP address's stream name (its key) and an SRT address's
// "passphrase" and "streamid".
struct RelayAddress {
  std::string url;
  std::vector<std::pair<std::string, std::string>> secrets;  // connection option, value
};
RelayAddress relayAddressOf(const std::string& outputUrl);

// What one run of a relay opens: the address without its secrets, the options of the connection (the
// secrets among them) and those of the muxer.
struct RelayOutput {
  std::string url;
  std::vector<std::pair<std::string, std::string>> connection, muxer;
};
RelayOutput relayOutputOf(const std::string& outputUrl, const std::string& format);

// The queue in front of a relay's remuxer; more than this waiting means the destination is not taking data.
inline constexpr uint64_t kRelayQueueLimit = 25165824;

class StreamRelay {
 public:
  // `ffmpegPath` is kept for the callers; the relay copies the stream itself and starts no program.
  StreamRelay(std::string name, std::string outputUrl, std::string format, std::string ffmpegPath);
  ~StreamRelay();
  StreamRelay(const StreamRelay&) = delete;
  StreamRelay& operator=(const StreamRelay&) = delete;

  // "unix://<socket path>", or empty with `error` set.
  std::string openListener(std::string& error);
  void stop();
  // True when the flag changed.
  bool setPaused(bool paused);
  void loseInput(const std::string& reason);
  std::vector<RelayStatus> takeStatus();
  const std::string& name() const { return name_; }

 private:
  void receiveLoop();
  void onData(uint64_t connection, const uint8_t* data, size_t size);
  void loseInputLocked(const std::string& reason);
  bool inputLost();
  void enqueue(const uint8_t* data, size_t size);
  void holdUntilRun(FlvTag& tag);
  void queueTag(const FlvTag& tag);
  void takeTsPackets(const Bytes& packets);
  void stopInput();
  void launchRemuxer();
  void remuxLoop();
  int remux(std::vector<std::string>& lines);
  int readQueued(uint8_t* to, int size);
  static int readQueuedOf(void* relay, uint8_t* to, int size);
  void superviseLoop();
  void runOnce(int& exitCode, double& liveAt);
  bool waitStop(int ms);
  void postStatus(const std::string& state, const std::string& detail, bool reconnected);

  // The engine's connection, once it came; -1 when the relay stops first.
  int acceptEngine();
  // Other programs' connections to the socket are refused; one such is told in the log, the ones
  // after it as one line with their count at most once a minute (and when the relay ends), so a
  // program that knocks on and on cannot fill the log. Receiver thread only.
  void noteRefusal(int pid);
  void tellRefusals();
  uint64_t refusedUntold_ = 0;
  std::vector<int> refusedBy_;  // the first few of their process ids
  std::chrono::steady_clock::time_point refusalToldAt_{};
  bool refusalTold_ = false;

  const std::string name_, outputUrl_, format_;
  std::string socketPath_;
  int listenFd_ = -1, peerFd_ = -1;
  std::thread receiver_, supervisor_, remuxer_;
  std::atomic<bool> stopped_{false}, paused_{false};
  // abort_: the run's blocking calls give up; runEnded_: the remuxer has returned.
  std::atomic<bool> abort_{false}, runEnded_{false};
  // -1: none; else the supervisor ends the running remuxer and counts its result as this.
  std::atomic<int> killRequest_{-1};

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Bytes> queue_;
  uint64_t queuedBytes_ = 0;
  bool accepting_ = false;
  bool needFlvHeader_ = true;
  bool dataArrived_ = false;  // the stream being read has sent bytes since it began (or since it was lost)
  bool stuck_ = false;
  // Connections taken from the encoder so far; the bytes of those up to lostUpTo_ belong to a stream that
  // ended and are dropped. inputLost_: the run ends, with lostReason_ as the drop's reason.
  uint64_t connections_ = 0, lostUpTo_ = 0;
  bool inputLost_ = false;
  std::string lostReason_;
  FlvTagSplitter flv_;
  TsPacketAligner ts_;
  TsStreamStart tsStart_;
  bool needTsStart_ = true;
  // While no run takes the stream: its tags (or packets) from the newest keyframe on, for the next run
  // to start with.
  std::vector<FlvTag> held_;
  uint64_t heldBytes_ = 0;
  Bytes heldTs_;

  std::mutex stopLock_;
  std::condition_variable stopWake_;

  // Remuxer thread only: the queued block being read.
  Bytes reading_;
  size_t readAt_ = 0;
  // Remuxer thread only: the run's own RTMP publisher, while it publishes.
  RtmpPublisher* publisher_ = nullptr;
  // Written by the remuxer before runEnded_, read by the supervisor after it.
  std::vector<std::string> runLines_;
  int runResult_ = 0;

  // Supervisor thread only.
  std::vector<std::string> errorLines_;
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
  void loseInput(const std::string& reason);
  size_t size() const { return relays_.size(); }

 private:
  std::vector<std::unique_ptr<StreamRelay>> relays_;
  std::vector<std::string> ids_;
};

}  // namespace tavonel::streaming
