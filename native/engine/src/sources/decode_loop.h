#pragma once
// The decode thread's loop of the decoder inside the engine (engine_decoder.h), shared by its files:
// engine_decoder.cpp opens the input and runs the loop over files and live inputs, decode_live.cpp
// holds a live input's pictures back for their moments on its clock and shows them.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/decoder.h"
#include "raster/device.h"
#include "sources/decode_pacing.h"
#include "sources/engine_decoder.h"

namespace engine::sources {

struct Opened {
  media::ShimDecoder* dec = nullptr;
  uint32_t width = 0, height = 0;
};

inline sys::Instant instant_of_ns(int64_t ns) { return sys::Instant(std::chrono::nanoseconds(ns)); }

// A live input with sound keeps its pictures back until their moment on its clock (LiveClock): the
// picture must be in hand half a program frame before it, its sound far enough ahead for the audio out
// thread to send it its lead ahead of the picture.
constexpr int64_t kLivePictureMarginNs = 20000000;
constexpr int64_t kLiveSoundMarginNs = 60000000;
// Pictures kept back at most (three seconds at 30 a second); beyond it the oldest goes unshown.
constexpr size_t kLiveHeldMost = 90;

// A live picture waiting for its moment: a device picture with the hold on its planes, or a software
// picture's own copy of its bytes.
struct HeldPicture {
  double media = 0;
  int64_t came_ns = 0;  // a soundless live input's picture: when it came (engine clock)
  media::ShimPicture pic;
  std::shared_ptr<const void> kept;
  std::vector<uint8_t> bytes;
};

// The live pictures waiting, and the thread that shows each at its moment.
struct LiveShow {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<HeldPicture> held;
  LiveClock clock;  // the decode thread's clock as it was last told
  // A live input without sound: each picture is timed from when it came (align_beside_mixer), not by a
  // clock.
  bool beside_mixer = false;
  bool stop = false;
  std::string failed;  // why showing could not go on
  std::thread thread;
};

// What one decode thread holds.
struct DecodeJob {
  std::string id;
  EngineDecodeRequest req;
  EventSender events;
  std::shared_ptr<raster::Device> device;
  Opened dec;
  bool audio = false;
  std::shared_ptr<SourcePicture> picture;
  std::shared_ptr<SourceSound> sound;
  std::shared_ptr<std::atomic<bool>> stop;
};

class DecodeLoop {
 public:
  explicit DecodeLoop(DecodeJob& j) : j_(j), d_(j.dec.dec) {}
  // Decodes until the end, the stop or a failure, and gives the reason the source ended with.
  std::string run();
  bool showed() const { return opened_; }

 private:
  enum class Step { Go, End };
  void log(const std::string& line) { j_.events.send(ev_log(j_.id, line)); }
  bool stopped() const { return j_.stop->load(); }
  Step feed_sound();
  bool sound_behind() const;
  void shift_sound(int64_t due);
  void end_pass_sound();
  void start_next_pass();
  void give_way();
  bool decode_ahead(int64_t left_ns);
  Step on_device_picture(const media::ShimPicture& pic, double t);
  Step publish_device(const media::ShimPicture& pic);
  Step show_device(const media::ShimPicture& pic, std::shared_ptr<const void> kept);
  // Live inputs: the pictures kept back for their moment and the thread that shows them.
  void start_show();
  void stop_show();
  void drain_show();
  void show_loop();
  void note_live(double media, int64_t now, int64_t margin);
  void retime();
  Step hold_device(const media::ShimPicture& pic, double media, int64_t came_ns = 0);
  void hold_software(const media::ShimPicture& pic, double t);
  void hold_soundless(const media::ShimPicture& pic);
  void hold(HeldPicture h);
  raster::TexturePtr free_texture(raster::Format fmt, uint32_t width, uint32_t height);
  void publish_software(const media::ShimPicture& pic);
  void first_publish();
  void count_stats(uint64_t now, int64_t due_before, int64_t due_after);

  DecodeJob& j_;
  media::ShimDecoder* d_;
  PacingLimits lim_;
  MediaClock media_;
  bool ts_discont_ = false;
  std::string reason_;
  bool opened_ = false;
  double target_ = 0;
  int retries_ = 0;
  uint32_t pass_ = 0;
  bool restart_mark_ = false;
  bool pass_timing_ = false;  // the sound timing of this pass is established
  // How far the sound of a file is decoded: the stream time at the end of its latest chunk, and its pass.
  double sound_end_ = -1e9;
  uint32_t sound_pass_ = 0;
  bool file_sound_ = false;  // a file whose sound is wanted and that has some
  int64_t clock_start_ns_ = 0;
  // How much later than its due instant Program shows a file's first picture (sound_shift), which its
  // sound keeps too, and the later pictures go to the tick nearest their sound (align_with_sound); known
  // once the program clock runs.
  int64_t sound_shift_ns_ = 0;
  bool shift_known_ = false;
  std::optional<uint64_t> last_publish_ns_;
  bool giving_way_ = false;
  bool new_pass_ = false;
  // The textures pictures are copied into, each written again only once nobody else holds it.
  std::vector<raster::TexturePtr> ring_;
  raster::Format ring_format_ = raster::Format::Unknown;
  // Statistics.
  uint64_t pictures_ = 0, late_ = 0, dropped_ = 0;
  int64_t worst_ns_ = 0;
  uint64_t stats_start_ns_ = engine_now_ns();
  // Sound limits.
  uint64_t rate_limit_ns_ = 0, last_full_line_ns_ = 0, full_dropped_ = 0;
  bool full_line_ever_ = false;
  int read_ahead_ = 0;
  // Decoding ahead: on while the pictures kept refill, and what the last decodes cost.
  bool ahead_on_ = true;
  int64_t ahead_cost_ns_[8] = {};
  unsigned ahead_calls_ = 0;
  // A live input with sound: its clock, and its pictures waiting for their moments.
  bool paced_ = false;
  LiveClock live_;
  int64_t told_origin_ = 0;
  bool sound_released_ = false;
  std::unique_ptr<LiveShow> show_;
  // A live input without sound, whose pictures wait for the tick nearest the mixer's captures beside it.
  bool soundless_live_ = false;
};

}  // namespace engine::sources
