// Feeds downloaded pages to the playlist import of pasted links: the playlist scrape, the watch page
// reader and the entity decoder, and the same bytes as a pasted address. Beyond the sanitizers it
// checks what the playlist relies on: each video comes once with its id and a watch address, lengths
// are finite and never negative, decoding never lengthens a text, and a pasted id reaches the page
// address only as letters, digits, "_", "-" and percent escapes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/services/playout/playout.h"
#include "sys/tests/fuzz_check.h"

namespace {

void check(bool ok, const char* what) { systest::fuzzCheck("playlist_page_fuzz", ok, what); }

bool safeQueryText(std::string_view text) {
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || c == '%';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavonel::playout;
  const std::string page(reinterpret_cast<const char*>(data), size);

  std::string title;
  const nlohmann::json items = scrapeYouTubePlaylist(page, &title);
  check(items.is_array(), "the scrape gives a list");
  check(!title.empty(), "a playlist always has a title");
  std::set<std::string> ids;
  for (const nlohmann::json& item : items) {
    check(item.is_object() && item.value("kind", "") == "youtube", "every entry is a video of the site");
    const std::string id = item.value("youtube", "");
    check(!id.empty() && ids.insert(id).second, "each video once, with its id");
    check(item.value("path", "").find(id) != std::string::npos, "the entry's address names its video");
    const double d = item.value("duration", 0.0);
    check(std::isfinite(d) && d >= 0, "a length is finite and not negative");
  }

  std::string videoTitle;
  double seconds = -1;
  readVideoPage(page, &videoTitle, &seconds);
  check(std::isfinite(seconds) && seconds >= 0, "a watch page's length is finite and not negative");
  check(decodeHtmlEntities(page).size() <= page.size(), "decoding never lengthens a text");
  const double badge = badgeSeconds(std::string_view(page).substr(0, 16));
  check(std::isfinite(badge) && badge >= 0, "a badge reads as a length");

  // The same bytes pasted as an address.
  const std::string address = page.substr(0, 2048);
  const std::string list = youtubePlaylistId(address);
  const std::string encoded = encodeQueryValue(list);
  check(safeQueryText(encoded), "an id goes into a query only as safe characters");
  const std::string base = "https://video.example";
  const std::string pageAddress = playlistPageAddress(base, list);
  check(pageAddress.rfind(base, 0) == 0 && pageAddress.find(encoded) != std::string::npos,
        "the playlist page stays on the site and holds the encoded id");
  const nlohmann::json plain = playlistItemFromAddress(address);
  check(plain.is_object() && plain.value("path", "") == address, "a plain address comes through as written");
  return 0;
}
