// `tavonel-engine --selftest-gpu <path>`: can the GPU compositor be made on this machine, does it compose
// and read back a known picture, and what do composition, read-back, creation and a 1080p upload cost.
#include <cerrno>
#include <chrono>
#include <cstring>

#include "gles/gles_compositor.h"
#include "sys/os_error.h"

namespace gles {

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds since `t0`. The clock is steady, so a change of the system time during a
// run cannot bend a measurement.
double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Tightly packed RGBA, four bytes a pixel. The cast comes before the product, so the byte count is
// worked out in size_t and not in 32 bits.
std::vector<uint8_t> solid_picture(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  std::vector<uint8_t> v(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < v.size(); i += 4) v[i] = r, v[i + 1] = g, v[i + 2] = b, v[i + 3] = a;
  return v;
}

}  // namespace

// Returns 0 when every step worked and 1 at the first failure, with the reason on `err`. The
// picture is written to `path` last, so the measurements are already printed when the path cannot
// be written.
int probe_adapter(const std::string& path, std::FILE* out, std::FILE* err) {
  constexpr int kRuns = 30;
  auto small = GlesCompositor::make(1280, 720);
  if (!small) {
    std::fprintf(err, "gpu init failed: %s\n", small.error.c_str());
    return 1;
  }
  GlesCompositor& c = **small;
  std::fprintf(out, "adapter: %s\n", c.description().c_str());
  std::fflush(out);
  struct Slot {
    uint8_t r, g, b;
    Part part;
  };
  Part base, left, box;
  // A wipe to the right at half way: the orange layer keeps the left half of the frame.
  left.slot = 1, left.wipe[0] = 1, left.wipe[1] = 0, left.wipe[2] = 0.5f, left.wipe[3] = 0;
  box.slot = 2, box.opacity = 0.5f;
  // Position, then size, as fractions of the frame: on 1280x720 the box spans x 896 to 1216 and y
  // 36 to 216, half white over the base colour.
  box.dst[0] = 0.7f, box.dst[1] = 0.05f, box.dst[2] = 0.25f, box.dst[3] = 0.25f;
  const Slot slots[] = {{17, 34, 51, base}, {255, 136, 0, left}, {255, 255, 255, box}};
  std::vector<Part> parts;
  for (uint64_t i = 0; i < 3; ++i) {
    auto pic = solid_picture(1280, 720, slots[i].r, slots[i].g, slots[i].b);
    c.upload_rgba(i, pic.data(), 1280, 720);
    parts.push_back(slots[i].part);
  }
  std::vector<uint8_t> frame;
  auto t0 = Clock::now();
  for (int i = 0; i < kRuns; ++i)
    if (auto e = c.render_readback(parts, frame)) {
      std::fprintf(err, "render failed: %s\n", e->c_str());
      return 1;
    }
  std::fprintf(out, "composite only: %.2f ms/frame, %zu bytes\n", ms_since(t0) / kRuns, frame.size());
  std::fflush(out);

  auto big_picture = solid_picture(1920, 1080, 40, 80, 120, 230);
  // Restarted here so that filling the big picture does not count as creation time.
  t0 = Clock::now();
  auto big = GlesCompositor::make(1920, 1080);
  if (!big) {
    std::fprintf(err, "gpu init failed: %s\n", big.error.c_str());
    return 1;
  }
  std::fprintf(out, "gpu init %.0f ms\n", ms_since(t0));
  std::fflush(out);
  double upload = 0, render = 0;
  std::vector<uint8_t> big_frame;
  Part whole;
  for (int i = 0; i < kRuns; ++i) {
    // Upload and render are summed apart: `a` to `b` covers the upload call, and ms_since(b) the
    // rest of the frame.
    auto a = Clock::now();
    (*big)->upload_rgba(0, big_picture.data(), 1920, 1080);
    auto b = Clock::now();
    if (auto e = (*big)->render_readback({whole}, big_frame)) {
      std::fprintf(err, "render failed: %s\n", e->c_str());
      return 1;
    }
    upload += std::chrono::duration<double, std::milli>(b - a).count();
    render += ms_since(b);
  }
  std::fprintf(out, "1080p upload %.2f ms + composite/convert/readback %.2f ms per frame\n", upload / kRuns,
               render / kRuns);
  std::fflush(out);

  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(err, "write failed: %s\n", sys::osErrorText(errno).c_str());
    return 1;
  }
  bool ok = std::fwrite(frame.data(), 1, frame.size(), f) == frame.size();
  int werr = errno;
  // The close comes first in the condition, so the file is closed after a short write too.
  // Buffered bytes may reach the disk only now, so a failed close counts as a failed write.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    std::fprintf(err, "write failed: %s\n", sys::osErrorText(werr).c_str());
    return 1;
  }
  return 0;
}

}  // namespace gles
