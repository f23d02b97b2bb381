/*
 * Once per switcher tick, draws Program anew for each feed that is on and writes the picture into
 * a section that a reader outside the engine follows. The three feed steps share the scratch
 * buffers rgba_, packed_ and frame_, so they must run one after another. Each step copies its
 * request under that request's own lock, makes or opens its section, composes under the compositor
 * lock, and puts sequence marks around the copy into the slot. DeckLink and NDI pass their picture
 * through a StagingRing first, which is where their delay comes from; the call return skips it.
 */
#include "output/feeds.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "protocol/feed_sections.h"
#include "protocol/sections.h"
#include "raster/gpu_lock.h"

namespace engine::output {

using compositor::DrawPart;

namespace {

constexpr const char* kNdiNeedsCompositor = "NDI from the engine needs the Direct3D 11 compositor";
constexpr const char* kDeckLinkNeedsCompositor = "the Blackmagic output from the engine needs the Direct3D 11 compositor";

// Clamps before rounding, so a value outside 0 to 1 cannot wrap in the byte; 0.5 gives 127.5,
// which rounds to 128.
uint8_t unorm8(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

double ms_between(sys::Instant a, sys::Instant b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// The steady clock's milliseconds cut to 32 bits, so the value wraps after about 49.7 days.
uint32_t tick_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(ms.count());
}

}  // namespace

// The limit is tested on the size as asked. Since 16 is even, rounding down cannot take an
// accepted side below it: 17 x 17 is on as 16 x 16.
FeedRequest even_feed_request(uint32_t width, uint32_t height) {
  return FeedRequest{width >= 16 && height >= 16, width & ~1u, height & ~1u};
}

// An odd width is kept as asked; decklink() then sends that feed as RGBA.
FeedRequest decklink_feed_request(uint32_t width, uint32_t height) {
  return FeedRequest{width >= 16 && width <= protocol::kDeckLinkMaxWidth && height >= 16 &&
                         height <= protocol::kDeckLinkMaxHeight,
                     width, height};
}

void rgba_to_uyvy(const uint8_t* rgba, uint32_t width, uint32_t height, bool bt601, std::vector<uint8_t>& out) {
  const double kr = bt601 ? 0.299 : 0.2126, kg = bt601 ? 0.587 : 0.7152, kb = bt601 ? 0.114 : 0.0722;
  // These are 2 * (1 - kb) and 2 * (1 - kr), which scale the colour differences to -0.5 to 0.5. A
  // pure blue pair in BT.709 gives (1 - 0.0722) / 1.8556 = 0.5, so U = 128 + 224 * 0.5 = 240, the
  // top of the limited range.
  const double db = bt601 ? 1.772 : 1.8556, dr = bt601 ? 1.402 : 1.5748;
  out.resize(size_t(width) * height * 2);
  uint8_t* o = out.data();
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = rgba + size_t(y) * width * 4;
    for (uint32_t x = 0; x + 1 < width; x += 2) {
      const uint8_t* a = row + size_t(x) * 4;
      const uint8_t* b = a + 4;
      double ar = a[0] / 255.0, ag = a[1] / 255.0, ab = a[2] / 255.0;
      double br = b[0] / 255.0, bg = b[1] / 255.0, bb = b[2] / 255.0;
      double la = kr * ar + kg * ag + kb * ab, lb = kr * br + kg * bg + kb * bb;
      double mr = (ar + br) / 2, mg = (ag + bg) / 2, mb = (ab + bb) / 2;
      double lm = kr * mr + kg * mg + kb * mb;
      *o++ = unorm8((128 + 224 * (mb - lm) / db) / 255);
      *o++ = unorm8((16 + 219 * la) / 255);
      *o++ = unorm8((128 + 224 * (mr - lm) / dr) / 255);
      *o++ = unorm8((16 + 219 * lb) / 255);
    }
  }
}

void write_sequenced(sys::Section& s, uint64_t seq_at, uint64_t picture_at, const std::vector<uint8_t>& picture,
                     uint64_t max_bytes) {
  // From a resting value of 4 the word reads 5 during the copy and 6 after it. A reader that sees
  // an odd number, or a different one after its own copy than before, knows that the picture
  // changed under it.
  const uint32_t q = s.load32(seq_at);
  s.store32(seq_at, (q + 1) | 1u);
  // Keeps the picture bytes from showing up ahead of the odd mark.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  std::memcpy(s.data() + picture_at, picture.data(), std::min<uint64_t>(picture.size(), max_bytes));
  s.store32(seq_at, (q | 1u) + 1);
}

bool StagingRing::push(std::vector<uint8_t>& picture, std::vector<uint8_t>& out) {
  // The swap hands the ring's old buffer back to the caller for reuse, so `picture` holds stale
  // bytes afterwards.
  copies[counter % 3].swap(picture);
  ++counter;
  if (counter < 3) return false;
  // After the increment this index names the oldest copy: the third push fills copy 2, moves the
  // counter to 3 and returns copy 0, which the first push kept.
  out = copies[counter % 3];
  return true;
}

Feeds::Feeds(FeedsEnv env) : env_(std::move(env)) {}

void Feeds::tick(const std::vector<DrawPart>& program, sys::Instant due) {
  decklink(program, due);
  call(program);
  ndi(program);
}

std::optional<std::string> Feeds::compose(const std::vector<DrawPart>& program, uint32_t width, uint32_t height,
                                          std::vector<uint8_t>& out, Target& rb) {
  // Held through both the drawing and the read-back, so the compositor cannot be replaced in
  // between by code that takes the same lock.
  std::lock_guard lk(env_.compositor->mu);
  auto* comp = env_.compositor->compositor.get();
  // The callers compare this exact text to tell an absent compositor from a failed draw, so it can
  // only be changed together with them.
  if (!comp) return std::string("no compositor");
  ENGINE_GPU_GUARD();
  // Each feed keeps its own target, so feeds of different sizes do not remake one another's every tick.
  return compositor::draw_and_read(*comp, rb, width, height, program, out);
}

bool Feeds::make_section(Section& s, const char* stem, const FeedRequest& r, uint64_t frame_bytes,
                         const char* log_id, const char* failure, bool ndi) {
  if (s.mapped && s.width == r.width && s.height == r.height) return true;
  // Counts failed attempts too, so each attempt for a feed gets a fresh name.
  ++s.n;
  const std::string name = std::string(stem) + std::to_string(::getpid()) + "-" + std::to_string(s.n);
  const uint64_t bytes = protocol::feed_section_bytes(frame_bytes);
  auto made = sys::createSection(name, bytes);
  if (!made) {
    s.mapped.reset();
    // The mapping is tried again on the next tick, and the flag keeps that from logging a line
    // every time.
    if (!s.failed) env_.events.send(ev_log(log_id, std::string(failure) + made.error));
    s.failed = true;
    return false;
  }
  sys::Section& m = **made;
  m.put32(4, protocol::kSectionVersion);
  // UYVY packs two pixels into four bytes, so the NDI width is given in four-byte units: 1920
  // becomes 960.
  m.put32(8, ndi ? r.width / 2 : r.width);
  m.put32(12, r.height);
  m.put32(16, protocol::kFeedSlots);
  m.put32(20, static_cast<uint32_t>(frame_bytes));
  uint32_t magic;
  std::memcpy(&magic, protocol::kPreviewsMagic, 4);
  // The magic goes in after the size words, so that a header carrying it has already been filled
  // in.
  m.store32(0, magic);
  if (ndi) env_.events.send(ev_ndi_ready(m.osName(), bytes, r.width, r.height));
  else env_.events.send(ev_call_ready(m.osName(), bytes, r.width, r.height));
  // A reader that follows the announcement switches over before the old section goes.
  s.mapped = *made;
  s.failed = false;
  s.width = r.width;
  s.height = r.height;
  return true;
}

void Feeds::write_slot(Section& s, uint64_t frame_bytes, const std::vector<uint8_t>& picture) {
  const uint64_t at = protocol::feed_slot_offset(frame_bytes, s.next_slot);
  write_sequenced(*s.mapped, at, at + protocol::kFeedSlotHead, picture, frame_bytes);
  // With two slots, the picture written last stays whole while the next one goes into the other
  // slot.
  s.next_slot ^= 1;
}

void Feeds::ndi(const std::vector<DrawPart>& program) {
  FeedRequest r;
  {
    // The request is copied once, so a command that arrives during the tick cannot change the size
    // between making the section and filling it.
    std::lock_guard lk(env_.shared->ndi_mu);
    r = env_.shared->ndi_request;
  }
  if (!r.on) {
    ndi_.mapped.reset();
    ndi_.failed = false;
    return;
  }
  const uint64_t F = protocol::ndi_frame_bytes(r.width, r.height);
  if (!make_section(ndi_, "tavonel-ndi-", r, F, "ndi", "engine: NDI mapping failed: ", true)) return;

  std::optional<std::string> error;
  bool have = false;
  if (!env_.compositor) {
    error = kNdiNeedsCompositor;
  } else if (r.width % 2 != 0 || r.width < 2 || r.height < 2) {
    error = "NDI size must be even";
  } else {
    if (ndi_ring_w_ != r.width || ndi_ring_h_ != r.height) {
      // Without the restart, pictures of the old size would still come out for two ticks and be
      // written as if they had the new one.
      ndi_ring_.reset();
      ndi_ring_w_ = r.width, ndi_ring_h_ = r.height;
    }
    error = compose(program, r.width, r.height, rgba_, ndi_target_);
    if (error && *error == "no compositor") error = kNdiNeedsCompositor;
    if (!error) {
      rgba_to_uyvy(rgba_.data(), r.width, r.height, false, packed_);
      have = ndi_ring_.push(packed_, frame_);
    }
  }
  if (error) {
    if (!ndi_.failed) env_.events.send(ev_log("ndi", "engine: NDI frame failed: " + *error));
    ndi_.failed = true;
    return;
  }
  // The ring has nothing to give for the first two pictures after a restart.
  if (!have || !ndi_.mapped) return;
  write_slot(ndi_, F, frame_);
  // write_slot() has already flipped next_slot, so flipping it back names the slot just written.
  env_.events.send(ev_ndi_frame(ndi_.next_slot ^ 1));
}

void Feeds::call(const std::vector<DrawPart>& program) {
  FeedRequest r;
  {
    std::lock_guard lk(env_.shared->call_mu);
    r = env_.shared->call_request;
  }
  if (!r.on) {
    call_.mapped.reset();  // the failure flag stays: only a new section clears it
    return;
  }
  const uint64_t F = protocol::call_frame_bytes(r.width, r.height);
  if (!make_section(call_, "tavonel-call-", r, F, "call", "engine: call return mapping failed: ", false)) return;
  if (!env_.compositor) return;
  auto error = compose(program, r.width, r.height, rgba_, call_target_);
  if (error && *error == "no compositor") return;
  if (error) {
    if (!call_.failed) env_.events.send(ev_log("call", "engine: call return frame failed: " + *error));
    call_.failed = true;
    return;
  }
  write_slot(call_, F, rgba_);
}

void Feeds::decklink(const std::vector<DrawPart>& program, sys::Instant due) {
  FeedRequest r;
  {
    std::lock_guard lk(env_.shared->decklink_mu);
    r = env_.shared->decklink_request;
  }
  const bool stats = std::getenv("TAVONEL_SDI_STATS") != nullptr;
  if (!r.on) {
    decklink_.reset();
    decklink_ring_ = StagingRing{};
    // 99 is none of the modes 0, 1 and 2, so the first frame after switching on always finds a
    // mismatch and restarts the ring.
    decklink_mode_ = 99;
    // The readback test keeps a feed that stays off from taking the compositor lock on every tick.
    if (decklink_target_.readback && env_.compositor) {
      std::lock_guard lk(env_.compositor->mu);
      decklink_target_ = Target{};  // the GPU resources go with the feed
    }
    return;
  }
  if (!decklink_) {
    const char* env_name = std::getenv("TAVONEL_DECKLINK_SHM");
    const std::string name = env_name ? env_name : protocol::kDeckLinkSectionName;
    std::string error;
    // Tried on every tick until it works, since the section belongs to another program that may
    // not have made it yet.
    auto opened = sys::openSection(name, protocol::kDeckLinkMappedBytes, true);
    if (!opened) error = opened.error;
    else if (std::memcmp((*opened)->data(), protocol::kDeckLinkMagic, 4) != 0) error = "not the Blackmagic output mapping";
    if (!error.empty()) {
      if (!decklink_failed_)
        env_.events.send(ev_log("decklink", "engine: Blackmagic output mapping not open yet: " + error));
      decklink_failed_ = true;
      return;
    }
    decklink_ = *opened;
    decklink_failed_ = false;
  }
  sys::Clock& clock = *env_.clock;
  const sys::Instant t0 = clock.now();
  // 1 asks for UYVY in BT.709 and 2 for UYVY in BT.601; any other value means RGBA. It is read
  // each tick, so the reader can change it while the feed runs.
  uint32_t asked = decklink_->load32(protocol::kDeckLinkPixelMode);
  if (asked != 1 && asked != 2) asked = 0;
  std::optional<std::string> error;
  bool have = false;
  sys::Instant t1 = t0;
  uint32_t mode = 0;
  if (!env_.compositor) {
    error = kDeckLinkNeedsCompositor;
  } else if (r.width < 2 || r.height < 2) {
    error = "bad Blackmagic frame size";
  } else {
    // UYVY needs whole pairs of pixels, so an odd width goes out as RGBA whatever was asked.
    mode = r.width % 2 == 0 ? asked : 0;
    if (decklink_w_ != r.width || decklink_h_ != r.height || decklink_mode_ != mode) {
      // A change of mode restarts the ring as well, because RGBA takes four bytes a pixel and UYVY
      // two, and the slot's mode word must fit the bytes that come out.
      decklink_ring_ = StagingRing{};
      decklink_w_ = r.width, decklink_h_ = r.height, decklink_mode_ = mode;
    }
    t1 = clock.now();
    error = compose(program, r.width, r.height, rgba_, decklink_target_);
    if (error && *error == "no compositor") error = kDeckLinkNeedsCompositor;
    if (!error) {
      if (mode != 0) rgba_to_uyvy(rgba_.data(), r.width, r.height, mode == 2, packed_);
      else packed_.swap(rgba_);
      have = decklink_ring_.push(packed_, frame_);
    }
  }
  const sys::Instant t2 = clock.now();
  bool sent = false;
  if (error) {
    if (!decklink_failed_) env_.events.send(ev_log("decklink", "engine: Blackmagic frame failed: " + *error));
    decklink_failed_ = true;
  } else if (have && r.width <= protocol::kDeckLinkMaxWidth && r.height <= protocol::kDeckLinkMaxHeight) {
    sys::Section& s = *decklink_;
    const uint32_t n = s.load32(protocol::kDeckLinkLatestFrame);
    // Frame numbers skip 0 when they run over: after UINT32_MAX comes 1.
    const uint32_t next = n == UINT32_MAX ? 1 : n + 1;
    const uint64_t at = protocol::decklink_slot_offset(next % protocol::kDeckLinkVideoSlots);
    // Frame 42 marks its slot 83 while it is being written and 84 once whole, so the mark also
    // tells which frame the slot holds.
    s.store32(at, 2 * next - 1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    s.store32(at + protocol::kDeckLinkSlotWidth, r.width);
    s.store32(at + protocol::kDeckLinkSlotHeight, r.height);
    s.store32(at + protocol::kDeckLinkSlotMode, mode);
    // The shared tick's milliseconds; 0 stays for "not stamped".
    const auto due_ms = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(due.time_since_epoch()).count());
    // A real due time whose low 32 bits are 0 is stored as 1, so that it is not taken for an
    // unstamped one.
    s.store32(at + protocol::kDeckLinkSlotDue, due == sys::Instant{} ? 0 : due_ms | (due_ms == 0));
    std::memcpy(s.data() + at + protocol::kDeckLinkSlotPicture, frame_.data(), frame_.size());
    s.store32(at, 2 * next);
    // Stored only after the slot has its even mark, so a reader that follows this number is led to
    // a finished picture.
    s.store32(protocol::kDeckLinkLatestFrame, next);
    s.store32(protocol::kDeckLinkWriterTick, tick_ms());
    s.store32(protocol::kDeckLinkLive, 1);
    sent = true;
  }
  if (!stats) {
    sdi_ = SdiStats{};
    return;
  }
  // The copy figure runs from leaving the compositor to the end of the slot write.
  const sys::Instant t3 = clock.now();
  if (!sdi_.started) sdi_.started = true, sdi_.start = t0;
  ++sdi_.ticks;
  if (sent) ++sdi_.frames;  // only frames that reached a slot count as sent
  sdi_.lock_wait += ms_between(t0, t1);
  sdi_.under_lock += ms_between(t1, t2);
  sdi_.worst = std::max(sdi_.worst, ms_between(t1, t2));
  sdi_.copy += ms_between(t2, t3);
  const double age_s = std::chrono::duration<double>(t3 - sdi_.start).count();
  // The floor makes this five full seconds: at 4.9 s the value is still 4, at 5.0 s the line is
  // sent and the counts start over.
  if (std::floor(age_s) > 4) {
    const double ticks = double(std::max<uint64_t>(sdi_.ticks, 1));
    env_.events.send(ev_log(
        "decklink", "sdi stats: " + std::to_string(sdi_.ticks) + " ticks, " + std::to_string(sdi_.frames) +
                        " frames sent (" + fixed(sdi_.frames / age_s, 1) + "/s); per tick: lock wait " +
                        fixed(sdi_.lock_wait / ticks, 2) + " ms, under lock " + fixed(sdi_.under_lock / ticks, 2) +
                        " ms (worst " + fixed(sdi_.worst, 1) + "), copy " + fixed(sdi_.copy / ticks, 2) + " ms"));
    sdi_ = SdiStats{};
  }
}

}  // namespace engine::output
