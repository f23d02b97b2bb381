#pragma once
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::feed {
// The feed editor page, the requests that open it ("feed:N[:tab]", "feed:id:<id>[:tab]") and the
// one-shot face scans the pages ask for.
void install(host::FeatureHost& host);
}  // namespace tavonel::feed
