// The region tracker on a 240-wide grey picture: one tracking step of an object region (the sampled
// normalised cross-correlation search the face pass runs on the interface thread), beside a plain
// search of the same window that correlates every pixel of the region. Then the face finder's detector
// on a 480 x 270 picture (OpenCV's cascade when built in and installed), which runs on the finder's
// worker, never on the interface thread. Target: tracking under 1 ms per region per frame.
//
//   tavonel-bench-face-track [steps]    (default 2000)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/faces/finder.h"
#include "app/faces/tracking.h"
#include "bench_cpu.h"

namespace {

using namespace tavonel::faces;

// A textured grey picture with a bright patch at (px, py) pixels.
GrayImage picture(int w, int h, int px, int py, int side) {
  GrayImage g;
  g.width = w, g.height = h;
  g.pixels.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float v = 40 + 20 * std::sin(x * 0.3f) * std::cos(y * 0.2f);
      if (x >= px && x < px + side && y >= py && y < py + side) v = 170 + float((x - px) * 80) / side;
      g.pixels[size_t(y) * w + x] = v;
    }
  return g;
}

// Every pixel of the region correlated at every position of the same window the tracker searches.
double plainSearch(const GrayImage& g, const GrayImage& from, const NormRect& r) {
  const int W = g.width, H = g.height;
  const int pw = int(std::lround(W * r.w)), ph = int(std::lround(H * r.h));
  const int x0 = int(std::lround(W * r.x)), y0 = int(std::lround(H * r.y));
  const int R = std::min(std::max(int(std::lround(0.45 * W * r.w)), 6), 26);
  double A = 0, B = 0;
  for (int i = 0; i < ph; ++i)
    for (int j = 0; j < pw; ++j) {
      const double v = from.at(std::min(x0 + j, W - 1), std::min(y0 + i, H - 1));
      A += v, B += v * v;
    }
  const double n = double(pw) * ph;
  double best = -2;
  for (int dy = -R; dy <= R; ++dy)
    for (int dx = -R; dx <= R; ++dx) {
      const int top = y0 + dy, left = x0 + dx;
      if (top < 0 || left < 0 || top + ph > H || left + pw > W) continue;
      double C = 0, D = 0, E = 0;
      for (int i = 0; i < ph; ++i)
        for (int j = 0; j < pw; ++j) {
          const double v = g.at(left + j, top + i), t = from.at(std::min(x0 + j, W - 1), std::min(y0 + i, H - 1));
          C += v, D += v * v, E += v * t;
        }
      const double den = std::sqrt(std::max((n * B - A * A) * (n * D - C * C), 0.0));
      best = std::max(best, den > 1e-6 ? (n * E - A * C) / den : -1);
    }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  const int W = 240, H = 135, side = 24;

  // Region sizes as the operator makes them: a small logo, a face, a large sign.
  const double sizes[] = {0.08, 0.15, 0.3};
  std::printf("region tracking on a %dx%d grey picture, %d steps each\n", W, H, steps);
  for (double s : sizes) {
    const NormRect start{0.3, 0.3, s, s * 16 / 9};
    RegionTemplate t;
    const GrayImage first = picture(W, H, 72, 40, side);
    initRegionTemplate(t, first, start);
    std::vector<GrayImage> frames;
    for (int k = 0; k < 16; ++k) frames.push_back(picture(W, H, 72 + (k % 8), 40 + (k % 5), side));
    NormRect r = start;
    double sink = 0;
    const double c0 = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < steps; ++i) {
      if (!matchRegionTemplate(t, frames[size_t(i) % frames.size()], r)) initRegionTemplate(t, first, start), r = start;
      sink += r.x;
    }
    const double tracked = (bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0) * 1000 / steps;
    const int plainSteps = std::max(1, steps / 50);
    const double c1 = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < plainSteps; ++i) sink += plainSearch(frames[size_t(i) % frames.size()], first, start);
    const double plain = (bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c1) * 1000 / plainSteps;
    std::printf("  region %.2f x %.2f: tracker %.3f ms a step (%dx%d samples), plain search %.3f ms%s\n", start.w,
                start.h, tracked, t.cols, t.rows, plain, sink == 12345.678 ? " " : "");
    std::printf("  %s the 1 ms a region a frame\n", tracked < 1 ? "within" : "OVER");
  }

  // Detection on the finder's worker: a 480 x 270 grey picture.
  auto detector = makeCascadeDetector(kDefaultCascade);
  if (!detector || !std::filesystem::exists(kDefaultCascade)) {
    std::printf("face detection: OpenCV's cascade is not available here; skipped\n");
    return 0;
  }
  if (const std::string why = detector->start(); !why.empty()) {
    std::printf("face detection: %s\n", why.c_str());
    return 0;
  }
  const GrayImage g = picture(480, 270, 200, 100, 48);
  std::vector<uint8_t> bytes(g.pixels.size());
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(std::clamp(g.pixels[i], 0.f, 255.f));
  const int runs = std::max(5, steps / 100);
  std::string warning;
  size_t found = 0;
  const auto w0 = std::chrono::steady_clock::now();
  const double c2 = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  for (int i = 0; i < runs; ++i) found += detector->detect(bytes.data(), 480, 270, warning).size();
  const double cpu = (bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c2) * 1000 / runs;
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count() / runs;
  std::printf("face detection on 480x270 (worker thread): %.2f ms wall, %.2f ms CPU a picture (%zu boxes in %d runs)\n",
              wall, cpu, found, runs);
  return 0;
}
