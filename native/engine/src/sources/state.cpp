// The shared records of a source and the pure rules its readers follow: the frame queue's take of due
// pictures, the sound clock, the frame clock, the choice of reader and the ffmpeg command line.
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "sources/sources.h"

namespace engine::sources {

namespace {

sys::Instant plus_seconds(sys::Instant t, double s) {
  return t + std::chrono::duration_cast<sys::Nanos>(std::chrono::duration<double>(s));
}

std::optional<double> read_number(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  double d = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (ec != std::errc() || ptr != v.data() + v.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

void FrameQueue::advance(SourcePicture& pic, sys::Instant deadline) {
  size_t due = 0;
  while (due < frames.size() && frames[due].due <= deadline) ++due;
  if (due == 0 && dropped == 0) return;
  std::lock_guard lk(pic.mu);
  pic.count += dropped;
  dropped = 0;
  for (size_t i = 0; i < due; ++i) {
    QueuedFrame f = std::move(frames.front());
    frames.pop_front();
    ++pic.count;
    if (i + 1 < due) {
      spare.push_back(std::move(f.bytes));
      continue;
    }
    pic.width = f.width;
    pic.height = f.height;
    std::swap(pic.bytes, f.bytes);
    if (!f.bytes.empty()) spare.push_back(std::move(f.bytes));
  }
}

void SourceSound::append(const float* interleaved, size_t frames) {
  samples.insert(samples.end(), interleaved, interleaved + frames * 2);
  total_frames += frames;
  if (samples.size() > kSoundKeepFloats) samples.erase(samples.begin(), samples.end() - kSoundKeepFloats);
}

std::optional<uint64_t> SourceSound::frame_at(sys::Instant x) {
  if (!clock_start || marks.empty()) return std::nullopt;
  uint64_t total = total_frames;
  uint64_t held = samples.size() / 2;
  uint64_t oldest = total >= held ? total - held : 0;
  while (marks.size() >= 2 && marks[1].position <= oldest) marks.pop_front();
  if (offsets.empty()) return std::min(oldest, total);
  uint64_t r = oldest;
  for (size_t i = 0; i < marks.size(); ++i) {
    const SoundMark& m = marks[i];
    auto off = offsets.find(m.pass);
    if (off == offsets.end()) return std::min(r, total);
    sys::Instant at = plus_seconds(*clock_start, m.stream_time + off->second);
    if (x < at) return std::min(i == 0 ? m.position : r, total);
    double into = std::chrono::duration<double>(x - at).count() * 48000.0;
    r = m.position + static_cast<uint64_t>(std::floor(into));
  }
  return std::min(r, total);
}

std::optional<sys::Instant> SourceSound::instant_of(uint64_t p) const {
  if (!clock_start) return std::nullopt;
  const SoundMark* found = nullptr;
  for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
    if (it->position <= p) {
      found = &*it;
      break;
    }
  }
  if (!found) return std::nullopt;
  auto off = offsets.find(found->pass);
  if (off == offsets.end()) return std::nullopt;
  double s = static_cast<double>(p - found->position) / 48000.0 + found->stream_time + off->second;
  return plus_seconds(*clock_start, s);
}

double FrameClock::arrive(double q) {
  if (n == 0) {
    n = 1;
    m = q;
  } else {
    double d = q - l;
    if (d > 0.25 * k && d < 2 * k) k += (d - k) * (n < 30 ? 0.2 : 0.02);
    if (n < UINT64_MAX) ++n;
    double p = m + k;
    double r = q - p;
    m = std::fabs(r) > 3 * k ? q : p + 0.05 * r;
  }
  l = q;
  return std::max(k + m, 0.0);
}

ReaderEnv reader_env() {
  ReaderEnv env;
  if (const char* v = std::getenv("TAVONEL_ENGINE_GPU_DECODE")) env.gpu_decode = v;
  if (const char* v = std::getenv("TAVONEL_ENGINE_LIVE_DECODE")) env.live_decode = v;
  return env;
}

std::optional<GpuDecodeRequest> plan_gpu_decode(const SourceParams& p, const ReaderEnv& env) {
  if (env.gpu_decode && *env.gpu_decode == "0") return std::nullopt;
  if (p.alpha || p.audio_only) return std::nullopt;
  const auto& a = p.input;
  size_t iat = a.size();
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "-i") {
      iat = i;
      break;
    }
  }
  if (iat + 1 >= a.size()) return std::nullopt;
  GpuDecodeRequest r;
  r.input = a[iat + 1];
  if (std::find(a.begin(), a.end(), "-re") != a.end()) {
    // Local files come as "file:" and the absolute path.
    std::string path = r.input.rfind("file:", 0) == 0 ? r.input.substr(5) : r.input;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    auto value_of = [&](std::string_view opt) -> std::optional<std::string> {
      for (size_t i = 0; i < a.size(); ++i)
        if (a[i] == opt) return i + 1 < a.size() ? std::optional<std::string>(a[i + 1]) : std::nullopt;
      return std::nullopt;
    };
    if (auto v = value_of("-itsscale")) {
      auto d = read_number(*v);
      if (d && *d > 0) r.speed = std::clamp(1.0 / *d, 0.05, 1.0);
    }
    if (auto v = value_of("-ss")) r.start = read_number(*v).value_or(0);
    r.loop = value_of("-stream_loop").has_value();
    return r;
  }
  r.live = true;
  static const char* const kSkipped[] = {"-f",     "-i",       "-re",          "-ss",
                                         "-flags", "-hwaccel", "-itsscale",    "-stream_loop",
                                         "-thread_queue_size"};
  for (size_t i = 0; i < iat;) {
    const std::string& opt = a[i];
    if (!opt.empty() && opt[0] == '-' && i + 1 < iat) {
      bool skip = std::find(std::begin(kSkipped), std::end(kSkipped), opt) != std::end(kSkipped);
      if (!skip) r.options.emplace_back(opt.substr(1), a[i + 1]);
      i += 2;
    } else {
      ++i;
    }
  }
  for (size_t i = 0; i + 1 < iat; ++i) {
    if (a[i] == "-f") {
      r.format = a[i + 1];
      break;
    }
  }
  if (env.live_decode && *env.live_decode == "0") return std::nullopt;
  return r;
}

std::vector<std::string> ffmpeg_args(const SourceParams& p, bool drop_hwaccel, const std::string& sound_url) {
  std::vector<std::string> v{"-hide_banner", "-loglevel", "info", "-nostdin"};
  bool dropped = !drop_hwaccel;
  for (size_t i = 0; i < p.input.size(); ++i) {
    if (!dropped && p.input[i] == "-hwaccel") {
      dropped = true;
      ++i;  // and its value, when there is one
      continue;
    }
    v.push_back(p.input[i]);
  }
  if (p.audio_only) {
    uint32_t w = std::clamp<uint32_t>(p.max_width, 320, 1280);
    uint32_t h = std::clamp<uint32_t>(p.max_height, 180, 720);
    v.insert(v.end(), {"-filter_complex",
                       "[0:a:0]showwaves=s=" + std::to_string(w) + "x" + std::to_string(h) +
                           ":mode=cline:rate=30:colors=0x14b8a6,format=nv12[wave]",
                       "-map", "[wave]", "-an", "-f", "rawvideo", "pipe:1"});
  } else {
    std::string scale = "scale=w='min(" + std::to_string(p.max_width) + ",iw)':h='min(" +
                        std::to_string(p.max_height) + ",ih)':force_original_aspect_ratio=decrease:force_divisible_by=2";
    scale += p.alpha ? ",format=rgba" : ":out_color_matrix=bt709:out_range=tv,format=nv12";
    v.insert(v.end(), {"-map", "0:v:0", "-an", "-vf", scale, "-f", "rawvideo", "pipe:1"});
  }
  if (!sound_url.empty())
    v.insert(v.end(), {"-map", "0:a:0", "-vn", "-f", "f32le", "-ar", "48000", "-ac", "2", sound_url});
  return v;
}

namespace {

std::optional<uint32_t> read_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(n);
}

std::optional<double> read_duration(std::string_view rest) {
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
  rest = rest.substr(0, rest.find(','));
  size_t c1 = rest.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  size_t c2 = rest.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return std::nullopt;
  size_t c3 = rest.find(':', c2 + 1);
  auto h = read_number(rest.substr(0, c1));
  auto m = read_number(rest.substr(c1 + 1, c2 - c1 - 1));
  auto s = read_number(rest.substr(c2 + 1, c3 == std::string_view::npos ? std::string_view::npos : c3 - c2 - 1));
  if (!h || !m || !s) return std::nullopt;
  return *h * 3600 + *m * 60 + *s;
}

}  // namespace

