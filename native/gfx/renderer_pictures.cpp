// A view's pictures: when each may go to a picture worker, and the workers that decode them into
// textures handed out in the order the browser drew them.
#include "gfx/renderer_state.h"
#include "sys/base64.h"

namespace gfx {

// RGBA pixels of straight alpha to premultiplied, as every texture handed out holds them.
void premultiply(uint8_t* px, size_t count) {
  for (size_t i = 0; i < count; ++i, px += 4) {
    const unsigned a = px[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>((px[c] * a + 127) / 255);
  }
}

// The browser sends a view's pictures no faster than the view takes them: a view that rests takes one
// a second (pumpFrames), and an animated page behind it would otherwise cost the browser the packing
// and sending of thirty more that are thrown away here.
void Renderer::State::paceAcknowledgements(const View& v) {
  if (dev && !v.session.empty()) dev->limitPage(v.session, v.visible ? 0 : kRestingRate / kEarly);
}

// When a view's newest picture may go to a worker. A shown view's pictures come no faster than its
// rate (the browser sends one for each acknowledgement, and those keep the rate), so each goes the
// moment it comes, holding it for a turn of our own would only make it older; only one that comes hard
// on the heels of the last waits out kSpacing. A resting view takes one a second of whatever its page
// sends.
Clock::time_point Renderer::State::dueOf(const View& v, Clock::time_point now) const {
  if (!v.visible) return v.nextDue;
  const auto spacing = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kSpacing / opt.fps));
  return std::max({now, v.retryAt, v.lastSent + spacing});
}

void Renderer::State::pumpFrames(Clock::time_point now) {
  for (auto& [name, v] : views) {
    if (!v.closing && v.castStopped && now >= v.nextDue) {
      // The picture the screencast sends as it starts again is newer than the one that stopped it.
      if (!v.pendingStill) v.pending.clear();
      startScreencast(v);
    }
    if (v.closing || v.pending.empty() || v.decoding >= kDecodesPerView || now < dueOf(v, now)) continue;
    if (name == kBandView && !band.h) {
      v.pending.clear();
      continue;
    }
    v.lastSent = now;
    if (!v.visible) {
      auto interval = std::chrono::duration<double>(1.0 / kRestingRate);
      // A little slack (kEarly); and the period counts from when the last picture was due, not when it
      // came, so a picture that came late lets the next one through at once instead of the browser's
      // next one replacing it.
      auto gap = std::chrono::duration_cast<Clock::duration>(interval * kEarly);
      v.nextDue = nextDueAfter(v.nextDue, now, gap);
    }
    ++v.decoding;
    {
      std::lock_guard lk(jmu);
      jobs.push_back(Job{name, v.pool, std::move(v.pending), ++v.dispatched, v.pendingStill, v.pendingGen});
    }
    v.pending.clear();
    jcv.notify_one();
  }
  composeBand(now);
}

Clock::time_point Renderer::State::nextWake(Clock::time_point now) {
  auto t = now + std::chrono::milliseconds(200);
  for (auto& [n, v] : views)
    if (!v.pending.empty() && v.decoding < kDecodesPerView) t = std::min(t, std::max(now, dueOf(v, now)));
    else if (v.castStopped) t = std::min(t, std::max(now, v.nextDue));
  if (auto due = bandDue()) t = std::min(t, std::max(now, *due));
  if (quitting) t = std::min(t, now + std::chrono::milliseconds(20));
  return t;
}

void Renderer::State::worker() {
  for (;;) {
    Job job;
    {
      std::unique_lock lk(jmu);
      jcv.wait(lk, [&] { return jobsEnd || !jobs.empty(); });
      if (jobs.empty()) return;
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    std::string png = sys::base64DecodeToString(job.data);
    uint32_t w = 0, h = 0;
    std::string err;
    std::shared_ptr<sys::SharedTexture> t;
    // A picture that finds every texture still held is kept to be tried again: it may be the page's
    // last before it goes still (the end of a fade), and no newer one would come to replace it.
    std::string again;
    if (pngSize(png, w, h)) {
      t = job.pool->acquire(w, h, err);
      if (!t && err == TexturePool::kAllInUse) again = std::move(job.data);
      if (t && !decodePng(png, t->data(), w, h, w * 4, err)) {
        job.pool->release(t);
        t.reset();
      } else if (t && job.still) {
        premultiply(t->data(), static_cast<size_t>(w) * h);
      }
    } else {
      err = "the browser sent a frame that is not a PNG picture";
    }
    job.data.clear();
    post([this, name = job.view, pool = job.pool, t, err, seq = job.sequence, again = std::move(again),
          still = job.still, gen = job.gen]() mutable {
      auto it = views.find(name);
      bool same = it != views.end() && it->second.pool == pool && !it->second.closing;
      if (!same || quitting) {
        if (t) pool->release(t);
        return;
      }
      View& v = it->second;
      --v.decoding;
      if (!again.empty()) {
        // Tried again at the view's next turn, unless the browser sent a newer picture meanwhile.
        if (v.pending.empty()) {
          v.pending = std::move(again);
          v.pendingStill = still;
          v.pendingGen = gen;
        }
        // Not before a receiver may have given one back: the next turn of the view's rate.
        v.retryAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / opt.fps));
      } else if (!t && !err.empty() && spend(v)) {
        out.log(name + ": a frame was dropped: " + err);
      }
      v.early[seq] = {t, gen};
      while (!v.early.empty() && v.early.begin()->first == v.announced + 1) {
        const uint64_t at = v.early.begin()->first;
        auto [picture, shows] = std::move(v.early.begin()->second);
        v.early.erase(v.early.begin());
        ++v.announced;
        if (picture && name == kBandView) bandPicture(v.pool, picture, at);
        else if (picture) announce(v, picture, shows, true);
      }
    });
  }
}

}  // namespace gfx
