#include "app/web/bridge.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "app/window/image.h"
#include "app/net/server/tests/web_test_kit.h"
#include "sys/tests/temp_folder.h"

using namespace tavonel;
using Json = nlohmann::json;

namespace {

struct BridgeFixture : ::testing::Test {
  systest::TempFolder dir;
  AppState app;
  Settings settings;
  std::unique_ptr<WebRemoteBridge> bridge;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(1920 * 1080 * 4, 90);
  double t = 100.0;

  void SetUp() override {
    ::setenv("TAVONEL_WR_LOOPBACK", "1", 1);
    for (int i = 0; i < 3; ++i) {
      Input in;
      in.num = i + 1;
      in.id = "in" + std::to_string(i + 1);
      in.name = "Cam " + std::to_string(i + 1);
      app.inputs.push_back(in);
    }
    app.programIndex = 0;
    app.previewIndex = 1;
    settings.path = dir.path / "settings.json";
    bridge = std::make_unique<WebRemoteBridge>(dir.path);
  }

  // Any free port, found by asking the system for one and giving it back.
  int freePort() {
    platform::HttpServer s;
    s.startServer(0, nullptr);
    int p = s.port();
    s.stop();
    return p;
  }

  RemoteActions tick(bool engine = true, double step = 0.0166) {
    t += step;
    WebRemoteFrame f;
    f.frameTime = t;
    f.engineRunning = engine;
    f.program = {pixels.data(), 1920, 1080, 0, true};
    f.preview = f.program;
    f.inputPicture = [&](const Input&) { return web::PictureView{pixels.data(), 160, 90, 1920 * 4, true}; };
    return bridge->tick(app, settings, f);
  }

