#include "app/web/bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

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

  EXPECT_TRUE(bridge->takeNotices().empty());

  // A port someone else holds (another copy of the program, say): the status and a notice say so, once.
  platform::HttpServer other;
  other.setLoopbackOnly(true);
  other.startServer(0, nullptr);
  settings.document["webRemote"]["port"] = other.port();
  tick(true, 1.5);
  EXPECT_FALSE(bridge->status().running);
  EXPECT_EQ(bridge->status().statusText, "port " + std::to_string(other.port()) + " is already in use");
  const std::vector<Notice> told = bridge->takeNotices();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].title, "The web remote could not start");
  EXPECT_EQ(told[0].body, "Port " + std::to_string(other.port()) +
                              " is already in use. Choose another port in Settings > Web remote.");
  EXPECT_EQ(told[0].level, 3);
  tick(true, 1.5);
  EXPECT_TRUE(bridge->takeNotices().empty());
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

// 300 addresses of 127.0.0.0/8, as many machines of a network, each trying 9 wrong PINs (under every
// address's own lock-out): past the remote's budget the tries are no longer judged, the right PIN
// then waits too, a phone that signed in before goes on being served, and the operator is told how
// many tries came from where.
TEST_F(BridgeFixture, WrongPinsFromManyAddressesMeetTheRemotesBudget) {
  settings.document["webRemote"] = Json{{"enabled", true}, {"port", freePort()}, {"pin", "482913"}};
  tick();
  ASSERT_TRUE(bridge->server().running());
  const int port = bridge->server().port();
  auto askFrom = [port](const std::string& from, const std::string& request) {
    const int fd = webtest::connectFrom(from, port);
    if (fd < 0) return std::string();
    webtest::sendText(fd, request);
    std::string out = webtest::readAll(fd, 20000);
    ::close(fd);
    return out;
  };
  auto login = [&](const std::string& from, const std::string& pin) {
    const std::string body = "{\"pin\":\"" + pin + "\"}";
    return askFrom(from, "POST /api/auth HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  const std::string signedIn = login("127.1.0.1", "482913");
  const size_t at = signedIn.find("Set-Cookie: pdr=");
  ASSERT_NE(at, std::string::npos) << signedIn;
  const std::string cookie = "Cookie: " + signedIn.substr(at + 12, signedIn.find(';', at) - at - 12) + "\r\n";

  std::atomic<int> judged{0}, waited{0}, other{0};
  std::vector<std::thread> machines;
  for (int m = 0; m < 6; ++m)
    machines.emplace_back([&, m] {
      for (int a = m; a < 300; a += 6) {
        const std::string from = "127.0." + std::to_string(1 + a / 250) + "." + std::to_string(1 + a % 250);
        for (int n = 0; n < 9; ++n) {
          const std::string out = login(from, "0000" + std::to_string(10 + n));
          if (out.rfind("HTTP/1.1 401", 0) == 0) ++judged;
          else if (out.rfind("HTTP/1.1 429", 0) == 0 && out.find("Retry-After: ") != std::string::npos) ++waited;
          else ++other;
        }
      }
    });
  // Meanwhile the phone that signed in follows the show.
  int served = 0;
  for (int i = 0; i < 20; ++i)
    if (askFrom("127.1.0.1", "GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookie + "\r\n").rfind("HTTP/1.1 200", 0) == 0)
      ++served;
  for (auto& t : machines) t.join();
  EXPECT_EQ(served, 20);
  EXPECT_EQ(other.load(), 0);
  EXPECT_EQ(judged.load() + waited.load(), 2700);
  // The budget, and after it one try per wait of a second more each time: a few more on a slow machine.
  EXPECT_GE(judged.load(), 100);
  EXPECT_LE(judged.load(), 100 + 40) << "past the budget, tries wait";
  std::printf("2,700 wrong PINs from 300 addresses: %d judged, %d told to wait\n", judged.load(), waited.load());

  // The right PIN from a new address is not even judged now; the phone signed in before still is served.
  const std::string right = login("127.2.0.1", "482913");
  EXPECT_EQ(right.rfind("HTTP/1.1 429", 0), 0u) << right;
  EXPECT_NE(right.find("too many wrong PINs on this remote, wait "), std::string::npos) << right;
  EXPECT_EQ(askFrom("127.1.0.1", "GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookie + "\r\n").rfind("HTTP/1.1 200", 0), 0u);

  // The operator's notice: how many, from how many addresses, which ones, and the wait.
  tick();
  std::vector<Notice> told = bridge->takeNotices();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].id, "web-remote-pins");
  EXPECT_EQ(told[0].title, "Wrong PINs are being tried on the web remote");
  const std::string& body = told[0].body;
  EXPECT_EQ(body.rfind(std::to_string(judged.load()) + " wrong PINs and ", 0), 0u) << body;
  EXPECT_NE(body.find(" from 301 addresses: 127."), std::string::npos) << body;
  EXPECT_NE(body.find(" (9), "), std::string::npos) << body;
  EXPECT_NE(body.find("A new sign-in now waits "), std::string::npos) << body;
  EXPECT_NE(body.find("already signed in keep working."), std::string::npos) << body;
  // More tries within 30 s are counted, and told with the next notice, not each on its own.
  login("127.2.0.2", "111111");
  tick();
  EXPECT_TRUE(bridge->takeNotices().empty());
}
