#pragma once
// Outputs: one recording or stream each, written by an ffmpeg child process.
//
// `start_output` turns a "start" command into a running output: it picks the route of its pictures
// (output/route.h), makes the sound pipe, builds ffmpeg's arguments, starts ffmpeg and the output's threads (picture,
// sound, file, watch; on the raw route the picture thread has a writer of its own, output/raw_writer.h) and
// announces "started" (and "sink"). The threads report "log", "stats" and
// "ended". `Output::stop` ends it: the picture and the sound brought to the same end, inputs closed so
// ffmpeg finishes its file, ffmpeg killed after the grace, threads joined, the shared encode left, taps
// given back.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/command.h"
#include "core/events.h"
#include "core/sections.h"
#include "output/encode_hub.h"
#include "output/program_feed.h"
#include "sys/clock.h"
#include "sys/result.h"

namespace compositor {
struct CompositorSlot;
}

namespace engine {
struct SourceTable;
}

namespace engine::output {

// What an output reads: the engine section (Program RGBA frames and the sound ring), the program feed
// the switcher fills, the compositor (NV12 conversion) and the open sources (single-source outputs).
struct Context {
  std::shared_ptr<sys::Section> main;
  EngineParams params;
  std::shared_ptr<ProgramFeed> feed;
  EventSender events;
  std::shared_ptr<compositor::CompositorSlot> compositor;
  std::shared_ptr<SourceTable> sources;
  double compositor_wait_s = 3.0;
};

struct Shared;

class Output {
 public:
  ~Output();  // stops with a 10-second grace when still running
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  const std::string& id() const;
  bool direct_encode() const { return direct_; }
  // The ffmpeg arguments as started (unmasked; for tests and the benchmark).
  const std::vector<std::string>& args() const { return args_; }
  int child_pid() const;

  // Raises the stop flag and unblocks the pipes; never waits.
  void signal_stop();
  // Waits for ffmpeg until the deadline (killing it then), joins the threads and gives the taps back.
  void finish(sys::Instant deadline);
  // Kills the child at once (a shutdown that cannot wait any longer); safe while another thread finishes.
  void kill_now();
  void stop(double timeout_s);

 private:
  friend sys::Result<std::unique_ptr<Output>> start_output(const StartParams&, const Context&);
  Output() = default;
  std::shared_ptr<Shared> sh_;
  std::vector<std::thread> threads_;
  std::vector<std::string> pipes_;
  std::vector<std::string> args_;
  bool finished_ = false;
  bool subscribed_ = false;  // a subscriber of a shared encode until it stops
  bool direct_ = false;
  encode_hub::Ended hub_ended_;  // encode threads this output's leaving ended, joined in finish
  std::shared_ptr<encode_hub::PacketQueue> queue_;  // its subscription to a shared encode
};

sys::Result<std::unique_ptr<Output>> start_output(const StartParams& p, const Context& ctx);

}  // namespace engine::output
