#pragma once
// Control surfaces that act on their own: input triggers, MIDI controllers with their button lamps,
// and the punch-in requests they (and the keyboard) raise.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::control {

void install(host::FeatureHost& host);

}  // namespace tavonel::control
