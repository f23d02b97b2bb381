// The chat record from both platforms, the IRC line reader and the comment list.
#include <gtest/gtest.h>

#include "app/comments/chat_message.h"

namespace {

using nlohmann::json;
using namespace tavonel::platform;

// A complete item that is shown as it stands; the tests spoil one part of it at a time.
json ytItem(const std::string& type, const std::string& text) {
  return {{"id", "m1"},
          {"snippet", {{"type", type}, {"displayMessage", text}, {"publishedAt", "2026-12-19T10:00:00.5Z"}}},
          {"authorDetails", {{"displayName", "Ana"}, {"channelId", "UC1"}, {"isChatOwner", true},
                             {"isChatModerator", false}, {"isChatSponsor", true}, {"profileImageUrl", "https://p/1"}}}};
}

TEST(ChatRecord, YouTubeItemGivesTheElevenMembersAndStrictFlags) {
  const json r = youTubeChatMessage(ytItem("textMessageEvent", "hi"));
  EXPECT_EQ(r, json({{"id", "m1"}, {"platform", "youtube"}, {"author", "Ana"}, {"authorChannelId", "UC1"},
                     {"text", "hi"}, {"publishedAt", "2026-12-19T10:00:00.5Z"}, {"isOwner", true},
                     {"isModerator", false}, {"isMember", true}, {"superChat", ""}, {"photo", "https://p/1"}}));
  // Wrongly typed members do not drop the comment. The number 42 becomes the text "42", the string
  // "true" and the number 1 do not count as a true flag, and an array for a name gives an empty
  // author.
  json odd = ytItem("textMessageEvent", "hi");
  odd["id"] = 42;
  odd["authorDetails"]["isChatOwner"] = "true";
  odd["authorDetails"]["isChatSponsor"] = 1;
  odd["authorDetails"]["displayName"] = json::array();
  const json o = youTubeChatMessage(odd);
  EXPECT_EQ(o["id"], "42");
  EXPECT_EQ(o["isOwner"], false);
  EXPECT_EQ(o["isMember"], false);
  EXPECT_EQ(o["author"], "");
}

TEST(ChatRecord, YouTubeItemsThatAreNotShownGiveNull) {
  // The amount alone is enough for a paid message to be shown, so an empty text does not make it
  // null here.
  json paid = ytItem("superChatEvent", "");
  paid["snippet"]["superChatDetails"] = {{"amountDisplayString", "$5.00"}};
  EXPECT_EQ(youTubeChatMessage(paid)["superChat"], "$5.00");
  EXPECT_EQ(youTubeChatMessage(paid)["text"], "");
  paid["snippet"]["superStickerDetails"] = {{"amountDisplayString", "€2.00"}};
  EXPECT_EQ(youTubeChatMessage(paid)["superChat"], "€2.00") << "the sticker's amount wins";
  json sticker = ytItem("superStickerEvent", "");
  EXPECT_TRUE(youTubeChatMessage(sticker).is_null()) << "a sticker without text or amount";
  // In turn: an empty text, a type that is not shown, an empty type, an object without a snippet,
  // and values that are not objects.
  for (const json& item : {ytItem("textMessageEvent", ""), ytItem("messageDeletedEvent", "x"), ytItem("", "x"),
                           json({{"id", "x"}}), json("text"), json::array(), json(nullptr)})
    EXPECT_TRUE(youTubeChatMessage(item).is_null()) << item.dump();
  // Details of the wrong type are read as missing ones, and the text still carries the comment.
  json wrong = ytItem("textMessageEvent", "hi");
  wrong["snippet"]["superChatDetails"] = "lots";
  wrong["authorDetails"] = 7;
  const json w = youTubeChatMessage(wrong);
  EXPECT_EQ(w["superChat"], "");
  EXPECT_EQ(w["author"], "");
}

TEST(ChatRecord, IrcLinesAreReadWithTheirTagsPrefixAndTrailingText) {
  // After the C++ escapes the msg tag is a\:b\\s\x. Read from left to right, \: gives a semicolon,
  // the doubled backslash gives one backslash and leaves the s a plain letter, and the unknown \x
  // stays as it is. Replacing \s throughout first would wrongly make a space of that s.
  const IrcLine l = parseIrcLine("@badges=subscriber/12,premium/1;display-name=Kai\\sB;msg=a\\:b\\\\s\\x;flag "
                                 ":kai!kai@kai.tmi.twitch.tv PRIVMSG #chan :hello :there");
  EXPECT_EQ(l.tags.at("display-name"), "Kai B");
  EXPECT_EQ(l.tags.at("msg"), "a;b\\s\\x");
  EXPECT_EQ(l.tags.at("flag"), "");
  EXPECT_EQ(l.prefix, "kai!kai@kai.tmi.twitch.tv");
  EXPECT_EQ(l.command, "PRIVMSG");
  EXPECT_EQ(l.param, "#chan");
  // Only the first colon after the parameter starts the trailing text; the later one belongs to
  // it.
  EXPECT_EQ(l.trailing, "hello :there");
  const IrcLine bare = parseIrcLine("PING :tmi.twitch.tv");
  EXPECT_EQ(bare.command, "PING");
  EXPECT_EQ(bare.trailing, "tmi.twitch.tv");
  // A repeated tag keeps its last value, and a line that ends after its tags leaves the other
  // fields empty.
  const IrcLine onlyTags = parseIrcLine("@a=1;a=2;b");
  EXPECT_EQ(onlyTags.tags.at("a"), "2");
  EXPECT_TRUE(onlyTags.command.empty() && onlyTags.prefix.empty() && onlyTags.trailing.empty());
  // The single parameter kept is the first one after the command, so in a numeric reply it is the
  // nickname and not the channel.
  const IrcLine numeric = parseIrcLine(":tmi 366 justinfan12345 #chan :End of /NAMES list");
  EXPECT_EQ(numeric.command, "366");
  EXPECT_EQ(numeric.param, "justinfan12345");
  for (const char* junk : {"", "@", ":", " :", "@;;= :x", "\x01\x02"}) {
    const IrcLine j = parseIrcLine(junk);
    EXPECT_FALSE(twitchChatMessage(j, 1).has_value()) << junk;
  }
}

TEST(ChatRecord, TwitchPrivmsgGivesOneRecordWithItsFallbacks) {
  const int64_t now = 1766138400123;  // 2025-12-19T10:00:00.123Z
  auto msg = [&](const std::string& line) { return twitchChatMessage(parseIrcLine(line), now); };
  // The literal is split after \x01 because A and C are hex digits and would otherwise be taken
  // into the escape. The ACTION wrapper is removed from the text, and a sent time of 1000 ms gives
  // one second past the epoch rather than now.
  const auto r = msg("@badges=broadcaster/1;id=abc;user-id=9;display-name=Kai;tmi-sent-ts=1000;bits=100 "
                     ":kai!kai@x PRIVMSG #c :\x01" "ACTION waves\x01");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json({{"id", "abc"}, {"platform", "twitch"}, {"author", "Kai"}, {"authorChannelId", "9"},
                      {"text", "waves"}, {"publishedAt", "1970-01-01T00:00:01.000Z"}, {"isOwner", true},
                      {"isModerator", false}, {"isMember", false}, {"superChat", "100 bits"}, {"photo", ""}}));
  // Without tags the id is built from the current time and the nickname, which is the prefix up to
  // its exclamation mark. The spaces around the text are kept.
  const auto bare = msg(":lee!lee@x PRIVMSG #c :  hi  ");
  ASSERT_TRUE(bare);
  EXPECT_EQ((*bare)["id"], "tw-" + std::to_string(now) + "-lee");
  EXPECT_EQ((*bare)["author"], "lee");
  EXPECT_EQ((*bare)["text"], "  hi  ");
  EXPECT_EQ((*bare)["publishedAt"], utcTimestampMs(now));
  // The made-up id takes the time tag as written, while a tag that is not a number makes
  // publishedAt fall back to now. With no prefix either, the id ends in a bare dash and the author
  // is "Viewer".
  const auto oddTime = msg("@tmi-sent-ts=soon PRIVMSG #c :x");
  ASSERT_TRUE(oddTime);
  EXPECT_EQ((*oddTime)["id"], "tw-soon-");
  EXPECT_EQ((*oddTime)["author"], "Viewer");
  EXPECT_EQ((*oddTime)["publishedAt"], utcTimestampMs(now));
  // Badge names must match whole, so notsubscriber is no subscriber. A founder badge counts as
  // membership, and the mod tag makes a moderator without any badge.
  EXPECT_EQ((*msg("@badges=vip/1,subscriber/3 PRIVMSG #c :x"))["isMember"], true);
  EXPECT_EQ((*msg("@badges=notsubscriber/3;mod=1 PRIVMSG #c :x"))["isMember"], false);
  EXPECT_EQ((*msg("@badges=notsubscriber/3;mod=1 PRIVMSG #c :x"))["isModerator"], true);
  EXPECT_EQ((*msg("@badges=founder/0 PRIVMSG #c :x"))["isMember"], true);
  // Text of spaces only and an empty ACTION say nothing, and commands other than PRIVMSG are no
  // comments.
  for (const char* none : {"PRIVMSG #c :   ", "PRIVMSG #c :\x01" "ACTION \x01", ":tmi NOTICE #c :slow",
                           ":tmi 366 x #c :End", "PING :tmi"})
    EXPECT_FALSE(msg(none).has_value()) << none;
}

