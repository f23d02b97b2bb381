// Feeds the live chats' words to their readers: with an even first byte the rest is what the Twitch
// chat sends over its socket (IRC lines with tags, one message per line), with an odd one it is a
// YouTube live chat answer (its "items", or the text as one item). Beyond the sanitizers it checks
// that every comment made is a whole record of the documented members and types, that a Twitch record
// never has an empty text, that time stamps keep their form, and that the comment list stays bounded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/comments/chat_message.h"
#include "sys/tests/fuzz_check.h"

namespace {

using nlohmann::json;
using namespace tavonel::platform;

void check(bool ok, const char* what) { systest::fuzzCheck("chat_lines_fuzz", ok, what); }

void checkRecord(const json& r) {
  check(r.is_object() && r.size() == 11, "a record has exactly its eleven members");
  for (const char* text : {"id", "platform", "author", "authorChannelId", "text", "publishedAt", "superChat", "photo"})
    check(r.contains(text) && r[text].is_string(), "a record's texts are texts");
  for (const char* flag : {"isOwner", "isModerator", "isMember"})
    check(r.contains(flag) && r[flag].is_boolean(), "a record's flags are booleans");
}

// Each input's own list, begun two short of the bound so that a third comment makes it trim. A list
// kept from input to input would hold on to memory after most inputs, and the fuzzer then looks for a
// leak through the whole heap each time, which cost a hundred times the reading.
CommentList startedList() { return CommentList(kCommentListMost - 2); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  CommentList comments = startedList();
  if (data[0] % 2 == 0) {
    for (size_t at = 0; at <= rest.size();) {
      size_t end = rest.find('\n', at);
      if (end == std::string_view::npos) end = rest.size();
      std::string_view text = rest.substr(at, end - at);
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      const IrcLine line = parseIrcLine(text);
      hasIrcBadge(ircTag(line, "badges"), "moderator");
      if (const auto r = twitchChatMessage(line, 1700000000123)) {
        checkRecord(*r);
        check((*r)["platform"] == "twitch" && !(*r)["text"].get<std::string>().empty(), "a Twitch comment says something");
        const std::string stamp = (*r)["publishedAt"];
        check(stamp.size() >= 24 && stamp.back() == 'Z', "a time stamp keeps its form");
        appendComment(comments, *r);
      }
      at = end + 1;
    }
  } else {
    const json answer = json::parse(rest, nullptr, false);
    const json items = answer.is_object() && answer.contains("items") ? answer["items"] : json::array({answer});
    if (items.is_array())
      for (const json& item : items) {
        const json r = youTubeChatMessage(item);
        if (r.is_null()) continue;
        checkRecord(r);
        check(r["platform"] == "youtube", "a YouTube comment says so");
        appendComment(comments, r);
      }
  }
  check(comments.size() <= kCommentListMost, "the comment list stays bounded");
  check(newestComments(comments, 5).size() <= 5, "the newest five are at most five");
  return 0;
}
