#pragma once
// Web pages' sound into the mixer. The renderer client hands it over on its reader thread, named by the
// view's id: a web-page input's id, or "yt:" + deck name for a playlist deck that plays an online video.
// The mixer knows it by an engine source: the input's, or the deck's own name, which is the source a
// playlist input is heard by while that deck plays. The route keeps that mapping under a lock of its
// own, refreshed once a frame, and drops sound once the mixer is gone.
//
//   WebSoundRoute(io)          one per program, beside the mixer; destroyed before it
//   sink()                     what the renderer client calls with (view id, stereo floats, frames)
//   update(app, heardDecks)    once a frame: the engine source of every web-page input, and the web
//                              decks to be heard (a deck left out, preloading or gone, is dropped)
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/platform/audio/audio_io.h"

namespace tavonel {

struct AppState;

class WebSoundRoute {
 public:
  explicit WebSoundRoute(platform::AudioIo& io);
  ~WebSoundRoute();
  WebSoundRoute(const WebSoundRoute&) = delete;
  WebSoundRoute& operator=(const WebSoundRoute&) = delete;

  std::function<void(const std::string& viewId, const float* samples, uint32_t frames)> sink() const;
  void update(const AppState& app, const std::vector<std::string>& heardDecks = {});

 private:
  struct Shared {
    std::mutex mu;
    platform::AudioIo* io = nullptr;
    std::map<std::string, std::string> sources;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavonel
