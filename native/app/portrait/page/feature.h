#pragma once
// The "Portrait & captions" page in the running program: its body in place of the generic page, and the
// live values it shows, worked out before the pages draw.
namespace tavonel::host {
class FeatureHost;
}
namespace tavonel::portrait_page {
void install(host::FeatureHost& host);
}
