#pragma once

namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::bible {
// The Bible show: its per-frame step, the "bible" and "bible:setup:" requests, the dock beside the
// switcher, and the passage sent to the graphics renderer.
void install(host::FeatureHost& host);
}  // namespace tavonel::bible
