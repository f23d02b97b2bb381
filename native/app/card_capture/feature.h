#pragma once
// Capture-card inputs through the card's own layer: the card captures join the input upkeep as its
// `cards` controller, with the card-input listing and the start of a capture for the session's input
// opening, and all stop at the end.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::card_capture {

void install(host::FeatureHost& host);

}  // namespace tavonel::card_capture
