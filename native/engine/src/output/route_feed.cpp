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

}  // namespace

std::unique_ptr<PictureRoute> from_feed(const RouteInputs& in, bool clean) {
  return std::make_unique<FromFeed>(in, clean);
}

}  // namespace engine::output
