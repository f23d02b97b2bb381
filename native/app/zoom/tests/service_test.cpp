// Zoom through the maker's web service, against a local fake of its /zoom routes (TLS on 127.0.0.1):
// the connect job with its polls, the status record, meetings, start details and deletion.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "app/net/service.h"
#include "app/zoom/tests/zoom_fakes.h"
#include "app/zoom/zoom_internal.h"

namespace tavonel::zoom {
namespace {

using nlohmann::json;
using test::Answer;
using test::Seen;

// Takes its argument by value, so the flag goes into a copy: {"url": u} becomes {"url": u, "ok":
// true}.
json okBody(json extra) {
  extra["ok"] = true;
  return extra;
}

// The client's calls go to the fake, which answers by method and path and records what it saw.
// Connecting, deleting and checking the status run as jobs in the background, so the tests wait
// for a condition before they look at the results.
class ZoomService : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("TAVONEL_ZOOM_PROVIDER");
    fake.useHere();
    prepare(client, opened);
  }
  // Static and apart from SetUp so that a second client can get the same settings. The opener
  // notes addresses in place of opening them, and the short poll interval keeps the connect job
  // quick.
  static void prepare(ZoomClient& c, const test::Opened& o) {
    c.setPagePort(test::pagePort());
    c.setAddressOpener(o.opener());
    c.setServicePollMs(50);
  }
  ZoomState& state() { return *client.state(); }
  // The record as a fresh check leaves it, once `done` holds for it.
  ZoomStatus statusWhen(const std::function<bool(const ZoomStatus&)>& done) {
    // Clears the rest period after a finished check, so that the next status() starts a new one.
    resetServiceStatusForTests(state());
    ZoomStatus s;
    // status() returns the record as it stands and may start a check, so the first copies can be
    // old. A copy can even be taken just before the check ends and the flag drops, which is why
    // its content is tested as well.
    EXPECT_TRUE(test::waitFor([&] {
      s = client.status();
      return !serviceStatusCheckRunning(state()) && done(s);
    }));
    return s;
  }

  test::TempFolder folder;
  test::ZoomFake fake;
  test::Opened opened;
  // Last, so it goes first: its page server stops before the fake and the folder go.
  ZoomClient client{(folder.path / "data").string(), (folder.path / "app").string()};
};

TEST_F(ZoomService, ConnectOpensTheSignInAndWaitsForTheAccount) {
  fake.answer("POST /api/v1/zoom/connect", 200, okBody({{"url", "https://zoom.test/signin?x=1"}}));
  std::atomic<int> polls{0};
  fake.script("GET /api/v1/zoom/status", [&polls](const Seen&) {
    Answer a;
    // The first three polls hear "not connected" and the fourth hears "connected", so the job has
    // to keep asking.
    const bool connected = ++polls > 3;
    a.body = json{{"ok", true}, {"enabled", true}, {"connected", connected}, {"email", connected ? "op@zoom.test" : ""}}.dump();
    return a;
  });
  client.startConnect();
  // The second press comes while the first job is still signing in and has to start nothing.
  client.startConnect();
  EXPECT_TRUE(client.status().signingIn);
  ASSERT_TRUE(test::waitFor([this] { return !client.status().signingIn; }));
  EXPECT_EQ(opened.all().size(), 1u);
  EXPECT_EQ(opened.all()[0], "https://zoom.test/signin?x=1");
  EXPECT_EQ(fake.seen("POST /api/v1/zoom/connect").size(), 1u) << "pressed twice: one job";
  const auto connect = fake.seen("POST /api/v1/zoom/connect");
  // Compared as a whole, so a further field in the request would fail here.
  EXPECT_EQ(json::parse(connect[0].body), (json{{"machine_id", net::machineId()}}));
  EXPECT_EQ(fake.seen("GET /api/v1/zoom/status")[0].target, "/api/v1/zoom/status?machine_id=" + net::machineId());
  // The job's end asks for the record again at once.
  ASSERT_TRUE(test::waitFor([this] { return client.status().connected; }));
  // The end of signingIn and the arrival of the account are separate moments, so the record is
  // read only after both waits.
  const ZoomStatus s = client.status();
  EXPECT_TRUE(s.configured);
  EXPECT_EQ(s.email, "op@zoom.test");
  EXPECT_EQ(s.lastError, "");
}

