/*
 * Turns YouTube chat items and Twitch IRC lines into one common JSON record and keeps the comment
 * list bounded. A Twitch line goes through parseIrcLine first, and twitchChatMessage then reads
 * its tags, prefix and trailing text; a YouTube item is read straight from its JSON. Both end in
 * record, so readers of the list need not know the platform. appendComment adds to the list and
 * trims it in the same step.
 */
#include "app/comments/chat_message.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/net/json_http.h"
#include "app/shell/json_read.h"

namespace tavonel::platform {

using nlohmann::json;

namespace {

// Returns a reference into the given object or to a shared empty one, so the result is valid only
// as long as the object is. A found member may be of any JSON type.
const json& memberOrEmpty(const json& object, const char* member) {
  static const json empty = json::object();
  if (!object.is_object()) return empty;
  const auto it = object.find(member);
  return it == object.end() ? empty : *it;
}

// Every key is present in every record; what a platform lacks is an empty text or false.
json record(std::string id, const char* platform, std::string author, std::string channelId, std::string text,
            std::string publishedAt, bool owner, bool moderator, bool member, std::string superChat,
            std::string photo) {
  return {{"id", std::move(id)},
          {"platform", platform},
          {"author", std::move(author)},
          {"authorChannelId", std::move(channelId)},
          {"text", std::move(text)},
          {"publishedAt", std::move(publishedAt)},
          {"isOwner", owner},
          {"isModerator", moderator},
          {"isMember", member},
          {"superChat", std::move(superChat)},
          {"photo", std::move(photo)}};
}

// The send time of a Twitch line as strtoll reads it; anything unusable is 0.
int64_t sentTime(const std::string& text) {
  if (text.empty()) return 0;
  // strtoll sets errno on overflow but never clears it, so an old ERANGE would make a good number
  // look unusable.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE) return 0;
  return v;
}

bool blank(const std::string& text) {
  // isspace is undefined for negative values, hence the unsigned char. An empty text counts as
  // blank.
  for (unsigned char c : text)
    if (!std::isspace(c)) return false;
  return true;
}

// Undoes the escapes of IRC tag values in a single pass: a\sb\:c becomes "a b;c". An escaped
// backslash is consumed as a pair, so \\s yields \s and not a space.
std::string unescapeTag(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char next = v[i + 1];
      if (next == 's') { out += ' '; ++i; continue; }
      if (next == ':') { out += ';'; ++i; continue; }
      if (next == '\\') { out += '\\'; ++i; continue; }
    }
    out += v[i];
  }
  return out;
}

}  // namespace

// Returns JSON null for an item that gives no comment: not an object, an event of another type, or
// one with neither text nor amount.
json youTubeChatMessage(const json& item) {
  if (!item.is_object()) return nullptr;
  const json& snippet = memberOrEmpty(item, "snippet");
  const json& author = memberOrEmpty(item, "authorDetails");
  const std::string type = net::jsonText(snippet, "type");
  if (type != "textMessageEvent" && type != "superChatEvent" && type != "superStickerEvent" &&
      type != "newSponsorEvent" && type != "memberMilestoneChatEvent")
    return nullptr;
  std::string text = net::jsonText(snippet, "displayMessage");
  std::string amount;
  if (const json& chat = memberOrEmpty(snippet, "superChatDetails"); chat.is_object() && snippet.contains("superChatDetails"))
    amount = net::jsonText(chat, "amountDisplayString");
  // The contains check matters because memberOrEmpty also returns an object for a missing member;
  // without it, absent sticker details would replace the amount read above.
  if (const json& sticker = memberOrEmpty(snippet, "superStickerDetails");
      sticker.is_object() && snippet.contains("superStickerDetails"))
    amount = net::jsonText(sticker, "amountDisplayString");
  // A paid message without text is still kept for its amount.
  if (text.empty() && amount.empty()) return nullptr;
  // YouTube's flags count only as the JSON boolean true, never as texts or numbers.
  return record(net::jsonText(item, "id"), "youtube", net::jsonText(author, "displayName"),
                net::jsonText(author, "channelId"), std::move(text), net::jsonText(snippet, "publishedAt"),
                jsonIsTrue(author, "isChatOwner"), jsonIsTrue(author, "isChatModerator"),
                jsonIsTrue(author, "isChatSponsor"), std::move(amount), net::jsonText(author, "profileImageUrl"));
}

