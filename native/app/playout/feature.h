#pragma once
// Playlists, advert breaks and the clip players in the running program, with the per-input requests that reach them.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::playout {

void install(host::FeatureHost& host);

}  // namespace tavonel::playout
