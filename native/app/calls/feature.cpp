#include "app/calls/feature.h"

#include "app/calls/call_rooms.h"
#include "app/host/host.h"
#include "app/renderer/renderer_bridge.h"
#include "app/session/settings.h"
#include "app/shell/fonts.h"

namespace tavonel::call {

void install(host::FeatureHost& host) {
  CallRooms& rooms = host.keep<CallRooms>();
  rooms.dataFolder = host.start().dataFolder;
  const std::filesystem::path data = rooms.dataFolder;
  rooms.create = [data](const std::string& server, const std::string& name, const std::string& quality) {
    return std::async(std::launch::async, [=] { return createRoom(data, server, "create", name, quality); });
  };
  rooms.copy = [](const std::string& text) { copyToClipboard(text); };
  host.step(host::Phase::Renderer, [&rooms](host::FrameView& f) {
    RendererBridge* bridge = f.host.find<RendererBridge>();
    runCallRooms(rooms, f.app, f.settings.document, bridge != nullptr && bridge->ready());
  });
}

}  // namespace tavonel::call