TEST_F(ZoomService, ConnectRefusals) {
  struct {
    int status;
    json body;
    const char* sentence;
  } cases[] = {{200, okBody({{"url", "http://zoom.test/signin"}}), "tavonel.tv did not give a Zoom sign-in address."},
               {200, okBody({{"url", "https:/"}}), "tavonel.tv did not give a Zoom sign-in address."},
               {200, okBody({{"url", 5}}), "tavonel.tv did not give a Zoom sign-in address."},
               {409, {{"ok", false}, {"error", {{"code", "E_ZOOM_NOT_CONNECTED"}, {"message", "Other words"}}}},
                "Connect your Zoom account first."},
               {403, {{"ok", false}, {"error", {{"code", "E_ZOOM_DISABLED"}, {"message", "Zoom is off for you."}}}},
                "Zoom is off for you."}};
  // The check each job's end starts would store its own sentence: it waits until the cases are seen.
  std::atomic<bool> holdStatus{true};
  fake.script("GET /api/v1/zoom/status", [&holdStatus](const Seen&) {
    while (holdStatus) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Answer a;
    a.body = okBody({{"enabled", true}, {"connected", false}}).dump();
    return a;
  });
  for (const auto& c : cases) {
    // Replaces the answer of the case before, so it has to be set before the job starts.
    fake.answer("POST /api/v1/zoom/connect", c.status, c.body);
    client.startConnect();
    ASSERT_TRUE(test::waitFor([this] { return !client.status().signingIn; }));
    // The held check cannot finish yet, so this is still the sentence the connect job left behind.
    EXPECT_EQ(client.status().lastError, c.sentence) << c.body.dump();
  }
  EXPECT_EQ(opened.all().size(), 0u);
  // Lets the waiting check go; its good answer then clears the last refusal's sentence.
  holdStatus = false;
  EXPECT_TRUE(test::waitFor([this] { return !serviceStatusCheckRunning(state()); }));
  EXPECT_EQ(client.status().lastError, "") << "the check after the job stores the service's answer";
}

TEST_F(ZoomService, StatusRecordFromTheService) {
  // A field of the wrong type is dropped without spoiling the rest: with email 5 the account stays
  // connected and the email is empty. A missing enabled counts as not set up, even beside
  // connected true. An error code without a message still gives a full sentence.
  struct {
    json body;
    int status;
    bool configured, connected;
    const char* email;
    const char* error;
  } cases[] = {{okBody({{"enabled", true}, {"connected", true}, {"email", 5}}), 200, true, true, "", ""},
               {okBody({{"enabled", true}, {"connected", true}, {"email", "a@b.test"}}), 200, true, true, "a@b.test", ""},
               {okBody({{"connected", true}}), 200, false, true, "", "Zoom is not set up on tavonel.tv yet."},
               {{{"ok", false}, {"error", {{"code", "E_ZOOM_NOT_CONNECTED"}}}}, 401, false, false, "",
                "Connect your Zoom account first."}};
  for (const auto& c : cases) {
    fake.answer("GET /api/v1/zoom/status", c.status, c.body);
    // The first two cases differ only in the email, so it has to be part of the condition, or the
    // record of the case before would be accepted. configured is left out and checked afterwards.
    const ZoomStatus s = statusWhen([&](const ZoomStatus& z) { return z.lastError == c.error && z.connected == c.connected && z.email == c.email; });
    EXPECT_EQ(s.configured, c.configured) << c.body.dump();
    EXPECT_EQ(s.connected, c.connected) << c.body.dump();
    EXPECT_EQ(s.email, c.email) << c.body.dump();
    EXPECT_EQ(s.lastError, c.error) << c.body.dump();
    // The test folders hold no SDK, and the service's answer does not change that.
    EXPECT_FALSE(s.sdkFound);
  }
  // Within 15 s of a finished check, asking again starts none.
  const size_t asked = fake.seen("GET /api/v1/zoom/status").size();
  client.status();
  client.status();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(fake.seen("GET /api/v1/zoom/status").size(), asked);
  // Disconnecting forgets the account and asks again at once.
  fake.answer("GET /api/v1/zoom/status", 200, okBody({{"enabled", true}, {"connected", false}}));
  // Both answers are in place before the call, since disconnecting sends its own request and then
  // a status check.
  fake.answer("POST /api/v1/zoom/disconnect", 200, okBody({}));
  client.disconnect();
  EXPECT_FALSE(client.status().connected);
  EXPECT_EQ(json::parse(fake.seen("POST /api/v1/zoom/disconnect")[0].body), (json{{"machine_id", net::machineId()}}));
  // Still within the 15 s of the last check, so the disconnect has to override the wait.
  EXPECT_TRUE(test::waitFor([&] { return fake.seen("GET /api/v1/zoom/status").size() > asked; }));
}

