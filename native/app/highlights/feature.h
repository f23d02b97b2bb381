#pragma once
// Highlights in the running program: marks in recordings and in the live stream, the live buffer and
// its excerpts, and clips saved from marks ("save:", "thumb:" and "cancel:" requests).
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::highlights {
void install(host::FeatureHost& host);
}
