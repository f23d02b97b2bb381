/*
 * Turns pictures into H.264 packets through the media shim, and translates ffmpeg-style encode
 * arguments into settings and x264 options. Opening walks a list of encoder candidates and keeps
 * the first that works; open_encoder() adds a second try at a smaller encode size for large
 * pictures. There are two ways to encode: encode_rgba() and encode_nv12() return plain bytes and
 * end with flush(), while encode() tags each packet with its picture's slot and ends with drain().
 * Both send one picture and then receive until the encoder asks for more, so an empty result is
 * normal.
 */
#include "output/h264_encoder.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

#include "convert/nv12_converter.h"
#include "media/encoder.h"

namespace engine::output {

namespace {

// The order matters: open() tries these from the top, so libx264 is used only when none of the
// hardware encoders opens.
constexpr EncoderCandidate kTable[] = {
    {"h264_amf", "usage=lowlatency:rc=cbr:enforce_hrd=1:filler_data=1"},
    {"h264_nvenc", "preset=p4:tune=ll:rc=cbr:zerolatency=1:cbr_padding=1"},
    {"h264_qsv", "preset=veryfast:look_ahead=0:low_power=0"},
    {"h264_mf", "hw_encoding=1:rate_control=cbr:scenario=live_streaming"},
    {"libx264", "preset=veryfast"},
};

}  // namespace

// A name from the table narrows the list to that one encoder, with no fallback to the others; null
// or an unknown name gives the whole table.
std::vector<EncoderCandidate> encoder_candidates(const char* env) {
  if (env)
    for (const auto& c : kTable)
      if (std::strcmp(env, c.name) == 0) return {c};
  return std::vector<EncoderCandidate>(std::begin(kTable), std::end(kTable));
}

namespace {

// The x264 presets, fastest first, with what of each shows in the parameter sets: the entropy coder, the
// 8x8 transform and weighted prediction of P pictures (0 none, 1 simple, 2 smart).
struct X264Preset {
  const char* name;
  bool cabac, dct8;
  int weightp;
};
// presetIndex() values are compared as speed, so this must stay sorted from fastest to slowest.
constexpr X264Preset kPresets[] = {
    {"ultrafast", false, false, 0}, {"superfast", true, true, 1}, {"veryfast", true, true, 1},
    {"faster", true, true, 1},      {"fast", true, true, 1},      {"medium", true, true, 2},
    {"slow", true, true, 2},        {"slower", true, true, 2},    {"veryslow", true, true, 2},
    {"placebo", true, true, 2},
};

int presetIndex(const std::string& name) {
  for (size_t i = 0; i < std::size(kPresets); ++i)
    if (name == kPresets[i].name) return static_cast<int>(i);
  return -1;
}

// "6M", "4500k", "+2500000" as bits per second; 0 when unreadable.
uint64_t rateOf(std::string s) {
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  uint64_t mul = 1;
  if (!s.empty()) {
    const char last = static_cast<char>(std::tolower(static_cast<unsigned char>(s.back())));
    if (last == 'k') mul = 1000;
    else if (last == 'm') mul = 1000000;
    else if (last == 'g') mul = 1000000000;
    if (mul != 1) s.pop_back();
  }
  if (s.empty()) return 0;
  // 128 bits leave room for the steps that may overflow: v is at most UINT64_MAX before each
  // multiplication, and the bound is tested after it. A value too large gives 0, and so does
  // "2.5M", since the point is not a digit.
  unsigned __int128 v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > UINT64_MAX) return 0;
  }
  v *= mul;
  return v > UINT64_MAX ? 0 : static_cast<uint64_t>(v);
}

}  // namespace

// Looks at every neighbouring pair, so a flag is found wherever it stands, and a flag in last
// place, having no value, is ignored. The first use of each flag wins, because its bool stops
// later ones from matching. An unreadable -b:v becomes 6000000, while an unreadable -maxrate or
// -bufsize becomes 0, which x264_options() leaves out.
EncodeSettings encode_settings(const std::vector<std::string>& encode) {
  EncodeSettings s;
  bool rate = false, max = false, buf = false, g = false, codec = false, preset = false, tune = false, profile = false;
  for (size_t i = 0; i + 1 < encode.size(); ++i) {
    const std::string& k = encode[i];
    const std::string& v = encode[i + 1];
    if ((k == "-c:v" || k == "-codec:v") && !codec) codec = true, s.codec = v;
    else if (k == "-preset" && !preset) preset = true, s.preset = v;
    else if (k == "-tune" && !tune) tune = true, s.tune = v;
    else if ((k == "-profile:v" || k == "-profile") && !profile) profile = true, s.profile = v;
    else if (k == "-b:v" && !rate) rate = true, s.bitrate = rateOf(v) ? rateOf(v) : 6000000;
    else if (k == "-maxrate" && !max) max = true, s.maxrate = rateOf(v);
    else if (k == "-bufsize" && !buf) buf = true, s.bufsize = rateOf(v);
    else if (k == "-g" && !g) {
      g = true;
      const uint64_t n = rateOf(v);
      // 0 stands for no usable value: "250" gives 250, while "100000" and "abc" both give 0.
      s.gop = n > 0 && n < 100000 ? static_cast<uint32_t>(n) : 0;
    }
  }
  return s;
}

