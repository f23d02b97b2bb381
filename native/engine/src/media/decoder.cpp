/*
 * Opens a file or live input through FFmpeg and hands out its pictures and its sound, the sound as
 * interleaved 48 kHz stereo floats. After shim_decoder_open a caller reads a packet, sends it to
 * its codec and receives what comes out; video packets can instead be queued and decoded ahead,
 * and the held pictures are then received first. The read and receive calls share one scale:
 * positive for something delivered, 0 for nothing yet, -1 for the end, lower for an error. All
 * this state sits in one ShimDecoder without a lock, so calls on the same decoder must not
 * overlap. Picture and sound pointers handed out are borrowed, and the next receive of the same
 * kind may overwrite or release them.
 */
#include "media/decoder.h"

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/version.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/media_length.h"

namespace media {

namespace {

// The device inputs (cameras, screens, sound servers, generated pictures) come with libavdevice, which
// brings some eighty more libraries along: linked in, every start of the engine paid for loading and
// binding them. A file never needs them, so the library is opened the first time an input names its
// format. Without it only libavformat's own formats are found, and such an input is an unknown format.
void register_devices() {
  // A failed load is not tried again, since the once flag is spent either way. The handle is never
  // closed: the registered formats live in the library's memory.
  static std::once_flag once;
  std::call_once(once, [] {
    // The major version comes from the headers built against, so a header value of 60 asks for
    // "libavdevice.so.60" and never a library of another major version.
    const std::string name = "libavdevice.so." + std::to_string(LIBAVDEVICE_VERSION_MAJOR);
    void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    if (auto reg = reinterpret_cast<void (*)()>(dlsym(lib, "avdevice_register_all"))) reg();
  });
}

}  // namespace

// Owns what its pointers lead to, except interrupt, which is borrowed and has to outlive the
// decoder. The null defaults matter: shim_decoder_free runs on a half-opened decoder too.
struct ShimDecoder {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  int video_index = -1, audio_index = -1;
  AVPacket* pkt = nullptr;
  int pending = 0;  // 0 none, 1 video, 2 sound
  // Set at the end of the input and cleared by a seek. While it is set, shim_decoder_send_packet
  // sends a null packet, which makes the codec give up the pictures it still holds.
  bool ended = false;
  AVFrame* vframe = nullptr;
  AVFrame* aframe = nullptr;
  float* sound = nullptr;
  size_t sound_capacity = 0;  // floats
  // Carries the fractional read position and the last sample pair from one sound frame to the
  // next, so that the joins are interpolated too.
  Resampler resampler;
  // True for a live input whose codec is outside device_codec: its pictures are copied or
  // converted into nv12 instead of being handed out in FFmpeg's own planes.
  bool software = false;
  SwsContext* sws = nullptr;
  uint8_t* nv12 = nullptr;
  uint32_t nv12_w = 0, nv12_h = 0;
  // Seconds at which the stream's own timestamps begin. It is taken off the times given out and
  // added back when seeking.
  double start_offset = 0;
  double video_end = -1e9;  // where the latest video packet read ends, from the stream's start
  // A ring of undecoded video packets: the oldest is at head, and the next free slot is (head +
  // count) % kQueueSlots.
  AVPacket* queue[kQueueSlots] = {};
  int head = 0, count = 0;
  // Pictures decoded ahead, oldest first, and a receive error that came after them.
  std::deque<AVFrame*> held;
  // Handed out once by shim_decoder_receive_video, after the held pictures are gone. Until then
  // shim_decoder_decode_ahead does nothing.
  int held_error = 0;
  const std::atomic<bool>* interrupt = nullptr;
};

namespace {

// Moves FFmpeg's codes onto the scale the callers test. A plain -1 from FFmpeg is an error of its
// own, so it becomes -2 and cannot be mistaken for the end of the stream.
int map_result(int r) {
  if (r == AVERROR(EAGAIN)) return 0;
  if (r == AVERROR_EOF) return -1;
  if (r == -1) return -2;
  return r;
}

// Writes "step: reason", or the step alone when code is 0. A text longer than the buffer is cut
// but still terminated.
void fail(char* error, size_t size, const char* step, int code) {
  if (!error || size == 0) return;
  char text[128] = "";
  if (code) av_strerror(code, text, sizeof text);
  std::snprintf(error, size, "%s%s%s", step, code ? ": " : "", text);
}

// FFmpeg asks this during blocking input calls, and 1 makes the call give up. Relaxed order is
// enough because the flag guards no other data.
int interrupt_cb(void* opaque) {
  auto* flag = static_cast<const std::atomic<bool>*>(opaque);
  return flag && flag->load(std::memory_order_relaxed) ? 1 : 0;
}

// Codecs whose pictures go to the device as they come (the codecs hardware decoders serve): the engine
// takes their 4:2:0 output as it is.
bool device_codec(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_VC1:
    case AV_CODEC_ID_WMV3:
      return true;
    default:
      return false;
  }
}

// Three-plane and two-plane 4:2:0 share a value here; the plane count set in
// shim_decoder_receive_video tells them apart. Other layouts, 4:2:2 for example, give 0, which
// shim_decoder_probe reports as AVERROR(ENOSYS).
uint32_t device_format(int f) {
  switch (f) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_NV12:
      return kPictureNv12;
    case AV_PIX_FMT_YUV420P10LE:
    case AV_PIX_FMT_P010LE:
      return kPictureP010;
    default:
      return 0;
  }
}

