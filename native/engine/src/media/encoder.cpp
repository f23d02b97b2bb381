#include "media/encoder.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace media {

struct ShimEncoder {
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;
  SwsContext* sws = nullptr;
  uint32_t sws_w = 0, sws_h = 0;
  int64_t next_pts = 0;
  // An NV12 picture lent to the encoder as it is, for an encoder that copies it into a picture of its own
  // before it asks for the next one (libx264 does, in the call that takes it): `lent` holds its
  // description, `in_use` whether the encoder still holds it.
  AVFrame* lent = nullptr;
  bool lend = false, in_use = false;
};

int shim_encoder_again() { return AVERROR(EAGAIN); }
int shim_encoder_end() { return AVERROR_EOF; }

namespace {

void say(char* error, size_t size, const std::string& text) {
  if (error && size) std::snprintf(error, size, "%s", text.c_str());
}

}  // namespace

std::string shim_error_text(int code) {
  char buf[256] = {0};
  av_strerror(code, buf, sizeof buf);
  std::string s(buf);
  for (auto& c : s)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  return s;
}

ShimEncoder* shim_encoder_open(const char* name, uint32_t width, uint32_t height, uint32_t fps_num,
                               uint32_t fps_den, int64_t bitrate, const char* options, char* error,
                               size_t error_size) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) {
    say(error, error_size, "encoder not available in this FFmpeg");
    return nullptr;
  }
  auto* e = new ShimEncoder();
  e->ctx = avcodec_alloc_context3(codec);
  e->frame = av_frame_alloc();
  e->pkt = av_packet_alloc();
  if (!e->ctx || !e->frame || !e->pkt) {
    shim_encoder_free(e);
    say(error, error_size, "out of memory");
    return nullptr;
  }
  AVCodecContext* c = e->ctx;
  c->width = static_cast<int>(width);
  c->height = static_cast<int>(height);
  // The engine's pictures are NV12: an encoder that takes them as they are (libx264 keeps its own
  // pictures in that layout) is spared splitting the CbCr plane only to have it put back together.
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  for (const AVPixelFormat* f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
    if (*f == AV_PIX_FMT_NV12) c->pix_fmt = AV_PIX_FMT_NV12;
  c->time_base = AVRational{static_cast<int>(fps_den), static_cast<int>(fps_num)};
  c->framerate = AVRational{static_cast<int>(fps_num), static_cast<int>(fps_den)};
  c->bit_rate = bitrate;
  c->rc_max_rate = bitrate;
  c->rc_buffer_size = static_cast<int>(std::min<int64_t>(bitrate, INT32_MAX));
  // Two seconds of pictures per group; every key frame an IDR so a joining muxer can start there.
  c->gop_size = static_cast<int>((2ull * fps_num + fps_den / 2) / fps_den);
  if (c->gop_size < 1) c->gop_size = 1;
  c->keyint_min = c->gop_size;
  c->max_b_frames = 0;
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  c->colorspace = AVCOL_SPC_BT709;
  c->color_range = AVCOL_RANGE_MPEG;
  AVDictionary* opts = nullptr;
  if (options && *options) av_dict_parse_string(&opts, options, "=", ":", 0);
  if (std::strcmp(name, "libx264") == 0) {
    // A live encode: a short look-ahead, parameter sets on every key frame, fixed GOP (no scene cuts).
    if (!av_dict_get(opts, "preset", nullptr, 0)) av_dict_set(&opts, "preset", "veryfast", 0);
    // The x264 parameters are applied after every option, so one the caller names is left out of them.
    std::string params = "scenecut=0:repeat-headers=1";
    for (const char* k : {"nal-hrd=cbr", "rc-lookahead=10"}) {
      const std::string key(k, std::strchr(k, '=') - k);
      if (!av_dict_get(opts, key.c_str(), nullptr, 0)) params += std::string(":") + k;
    }
    av_dict_set(&opts, "x264-params", params.c_str(), 0);
  }
  int r = avcodec_open2(c, codec, &opts);
  av_dict_free(&opts);
  if (r < 0) {
    say(error, error_size, shim_error_text(r));
    shim_encoder_free(e);
    return nullptr;
  }
  e->frame->format = c->pix_fmt;
  e->frame->width = c->width;
  e->frame->height = c->height;
  e->frame->color_range = AVCOL_RANGE_MPEG;
  e->frame->colorspace = AVCOL_SPC_BT709;
  if ((r = av_frame_get_buffer(e->frame, 0)) < 0) {
    say(error, error_size, shim_error_text(r));
    shim_encoder_free(e);
    return nullptr;
  }
  // libx264 copies each picture into its own as it takes it: the caller's NV12 needs no copy of ours first.
  if (std::strcmp(name, "libx264") == 0 && c->pix_fmt == AV_PIX_FMT_NV12 && (e->lent = av_frame_alloc())) {
    e->lend = true;
    e->lent->format = c->pix_fmt;
    e->lent->width = c->width;
    e->lent->height = c->height;
    e->lent->color_range = AVCOL_RANGE_MPEG;
    e->lent->colorspace = AVCOL_SPC_BT709;
  }
  return e;
}