TEST(ChatRecord, CommentListKeepsItsNewest200PastThe301st) {
  CommentList list;
  EXPECT_EQ(commentListKey(list), "0|");
  for (int i = 1; i <= 300; ++i) appendComment(list, {{"id", "c" + std::to_string(i)}});
  EXPECT_EQ(list.size(), 300u);
  EXPECT_EQ(commentListKey(list), "300|c300");
  // The 301st record triggers the trim: 301 - 200 = 101 records go, so c102 is now the first.
  appendComment(list, {{"id", "c301"}});
  ASSERT_EQ(list.size(), 200u);
  EXPECT_EQ(list.front()["id"], "c102");
  // The newest 60 of c102 to c301 begin at 301 - 60 + 1 = 242 and stay oldest first.
  const json newest = newestComments(list, 60);
  ASSERT_EQ(newest.size(), 60u);
  EXPECT_EQ(newest.front()["id"], "c242");
  EXPECT_EQ(newest.back()["id"], "c301");
  EXPECT_EQ(newestComments(CommentList(10, json::object()), 60).size(), 10u);
  // Milliseconds are padded to three digits, as 007 in the second case shows.
  EXPECT_EQ(utcTimestampMs(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(utcTimestampMs(1766138400007), "2025-12-19T10:00:00.007Z");
}

}  // namespace
