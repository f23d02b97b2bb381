#include "app/calls/feature.h"

#include "app/calls/call_pages.h"
#include "app/calls/call_rooms.h"
#include "app/calls/zoom_meetings.h"
#include "app/host/host.h"
#include "app/renderer/gfx_client.h"
#include "app/renderer/renderer_bridge.h"
#include "app/session/engine_client/engine_client.h"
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
  ZoomMeetings& meetings = host.keep<ZoomMeetings>();
  meetings.create = [](const std::string& name) { return std::async(std::launch::async, [=] { return zoom::createZoomMeeting(name); }); };
  meetings.open = [](const std::string& inputId, const std::string& meetingId) {
    return std::async(std::launch::async, [=] { return zoom::prepareZoomMeetingPage(inputId, meetingId); });
  };
  meetings.copy = [](const std::string& text) { copyToClipboard(text); };
  CallPages& pages = host.keep<CallPages>();
  host.step(host::Phase::Renderer, [&rooms, &meetings, &pages](host::FrameView& f) {
    RendererBridge* bridge = f.host.find<RendererBridge>();
    const bool rendererReady = bridge != nullptr && bridge->ready();
    runCallRooms(rooms, f.app, f.settings.document, rendererReady);
    runZoomMeetings(meetings, f.app, rendererReady && f.engineHandshakeDone);
    GfxProcessClient* client = f.host.find<GfxProcessClient>();
    pages.runScript = [client](const std::string& view, const std::string& script) {
      if (client) client->runScript(view, script);
    };
    pages.sendEngine = [&f](const nlohmann::json& command) { f.engine.send(command); };
    if (bridge) takePageReports(pages, f.app, bridge->pageReports());
    driveCallReturn(pages, f.app, f.engineHandshakeDone);
  });
}

}  // namespace tavonel::call