double seconds_of(int64_t ts, AVRational tb, double offset) {
  if (ts == AV_NOPTS_VALUE) return -1e9;
  return static_cast<double>(ts) * av_q2d(tb) - offset;
}

// The callback is set before the context is opened, so that a stuck open can be interrupted as
// well as a stuck read. The result is null when memory runs out.
AVFormatContext* new_context(const std::atomic<bool>* interrupt) {
  AVFormatContext* f = avformat_alloc_context();
  if (f && interrupt) {
    f->interrupt_callback.callback = interrupt_cb;
    f->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(interrupt);
  }
  return f;
}

bool local_path(const char* p) {
  if (std::strncmp(p, "file:", 5) == 0) return true;
  if (p[0] == '/') return true;
  bool letter = (p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z');
  return letter && p[1] == ':';
}

// Up to 1080p30 one thread decodes a file in time with room to spare, and costs less than threads that
// hand pictures to each other; larger or faster files, and live inputs, take as many as FFmpeg chooses.
int threads_for(const AVStream* st, bool live) {
  // 0 lets FFmpeg choose the thread count. Sound streams get it too.
  if (live || st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return 0;
  AVRational r = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
  // An unknown frame rate counts as 30. 1920x1080 at 30 is 62,208,000 pixels a second, under the
  // limit of 63,713,280, and gets one thread; the same size at 60 is 124,416,000 and gets 0.
  double fps = r.num > 0 && r.den > 0 ? av_q2d(r) : 30;
  double rate = static_cast<double>(st->codecpar->width) * st->codecpar->height * fps;
  return rate > 0 && rate <= 1920.0 * 1088 * 30.5 ? 1 : 0;
}

// On success the caller owns the context in out; on failure the context is freed here and out is
// left alone. Thread count and flags are set before avcodec_open2, which reads them while it sets
// the codec up.
int open_codec(AVStream* st, const AVCodec* codec, bool live, AVCodecContext** out) {
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return AVERROR(ENOMEM);
  int r = avcodec_parameters_to_context(c, st->codecpar);
  if (r >= 0) {
    c->pkt_timebase = st->time_base;
    c->thread_count = threads_for(st, live);
    if (live) c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    r = avcodec_open2(c, codec, nullptr);
  }
  if (r < 0) {
    avcodec_free_context(&c);
    return r;
  }
  *out = c;
  return 0;
}

// Gives one sample as a float around -1 to 1, whatever the frame's layout. A channel beyond the
// last reads the last one, and a sample format not listed reads as silence.
float sample_at(const AVFrame* f, int channel, int i) {
  int channels = f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels : 1;
  if (channel >= channels) channel = channels - 1;
  auto fmt = static_cast<AVSampleFormat>(f->format);
  bool planar = av_sample_fmt_is_planar(fmt);
  const uint8_t* base = planar ? f->extended_data[channel] : f->extended_data[0];
  // Planar sound has one row for each channel; packed sound interleaves them, so in stereo channel
  // 1 of sample 3 is at 1 + 3 * 2 = 7.
  size_t at = planar ? static_cast<size_t>(i) : static_cast<size_t>(channel) + static_cast<size_t>(i) * channels;
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8:
      return (static_cast<float>(base[at]) - 128.0f) / 128.0f;
    case AV_SAMPLE_FMT_S16:
      return static_cast<float>(reinterpret_cast<const int16_t*>(base)[at]) / 32768.0f;
    case AV_SAMPLE_FMT_S32:
      // Scaled in double, because a float cannot hold all 32 bits of the sample before the
      // division.
      return static_cast<float>(static_cast<double>(reinterpret_cast<const int32_t*>(base)[at]) / 2147483648.0);
    case AV_SAMPLE_FMT_FLT:
      return reinterpret_cast<const float*>(base)[at];
    case AV_SAMPLE_FMT_DBL:
      return static_cast<float>(reinterpret_cast<const double*>(base)[at]);
    default:
      return 0;
  }
}

// Forgets packets waiting and pictures decoded ahead, along with their error. A seek needs this so
// that nothing from the old position comes out afterwards.
void drop_queue(ShimDecoder* d) {
  while (d->count > 0) {
    av_packet_free(&d->queue[d->head]);
    d->head = (d->head + 1) % kQueueSlots;
    --d->count;
  }
  d->head = 0;
  for (AVFrame*& f : d->held) av_frame_free(&f);
  d->held.clear();
  d->held_error = 0;
}

}  // namespace

