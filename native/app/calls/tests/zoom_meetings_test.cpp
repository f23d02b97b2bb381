// Zoom inputs' meetings with a stand-in zoom front: a meeting made for an input without one, the start
// page prepared for one with a meeting, and a failed input left alone for the rest of the run.
#include "app/calls/zoom_meetings.h"

#include <gtest/gtest.h>

#include "app/calls/tests/call_inputs.h"

using namespace tavonel;
using nlohmann::json;

namespace {

Input zoomInput(const std::string& id, const std::string& name, json settings = json::object()) {
  return calltest::input("zoom", id, name, std::move(settings));
}

std::future<zoom::Result> ready(zoom::Result r) {
  std::promise<zoom::Result> p;
  p.set_value(std::move(r));
  return p.get_future();
}

TEST(ZoomMeetings, MadeOpenedAndFailed) {
  call::ZoomMeetings z;
  std::vector<std::string> asked, copied;
  z.create = [&](const std::string& name) {
    asked.push_back("create " + name);
    zoom::Result r;
    r.ok = name == "Panel";
    r.meetingId = "85012345678";
    r.joinUrl = "https://zoom.example/j/85012345678";
    r.error = "Zoom is not connected.";
    return ready(r);
  };
  z.open = [&](const std::string& id, const std::string& meeting) {
    asked.push_back("open " + id + " " + meeting);
    zoom::Result r;
    r.ok = true;
    r.pageUrl = "http://127.0.0.1:5000/meeting?t=1";
    r.joinUrl = "https://zoom.example/j/1";
    return ready(r);
  };
  z.copy = [&](const std::string& t) { copied.push_back(t); };
  AppState app;
  app.inputs = {zoomInput("in1", "Panel"), zoomInput("in2", "Saved", {{"meetingId", "1"}, {"joinUrl", "old"}}),
                zoomInput("in3", "Broken")};
  call::runZoomMeetings(z, app, false);
  EXPECT_TRUE(asked.empty());
  call::runZoomMeetings(z, app, true);
  EXPECT_EQ(asked, (std::vector<std::string>{"create Panel", "open in2 1", "create Broken"}));
  call::runZoomMeetings(z, app, true);  // takes the finished tasks, asks nothing again yet for in2 or in3

  EXPECT_EQ(app.inputs[0].settings["meetingId"], "85012345678");
  EXPECT_EQ(copied, std::vector<std::string>{"https://zoom.example/j/85012345678"});
  EXPECT_EQ(z.startAddresses.at("in2"), "http://127.0.0.1:5000/meeting?t=1");
  EXPECT_EQ(app.inputs[1].settings["joinUrl"], "https://zoom.example/j/1");
  EXPECT_EQ(app.inputs[1].statusText, "Starting the meeting\u2026");
  EXPECT_EQ(app.inputs[2].statusText, "Zoom is not connected.");
  EXPECT_TRUE(z.failed.count("in3"));
  ASSERT_GE(app.notices.size(), 2u);
  EXPECT_EQ(app.notices[0].title, "Zoom guest link copied \u00b7 Panel");

  // The made meeting is opened next; the failed input is never asked again.
  call::runZoomMeetings(z, app, true);
  call::runZoomMeetings(z, app, true);
  EXPECT_EQ(asked, (std::vector<std::string>{"create Panel", "open in2 1", "create Broken", "open in1 85012345678"}));
}

}  // namespace
