// A stand-in switcher for the web remote's tests and benchmark: a small fake show (inputs with a coloured
// picture each) on its own 60 Hz frame loop, with the real WebRemoteBridge, server, pictures and tally
// output. It plays the main program's part until the real frame loop calls the bridge.
//
//   tavonel-web-probe [--port N] [--pin P] [--data DIR] [--https] [--tsl JSON] [--inputs N] [--frames N]
//
// Standard output, one line each, flushed: "port=N" (and "https=N") once serving; "cut frame=F wall=MS
// program=ID from=remote|window" for every cut; "frames=N late=K worst_ms=X" at the end.
// Standard input: "cut" cuts as the main window's button would; "stats" prints "stats frames=N late=K
// worst_ms=X" for the frames since the last "stats"; "quit" (or end of input) ends.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "app/shell/data_folder.h"
#include "app/web/bridge.h"
#include "app/net/server/http_server.h"
#include "app/net/server/local_certificate.h"
#include "app/web/remote.h"

using namespace tavonel;
using Json = nlohmann::json;

namespace {

struct Options {
  int port = 0;
  std::string pin = "123456";
  std::string data;
  bool https = false;
  std::string tsl;
  int inputs = 4;
  long frames = -1;
};

std::mutex inputLock;
std::vector<std::string> stdinLines;
std::atomic<bool> stdinClosed{false};

void readStdin() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::lock_guard<std::mutex> g(inputLock);
    stdinLines.push_back(line);
  }
  stdinClosed = true;
}