void shim_strerror(int code, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  // FFmpeg reports a negative result for a code it has no text for; the number is then more use
  // than its general wording.
  if (av_strerror(code, buffer, size) < 0) std::snprintf(buffer, size, "error %d", code);
}

// Returns a decoder the caller frees with shim_decoder_free, or null with the reason in error.
// width and height are written only once the video codec is open, and are rounded down to even
// numbers because 4:2:0 chroma covers two pixels each way.
ShimDecoder* shim_decoder_open(const char* path, const char* format, const char* options, bool live, bool audio,
                               const std::atomic<bool>* interrupt, uint32_t* width, uint32_t* height, char* error,
                               size_t error_size) {
  // Every failure comes back as a result; FFmpeg's own log would only reach the engine's standard error.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  auto* d = new (std::nothrow) ShimDecoder();
  if (!d) {
    fail(error, error_size, "out of memory", 0);
    return nullptr;
  }
  d->interrupt = interrupt;
  // Frees whatever has been made so far. The options dictionary does not belong to the decoder, so
  // paths that leave while it is alive free it themselves first.
  auto bail = [&](const char* step, int code) -> ShimDecoder* {
    fail(error, error_size, step, code);
    shim_decoder_free(d);
    return nullptr;
  };
  const AVInputFormat* in_fmt = nullptr;
  if (format && *format) {
    register_devices();
    in_fmt = av_find_input_format(format);
    if (!in_fmt) return bail("unknown input format", 0);
  }
  AVDictionary* opts = nullptr;
  // Options are key=value pairs, one to a line. A parse that fails midway may already have stored
  // entries, hence the free on that path.
  if (options && *options) {
    int r = av_dict_parse_string(&opts, options, "=", "\n", 0);
    if (r < 0) {
      av_dict_free(&opts);
      return bail("open", r);
    }
  }
  d->fmt = new_context(interrupt);
  if (!d->fmt) {
    av_dict_free(&opts);
    return bail("out of memory", 0);
  }
  int r = 0;
  if (!live && !in_fmt && local_path(path)) {
    // Local files go through FFmpeg's read-ahead thread, so a slow disk does not stall the decoder.
    const char* plain = std::strncmp(path, "file:", 5) == 0 ? path + 5 : path;
    std::string async = std::string("async:file:") + plain;
    AVDictionary* copy = nullptr;
    // Opening takes the entries it uses out of the dictionary, so the first attempt gets a copy
    // and the fallback still has the full set.
    av_dict_copy(&copy, opts, 0);
    // The read-ahead protocol opens the file protocol underneath, so both have to be listed. The
    // list also binds whatever the container itself refers to.
    av_dict_set(&copy, "protocol_whitelist", "async,file", 0);
    r = avformat_open_input(&d->fmt, async.c_str(), nullptr, &copy);
    av_dict_free(&copy);
    if (r < 0) {
      // The failed open freed the context and cleared the pointer. The second attempt reads the
      // file without read-ahead and needs a new context, interrupt callback included.
      d->fmt = new_context(interrupt);
      if (!d->fmt) {
        av_dict_free(&opts);
        return bail("out of memory", 0);
      }
      std::string file = std::string("file:") + plain;
      av_dict_set(&opts, "protocol_whitelist", "file", 0);
      r = avformat_open_input(&d->fmt, file.c_str(), nullptr, &opts);
    }
  } else {
    r = avformat_open_input(&d->fmt, path, in_fmt, &opts);
  }
  av_dict_free(&opts);
  if (r < 0) return bail("open", r);  // a failed open has freed the context
  // Reads some packets ahead to fill in what the header leaves out, such as size and frame rate,
  // which threads_for and the frame period depend on.
  r = avformat_find_stream_info(d->fmt, nullptr);
  if (r < 0) return bail("stream info", r);
  r = av_find_best_stream(d->fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (r < 0) return bail("no video stream", r);
  d->video_index = r;
  AVStream* vs = d->fmt->streams[r];
  if (!live) {
    size_t size = 0;
    const uint8_t* m = av_stream_get_side_data(vs, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // A display matrix is nine 32-bit numbers, 36 bytes; anything shorter is ignored.
    if (m && size >= 36) {
      double rot = av_display_rotation_get(reinterpret_cast<const int32_t*>(m));
      if (std::isfinite(rot)) {
        // Brings the angle into 0 to 359: -90 becomes 270 and the file is refused, while 360
        // becomes 0 and passes. An angle that is not finite, from a matrix without a usable
        // rotation, counts as none.
        long deg = std::lround(rot) % 360;
        if (deg < 0) deg += 360;
        if (deg != 0) return bail("rotated video", 0);
      }
    }
  }
  // The video stream's own start comes first; the container's, in microseconds, is the fallback. A
  // start of 126000 at 1/90000 gives 1.4 seconds. Sound times take off the same offset, so both
  // stay on one clock.
  if (vs->start_time != AV_NOPTS_VALUE) d->start_offset = static_cast<double>(vs->start_time) * av_q2d(vs->time_base);
  else if (d->fmt->start_time != AV_NOPTS_VALUE) d->start_offset = static_cast<double>(d->fmt->start_time) / 1e6;
  const AVCodec* codec = avcodec_find_decoder(vs->codecpar->codec_id);
  if (!codec) return bail("the engine does not decode this codec", 0);
  // A file needs a codec from the list, while a live input may use any codec FFmpeg can decode and
  // pays for a copy or conversion of each picture.
  if (!device_codec(vs->codecpar->codec_id)) {
    if (!live) return bail("the engine does not decode this codec", 0);
    d->software = true;
  }
  r = open_codec(vs, codec, live, &d->video);
  if (r < 0) return bail("open video decoder", r);
  *width = static_cast<uint32_t>(d->video->width) & ~1u;
  *height = static_cast<uint32_t>(d->video->height) & ~1u;
  // Sound is optional: with no stream, no codec or a failed open, audio_index stays -1 and the
  // decoder still opens. Passing the video stream's index makes FFmpeg prefer sound that belongs
  // with it.
  if (audio) {
    int a = av_find_best_stream(d->fmt, AVMEDIA_TYPE_AUDIO, -1, d->video_index, nullptr, 0);
    const AVCodec* ac = a >= 0 ? avcodec_find_decoder(d->fmt->streams[a]->codecpar->codec_id) : nullptr;
    if (ac && open_codec(d->fmt->streams[a], ac, false, &d->audio) == 0) d->audio_index = a;
  }
  // Only the streams read are demuxed in full.
  for (unsigned i = 0; i < d->fmt->nb_streams; ++i)
    if (static_cast<int>(i) != d->video_index && static_cast<int>(i) != d->audio_index)
      d->fmt->streams[i]->discard = AVDISCARD_ALL;
  d->pkt = av_packet_alloc();
  d->vframe = av_frame_alloc();
  d->aframe = av_frame_alloc();
  if (!d->pkt || !d->vframe || !d->aframe) return bail("out of memory", 0);
  return d;
}

// Returns 1 for a video packet or 2 for sound, now in pkt, and skips packets of other streams. The
// unref at the top of the loop drops the previous packet, so it has to be sent or queued before
// the next read.
int shim_decoder_read_packet(ShimDecoder* d) {
  if (d->ended) return -1;
  for (;;) {
    av_packet_unref(d->pkt);
    d->pending = 0;
    int r = av_read_frame(d->fmt, d->pkt);
    if (r == AVERROR_EOF) {
      d->ended = true;
      return -1;
    }
    if (r < 0) return map_result(r);
    if (d->pkt->stream_index == d->video_index) {
      const AVPacket* p = d->pkt;
      if (p->pts != AV_NOPTS_VALUE) {
        const AVRational tb = d->fmt->streams[d->video_index]->time_base;
        // Packets arrive in decoding order, so their times can step back. With 0.04 s packets at
        // 0.12, 0.04 and 0.08 the end stays at 0.16. A negative duration counts as 0.
        d->video_end = std::max(d->video_end, seconds_of(p->pts + std::max<int64_t>(p->duration, 0), tb, d->start_offset));
      }
      return d->pending = 1;
    }
    if (d->pkt->stream_index == d->audio_index && d->audio) return d->pending = 2;
  }
}

// Takes over the video packet just read and returns the new queue length. With no video packet
// pending, a full queue or no memory it returns -1 and leaves the packet where it was, still
// pending.
int shim_decoder_queue_packet(ShimDecoder* d) {
  if (d->pending != 1 || d->count >= kQueueSlots) return -1;
  AVPacket* p = av_packet_alloc();
  if (!p) return -1;
  av_packet_move_ref(p, d->pkt);
  d->queue[(d->head + d->count) % kQueueSlots] = p;
  ++d->count;
  d->pending = 0;
  return d->count;
}

int shim_decoder_queued_count(const ShimDecoder* d) { return d->count; }

// Returns 1 when the queue was empty, 0 after handing over the oldest packet, or a negative error.
int shim_decoder_send_queued(ShimDecoder* d) {
  if (d->count == 0) return 1;
  AVPacket* p = d->queue[d->head];
  d->queue[d->head] = nullptr;
  d->head = (d->head + 1) % kQueueSlots;
  --d->count;
  int r = avcodec_send_packet(d->video, p);
  av_packet_free(&p);
  if (r == AVERROR(EAGAIN) || r == AVERROR_EOF || r >= 0) return 0;
  return map_result(r);
}

// Sends one queued packet, then takes out everything the codec has ready, which leaves it room for
// the next packet. Returns 0 when there was nothing to do, 1 after a packet, or the send error.
int shim_decoder_decode_ahead(ShimDecoder* d) {
  if (d->count == 0 || d->held_error) return 0;
  int r = shim_decoder_send_queued(d);
  for (;;) {
    AVFrame* f = av_frame_alloc();
    if (!f) {
      d->held_error = AVERROR(ENOMEM);
      break;
    }
    int got = avcodec_receive_frame(d->video, f);
    if (got < 0) {
      av_frame_free(&f);
      // Nothing more yet, or the end: the decoder says so again when it is next asked.
      if (got != AVERROR(EAGAIN) && got != AVERROR_EOF) d->held_error = got;
      break;
    }
    d->held.push_back(f);
  }
  return r < 0 ? r : 1;
}

int shim_decoder_held_count(const ShimDecoder* d) { return static_cast<int>(d->held.size()); }

// Sends the packet just read to the video codec for 1, to the sound codec otherwise. A missing
// codec, a full one and one already drained all count as 0.
int shim_decoder_send_packet(ShimDecoder* d, int which) {
  AVCodecContext* c = which == 1 ? d->video : d->audio;
  if (!c) return 0;
  int r = avcodec_send_packet(c, d->ended ? nullptr : d->pkt);
  if (r >= 0 || r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
  return map_result(r);
}

// Asks for the remaining pictures before the input has ended. After this the codec takes no more
// packets until a seek flushes it.
int shim_decoder_drain_video(ShimDecoder* d) {
  int r = avcodec_send_packet(d->video, nullptr);
  if (r >= 0 || r == AVERROR_EOF) return 0;
  return map_result(r);
}

// Returns 1 for a picture in FFmpeg's planes and 2 for one in the decoder's own NV12 buffer. Held
// pictures go first, then the error that followed them, then the codec itself, which keeps
// pictures in display order.
int shim_decoder_receive_video(ShimDecoder* d, ShimPicture* pic, double* time) {
  av_frame_unref(d->vframe);
  int r = 0;
  if (!d->held.empty()) {
    av_frame_move_ref(d->vframe, d->held.front());
    av_frame_free(&d->held.front());
    d->held.pop_front();
  } else if (d->held_error) {
    r = d->held_error;
    d->held_error = 0;
  } else {
    r = avcodec_receive_frame(d->video, d->vframe);
  }
  if (r < 0) return map_result(r);
  AVFrame* f = d->vframe;
  AVStream* st = d->fmt->streams[d->video_index];
  *time = seconds_of(f->best_effort_timestamp, st->time_base, d->start_offset);
  uint32_t w = static_cast<uint32_t>(f->width) & ~1u, h = static_cast<uint32_t>(f->height) & ~1u;
  *pic = ShimPicture{};
  pic->width = w, pic->height = h;
  if (!d->software) {
    pic->format = device_format(f->format);
    bool semi = f->format == AV_PIX_FMT_NV12 || f->format == AV_PIX_FMT_P010LE;
    pic->planes = semi ? 2 : 3;
    for (int i = 0; i < pic->planes; ++i) pic->data[i] = f->data[i], pic->stride[i] = f->linesize[i];
    // A picture under two pixels either way has no whole chroma sample, so it is marked as a
    // format the device does not take.
    if (w < 2 || h < 2) pic->format = 0;
    return 1;
  }
  if (w < 2 || h < 2) {
    av_frame_unref(f);
    return 0;
  }
  if (w != d->nv12_w || h != d->nv12_h || !d->nv12) {
    av_free(d->nv12);
    // One full plane of luma and half as much chroma: 1920x1080 needs 3,110,400 bytes, with the
    // chroma starting at 2,073,600. The stored size is cleared first, so a failed allocation
    // leaves no size without a buffer.
    d->nv12 = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(w) * h * 3 / 2));
    d->nv12_w = d->nv12_h = 0;
    if (!d->nv12) return AVERROR(ENOMEM);
    d->nv12_w = w, d->nv12_h = h;
  }
  auto src = static_cast<AVPixelFormat>(f->format);
  bool full = f->color_range == AVCOL_RANGE_JPEG;
  // Limited-range NV12 (raw pictures a capture writes) is what the device takes: copied as it comes.
  if (src == AV_PIX_FMT_NV12 && !full) {
    uint8_t* out[4] = {d->nv12, d->nv12 + static_cast<size_t>(w) * h, nullptr, nullptr};
    int out_stride[4] = {static_cast<int>(w), static_cast<int>(w), 0, 0};
    av_image_copy(out, out_stride, const_cast<const uint8_t**>(f->data), f->linesize, AV_PIX_FMT_NV12,
                  static_cast<int>(w), static_cast<int>(h));
    pic->format = kPictureNv12;
    pic->planes = 1;
    pic->data[0] = d->nv12;
    pic->stride[0] = static_cast<int>(w);
    return 2;
  }
  // The J formats are the plain layouts with full range implied, so they are turned into the plain
  // one and the range is carried in full.
  if (src == AV_PIX_FMT_YUVJ420P) src = AV_PIX_FMT_YUV420P, full = true;
  else if (src == AV_PIX_FMT_YUVJ422P) src = AV_PIX_FMT_YUV422P, full = true;
  else if (src == AV_PIX_FMT_YUVJ444P) src = AV_PIX_FMT_YUV444P, full = true;
  // Reuses the scaler while size and format stay the same and otherwise frees it and makes
  // another, so the old pointer must not be kept.
  d->sws = sws_getCachedContext(d->sws, static_cast<int>(w), static_cast<int>(h), src, static_cast<int>(w),
                                static_cast<int>(h), AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!d->sws) return AVERROR(EINVAL);
  const int* k = sws_getCoefficients(SWS_CS_ITU709);
  // Set for each picture, because the range flag is read from the picture and is not among the
  // values that select the scaler. Output is limited range; 1 << 16 is 1.0 in fixed point and
  // leaves contrast and saturation unchanged.
  sws_setColorspaceDetails(d->sws, k, full ? 1 : 0, k, 0, 0, 1 << 16, 1 << 16);
  uint8_t* dst[4] = {d->nv12, d->nv12 + static_cast<size_t>(w) * h, nullptr, nullptr};
  int dst_stride[4] = {static_cast<int>(w), static_cast<int>(w), 0, 0};
  sws_scale(d->sws, f->data, f->linesize, 0, static_cast<int>(h), dst, dst_stride);
  pic->format = kPictureNv12;
  pic->planes = 1;
  pic->data[0] = d->nv12;
  pic->stride[0] = static_cast<int>(w);
  return 2;
}

void shim_decoder_release_video(ShimDecoder* d) { av_frame_unref(d->vframe); }

// Gives a second reference to the current picture's planes, so they stay valid after the next
// receive and until the last copy of the pointer goes. Null for software pictures, whose buffer is
// overwritten by the next one, and for frames without counted buffers.
std::shared_ptr<const void> shim_decoder_keep_video(ShimDecoder* d) {
  if (d->software || !d->vframe->buf[0]) return nullptr;
  AVFrame* f = av_frame_clone(d->vframe);
  if (!f) return nullptr;
  return std::shared_ptr<const void>(f, [](const void* p) {
    auto* k = static_cast<AVFrame*>(const_cast<void*>(p));
    av_frame_free(&k);
  });
}

// An upper bound on the frames resample_chunk writes. Four samples at 24000 give a step of 0.5 and
// room for 5 / 0.5 + 2 = 12, where the loop makes at most 8.
int resample_capacity(int rate, int n) {
  double step = static_cast<double>(rate > 0 ? rate : 48000) / 48000.0;
  return static_cast<int>(std::trunc((n + 1) / step)) + 2;
}

// Linear interpolation to 48 kHz. out must hold resample_capacity frames of two floats each.
void resample_chunk(Resampler& rs, int rate, const float* left, const float* right, int n, float* out,
                    int* out_frames) {
  int m = 0;
  if (rate <= 0) rate = 48000;
  if (rate == 48000) {
    for (int i = 0; i < n; ++i) out[2 * i] = left[i], out[2 * i + 1] = right[i];
    *out_frames = n;
    if (n > 0) rs.last_left = left[n - 1], rs.last_right = right[n - 1];
    return;
  }
  double step = static_cast<double>(rate) / 48000.0;
  double p = rs.position;
  // Stops where the right-hand neighbour would lie past the chunk. Four samples at 24000 from
  // position 0 give 0, 0.5 up to 2.5, six frames; p is then 3 and the stored position 3 - 4 = -1.
  // The next chunk starts at index -1, which is the remembered last sample.
  while (p < n - 1) {
    int k = static_cast<int>(std::floor(p));
    double f = p - k;
    double al = k < 0 ? rs.last_left : left[k], ar = k < 0 ? rs.last_right : right[k];
    double bl = left[k + 1], br = right[k + 1];
    out[2 * m] = static_cast<float>(al + (bl - al) * f);
    out[2 * m + 1] = static_cast<float>(ar + (br - ar) * f);
    ++m;
    p += step;
  }
  if (n > 0) {
    rs.position = p - n;
    rs.last_left = left[n - 1], rs.last_right = right[n - 1];
  }
  *out_frames = m;
}

// Returns 1 with sound that stays valid until the next call, and -1 when the decoder has no sound.
// Mono goes to both sides; of more than two channels only the first two are used.
int shim_decoder_receive_audio(ShimDecoder* d, const float** samples, int* frames, double* time) {
  if (!d->audio) return -1;
  av_frame_unref(d->aframe);
  int r = avcodec_receive_frame(d->audio, d->aframe);
  if (r < 0) return map_result(r);
  AVFrame* f = d->aframe;
  int rate = f->sample_rate > 0 ? f->sample_rate : 48000;
  int n = f->nb_samples;
  int m = resample_capacity(rate, n);
  if (d->sound_capacity < static_cast<size_t>(2 * m)) {
    // A failed av_realloc leaves the old block alive, so the result is checked before it replaces
    // the pointer. m frames of two 4-byte floats are m * 8 bytes.
    auto* grown = static_cast<float*>(av_realloc(d->sound, static_cast<size_t>(m) * 8));
    if (!grown) return AVERROR(ENOMEM);
    d->sound = grown;
    d->sound_capacity = static_cast<size_t>(m) * 2;
  }
  int channels = f->ch_layout.nb_channels;
  const float* left = nullptr;
  const float* right = nullptr;
  if (f->format == AV_SAMPLE_FMT_FLTP) {
    // Planar float (what most sound decoders give) is read where it lies.
    left = reinterpret_cast<const float*>(f->extended_data[0]);
    right = reinterpret_cast<const float*>(f->extended_data[channels >= 2 ? 1 : 0]);
  } else {
    // Read into the output buffer's upper half first would alias; two small scratch rows are simpler.
    static thread_local std::vector<float> l, rr;
    l.resize(static_cast<size_t>(n));
    rr.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      l[i] = sample_at(f, 0, i);
      rr[i] = sample_at(f, channels >= 2 ? 1 : 0, i);
    }
    left = l.data(), right = rr.data();
  }
  int out = 0;
  resample_chunk(d->resampler, rate, left, right, n, d->sound, &out);
  *samples = d->sound;
  *frames = out;
  AVStream* st = d->fmt->streams[d->audio_index];
  *time = seconds_of(f->best_effort_timestamp, st->time_base, d->start_offset);
  return 1;
}

