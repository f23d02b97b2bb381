#pragma once
// The one thread of a shared encode: its own clock at the hub's frame rate; at every slot of that clock
// the newest picture of the hub's source is encoded once and published to every output of the hub.
//
// Every slot gets a picture, so a file keeps the show's length whatever the encoder manages: slots that
// pass while the encoder is still busy with a picture get a repeat of the picture before them, made
// without an encode (repeat_pictures.h), each time-stamped by its own slot. A libx264 encode that keeps
// having to repeat pictures steps to a faster preset (preset_ladder), and back once it keeps up for a
// while; both steps are logged. Key pictures come every `gop` slots of the clock, repeats or not.
//
// TAVONEL_ENGINE_ENCODE_COST_MS (a test aid): every picture encoded at the asked preset costs that many
// more milliseconds, half as many at each faster preset, as an encoder would on a machine too busy for it.
// Unset, it changes nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/events.h"
#include "output/encode_hub.h"
#include "output/h264_encoder.h"
#include "output/program_feed.h"
#include "output/route.h"

namespace engine::output {

struct EncodeThreadJob {
  EventSender events;
  std::string starter_id;  // its "log" events carry the id of the output that started the hub
  std::shared_ptr<encode_hub::Hub> hub;
  std::unique_ptr<H264Encoder> encoder;
  std::unique_ptr<PictureRoute> route;
  EncodeSettings settings;  // a libx264 encode steps through its preset ladder; others keep their encoder
  std::shared_ptr<const ProgramFeed> feed;  // whose late ticks it gives way to (none: its own figures only)
};

void encode_thread(EncodeThreadJob job);

// Frame n's due time after the clock's start, and the frame that is due after `elapsed_ns` (both in
// 128-bit arithmetic so a stream that runs for weeks never overflows).
uint64_t due_ns(uint64_t n, uint32_t fps_num, uint32_t fps_den);
uint64_t frame_at(uint64_t elapsed_ns, uint32_t fps_num, uint32_t fps_den);

// When a shared encode steps its preset, from what each slot of its clock cost: told of every slot, it
// answers +1 (a faster preset), -1 (back to a slower one) or 0.
//
// Judged a second of slots at a time (the first second after a start or a step is the new encoder's own
// settling in): a tenth of the slots repeated, or pictures that take more than 85 % of a frame period on
// average, in two seconds running, step faster. So do seconds in which Program's ticks ran late: the
// encoder shares the processors with Program's tick, and a faster preset gives way in quality where a
// lost tick would lose time; such a second is never calm either. Only the encoder's own trouble is
// giving way as the output's notice tells it ("its encoder cannot keep up"). Back one step once the slots have been calm (no repeats,
// pictures in under 40 % of a period) for `hold` slots: ten seconds at first, twice as long each time a
// step back had to be undone within 30 seconds (at most 160 seconds).
class PresetSteps {
 public:
  PresetSteps(size_t rungs, uint32_t fps_num, uint32_t fps_den);
  int note(bool repeated, uint64_t encode_ns, bool program_late = false);
  // Only the first `rungs` rungs can be used (a faster one would change the stream's parameter sets).
  void limit(size_t rungs);
  size_t rung() const { return rung_; }
  // Stepped to a faster preset, or repeating pictures at the fastest one, for the encoder's own trouble.
  bool giving_way() const { return (rung_ > 0 && own_stepped_) || strained_; }

 private:
  size_t rungs_, rung_ = 0;
  uint64_t second_, period_ns_;
  uint64_t slots_ = 0, repeats_ = 0, encoded_ = 0, encode_ns_ = 0;  // since the window began
  uint64_t calm_ = 0, hold_, warm_;
  int troubled_ = 0;  // seconds in a row the encoder fell behind
  uint64_t since_back_ = UINT64_MAX;  // slots since the last step back
  bool strained_ = false;
  bool program_late_ = false;  // Program ran late in the window
  bool own_troubled_ = false;  // the encoder's own figures were behind in the seconds of trouble
  bool own_stepped_ = false;   // a step faster since rung 0 came from the encoder's own trouble
};

}  // namespace engine::output
