/*
 * Puts a card capture kept by the host into the shared CaptureRoutes, where callbacks start it and
 * list card inputs.
 */
#include "app/card_capture/feature.h"

#include "app/host/host.h"
#include "app/platform/cards/decklink_capture.h"
#include "app/services/captures/captures.h"

namespace tavonel::card_capture {

void install(host::FeatureHost& host) {
  // The callbacks below hold this by reference, so it must outlive them.
  auto& cards = host.keep<CaptureControllerOf<platform::DecklinkCapture>>();
  CaptureRoutes& routes = host.service<CaptureRoutes>();
  routes.cards = &cards;
  routes.startCard = [&cards](const std::string& id, int index, bool audio) { cards.capture.start(id, index, audio); };
  routes.cardInputs = [](nlohmann::json& out) { return platform::takeCardInputs(out); };
  host.on(host::Lifecycle::ShutDown, [&cards](host::FrameView&) { cards.capture.stopAll(); });
}

}  // namespace tavonel::card_capture