// Decodes up to the first picture to learn whether the device can take this file. Returns 1 if so,
// AVERROR(ENOSYS) for a layout it does not take, AVERROR_EOF when the file holds no picture, or
// another error, and rewinds before returning.
int shim_decoder_probe(ShimDecoder* d) {
  int result = 0, packets = 0;
  while (result == 0) {
    int r = shim_decoder_read_packet(d);
    if (r < -1) {
      result = r;
      break;
    }
    if (r == 2) continue;
    if (r == 1) ++packets;
    // Once the input has ended this sends the null packet, so pictures the codec was still holding
    // come out in the rounds that follow.
    shim_decoder_send_packet(d, 1);
    ShimPicture pic;
    double t = 0;
    int got = shim_decoder_receive_video(d, &pic, &t);
    if (got == 1) result = pic.format ? 1 : AVERROR(ENOSYS);
    else if (got == 2) result = AVERROR(ENOSYS);
    else if (got < -1) result = got;
    else if (r == -1) {
      // At the end the decoder gives what it holds; nothing at all means no picture in the file.
      if (got == -1) result = AVERROR_EOF;
    } else if (packets >= 600) {
      result = AVERROR_INVALIDDATA;
    }
    av_frame_unref(d->vframe);
  }
  shim_decoder_seek(d, 0);
  return result;
}

