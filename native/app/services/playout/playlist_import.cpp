/*
 * Picks playlist entries out of downloaded page text by searching for fixed markers instead of
 * parsing the whole page. The playlist scrape cuts the page into one segment per marker, reads
 * each field through valueAfter and readJsonStringAt, and builds the entries with youtubeItem. The
 * address helpers work before a download: they find the list id in a pasted address and form the
 * page address from an id. No state is kept between calls, and data that is not found comes back
 * as an empty string or 0, not as an error.
 */
#include "app/services/playout/playout.h"

#include <cctype>
#include <cstdlib>
#include <set>

#include "protocol/media_length.h"

namespace tavonel::playout {

using nlohmann::json;

namespace {

// The last marker has no follower to bound its segment; this cap in bytes keeps it from picking up
// fields far down the page.
constexpr size_t kLastSegment = 40000;

bool idChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}
// True for an empty string, so callers check the length as well.
bool allIdChars(std::string_view s) {
  for (char c : s)
    if (!idChar(c)) return false;
  return true;
}

// The string value right after `key` when the key starts before `end`; empty otherwise.
std::string valueAfter(std::string_view page, size_t from, size_t end, std::string_view key) {
  const size_t at = page.find(key, from);
  // Only the start of the key is held to the segment; the value itself may run past its end.
  if (at == std::string_view::npos || at >= end) return {};
  return readJsonStringAt(page, at + key.size());
}

// Text after the number is ignored: "213x" reads as 213, and "x" as 0 because strtod consumed
// nothing.
double leadingNumber(const std::string& text) {
  if (text.empty()) return 0;
  char* stop = nullptr;
  const double v = std::strtod(text.c_str(), &stop);
  return stop == text.c_str() ? 0 : mediaLength(v);
}

}  // namespace