TEST_F(ZoomService, MeetingsThroughTheService) {
  fake.answer("POST /api/v1/zoom/meetings", 200,
              okBody({{"meeting", {{"meeting_id", 9876543}, {"join_url", "https://zoom.test/j/9876543"}}}}));
  // The topic is cut to 190 characters before it is sent, as the request body below shows. The
  // numeric meeting id of the answer becomes text.
  const Result made = client.createMeeting(std::string(200, 'x'));
  EXPECT_TRUE(made.ok) << made.error;
  EXPECT_EQ(made.meetingId, "9876543");
  EXPECT_EQ(made.joinUrl, "https://zoom.test/j/9876543");
  EXPECT_EQ(json::parse(fake.seen("POST /api/v1/zoom/meetings")[0].body),
            (json{{"machine_id", net::machineId()}, {"topic", std::string(190, 'x')}}));
  // Success without a meeting in it is treated as a failure, with a sentence of its own.
  fake.answer("POST /api/v1/zoom/meetings", 200, okBody({}));
  EXPECT_EQ(client.createMeeting("T").error, "tavonel.tv did not return the meeting.");
  fake.answer("POST /api/v1/zoom/meetings", 409, {{"ok", false}, {"error", {{"code", "E_ZOOM_NOT_CONNECTED"}}}});
  EXPECT_EQ(client.createMeeting("T").error, "Connect your Zoom account first.");

  // Start details: the signature is needed, and the record reaches the page unchanged.
  fake.answer("POST /api/v1/zoom/meetings/9876543/join", 200, okBody({{"join", {{"meeting_number", "9876543"}}}}));
  // The digits are gathered from the whole text, so "Meeting 98 765-43" asks for meeting 9876543.
  // The answer is a 200, but without a signature no page is opened.
  EXPECT_EQ(client.prepareMeetingPage("in1", "Meeting 98 765-43").error,
            "tavonel.tv did not return the meeting's start details.");
  const json join = {{"signature", "svc-sig"}, {"meeting_number", "9876543"}, {"join_url", "https://zoom.test/j/9876543"}};
  fake.answer("POST /api/v1/zoom/meetings/9876543/join", 200, okBody({{"join", join}}));
  const Result page = client.prepareMeetingPage("in1", "Meeting 98 765-43");
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.joinUrl, "https://zoom.test/j/9876543");
  // Fetches the record the way the page does, by redeeming the ticket. The page server adds ok, so
  // it is taken out before the comparison.
  json served = json::parse(test::pageGet("/zoom/join?t=" + page.pageUrl.substr(page.pageUrl.find("#t=") + 3)).body);
  served.erase("ok");
  EXPECT_EQ(served, join);
  const size_t asked = fake.seen("POST /api/v1/zoom/meetings/9876543/join").size();
  // "tbd" holds no digits, so the refusal is made locally and the count of requests stays the
  // same.
  EXPECT_EQ(client.prepareMeetingPage("in1", "tbd").error, "This input has no Zoom meeting.");
  EXPECT_EQ(fake.seen("POST /api/v1/zoom/meetings/9876543/join").size(), asked) << "nothing sent without digits";

  // Deleting returns nothing to its caller, so a failure can only arrive later as an event, named
  // after the digits of the id: "#5" gives "meeting:5".
  fake.answer("DELETE /api/v1/zoom/meetings/5", 500,
              {{"ok", false}, {"error", {{"code", "E_SERVICE"}, {"message", "The service could not delete it."}}}});
  client.deleteMeeting("#5");
  std::vector<ZoomEvent> events;
  ASSERT_TRUE(test::waitFor([&] {
    events = client.takeEvents();
    return !events.empty();
  }));
  EXPECT_EQ(events[0].name, "meeting:5");
  EXPECT_EQ(events[0].payload, (json{{"state", "error"}, {"message", "The service could not delete it."}}));
  EXPECT_EQ(fake.seen("DELETE /api/v1/zoom/meetings/5")[0].target, "/api/v1/zoom/meetings/5?machine_id=" + net::machineId());
}

