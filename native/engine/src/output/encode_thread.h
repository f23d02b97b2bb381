#pragma once
// The one thread of a shared encode: its own clock at the hub's frame rate; at every tick the newest
// picture of the hub's source is encoded once and published to every output of the hub.
#include <memory>
#include <string>

#include "core/events.h"
#include "output/encode_hub.h"
#include "output/h264_encoder.h"
#include "output/route.h"

namespace engine::output {

struct EncodeThreadJob {
  EventSender events;
  std::string starter_id;  // its "log" events carry the id of the output that started the hub
  std::shared_ptr<encode_hub::Hub> hub;
  std::unique_ptr<H264Encoder> encoder;
  std::unique_ptr<PictureRoute> route;
};

void encode_thread(EncodeThreadJob job);

// Frame n's due time after the clock's start, and the frame that is due after `elapsed_ns` (both in
// 128-bit arithmetic so a stream that runs for weeks never overflows).
uint64_t due_ns(uint64_t n, uint32_t fps_num, uint32_t fps_den);
uint64_t frame_at(uint64_t elapsed_ns, uint32_t fps_num, uint32_t fps_den);

}  // namespace engine::output
