/*
 * Connects the call, phone and Zoom parts to the host: it fills in their callbacks and registers
 * two steps that run with the frames. The Requests step turns link requests into tasks, and the
 * Renderer step collects finished tasks, takes page reports and then updates the engine, renderer
 * and mixer from them. State lives in objects handed to host.keep, which the callbacks and steps
 * hold by reference, so these must outlive both. Server and Zoom calls run through std::async and
 * are given copies of their strings.
 */
#include "app/calls/feature.h"

#include <filesystem>
#include <string>
#include <utility>

#include "app/calls/call_pages.h"
#include "app/calls/call_rooms.h"
#include "app/calls/zoom_meetings.h"
#include "app/host/host.h"
#include "app/platform/audio/audio_io.h"
#include "app/services/renderer/renderer.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/project_host/project_host.h"
#include "app/session/settings.h"
#include "app/shell/fonts.h"

namespace tavonel::call {

namespace {

// The guest inputs' views find their rooms and meetings here.
class GuestSide final : public renderer::GuestViews {
 public:
  // The meetings are held by reference, so a start address added later is found without telling
  // this object.
  GuestSide(std::filesystem::path data, const ZoomMeetings& meetings) : data_(std::move(data)), meetings_(meetings) {}
  renderer::SavedRoom savedRoom(const std::string& roomId) override {
    const SavedCall saved = loadSavedCall(data_, roomId);
    return renderer::SavedRoom{saved.server, saved.token, saved.found};
  }
  std::string zoomStart(const std::string& inputId) override {
    // An input without a start address gives an empty string; find is used so that asking does not
    // add an entry.
    auto it = meetings_.startAddresses.find(inputId);
    return it == meetings_.startAddresses.end() ? std::string() : it->second;
  }

 private:
  std::filesystem::path data_;
  const ZoomMeetings& meetings_;
};

}  // namespace

void install(host::FeatureHost& host) {
  CallRooms& rooms = host.keep<CallRooms>();
  rooms.dataFolder = host.start().dataFolder;
  const std::filesystem::path data = rooms.dataFolder;
  // The folder is captured by value, and the inner [=] copies the strings behind the reference
  // parameters, because the request goes on after this call has returned.
  rooms.create = [data](const std::string& server, const std::string& name, const std::string& quality) {
    // launch::async starts the work at once on another thread. A deferred future would never
    // report ready to the zero-wait polls in runCallRooms.
    return std::async(std::launch::async, [=] { return createRoom(data, server, "create", name, quality); });
  };
  rooms.link = [data](const std::string& roomId) {
    return std::async(std::launch::async, [=] { return newGuestLink(data, roomId); });
  };
  rooms.copy = [](const std::string& text) { copyToClipboard(text); };
  // A card's "New guest link" asks first (the old link stops working); the answer comes back as a
  // request of its own. Both are taken before the playouts serve the other input requests.
  host.step(host::Phase::Requests, [&rooms](host::FrameView& f) {
    // Looked up on each run; without a project host the question is not asked and the request ends
    // there.
    ProjectHost* project = f.host.find<ProjectHost>();
    serveLinkRequests(rooms, f.app, [project](int32_t index) {
      if (project) project->askNewGuestLink(index);
    });
  });
  ZoomMeetings& meetings = host.keep<ZoomMeetings>();
  const zoom::ZoomService& zoomMeetings = host.service<zoom::ZoomService>();
  meetings.create = [&zoomMeetings](const std::string& name) {
    return std::async(std::launch::async, [&zoomMeetings, name] {
      // A service that has not set this function gives a default Result instead of an exception
      // from calling an empty std::function.
      return zoomMeetings.createMeeting ? zoomMeetings.createMeeting(name) : zoom::Result{};
    });
  };
  meetings.open = [&zoomMeetings](const std::string& inputId, const std::string& meetingId) {
    return std::async(std::launch::async, [&zoomMeetings, inputId, meetingId] {
      return zoomMeetings.prepareMeetingPage ? zoomMeetings.prepareMeetingPage(inputId, meetingId) : zoom::Result{};
    });
  };
  meetings.copy = [](const std::string& text) { copyToClipboard(text); };
  CallPages& pages = host.keep<CallPages>();
  renderer::Renderer& gfx = host.service<renderer::Renderer>();
  // Built after meetings, which it refers to, and kept by the host because the bridge is given
  // only its address.
  gfx.bridge.setGuestViews(&host.keep<GuestSide>(data, meetings));
  renderer::GfxViews& client = gfx.client;
  pages.runScript = [&client](const std::string& view, const std::string& script) { client.runScript(view, script); };
  pages.startCallReturn = [&client](const std::string& name, int32_t width, int32_t height) {
    client.startCallReturn(name, width, height);
  };
  pages.sendCallAudio = [&client](const std::string& inputId, const std::string& pcm) {
    client.sendCallAudio(inputId, pcm);
  };
  host.step(host::Phase::Renderer, [&rooms, &meetings, &pages, &gfx](host::FrameView& f) {
    // Read once, so that all the work of this frame goes by the same answer.
    const bool rendererReady = gfx.bridge.ready();
    runCallRooms(rooms, f.app, f.settings.document, rendererReady);
    // Meetings wait for the engine as well as the renderer, unlike rooms, which need only the
    // renderer.
    runZoomMeetings(meetings, f.app, rendererReady && f.engineHandshakeDone);
    // The callback refers to this frame's view, so it is set anew each frame, before
    // driveCallReturn uses it.
    pages.sendEngine = [&f](const nlohmann::json& command) { f.engine.send(command); };
    // Has to come before driveCallReturn and liveCallSources, which both read the live set it
    // updates.
    takePageReports(pages, f.app, gfx.bridge.pageReports());
    driveCallReturn(pages, f.app, f.engineHandshakeDone);
    driveCallSection(pages, f.engine.takeCallReady(), f.engineHandshakeDone, rendererReady);
    // Each live guest hears the show without their own voice: the mixer's mix-minus of their source.
    if (platform::AudioIo* io = f.host.find<platform::AudioIo>()) {
      std::vector<std::string> sources = liveCallSources(pages, f.app);
      // The mixer is given its keys only when the list differs from the last one, a change of
      // order included. The copy is stored first, as the move below empties sources.
      if (sources != pages.callSources) {
        pages.callSources = sources;
        io->setMixMinusKeys(std::move(sources));
      }
      std::map<std::string, std::vector<float>> taps;
      // Taken even while the renderer is not ready; sendCallSound then drops the samples.
      io->takeMixMinus(taps);
      sendCallSound(pages, f.app, taps, rendererReady);
    }
  });
}

}  // namespace tavonel::call