// One picture per input: a flat colour with a bar, BGRA, so Program differs from input to input.
std::vector<uint8_t> picture(int index, int w, int h) {
  static const uint8_t colours[][3] = {{200, 40, 40}, {40, 180, 60}, {40, 80, 210}, {220, 200, 40},
                                       {180, 60, 200}, {40, 200, 200}, {240, 140, 40}, {120, 120, 120}};
  const uint8_t* c = colours[index % 8];
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      bool bar = y > h * 3 / 4 && x < w * (index + 1) / 10;
      p[0] = bar ? 255 : c[2];
      p[1] = bar ? 255 : c[1];
      p[2] = bar ? 255 : c[0];
      p[3] = 255;
    }
  return px;
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--port") o.port = std::stoi(next());
    else if (a == "--pin") o.pin = next();
    else if (a == "--data") o.data = next();
    else if (a == "--https") o.https = true;
    else if (a == "--tsl") o.tsl = next();
    else if (a == "--inputs") o.inputs = std::stoi(next());
    else if (a == "--frames") o.frames = std::stol(next());
  }
  AppState app;
  for (int i = 0; i < o.inputs; ++i) {
    Input in;
    in.num = i + 1;
    in.name = "Camera " + std::to_string(i + 1);
    in.kind = "camera";
    in.id = "in" + std::to_string(i + 1);
    in.hasAudio = true;
    app.inputs.push_back(std::move(in));
  }
  app.programIndex = 0;
  app.previewIndex = o.inputs > 1 ? 1 : 0;
  app.gfxSlots.push_back({.slot = 1, .name = "Lower third", .graphicId = "g1"});

  Settings settings;
  settings.document = Json{{"webRemote", {{"enabled", true}, {"pin", o.pin}, {"port", o.port == 0 ? 1024 : o.port}}}};
  if (!o.tsl.empty()) settings.document["tsl"] = Json::parse(o.tsl, nullptr, false);
  if (!o.data.empty()) settings.path = std::filesystem::path(o.data) / "settings.json";

  const int W = 1920, H = 1080;
  std::vector<std::vector<uint8_t>> big, small;
  for (int i = 0; i < o.inputs; ++i) {
    big.push_back(picture(i, W, H));
    small.push_back(picture(i, 160, 90));
  }

  WebRemoteBridge bridge(exeFolder() / "assets" / "remote");
  // Port 0 asks for any free port: the bridge reads the port from the settings, so pick one first (and
  // again when another program took it in the meantime; the bridge restarts on the new port).
  const bool anyPort = o.port == 0;
  int portTries = 0;
  auto pickPort = [&] {
    platform::HttpServer probe;
    probe.setLoopbackOnly(true);
    probe.startServer(0, nullptr);
    o.port = probe.port();
    probe.stop();
    settings.document["webRemote"]["port"] = o.port;
    ++portTries;
  };
  if (anyPort) pickPort();

  platform::HttpServer tlsServer;
  if (o.https) {
    std::string error;
    auto cert = platform::ensureLocalCertificate(std::filesystem::path(o.data.empty() ? std::string(".") : o.data), &error);
    if (!cert) {
      say("https-error=" + error);
    } else {
      tlsServer.setCertificate(cert);
      web::Remote* remote = &bridge.remote();
      std::string computer = platform::computerName();
      auto assets = std::make_shared<web::AssetFolder>(exeFolder() / "assets" / "remote");
      if (tlsServer.startServer(0, [remote, assets, computer](const web::Request& r) {
            return web::serveWebRemote(*remote, r, computer, assets->reader());
          }))
        say("https=" + std::to_string(tlsServer.port()));
      else
        say("https-error=" + tlsServer.status());
    }
  }

  std::thread(readStdin).detach();
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto period = std::chrono::microseconds(16600);
  auto next = start + period;
  long frame = 0, late = 0, statsFrom = 0, statsLate = 0;
  double worst = 0, statsWorst = 0;
  bool announced = false;
  auto cut = [&](const char* from) {
    app.swapProgramPreview();
    say("cut frame=" + std::to_string(frame) + " wall=" + std::to_string(static_cast<long long>(web::unixTimeMs())) +
        " program=" + app.inputs[static_cast<size_t>(app.programIndex)].id + " from=" + from);
  };
  while (o.frames < 0 || frame < o.frames) {
    const auto frameStart = Clock::now();
    std::vector<std::string> lines;
    {
      std::lock_guard<std::mutex> g(inputLock);
      lines.swap(stdinLines);
    }
    bool quit = false;
    for (const auto& l : lines) {
      if (l == "cut") cut("window");
      if (l == "quit") quit = true;
      if (l == "stats") {  // the figures since the last "stats", then start counting again
        char text[128];
        std::snprintf(text, sizeof text, "stats frames=%ld late=%ld worst_ms=%.2f", frame - statsFrom, late - statsLate,
                      statsWorst);
        say(text);
        statsFrom = frame;
        statsLate = late;
        statsWorst = 0;
      }
    }
    if (quit || (stdinClosed && o.frames < 0)) break;

    WebRemoteFrame f;
    f.frameTime = std::chrono::duration<double>(frameStart - start).count();
    f.engineRunning = true;
    f.program = {big[static_cast<size_t>(app.programIndex)].data(), W, H, 0, true};
    f.preview = {big[static_cast<size_t>(app.previewIndex)].data(), W, H, 0, true};
    f.inputPicture = [&](const Input& in) {
      return web::PictureView{small[static_cast<size_t>(in.num - 1)].data(), 160, 90, 0, true};
    };
    RemoteActions a = bridge.tick(app, settings, f);
    if (a.has("cut") || a.has("cutDirect") || a.has("take")) cut("remote");
    if (!announced && bridge.server().running()) {
      announced = true;
      say("port=" + std::to_string(bridge.server().port()));
    } else if (!announced) {
      if (anyPort && portTries < 5) {
        pickPort();
      } else {
        say("error=" + bridge.server().status());
        announced = true;
      }
    }
    const double workMs = std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count();
    worst = std::max(worst, workMs);
    statsWorst = std::max(statsWorst, workMs);
    if (Clock::now() > next) {
      ++late;
      next = Clock::now() + period;
    } else {
      std::this_thread::sleep_until(next);
      next += period;
    }
    ++frame;
  }
  char text[128];
  std::snprintf(text, sizeof text, "frames=%ld late=%ld worst_ms=%.2f", frame, late, worst);
  say(text);
  tlsServer.stop();
  bridge.shutdown();
  return 0;
}
