#pragma once
// Sound in the running program: the mixer's devices and its thread, the engine's exclusive devices and plug-ins, Program's mix, and the web views' sound.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::sound {

void install(host::FeatureHost& host);

}  // namespace tavonel::sound
