#include "output/h264_encoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "convert/nv12_converter.h"
#include "media/encoder.h"

namespace engine::output {

namespace {

constexpr EncoderCandidate kTable[] = {
    {"h264_amf", "usage=lowlatency:rc=cbr:enforce_hrd=1:filler_data=1"},
    {"h264_nvenc", "preset=p4:tune=ll:rc=cbr:zerolatency=1:cbr_padding=1"},
    {"h264_qsv", "preset=veryfast:look_ahead=0:low_power=0"},
    {"h264_mf", "hw_encoding=1:rate_control=cbr:scenario=live_streaming"},
    {"libx264", "preset=veryfast"},
};

}  // namespace

std::vector<EncoderCandidate> encoder_candidates(const char* env) {
  if (env)
    for (const auto& c : kTable)
      if (std::strcmp(env, c.name) == 0) return {c};
  return std::vector<EncoderCandidate>(std::begin(kTable), std::end(kTable));
}

H264Encoder::~H264Encoder() { media::shim_encoder_free(enc_); }

sys::Result<std::unique_ptr<H264Encoder>> H264Encoder::make(uint32_t in_w, uint32_t in_h, uint32_t enc_w,
                                                            uint32_t enc_h, uint32_t fps_num, uint32_t fps_den,
                                                            uint64_t bitrate) {
  using R = sys::Result<std::unique_ptr<H264Encoder>>;
  auto ok = [](uint32_t v) { return v >= 16 && v % 2 == 0; };
  if (!ok(in_w) || !ok(in_h) || !ok(enc_w) || !ok(enc_h) || fps_num == 0 || fps_den == 0)
    return R::fail("D3D11 encoder requires even dimensions >= 16 and a valid frame rate");
  if (fps_num > INT_MAX || fps_den > INT_MAX) return R::fail("D3D11 encoder requires even dimensions >= 16 and a valid frame rate");
  const int64_t rate = static_cast<int64_t>(std::min<uint64_t>(bitrate, INT64_MAX));
  std::string failures;
  for (const auto& c : encoder_candidates(std::getenv("TAVONEL_ENGINE_ENCODER"))) {
    char err[256] = {0};
    media::ShimEncoder* e =
        media::shim_encoder_open(c.name, enc_w, enc_h, fps_num, fps_den, rate, c.options, err, sizeof err);
    if (e) {
      std::unique_ptr<H264Encoder> out(new H264Encoder());
      out->enc_ = e;
      out->name_ = c.name;
      out->in_w_ = in_w;
      out->in_h_ = in_h;
      out->enc_w_ = enc_w;
      out->enc_h_ = enc_h;
      return R::ok(std::move(out));
    }
    if (!failures.empty()) failures += "; ";
    failures += std::string(c.name) + ": " + err;
  }
  return R::fail("open a GPU encoder: " + failures);
}

sys::Result<std::vector<uint8_t>> H264Encoder::collect(int sent, const char* what) {
  using R = sys::Result<std::vector<uint8_t>>;
  if (sent < 0) return R::fail(std::string(what) + media::shim_error_text(sent));
  std::vector<uint8_t> out;
  for (;;) {
    int r = media::shim_encoder_receive(enc_, out);
    if (r == media::shim_encoder_again()) return R::ok(std::move(out));
    if (r == 0) return R::fail("encoder returned an empty packet");
    if (r < 0)
      return R::fail("receive H.264 packet: " + media::shim_error_text(r) + " (" + std::to_string(r) + ")");
  }
}

sys::Result<std::vector<uint8_t>> H264Encoder::encode_rgba(const std::vector<uint8_t>& rgba) {
  const size_t need = size_t(in_w_) * in_h_ * 4;
  if (rgba.size() != need)
    return sys::Result<std::vector<uint8_t>>::fail("expected " + std::to_string(need) + " RGBA bytes, got " +
                                                   std::to_string(rgba.size()));
  // At the encode size the picture takes the compositor's own conversion, the one every NV12 frame of
  // Program gets, instead of the scaler's slower one; only a picture to be made smaller goes through it.
  if (in_w_ == enc_w_ && in_h_ == enc_h_) {
    nv12_.resize(size_t(enc_w_) * enc_h_ * 3 / 2);
    const raster::Plane src{const_cast<uint8_t*>(rgba.data()), in_w_ * 4, in_w_, in_h_, raster::Format::RGBA8};
    const raster::Plane y{nv12_.data(), enc_w_, enc_w_, enc_h_, raster::Format::R8};
    const raster::Plane uv{nv12_.data() + size_t(enc_w_) * enc_h_, enc_w_, enc_w_ / 2, enc_h_ / 2, raster::Format::RG8};
    if (convert::convert_rows(src, y, uv, enc_w_, enc_h_, 0, enc_h_)) return encode_nv12(nv12_);
  }
  return collect(media::shim_encoder_send_rgba(enc_, rgba.data(), in_w_, in_h_), "submit encoder surface: ");
}

sys::Result<std::vector<uint8_t>> H264Encoder::encode_nv12(const std::vector<uint8_t>& nv12) {
  const size_t need = size_t(enc_w_) * enc_h_ * 3 / 2;
  if (nv12.size() != need)
    return sys::Result<std::vector<uint8_t>>::fail("expected " + std::to_string(need) + " NV12 bytes, got " +
                                                   std::to_string(nv12.size()));
  return collect(media::shim_encoder_send_nv12(enc_, nv12.data()), "submit encoder surface: ");
}

sys::Result<std::vector<uint8_t>> H264Encoder::flush() {
  using R = sys::Result<std::vector<uint8_t>>;
  int r = media::shim_encoder_send_end(enc_);
  if (r < 0) return R::fail("flush encoder: " + media::shim_error_text(r));
  std::vector<uint8_t> out;
  for (;;) {
    r = media::shim_encoder_receive(enc_, out);
    if (r == media::shim_encoder_end()) return R::ok(std::move(out));
    if (r == 0) return R::fail("encoder returned an empty packet during flush");
    if (r == media::shim_encoder_again()) return R::fail("encoder needs more input after flush");
    if (r < 0) return R::fail("flush H.264 packets: " + media::shim_error_text(r) + " (" + std::to_string(r) + ")");
  }
}

std::pair<uint32_t, uint32_t> fit_1080(uint32_t w, uint32_t h) {
  const double s = std::min(1080.0 / h, 1920.0 / w);
  auto fit = [s](uint32_t v) {
    double d = std::clamp(std::floor(v * s), 0.0, 4294967295.0);
    auto r = static_cast<uint32_t>(d) & ~1u;
    return r < 17 ? 16u : r;
  };
  return {fit(w), fit(h)};
}

sys::Result<std::unique_ptr<H264Encoder>> open_encoder(uint32_t w, uint32_t h, uint32_t fps_num, uint32_t fps_den,
                                                       uint64_t bitrate) {
  auto first = H264Encoder::make(w, h, w, h, fps_num, fps_den, bitrate);
  if (first || (w <= 1920 && h <= 1080)) return first;
  auto [fw, fh] = fit_1080(w, h);
  auto second = H264Encoder::make(w, h, fw, fh, fps_num, fps_den, bitrate);
  if (second) return second;
  return sys::Result<std::unique_ptr<H264Encoder>>::fail(first.error + "; at " + std::to_string(fw) + "x" +
                                                         std::to_string(fh) + ": " + second.error);
}

}  // namespace engine::output