std::string decodeHtmlEntities(std::string text) {
  static const std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&quot;", "\""}, {"&#39;", "'"}, {"&#x27;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [from, to] : kEntities) {
    // The search resumes behind the replacement, so each entity is decoded once: "&amp;amp;"
    // becomes "&amp;".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

// The position must be just after the opening quote. The scan steps two characters over a
// backslash, so an escaped quote does not end the string; the piece is then quoted again and left
// to the JSON parser to decode. An unterminated or malformed literal gives an empty string,
// without an exception.
std::string readJsonStringAt(std::string_view page, size_t position) {
  if (position > page.size()) return {};
  size_t i = position;
  while (i < page.size() && page[i] != '"') i += page[i] == '\\' ? 2 : 1;
  if (i >= page.size()) return {};
  std::string literal;
  literal.reserve(i - position + 2);
  literal += '"';
  literal.append(page.substr(position, i - position));
  literal += '"';
  const json v = json::parse(literal, nullptr, false);
  return v.is_string() ? v.get<std::string>() : std::string();
}

std::string readOgTitle(std::string_view page) {
  static constexpr std::string_view kTag = "<meta property=\"og:title\" content=\"";
  const size_t at = page.find(kTag);
  if (at == std::string_view::npos) return {};
  const size_t from = at + kTag.size();
  const size_t end = page.find('"', from);
  if (end == std::string_view::npos) return {};
  return decodeHtmlEntities(std::string(page.substr(from, end - from)));
}

double badgeSeconds(std::string_view badge) {
  long long parts[3] = {0, 0, 0};
  int n = 0;
  bool digits = false;
  long long cur = 0;
  for (char c : badge) {
    if (c >= '0' && c <= '9') {
      // Stops before the multiplication, so a group stays near one billion at most and the sums in
      // seconds below cannot overflow.
      if (cur > 100000000) return 0;
      cur = cur * 10 + (c - '0');
      digits = true;
    } else if (c == ':') {
      // Refuses an empty group, as in ":05", and a third colon.
      if (!digits || n >= 2) return 0;
      parts[n++] = cur;
      cur = 0;
      digits = false;
    } else {
      return 0;
    }
  }
  // At least one colon and digits after the last one are required, so "45" and "4:" both give 0.
  if (!digits || n == 0) return 0;
  parts[n] = cur;
  // Groups are not limited to 59: "90:00" gives 5400.
  if (n == 1) return mediaLength(static_cast<double>(parts[0] * 60 + parts[1]));
  return mediaLength(static_cast<double>(parts[0] * 3600 + parts[1] * 60 + parts[2]));
}

json scrapeYouTubePlaylist(std::string_view page, std::string* title) {
  if (title) {
    *title = readOgTitle(page);
    if (title->empty()) *title = "YouTube playlist";
  }
  json out = json::array();
  // Shared by both passes, so a video already found as a lockup is not added again as a playlist
  // renderer.
  std::set<std::string> seen;
  for (std::string_view marker : {std::string_view("\"lockupViewModel\":{"), std::string_view("\"playlistVideoRenderer\":{")}) {
    for (size_t at = page.find(marker); at != std::string_view::npos;) {
      // A segment runs to the next marker of the same kind, which keeps one entry from taking its
      // neighbour's title or length.
      const size_t next = page.find(marker, at + marker.size());
      const size_t end = next != std::string_view::npos ? next : std::min(page.size(), at + kLastSegment);
      std::string id = valueAfter(page, at, end, "\"contentId\":\"");
      std::string type = valueAfter(page, at, end, "\"contentType\":\"");
      // Without a contentId the entry is identified by its videoId, and the type is set so that it
      // passes the check below.
      if (id.empty()) {
        id = valueAfter(page, at, end, "\"videoId\":\"");
        type = "LOCKUP_CONTENT_TYPE_VIDEO";
      }
      const bool valid = id.size() >= 6 && id.size() <= 20 && allIdChars(id) &&
                         (type.empty() || type == "LOCKUP_CONTENT_TYPE_VIDEO");
      // The validity test comes first, so a rejected id never enters the set.
      if (valid && seen.insert(id).second) {
        std::string name = valueAfter(page, at, end, "\"title\":{\"content\":\"");
        if (name.empty()) name = valueAfter(page, at, end, "\"title\":{\"runs\":[{\"text\":\"");
        double seconds = badgeSeconds(valueAfter(page, at, end, "\"thumbnailBadgeViewModel\":{\"text\":\""));
        // The badge text is preferred; lengthSeconds is read only when the badge is missing or is
        // not a time.
        if (!(seconds > 0)) seconds = leadingNumber(valueAfter(page, at, end, "\"lengthSeconds\":\""));
        out.push_back(youtubeItem(id, name, seconds));
      }
      at = next;
    }
  }
  return out;
}

// Either pointer may be null when the caller does not want that value.
void readVideoPage(std::string_view page, std::string* title, double* seconds) {
  if (title) *title = readOgTitle(page);
  if (seconds) {
    static constexpr std::string_view kKey = "\"lengthSeconds\":\"";
    const size_t at = page.find(kKey);
    *seconds = at == std::string_view::npos ? 0 : leadingNumber(readJsonStringAt(page, at + kKey.size()));
  }
}

json youtubeItem(const std::string& id, const std::string& title, double seconds) {
  // The stored address always names the public site, whatever base the page was downloaded from.
  return {{"path", "https://www.youtube.com/watch?v=" + id},
          {"name", title.empty() ? "YouTube " + id : title},
          {"kind", "youtube"},
          {"youtube", id},
          {"duration", mediaLength(seconds)}};
}

json playlistItemFromAddress(const std::string& address) {
  // The query and fragment are cut first, so a slash inside them cannot be taken for the last path
  // separator.
  const std::string rest = address.substr(0, address.find_first_of("?#"));
  const size_t slash = rest.rfind('/');
  std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
  // An address ending in a slash has no last segment, so the whole address becomes the name.
  if (name.empty()) name = address;
  json item = {{"path", address}, {"name", name}, {"duration", 0}};
  std::string lower = address;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Searches the whole address in lower case, query included, and matches ".m3u8" as well.
  if (lower.find(".m3u") != std::string::npos) item["kind"] = "hls";
  return item;
}

std::string youtubePlaylistId(const std::string& address) {
  bool site = false;
  for (const char* host : {"youtube.com/", "youtu.be/", "youtube-nocookie.com/"})
    site = site || address.find(host) != std::string::npos;
  if (!site) return {};
  for (const char* marker : {"?list=", "&list="}) {
    const size_t at = address.find(marker);
    if (at == std::string::npos) continue;
    // Both markers are six characters long; a marker of another length would break this offset.
    const size_t from = at + 6;
    const size_t end = address.find_first_of("&#", from);
    const std::string id = address.substr(from, end == std::string::npos ? std::string::npos : end - from);
    // An id that fails the check does not end the search: the other marker is still tried.
    if (id.size() >= 10 && id.size() <= 64 && allIdChars(id)) return id;
  }
  return {};
}

std::string encodeQueryValue(std::string_view value) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (char c : value) {
    if (idChar(c)) {
      out += c;
    } else {
      // A plain char may be negative for bytes above 127 and would index outside kHex. A slash,
      // 0x2F, becomes "%2F".
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

std::string playlistPageAddress(const std::string& base, const std::string& listId) {
  return base + "/playlist?list=" + encodeQueryValue(listId);
}

std::string watchPageAddress(const std::string& base, const std::string& videoId) {
  return base + "/watch?v=" + encodeQueryValue(videoId);
}

}  // namespace tavonel::playout