// nowMs stands in where the line has no usable send time.
std::optional<json> twitchChatMessage(const IrcLine& line, int64_t nowMs) {
  if (line.command != "PRIVMSG") return std::nullopt;
  const std::string badges = ircTag(line, "badges");
  std::string text = line.trailing;
  // "/me" arrives wrapped as a CTCP action: \x01ACTION text\x01.
  if (text.size() >= 9 && text.compare(0, 8, "\x01" "ACTION ") == 0 && text.back() == '\x01')
    text = text.substr(8, text.size() - 9);
  // Checked after the unwrapping, so an action with only spaces is dropped too. For "hi" the
  // wrapped text has 11 characters: 8 in front, 1 behind, and substr(8, 2) leaves "hi".
  if (blank(text)) return std::nullopt;
  // "ann!a@h" gives "ann"; without a '!' the whole prefix is the login.
  const std::string login = line.prefix.substr(0, line.prefix.find('!'));
  const std::string sentText = ircTag(line, "tmi-sent-ts");
  const int64_t sent = sentTime(sentText);
  std::string id = ircTag(line, "id");
  // Built from the line's own send time where there is one, so reading the same line again gives
  // the same id.
  if (id.empty()) id = "tw-" + (sentText.empty() ? std::to_string(nowMs) : sentText) + "-" + login;
  std::string author = ircTag(line, "display-name");
  if (author.empty()) author = login.empty() ? "Viewer" : login;
  const std::string bits = ircTag(line, "bits");
  return record(std::move(id), "twitch", std::move(author), ircTag(line, "user-id"), std::move(text),
                utcTimestampMs(sent >= 1 ? sent : nowMs), hasIrcBadge(badges, "broadcaster"),
                ircTag(line, "mod") == "1" || hasIrcBadge(badges, "moderator"),
                ircTag(line, "subscriber") == "1" || hasIrcBadge(badges, "subscriber") || hasIrcBadge(badges, "founder"),
                bits.empty() ? std::string() : bits + " bits", std::string());
}

// "@id=7;mod=1 :ann!a@h PRIVMSG #room :hi there" gives the tags id and mod, prefix "ann!a@h",
// command "PRIVMSG", param "#room" and trailing "hi there". Tags and prefix are cut off in that
// order, since each is recognised by the first character of what remains.
IrcLine parseIrcLine(std::string_view line) {
  IrcLine out;
  std::string_view rest = line;
  if (!rest.empty() && rest[0] == '@') {
    const size_t space = rest.find(' ');
    const std::string_view tags = rest.substr(1, space == std::string_view::npos ? std::string_view::npos : space - 1);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    size_t from = 0;
    // After a closing ';' from equals tags.size(), where substr still gives an empty piece; the
    // search then finds no further ';' and the loop ends.
    while (from <= tags.size()) {
      const size_t semi = tags.find(';', from);
      const std::string_view piece = tags.substr(from, semi == std::string_view::npos ? std::string_view::npos : semi - from);
      // Only the first '=' separates, so a value may contain more of them. A repeated key keeps
      // its last value.
      const size_t eq = piece.find('=');
      if (eq == std::string_view::npos)
        out.tags[std::string(piece)] = std::string();
      else
        out.tags[std::string(piece.substr(0, eq))] = unescapeTag(piece.substr(eq + 1));
      if (semi == std::string_view::npos) break;
      from = semi + 1;
    }
  }
  if (!rest.empty() && rest[0] == ':') {
    const size_t space = rest.find(' ');
    out.prefix = std::string(rest.substr(1, space == std::string_view::npos ? std::string_view::npos : space - 1));
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  std::string_view middle = rest;
  // The first " :" starts the free text, so a later one, as in "hi :)", stays part of it.
  if (const size_t colon = rest.find(" :"); colon != std::string_view::npos) {
    out.trailing = std::string(rest.substr(colon + 2));
    middle = rest.substr(0, colon);
  }
  const size_t first = middle.find(' ');
  out.command = std::string(middle.substr(0, first));
  if (first != std::string_view::npos) {
    const std::string_view after = middle.substr(first + 1);
    out.param = std::string(after.substr(0, after.find(' ')));
  }
  return out;
}

// A missing tag and an empty one look the same to the caller.
std::string ircTag(const IrcLine& line, const std::string& name) {
  const auto it = line.tags.find(name);
  return it == line.tags.end() ? std::string() : it->second;
}

// Matches whole names in a list such as "moderator/1,subscriber/12": the name must be followed by
// '/' and stand at the start or after a comma.
bool hasIrcBadge(std::string_view badges, std::string_view name) {
  const std::string wanted = std::string(name) + "/";
  for (size_t at = badges.find(wanted); at != std::string_view::npos; at = badges.find(wanted, at + 1))
    if (at == 0 || badges[at - 1] == ',') return true;
  return false;
}

std::string utcTimestampMs(int64_t ms) {
  // Keeps the millisecond part from going negative; 1500 gives second 1 and ".500Z".
  if (ms < 0) ms = 0;
  const time_t seconds = static_cast<time_t>(ms / 1000);
  std::tm t{};
  gmtime_r(&seconds, &t);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

void trimComments(CommentList& list) {
  if (list.size() <= kCommentListMost) return;
  // Drops the oldest entries down to kCommentListKept at once, so trimming doesn't recur on each
  // append when that lies below kCommentListMost. It must not exceed kCommentListMost, or the end
  // of the range could fall before begin().
  list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kCommentListKept));
}

void appendComment(CommentList& list, json record) {
  list.push_back(std::move(record));
  trimComments(list);
}

// A cheap sign of change from the size and the newest id, such as "3|abc"; an empty list gives
// "0|".
std::string commentListKey(const CommentList& list) {
  std::string key = std::to_string(list.size()) + "|";
  if (!list.empty()) key += net::jsonText(list.back(), "id");
  return key;
}

json newestComments(const CommentList& list, size_t n) {
  json out = json::array();
  // The comparison keeps the unsigned subtraction from wrapping when n exceeds the size. With 5
  // entries and n = 2 the copy starts at index 3, oldest first.
  const size_t from = list.size() > n ? list.size() - n : 0;
  for (size_t i = from; i < list.size(); ++i) out.push_back(list[i]);
  return out;
}

}  // namespace tavonel::platform