void shim_encoder_free(ShimEncoder* e) {
  if (!e) return;
  avcodec_free_context(&e->ctx);
  av_frame_free(&e->frame);
  av_packet_free(&e->pkt);
  av_frame_free(&e->lent);
  sws_freeContext(e->sws);
  delete e;
}

namespace {

int sendFrame(ShimEncoder* e, bool key) {
  e->frame->pts = e->next_pts++;
  e->frame->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  return avcodec_send_frame(e->ctx, e->frame);
}

void given_back(void* opaque, uint8_t*) { static_cast<ShimEncoder*>(opaque)->in_use = false; }

// Lends the caller's picture to the encoder: FFmpeg holds it by a reference to a buffer that frees
// nothing and only notes when the last holder lets go.
int lend(ShimEncoder* e, const uint8_t* nv12, bool key) {
  const int w = e->ctx->width, h = e->ctx->height;
  const size_t size = size_t(w) * h * 3 / 2;
  AVFrame* f = e->lent;
  f->buf[0] = av_buffer_create(const_cast<uint8_t*>(nv12), size, given_back, e, AV_BUFFER_FLAG_READONLY);
  if (!f->buf[0]) return AVERROR(ENOMEM);
  e->in_use = true;
  f->data[0] = const_cast<uint8_t*>(nv12);
  f->data[1] = const_cast<uint8_t*>(nv12) + size_t(w) * h;
  f->linesize[0] = f->linesize[1] = w;
  f->pts = e->next_pts++;
  f->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  const int r = avcodec_send_frame(e->ctx, f);
  av_buffer_unref(&f->buf[0]);  // the encoder holds its own reference while it needs one
  f->data[0] = f->data[1] = nullptr;
  return r;
}

}  // namespace

int shim_encoder_send_nv12(ShimEncoder* e, const uint8_t* nv12, bool key) {
  if (e->lend) return lend(e, nv12, key);
  int r = av_frame_make_writable(e->frame);
  if (r < 0) return r;
  const int w = e->ctx->width, h = e->ctx->height;
  for (int y = 0; y < h; ++y) std::memcpy(e->frame->data[0] + y * e->frame->linesize[0], nv12 + size_t(y) * w, w);
  const uint8_t* uv = nv12 + size_t(w) * h;
  if (e->ctx->pix_fmt == AV_PIX_FMT_NV12) {
    for (int y = 0; y < h / 2; ++y) std::memcpy(e->frame->data[1] + y * e->frame->linesize[1], uv + size_t(y) * w, w);
    return sendFrame(e, key);
  }
  for (int y = 0; y < h / 2; ++y) {
    const uint8_t* row = uv + size_t(y) * w;
    uint8_t* u = e->frame->data[1] + y * e->frame->linesize[1];
    uint8_t* v = e->frame->data[2] + y * e->frame->linesize[2];
    for (int x = 0; x < w / 2; ++x) {
      u[x] = row[2 * x];
      v[x] = row[2 * x + 1];
    }
  }
  return sendFrame(e, key);
}

int shim_encoder_send_rgba(ShimEncoder* e, const uint8_t* rgba, uint32_t in_width, uint32_t in_height, bool key) {
  int r = av_frame_make_writable(e->frame);
  if (r < 0) return r;
  if (!e->sws || e->sws_w != in_width || e->sws_h != in_height) {
    sws_freeContext(e->sws);
    e->sws = sws_getContext(static_cast<int>(in_width), static_cast<int>(in_height), AV_PIX_FMT_RGBA, e->ctx->width,
                            e->ctx->height, e->ctx->pix_fmt, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!e->sws) return AVERROR(EINVAL);
    const int* coef = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(e->sws, coef, 1, coef, 0, 0, 1 << 16, 1 << 16);
    e->sws_w = in_width;
    e->sws_h = in_height;
  }
  const uint8_t* src[1] = {rgba};
  const int stride[1] = {static_cast<int>(in_width * 4)};
  sws_scale(e->sws, src, stride, 0, static_cast<int>(in_height), e->frame->data, e->frame->linesize);
  return sendFrame(e, key);
}

int shim_encoder_send_end(ShimEncoder* e) { return avcodec_send_frame(e->ctx, nullptr); }

int shim_encoder_receive(ShimEncoder* e, std::vector<uint8_t>& out) {
  int r = avcodec_receive_packet(e->ctx, e->pkt);
  // Asking for more input, the encoder has taken the lent picture into its own; one that still holds it
  // would read the caller's next picture there, so it is lent none again and gets copies.
  if (r == AVERROR(EAGAIN) && e->in_use) e->lend = false;
  if (r < 0) return r;
  out.insert(out.end(), e->pkt->data, e->pkt->data + e->pkt->size);
  r = e->pkt->size;
  av_packet_unref(e->pkt);
  return r;
}

}  // namespace media
