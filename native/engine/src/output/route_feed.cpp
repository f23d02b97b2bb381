// The switcher's Program or clean feed: NV12 frames the switcher converts once per tick while someone
// takes them.
#include "output/route.h"

namespace engine::output {

namespace {

class FromFeed : public PictureRoute {
 public:
  FromFeed(const RouteInputs& in, bool clean) : in_(in), clean_(clean) { count(1); }
  ~FromFeed() override { count(-1); }

  Frame next() override {
    Frame f;
    Nv12Mailbox& box = clean_ ? in_.feed->clean : in_.feed->program;
    {
      std::lock_guard lk(box.mu);
      if (box.seq != seq_ && !box.frame.empty()) {
        frame_.assign(box.frame.begin(), box.frame.end());
        f.fresh = true;
        seq_ = box.seq;
      }
    }
    if (frame_.empty()) nv12_black(in_.params.width, in_.params.height, frame_);
    f.bytes = &frame_;
    return f;
  }

  std::optional<sys::Instant> wait_for(sys::Instant from, sys::Instant until) override {
    return wait_for_picture(clean_ ? in_.feed->clean : in_.feed->program, from, until);
  }

 private:
  // This route among the feed's consumers: the clean feed's are rendered and taken as NV12.
  void count(int delta) {
    ProgramFeed& f = *in_.feed;
    const auto d = static_cast<uint32_t>(delta);
    if (clean_) {
      f.clean_consumers.fetch_add(d);
      f.clean_nv12_consumers.fetch_add(d);
    } else {
      f.program_consumers.fetch_add(d);
    }
  }

  RouteInputs in_;
  bool clean_;
  uint64_t seq_ = 0;  // the mailbox's last picture taken
  std::vector<uint8_t> frame_;
};

// The portrait picture, NV12 at the size the route asked for; black until the first one comes.
// The portrait hub is the mailbox's one reader: the picture is taken by exchanging buffers with it, not
// copied, and the switcher fills the route's old one next. The newest picture goes back at the end, so a
// route after this one starts from it as it would from a copy.
class FromPortrait : public PictureRoute {
 public:
  FromPortrait(const RouteInputs& in, uint32_t w, uint32_t h) : in_(in), w_(w), h_(h) {
    in_.feed->portrait_width.store(w);
    in_.feed->portrait_height.store(h);
    in_.feed->portrait_consumers.fetch_add(1);
  }
  ~FromPortrait() override {
    {
      Nv12Mailbox& box = in_.feed->portrait;
      std::lock_guard lk(box.mu);
      if (taken_ && box.seq == seq_) box.frame.swap(frame_);
    }
    in_.feed->portrait_consumers.fetch_sub(1);
  }

  Frame next() override {
    Frame f;
    const size_t size = size_t(w_) * h_ * 3 / 2;
    {
      Nv12Mailbox& box = in_.feed->portrait;
      std::lock_guard lk(box.mu);
      if (box.seq != seq_ && box.frame.size() == size) {
        // Another reader (never more than one portrait hub runs, but should one) keeps its copy.
        taken_ = in_.feed->portrait_consumers.load() == 1;
        if (taken_) box.frame.swap(frame_);
        else frame_.assign(box.frame.begin(), box.frame.end());
        f.fresh = true;
        seq_ = box.seq;
      }
    }
    if (frame_.size() != size) nv12_black(w_, h_, frame_);
    f.bytes = &frame_;
    return f;
  }

  std::optional<sys::Instant> wait_for(sys::Instant from, sys::Instant until) override {
    return wait_for_picture(in_.feed->portrait, from, until);
  }

 private:
  RouteInputs in_;
  uint32_t w_, h_;
  uint64_t seq_ = 0;
  bool taken_ = false;  // frame_ is the mailbox's picture of seq_, not a copy of it
  std::vector<uint8_t> frame_;
};

}  // namespace

std::unique_ptr<PictureRoute> from_portrait(const RouteInputs& in, uint32_t width, uint32_t height) {
  return std::make_unique<FromPortrait>(in, width, height);
}

std::unique_ptr<PictureRoute> from_feed(const RouteInputs& in, bool clean) {
  return std::make_unique<FromFeed>(in, clean);
}

}  // namespace engine::output
