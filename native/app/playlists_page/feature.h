#pragma once
// The Playlists & Breaks page in the running program: the playlists, the advert breaks with their
// schedules and the squeezebacks, edited in the session document for the playout runtime to play.
namespace tavonel::host {
class FeatureHost;
}

namespace tavonel::playlists_page {

void install(host::FeatureHost& host);

}  // namespace tavonel::playlists_page
