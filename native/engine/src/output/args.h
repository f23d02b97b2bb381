#pragma once
// The pure rules of an output: its ffmpeg argument list, the route and picture it takes, frame times,
// and the masking of stream keys and passwords before anything leaves the engine.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::output {

struct ArgsInput {
  bool direct = false;    // H.264 arrives as a transport stream; ffmpeg only muxes
  bool gpu_conv = false;  // raw frames are NV12 already (else RGBA); they come in our Matroska stream
  uint32_t audio_rate = 48000, audio_channels = 2;
  std::string sound_pipe;
  bool no_audio = false;
  std::optional<std::string> audio_input;
  std::string out_pix_fmt = "yuv420p";
  std::vector<std::string> encode, output;
};

// The arguments after the program path; also the "args" of "started" (before masking).
std::vector<std::string> build_args(const ArgsInput& in);

// The hub key and source kind of a "source" value; no kind for a source id.
struct SourceRoute {
  std::string hub_key;
  std::optional<int> kind;
};
SourceRoute source_route(const std::optional<std::string>& source);

// True when the first "-c:v"/"-codec:v" that has a value names one of the GPU H.264 encoders.
bool names_gpu_h264(const std::vector<std::string>& encode);
// The same question for the software H.264 encoder ("libx264"): the engine runs it too, so its outputs
// share one encode like the GPU encoders' do.
bool names_software_h264(const std::vector<std::string>& encode);

// Nanoseconds from the first frame to frame `o` at fps_num/fps_den, rounded down. Worked in 128 bits:
// a 64-bit product overflows after about a week of a 29.97 stream.
uint64_t frame_offset_ns(uint64_t o, uint32_t fps_num, uint32_t fps_den);
// Frames of a delay in milliseconds, rounding down at each division.
uint64_t delay_frames(uint32_t fps_num, uint32_t fps_den, uint32_t delay_ms);
// Sound frames that belong to `elapsed_us` microseconds at `rate`.
uint64_t sound_frames(uint64_t elapsed_us, uint32_t rate);

// Where a source of sw x sh sits in a W x H frame: scaled to fit whole, centred (x, y, w, h in 0..1).
std::array<float, 4> fit_rect(uint32_t sw, uint32_t sh, uint32_t W, uint32_t H);

// Lining the engine's sound up with the picture: `elapsed_us` after the first picture, with the ring's
// write counter `wc`, capacity K and rate R. The reader starts `lead` frames behind the writer (at most
// three quarters of the ring, and no further back than the ring's first frame: a writer that began after
// the picture, as the main program's does after an engine restart, has written only `wc`) and first
// writes `silence` frames for the time the ring cannot cover.
struct SoundLineUp {
  uint64_t due = 0, lead = 0, silence = 0;
  uint32_t read_pos = 0;
};
SoundLineUp sound_line_up(uint64_t elapsed_us, uint32_t wc, uint32_t rate, uint32_t capacity);

// The sound feed's 10 ms steps. Each step reads everything the ring holds, and notes where the ring's
// newest frame lands in the file against the clock (`due`, the frames due by now): the ring's writer is
// never ahead of now and only at times a little behind it, so the latest landing of half a second of
// steps is where its frames truly land. When that is more than `tolerance` frames off (half a picture),
// the frames are put back in their place: frames that would land late are skipped, silence goes before
// frames that would land early. A writer that stops (the sound more than 100 ms behind) is covered with
// silence up to the clock, and its newest frame is put at the clock again when it comes back, as are the
// first frames of a writer that had not begun when the sound was lined up (`waiting`); a writer that
// lapped the reader is read from half a ring behind it.
struct SoundStep {
  uint32_t read_pos = 0;  // where the read starts
  uint64_t gap = 0;       // frames of silence before the frames read
  uint64_t read = 0;      // frames to read from there
  uint64_t silence = 0;   // frames of silence after them
};
class SoundFeed {
 public:
  SoundFeed(uint32_t rate, uint32_t capacity, uint64_t tolerance, bool waiting = false);
  // From the read position, the ring's write counter and the frames written so far.
  SoundStep step(uint32_t read_pos, uint32_t wc, uint64_t written, uint64_t due);

 private:
  uint32_t rate_, capacity_;
  uint64_t tolerance_;
  int64_t latest_ = INT64_MIN;  // the furthest past the clock the newest frame landed in this half second
  bool moved_ = false;          // the writer wrote in it
  std::optional<uint64_t> from_;  // where on the clock it began
  uint64_t skip_ = 0;           // frames still to skip, as the writer writes them
  bool stalled_ = false;        // silence covers a stall of the writer, or the time before its first frame
};

// The first seconds of a raw-route output belong to a starting ffmpeg, which reads its inputs and opens
// its encoder before it takes pictures at its pace (raw_writer.h).
inline constexpr uint64_t kFfmpegStartUs = 3000000;

// Hides stream keys, passwords and URL credentials of one output: the shared masker, and then every exact
// occurrence of the secrets it found in the output's own arguments, because ffmpeg repeats them in other
// forms (a bare stream name, a URL it rebuilt).
class SecretMask {
 public:
  explicit SecretMask(const std::vector<std::string>& args);
  std::string operator()(std::string_view text) const;
  std::vector<std::string> all(const std::vector<std::string>& args) const;

 private:
  std::vector<std::string> secrets_;
};

// The id as a file-name part: letters, digits, '_' and '-' kept, every other byte as %XX, at most 48 bytes.
std::string pipe_name_part(std::string_view id);

}  // namespace engine::output