// Goes to a key picture at or before the given second, so earlier pictures can come out first and
// the caller has to pass over them by time. The buffers and flags are reset even when the seek
// itself fails.
int shim_decoder_seek(ShimDecoder* d, double seconds) {
  // Stream -1 takes microseconds on the input's own clock: second 2 with an offset of 1.4 becomes
  // 3,400,000.
  int64_t target = seconds > 0 ? static_cast<int64_t>((seconds + d->start_offset) * 1000000.0) : 0;
  int r = av_seek_frame(d->fmt, -1, target, AVSEEK_FLAG_BACKWARD);
  if (d->video) avcodec_flush_buffers(d->video);
  if (d->audio) avcodec_flush_buffers(d->audio);
  av_packet_unref(d->pkt);
  drop_queue(d);
  d->pending = 0;
  d->ended = false;
  d->video_end = -1e9;
  // From 0 the first interpolation uses only new samples, so the last pair from before the seek is
  // not blended in.
  d->resampler.position = 0;
  return r;
}

// Other pictures do not depend on the non-reference ones, so skipping them saves work without
// damaging what is still shown.
void shim_decoder_set_skip_nonref(ShimDecoder* d, bool on) {
  if (d->video) d->video->skip_frame = on ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
}

// 1 for container formats, MPEG-TS among them, whose timestamps may jump.
int shim_decoder_ts_discont(const ShimDecoder* d) {
  return d->fmt && d->fmt->iformat && (d->fmt->iformat->flags & AVFMT_TS_DISCONT) ? 1 : 0;
}

