#include "app/comments/feature.h"

#include "app/services/accounts/accounts.h"
#include "app/comments/live_comments.h"
#include "app/models/graphics/on_air_data.h"
#include "app/host/host.h"
#include "app/services/renderer/renderer.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "sys/clock.h"

namespace tavonel::comments {

void install(host::FeatureHost& host) {
  using namespace platform;
  renderer::RendererSection& bridge = host.service<renderer::Renderer>().bridge;
  LiveComments& live = host.keep<LiveComments>(std::make_unique<TwitchChat>(), std::make_unique<YouTubeChat>(YouTubeChatLink{}),
                                               commentsTestAid());
  // The accounts are looked up when used, not at install, so the two features install in any order.
  // The reader's thread gets its own copy of the web service client, made here on the frame thread.
  live.youTubeLink = [&host] {
    const accounts::Runtime* accounts = host.find<accounts::Runtime>();
    YouTubeChatLink link;
    link.apiBase = accounts::youTubeBase();
    link.forgetToken = [](int64_t connection) { accounts::forgetPlatformToken(connection); };
    link.errorText = [](uint32_t status, const nlohmann::json& answer) { return accounts::youTubeErrorText(status, answer); };
    if (accounts && accounts->client) {
      const net::ServiceApiClient client = accounts->client();
      link.token = [client](int64_t connection) {
        std::string error;
        return accounts::platformTokenText(client, connection, error);
      };
    }
    return link;
  };
  host.provide(live);
  graphics::OnAirData& onAir = host.service<graphics::OnAirData>();
  host.step(host::Phase::Renderer, [&live, &bridge, &onAir](host::FrameView& f) {
    const accounts::Runtime* accounts = f.host.find<accounts::Runtime>();
    const accounts::YouTubeBroadcast none;
    const accounts::YouTubeBroadcast& b = accounts ? accounts->youTubeBroadcast : none;
    const CommentsFrame frame{f.app.setup, f.app.gfxSlots, f.settings.document, f.app.onAir, b.account, b.chatId,
                              f.t, static_cast<int64_t>(f.clock.wallMs()), bridge.ready(),
                              accounts ? &accounts->accounts.connections : nullptr};
    live.step(frame, [&bridge, &onAir](const nlohmann::json& msg) {
      bridge.postGraphicData(msg);
      // The editor's stage shows the comments on air too, in the renderer's picture and in its own.
      bridge.postToEditor(msg);
      if (msg.contains("comments")) graphics::setShownComments(onAir, msg["comments"]);
    });
    // The settings page's Twitch line says whether the channel is read.
    f.app.twitchChatChannel = live.twitchStatus.channel;
    f.app.twitchChatState = live.twitchStatus.state;
  });
  host.on(host::Lifecycle::Closing, [&live](host::FrameView&) { live.stopReaders(); });
}

}  // namespace tavonel::comments