LogStep scan_log_line(LogScan& s, const std::string& line) {
  LogStep step;
  if (s.duration == 0 && line.rfind("Duration:", 0) == 0) {
    auto d = read_duration(std::string_view(line).substr(9));
    if (d && *d > 0) s.duration = *d;
  }
  // ffmpeg describes its inputs first; a raw-video input (a capture pipe) has a "Video: rawvideo"
  // line of its own, whose size is not the size of the scaled pictures we read.
  if (line.rfind("Output #", 0) == 0) s.in_output = true;
  if (!s.sent && s.in_output && line.find("Video: rawvideo") != std::string::npos) {
    size_t i = 0;
    while (i < line.size() && !step.info) {
      size_t j = line.find_first_of(", ", i);
      if (j == std::string::npos) j = line.size();
      std::string_view word(line.data() + i, j - i);
      size_t x = word.find('x');
      if (x != std::string_view::npos) {
        auto w = read_u32(word.substr(0, x));
        auto h = read_u32(word.substr(x + 1));
        if (w && h) step.info = StreamInfo{*w, *h, s.duration};
      }
      i = j + 1;
    }
    if (step.info) s.sent = true;
  }
  step.forward = line.find("rror") != std::string::npos || line.find("arning") != std::string::npos;
  s.recent.push_back(line);
  if (s.recent.size() > 8) s.recent.pop_front();
  return step;
}

