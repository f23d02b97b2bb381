#pragma once
// Where Program and Preview find the picture of a source id, one finder per kind, asked in this order:
//
//   OpenSources    a source the engine reads: its layer holds its current picture (put there when the
//                  tick presented it), or the last one it had, also while it reopens under its id
//   FeedLanes      one of the main program's feed lanes: a shared texture taken into the lane's layer
//   FeedsSection   a picture the main program wrote into the feeds section, copied into its layer when new
//
// The first kind that knows the id answers for it, with the layer and the picture's size or with no
// picture; an id no kind knows has no picture. Each finder keeps what it needs between ticks.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "compositor/compositor.h"
#include "sources/manager.h"
#include "switcher/shared.h"
#include "sys/section.h"

namespace engine::switcher {

struct Found {
  uint64_t layer = 0;
  uint32_t width = 0, height = 0;
};

// A finder's answer: whether the id is of its kind, and then its picture, if it has one.
struct Lookup {
  bool known = false;
  std::optional<Found> found;
};

class OpenSources {
 public:
  explicit OpenSources(std::shared_ptr<SourceTable> table) : table_(std::move(table)) {}
  Lookup find(const std::string& id);

 private:
  struct Last {  // the last picture seen in a source's layer
    uint64_t layer = 0;
    uint32_t width = 0, height = 0;
  };
  std::shared_ptr<SourceTable> table_;
  std::unordered_map<std::string, Last> last_;
};

class FeedLanes {
 public:
  // The step of a tick due at `tick_ns` (engine clock): lanes the main program reassigned lose their
  // picture, textures due go into the lanes' layers (a texture without a compositor is closed), and the
  // id-to-lane map is taken over.
  void take(SwitcherShared& shared, compositor::CompositorSlot& slot, uint64_t tick_ns);
  // A lane picture without a size of its own counts as W x H.
  Lookup find(const std::string& id, uint32_t W, uint32_t H) const;
  const std::unordered_map<std::string, size_t>& lane_map() const { return lane_map_; }
  bool has_picture(size_t lane) const { return lane < kFeedLanes && lanes_[lane].has_picture; }

 private:
  struct Lane {
    bool has_picture = false;
    uint32_t width = 0, height = 0;
  };
  std::unordered_map<std::string, size_t> lane_map_;
  std::array<Lane, kFeedLanes> lanes_{};
};

class FeedsSection {
 public:
  // The section's slots hold pictures of at most W x H.
  FeedsSection(std::shared_ptr<sys::Section> feeds, std::shared_ptr<compositor::CompositorSlot> slot, uint32_t W,
               uint32_t H)
      : feeds_(std::move(feeds)), slot_(std::move(slot)), width_(W), height_(H) {}
  Lookup find(const std::string& id);

 private:
  std::shared_ptr<sys::Section> feeds_;
  std::shared_ptr<compositor::CompositorSlot> slot_;
  uint32_t width_, height_;
  std::unordered_map<std::string, uint32_t> seq_;  // the sequence word of each id's last copied picture
  std::vector<uint8_t> copy_;
};

}  // namespace engine::switcher
