// The frame's side of Call inputs with a stand-in room maker: one task per input, what a finished
// task leaves on the input, and no retry after a failure.
#include "app/calls/call_rooms.h"

#include <gtest/gtest.h>

#include "app/calls/tests/call_inputs.h"

using namespace tavonel;
using nlohmann::json;

namespace {

// Without settings the input has neither a room nor a failure mark, which is the state that makes
// runCallRooms ask for a room.
Input callInput(const std::string& id, const std::string& name, json settings = json::object()) {
  return calltest::input("call", id, name, std::move(settings));
}

// Stands in for the room maker and the clipboard. Each request leaves an open promise, so a test
// decides when a task ends and with what result. The callbacks capture this, so a Rooms must stay
// where it was built.
struct Rooms {
  call::CallRooms rooms;
  // Entry n belongs to the request in asked[n], as both grow together in create.
  std::vector<std::promise<call::Result>> pending;
  std::vector<std::string> asked, copied;
  Rooms() {
    rooms.create = [this](const std::string& server, const std::string& name, const std::string& quality) {
      asked.push_back(server + "|" + name + "|" + quality);
      pending.emplace_back();
      return pending.back().get_future();
    };
    rooms.copy = [this](const std::string& t) { copied.push_back(t); };
  }
};

// Follows two tasks from request to result, one made and one failed, next to two inputs that must
// not be asked for at all.
TEST(CallRooms, OneTaskPerInputAndWhatItLeaves) {
  Rooms r;
  r.pending.reserve(8);
  AppState app;
  // Only in1 and in2 qualify: in3 already has a roomId and in4 carries the failure mark. in2 names
  // no quality, so its request must show the default 720p.
  app.inputs = {callInput("in1", "Studio", {{"quality", "1080p"}}), callInput("in2", "Guest"),
                callInput("in3", "Has room", {{"roomId", "r0"}}), callInput("in4", "Failed", {{"callFailed", true}})};
  const json settings = {{"call", {{"server", "https://calls.example.org"}}}};
  call::runCallRooms(r.rooms, app, settings, false);
  EXPECT_TRUE(r.asked.empty());  // nothing while the renderer is not ready
  call::runCallRooms(r.rooms, app, settings, true);
  // The second run finds both tasks still open and must not ask again.
  call::runCallRooms(r.rooms, app, settings, true);
  EXPECT_EQ(r.asked, (std::vector<std::string>{"https://calls.example.org|Studio|1080p", "https://calls.example.org|Guest|720p"}));
  EXPECT_EQ(app.inputs[0].statusText, "Making the guest link\u2026");

  call::Result ok;
  ok.ok = true;
  ok.roomId = "room-1";
  ok.guestUrl = "https://g/room-1";
  r.pending[0].set_value(ok);
  call::Result failed;
  failed.error = "Call server error 500";
  r.pending[1].set_value(failed);
  // Both promises are fulfilled by now, so this one run takes the success and the failure
  // together.
  call::runCallRooms(r.rooms, app, settings, true);

  EXPECT_EQ(app.inputs[0].settings["roomId"], "room-1");
  EXPECT_EQ(app.inputs[0].settings["guestUrl"], "https://g/room-1");
  EXPECT_TRUE(app.projectDirty);
  // The failed task copies nothing, so the clipboard sees one link.
  EXPECT_EQ(r.copied, std::vector<std::string>{"https://g/room-1"});
  ASSERT_EQ(app.notices.size(), 2u);
  EXPECT_EQ(app.notices[0].title, "Guest link copied \u00b7 Studio");
  EXPECT_EQ(app.notices[0].body,
            "https://g/room-1\nSend it to your guest: they open it in a browser on a phone or computer, nothing to install.");
  EXPECT_EQ(app.notices[1].title, "Call \"Guest\" has no link");
  EXPECT_EQ(app.notices[1].level, 3);
  EXPECT_EQ(app.inputs[1].statusText, "Call server error 500");
  // This is the same mark in4 started with, and it is what keeps in2 out of the next run.
  EXPECT_EQ(app.inputs[1].settings["callFailed"], true);

  // Neither is asked again: one has its room, the other failed.
  call::runCallRooms(r.rooms, app, settings, true);
  EXPECT_EQ(r.asked.size(), 2u);
}

// Only the JSON boolean true counts as a failure; "yes" and 1 leave the input eligible. The empty
// settings also show that a missing server is passed on as an empty text, hence the leading "|".
TEST(CallRooms, AFailedMarkOfAnotherTypeInAProjectIsNotAFailure) {
  Rooms r;
  r.pending.reserve(2);
  AppState app;
  app.inputs = {callInput("in1", "Studio", {{"callFailed", "yes"}}), callInput("in2", "Guest", {{"callFailed", 1}})};
  call::runCallRooms(r.rooms, app, json::object(), true);
  EXPECT_EQ(r.asked, (std::vector<std::string>{"|Studio|720p", "|Guest|720p"}));
}

// A result is matched to its input by id. When the input is gone, even a successful result with a
// link leaves no copy and no notice, and the task still has to go.
TEST(CallRooms, ATaskForARemovedInputIsDropped) {
  Rooms r;
  r.pending.reserve(2);
  AppState app;
  app.inputs = {callInput("in1", "Studio")};
  call::runCallRooms(r.rooms, app, json::object(), true);
  ASSERT_EQ(r.asked, std::vector<std::string>{"|Studio|720p"});
  // The input goes while its task is still running; the promise is fulfilled only afterwards.
  app.inputs.clear();
  call::Result ok;
  ok.ok = true;
  ok.guestUrl = "https://g";
  r.pending[0].set_value(ok);
  call::runCallRooms(r.rooms, app, json::object(), true);
  EXPECT_TRUE(r.rooms.tasks.empty());
  EXPECT_TRUE(r.copied.empty());
  EXPECT_TRUE(app.notices.empty());
}

// A new link takes two steps: "calllink" only passes the input's index to the callback, and
// "calllinknew" starts the task.
TEST(CallRooms, ANewGuestLinkIsAskedForFirstThenMadeForTheRoomReplacingOneStillRunning) {
  Rooms r;
  std::vector<std::promise<call::Result>> links;
  links.reserve(4);
  std::vector<std::string> linkRooms;
  r.rooms.link = [&](const std::string& room) {
    linkRooms.push_back(room);
    links.emplace_back();
    return links.back().get_future();
  };
  AppState app;
  app.inputs = {callInput("in1", "Studio", {{"roomId", "room-1"}, {"guestUrl", "https://g/old"}}),
                callInput("in2", "No room", {{"guestUrl", "https://g/stale"}})};
  Input web;
  web.kind = "web";
  app.inputs.push_back(web);
  std::vector<int32_t> asked;
  // Only the first request is for serveLinkRequests: index 2 is a web input, and the copy request
  // is for an input that has its link and no running task.
  app.inputRequests = {{0, "calllink", -1}, {2, "calllink", -1}, {0, "callcopy", -1}};
  call::serveLinkRequests(r.rooms, app, [&](int32_t i) { asked.push_back(i); });
  EXPECT_EQ(asked, std::vector<int32_t>{0});
  ASSERT_EQ(app.inputRequests.size(), 2u) << "the others are left for the frame";
  EXPECT_EQ(app.inputRequests[0].index, 2);
  EXPECT_EQ(app.inputRequests[1].kind, "callcopy");

  // The operator's "New link": a task for the room; a second answer replaces it; no room, no link.
  app.inputRequests = {{0, "calllinknew", -1}, {0, "calllinknew", -1}, {1, "calllinknew", -1}};
  // No callback is needed here, since "calllinknew" comes after the operator has answered.
  call::serveLinkRequests(r.rooms, app, nullptr);
  // Both answers reached the link maker, but only the later task remains in tasks.
  EXPECT_EQ(linkRooms, (std::vector<std::string>{"room-1", "room-1"}));
  ASSERT_EQ(r.rooms.tasks.size(), 1u);
  EXPECT_EQ(r.rooms.tasks[0].action, "link");
  // An input without a room gets no task, and its stale link is removed so that it can't be handed
  // out.
  EXPECT_FALSE(app.inputs[1].settings.contains("guestUrl"));

  call::Result ok;
  ok.ok = true;
  ok.roomId = "room-1";
  ok.guestUrl = "https://g/new";
  // links[1] belongs to the second request, the one still held. It finishes first, while the
  // replaced links[0] is open.
  links[1].set_value(ok);
  call::runCallRooms(r.rooms, app, json::object(), true);
  EXPECT_EQ(app.inputs[0].settings["guestUrl"], "https://g/new");
  EXPECT_EQ(r.copied, std::vector<std::string>{"https://g/new"});
  ASSERT_EQ(app.notices.size(), 1u);
  EXPECT_EQ(app.notices[0].title, "Guest link copied \u00b7 Studio");
  links[0].set_value(ok);  // the replaced one ends unheard
  // After this call the replaced task is gone, and the copy count still at 1 shows that its result
  // was not used.
  call::serveLinkRequests(r.rooms, app, nullptr);
  EXPECT_TRUE(r.rooms.replaced.empty());
  EXPECT_EQ(r.copied.size(), 1u);
}

// Copy and open while the link is being made say it is on its way; without a task, or with a link
// already there, they are left for the frame (which copies the link or says there is none).
TEST(CallRooms, CopyOrOpenWhileTheLinkIsMadeSaysItIsOnItsWay) {
  Rooms r;
  r.pending.reserve(2);
  AppState app;
  app.inputs = {callInput("in1", "Studio"), callInput("in2", "Guest", {{"roomId", "r2"}, {"guestUrl", "https://g/2"}}),
                callInput("in3", "Idle", {{"callFailed", true}})};
  call::runCallRooms(r.rooms, app, json::object(), true);
  ASSERT_EQ(r.rooms.tasks.size(), 1u);  // in1 only: in2 has its room, in3 failed before
  // The first two requests hit in1's running task and are answered by a notice; in2 has a link and
  // in3 has no task, so theirs stay.
  app.inputRequests = {{0, "callcopy", -1}, {0, "callopen", -1}, {1, "callcopy", -1}, {2, "callopen", -1}};
  call::serveLinkRequests(r.rooms, app, nullptr);
  ASSERT_EQ(app.notices.size(), 1u) << "the second replaces the first";
  const Notice& n = app.notices[0];
  EXPECT_EQ(n.title, "Call \"Studio\"");
  EXPECT_EQ(n.body, "Still making the guest link\u2026 It is copied as soon as it is ready.");
  EXPECT_EQ(n.level, 0);
  EXPECT_FLOAT_EQ(n.seconds, 4.0f);
  ASSERT_EQ(app.inputRequests.size(), 2u);
  // The requests left over keep their order.
  EXPECT_EQ(app.inputRequests[0].index, 1);
  EXPECT_EQ(app.inputRequests[1].index, 2);

  call::Result failed;
  failed.error = "Call server error 500";
  // The failure ends in1's task, so the same copy request must now be left in the list instead of
  // being answered.
  r.pending[0].set_value(failed);
  call::runCallRooms(r.rooms, app, json::object(), true);
  // The failure posted its own notice; clearing it lets the check below see only what
  // serveLinkRequests adds.
  app.notices.clear();
  app.inputRequests = {{0, "callcopy", -1}};
  call::serveLinkRequests(r.rooms, app, nullptr);
  EXPECT_TRUE(app.notices.empty());
  EXPECT_EQ(app.inputRequests.size(), 1u) << "no task: the frame says there is no link";
}

}  // namespace
