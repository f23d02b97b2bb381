#pragma once
// Inputs as the frame's request tests make them: one of a kind with its id, and the media file clip
// the clip transport is tried on.
#include <string>

#include "app/session/input.h"

namespace frametest {

inline tavonel::Input kindInput(const std::string& kind, const std::string& id, const std::string& name = "") {
  tavonel::Input in;
  in.kind = kind;
  in.id = id;
  in.name = name;
  return in;
}

// A media file of `duration` seconds at /m/c.mp4, open on source "src".
inline tavonel::Input clipInput(double duration) {
  tavonel::Input in = kindInput("file", "clip");
  in.sourceId = "src";
  in.mediaPath = "/m/c.mp4";
  in.duration = duration;
  return in;
}

}  // namespace frametest
