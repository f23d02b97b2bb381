#pragma once
// The settings page's YouTube account card ("ytPanel"): the operator's own Google OAuth client (id and
// secret, the secret stored protected), the channel's state and the steps to get such a client. The
// sign-in itself is not in this build: Connect stays disabled.
#include <string>

#include "app/pages/page_host.h"

namespace tavonel::accounts {

// What the card keeps for the whole run: the secret shown or hidden, and why the last secret typed was
// not stored.
struct YouTubeCardRun {
  bool secretShown = false;
  std::string storeProblem;
};

// What it keeps for one page drawn.
struct YouTubeCardState {
  bool helpOpen = false;  // closed when the page is made
};

void drawYouTubeCard(YouTubeCardRun& run, YouTubeCardState& state, ui::PageContext& ctx, float width);

}  // namespace tavonel::accounts
