#pragma once
// A fake engine client for the main window's tests: the real tavonel::EngineClient with no process
// behind it, told engine events directly (sources opened and ended, monitor rings and frames), its
// shared textures stood in by numbered tokens. `pictures()` gives the monitor pictures as the frame loop
// would hand them to the switcher view: the texture id of a picture is its handle number, so a test
// can tell from the draw lists which picture was drawn where.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/mainwindow/switcher_view.h"
#include "app/session/engine_client/engine_client.h"

namespace mwtest {

class FakeEngine {
 public:
  FakeEngine()
      : client_([](uint64_t id) {
          tavonel::HeldTexture t;
          t.id = id;
          t.width = 1920;
          t.height = 1080;
          t.object = std::make_shared<uint64_t>(id);
          return sys::Result<tavonel::HeldTexture>::ok(std::move(t));
        }) {}

  tavonel::EngineClient& client() { return client_; }
  const tavonel::EngineClient* operator->() const { return &client_; }

  void openSource(const std::string& id, int width = 1920, int height = 1080, double duration = 0) {
    client_.handleEvent({{"event", "source_opened"}, {"id", id}, {"width", width}, {"height", height}, {"duration", duration}});
  }
  void endSource(const std::string& id, const std::string& reason = "eof") {
    client_.handleEvent({{"event", "source_ended"}, {"id", id}, {"reason", reason}});
  }
  // A monitor ring of the given handle numbers, with Program and Preview at two of its indexes.
  void showMonitors(std::vector<uint64_t> handles, int programIndex, int previewIndex) {
    nlohmann::json h = nlohmann::json::array();
    for (uint64_t id : handles) h.push_back(std::to_string(id));
    client_.handleEvent({{"event", "monitor_textures"}, {"width", 1920}, {"height", 1080}, {"handles", h}});
    client_.handleEvent({{"event", "monitor_frame"}, {"which", "program"}, {"index", programIndex}});
    client_.handleEvent({{"event", "monitor_frame"}, {"which", "preview"}, {"index", previewIndex}});
  }
  // The monitor pictures as the frame loop hands them over: each texture's id is its handle number.
  tavonel::ui::MonitorPictures pictures() const {
    tavonel::ui::MonitorPictures p;
    if (const auto* t = client_.previewTexture()) p.preview = textureOf(t->id);
    if (const auto* t = client_.programTexture()) p.program = textureOf(t->id);
    return p;
  }
  static ImTextureID textureOf(uint64_t handle) { return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(handle)); }

 private:
  tavonel::EngineClient client_;
};

}  // namespace mwtest
