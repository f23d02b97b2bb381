#pragma once
// The settings pages, the first-run language page and MIDI Learn.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::settings_pages {

void install(host::FeatureHost& host);

}  // namespace tavonel::settings_pages
