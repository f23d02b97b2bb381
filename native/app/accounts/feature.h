#pragma once
// Platform accounts and the hosted Live TV channel in the running program: the destination editor's
// account and Live TV sections, the frame's service tasks behind them, and the Live TV gate of Go Live.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::accounts {

void install(host::FeatureHost& host);

}  // namespace tavonel::accounts
