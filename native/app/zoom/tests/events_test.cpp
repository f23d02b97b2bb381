// The frame's handling of Zoom events: deletions to the log, a meeting page's report to the status line
// of the zoom input it names and to no other input.
#include <gtest/gtest.h>

#include <fstream>

#include "app/session/app_state.h"
#include "app/shell/log.h"
#include "app/zoom/events.h"
#include "app/zoom/tests/zoom_fakes.h"

namespace tavonel::zoom {
namespace {

using nlohmann::json;

// The input's own id, or the prefix "meeting:", in an event's name decides where it goes. The log
// is opened before the first event and closed before it is read back.
TEST(ZoomEvents, ReportsReachTheirInputAndDeletionsTheLog) {
  test::TempFolder folder;
  const std::filesystem::path logFile = folder.path / "tavonel.log";
  ASSERT_TRUE(openLog(logFile));
  AppState app;
  const std::string zoomId = app.addInput({{"kind", "zoom"}, {"name", "Zoom"}})->id;
  const std::string webId = app.addInput({{"kind", "web"}, {"name", "Web"}, {"url", "https://example.test"}})->id;
  ASSERT_EQ(app.inputs[static_cast<size_t>(app.findInput(zoomId))].kind, "zoom");
  // One batch mixes a zoom input, a web input, a name that belongs to no input, and two meetings,
  // so a single call has to sort them all.
  showZoomEvents(app, {{zoomId, {{"state", "joined"}, {"message", ""}, {"count", 1}}},
                       {webId, {{"state", "joined"}, {"message", "not a meeting"}, {"count", 1}}},
                       {"nobody", {{"state", "error"}}},
                       {"meeting:9876543", {{"state", "error"}, {"message", "Zoom answered 404"}}},
                       {"meeting:5", {{"state", "deleted"}, {"message", ""}}}});
  // With an empty message the status line is the state alone; the later error shows the form with
  // a message, "error: Zoom refused to join."
  EXPECT_EQ(app.inputs[static_cast<size_t>(app.findInput(zoomId))].statusText, "joined");
  // The event carries this input's id, yet its kind is not zoom, so the text stays empty.
  EXPECT_EQ(app.inputs[static_cast<size_t>(app.findInput(webId))].statusText, "");
  showZoomEvents(app, {{zoomId, {{"state", "error"}, {"message", "Zoom refused to join."}}}});
  EXPECT_EQ(app.inputs[static_cast<size_t>(app.findInput(zoomId))].statusText, "error: Zoom refused to join.");
  closeLog();
  std::ifstream in(logFile);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // The log drops the "meeting:" prefix and joins state and message with " - "; without a message
  // the line ends after the state.
  EXPECT_NE(text.find("Zoom meeting 9876543: error - Zoom answered 404\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Zoom meeting 5: deleted\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace tavonel::zoom
