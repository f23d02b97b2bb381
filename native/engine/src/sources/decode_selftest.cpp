/*
 * Opens each named file as a looping source, watches the sources from one polling loop for the run
 * time, then judges and closes them. The loop takes events from a channel shared by the sources
 * and matches them to files by source id, then reads the counter and id codes out of each newly
 * published picture. The verdict compares how fast the counter moved with the rate expected from
 * the file's name. The report is printed and flushed before any source is closed, since closing
 * runs under a watchdog that may end the process.
 */
#include "sources/decode_selftest.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "core/events.h"
#include "raster/device.h"
#include "raster/gpu_lock.h"
#include "sources/sources.h"
#include "sys/channel.h"

namespace engine::sources {

namespace {

using Clock = std::chrono::steady_clock;

struct TestFile {
  std::string name;
  std::optional<Source> source;
  // None when the name gives no id; wrong_ids then stays 0 and the id cannot fail the file.
  std::optional<uint32_t> expected_id;
  double expected_rate = 25;
  // Seconds since polling began, with the picture counter read at that moment.
  std::vector<std::pair<double, uint32_t>> samples;
  std::map<uint32_t, uint64_t> ids;
  uint64_t wrong_ids = 0;
  uint64_t published = 0;
  // The picture count at the last look. A source whose count has not moved is skipped, so one
  // picture is not sampled twice.
  uint64_t last_count = 0;
  uint32_t width = 0, height = 0;
  // The form of the last picture seen, not the decoder behind it: "gpu" for a texture, "cli" for
  // plain bytes, which the engine's own decoder also publishes for software pictures.
  const char* path = "-";
  // Set when sound is first seen. The rate is measured from there, so neither the start-up delay
  // nor the sound already delivered by then counts.
  std::optional<Clock::time_point> sound_base;
  uint64_t sound_base_frames = 0;
  double sound_elapsed = 0;
  uint64_t sound_frames = 0;
  std::vector<std::string> log_lines;
  std::optional<std::string> end_reason;
};

std::string base_name(const std::string& path) {
  size_t s = path.find_last_of('/');
  return s == std::string::npos ? path : path.substr(s + 1);
}

// The string value of `key` in an event's JSON line, or none (our own writer's output, no nesting).
std::optional<std::string> field(const std::string& line, const std::string& key) {
  // The key must be followed directly by a colon and an opening quote, so a number value or a
  // spaced-out line gives none.
  std::string k = "\"" + key + "\":\"";
  size_t at = line.find(k);
  if (at == std::string::npos) return std::nullopt;
  std::string out;
  for (size_t i = at + k.size(); i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') return out;
    if (c == '\\' && i + 1 < line.size()) {
      char n = line[++i];
      // Newline and tab escapes are decoded; for others only the backslash goes, so an escaped
      // quote does not end the value.
      out += n == 'n' ? '\n' : n == 't' ? '\t' : n;
      continue;
    }
    out += c;
  }
  return std::nullopt;
}

// Runs detached, so it shares ownership of the flag, which must outlive the closing loop's own
// pointer.
void close_watchdog(std::string name, std::shared_ptr<std::atomic<bool>> done) {
  std::this_thread::sleep_for(std::chrono::seconds(5));
  if (!done->load()) {
    std::fprintf(stderr, "HANG closing %s\n", name.c_str());
    std::fflush(stderr);
    // Leaves at once without running destructors, which could wait on the same stuck source.
    _exit(99);
  }
}

// Copies the luma plane of a texture picture into a compact buffer (the high byte of 10-bit samples).
bool luma_of(const raster::TexturePtr& t, std::vector<uint8_t>& out) {
  ENGINE_GPU_GUARD();
  raster::Plane y = t->plane(0);
  bool ten = t->desc.format == raster::Format::P010;
  out.resize(static_cast<size_t>(y.width) * y.height);
  for (uint32_t r = 0; r < y.height; ++r) {
    // Rows are copied one by one because the pitch can be larger than the width.
    const uint8_t* s = y.data + static_cast<size_t>(r) * y.pitch;
    uint8_t* d = out.data() + static_cast<size_t>(r) * y.width;
    if (!ten) std::memcpy(d, s, y.width);
    else
      for (uint32_t x = 0; x < y.width; ++x) d[x] = s[2 * x + 1];
  }
  return true;
}

}  // namespace

double selftest_expected_rate(std::string_view name) {
  // Indexed by file id less one: id 2 gives 24000/1001. Markers in the name, checked first, win
  // over the table.
  static const double kTable[32] = {30, 24000.0 / 1001, 24000.0 / 1001, 25, 25, 30, 30, 25, 30, 30, 30,
                                    30, 25, 25, 25, 25, 30, 25, 30, 60, 30, 30, 25, 25, 25, 30, 25, 30,
                                    25, 25, 30, 30};
  if (name.find("23976") != std::string_view::npos) return 24000.0 / 1001;
  if (name.find("p60") != std::string_view::npos) return 60;
  if (name.find("1080i") != std::string_view::npos) return 25;
  if (auto n = selftest_expected_id(name); n && *n >= 1 && *n <= 32) return kTable[*n - 1];
  return 25;
}

std::optional<uint32_t> selftest_expected_id(std::string_view name) {
  if (name.size() < 2) return std::nullopt;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (digit(name[0]) && digit(name[1])) return static_cast<uint32_t>((name[0] - '0') * 10 + (name[1] - '0'));
  if (name[0] == '+' && digit(name[1])) return static_cast<uint32_t>(name[1] - '0');
  return std::nullopt;
}

uint32_t selftest_read_code(const uint8_t* luma, uint32_t width, uint32_t height, double fraction, int bits) {
  if (width == 0 || height == 0) return 0;
  uint32_t row = std::min<uint32_t>(height - 1, static_cast<uint32_t>(std::floor(height * fraction)));
  uint32_t v = 0;
  for (int k = 0; k < bits; ++k) {
    // Samples the middle of each block, away from edges blurred by scaling or compression: at
    // width 1920 with 16 bits, block 0 is read at column 60 and block 1 at 180. The leftmost block
    // is the lowest bit.
    uint32_t col = std::min<uint32_t>(width - 1, static_cast<uint32_t>(std::floor(width * (k + 0.5) / bits)));
    if (luma[static_cast<size_t>(row) * width + col] > 125) v |= 1u << k;
  }
  return v;
}

int decode_selftest_run(const std::vector<std::string>& args) {
  double run_time = 10;
  if (!args.empty()) {
    // An unreadable or negative time leaves 10 seconds, but the first argument is still consumed
    // and not taken as a file.
    if (auto v = read_number(args[0]); v && *v >= 0) run_time = *v;
  }
  std::string ffmpeg = "ffmpeg";
  if (const char* f = std::getenv("TAVONEL_FFMPEG"); f && *f) ffmpeg = f;
  const char* on_air = std::getenv("TAVONEL_SELFTEST_ON_AIR");
  const bool one_on_air = on_air && std::string_view(on_air) == "1";

  auto [tx, rx] = sys::makeChannel<Event>();
  EventSender events = tx;
  std::vector<TestFile> files;
  for (size_t i = 1; i < args.size(); ++i) {
    TestFile f;
    f.name = base_name(args[i]);
    f.expected_id = selftest_expected_id(f.name);
    f.expected_rate = selftest_expected_rate(f.name);
    SourceParams p;
    p.id = "s" + std::to_string(i - 1);
    p.ffmpeg = ffmpeg;
    // With "-re" plan_engine_decode treats the input as a local file, and "-stream_loop" makes it
    // go round, so a source that ends during the run counts as a failure.
    p.input = {"-re", "-stream_loop", "-1", "-hwaccel", "auto", "-i", args[i]};
    p.max_width = 1920, p.max_height = 1080;
    p.audio = true;
    auto s = open_source(p, events);
    if (!s) {
      std::fprintf(stderr, "%s: open failed: %s\n", f.name.c_str(), s.error.c_str());
    } else {
      if (i > 1 && one_on_air && s->off_air) s->off_air->store(true);
      f.source = std::move(*s);
    }
    // A file that failed to open keeps its place: source "s0" must stay files[0]. With no samples
    // it fails the verdict.
    files.push_back(std::move(f));
  }

  const auto begin = Clock::now();
  std::vector<uint8_t> luma;
  while (std::chrono::duration<double>(Clock::now() - begin).count() < run_time) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (auto ev = rx.tryRecv()) {
      std::string line = ev->line;
      auto id = field(line, "id");
      if (!id || id->size() < 2 || (*id)[0] != 's') continue;
      auto idx = read_number(id->substr(1));
      // The id's number is read as a double, so fractions are refused as well as indexes out of
      // range.
      if (!idx || *idx < 0 || *idx >= files.size() || *idx != std::floor(*idx)) continue;
      TestFile& f = files[static_cast<size_t>(*idx)];
      if (line.find("\"event\":\"log\"") != std::string::npos) {
        if (f.log_lines.size() < 6)
          if (auto l = field(line, "line")) f.log_lines.push_back(*l);
      } else if (line.find("\"event\":\"source_ended\"") != std::string::npos) {
        f.end_reason = field(line, "reason");
      }
    }
    const double now_s = std::chrono::duration<double>(Clock::now() - begin).count();
    for (auto& f : files) {
      if (!f.source) continue;
      if (auto& snd = f.source->sound) {
        uint64_t total;
        {
          std::lock_guard lk(snd->mu);
          total = snd->total_frames;
        }
        if (total > 0) {
          if (!f.sound_base) f.sound_base = Clock::now(), f.sound_base_frames = total;
          f.sound_elapsed = std::chrono::duration<double>(Clock::now() - *f.sound_base).count();
          f.sound_frames = total - f.sound_base_frames;
        }
      }
      // At most about ten samples a second per file. Pictures between samples still count as
      // published, through the difference in pic.count.
      if (!f.samples.empty() && now_s - f.samples.back().first < 0.1) continue;
      auto& pic = *f.source->picture;
      raster::TexturePtr tex;
      uint32_t w, h;
      {
        std::unique_lock lk(pic.mu);
        if (pic.count == 0 || pic.count == f.last_count) continue;
        f.published += pic.count - f.last_count;
        f.last_count = pic.count;
        w = pic.width, h = pic.height;
        f.width = w, f.height = h;
        if (pic.texture) {
          f.path = "gpu";
          ENGINE_GPU_GUARD();
          // tex holds a reference of its own, and free_texture reuses only textures that the ring
          // alone holds, so the pixels can be read after pic.mu is released.
          tex = ready_texture(pic);
        } else {
          f.path = "cli";
          if (pic.bytes.size() < static_cast<size_t>(w) * h) continue;
          luma.assign(pic.bytes.begin(), pic.bytes.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(w) * h));
        }
      }
      if (tex) {
        if (!luma_of(tex, luma)) continue;
        w = tex->desc.width, h = tex->desc.height;
      }
      uint32_t counter = selftest_read_code(luma.data(), w, h, 1.0 / 8, 16);
      uint32_t id = selftest_read_code(luma.data(), w, h, 3.0 / 8, 8);
      ++f.ids[id];
      if (f.expected_id && id != *f.expected_id) ++f.wrong_ids;
      f.samples.emplace_back(now_s, counter);
    }
  }

  int failed = 0;
  for (auto& f : files) {
    size_t n = f.samples.size();
    double span = n >= 2 ? f.samples.back().first - f.samples.front().first : 0;
    if (span < 0) span = 0;
    uint64_t advance = 0, loops = 0;
    for (size_t i = 1; i < n; ++i) {
      uint32_t c = f.samples[i].second, p = f.samples[i - 1].second;
      // A counter that fell means the file went round. Only the part since the restart is added:
      // 290 then 10 adds 10, leaving out the few pictures before the end, so speed reads slightly
      // low with short files.
      if (c < p) advance += c, ++loops;
      else advance += c - p;
    }
    double speed = span > 0 && f.expected_rate > 0 ? advance / span / f.expected_rate : 0;
    double shown = span > 0 ? n / span : 0;
    double published = run_time > 0 ? f.published / run_time : 0;
    double sound = f.sound_elapsed > 0.5 ? f.sound_frames / f.sound_elapsed : 0;
    // Needs at least six samples, no wrong id and a counter within about a tenth of the expected
    // rate: 250 steps in 10 s at 25 a second is speed 1.0. The sound rate is printed but does not
    // affect the verdict.
    bool ok = !f.end_reason && n > 5 && f.wrong_ids == 0 && speed >= 0.9 && speed < 1.1;
    if (!ok) ++failed;
    std::string ids = "{";
    for (auto& [id, c] : f.ids) {
      if (ids.size() > 1) ids += ", ";
      ids += std::to_string(id) + ": " + std::to_string(c);
    }
    ids += "}";
    std::string tail;
    if (f.end_reason) tail += " ENDED: " + *f.end_reason;
    if (!f.log_lines.empty()) {
      tail += " | ";
      for (size_t i = 0; i < f.log_lines.size(); ++i) tail += (i ? " | " : "") + f.log_lines[i];
    }
    std::printf("%s %-32s %-4s %4ux%-4u published %5.1f/s shown %5.1f/s speed %5.2fx loops %llu wrong-id %llu ids %s "
                "audio %6.0f/s%s\n",
                ok ? "OK  " : "FAIL", f.name.c_str(), f.path, f.width, f.height, published, shown, speed,
                static_cast<unsigned long long>(loops), static_cast<unsigned long long>(f.wrong_ids), ids.c_str(), sound,
                tail.c_str());
  }
  // The watchdog's _exit does not flush stdio, so the verdicts must be out before the first close.
  std::fflush(stdout);

  for (auto& f : files) {
    if (!f.source) continue;
    auto t0 = Clock::now();
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Each source gets its own watchdog and its own five seconds, started just before its drop.
    std::thread(close_watchdog, f.name, done).detach();
    f.source->drop(Clock::now() + std::chrono::seconds(5));
    done->store(true);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    if (ms > 500) std::fprintf(stderr, "slow close %lld ms: %s\n", static_cast<long long>(ms), f.name.c_str());
  }
  return failed;
}

}  // namespace engine::sources
