#pragma once
// The inputs the headless tests of the strips give them, with or without sound.
#include <string>

#include "app/session/app_state.h"

namespace tavonel::testing {

// An input "Input <id>" on source "s-<id>".
inline Input soundInput(const std::string& id, bool sound = true) {
  Input in;
  in.id = id;
  in.sourceId = "s-" + id;
  in.name = "Input " + id;
  in.hasAudio = sound;
  return in;
}

}  // namespace tavonel::testing
