#pragma once
// The frame's side of the phone camera service, apart from the frame so tests drive it with a clock.
#include "app/phones/phone_cams.h"
#include "app/session/app_state.h"

namespace tavonel::phones {

struct PhoneStep {
  PhoneCams service;
  double lastRun = -1e9;
  double lastFailure = -1e9;
  int32_t port = 7791;
  std::filesystem::path pageFolder, certFolder;
};

// Runs when at least 1 s passed since it last ran (`now`: interface seconds).
void runPhoneStep(PhoneStep& step, AppState& app, double now);

}  // namespace tavonel::phones
