// The local meeting-page server over real sockets on 127.0.0.1, its file routes and SDK guard, the
// meeting page tickets with their status channel, and the sign-in return without a sign-in.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <netinet/in.h>

#include <cstdlib>
#include <regex>

#include "app/zoom/tests/zoom_fakes.h"
#include "app/zoom/zoom_internal.h"

namespace tavonel::zoom {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::pageGet;
using test::pagePost;
using test::rawRequest;
using test::TempFolder;
using test::writeFile;

// Each test gets its own temporary folder and a client whose page server is already running when
// the body starts. The tests then talk to it as a browser would, over HTTP, and use state() only
// for calls that take the ZoomState itself.
class ZoomPageServer : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(program);
    // The port has to be set before the start, since the start binds it. An empty string from
    // startZoomPageServer means success, and other text is the sentence that says what went wrong.
    client.setPagePort(test::pagePort());
    ASSERT_EQ(startZoomPageServer(state()), "");
  }
  ZoomState& state() { return *client.state(); }
  TempFolder folder;
  // Two levels down, so tests can put files beside the program folder (in app) and above it. It
  // reads folder.path and the client reads both, so the three members have to stay in this order.
  const fs::path program = folder.path / "app" / "bin";
  // Last, so it goes first: its page server stops before the folder goes.
  ZoomClient client{(folder.path / "data").string(), program.string()};
};

TEST_F(ZoomPageServer, OnlyTheTwoLoopbackHostsAreServed) {
  const std::string port = std::to_string(test::pagePort());
  struct Case {
    std::string host;
    int status;
  } cases[] = {{"localhost:" + port, 200}, {"127.0.0.1:" + port, 200}, {"LOCALHOST:" + port, 403},
               {"127.0.0.1", 403},         {"evil.test:" + port, 403}};
  for (const Case& c : cases) {
    const test::Reply r = pageGet("/zoom/sdk-info", c.host);
    EXPECT_EQ(r.status, c.status) << c.host;
    EXPECT_EQ(r.body, c.status == 403 ? "Forbidden" : R"({"script":null})") << c.host;
  }
  // Sent as raw text so that no Host line is added on the way.
  EXPECT_EQ(rawRequest("GET /zoom/sdk-info HTTP/1.1\r\n\r\n").status, 403) << "no Host header";
  EXPECT_EQ(startZoomPageServer(state()), "") << "a second start is no failure";
}

TEST_F(ZoomPageServer, MeetingPageCarriesIsolationAndPolicyLines) {
  // The files are written after the server has started, so they have to be looked up when a
  // request comes in.
  const fs::path pages = program / "assets" / "zoom";
  writeFile(pages / "meeting.html", "<!doctype html>page");
  writeFile(pages / "meeting.js", "js();");
  // The query takes no part in choosing the route.
  const test::Reply page = pageGet("/zoom/meeting?x=1");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html>page");
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.head.find("\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n"
                           "Cross-Origin-Resource-Policy: same-origin\r\nCross-Origin-Opener-Policy: same-origin\r\n"
                           "Cross-Origin-Embedder-Policy: credentialless\r\nContent-Security-Policy: default-src 'self'; "
                           "script-src 'self' 'unsafe-eval' 'wasm-unsafe-eval' blob: https://"),
            std::string::npos)
      << page.head;
  const std::string csp = page.header("Content-Security-Policy");
  // The leading "; " ties each piece to the start of a directive. Without it the text could also
  // match in the middle of another one.
  for (const char* d : {"; worker-src 'self' blob: https://", "; style-src 'self' 'unsafe-inline' https://*.",
                        "; img-src * data: blob:; media-src * blob: data:; font-src * data:; connect-src * blob: data:; frame-src https://"}) {
    EXPECT_NE(csp.find(d), std::string::npos) << d;
  }
  const test::Reply js = pageGet("/zoom/meeting.js");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.header("Content-Type"), "text/javascript; charset=utf-8");
  // The content policy belongs to the page alone, while the embedder policy goes out with its
  // script too.
  EXPECT_EQ(js.header("Content-Security-Policy"), "");
  EXPECT_EQ(js.header("Cross-Origin-Embedder-Policy"), "credentialless");
  const test::Reply css = pageGet("/zoom/meeting.css");
  EXPECT_EQ(css.status, 404) << "a missing page file";
  EXPECT_EQ(css.body, "Not found");
  // The page answers to GET under /zoom/meeting only; its file name on disk is no route, although
  // the file exists.
  EXPECT_EQ(pagePost("/zoom/meeting", "").status, 404);
  EXPECT_EQ(pageGet("/zoom/other").status, 404);
  EXPECT_EQ(pageGet("/zoom/meeting.html").status, 404);
}

