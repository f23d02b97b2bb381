#pragma once
// Turning a pasted address into playlist clip entries: a video site's playlist page becomes its videos,
// a watch page one video with its title and length, and any other address one plain entry. Everything
// here works on text that was already downloaded and never touches the network; all functions are
// pure and may run on any thread.
//
//   decodeHtmlEntities   the six entities the site's attributes use ("&amp;" last, so "&amp;lt;" stays "&lt;")
//   readJsonStringAt     the JSON string literal that starts at a position (escapes decoded)
//   readOgTitle          the page's og:title
//   badgeSeconds         "4:05" 245, "1:02:03" 3723; anything else 0
//   scrapeYouTubePlaylist  two passes (lockups, then playlist renderers), each video once, in page order
//   readVideoPage        a watch page's title and "lengthSeconds"
//   youtubeItem          {"path": watch address, "name", "kind": "youtube", "youtube": id, "duration"}
//   playlistItemFromAddress  {"path", "name", "duration": 0} with "kind": "hls" for .m3u addresses
//   youtubePlaylistId    the "list" id of a video-site address; empty for anything else
//   playlistPageAddress / watchPageAddress   the pages to download for an id, on a given site base
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavonel::playout {

std::string decodeHtmlEntities(std::string text);
std::string readJsonStringAt(std::string_view page, size_t position);
std::string readOgTitle(std::string_view page);
double badgeSeconds(std::string_view badge);
// `title` (may be null) gets the og:title, or "YouTube playlist" when the page has none.
nlohmann::json scrapeYouTubePlaylist(std::string_view page, std::string* title);
void readVideoPage(std::string_view page, std::string* title, double* seconds);
nlohmann::json youtubeItem(const std::string& id, const std::string& title, double seconds);
nlohmann::json playlistItemFromAddress(const std::string& address);
std::string youtubePlaylistId(const std::string& address);

// The id goes into the query as it is only when every character is a letter, a digit, "_" or "-";
// any other byte is percent-encoded, so a pasted id can never add a parameter or change the path.
std::string encodeQueryValue(std::string_view value);
std::string playlistPageAddress(const std::string& base, const std::string& listId);
std::string watchPageAddress(const std::string& base, const std::string& videoId);

}  // namespace tavonel::playout
