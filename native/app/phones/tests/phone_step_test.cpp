/*
 * Calls runPhoneStep on a bare AppState and checks what it leaves in app.phoneService. The step
 * reads the inputs, the program and preview indices and phoneServiceWanted, starts or stops its
 * PhoneCams to suit, and writes the outcome back for the rest of the app. Time is passed in as
 * seconds, so the tests cover the pause between runs and the retry after a failure without
 * sleeping.
 */
#include "app/phones/phone_step.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/phones/tests/phone_kit.h"

using tavonel::AppState;
using tavonel::Input;
using tavonel::phones::PhoneStep;
using tavonel::phones::runPhoneStep;

namespace {

Input phoneInput(const std::string& id, const std::string& name, const std::string& code, const std::string& token) {
  Input in;
  in.id = id;
  in.name = name;
  in.kind = "phone";
  in.settings = {{"code", code}, {"token", token}};
  return in;
}

struct StepFixture : ::testing::Test {
  phonetest::KeyFolder dir;
  PhoneStep step;
  AppState app;
  void SetUp() override {
    step.port = 0;
    // This folder has no index.html, which does not stop the service from starting.
    step.pageFolder = dir.path;
    step.certFolder = dir.path / "certs";
    step.service.setWaitLengthForTests(std::chrono::milliseconds(300));
  }
};

TEST_F(StepFixture, RunsWhilePhoneInputsExistAndTellsTheirTally) {
  Input other;
  other.kind = "camera";
  app.inputs = {other, phoneInput("in1", "Phone A", "aaaaaaaaaa", "t1"), phoneInput("in2", "No token", "bbbbbbbbbb", "")};
  // The indices count all inputs, not just phones: 0 is the camera and 1 is Phone A.
  app.programIndex = 1;
  app.previewIndex = 0;
  runPhoneStep(step, app, 100.0);
  ASSERT_TRUE(app.phoneService.running) << app.phoneService.error;
  EXPECT_GT(app.phoneService.localPort, 0);
  EXPECT_TRUE(app.phoneService.error.empty());
  // Only the input with code and token has a link, and it has not been heard yet.
  ASSERT_EQ(app.phoneService.recentlyOpened.size(), 1u);
  // The entry exists but is false until the phone has made a request and a later step has noticed
  // it.
  EXPECT_FALSE(app.phoneService.recentlyOpened.at("in1"));

  const int port = app.phoneService.phonePort;
  phonetest::Answer ping = phonetest::tls(port, "GET", "/api/p/aaaaaaaaaa/ping");
  EXPECT_EQ(ping.body, R"({"name":"Phone A","ok":true,"tally":"program"})");
  // An input without a token gets no link, so its code is as unknown as a made-up one.
  EXPECT_EQ(phonetest::tls(port, "GET", "/api/p/bbbbbbbbbb/ping").status, 404);

  // Within the second nothing runs; after it the phone counts as connected and the tally moves.
  app.programIndex = 0;
  app.previewIndex = 1;
  // Half a second after the run at 100.0 the step returns early, so neither the ping above nor the
  // swapped indices show yet. At 101.0 the full second is over.
  runPhoneStep(step, app, 100.5);
  EXPECT_FALSE(app.phoneService.recentlyOpened.at("in1"));
  runPhoneStep(step, app, 101.0);
  EXPECT_TRUE(app.phoneService.recentlyOpened.at("in1"));
  EXPECT_EQ(phonetest::tls(port, "GET", "/api/p/aaaaaaaaaa/ping").body, R"({"name":"Phone A","ok":true,"tally":"preview"})");

  // The last phone input goes: the service stops.
  app.inputs = {other};
  runPhoneStep(step, app, 102.0);
  EXPECT_FALSE(app.phoneService.running);
  EXPECT_TRUE(app.phoneService.links.empty());
  // Status 0 is what the test client returns when it gets no reply. The port was saved earlier
  // because the service has stopped.
  EXPECT_EQ(phonetest::tls(port, "GET", "/").status, 0);
}

TEST_F(StepFixture, PagesKeepItRunningForOneStepAtATime) {
  app.phoneServiceWanted = true;
  runPhoneStep(step, app, 5.0);
  EXPECT_TRUE(app.phoneService.running);
  // The step uses up the request, so a page has to set the flag again before each step for as long
  // as it needs the service.
  EXPECT_FALSE(app.phoneServiceWanted);
  // Links may be empty only on a machine that has no LAN address to offer.
  EXPECT_FALSE(app.phoneService.links.empty() && !tavonel::platform::lanUrls(0).empty());
  runPhoneStep(step, app, 6.0);
  EXPECT_FALSE(app.phoneService.running);
}

TEST_F(StepFixture, AFailedStartIsTriedAgainAfterTenSeconds) {
  std::ofstream(dir.path / "file") << "x";
  ::setenv("TAVONEL_KEY_DIR", (dir.path / "file" / "keys").c_str(), 1);
  // Drops any certificate cached in this process so that the unusable key folder takes effect.
  tavonel::platform::forgetCachedCertificate();
  app.inputs = {phoneInput("in1", "Phone A", "aaaaaaaaaa", "t1")};
  runPhoneStep(step, app, 0.0);
  EXPECT_FALSE(app.phoneService.running);
  EXPECT_NE(app.phoneService.error.find("certificate could not be made"), std::string::npos);
  ::setenv("TAVONEL_KEY_DIR", (dir.path / "keys").c_str(), 1);
  runPhoneStep(step, app, 10.0);
  // The key folder is usable again by now, but at exactly 10 s after the failure the step still
  // holds back; at 11 s it tries.
  EXPECT_FALSE(app.phoneService.running);
  runPhoneStep(step, app, 11.0);
  EXPECT_TRUE(app.phoneService.running) << app.phoneService.error;
}

}  // namespace
