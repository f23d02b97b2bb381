#pragma once
// The destination editor's sections of this feature: the platform account block (YouTube, Facebook,
// Twitch, Restream) and the Live TV card of the hosted channel. They never call the service: they read
// the runtime's state and set its requests, which the frame serves after the pages are drawn.
#include <string>

#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"

namespace tavonel::accounts {

struct Runtime;

bool hasAccountBlock(const nlohmann::json& record);
// The platform's display name: the service's label when it gives one.
std::string platformDisplayName(const Runtime& r, const std::string& platform);

// Both draw into the current editor and give true when they changed the record.
bool drawAccountBlock(Runtime& r, ui::PageContext& ctx, nlohmann::json& record, float width);
// What the Live TV card keeps between frames: which copy button was pressed last and when, and the
// channel name being edited with the channel it was taken from.
struct CopyMarker {
  std::string what;
  double at = -1e9;
};
struct ChannelNameEdit {
  std::string seen, name;
};
struct LiveTvCardState {
  CopyMarker copied;
  ChannelNameEdit name;
};
bool drawLiveTvSection(Runtime& r, LiveTvCardState& card, ui::PageContext& ctx, float width, double now);
// The StreamingChurch block: user name, password, sign-in and the account's channel.
bool drawSctvBlock(Runtime& r, ui::PageContext& ctx, nlohmann::json& record, float width);

}  // namespace tavonel::accounts
