// The bands of rows of a frame's layer draws, handed to the pool's workers: each band is cleared, gets
// every draw in order and is handed on while its rows are still in cache.
#include <atomic>
#include <functional>

#include "raster/prepared_draw.h"

namespace raster::kernels {

namespace {

// draw_layers() and draw_layers_in_bands(): with `own_rows` each band is drawn into rows of the worker's
// own (the target's plane then gives only the size) and handed to `done` as a plane of those rows.
void draw_bands(raster::Pool& pool, const Plane& target, const std::vector<LayerDraw>& draws, const int32_t* scissor,
                const float* clear, const std::function<void(const Plane&, int32_t, int32_t)>& done,
                int64_t bands_per_task, bool own_rows) {
  std::vector<Prepared> prepared(draws.size());
  std::vector<Prepared*> live;
  // Runs of wiped draws of one picture become groups (one entry of more than one draw). A draw that joins
  // the last group is drawn from its first draw's rows and tables, so prepare() builds none for it: the
  // one test below decides both.
  std::vector<std::vector<const Prepared*>> jobs;
  for (size_t i = 0; i < draws.size(); ++i) {
    const Prepared* head = !jobs.empty() && jobs.back().size() < kMostInGroup ? jobs.back().front() : nullptr;
    if (!prepare(draws[i], target, scissor, prepared[i], head)) continue;
    Prepared* p = &prepared[i];
    live.push_back(p);
    if (head && groupable(*head) && groupable(*p) && same_picture(*head, *p)) jobs.back().push_back(p);
    else jobs.push_back({p});
    p->rows_key = jobs.size();
  }
  {
    const Prepared* next = nullptr;
    for (auto it = live.rbegin(); it != live.rend(); ++it) {
      (*it)->later_graphic = next;
      if ((*it)->identity && !(*it)->placed) next = *it;
    }
  }
  {
    // Keys no draw of another call has: the rows a worker keeps are of this call's pictures.
    static std::atomic<uint64_t> serial{0};
    const uint64_t base = serial.fetch_add(jobs.size() + 1, std::memory_order_relaxed);
    for (Prepared* p : live) p->rows_key += base;
  }
  // An opaque video picture at full opacity under a wipe covers what lies below where its mask is whole.
  for (Prepared* p : live)
    p->wipe_covers = groupable(*p) && (p->kind == Kind::Nv12 || p->kind == Kind::P010) && p->d->opacity == 1.f;
  // For each job, the later draws that cover what they draw.
  std::vector<std::vector<const Prepared*>> above(jobs.size());
  for (size_t j = jobs.size(); j-- > 1;) {
    above[j - 1] = above[j];
    if (jobs[j].size() == 1 && jobs[j].front()->covers) above[j - 1].push_back(jobs[j].front());
    for (const Prepared* q : jobs[j])
      if (q->wipe_covers) above[j - 1].push_back(q);
  }
  if (live.empty() && !clear && !done) return;
  uint32_t fill = 0;
  if (clear) {
    auto u8 = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    fill = u8(clear[0]) | (u8(clear[1]) << 8) | (u8(clear[2]) << 16) | (u8(clear[3]) << 24);
    // An opaque first layer over the whole target leaves nothing of the clear to see.
    const Prepared* f = live.empty() ? nullptr : live.front();
    if (f && f->opaque && !f->placed && f->x0 == 0 && f->y0 == 0 && f->x1 == static_cast<int32_t>(target.width) &&
        f->y1 == static_cast<int32_t>(target.height))
      clear = nullptr;
  }
  // Bands of rows go to the workers; each band is cleared, gets every layer in order and is handed on while
  // its rows are still in cache.
  std::vector<const Prepared*> covering;
  if (clear)
    for (const Prepared* p : live)
      if (p->covers || p->wipe_covers) covering.push_back(p);
  // A see-through video picture drawn first (the outgoing side of a fade of both sides, or of a zoom)
  // blends over the clear's colour, which it need not read from the rows. Every pixel of its rectangle
  // that it leaves to a later draw is one that draw covers, so not cleared either.
  const Prepared* first = nullptr;
  if (clear && !live.empty() && live.front()->blend_nv12 && !live.front()->placed && jobs.front().size() == 1) {
    live.front()->over_clear = true, live.front()->clear_px = fill;
    first = live.front();
  }
  // So does a turned video frame drawn first over an opaque black clear (the outgoing side of a rotating
  // fly): what it draws of its rows' spans it blends over black without reading the rows, and gives
  // the rest the black itself.
  if (clear && !scissor && fill == 0xff000000u && !live.empty() && live.front()->placed && !live.front()->identity &&
      live.front()->kind == Kind::Nv12 && !live.front()->blend_nv12 && jobs.front().size() == 1) {
    live.front()->over_clear = true, live.front()->clear_px = fill;
    first = live.front();
  }
  const float W = static_cast<float>(target.width), H = static_cast<float>(target.height);
  const int32_t width = static_cast<int32_t>(target.width);
  // The clear covers the scissor's part of the target.
  const int32_t clear_left = scissor ? std::clamp(scissor[0], 0, width) : 0;
  const int32_t clear_right = scissor ? std::clamp(scissor[2], clear_left, width) : width;
  const int32_t clear_top = scissor ? std::clamp(scissor[1], 0, int32_t(target.height)) : 0;
  const int32_t clear_bottom = scissor ? std::clamp(scissor[3], clear_top, int32_t(target.height)) : int32_t(target.height);
  const int64_t bands = (static_cast<int64_t>(target.height) + kBandRows - 1) / kBandRows;
  // Workers take turns at the tasks: with task t holding band (t % workers) * stride + t / workers, each
  // worker that keeps its turn draws a run of neighbouring bands, whose first rows its last band's rows
  // kept already (Scratch::rows_for). One worker draws them in order.
  const int64_t workers = bands_per_task == 1 ? std::clamp<int64_t>(pool.threads(), 1, std::max<int64_t>(bands, 1)) : 1;
  const int64_t stride = (bands + workers - 1) / workers;
  pool.run(workers * stride, std::max<int64_t>(bands_per_task, 1), [&](int64_t t0, int64_t t1) {
    std::vector<std::pair<int32_t, int32_t>> cover;
    Target into;
    static_cast<Plane&>(into) = target;
    if (own_rows) {
      // A band's rows stay in this worker's cache from the first draw to the hand-over, and the next band
      // takes the same memory again instead of the next part of a whole frame.
      thread_local std::vector<uint8_t> rows;
      rows.resize(static_cast<size_t>(kBandRows) * target.pitch);
      into.data = rows.data();
    }
    for (int64_t task = t0; task < t1; ++task) {
      const int64_t band = task % workers * stride + task / workers;
      if (band >= bands) continue;
      int32_t ya = static_cast<int32_t>(band * kBandRows);
      int32_t yb = static_cast<int32_t>(std::min<int64_t>((band + 1) * kBandRows, target.height));
      if (own_rows) into.first = ya;
      if (clear)
        for (int32_t y = std::max(ya, clear_top); y < std::min(yb, clear_bottom); ++y) {
          auto* r = reinterpret_cast<uint32_t*>(into.row(y));
          // Pixels a draw covers get its colour whatever is below them: the clear is left out there.
          bool under_first = first && y >= first->y0 && y < first->y1;
          int32_t fa = first ? first->x0 : 0, fb = first ? first->x1 : 0;
          if (under_first && first->placed) under_first = placed_span(*first, y, fa, fb);
          uncovered_runs(covering, y, W, H, clear_left, clear_right, cover, [&](int32_t a, int32_t b) {
            if (!under_first) return std::fill(r + a, r + b, fill);
            std::fill(r + a, r + std::max(a, std::min(b, fa)), fill);
            std::fill(r + std::min(b, std::max(a, fb)), r + b, fill);
          });
        }
      for (size_t j = 0; j < jobs.size(); ++j) {
        if (groupable(*jobs[j].front())) draw_group_rows(jobs[j], into, ya, yb, above[j]);
        else draw_rows(*jobs[j].front(), into, ya, yb, above[j]);
      }
      if (done) done(Plane{into.row(ya), into.pitch, into.width, static_cast<uint32_t>(yb - ya), into.format}, ya, yb);
    }
  });
}

}  // namespace

}  // namespace raster::kernels

namespace raster {

void draw_layers(raster::Pool& pool, const Plane& target, const std::vector<LayerDraw>& draws, const int32_t* scissor,
                 const float* clear, const std::function<void(int32_t, int32_t)>& after_band,
                 int64_t bands_per_task) {
  if (!target.data || target.format != Format::RGBA8) return;
  std::function<void(const Plane&, int32_t, int32_t)> done;
  if (after_band) done = [&](const Plane&, int32_t y0, int32_t y1) { after_band(y0, y1); };
  kernels::draw_bands(pool, target, draws, scissor, clear, done, bands_per_task, false);
}

void draw_layers_in_bands(raster::Pool& pool, uint32_t width, uint32_t height, const std::vector<LayerDraw>& draws,
                          const float clear[4], const std::function<void(const Plane&, int32_t, int32_t)>& band_done) {
  if (width == 0 || height == 0 || !clear) return;
  // The size and the row pitch of the frame the bands make up; its rows are never there at once.
  const Plane frame{nullptr, width * 4, width, height, Format::RGBA8};
  kernels::draw_bands(pool, frame, draws, nullptr, clear, band_done, 1, true);
}

}  // namespace raster