// A client that goes while its jobs still wait for the service: its page server stops with it, and the
// connect job, the deletion and the status check each end on their own share of the state, opening
// nothing and starting no further request, after which the state is freed.
TEST_F(ZoomService, JobsStillRunningWhenTheirClientGoesEndOnTheirOwn) {
  // Shared by value with each script because the fake belongs to the fixture and outlives this
  // body's local variables.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto held = [release](json body) {
    // The body is turned into text once, up front. The script then holds its request open until
    // the release and only then answers.
    return [release, text = okBody(std::move(body)).dump()](const Seen&) {
      while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      Answer a;
      a.body = text;
      return a;
    };
  };
  // Not held back: preparing the page has to finish here, as it is what starts this client's page
  // server.
  fake.answer("POST /api/v1/zoom/meetings/5/join", 200, okBody({{"join", {{"signature", "s"}}}}));
  fake.script("POST /api/v1/zoom/connect", held({{"url", "https://zoom.test/signin"}}));
  fake.script("DELETE /api/v1/zoom/meetings/5", held({}));
  fake.script("GET /api/v1/zoom/status", held({{"enabled", true}, {"connected", true}}));

  // A separate record of opened addresses, so that whatever this client opens is not mixed with
  // the fixture's.
  test::Opened late;
  // The fixture's client has only been given the port and has not started its server, so this one
  // can take it.
  auto gone = std::make_unique<ZoomClient>((folder.path / "data").string(), (folder.path / "app").string());
  prepare(*gone, late);
  ASSERT_TRUE(gone->prepareMeetingPage("in1", "5").ok);
  ASSERT_EQ(test::pageGet("/zoom/sdk-info").status, 200);
  gone->startConnect();
  gone->deleteMeeting("5");
  gone->status();
  // All three requests have to be at the fake before the client goes; a job that had not sent its
  // request yet would not test the case.
  ASSERT_TRUE(test::waitFor([&] {
    return fake.seen("POST /api/v1/zoom/connect").size() == 1 && fake.seen("DELETE /api/v1/zoom/meetings/5").size() == 1 &&
           fake.seen("GET /api/v1/zoom/status").size() == 1;
  }));
  // A weak pointer watches the state without keeping it alive, so it shows when the last job lets
  // go.
  const std::weak_ptr<ZoomState> left = gone->state();
  // The jobs are still held here and the release comes later, so a destructor that waited for them
  // would hang the test.
  gone.reset();
  EXPECT_EQ(test::pageGet("/zoom/sdk-info").status, 0) << "the page server stopped with its client";
  EXPECT_FALSE(left.expired()) << "the jobs still hold the state";

  *release = true;
  EXPECT_TRUE(test::waitFor([&] { return left.expired(); })) << "the last job to end frees the state";
  // The released answer carried a valid https address, so the job itself has to notice that its
  // client has gone.
  EXPECT_TRUE(late.all().empty()) << "no sign-in address opened for a client that has gone";
  // Read after the state was freed, when no job is left that could still send a request through
  // it.
  EXPECT_EQ(fake.seen("GET /api/v1/zoom/status").size(), 1u) << "no polls and no check after the client went";
  // The port is free for the next client.
  EXPECT_EQ(startZoomPageServer(state()), "");
  EXPECT_EQ(test::pageGet("/zoom/sdk-info").status, 200);
}

}  // namespace
}  // namespace tavonel::zoom
