// Go Live through signed-in accounts against one HTTPS fake on 127.0.0.1: each platform's requests and
// the operator's sentences, the forgiving StreamingChurch reader, and the rule that writes the prepared
// addresses into the destinations.
#include <gtest/gtest.h>

#include <thread>

#include "app/services/accounts/connections.h"
#include "app/services/accounts/platforms.h"
#include "app/services/accounts/accounts.h"
#include "app/services/accounts/tests/platform_fake.h"
#include "app/services/streaming/golive.h"
#include "app/session/app_state.h"
#include "app/shell/notice.h"

namespace tavonel::accounts {
namespace {

using json = nlohmann::json;
using test::PlatformFake;
using net::test::Answer;
using net::test::Seen;

// The HTTP layer reads the trusted certificates once: the test CA is named before any test asks anything.
struct TrustTheTestCa : ::testing::Environment {
  // The last argument makes setenv replace a value that is already in the environment.
  void SetUp() override { ::setenv("TAVONEL_TEST_CA_FILE", net::test::testPki().caFile.c_str(), 1); }
};
// Registration happens while globals are initialised, before main can start the tests. GoogleTest
// takes ownership of the object, so nothing here deletes it; the pointer exists just to make the
// call run.
[[maybe_unused]] const auto* const kTrust = ::testing::AddGlobalTestEnvironment(new TrustTheTestCa);

// Each test gets its own fake server, and SetUp points the platform addresses of this process at
// it through the environment. The token cache belongs to the program and outlives a test, so it
// has to be cleaned separately.
class Platforms : public ::testing::Test {
 protected:
  PlatformFake fake;
  net::ServiceApiClient service;
  void SetUp() override {
    fake.useHere();
    service = net::ServiceApiClient{fake.base() + "/api/v1", [] { return std::string("acct"); }};
    // A token left over from an earlier test would save a request to the service and upset the
    // tests that count them.
    for (int64_t id : {1, 2, 3, 4, 9}) forgetPlatformToken(id);
  }
  // Eight destinations, of which the first five need an address from their platform. The last
  // three must be passed over: a custom server with its own key, a disabled entry and one with
  // account 0, which is no signed-in account.
  static json dests() {
    return json::parse(R"([
      {"id":"y","name":"My YouTube","platform":"youtube","account":1,"ytTitle":"Sunday"},
      {"id":"r","name":"My Restream","platform":"restream","account":2},
      {"id":"t","name":"My channel","platform":"twitch","account":3},
      {"id":"f","name":"My Page","platform":"facebook","account":4,"fbTarget":42},
      {"id":"s","name":"My Church","platform":"streamingchurch","sctvUser":"u s","sctvPass":"p@ss","sctvChannel":"7"},
      {"id":"c","name":"Plain","platform":"custom","server":"rtmp://x/app","key":"k"},
      {"id":"off","platform":"twitch","account":3,"enabled":false},
      {"id":"y0","platform":"youtube","account":0}])");
  }
};

TEST_F(Platforms, EachPlatformGivesItsAddressInDestinationOrder) {
  const Prepared p = prepareAccounts(dests(), service);
  // The streamed text is evaluated only when the assertion fails, so errorLines[0] is not read
  // from an empty list.
  ASSERT_TRUE(p.errorLines.empty()) << p.errorLines[0];
  ASSERT_EQ(p.entries.size(), 5u);
  // The columns are id, server, key, watch address, broadcast id and chat id. Restream and Twitch
  // answer with a key alone, so their servers are fixed addresses. The fake pads the Restream key
  // with blanks, which must be gone here. Facebook sends one address that is split before
  // "FB-KEY", with the query kept on the key.
  const std::vector<std::vector<std::string>> want = {
      {"y", fake.youTubeIngest, "yt-key-1", "https://youtu.be/bc-7", "bc-7", "chat-7"},
      {"r", "rtmp://live.restream.io/live", "re-key-1", "", "", ""},
      {"t", "rtmp://live.twitch.tv/app", "live_tw_1", "", "", ""},
      {"f", "rtmps://fb.example:443/rtmp", "FB-KEY?s=1", "", "", ""},
      {"s", "rtmp://127.0.0.1:1935/sctv", "sc-key", "", "", ""}};
  for (size_t i = 0; i < want.size(); ++i) {
    const PreparedDestination& e = p.entries[i];
    EXPECT_EQ((std::vector<std::string>{e.destinationId, e.ingestServer, e.ingestKey, e.watchUrl, e.broadcastId, e.chatId}),
              want[i]);
  }
  // YouTube without a reusable stream: list, make the stream, the broadcast, bind.
  const auto yt = fake.seenUnder("/youtube/");
  ASSERT_EQ(yt.size(), 4u);
  // The fake's stream list was empty, so a stream has to be made. Its title must be "Tavonel",
  // since that is the name a later run looks for when it reuses a stream.
  EXPECT_EQ(yt[1].method + " " + yt[1].target, "POST /youtube/v3/liveStreams?part=snippet,cdn,contentDetails");
  EXPECT_EQ(json::parse(yt[1].body)["snippet"]["title"], "Tavonel");
  const json broadcast = json::parse(yt[2].body);
  EXPECT_EQ(broadcast["snippet"]["title"], "Sunday");
  // The destination sets no privacy, so this is the default.
  EXPECT_EQ(broadcast["status"]["privacyStatus"], "unlisted");
  // Both ids come from earlier answers, bc-7 from the broadcast and stream-1 from the stream, so
  // the bind request has to be the last of the four.
  EXPECT_EQ(yt[3].target, "/youtube/v3/liveBroadcasts/bind?part=id,contentDetails&id=bc-7&streamId=stream-1");
  // The fake names each token after its connection, so "tok-1" proves that account 1 was used and
  // not another account's token.
  for (const auto& s : yt) EXPECT_NE(s.head.find("Authorization: Bearer tok-1\r\n"), std::string::npos);
  // Twitch names the broadcaster, encoded, with the connection's client id.
  const auto tw = fake.seenUnder("/helix/");
  ASSERT_EQ(tw.size(), 1u);
  EXPECT_EQ(tw[0].target, "/helix/streams/key?broadcaster_id=user%2042");
  EXPECT_NE(tw[0].head.find("Client-Id: client-3\r\n"), std::string::npos);
  // Facebook: the Page's own token publishes; no Authorization header at all.
  const auto fb = fake.seenUnder("/graph/");
  ASSERT_EQ(fb.size(), 2u);
  // The destination holds the Page as the number 42 while Facebook lists it as the text "42"; the
  // two must still match. The first request fetched the Page list with its tokens, the second
  // publishes.
  EXPECT_EQ(fb[1].target, "/graph/v21.0/42/live_videos?access_token=page-tok");
  for (const auto& s : fb) EXPECT_EQ(s.head.find("Authorization"), std::string::npos);
  // The blank and the @ must be encoded, or the query would be misread. The password is sent under
  // two spellings of its name.
  EXPECT_EQ(fake.seenUnder("/sctv/")[0].target,
            "/sctv/streaming/vmix/handshake.php?Username=u%20s&Password=p%40ss&password=p%40ss");
}

TEST_F(Platforms, AReusableTavonelStreamSavesARequest) {
  // The listed stream says "RTMP" in capitals and still has to be accepted.
  fake.reusableStream = true;
  const Prepared p = prepareAccounts(json::array({dests()[0]}), service);
  ASSERT_EQ(p.entries.size(), 1u);
  // List, broadcast and bind remain; making a stream is the request that is saved.
  EXPECT_EQ(fake.seenUnder("/youtube/").size(), 3u);
}

// One failing platform costs only its own destination; each 401 forgets the connection's token.
TEST_F(Platforms, FailuresBecomeNamedLinesAndAnExpiredSignInIsForgotten) {
  const auto expired = [](const Seen&) { return Answer{401, R"({"error":{"code":190}})"}; };
  for (const char* route : {"youtube", "restream", "twitch", "facebook"}) fake.script(route, expired);
  // StreamingChurch reports a wrong password with status 200, so the refusal has to be read from
  // the body.
  fake.script("sctv", [](const Seen&) { return Answer{200, R"(<error code="INVALID_LOGIN">no</error>)"}; });
  const Prepared p = prepareAccounts(dests(), service);
  EXPECT_EQ(p.entries.size(), 0u);
  EXPECT_EQ(p.errorLines,
            (std::vector<std::string>{
                "My YouTube: The YouTube sign-in has expired. Sign in again in Settings → Destinations.",
                "My Restream: The Restream sign-in has expired. Sign in again in Settings → Destinations.",
                "My channel: The Twitch sign-in has expired. Sign in again in Settings → Destinations.",
                "My Page: The Facebook sign-in has expired. Sign in again in Settings → Destinations.",
                "My Church: StreamingChurch did not accept this username and password."}));
  // Four signed-in accounts make four token requests. StreamingChurch makes none, because it signs
  // in with the name and password in the destination.
  const size_t tokens = fake.seenUnder("/api/v1/").size();
  EXPECT_EQ(tokens, 4u);
  // Had the tokens stayed in the cache, the second pass would ask for none and the count would
  // stay at 4 instead of reaching 8.
  prepareAccounts(dests(), service);
  EXPECT_EQ(fake.seenUnder("/api/v1/").size(), 2 * tokens) << "every 401 asks the service for a new token";
}

TEST_F(Platforms, TheMiddleFailureLeavesTheOthersPrepared) {
  // The reason in the body decides here. By its status alone, a 403 would become the sentence
  // about missing permission.
  fake.script("youtube", [](const Seen&) {
    return Answer{403, R"({"error":{"errors":[{"reason":"quotaExceeded"}],"message":"q"}})"};
  });
  // Code 190 means an expired sign-in even when the status is 400. The empty Page list is there so
  // that a needless lookup would find nothing.
  fake.script("facebook", [](const Seen& s) {
    if (s.target.find("/me/accounts") != std::string::npos) return Answer{200, R"({"data":[]})"};
    return Answer{400, R"({"error":{"code":190,"message":"Session expired"}})"};
  });
  json list = dests();
  // "me" is the account's own profile instead of a Page.
  list[3]["fbTarget"] = "me";
  const Prepared p = prepareAccounts(list, service);
  // Restream, Twitch and StreamingChurch remain, still in the order of the list although the first
  // and the fourth destination failed.
  ASSERT_EQ(p.entries.size(), 3u);
  EXPECT_EQ(p.entries[0].destinationId, "r");
  EXPECT_EQ(p.entries[2].destinationId, "s");
  EXPECT_EQ(p.errorLines, (std::vector<std::string>{
                              "My YouTube: YouTube is limiting requests right now. Try again in a few minutes.",
                              "My Page: The Facebook sign-in has expired. Sign in again in Settings → Destinations."}));
  EXPECT_TRUE(fake.seenUnder("/graph/v21.0/me/accounts").empty()) << "the profile needs no Page token";
}

TEST_F(Platforms, KeysWithInnerBlanksOrNoneAreRefused) {
  // Blanks around a key are trimmed, but one inside it makes the key unusable. The platform
  // answered 200, so the sentence says that no key came and quotes the status.
  fake.script("restream", [](const Seen&) { return Answer{200, R"({"streamKey":"re key"})"}; });
  fake.script("twitch", [](const Seen&) { return Answer{200, R"({"data":[]})"}; });
  const Prepared p = prepareAccounts(json::array({dests()[1], dests()[2]}), service);
  EXPECT_EQ(p.errorLines, (std::vector<std::string>{"My Restream: Restream did not give a stream key (HTTP 200).",
                                                    "My channel: Twitch did not give a stream key (HTTP 200)."}));
  // A key sent as a JSON number is accepted and turned into text.
  EXPECT_EQ(restreamStreamKey(json{{"streamKey", 1234}}), "1234");
}

TEST(YouTubeTexts, SentencesPrivacyAndTitle) {
  // The sentences go from specific to general: a known reason in the error list, then the plain
  // 403, then YouTube's own message, and the bare status when the body offers nothing.
  const struct {
    uint32_t status;
    const char* body;
    const char* sentence;
  } cases[] = {
      {403, R"({"error":{"errors":[{"reason":"liveStreamingNotEnabled"}]}})",
       "Live streaming is not turned on for this YouTube channel. Turn it on in YouTube Studio (it can take up to 24 "
       "hours the first time), then try again."},
      {403, R"({"error":{"errors":[{"reason":"quotaExceeded"}]}})",
       "YouTube is limiting requests right now. Try again in a few minutes."},
      {403, "{}",
       "YouTube did not allow this. Sign in to the channel again in Settings → Destinations and allow managing your "
       "YouTube account."},
      {400, R"({"error":{"message":"Invalid value"}})", "YouTube refused the broadcast: Invalid value"},
      {500, "<html>", "YouTube refused the broadcast (HTTP 500)."},
  };
  // Parsing runs with exceptions off, so "<html>" arrives as a discarded JSON value, and the
  // function must cope with that as well as with an empty object.
  for (const auto& c : cases)
    EXPECT_EQ(youTubeErrorText(c.status, json::parse(c.body, nullptr, false)), c.sentence) << c.body;
  // Values are compared exactly. "Public" with a capital is not recognised and falls back to
  // unlisted, so a misspelt setting does not publish a broadcast to everyone.
  EXPECT_EQ(youTubePrivacy(json{{"ytPrivacy", "Public"}}), "unlisted");
  EXPECT_EQ(youTubePrivacy(json{{"ytPrivacy", "private"}}), "private");
  // A title of blanks counts as no title, and the given time is used to build one.
  EXPECT_EQ(youTubeBroadcastTitle(json{{"ytTitle", "  "}}, "2025-05-01 18:30"), "Live with Tavonel · 2025-05-01 18:30");
  // The 100-byte cut never splits a character.
  const std::string title = std::string(99, 'a') + "é";
  // The title is 99 + 2 = 101 bytes, so the limit falls inside the last character and the whole
  // character goes, leaving 99. The plain 120-byte title below is cut to exactly 100.
  const json body = youTubeBroadcastBody(title, "t", "public", false);
  EXPECT_EQ(body["snippet"]["title"], std::string(99, 'a'));
  EXPECT_EQ(youTubeBroadcastBody(std::string(120, 'b'), "t", "public", false)["snippet"]["title"], std::string(100, 'b'));
}

TEST(YouTubeStreams, OnlyARightTavonelStreamIsReused) {
  const json good = PlatformFake::youTubeStream("Tavonel", "RTMP", " rtmp://a/live2 ");
  // Each of these breaks one condition: the title in lower case, another ingestion type, a stream
  // that is not reusable and an address that is not RTMP.
  const json others = json::array({PlatformFake::youTubeStream("tavonel", "rtmp", "rtmp://a/b"),
                                   PlatformFake::youTubeStream("Tavonel", "dash", "rtmp://a/b"),
                                   PlatformFake::youTubeStream("Tavonel", "rtmp", "rtmp://a/b", false),
                                   PlatformFake::youTubeStream("Tavonel", "rtmp", "srt://a/b")});
  EXPECT_TRUE(findReusableYouTubeStream(json{{"items", others}}).is_null());
  json items = others;
  items.push_back(good);
  // The stream is returned as YouTube sent it, with the blanks still around its address. They are
  // removed only when the address is read, which the next check shows.
  EXPECT_EQ(findReusableYouTubeStream(json{{"items", items}}), good);
  std::string address, key;
  ASSERT_TRUE(youTubeIngestAddress(good, address, key));
  EXPECT_EQ(address, "rtmp://a/live2");
}

TEST(FacebookTexts, TitlesStayValidAndStreamUrlsSplit) {
  // 300 bytes of two-byte characters: the 254-byte cut ends on a character.
  std::string title;
  for (int i = 0; i < 150; ++i) title += "é";
  // One byte in front shifts every two-byte character to start on an even byte, so byte 254 begins
  // a character that can't be kept whole. What remains is 1 + 126 × 2 = 253 bytes.
  title = "a" + title;  // the 254th byte would be the first of a character
  const json body = facebookLiveVideoBody(title, "");
  // The JSON library throws when it writes a string that is not valid UTF-8, so a split character
  // would fail here.
  EXPECT_NO_THROW(body.dump());
  EXPECT_EQ(body["title"].get<std::string>().size(), 253u);
  // Empty texts are left out of the request instead of being sent as empty fields.
  EXPECT_EQ(facebookLiveVideoBody("", ""), (json{{"status", "LIVE_NOW"}}));
  std::string server, key;
  // The scheme is matched in either case, but server and key come back as written, without the
  // outer blanks. The query belongs to the key.
  ASSERT_TRUE(splitStreamUrl(json{{"secure_stream_url", " RTMPS://HOST:443/rtmp/FB-1?s=2 "}}, &server, &key));
  EXPECT_EQ(server + "|" + key, "RTMPS://HOST:443/rtmp|FB-1?s=2");
  // An empty secure address counts as missing, and the plain one is used instead.
  ASSERT_TRUE(splitStreamUrl(json{{"secure_stream_url", ""}, {"stream_url", "rtmp://host/app/k"}}, &server, &key));
  EXPECT_EQ(server + "|" + key, "rtmp://host/app|k");
  // Refused are an address without a path, one with an empty path and one with another scheme.
  // Both outputs may be null when the caller only wants the verdict.
  for (const char* bad : {"rtmps://host", "rtmps://host/", "https://host/a/b"})
    EXPECT_FALSE(splitStreamUrl(json{{"secure_stream_url", bad}}, nullptr, nullptr)) << bad;
  const struct {
    const char* body;
    const char* sentence;
  } cases[] = {
      {R"({"error":{"code":"10","message":"m"}})", "Facebook refused the live video: m"},
      {R"({"error":{"code":200}})",
       "Facebook did not allow going live there. Sign in again and allow Tavonel to post live video, or choose a Page "
       "you manage."},
      {R"({"error":{"code":17}})", "Facebook is limiting requests right now. Try again in a few minutes."},
      {"[]", "Facebook refused the live video (HTTP 400)."},
  };
  // "[]" is valid JSON but not an object, so nothing but the status is left for the sentence.
  for (const auto& c : cases) EXPECT_EQ(facebookErrorText(400, json::parse(c.body)), c.sentence) << c.body;
}

TEST_F(Platforms, FacebookPagesAndAPageNoLongerManaged) {
  // Facebook's answer also holds each Page's access token. The list carries just id and name, so
  // the token does not travel on with it.
  EXPECT_EQ(listFacebookPages(4, service), json::parse(R"({"ok":true,"pages":[{"id":"42","name":"Chapel"}]})"));
  json d = dests()[3];
  // The fake's account manages Page 42 alone, so there is no Page token to publish with for 99,
  // and the reason has to send the operator back to the settings.
  d["fbTarget"] = "99";
  PreparedDestination e;
  std::string reason;
  EXPECT_FALSE(prepareFacebookLive(d, 4, service, e, reason));
  EXPECT_EQ(reason,
            "This Facebook account no longer manages the chosen Page. Pick where to go live again in Settings → "
            "Destinations.");
}

TEST_F(Platforms, AStreamingChurchChannelNoLongerThereFailsWithItsSentence) {
  json d = dests()[4];
  // The sign-in itself works and gives channel 7. The failure comes from looking for 8 among the
  // channels, and another channel must not be used in its place.
  d["sctvChannel"] = "8";
  const Prepared p = prepareAccounts(json::array({d}), service);
  EXPECT_EQ(p.errorLines, (std::vector<std::string>{
                              "My Church: The chosen channel is no longer on this StreamingChurch account. Pick one "
                              "again in Settings → Destinations."}));
  // The list for choosing a channel leaves out the server and the stream key.
  EXPECT_EQ(sctvChannelList("u", "p"), json::parse(R"({"ok":true,"channels":[{"id":"7","name":"Main"}]})"));
}

TEST_F(Platforms, StreamingChurchSignInSentences) {
  // An error element is worded by its text if it has one and otherwise by its code, with
  // INVALID_LOGIN given its own sentence. It also wins over the status, as both 403 cases show. A
  // 500 is refused even though its body holds a complete channel.
  const struct {
    int status;
    std::string body;
    const char* sentence;
  } cases[] = {
      {403, R"(<error code="INVALID_LOGIN"/>)", "StreamingChurch did not accept this username and password."},
      {200, R"(<error code="suspended" />)", "StreamingChurch: the sign-in was refused (suspended)."},
      {200, R"(<error code="x">Account &amp; plan ended</error>)", "StreamingChurch: Account & plan ended"},
      {200, "Login FAILED", "StreamingChurch did not accept this username and password."},
      {200, "Hello", "StreamingChurch sent a reply Tavonel does not understand. Try again in a minute."},
      {200, R"({"success":false})", "StreamingChurch did not accept this username and password."},
      {200, R"({"channels":[]})", "Signed in, but this StreamingChurch account has no channels to stream to."},
      {500, R"(<channel id="1"><rtmp>rtmp://h/a</rtmp><stream>k</stream></channel>)",
       "StreamingChurch answered with an error (HTTP 500). Try again in a minute."},
      {403, R"(<error code="suspended"/>)", "StreamingChurch: the sign-in was refused (suspended)."},
  };
  for (const auto& c : cases) {
    // Each turn replaces the script of the turn before. The lambda refers to a case in the array,
    // which outlives the requests made here.
    fake.script("sctv", [&c](const Seen&) { return Answer{c.status, c.body}; });
    std::vector<SctvChannel> channels;
    std::string error;
    // Signing in without finding a channel also counts as a failure, since there would be nothing
    // to stream to.
    EXPECT_FALSE(sctvSignIn("u", "p", channels, error)) << c.body;
    EXPECT_EQ(error, c.sentence) << c.body;
  }
}

TEST(StreamingChurchReader, XmlAndJsonShapes) {
  // The answer starts with a byte order mark and a line break, mixes both kinds of quotes and pads
  // the key with blanks; none of this may reach the result.
  SctvAnswer a = readSctvAnswer(
      "\xEF\xBB\xBF\n<channels><channel id=\"7\" name='Main'><rtmp>rtmp://host/live</rtmp><stream> k1 </stream>"
      "</channel></channels>");
  ASSERT_EQ(a.channels.size(), 1u);
  EXPECT_EQ(a.channels[0].id + "|" + a.channels[0].name + "|" + a.channels[0].server + "|" + a.channels[0].key,
            "7|Main|rtmp://host/live|k1");
  // Children, user information, entities and CDATA.
  a = readSctvAnswer(
      "<error code='x'/><channel><id>a</id><name>A &amp;lt; &#x41;&#233;&nbsp;</name><rtmp>rtmp://h/l</rtmp>"
      "<username>u@x</username><password>p w</password><stream><![CDATA[k&<1]]></stream></channel>"
      "<channel id=\"a\"><rtmp>rtmp://other/l</rtmp><stream>k2</stream></channel>"
      "<channel id=\"b\"><rtmp>rtmp://</rtmp><stream>k</stream></channel>"
      "<channel id=\"c\"><rtmp>rtmp://h/l</rtmp><stream>a b</stream></channel>"
      "<channel id=\"d\"><rtmp>rtmp://u:p@h/l</rtmp><username>z</username><stream>k4</stream></channel>");
  // Two of the five channels survive. The second "a" repeats an id and the first one stays, "b"
  // has no host, and "c" has a key with a blank inside.
  ASSERT_EQ(a.channels.size(), 2u);
  EXPECT_TRUE(a.errorCode.empty()) << "channels win over the error element";
  // Entities are decoded once: "&amp;lt;" becomes "&lt;" and not "<". &#x41; becomes A, while
  // &#233; and &nbsp; are left as they were written.
  EXPECT_EQ(a.channels[0].name, "A &lt; A&#233;&nbsp;");
  // The separate user name and password are placed into the address, encoded so that the @ in
  // "u@x" is not taken for the start of the host.
  EXPECT_EQ(a.channels[0].server, "rtmp://u%40x:p%20w@h/l");
  // CDATA is taken literally, so & and < are part of the key.
  EXPECT_EQ(a.channels[0].key, "k&<1");
  // User information already in the address wins, and the separate name "z" is ignored.
  EXPECT_EQ(a.channels[1].server, "rtmp://u:p@h/l");
  a = readSctvAnswer(R"({"server":"rtmp://h/app","key":"k"})");
  ASSERT_EQ(a.channels.size(), 1u);
  // A single object also counts as a channel. Without an id it is numbered from 1, and without a
  // name it takes its id.
  EXPECT_EQ(a.channels[0].id + "|" + a.channels[0].name, "channel-1|channel-1");
  // The same data under other field names, with a number as id. The stray 3 is skipped, and the
  // empty password still leaves its colon in the address.
  a = readSctvAnswer(R"([{"id":5,"title":"T","url":"rtmps://h/a","streamKey":"s","user":"u","pass":""}, 3])");
  ASSERT_EQ(a.channels.size(), 1u);
  EXPECT_EQ(a.channels[0].server, "rtmps://u:@h/a");
}

// 8 MiB of unclosed elements, of one huge element and of channels: read in one pass without recursing.
TEST(StreamingChurchReader, LargeAnswersAreReadWithoutRecursion) {
  // One repeat is 22 bytes and opens two elements, so 8 MiB nest more than 760,000 levels deep. A
  // reader that called itself for each level would run out of stack.
  std::string opens;
  while (opens.size() < (8u << 20)) opens += "<channel id=\"x\"><rtmp>";
  EXPECT_TRUE(readSctvAnswer(opens).channels.empty());
  std::string errors;
  while (errors.size() < (8u << 20)) errors += "<error code=\"y\" ";
  // None of these tags is ever closed with ">", so no error element comes out of it. Searching for
  // the end again from each tag would take time that grows with the square of the size.
  EXPECT_FALSE(readSctvAnswer(errors).understood);
  const std::string big = "<error code=\"big\">" + std::string(8u << 20, 'x') + "</error>";
  EXPECT_EQ(readSctvAnswer(big).errorCode, "big");
  std::string many = "<channels>";
  // The size ends the loop, not `i`. The ids must differ because repeated ones are dropped. At
  // about 71 bytes a channel, this makes some 118,000 of them, well above the limit checked below.
  for (int i = 0; many.size() < (8u << 20); ++i)
    many += "<channel id=\"" + std::to_string(i) + "\"><rtmp>rtmp://h/a</rtmp><stream>k</stream></channel>";
  EXPECT_GT(readSctvAnswer(many).channels.size(), 50000u);
}

TEST(PreparedDestinations, ServersBecomeTemplatesAndLaterRecordsWin) {
  const json list = json::parse(R"([{"id":5,"platform":"youtube","keep":1},{"id":"b"},{"id":"c"},7])");
  // Records are matched by id, and the number 5 in the list has to match the text "5". Two records
  // name "c", and the later one replaces both server and key.
  const json out = applyPreparedDestinations(
      list, {{"5", "rtmp://host/app", "k1"}, {"b", "rtmp://host/app/", "k2"}, {"c", "", "k3"}, {"c", "rtmp://h/x", "k4"}});
  EXPECT_EQ(out[0]["server"], "rtmp://host/app/{key}");
  EXPECT_EQ(out[0]["key"], "k1");
  EXPECT_EQ(out[0]["keep"], 1);
  // The slash already at the end is not doubled.
  EXPECT_EQ(out[1]["server"], "rtmp://host/app/{key}");
  EXPECT_EQ(out[2]["server"], "rtmp://h/x/{key}");
  EXPECT_EQ(out[2]["key"], "k4");
  EXPECT_EQ(out[3], 7);
  EXPECT_FALSE(list[0].contains("server"));
  EXPECT_EQ(applyPreparedDestinations(json::object(), {}), json::array());
  // With no server the template is the bare "{key}", without a slash in front.
  EXPECT_EQ(applyPreparedDestinations(json::array({{{"id", "c"}}}), {{"c", "", "k"}})[0]["server"], "{key}");
}

TEST(PreparedDestinations, OnlyEnabledAccountDestinationsArePrepared) {
  // An account must be a positive number, so neither the text "3" nor -1 counts. The other two are
  // disabled or need no account.
  const json list = json::parse(R"([{"id":"a","platform":"youtube","account":"3"},{"id":"b","platform":"youtube","account":-1},
    {"id":"c","platform":"twitch","enabled":false,"account":3},{"id":"d","platform":"custom"}])");
  // The address points at a port where no service is expected, so a destination prepared by
  // mistake would show up as an error line.
  const Prepared p = prepareAccounts(list, net::ServiceApiClient{"https://127.0.0.1:1/api/v1"});
  EXPECT_TRUE(p.entries.empty());
  EXPECT_TRUE(p.errorLines.empty());
  EXPECT_TRUE(prepareAccounts(json::object(), {}).errorLines.empty());
}

// The frame's side: the first Go Live holds with a notice, the result comes back without waiting, tells
// what failed, asks for Go Live again, and the next pass writes the addresses in.
TEST_F(Platforms, GoLiveHoldsForTheAddressesThenWritesThemIn) {
  // Twitch fails and YouTube succeeds, so one pass has to report both results.
  fake.script("twitch", [](const Seen&) { return Answer{401, "{}"}; });
  Runtime r;
  r.client = [this] { return service; };
  AppState app;
  json settings{{"destinations", json::array({dests()[0], dests()[2]})}};
  // The gate writes into a working copy and never into the settings, which the end of the test
  // checks.
  json working = settings["destinations"];
  // This call starts the preparation in the background and returns false, which means not to go
  // live yet. The next call finds it still running and must not start a second.
  ASSERT_FALSE(accountsGate(r, working, app));
  ASSERT_FALSE(app.notices.empty());
  EXPECT_EQ(app.notices.back().title, "Getting your stream addresses…");
  EXPECT_FALSE(accountsGate(r, working, app)) << "one preparation at a time";
  bool asked = false;
  // Plays the frames of the program: at most 2000 turns of 10 ms, about 20 seconds, until the
  // finished result asks for Go Live again. The wait is here in the test because serveAccounts
  // itself does not wait.
  for (int i = 0; i < 2000 && !asked; ++i) {
    FrameIO io{app, settings, 0.0, nullptr, nullptr};
    serveAccounts(r, io);
    asked = app.requests.pending<StreamToggle>();
    if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(asked);
  EXPECT_EQ(r.youTubeBroadcast.broadcastId, "bc-7");
  EXPECT_EQ(r.youTubeBroadcast.account, 1);
  bool ready = false, some = false;
  // All notices are searched, so the test does not depend on their order.
  for (const Notice& n : app.notices) {
    ready = ready || (n.title == "YouTube broadcast ready" && n.body == "It starts with your stream: https://youtu.be/bc-7");
    some = some || (n.id == "stream" && n.title == "Some destinations could not start" &&
                    n.body == "My channel: The Twitch sign-in has expired. Sign in again in Settings → Destinations.");
  }
  EXPECT_TRUE(ready);
  EXPECT_TRUE(some);
  // A new copy without addresses, so whatever appears in it below was written by the next gate
  // call.
  working = settings["destinations"];
  // The gate opens although Twitch failed: one prepared destination is enough, and the failed one
  // simply stays without a server.
  ASSERT_TRUE(accountsGate(r, working, app));
  EXPECT_EQ(working[0]["server"], fake.youTubeIngest + "/{key}");
  EXPECT_EQ(working[0]["key"], "yt-key-1");
  EXPECT_FALSE(working[1].contains("server"));
  EXPECT_FALSE(settings["destinations"][0].contains("server")) << "only the working copy gets the address";
  // One broadcast for both passes: the second gate call used the stored result instead of
  // preparing again, which would have left a second broadcast on the channel.
  EXPECT_EQ(fake.seenUnder("/youtube/v3/liveBroadcasts?").size(), 1u);
}

}  // namespace
}  // namespace tavonel::accounts
