#pragma once
// Web pages and pictures read the way a desktop browser asks for them, for the playlists page's link
// reader and its clip pictures. A blocking GET over the program's one HTTP client (net/http.h): https,
// or plain http to this machine only, a size cap, and one sentence for the operator when it fails.
// Worker threads only.
//
//   fetchPageAsBrowser (address, limit)   {ok, body, error}
//   youtubeSiteBase / youtubeImageBase    the video site's page and picture hosts; TAVONEL_BASE_YOUTUBE
//                                         and TAVONEL_BASE_YOUTUBE_IMAGES replace them
#include <atomic>
#include <cstddef>
#include <string>

namespace tavonel::playout {

struct FetchedPage {
  bool ok = false;
  std::string body;
  std::string error;  // one sentence when not ok
};

// A redirect is followed only to https; any other redirect, and every answer but 200, is reported as
// "The server answered <status>." with nothing kept. `abort` ends the exchange early.
FetchedPage fetchPageAsBrowser(const std::string& address, size_t limit, const std::atomic<bool>* abort = nullptr);

std::string youtubeSiteBase();
std::string youtubeImageBase();

}  // namespace tavonel::playout
