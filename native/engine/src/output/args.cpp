#include "output/args.h"

#include <algorithm>

#include "protocol/mask.h"

namespace engine::output {

std::vector<std::string> build_args(const ArgsInput& in) {
  std::vector<std::string> a{"-y", "-hide_banner", "-loglevel", "info", "-stats_period", "2"};
  if (in.direct) {
    a.insert(a.end(), {"-analyzeduration", "1000000", "-f", "mpegts", "-i", "pipe:0"});
  } else {
    // Uncompressed pictures, each with its time (raw_mkv.h): the container says their size, pixels and rate.
    a.insert(a.end(), {"-f", "matroska", "-i", "pipe:0"});
  }
  if (in.no_audio) {
    a.insert(a.end(), {"-map", "0:v:0"});
  } else if (!in.audio_input) {
    a.insert(a.end(), {"-f", "f32le", "-ar", std::to_string(in.audio_rate), "-ac", std::to_string(in.audio_channels),
                       "-i", in.sound_pipe, "-map", "0:v:0", "-map", "1:a:0"});
  } else {
    a.insert(a.end(), {"-f", "f32le", "-ar", "48000", "-ac", "2", "-i", *in.audio_input, "-map", "0:v:0", "-map",
                       "1:a:0"});
  }
  if (in.direct) {
    a.insert(a.end(), {"-c:v", "copy"});
    const auto& e = in.encode;
    std::vector<std::string> bsf, tail;
    if (e.size() >= 2) {
      for (size_t i = 0; i + 1 < e.size();) {
        const std::string& item = e[i];
        if (item == "-c:a") {
          tail.assign(e.begin() + static_cast<long>(i), e.end());
          break;
        }
        if (item == "-bsf:v") {
          bsf.push_back(e[i + 1]);
          i += 2;
        } else if (item == "-color_trc" || item == "-colorspace" || item == "-color_range" ||
                   item == "-color_primaries") {
          a.push_back(item);
          a.push_back(e[i + 1]);
          i += 2;
        } else {
          i += 1;
        }
      }
    }
    if (!bsf.empty()) {
      std::string joined;
      for (size_t i = 0; i < bsf.size(); ++i) joined += (i ? "," : "") + bsf[i];
      a.insert(a.end(), {"-bsf:v", joined});
    }
    for (size_t i = 0; i + 1 < in.output.size(); ++i) {
      if (in.output[i] == "-f" && (in.output[i + 1] == "flv" || in.output[i + 1] == "tee")) {
        a.insert(a.end(), {"-tag:v", "7"});
        break;
      }
    }
    a.insert(a.end(), tail.begin(), tail.end());
  } else {
    // A picture is encoded once however long it is shown: a muxer that keeps a constant rate would have
    // ffmpeg encode it again for every slot the engine left to it.
    a.insert(a.end(), {"-fps_mode", "vfr"});
    if (!in.gpu_conv) a.insert(a.end(), {"-vf", "scale=out_color_matrix=bt709:out_range=tv,format=" + in.out_pix_fmt});
    a.insert(a.end(), in.encode.begin(), in.encode.end());
  }
  a.insert(a.end(), in.output.begin(), in.output.end());
  return a;
}

SourceRoute source_route(const std::optional<std::string>& source) {
  if (!source) return {"main", 0};
  if (*source == "@program") return {"main", 1};
  if (*source == "@portrait") return {"portrait", 2};
  if (*source == "@clean") return {"clean", 3};
  return {"main", std::nullopt};
}

bool names_gpu_h264(const std::vector<std::string>& encode) {
  for (size_t i = 0; i + 1 < encode.size(); ++i) {
    if (encode[i] != "-c:v" && encode[i] != "-codec:v") continue;
    const std::string& c = encode[i + 1];
    return c == "h264_amf" || c == "h264_nvenc" || c == "h264_qsv" || c == "h264_mf";
  }
  return false;
}

bool names_software_h264(const std::vector<std::string>& encode) {
  for (size_t i = 0; i + 1 < encode.size(); ++i)
    if (encode[i] == "-c:v" || encode[i] == "-codec:v") return encode[i + 1] == "libx264";
  return false;
}

uint64_t frame_offset_ns(uint64_t o, uint32_t fps_num, uint32_t fps_den) {
  if (fps_num == 0) return 0;
  unsigned __int128 t = static_cast<unsigned __int128>(o) * fps_den * 1000000000u / fps_num;
  return t > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(t);
}

uint64_t delay_frames(uint32_t fps_num, uint32_t fps_den, uint32_t delay_ms) {
  if (fps_den == 0) return 0;
  return static_cast<uint64_t>(fps_num) * delay_ms / fps_den / 1000;
}

uint64_t sound_frames(uint64_t elapsed_us, uint32_t rate) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(elapsed_us) * rate / 1000000u);
}

