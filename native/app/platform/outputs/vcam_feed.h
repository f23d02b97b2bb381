#pragma once
// The main program's writer of the virtual-camera section (layout and name in protocol/vcam_section.h).
// With no name it writes this user's own section, the one the camera library reads by default.
//
// The frame loop keeps it open while the camera is on, stamps the frame rate once a second (which
// also keeps the writer tick fresh), asks isWatched every 250 ms and writes Program's pictures only
// while a reader ticks. Main thread only.
//
// A reader may have made the section and let it go again (a host closing its camera): its name then
// leads to a new object or none. The writer checks the name on every stamp and watch query and moves
// to the section readers now open, so a camera reopened in a host is fed again without a restart.
#include <cstdint>
#include <memory>
#include <string>

namespace sys {
class Section;
}

namespace tavonel::platform {

class VirtualCamFeed {
 public:
  explicit VirtualCamFeed(std::string sectionName = {});
  const std::string& sectionName() const { return name_; }
  ~VirtualCamFeed();
  VirtualCamFeed(const VirtualCamFeed&) = delete;
  VirtualCamFeed& operator=(const VirtualCamFeed&) = delete;

  // Creates the section or opens the one a reader made; false when it cannot be had, or when
  // another live process already feeds it.
  bool open();
  // Writes active = 0 and lets the section go.
  void close();
  bool isOpen() const { return section_ != nullptr; }
  // Frame rate (0 gives 30/1), writer tick and active = 1.
  void setFrameRate(uint32_t numerator, uint32_t denominator);
  // A reader ticked less than 2.5 s ago.
  bool isWatched();
  // One RGBA frame (width x height x 4 bytes, rows top first); false and nothing written when closed,
  // without pixels, or outside 1..1920 x 1..1080.
  bool writeFrame(const uint8_t* pixels, int width, int height);

 private:
  std::shared_ptr<sys::Section> acquire();
  void adopt(std::shared_ptr<sys::Section> section);
  void followName();

  std::string name_;
  std::shared_ptr<sys::Section> section_;
  uint32_t counter_ = 0;
};

// The camera library is registered for this user.
bool isVirtualCamRegistered();

}  // namespace tavonel::platform
