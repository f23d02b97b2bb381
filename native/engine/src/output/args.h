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
  bool gpu_conv = false;  // raw frames are NV12 already (else RGBA)
  uint32_t width = 0, height = 0;
  uint32_t audio_rate = 48000, audio_channels = 2;
  uint32_t fps_num = 30, fps_den = 1;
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
// three quarters of the ring) and first writes `silence` frames for the time the ring cannot cover.
struct SoundLineUp {
  uint64_t due = 0, lead = 0, silence = 0;
  uint32_t read_pos = 0;
};
SoundLineUp sound_line_up(uint64_t elapsed_us, uint32_t wc, uint32_t rate, uint32_t capacity);

// One 10 ms step of the sound feed: from the read position, the ring's write counter, the frames written
// so far and the frames due by now, how far to move the read position before reading, how many frames to
// read, and how much silence to add after them. Keeps the sound within 100 ms behind and 300 ms ahead.
struct SoundStep {
  uint32_t read_pos = 0;  // where the read starts
  uint64_t read = 0;      // frames to read from there
  uint64_t silence = 0;   // frames of silence after them
};
SoundStep sound_step(uint32_t read_pos, uint32_t wc, uint64_t written, uint64_t due, uint32_t rate, uint32_t capacity);

// An output falls behind when ffmpeg takes its picture slower than real time: the picture that reached
// ffmpeg ends more than kBehindUs before the time since the first picture. Its sound then follows that
// picture instead of the clock, so the file's picture and sound stay together (and end together);
// shorter holds keep the clock, which the sound feed's own margins absorb. The first kBehindGraceUs
// belong to a starting ffmpeg, which reads a while of sound before it takes more picture. A picture that
// stands still (`picture_moving` false) gets sound up to kBehindUs past it, enough for ffmpeg to go on
// taking picture, but no further: a sound that kept the clock through every stall of its picture ended up
// half a minute longer than it in a long recording.
inline constexpr uint64_t kBehindUs = 1000000, kBehindGraceUs = 3000000;
// The sound's clock, microseconds after the first picture.
uint64_t sound_clock_us(uint64_t elapsed_us, uint64_t picture_us, bool picture_moving);
// Whether the output has fallen behind and should say so.
bool falls_behind(uint64_t elapsed_us, uint64_t picture_us);
// Where a stopped output's file ends, microseconds after the first picture: at the stop (`stop_us`),
// but no more than kBehindUs of picture past what ffmpeg has (`picture_us`), which a writer that fell
// behind still owes, and never before the sound ffmpeg already has (`sound_us`).
uint64_t file_end_us(uint64_t stop_us, uint64_t picture_us, uint64_t sound_us);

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
