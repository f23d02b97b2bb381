#pragma once
// The frame's renderer section beside the real engine, as tests run them: the engine started at
// 320 x 180 with its switcher, the real tavonel-gfx under a data folder of the test's own, every command
// the section sends kept in `sent` and passed on to the engine, and a frame loop to wait in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/services/renderer/renderer_bridge.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/tests/engine_test_util.h"
#include "sys/process.h"

namespace tavonel::testing {

// The renderer and its page as the main program finds them beside itself.
inline renderer::RendererPaths rendererPathsIn(const std::string& data) {
  renderer::RendererPaths p = renderer::rendererPathsBeside(sys::exeFolder(), data, data + "/config");
  EXPECT_TRUE(renderer::rendererAvailable(p)) << p.page;
  return p;
}

class LiveRenderer {
 public:
  explicit LiveRenderer(const std::string& dataFolder) : bridge(client, rendererPathsIn(dataFolder)) {
    st.programWidth = 320, st.programHeight = 180;
    if (tvtest::startReadyEngine(ec, 320, 180)) ec.send({{"cmd", "switcher_start"}, {"fps_num", 30}, {"fps_den", 1}, {"monitor_fps", 30}});
  }
  ~LiveRenderer() {
    bridge.close();
    ec.stop();
  }
  LiveRenderer(const LiveRenderer&) = delete;
  LiveRenderer& operator=(const LiveRenderer&) = delete;

  double now() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count(); }
  // One frame: the engine polled, the renderer section ticked, `eachFrame` run, then a 30 ms pause.
  void frame() {
    ec.poll();
    bridge.tick(st, engine, settings, now(), 0);
    if (eachFrame) eachFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // Runs frames until `done` holds or `seconds` have passed; whether it held.
  bool until(const std::function<bool()>& done, double seconds) {
    const double end = now() + seconds;
    while (now() < end) {
      if (done()) return true;
      frame();
    }
    return false;
  }

 private:
  std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();

 public:
  EngineClient ec;
  AppState st;
  nlohmann::json settings = nlohmann::json::object();
  std::vector<nlohmann::json> sent;
  // What went to the engine off the frame loop, as the renderer's pictures came (the renderer client's
  // reader thread), and how many of those were program pictures.
  std::mutex anyThreadMu;
  std::vector<nlohmann::json> sentFromAnyThread;
  std::atomic<uint64_t> overlaysSent{0};
  renderer::EngineLink engine{[this] { return ec.isReady(); },
                              [this](const nlohmann::json& j) {
                                sent.push_back(j);
                                ec.send(j);
                              },
                              [this](const nlohmann::json& j) {
                                {
                                  std::lock_guard lk(anyThreadMu);
                                  sentFromAnyThread.push_back(j);
                                }
                                if (j.value("cmd", "") == "overlay_texture") overlaysSent.fetch_add(1);
                                return ec.sendFromAnyThread(j);
                              }};
  renderer::GfxProcessClient client;
  renderer::RendererBridge bridge;
  std::function<void()> eachFrame;  // further work of every frame (a test's mixer cycle)
};

}  // namespace tavonel::testing