TEST_F(ZoomPageServer, SdkFilesAreServedOnlyFromInsideTheSdkFolder) {
  EXPECT_EQ(pageGet("/zoom/sdk-info").body, R"({"script":null})");
  EXPECT_EQ(pageGet("/zoom/sdk/lib/av.min.js").status, 404) << "no SDK folder";
  // node_modules lies beside the program folder's bin, so the SDK is found by going up from the
  // program folder.
  const fs::path sdk = folder.path / "app" / "node_modules" / "@zoom" / "meetingsdk" / "dist";
  // The main script is known by its name: "zoom-meeting-" has to be followed by a digit, so "x" is
  // passed over and "3.9.0" is taken.
  writeFile(sdk / "zoom-meeting-x.min.js", "no");
  EXPECT_EQ(pageGet("/zoom/sdk-info").body, R"({"script":null})") << "no digit after the prefix";
  writeFile(sdk / "zoom-meeting-3.9.0.min.js", "sdk");
  writeFile(sdk / "lib" / "av.min.js", "av");
  writeFile(sdk / "APP.JS", "upper");
  writeFile(sdk / "LICENSE", "text");
  // Two baits with the same content: one in app, reached by its absolute path, and one directly
  // above dist, where a single ".." would lead.
  writeFile(folder.path / "app" / "secret.txt", "secret");
  writeFile(folder.path / "app" / "node_modules" / "@zoom" / "meetingsdk" / "secret.txt", "secret");
  const test::Reply info = pageGet("/zoom/sdk-info");
  EXPECT_EQ(info.header("Content-Type"), "application/json");
  EXPECT_EQ(info.body, R"({"script":"/zoom/sdk/zoom-meeting-3.9.0.min.js"})");

  const test::Reply av = pageGet("/zoom/sdk/lib/av.min.js");
  EXPECT_EQ(av.status, 200);
  EXPECT_EQ(av.body, "av");
  EXPECT_EQ(av.header("Cross-Origin-Resource-Policy"), "same-origin");
  EXPECT_EQ(av.header("Cross-Origin-Opener-Policy"), "same-origin");
  // The extension is compared without regard to case, and a name without one gets the general
  // binary type.
  EXPECT_EQ(pageGet("/zoom/sdk/APP.JS").header("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(pageGet("/zoom/sdk/LICENSE").header("Content-Type"), "application/octet-stream");
  // The same file was served a moment ago under its plain path, so it is the encoding of the slash
  // that is refused.
  EXPECT_EQ(pageGet("/zoom/sdk/lib%2Fav.min.js").status, 404) << "an encoded slash";

  // substr(1) drops the leading slash so that the targets can put it back in another form. For
  // /tmp/a the target /zoom/sdk/%2Ftmp/a decodes to the absolute path /tmp/a, which would replace
  // the SDK folder if it were simply joined to it.
  const std::string outside = (folder.path / "app" / "secret.txt").string();
  // Steps upward, plain and encoded, absolute paths, a backslash, doubled slashes, a zero byte and
  // a drive-style colon all end in 404. So do the empty name and lib, which exists but is a
  // folder.
  for (const std::string& target : std::vector<std::string>{"/zoom/sdk/..%2Fsecret.txt", "/zoom/sdk/../secret.txt", "/zoom/sdk/a%5Cb.js", "/zoom/sdk/%2F" + outside.substr(1),
        "/zoom/sdk//" + outside.substr(1), "/zoom/sdk/" + std::string("%2E%2E/secret.txt"), "/zoom/sdk/lib//av.min.js",
        "/zoom/sdk/lib%00.js", "/zoom/sdk/C:secret.txt", "/zoom/sdk/", "/zoom/sdk/lib"}) {
    const test::Reply r = pageGet(target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body.find("secret"), std::string::npos) << target;
  }
  // A link inside the folder that leads out of it is no way out either.
  fs::create_symlink(folder.path / "app" / "secret.txt", sdk / "out.txt");
  // The name out.txt is as ordinary as LICENSE, so the refusal has to come from where the link
  // leads.
  EXPECT_EQ(pageGet("/zoom/sdk/out.txt").status, 404);
}

// The SDK script runs in the meeting page, so a folder that other users may write to would let
// them choose that code. Such a folder is treated as if the SDK were not there.
TEST_F(ZoomPageServer, FilesFromFoldersOthersMayWriteDoNotCount) {
  const fs::path sdk = folder.path / "app" / "node_modules" / "@zoom" / "meetingsdk" / "dist";
  writeFile(sdk / "zoom-meeting-3.9.0.min.js", "sdk");
  ASSERT_FALSE(meetingSdkBundle(state()).empty());
  // The folder itself, its parent and app, several levels higher, are opened one at a time, which
  // shows that the whole chain counts. chmod sets the exact mode, whatever the umask is.
  for (const fs::path& p : {sdk, sdk.parent_path(), folder.path / "app"}) {
    ::chmod(p.c_str(), 0777);
    // The bundle was found just before the loop, so an answer kept from then would fail here: the
    // modes have to be read anew.
    EXPECT_EQ(meetingSdkBundle(state()), "") << p;
    EXPECT_EQ(pageGet("/zoom/sdk/zoom-meeting-3.9.0.min.js").status, 404) << p;
    ::chmod(p.c_str(), 0755);
  }
  EXPECT_FALSE(meetingSdkBundle(state()).empty());

  // zoom.dev.json is looked for in the program folder and its first seven ancestors.
  fs::path deep = folder.path;
  // Builds d0/d1/.../d7 with d7 as the program folder. Its ancestors count d6 as the first and d0
  // as the seventh, so the temporary folder itself is the eighth and out of reach.
  for (int i = 0; i < 8; ++i) deep /= "d" + std::to_string(i);
  fs::create_directories(deep);
  // This client never starts a page server; only its state is needed for the search.
  const ZoomClient deepClient((folder.path / "data").string(), deep.string());
  const ZoomState& deepState = *deepClient.state();
  writeFile(folder.path / "zoom.dev.json", R"({"clientId":"eight"})");
  EXPECT_EQ(findInAncestors(deepState, "zoom.dev.json"), fs::path()) << "eight folders up";
  writeFile(folder.path / "d0" / "zoom.dev.json", R"({"clientId":"seven"})");
  EXPECT_EQ(findInAncestors(deepState, "zoom.dev.json"), folder.path / "d0" / "zoom.dev.json");
  ::chmod((folder.path / "d0" / "zoom.dev.json").c_str(), 0666);
  // The folders are still in order here, so the mode of the file itself counts as well.
  EXPECT_EQ(findInAncestors(deepState, "zoom.dev.json"), fs::path()) << "a file anyone may write";
}

TEST_F(ZoomPageServer, OversizedOrUnfinishedHeadsGetNoAnswer) {
  // One header line of 70000 letters with no blank line after it: the server has to give up
  // because of the size, not because the head ended. Status 0 with an empty raw text stands for no
  // reply at all.
  const std::string big = "GET /zoom/sdk-info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(test::pagePort()) +
                          "\r\nX-Fill: " + std::string(70000, 'a');
  const test::Reply r = rawRequest(big);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.raw, "");
  EXPECT_EQ(rawRequest("GET /zoom/sdk-info HTTP/1.1\r\nHost: 127.0.0.1").raw, "") << "the peer stopped mid-head";
}

TEST_F(ZoomPageServer, HelperTexts) {
  // "%2B" has to stay a plus while a bare "+" becomes a space. Decoding the percent signs first
  // and the pluses afterwards would turn "a%2Bb+c" into "a b c". The first of two equal names
  // wins, names are compared undecoded, and broken escapes such as "%zz" or a cut "%4" stay as
  // they are.
  struct {
    const char* query;
    const char* key;
    const char* value;
  } queries[] = {{"t=a%2Bb+c", "t", "a+b c"}, {"x=1&t=2&t=3", "t", "2"}, {"tt=1", "t", ""},
                 {"t%3D=1", "t", ""},        {"t=%zz%4", "t", "%zz%4"}, {"", "t", ""}};
  for (const auto& q : queries) EXPECT_EQ(queryValue(q.query, q.key), q.value) << q.query;
  // The last extension decides, so "a.b.svg" is an image. A leading dot alone starts a name, not
  // an extension, so ".js" gets the general type.
  struct {
    const char* path;
    const char* type;
  } types[] = {{"a/page.HTML", "text/html; charset=utf-8"}, {"x.mjs", "text/javascript; charset=utf-8"},
               {"w.wasm", "application/wasm"},              {".js", "application/octet-stream"},
               {"noext", "application/octet-stream"},       {"f.woff2", "font/woff2"},
               {"a.b.svg", "image/svg+xml"},                {"notes.txt", "text/plain; charset=utf-8"}};
  for (const auto& t : types) EXPECT_EQ(pageContentType(t.path), t.type) << t.path;
  // The ampersand may not be replaced after the others, or "&lt;" would become "&amp;lt;".
  EXPECT_EQ(htmlEscape(R"(<a href="x">&'</a>)"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;");
  // The message is escaped on its way into the page, so markup in it shows as text.
  EXPECT_EQ(signInResultPage(false, "Bad <b>&</b>"),
            "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Zoom sign-in did not finish - "
            "Tavonel</title><style>body{margin:0;min-height:100vh;display:grid;place-items:center;background:#0f1114;"
            "color:#e7ebf0;font:15px system-ui,sans-serif}main{max-width:440px;padding:32px;border:1px solid #262c35;"
            "border-radius:12px;background:#161a20;text-align:center}h1{font-size:20px;margin:0 0 10px}p{color:#9aa4b2;"
            "margin:0}b{color:#f87171}</style></head><body><main><h1><b>&#10005;</b> Zoom sign-in did not finish</h1>"
            "<p>Bad &lt;b&gt;&amp;&lt;/b&gt;</p></main></body></html>");
}

TEST_F(ZoomPageServer, TicketRedeemsOnceWithinTwoMinutes) {
  // Ticket ages are measured on the client's clock, so the fake one lets two minutes pass without
  // waiting.
  const auto clock = std::make_shared<sys::FakeClock>();
  client.setClock(clock);
  // The record holds ok as false on purpose: the reply below has to overwrite it with true and
  // leave the other fields alone.
  const json record = {{"signature", "sig"}, {"join_url", "https://zoom.test/j/1"}, {"ok", false}};
  const Result opened = openMeetingPage(state(), "in1", record);
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.joinUrl, "https://zoom.test/j/1");
  // The ticket stands after "#", a part of the address that browsers do not send to the server.
  // The page has to read it there and hand it to /zoom/join itself.
  const std::string prefix = pageServerOrigin(state()) + "/zoom/meeting#t=";
  ASSERT_EQ(opened.pageUrl.rfind(prefix, 0), 0u);
  const std::string ticket = opened.pageUrl.substr(prefix.size());
  // 43 characters are what 32 bytes take in unpadded URL-style base64: 256 bits at 6 per
  // character, rounded up.
  EXPECT_TRUE(std::regex_match(ticket, std::regex("[A-Za-z0-9_-]{43}"))) << ticket;

  clock->advance(std::chrono::seconds(120));
  const test::Reply first = pageGet("/zoom/join?t=" + ticket);
  EXPECT_EQ(first.status, 200) << "exactly 120 s still counts";
  EXPECT_EQ(first.header("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(first.body), (json{{"signature", "sig"}, {"join_url", "https://zoom.test/j/1"}, {"ok", true}}));
  // The first answer used the ticket up, so the same request now gets 410 although the clock has
  // not moved.
  const test::Reply again = pageGet("/zoom/join?t=" + ticket);
  EXPECT_EQ(again.status, 410);
  EXPECT_EQ(again.head.rfind("HTTP/1.1 410 Gone\r\n", 0), 0u);
  EXPECT_EQ(again.body, R"({"ok":false})");

  // The clock already stands 120 s on, and this ticket's age counts from its own opening. One
  // second past the limit is enough to lose it.
  const Result late = openMeetingPage(state(), "in2", record);
  const std::string lateTicket = late.pageUrl.substr(prefix.size());
  clock->advance(std::chrono::seconds(121));
  EXPECT_EQ(pageGet("/zoom/join?t=" + lateTicket).status, 410);
  EXPECT_EQ(pageGet("/zoom/join?t=").status, 410);
  EXPECT_NE(ticket, lateTicket);
}

TEST_F(ZoomPageServer, StatusReportsReachTheLatestPageOfAKeyOnly) {
  // The key "cam" comes back below as the name of each event, which is how a report finds its
  // owner.
  const Result one = openMeetingPage(state(), "cam", {{"signature", "s"}});
  const std::string t1 = one.pageUrl.substr(one.pageUrl.find("#t=") + 3);
  // Redeeming uses the ticket up for joining, yet the same text goes on naming this page in its
  // status posts.
  ASSERT_EQ(pageGet("/zoom/join?t=" + t1).status, 200);

  auto post = [](const json& body) { return pagePost("/zoom/status", body.dump()); };
  const test::Reply r = post({{"t", t1}, {"state", std::string(100, 's')}, {"message", std::string(500, 'm')}, {"count", 3}});
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.head.rfind("HTTP/1.1 204 No Content\r\n", 0), 0u);
  // A cut inside a two-byte character keeps the character out rather than half of it.
  post({{"t", t1}, {"state", std::string(39, 'a') + "\xC3\xA9"}});
  std::vector<ZoomEvent> events = client.takeEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "cam");
  // Long texts are cut, not refused: 100 letters of state become 40 and 500 of message become 300.
  EXPECT_EQ(events[0].payload, (json{{"state", std::string(40, 's')}, {"message", std::string(300, 'm')}, {"count", 3}}));
  // 39 letters and a two-byte character make 41 bytes, and a cut at 40 would split the character,
  // so 39 remain. A missing message or count arrives as "" or 0.
  EXPECT_EQ(events[1].payload, (json{{"state", std::string(39, 'a')}, {"message", ""}, {"count", 0}}));
  EXPECT_TRUE(client.takeEvents().empty());

  // Text that is not JSON, an array, an unknown ticket and fields of the wrong type get the same
  // 204 as a good report, but leave no event.
  for (const std::string& body : {std::string("not json"), std::string("[1,2]"), json{{"t", "nobody"}}.dump(),
                                  json{{"t", 5}, {"state", 7}}.dump()}) {
    EXPECT_EQ(pagePost("/zoom/status", body).status, 204) << body;
  }
  EXPECT_TRUE(client.takeEvents().empty());

  // A new page for the same key ends the old page's ticket and channel.
  const Result two = openMeetingPage(state(), "cam", {{"signature", "s"}});
  // Opened before the second page was ever redeemed: its ticket dies unused with 410, while the
  // first page, redeemed long ago, loses its status channel without being told.
  const Result three = openMeetingPage(state(), "cam", {{"signature", "s"}});
  EXPECT_EQ(pageGet("/zoom/join?t=" + two.pageUrl.substr(two.pageUrl.find("#t=") + 3)).status, 410);
  EXPECT_EQ(post({{"t", t1}, {"state", "late"}}).status, 204);
  EXPECT_TRUE(client.takeEvents().empty());
  EXPECT_EQ(pageGet("/zoom/join?t=" + three.pageUrl.substr(three.pageUrl.find("#t=") + 3)).status, 200);
}

// No sign-in was started, so there is no state value that "abc" could match. A return without
// parameters is answered with the same status.
TEST_F(ZoomPageServer, SignInReturnWithoutASignInHasExpired) {
  const test::Reply r = pageGet("/zoom/callback?state=abc&code=x");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(r.body.find("<p>This sign-in link has expired. Start again from Tavonel.</p>"), std::string::npos);
  EXPECT_EQ(pageGet("/zoom/callback").status, 400);
}

// Run in a process of its own: the port is taken before this process's first start.
TEST(ZoomPageServerPort, TakenPortGivesTheSentence) {
  // The test plays two parts. Without the variable it is the parent, which occupies a port and
  // runs this same program again; with it, it is the child, which skips this block and makes the
  // real checks below.
  if (!std::getenv("ZOOM_TEST_PORT_CHILD")) {
    const int port = test::pagePort();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The parent takes the port after the usual test port, on the same loopback address, so that
    // the child's server collides with it.
    a.sin_port = htons(static_cast<uint16_t>(port + 1));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // When that port is already taken the setup cannot be made, which says nothing about the
    // server, so the test is skipped.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
      ::close(fd);
      GTEST_SKIP() << "the next port is not free here";
    }
    // /proc/self/exe is read here because inside the shell it would name the shell. The filter
    // keeps the child to this one suite.
    const std::string cmd = "ZOOM_TEST_PORT_CHILD=1 TAVONEL_ZOOM_PAGE_PORT=" + std::to_string(port + 1) + " " +
                            fs::read_symlink("/proc/self/exe").string() + " --gtest_filter=ZoomPageServerPort.* >/dev/null 2>&1";
    // system() returns only when the child has ended, so the socket has to stay open until then.
    const int status = std::system(cmd.c_str());
    ::close(fd);
    // The child's output is thrown away, so its exit code, 0 when its checks passed, is all that
    // tells the result.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's check failed";
    return;
  }
  // The client takes its port from the environment, as the program's does.
  const std::string port = std::getenv("TAVONEL_ZOOM_PAGE_PORT");
  TempFolder folder;
  ZoomClient client((folder.path / "data").string(), folder.path.string());
  const std::string sentence = "Port " + port + " on this PC is in use, so Zoom can't start. Close the other program using it.";
  EXPECT_EQ(startZoomPageServer(*client.state()), sentence);
  // Opening a page needs the server too, and its failed start comes back as the error of the
  // result.
  EXPECT_EQ(openMeetingPage(*client.state(), "k", json::object()).error, sentence);
}

}  // namespace
}  // namespace tavonel::zoom
