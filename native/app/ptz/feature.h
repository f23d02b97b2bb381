#pragma once
// Moving cameras in the running program: queued camera commands and shot inputs.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::ptz {

void install(host::FeatureHost& host);

}  // namespace tavonel::ptz