// Settings with equal keys count as the same encode. Bitrate, maxrate and bufsize are not part of
// the key, so settings that differ only in those get the same one.
std::string EncodeSettings::share_key() const {
  if (!software()) return "gpu";
  return codec + " preset=" + preset + " tune=" + tune + " profile=" + profile + " g=" + std::to_string(gop);
}

// Starts at the asked preset and adds only faster ones: "medium" gives medium, veryfast,
// superfast, ultrafast, and "superfast" gives superfast, ultrafast. An unknown name starts at
// veryfast, so the first entry is always a name from kPresets.
std::vector<std::string> preset_ladder(const std::string& asked) {
  const std::string first = presetIndex(asked) >= 0 ? asked : "veryfast";
  std::vector<std::string> out{first};
  for (const char* faster : {"veryfast", "superfast", "ultrafast"})
    if (presetIndex(faster) < presetIndex(first)) out.push_back(faster);
  return out;
}

std::string x264_options(const EncodeSettings& s, size_t rung) {
  const auto ladder = preset_ladder(s.preset);
  // A rung past the end stays on the last and fastest preset.
  const std::string& preset = ladder[std::min(rung, ladder.size() - 1)];
  std::string o = "preset=" + preset;
  if (!s.tune.empty()) o += ":tune=" + s.tune;
  if (!s.profile.empty()) o += ":profile=" + s.profile;
  // One reference frame: a repeated picture (repeat_pictures.h) is then all the next picture predicts from.
  o += ":refs=1:forced-idr=1:nal-hrd=none";
  if (s.tune.find("zerolatency") != std::string::npos) o += ":rc-lookahead=0";
  if (s.maxrate) o += ":maxrate=" + std::to_string(s.maxrate);
  if (s.bufsize) o += ":bufsize=" + std::to_string(s.bufsize);
  // Smart weighted prediction keeps a second reference frame, so every rung predicts the simple way.
  X264Preset asked = kPresets[presetIndex(ladder[0])];
  if (s.tune.find("fastdecode") != std::string::npos) asked.cabac = false, asked.weightp = 0;
  o.append(":coder=").append(asked.cabac ? "1" : "0");
  o.append(":8x8dct=").append(asked.dct8 ? "1" : "0");
  // Medium and slower presets have 2 in the table, which becomes 1 here.
  o.append(":weightp=").append(asked.weightp ? "1" : "0");
  return o;
}

H264Encoder::~H264Encoder() { media::shim_encoder_free(enc_); }

sys::Result<std::unique_ptr<H264Encoder>> H264Encoder::make(uint32_t in_w, uint32_t in_h, uint32_t enc_w,
                                                            uint32_t enc_h, uint32_t fps_num, uint32_t fps_den,
                                                            uint64_t bitrate) {
  return open(encoder_candidates(std::getenv("TAVONEL_ENGINE_ENCODER")), in_w, in_h, enc_w, enc_h, fps_num, fps_den,
              bitrate);
}

sys::Result<std::unique_ptr<H264Encoder>> H264Encoder::make_x264(uint32_t in_w, uint32_t in_h, uint32_t enc_w,
                                                                 uint32_t enc_h, uint32_t fps_num, uint32_t fps_den,
                                                                 uint64_t bitrate, const std::string& options) {
  // The candidate only borrows the text of `options`, which lives until open() returns.
  return open({EncoderCandidate{"libx264", options.c_str()}}, in_w, in_h, enc_w, enc_h, fps_num, fps_den, bitrate);
}

