#pragma once
// Program and portrait recordings, screenshots, instant replay and isolated recordings in the running program.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::recording {

void install(host::FeatureHost& host);

}  // namespace tavonel::recording
