#pragma once
// Trimmed copies of the video site's pages as the link reader meets them: a playlist page that lists
// its videos as lockups and again as playlist renderers (with a nested playlist lockup among them),
// and a watch page.
#include <string>

namespace tavonel::playout_test {

inline const std::string kPlaylistPage = R"PAGE(<!DOCTYPE html><html><head>
<meta property="og:title" content="Sunday &amp; Friends &#39;24">
<script>var ytInitialData = {"contents":{"items":[
{"lockupViewModel":{"contentImage":{},"metadata":{"lockupMetadataViewModel":{"title":{"content":"Opening \u0026 Welcome"}}},
 "contentId":"aaaaaaaaaa1","contentType":"LOCKUP_CONTENT_TYPE_VIDEO",
 "thumbnailBadgeViewModel":{"text":"4:05"}}},
{"lockupViewModel":{"metadata":{"title":{"content":"A mix, not a video"}},"contentId":"PLmixmixmix","contentType":"LOCKUP_CONTENT_TYPE_PLAYLIST"}},
{"lockupViewModel":{"title":{"runs":[{"text":"Sermon \"Hope\""}]},"videoId":"bbbbbbbbbb2",
 "thumbnailBadgeViewModel":{"text":"1:02:03"}}},
{"lockupViewModel":{"contentId":"bad id!","contentType":"LOCKUP_CONTENT_TYPE_VIDEO"}}
]},
"playlist":[
{"playlistVideoRenderer":{"videoId":"aaaaaaaaaa1","title":{"runs":[{"text":"Opening again"}]}}},
{"playlistVideoRenderer":{"videoId":"ccccccccccc","title":{"runs":[{"text":"Closing"}]},
 "thumbnailBadgeViewModel":{"text":"1:2:"},"lengthSeconds":"77"}},
{"playlistVideoRenderer":{"videoId":"ddddddddddd","thumbnailBadgeViewModel":{"text":"LIVE"}}}
]}</script></head></html>)PAGE";

inline const std::string kWatchPage = R"PAGE(<html><head>
<meta property="og:title" content="Choir &lt;live&gt; at St Mary&#x27;s">
</head><body><script>{"videoDetails":{"videoId":"vvvvvvvvvvv","lengthSeconds":"312","title":"x"}}</script></body></html>)PAGE";

}  // namespace tavonel::playout_test