sys::Result<std::unique_ptr<H264Encoder>> H264Encoder::open(const std::vector<EncoderCandidate>& candidates,
                                                            uint32_t in_w, uint32_t in_h, uint32_t enc_w,
                                                            uint32_t enc_h, uint32_t fps_num, uint32_t fps_den,
                                                            uint64_t bitrate) {
  using R = sys::Result<std::unique_ptr<H264Encoder>>;
  // NV12 stores one chroma sample for each 2 x 2 block of pixels, so both sides have to be even.
  auto ok = [](uint32_t v) { return v >= 16 && v % 2 == 0; };
  if (!ok(in_w) || !ok(in_h) || !ok(enc_w) || !ok(enc_h) || fps_num == 0 || fps_den == 0)
    return R::fail("the encoder requires even dimensions >= 16 and a valid frame rate");
  if (fps_num > INT_MAX || fps_den > INT_MAX) return R::fail("the encoder requires even dimensions >= 16 and a valid frame rate");
  // The shim takes a signed rate, so a larger value is capped instead of turning negative.
  const int64_t rate = static_cast<int64_t>(std::min<uint64_t>(bitrate, INT64_MAX));
  std::string failures;
  for (const auto& c : candidates) {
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
    // Each candidate's error is kept, so when none opens the message names them all, in the form
    // "h264_amf: ...; h264_nvenc: ...".
    failures += std::string(c.name) + ": " + err;
  }
  return R::fail("open a GPU encoder: " + failures);
}

// `sent` is the result of the send call just made, and `what` the text put before its error.
// Receiving goes on until the encoder asks for more input, the only good end here; an
// end-of-stream answer would count as a failure, so this must not be used after the end has been
// sent.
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
    // NV12 is a full-size Y plane followed by a half-height plane of UV pairs: 1920 x 1080 takes
    // 2073600 + 1036800 = 3110400 bytes.
    nv12_.resize(size_t(enc_w_) * enc_h_ * 3 / 2);
    const raster::Plane src{const_cast<uint8_t*>(rgba.data()), in_w_ * 4, in_w_, in_h_, raster::Format::RGBA8};
    const raster::Plane y{nv12_.data(), enc_w_, enc_w_, enc_h_, raster::Format::R8};
    const raster::Plane uv{nv12_.data() + size_t(enc_w_) * enc_h_, enc_w_, enc_w_ / 2, enc_h_ / 2, raster::Format::RG8};
    // When the conversion declines, the picture falls through to the shim's own RGBA path below.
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

// Tells the format by size alone: a picture of the RGBA size is taken as RGBA, anything else as
// NV12 at the encode size. It makes no check of its own, so the caller must have matched the size
// first, as encode() does.
int H264Encoder::send(const std::vector<uint8_t>& picture, bool key) {
  const size_t rgba = size_t(in_w_) * in_h_ * 4, nv12 = size_t(enc_w_) * enc_h_ * 3 / 2;
  if (picture.size() == rgba) {
    if (in_w_ == enc_w_ && in_h_ == enc_h_) {
      nv12_.resize(nv12);
      const raster::Plane src{const_cast<uint8_t*>(picture.data()), in_w_ * 4, in_w_, in_h_, raster::Format::RGBA8};
      const raster::Plane y{nv12_.data(), enc_w_, enc_w_, enc_h_, raster::Format::R8};
      const raster::Plane uv{nv12_.data() + size_t(enc_w_) * enc_h_, enc_w_, enc_w_ / 2, enc_h_ / 2, raster::Format::RG8};
      if (convert::convert_rows(src, y, uv, enc_w_, enc_h_, 0, enc_h_)) return media::shim_encoder_send_nv12(enc_, nv12_.data(), key);
    }
    return media::shim_encoder_send_rgba(enc_, picture.data(), in_w_, in_h_, key);
  }
  return media::shim_encoder_send_nv12(enc_, picture.data(), key);
}

sys::Result<std::vector<H264Encoder::Packet>> H264Encoder::collect_packets(int sent) {
  using R = sys::Result<std::vector<Packet>>;
  if (sent < 0) return R::fail("submit encoder surface: " + media::shim_error_text(sent));
  std::vector<Packet> out;
  for (;;) {
    Packet p;
    const int r = media::shim_encoder_receive(enc_, p.bytes);
    // Both answers end the loop well: "again" after an ordinary picture, "end" when drain() has
    // closed the input.
    if (r == media::shim_encoder_again() || r == media::shim_encoder_end()) return R::ok(std::move(out));
    if (r == 0) return R::fail("encoder returned an empty packet");
    if (r < 0) return R::fail("receive H.264 packet: " + media::shim_error_text(r) + " (" + std::to_string(r) + ")");
    // No B-frames: pictures come back in the order they went in.
    if (!slots_.empty()) {
      // The oldest waiting slot belongs to the next packet. With 10, 11 and 12 queued, the first
      // packet out gets 10, even if it appears only after the third picture went in.
      p.slot = slots_.front();
      slots_.pop_front();
    } else {
      // With no slot waiting, packets are numbered on from the one before in this batch, or from
      // 0.
      p.slot = out.empty() ? 0 : out.back().slot + 1;
    }
    out.push_back(std::move(p));
  }
}

