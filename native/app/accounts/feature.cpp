#include "app/accounts/feature.h"

#include <imgui.h>

#include "app/services/accounts/accounts.h"
#include "app/accounts/sections.h"
#include "app/accounts/youtube_card.h"
#include "app/host/host.h"
#include "app/session/settings.h"
#include "app/pages/described.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/services/streaming/streaming.h"

namespace tavonel::accounts {

void install(host::FeatureHost& host) {
  Runtime& r = host.service<Runtime>();  // the live comments read the broadcast Go Live made
  // The web service's account token ("service"."token") is stored protected and read plain in memory;
  // a task takes its own copy when it starts and sends it only as the Authorization header.
  Settings& settings = host.objects().settings;
  r.client = [&settings] {
    net::ServiceApiClient c;
    const auto service = settings.document.find("service");
    const std::string token =
        service != settings.document.end() && service->is_object() ? jsonStr(*service, "token") : std::string();
    c.token = [token] { return token; };
    return c;
  };
  host.extend<ui::DestinationSection>(
      {[](const nlohmann::json& d) { return hasAccountBlock(d); },
       [&r](ui::PageContext& ctx, nlohmann::json& d, float width) { return drawAccountBlock(r, ctx, d, width); }});
  host.extend<ui::DestinationSection>(
      {[](const nlohmann::json& d) { return jsonStr(d, "platform") == "streamingchurch"; },
       [&r](ui::PageContext& ctx, nlohmann::json& d, float width) { return drawSctvBlock(r, ctx, d, width); }});
  LiveTvCardState& liveTvCard = host.keep<LiveTvCardState>();
  host.extend<ui::DestinationSection>(
      {[](const nlohmann::json& d) { return streaming::presetOf(d).managed; },
       [&r, &liveTvCard](ui::PageContext& ctx, nlohmann::json&, float width) {
         return drawLiveTvSection(r, liveTvCard, ctx, width, ImGui::GetTime());
       }});
  // The help is closed on a new page: one card state per page drawn, beside the card's own for the run.
  auto& cards = host.keep<std::map<const ui::HtmlPage*, YouTubeCardState>>();
  YouTubeCardRun& cardRun = host.keep<YouTubeCardRun>();
  host.extend<ui::SettingsCard>({"ytPanel", [&cards, &cardRun](ui::HtmlPage& page, ui::PageContext& ctx, float width) {
                                   drawYouTubeCard(cardRun, cards[&page], ctx, width);
                                 }});
  // Live TV first: the account preparation makes broadcasts, so its result is taken only on the pass
  // that goes on to start the streams.
  host.extend<streaming::GoLiveGate>(
      {[&r](nlohmann::json& destinations, AppState& app) { return goLiveGate(r, destinations, app); }});
  host.extend<streaming::GoLiveGate>(
      {[&r](nlohmann::json& destinations, AppState& app) { return accountsGate(r, destinations, app); }});
  // Before Go Live's own step: a finished preparation or Live TV check asks for Go Live again, and that
  // request is served in this frame (requests not served by the frame's end are dropped).
  host.step(host::Phase::Triggers, [&r](host::FrameView& f) {
    FrameIO io{f.app, f.settings.document, f.t, [&f](const std::string& url) { f.host.dispatch("url:" + url, f); },
               [&f] {
                 if (!f.settings.save()) logWarn("[accounts] settings could not be saved: " + f.settings.lastError);
               }};
    serveAccounts(r, io);
  });
}

}  // namespace tavonel::accounts
