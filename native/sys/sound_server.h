#pragma once
// What the other programs of the desktop play, taken from the user's sound server (PulseAudio, or
// PipeWire's server for PulseAudio clients) stream by stream, so that the sound of one process tree,
// ours, stays out of it.
//
//   in_process_tree(pid, root)      whether a process is `root` or descends from it (/proc parent links)
//   open_others(root, bound, stop)  connects and follows the server's playback streams while it lives
//   OthersCapture::wait / take      the mix of the streams captured so far, 48 kHz stereo float
//   OthersCapture::streams          which playback streams are captured and which are left out
//
// Every playback stream whose player's process lies in the tree of `root` is left out; each other one
// is captured on its own (the server hands out a copy of one stream as it is played) and the copies
// are summed here. Streams that start later are taken up and ended ones dropped for as
// long as the capture lives. A stream is judged once, when it first shows: its process id is the one
// its player announced, checked against the running processes at that moment.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sys::sound_server {

bool in_process_tree(int pid, int root);

struct PlaybackStream {
  uint32_t index = 0;  // the server's number of the stream
  int pid = 0;         // the player's announced process id, 0 when it gave none
  std::string player;  // the player's application name
  bool captured = false;  // false: left out (one of ours)
};

class OthersCapture {
 public:
  virtual ~OthersCapture() = default;
  // Waits until captured sound waits or the server has gone, at most `timeout`.
  virtual void wait(std::chrono::milliseconds timeout) = 0;
  // Appends the frames mixed since the last take to `out` (interleaved stereo at 48 kHz). Empty while
  // the server is there; the server's text once it has gone (nothing comes after that).
  virtual std::string take(std::vector<float>& out) = 0;
  // The playback streams the server has now, by index.
  virtual std::vector<PlaybackStream> streams() const = 0;
};

struct Opening {
  std::unique_ptr<OthersCapture> capture;
  // Why there is no capture: `no_server` when no sound server answered, else the server refused.
  bool no_server = false;
  std::string error;
};

// Connects to the user's sound server (never starting one) within `bound`, giving up early once
// `stop` says so, and starts following its playback streams, leaving out those of `root`'s tree.
Opening open_others(int root, std::chrono::milliseconds bound, const std::function<bool()>& stop);

}  // namespace sys::sound_server