// -1e9 until a video packet with a timestamp has been read since the open or the last seek.
double shim_decoder_video_end(const ShimDecoder* d) { return d->video_end; }

double shim_decoder_duration(const ShimDecoder* d) {
  // A header's claim is a length only within reason: 0 (no length) otherwise.
  if (d->fmt->duration > 0) return tavonel::mediaLength(static_cast<double>(d->fmt->duration) / 1e6);
  AVStream* st = d->fmt->streams[d->video_index];
  if (st->duration >= 1) return tavonel::mediaLength(static_cast<double>(st->duration) * av_q2d(st->time_base));
  return 0;
}

// Seconds for each picture, or 0 when unknown. 30000/1001 gives about 0.0334; a claimed rate of
// 90000 gives 0.000011, which is outside the accepted range and counts as unknown.
double shim_decoder_frame_period(const ShimDecoder* d) {
  AVStream* st = d->fmt->streams[d->video_index];
  AVRational r = st->avg_frame_rate;
  if (!(r.num > 0 && r.den > 0)) r = st->r_frame_rate;
  if (!(r.num > 0 && r.den > 0)) return 0;
  double p = static_cast<double>(r.den) / r.num;
  return p > 0.001 && p < 1.0 ? p : 0;
}

bool shim_decoder_has_audio(const ShimDecoder* d) { return d->audio != nullptr; }

