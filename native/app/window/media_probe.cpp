/*
 * Reads a local media file through FFmpeg to give its length or a small RGBA picture of it. Both
 * entry points open the file with openLocal, which returns null or a context the caller must
 * close. The picture path then decodes until one frame comes out, scales it and writes the
 * caller's outputs last. Nothing is kept between calls.
 */
#include "app/window/media_probe.h"

#include "protocol/media_length.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <filesystem>

namespace tavonel::platform {

namespace {

// Opens a local file only: the "file:" prefix and the protocol white list keep a name that looks like
// a URL or a device from reaching anything but the file system.
AVFormatContext* openLocal(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return nullptr;
  std::string url = "file:" + std::filesystem::absolute(path, ec).string();
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "protocol_whitelist", "file", 0);
  AVFormatContext* fmt = nullptr;
  int rc = avformat_open_input(&fmt, url.c_str(), nullptr, &opts);
  // The open call leaves unused options in the dictionary, so it is freed whether or not the open
  // worked; on failure FFmpeg has already freed the context itself.
  av_dict_free(&opts);
  if (rc < 0) return nullptr;
  if (avformat_find_stream_info(fmt, nullptr) < 0) {
    avformat_close_input(&fmt);
    return nullptr;
  }
  return fmt;
}

}  // namespace

double mediaDuration(const std::string& path) {
  AVFormatContext* fmt = openLocal(path);
  if (!fmt) return 0;
  // The container's duration counts microseconds, so 90500000 becomes 90.5 before mediaLength sees
  // it. An unknown duration is a negative marker and gives 0 here.
  const double seconds = fmt->duration > 0 ? mediaLength(static_cast<double>(fmt->duration) / AV_TIME_BASE) : 0;
  avformat_close_input(&fmt);
  return seconds;
}

bool shellThumbnail(const std::string& path, int size, std::vector<std::uint8_t>& pixels, int& width, int& height) {
  if (size <= 0) return false;
  AVFormatContext* fmt = openLocal(path);
  if (!fmt) return false;
  const AVCodec* codec = nullptr;
  int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool ok = false;
  if (stream >= 0 && codec && pkt && frame) {
    dec = avcodec_alloc_context3(codec);
    if (dec && avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(dec, codec, nullptr) >= 0) {
      bool got = false;
      // Enough packets for any decoder's start-up delay, never the whole file.
      for (int packets = 0; !got && packets < 500 && av_read_frame(fmt, pkt) >= 0; ++packets) {
        if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0)
          got = avcodec_receive_frame(dec, frame) >= 0;
        av_packet_unref(pkt);
      }
      // A null packet drains the decoder: a short file or single image may yield its frame only
      // once the input has ended.
      if (!got && avcodec_send_packet(dec, nullptr) >= 0) got = avcodec_receive_frame(dec, frame) >= 0;
      if (got && frame->width > 0 && frame->height > 0) {
        // Capping at 1.0 means small pictures are not enlarged. With size 256, 1920x1080 becomes
        // 256x144; the floor of 1 below keeps a very thin picture from losing a side.
        double scale = std::min(1.0, double(size) / double(std::max(frame->width, frame->height)));
        int w = std::max(1, static_cast<int>(frame->width * scale + 0.5));
        int h = std::max(1, static_cast<int>(frame->height * scale + 0.5));
        SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), w, h,
                                         AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr, nullptr);
        if (sws) {
          std::vector<std::uint8_t> out(static_cast<size_t>(w) * h * 4);
          uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
          int stride[4] = {w * 4, 0, 0, 0};
          if (sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride) == h) {
            // One non-zero alpha byte keeps the alpha as decoded; if all are zero the picture
            // would be invisible, so it is made opaque.
            bool anyAlpha = false;
            for (size_t i = 3; i < out.size() && !anyAlpha; i += 4) anyAlpha = out[i] != 0;
            if (!anyAlpha)
              for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
            pixels = std::move(out);
            width = w;
            height = h;
            ok = true;
          }
          sws_freeContext(sws);
        }
      }
    }
  }
  // These calls accept null, so every outcome after the open ends here.
  avcodec_free_context(&dec);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return ok;
}

}  // namespace tavonel::platform
