// The frame's side of Call inputs with a stand-in room maker: one task per input, what a finished
// task leaves on the input, and no retry after a failure.
#include "app/calls/call_rooms.h"

#include <gtest/gtest.h>

using namespace tavonel;
using nlohmann::json;

namespace {

Input callInput(const std::string& id, const std::string& name, json settings = json::object()) {
  Input in;
  in.id = id;
  in.name = name;
  in.kind = "call";
  in.settings = std::move(settings);
  return in;
}

struct Rooms {
  call::CallRooms rooms;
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

TEST(CallRooms, OneTaskPerInputAndWhatItLeaves) {
  Rooms r;
  r.pending.reserve(8);
  AppState app;
  app.inputs = {callInput("in1", "Studio", {{"quality", "1080p"}}), callInput("in2", "Guest"),
                callInput("in3", "Has room", {{"roomId", "r0"}}), callInput("in4", "Failed", {{"callFailed", true}})};
  const json settings = {{"call", {{"server", "https://calls.example.org"}}}};
  call::runCallRooms(r.rooms, app, settings, false);
  EXPECT_TRUE(r.asked.empty());  // nothing while the renderer is not ready
  call::runCallRooms(r.rooms, app, settings, true);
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
  call::runCallRooms(r.rooms, app, settings, true);

  EXPECT_EQ(app.inputs[0].settings["roomId"], "room-1");
  EXPECT_EQ(app.inputs[0].settings["guestUrl"], "https://g/room-1");
  EXPECT_TRUE(app.projectDirty);
  EXPECT_EQ(r.copied, std::vector<std::string>{"https://g/room-1"});
  ASSERT_EQ(app.notices.size(), 2u);
  EXPECT_EQ(app.notices[0].title, "Guest link copied \u00b7 Studio");
  EXPECT_EQ(app.notices[0].body,
            "https://g/room-1\nSend it to your guest: they open it in a browser on a phone or computer, nothing to install.");
  EXPECT_EQ(app.notices[1].title, "TVN Call \"Guest\" has no link");
  EXPECT_EQ(app.notices[1].level, 3);
  EXPECT_EQ(app.inputs[1].statusText, "Call server error 500");
  EXPECT_EQ(app.inputs[1].settings["callFailed"], true);

  // Neither is asked again: one has its room, the other failed.
  call::runCallRooms(r.rooms, app, settings, true);
  EXPECT_EQ(r.asked.size(), 2u);
}

TEST(CallRooms, ATaskForARemovedInputIsDropped) {
  Rooms r;
  r.pending.reserve(2);
  AppState app;
  app.inputs = {callInput("in1", "Studio")};
  call::runCallRooms(r.rooms, app, json::object(), true);
  ASSERT_EQ(r.asked, std::vector<std::string>{"|Studio|720p"});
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

}  // namespace