std::string log_summary(const LogScan& s) {
  std::string out = "source failed to open: ";
  for (size_t i = 0; i < s.recent.size(); ++i) {
    if (i) out += " | ";
    out += s.recent[i];
  }
  return out;
}

void picture_to_cell(const uint8_t* src, uint32_t sw, uint32_t sh, bool rgba, uint8_t* dst, uint32_t w, uint32_t h) {
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    dst[i * 4 + 0] = dst[i * 4 + 1] = dst[i * 4 + 2] = 0;
    dst[i * 4 + 3] = 255;
  }
  if (sw == 0 || sh == 0 || w == 0 || h == 0) return;
  double scale = std::min(static_cast<double>(w) / sw, static_cast<double>(h) / sh);
  uint32_t cw = std::clamp<uint32_t>(static_cast<uint32_t>(std::lround(sw * scale)), 1, w);
  uint32_t ch = std::clamp<uint32_t>(static_cast<uint32_t>(std::lround(sh * scale)), 1, h);
  uint32_t x0 = (w - cw) / 2, y0 = (h - ch) / 2;
  const uint8_t* uv = src + static_cast<size_t>(sw) * sh;
  auto clamp8 = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  for (uint32_t y = 0; y < ch; ++y) {
    uint32_t sy = static_cast<uint32_t>(static_cast<uint64_t>(y) * sh / ch);
    uint8_t* row = dst + (static_cast<size_t>(y0 + y) * w + x0) * 4;
    for (uint32_t x = 0; x < cw; ++x) {
      uint32_t sx = static_cast<uint32_t>(static_cast<uint64_t>(x) * sw / cw);
      uint8_t* o = row + x * 4;
      if (rgba) {
        std::memcpy(o, src + (static_cast<size_t>(sy) * sw + sx) * 4, 4);
        continue;
      }
      // BT.709 limited range to full-range RGB, in 16.16 fixed point.
      int yy = (src[static_cast<size_t>(sy) * sw + sx] - 16) * 76309;
      const uint8_t* c = uv + static_cast<size_t>(sy / 2) * sw + (sx & ~1u);
      int u = c[0] - 128, v = c[1] - 128;
      o[0] = clamp8((yy + 117489 * v + 32768) >> 16);
      o[1] = clamp8((yy - 13975 * u - 34925 * v + 32768) >> 16);
      o[2] = clamp8((yy + 138438 * u + 32768) >> 16);
      o[3] = 255;
    }
  }
}

}  // namespace engine::sources