std::array<float, 4> fit_rect(uint32_t sw, uint32_t sh, uint32_t W, uint32_t H) {
  if (sw == 0 || sh == 0 || W == 0 || H == 0) return {0, 0, 1, 1};
  float s = std::min(static_cast<float>(W) / static_cast<float>(sw), static_cast<float>(H) / static_cast<float>(sh));
  float w = static_cast<float>(sw) * s / static_cast<float>(W);
  float h = static_cast<float>(sh) * s / static_cast<float>(H);
  return {(1 - w) / 2, (1 - h) / 2, w, h};
}

SoundLineUp sound_line_up(uint64_t elapsed_us, uint32_t wc, uint32_t rate, uint32_t capacity) {
  SoundLineUp u;
  u.due = sound_frames(elapsed_us, rate);
  // Frames before the writer's first are not in the ring: a read from before it would take whatever the
  // writer has put at those places since.
  u.lead = std::min<uint64_t>({u.due, static_cast<uint64_t>(capacity) * 3 / 4, wc});
  u.read_pos = wc - static_cast<uint32_t>(u.lead);
  u.silence = u.due - u.lead;
  return u;
}

SoundFeed::SoundFeed(uint32_t rate, uint32_t capacity, uint64_t tolerance, bool waiting)
    : rate_(rate), capacity_(capacity), tolerance_(tolerance), stalled_(waiting) {}

SoundStep SoundFeed::step(uint32_t read_pos, uint32_t wc, uint64_t written, uint64_t due) {
  SoundStep s;
  s.read_pos = read_pos;
  uint64_t avail = static_cast<uint32_t>(wc - read_pos);
  if (avail > capacity_) {  // the writer has lapped us: what was unread is gone
    s.read_pos = wc - capacity_ / 2;
    avail = capacity_ / 2;
  }
  moved_ = moved_ || avail > 0;
  auto skip = [&] {
    const uint64_t drop = std::min(skip_, avail);
    s.read_pos += static_cast<uint32_t>(drop);
    avail -= drop;
    skip_ -= drop;
  };
  skip();
  const int64_t lands = static_cast<int64_t>(written + avail) - static_cast<int64_t>(skip_ + due);
  const int64_t tolerance = static_cast<int64_t>(tolerance_);
  // Puts the newest frame `off` frames from where it lands now.
  auto move = [&](int64_t off) {
    if (off > tolerance) {
      skip_ += static_cast<uint64_t>(off);
      skip();
    } else if (off < -tolerance) {
      s.gap = static_cast<uint64_t>(-off);
    }
    latest_ = INT64_MIN;
    moved_ = false;
    from_ = due;
  };
  if (stalled_ && avail > 0) {
    // A writer back after a stall that silence covered: its newest frame is now, as at a line-up. The
    // frames it wrote late for the stall are skipped; if it left the stall out, silence goes before.
    stalled_ = false;
    move(lands);
  } else {
    latest_ = std::max(latest_, lands);
    if (!from_) from_ = due;
    if (due >= *from_ + rate_ / 2) move(moved_ || latest_ > 0 ? latest_ : 0);
  }
  s.read = avail;
  written += s.gap + avail;
  if (due > written + rate_ / 10) {
    s.silence = due - written;
    stalled_ = true;
  }
  return s;
}

SecretMask::SecretMask(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    std::string m = protocol::mask_secrets(a);
    if (m == a) continue;
    // The masked text differs from the original in one middle stretch; that stretch holds the secrets.
    size_t pre = 0;
    while (pre < a.size() && pre < m.size() && a[pre] == m[pre]) ++pre;
    size_t suf = 0;
    while (suf < a.size() - pre && suf < m.size() - pre && a[a.size() - 1 - suf] == m[m.size() - 1 - suf]) ++suf;
    std::string secret = a.substr(pre, a.size() - pre - suf);
    if (secret.size() >= 3) secrets_.push_back(secret);
  }
  // Longest first, so a secret that contains another is replaced whole.
  std::sort(secrets_.begin(), secrets_.end(), [](const auto& x, const auto& y) { return x.size() > y.size(); });
}

std::string SecretMask::operator()(std::string_view text) const {
  std::string out = protocol::mask_secrets(text);
  for (const auto& s : secrets_) {
    for (size_t at = out.find(s); at != std::string::npos; at = out.find(s, at + 3)) out.replace(at, s.size(), "***");
  }
  return out;
}

std::vector<std::string> SecretMask::all(const std::vector<std::string>& args) const {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const auto& a : args) out.push_back((*this)(a));
  return out;
}

std::string pipe_name_part(std::string_view id) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : id) {
    if (out.size() >= 48) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace engine::output
