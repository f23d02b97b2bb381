#pragma once
// Viewers' comments as one flat record, whatever platform they came from, and the comment list the
// frame keeps for the comments graphics.
//
// A record is a JSON object with exactly these members, all always present: "id", "platform"
// ("youtube" or "twitch"), "author", "authorChannelId", "text", "publishedAt", "isOwner",
// "isModerator", "isMember" (booleans), "superChat" (the amount paid, as shown; empty when none) and
// "photo" (empty when none).
//
//   youTubeChatMessage (item)        one element of a live chat messages answer; null when not shown
//   twitchChatMessage (line, now)    one parsed chat line; nothing when not a shown comment
//   parseIrcLine (line)              IRCv3 tags, prefix, command, first parameter and trailing text
//   ircTag / hasIrcBadge             one tag's value; whether a "badges" value lists a badge
//   utcTimestampMs (ms)              "YYYY-MM-DDTHH:MM:SS.mmmZ"
//   appendComment (list, record)     at the end; a list longer than 300 keeps its newest 200
//   commentListKey (list)            "<count>|<last id>": equal keys, equal lists
//   newestComments (list, n)         the last n records, oldest first, as a JSON array
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel::platform {

inline constexpr size_t kCommentListMost = 300;
inline constexpr size_t kCommentListKept = 200;

struct IrcLine {
  std::map<std::string, std::string> tags;
  std::string prefix, command, param, trailing;
};

nlohmann::json youTubeChatMessage(const nlohmann::json& item);
std::optional<nlohmann::json> twitchChatMessage(const IrcLine& line, int64_t nowMs);
IrcLine parseIrcLine(std::string_view line);
std::string ircTag(const IrcLine& line, const std::string& name);
bool hasIrcBadge(std::string_view badges, std::string_view name);
std::string utcTimestampMs(int64_t ms);

using CommentList = std::vector<nlohmann::json>;
void appendComment(CommentList& list, nlohmann::json record);
// Trims a list (or a reader's queue) that has grown past 300 records to its newest 200.
void trimComments(CommentList& list);
std::string commentListKey(const CommentList& list);
nlohmann::json newestComments(const CommentList& list, size_t n);

}  // namespace tavonel::platform