sys::Result<std::vector<H264Encoder::Packet>> H264Encoder::encode(const std::vector<uint8_t>& picture, uint64_t slot,
                                                                  bool key) {
  using R = sys::Result<std::vector<Packet>>;
  const size_t rgba = size_t(in_w_) * in_h_ * 4, nv12 = size_t(enc_w_) * enc_h_ * 3 / 2;
  if (picture.size() != rgba && picture.size() != nv12)
    return R::fail("expected " + std::to_string(rgba) + " RGBA bytes, got " + std::to_string(picture.size()));
  const int sent = send(picture, key);
  // Queued before collecting, because the packet for this very picture may come out at once. A
  // refused picture queues nothing, which would otherwise shift every later packet to the wrong
  // slot.
  if (sent >= 0) slots_.push_back(slot);
  return collect_packets(sent);
}

sys::Result<std::vector<H264Encoder::Packet>> H264Encoder::drain() {
  using R = sys::Result<std::vector<Packet>>;
  const int r = media::shim_encoder_send_end(enc_);
  if (r < 0) return R::fail("flush encoder: " + media::shim_error_text(r));
  // The 0 passes as a successful send, so this goes straight to receiving what the encoder still
  // holds.
  return collect_packets(0);
}

sys::Result<std::vector<uint8_t>> H264Encoder::flush() {
  using R = sys::Result<std::vector<uint8_t>>;
  int r = media::shim_encoder_send_end(enc_);
  if (r < 0) return R::fail("flush encoder: " + media::shim_error_text(r));
  std::vector<uint8_t> out;
  for (;;) {
    r = media::shim_encoder_receive(enc_, out);
    // Once the input is closed, only "end" is a good finish; a request for more input here is an
    // error, unlike in collect().
    if (r == media::shim_encoder_end()) return R::ok(std::move(out));
    if (r == 0) return R::fail("encoder returned an empty packet during flush");
    if (r == media::shim_encoder_again()) return R::fail("encoder needs more input after flush");
    if (r < 0) return R::fail("flush H.264 packets: " + media::shim_error_text(r) + " (" + std::to_string(r) + ")");
  }
}

std::pair<uint32_t, uint32_t> fit_1080(uint32_t w, uint32_t h) {
  // The smaller ratio makes both sides fit: 3840 x 2160 gives 0.5 and 1920 x 1080, while 1080 x
  // 1920 gives 0.5625 and 606 x 1080. For a small picture the ratio is above 1, so callers test
  // for a large one first.
  const double s = std::min(1080.0 / h, 1920.0 / w);
  auto fit = [s](uint32_t v) {
    double d = std::clamp(std::floor(v * s), 0.0, 4294967295.0);
    auto r = static_cast<uint32_t>(d) & ~1u;
    // The value is already even, so this raises everything below 16 to the smallest size open()
    // accepts: 3840 x 16 becomes 1920 x 16, not 1920 x 8.
    return r < 17 ? 16u : r;
  };
  return {fit(w), fit(h)};
}

sys::Result<std::unique_ptr<H264Encoder>> open_encoder(uint32_t w, uint32_t h, uint32_t fps_num, uint32_t fps_den,
                                                       uint64_t bitrate) {
  auto first = H264Encoder::make(w, h, w, h, fps_num, fps_den, bitrate);
  // A size already within 1920 x 1080 gets no second try, as shrinking is the only thing that
  // would differ.
  if (first || (w <= 1920 && h <= 1080)) return first;
  auto [fw, fh] = fit_1080(w, h);
  // The input size stays w x h, so callers go on handing in full-size RGBA, which is scaled on its
  // way to the encoder.
  auto second = H264Encoder::make(w, h, fw, fh, fps_num, fps_den, bitrate);
  if (second) return second;
  return sys::Result<std::unique_ptr<H264Encoder>>::fail(first.error + "; at " + std::to_string(fw) + "x" +
                                                         std::to_string(fh) + ": " + second.error);
}

}  // namespace engine::output