  std::string bearer() { return "Authorization: Bearer " + settings.document["webRemote"]["pin"].get<std::string>() + "\r\n"; }
  std::string get(const std::string& path) {
    return webtest::exchange(bridge->server().port(), "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer() + "\r\n");
  }
};

}  // namespace

TEST(WebRemoteSettings, ReadWithDefaultsAndLimits) {
  EXPECT_EQ(readWebRemoteSettings(Json()).port, 7788);
  EXPECT_FALSE(readWebRemoteSettings(Json{{"enabled", "yes"}}).enabled);
  EXPECT_EQ(readWebRemoteSettings(Json{{"port", 80}}).port, 1024);
  EXPECT_EQ(readWebRemoteSettings(Json{{"port", 70000}}).port, 65535);
  EXPECT_EQ(readWebRemoteSettings(Json{{"port", "8000"}}).port, 7788);
  EXPECT_EQ(readWebRemoteSettings(Json{{"enabled", true}, {"pin", "42"}}).pin, "42");
}

TEST_F(BridgeFixture, EnablingSetsAPinAndStartsTheServer) {
  tick();
  EXPECT_FALSE(bridge->server().running());
  settings.document["webRemote"] = Json{{"enabled", true}, {"port", freePort()}};
  tick();
  ASSERT_TRUE(bridge->server().running());
  std::string pin = settings.document["webRemote"]["pin"];
  EXPECT_EQ(pin.size(), 6u);
  EXPECT_GE(std::stoi(pin), 100000);
  Settings saved;
  saved.load(settings.path);
  EXPECT_EQ(saved.document["webRemote"]["pin"], pin);
  tick(true, 1.5);
  EXPECT_TRUE(bridge->status().running);
  EXPECT_EQ(bridge->status().port, bridge->server().port());
  EXPECT_EQ(bridge->status().statusText, "");

  // A new PIN restarts the server: the old login no longer works.
  std::string before = bearer();
  settings.document["webRemote"]["pin"] = "654321";
  tick();
  std::string out = webtest::exchange(bridge->server().port(), "GET /api/levels HTTP/1.1\r\n" + before + "\r\n");
  EXPECT_EQ(out.rfind("HTTP/1.1 401", 0), 0u);
  EXPECT_EQ(get("/api/levels").rfind("HTTP/1.1 200", 0), 0u);

  // A port someone else holds: the status says so.
  platform::HttpServer other;
  other.setLoopbackOnly(true);
  other.startServer(0, nullptr);
  settings.document["webRemote"]["port"] = other.port();
  tick(true, 1.5);
  EXPECT_FALSE(bridge->status().running);
  EXPECT_EQ(bridge->status().statusText, "port " + std::to_string(other.port()) + " is already in use");
  settings.document["webRemote"]["enabled"] = false;
  tick(true, 1.5);
  EXPECT_EQ(bridge->status().statusText, "");
}

TEST_F(BridgeFixture, StateEventsCommandsAndPictures) {
  settings.document["webRemote"] = Json{{"enabled", true}, {"pin", "123456"}, {"port", freePort()}};
  tick();
  ASSERT_TRUE(bridge->server().running());
  EXPECT_EQ(get("/api/frame").rfind("HTTP/1.1 204", 0), 0u);

  int fd = webtest::connectTo(bridge->server().port());
  webtest::sendText(fd, "GET /api/events HTTP/1.1\r\n" + bearer() + "\r\n");
  std::string first = webtest::readUntil(fd, "\"type\":\"state\"}\n\n", 5000);
  EXPECT_NE(first.find("\"programUid\":\"in1\""), std::string::npos);
  ASSERT_TRUE(webtest::waitFor([&] { return bridge->server().listenerCount() == 1; }));

  // A cut made in the main window reaches the page with the next frame.
  app.swapProgramPreview();
  tick(true, 0.1);
  EXPECT_NE(webtest::readUntil(fd, "\"programUid\":\"in2\"", 5000).find("\"programUid\":\"in2\""), std::string::npos);
  // A change within 0.09 s waits for a later frame.
  app.swapProgramPreview();
  tick(true, 0.01);
  EXPECT_EQ(webtest::readUntil(fd, "\"programUid\":\"in1\"", 300).find("\"programUid\":\"in1\""), std::string::npos);
  tick(true, 0.09);
  EXPECT_NE(webtest::readUntil(fd, "\"programUid\":\"in1\"", 5000).find("\"programUid\":\"in1\""), std::string::npos);

  // Idle streams hear ": ping" every 15 s.
  tick(true, 15.5);
  EXPECT_NE(webtest::readUntil(fd, ": ping\n\n", 5000).find(": ping\n\n"), std::string::npos);

  // A cut asked by a page comes back as an action on the next frame.
  std::string body = "{\"action\":\"cut\"}";
  std::string ok = webtest::exchange(bridge->server().port(), "POST /api/cmd HTTP/1.1\r\n" + bearer() +
                                                                  "Content-Length: " + std::to_string(body.size()) +
                                                                  "\r\n\r\n" + body);
  EXPECT_NE(ok.find("{\"ok\":true}"), std::string::npos);
  EXPECT_TRUE(tick().has("cut"));
  EXPECT_FALSE(tick().has("cut"));

  // With a listener and a running engine the pictures come: Program at 480 x 270.
  tick(true, 0.2);
  std::string frame;
  webtest::waitFor([&] { return (frame = get("/api/frame?c=program")).rfind("HTTP/1.1 200", 0) == 0; }, 5000);
  ASSERT_EQ(frame.rfind("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n", 0), 0u);
  std::string jpeg = frame.substr(frame.find("\r\n\r\n") + 4);
  std::vector<uint8_t> bytes(jpeg.begin(), jpeg.end()), px;
  int w = 0, h = 0;
  ASSERT_TRUE(decodeImage(bytes, px, w, h));
  EXPECT_EQ(w, 480);
  EXPECT_EQ(h, 270);
  for (int i = 0; i < 3; ++i) tick(true, 0.2);
  EXPECT_TRUE(webtest::waitFor([&] { return get("/api/frame?c=input%3Ain2").rfind("HTTP/1.1 200", 0) == 0; }, 5000));
  EXPECT_EQ(get("/api/frame?c=portrait").rfind("HTTP/1.1 204", 0), 0u);
  ::close(fd);
}

TEST_F(BridgeFixture, NoPicturesWithoutAListenerOrEngine) {
  settings.document["webRemote"] = Json{{"enabled", true}, {"pin", "123456"}, {"port", freePort()}};
  for (int i = 0; i < 5; ++i) tick(true, 0.2);
  EXPECT_EQ(get("/api/frame").rfind("HTTP/1.1 204", 0), 0u);
  int fd = webtest::connectTo(bridge->server().port());
  webtest::sendText(fd, "GET /api/events HTTP/1.1\r\n" + bearer() + "\r\n");
  ASSERT_TRUE(webtest::waitFor([&] { return bridge->server().listenerCount() == 1; }));
  for (int i = 0; i < 5; ++i) tick(false, 0.2);
  EXPECT_EQ(get("/api/frame").rfind("HTTP/1.1 204", 0), 0u);
  // Program's read-back answers the copy its previous read made: the second picture tick brings it.
  tick(true, 0.2);
  EXPECT_EQ(get("/api/frame").rfind("HTTP/1.1 204", 0), 0u);
  for (int i = 0; i < 3; ++i) tick(true, 0.2);
  EXPECT_TRUE(webtest::waitFor([&] { return get("/api/frame").rfind("HTTP/1.1 200", 0) == 0; }, 5000));
  ::close(fd);
}
