#include "app/card_capture/feature.h"

#include "app/frame/input_upkeep.h"
#include "app/host/host.h"
#include "app/platform/cards/decklink_capture.h"

namespace tavonel::card_capture {

void install(host::FeatureHost& host) {
  auto& cards = host.keep<CaptureControllerOf<platform::DecklinkCapture>>();
  // Before the inputs' sources are kept: the upkeep shares itself on its first frame.
  host.step(host::Phase::EngineEvents, [&cards](host::FrameView& f) {
    InputUpkeep* upkeep = f.host.find<InputUpkeep>();
    if (!upkeep || upkeep->cards) return;
    upkeep->cards = &cards;
    upkeep->startCard = [&cards](const std::string& id, int index, bool audio) { cards.capture.start(id, index, audio); };
    upkeep->cardInputs = [](nlohmann::json& out) { return platform::takeCardInputs(out); };
  });
  host.on(host::Lifecycle::ShutDown, [&cards](host::FrameView&) { cards.capture.stopAll(); });
}

}  // namespace tavonel::card_capture
