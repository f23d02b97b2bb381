#pragma once
// The graphics editor in the running program: its page "graphics" and the page state, shared so the
// renderer bridge can read what the page wants shown and hand back what the renderer drew.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::graphics_page {

void install(host::FeatureHost& host);

}  // namespace tavonel::graphics_page
