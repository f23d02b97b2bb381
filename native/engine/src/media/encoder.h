#pragma once
// The engine's H.264 encoder over the FFmpeg libraries, beside the decoder and under the same rules:
// plain functions over an opaque record, nothing outside this folder sees an FFmpeg structure.
//
//   shim_encoder_open / shim_encoder_free      one encoder by FFmpeg name, constant bit rate, 2-second GOP,
//                                              no B-frames, BT.709 limited range, time base 1/frame rate
//   shim_encoder_send_nv12 / _send_rgba        one picture in (frames numbered 0, 1, 2 ...), a key picture
//                                              when asked
//   shim_encoder_send_end                      end of input
//   shim_encoder_receive                       H.264 Annex B packets out
//
// Results: 0 or more is success; kAgain "needs more input" (FFmpeg's EAGAIN), kEnd "no more packets"
// (FFmpeg's EOF); other negative values are FFmpeg's error codes (shim_strerror gives their text).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace media {

struct ShimEncoder;

int shim_encoder_again();
int shim_encoder_end();

// Opens `name` (for example "libx264") at width x height. `options` are key=value pairs joined by colons,
// given to the encoder's own and private options; for libx264 they win over the live defaults this layer
// gives it (an option named here is not set again in its x264 parameters). On failure writes the reason
// into `error` and returns null.
ShimEncoder* shim_encoder_open(const char* name, uint32_t width, uint32_t height, uint32_t fps_num,
                               uint32_t fps_den, int64_t bitrate, const char* options, char* error,
                               size_t error_size);
void shim_encoder_free(ShimEncoder* e);
// A picture of the encoder's size: NV12 (Y rows, then interleaved CbCr rows, stride = width) or RGBA in
// rows of in_width x 4 bytes at in_width x in_height (scaled to the encoder's size).
// `key` asks for an IDR picture here (the caller keeps key pictures on its own clock).
int shim_encoder_send_nv12(ShimEncoder* e, const uint8_t* nv12, bool key = false);
int shim_encoder_send_rgba(ShimEncoder* e, const uint8_t* rgba, uint32_t in_width, uint32_t in_height,
                           bool key = false);
int shim_encoder_send_end(ShimEncoder* e);
// Appends the next packet's bytes to `out`: its size (0 would be an empty packet), or kAgain / kEnd / error.
int shim_encoder_receive(ShimEncoder* e, std::vector<uint8_t>& out);

// FFmpeg's text for an error code (invalid UTF-8 replaced).
std::string shim_error_text(int code);

}  // namespace media
