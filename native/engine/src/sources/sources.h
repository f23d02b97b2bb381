#pragma once
// Engine sources: one input (file, stream, capture pipe, generator, still, sound-only file) read by an
// ffmpeg child process, and the shared records through which it hands pictures and sound to the rest
// of the engine.
//
//   open_source(params, events) -> Source   starts the child and its picture, sound and log threads
//   Source::halt / Source::drop             stop reading (keep the last picture) / close
//   FrameQueue::advance                     the consumers' per-frame take of due pictures
//   SourceSound::frame_at / instant_of      the sound clock the audio output keeps in step with
//
// Pictures are NV12 (BT.709 limited range) or RGBA in system memory. Sound is interleaved stereo
// 32-bit float at 48000 frames a second; it reaches us over a private local socket that accepts only
// the source's own ffmpeg child.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "main/command.h"
#include "main/events.h"
#include "sources/previews.h"
#include "sys/clock.h"
#include "sys/process.h"
#include "sys/result.h"
#include "sys/section.h"

namespace engine::sources {

struct SourcePicture {
  std::mutex mu;
  std::vector<uint8_t> bytes;  // NV12 (luma, then interleaved chroma) or RGBA when `rgba`
  uint64_t count = 0;          // pictures that went through: shown, skipped or dropped
  uint32_t width = 0, height = 0;
  bool rgba = false;
};

struct QueuedFrame {
  sys::Instant due;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;
};

inline constexpr size_t kQueueDepth = 4;

struct FrameQueue {
  std::mutex mu;
  std::deque<QueuedFrame> frames;  // oldest first, at most kQueueDepth
  std::vector<std::vector<uint8_t>> spare;
  uint64_t dropped = 0;

  // Takes the pictures due by `deadline` into `pic` (the newest is shown, the others counted as
  // skipped). Call with `mu` held.
  void advance(SourcePicture& pic, sys::Instant deadline);
};

struct SoundMark {
  uint64_t position = 0;  // stereo frame of the chunk's first sample
  double stream_time = 0;
  uint32_t pass = 0;
};

inline constexpr size_t kSoundKeepFloats = 192000;  // 2 s of stereo at 48000

struct SourceSound {
  std::mutex mu;
  std::deque<float> samples;  // interleaved stereo, oldest first
  std::deque<SoundMark> marks;
  std::optional<sys::Instant> clock_start;
  std::map<uint32_t, double> offsets;
  uint64_t total_frames = 0;
  uint64_t frames_at_first_picture = 0;
  bool picture_started = false;

  // Appends whole frames of little-endian float pairs and trims to 2 s. Call with `mu` held.
  void append(const float* interleaved, size_t frames);
  // The frame position to be heard at `x`, or none. Call with `mu` held; may drop spent marks.
  std::optional<uint64_t> frame_at(sys::Instant x);
  // The instant at which frame position `p` is heard, or none. Call with `mu` held.
  std::optional<sys::Instant> instant_of(uint64_t p) const;
};

struct StreamInfo {
  uint32_t width = 0, height = 0;
  double duration = 0;  // seconds, 0 when unknown
};

// The ffmpeg child, shared by the record and the reader threads, killed under its own lock.
struct SourceChild {
  std::mutex mu;
  std::unique_ptr<sys::Child> proc;
};

// Kills the child (its whole group) and waits for it, at most until `deadline`.
void kill_child(SourceChild& c, sys::Instant deadline);

// Where a source's picture thread puts a small copy of its newest picture: the source's slot in the
// current previews section, set by the source manager once the slot is given (slot -1: nowhere).
struct PreviewTap {
  std::mutex mu;
  std::shared_ptr<PreviewsHolder> holder;
  int64_t slot = -1;
};
// Stops the tap; once this returns no picture of the source is written into a previews section.
void close_preview_tap(PreviewTap& tap);

struct Source {
  std::shared_ptr<SourcePicture> picture;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> off_air;
  std::shared_ptr<SourceChild> child;  // empty on the in-process decoding path
  std::shared_ptr<FrameQueue> queue;
  std::shared_ptr<SourceSound> sound;  // present when sound is wanted
  std::optional<std::thread> decode_thread;
  std::shared_ptr<PreviewTap> preview;

  // Ends reading and sound; the last picture stays. The caller has set `stop`.
  void halt(sys::Instant deadline);
  // Closes the source: stop flag, end of its decoding thread, kill of its child.
  void drop(sys::Instant deadline);
};

// Ends a source's reader and child and empties its buffered sound (the halt of a table entry).
void halt_source(const std::shared_ptr<SourceChild>& child, std::optional<std::thread> thread,
                 const std::shared_ptr<SourceSound>& sound, sys::Instant deadline);

// Starts the source. The error is the text for "could not start FFmpeg: <text>".
sys::Result<Source> open_source(const SourceParams& p, const EventSender& events);

// Waits until every reader thread of every source has ended, at most until `deadline`.
bool wait_reader_threads(sys::Instant deadline);

// ---- Parts exposed for tests and for the in-process decoding path to come. ----

struct GpuDecodeRequest {
  std::string input;
  std::vector<std::pair<std::string, std::string>> options;
  std::optional<std::string> format;
  double start = 0;
  double speed = 1.0;
  bool loop = false;
  bool live = false;
};

struct ReaderEnv {
  std::optional<std::string> gpu_decode, live_decode;  // TAVONEL_ENGINE_GPU_DECODE, ..._LIVE_DECODE
};
ReaderEnv reader_env();
// The in-process decoding request for these parameters, or none when the ffmpeg child is the reader.
std::optional<GpuDecodeRequest> plan_gpu_decode(const SourceParams& p, const ReaderEnv& env);

// The ffmpeg arguments after the program. `sound_url` is where the child sends its sound ("" without).
std::vector<std::string> ffmpeg_args(const SourceParams& p, bool drop_hwaccel, const std::string& sound_url);

// The smoothing frame clock of the picture thread.
struct FrameClock {
  double k = 1.0 / 30;  // interval estimate, seconds
  double m = 0;         // phase: smoothed arrival of the latest picture
  double l = 0;         // previous read time
  uint64_t n = 0;
  // Takes the read time q (seconds since the start) and gives the due time in seconds since the start.
  double arrive(double q);
};

// What the log reader keeps while it reads ffmpeg's standard error.
struct LogScan {
  double duration = 0;
  bool sent = false;
  bool in_output = false;  // past "Output #": only there does a raw-video line describe our pictures
  std::deque<std::string> recent;
};
struct LogStep {
  std::optional<StreamInfo> info;  // the picture size, found on this line
  bool forward = false;            // an error or warning line for the main program's log
};
// One stripped line of ffmpeg's standard error.
LogStep scan_log_line(LogScan& s, const std::string& line);
// The summary line when ffmpeg ended without describing its pictures.
std::string log_summary(const LogScan& s);

// Writes a picture into slot `slot` (0..63) of a previews section, under the slot's sequence word.
void write_preview_cell(sys::Section& s, uint32_t slot, const uint8_t* pic, uint32_t w, uint32_t h, bool rgba);

// Converts a source picture into a W x H RGBA cell, letterboxed on black (the previews slot form).
void picture_to_cell(const uint8_t* src, uint32_t sw, uint32_t sh, bool rgba, uint8_t* dst, uint32_t w, uint32_t h);

}  // namespace engine::sources