// Returns 1 or 0, or a negative FFmpeg error. It looks only at the streams, so 1 does not promise
// that the sound can be decoded.
int shim_file_has_audio(const char* path) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  const char* plain = std::strncmp(path, "file:", 5) == 0 ? path + 5 : path;
  const std::string file = std::string("file:") + plain;
  AVFormatContext* fmt = nullptr;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "protocol_whitelist", "file", 0);
  int r = avformat_open_input(&fmt, file.c_str(), nullptr, &opts);
  av_dict_free(&opts);
  if (r < 0) return r;
  r = avformat_find_stream_info(fmt, nullptr);
  if (r >= 0) r = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0 ? 1 : 0;
  avformat_close_input(&fmt);
  return r;
}

// Accepts null and half-opened decoders. Pictures kept through shim_decoder_keep_video hold their
// own references and stay valid after this.
void shim_decoder_free(ShimDecoder* d) {
  if (!d) return;
  drop_queue(d);
  avcodec_free_context(&d->video);
  avcodec_free_context(&d->audio);
  if (d->fmt) avformat_close_input(&d->fmt);
  av_packet_free(&d->pkt);
  av_frame_free(&d->vframe);
  av_frame_free(&d->aframe);
  av_free(d->sound);
  sws_freeContext(d->sws);
  av_free(d->nv12);
  delete d;
}

}  // namespace media
