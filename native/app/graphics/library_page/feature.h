#pragma once
// The graphics library page in the running program.
namespace tavonel::host {
class FeatureHost;
}
namespace tavonel::graphics_library_page {
void install(host::FeatureHost& host);
}
