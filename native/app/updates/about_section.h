#pragma once
// The About page's update section (the settings page's block "aboutUpdate"): this build's version,
// what the last release check found, "Check for updates" and the update button beside it, and the
// status line. It shows `AppState::aboutUpdate`, which the updates step rebuilds whenever the updater
// changes, and answers with the application state's request flags. Every text wraps within the
// section: a reason after a failed fetch is shown whole.
//
//   drawAboutUpdate (context, width)
#include "app/pages/page_host.h"

namespace tavonel::updates {

inline constexpr const char* kCheckButton = "Check for updates";
inline constexpr const char* kCheckingText = "Checking Tavonel releases\u2026";

// What the section's buttons ask of the updates step: a check for updates now, and the update's own
// button.
struct UpdateCheck {};
struct UpdateDownload {};

void drawAboutUpdate(ui::PageContext& ctx, float width);

}  // namespace tavonel::updates
