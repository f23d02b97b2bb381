#pragma once
// The engine's decoder over the FFmpeg libraries: one opened input (file, stream or device) with its
// video decoder and an optional sound decoder, a packet queue, seeking, NV12 pictures for inputs decoded
// in software, and sound as 48 kHz stereo float. Plain functions over an opaque record; nothing outside
// this folder sees an FFmpeg structure.
//
//   shim_decoder_open / shim_decoder_free        one input
//   shim_decoder_read_packet, _queue_packet, _send_queued, _send_packet, _drain_video   packets in
//   shim_decoder_receive_video / _receive_audio  pictures and sound out
//
// Two kinds of picture come out. Device pictures are what the decoder's own frame pool holds in a form
// the engine's device takes as it is (8-bit 4:2:0 as NV12, 10-bit 4:2:0 as P010): the caller copies
// them into its own textures once. Inputs whose codec has no such decoder, read live, are decoded in
// software into an NV12 buffer of this layer (BT.709, limited range).
//
// Results follow one rule: 0 is "nothing yet" (FFmpeg's EAGAIN), -1 is "end" (FFmpeg's EOF; a raw FFmpeg
// -1 becomes -2), other negative values are FFmpeg's error codes (shim_strerror gives their text).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace media {

struct ShimDecoder;

// Numbered as the engine's texture formats.
inline constexpr uint32_t kPictureNv12 = 103;
inline constexpr uint32_t kPictureP010 = 104;

// A decoded picture. Device pictures: `format` NV12 or P010 (0 for any other layout, which the caller
// cannot take), planes Y, U, V (planar chroma, `planes` 3) or Y, UV (`planes` 2). Software pictures:
// one packed NV12 buffer in plane 0 (Y rows, then interleaved CbCr rows, stride = width).
struct ShimPicture {
  uint32_t format = 0;
  uint32_t width = 0, height = 0;  // even
  int planes = 0;
  const uint8_t* data[3] = {nullptr, nullptr, nullptr};
  int stride[3] = {0, 0, 0};
};

// Opens an input. `format` (or null/empty) forces a demuxer; `options` are "key=value" lines joined by
// "\n"; `interrupt`, while true, abandons blocking input operations. On failure writes the failed step
// (with FFmpeg's text where there is one) into `error` and returns null.
ShimDecoder* shim_decoder_open(const char* path, const char* format, const char* options, bool live, bool audio,
                               const std::atomic<bool>* interrupt, uint32_t* width, uint32_t* height, char* error,
                               size_t error_size);
// 1 when the first picture is a device picture; AVERROR(ENOSYS) when it came in another form, AVERROR_EOF
// when the input ended first, AVERROR_INVALIDDATA after 600 video packets without one. Rewinds.
int shim_decoder_probe(ShimDecoder* d);
// 1 video packet, 2 sound packet, -1 end of input, or an error.
int shim_decoder_read_packet(ShimDecoder* d);
inline constexpr int kQueueSlots = 512;
// The new queue count, or -1 when the pending packet is not video or the queue is full.
int shim_decoder_queue_packet(ShimDecoder* d);
int shim_decoder_queued_count(const ShimDecoder* d);
// 1 when the queue is empty; else sends and frees the oldest queued packet: 0, or the error.
int shim_decoder_send_queued(ShimDecoder* d);
// Decodes ahead while a file's picture waits for its moment: sends the oldest queued packet and keeps the
// pictures it gives, which the next receives hand out, in order, before any the decoder holds (a receive
// error met on the way comes after them). 0 when no packet is queued, 1, or the send's error. Seeking
// drops the pictures kept.
int shim_decoder_decode_ahead(ShimDecoder* d);
int shim_decoder_held_count(const ShimDecoder* d);
// Sends the pending packet to the video (which 1) or sound decoder; after the end of input, the end marker.
int shim_decoder_send_packet(ShimDecoder* d, int which);
int shim_decoder_drain_video(ShimDecoder* d);
// 0 nothing yet, -1 end, an error, 1 a device picture or 2 a software picture; `time` in seconds from
// the stream's start (-1e9 when unknown). The picture stays valid until the release or the next receive.
int shim_decoder_receive_video(ShimDecoder* d, ShimPicture* picture, double* time);
void shim_decoder_release_video(ShimDecoder* d);
// Keeps the device picture last received past its release and past the decoder itself: the frame pool
// does not reuse its memory, nor does the decoder write it again, while the returned holder lives, so the
// picture's planes can be read later on any thread. Null for a software picture, or without memory.
std::shared_ptr<const void> shim_decoder_keep_video(ShimDecoder* d);
// -1 without a sound decoder or at the end, 0 nothing yet, an error, or 1 with `frames` interleaved
// stereo float frames at 48000 Hz (valid until the next call).
int shim_decoder_receive_audio(ShimDecoder* d, const float** samples, int* frames, double* time);
// Seconds from the stream's start, 0 being its beginning; empties the queue and flushes both decoders.
int shim_decoder_seek(ShimDecoder* d, double seconds);
void shim_decoder_set_skip_nonref(ShimDecoder* d, bool on);
int shim_decoder_ts_discont(const ShimDecoder* d);
double shim_decoder_duration(const ShimDecoder* d);
// Where the pictures read since the last seek end (the latest video packet's time plus its length), in
// seconds from the stream's start; -1e9 before any.
double shim_decoder_video_end(const ShimDecoder* d);
// Seconds per picture when the stream states a rate strictly between 0.001 and 1 s, else 0.
double shim_decoder_frame_period(const ShimDecoder* d);
bool shim_decoder_has_audio(const ShimDecoder* d);
// 1 when a local file ("file:" or a plain path) has a sound stream, 0 when it has none, or an error.
int shim_file_has_audio(const char* path);
void shim_decoder_free(ShimDecoder* d);

void shim_strerror(int code, char* buffer, size_t size);

// Sound conversion to 48 kHz stereo, apart so it can be checked without a file: carries the position
// and the last samples from one chunk to the next.
struct Resampler {
  double position = 0;
  float last_left = 0, last_right = 0;
};
// Appends the converted frames of one chunk (left and right already read as float) to `out`.
void resample_chunk(Resampler& r, int rate, const float* left, const float* right, int n, float* out, int* out_frames);
// Frames (at most) resample_chunk gives for n input frames at `rate`.
int resample_capacity(int rate, int n);

}  // namespace media
