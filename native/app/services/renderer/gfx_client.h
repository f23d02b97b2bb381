#pragma once
// tavonel::renderer::GfxProcessClient: the main program's handle on the graphics renderer (tavonel-gfx).
//
// start      spawns the renderer with its switches ("--page=...", "--width=...", ...) and a reader thread
// send       one command object as one line; never waits on the renderer (lines queue while its input is
//            full and are written on later sends and polls)
// poll       once per frame on the UI thread: every event line read since the last poll, in one Events record
// stop       "quit", up to 3000 ms for the renderer to leave, then a kill; harmless when none runs
//
// Sound lines of web views ({"event":"audio"...}) skip the queue: the reader thread decodes them and hands
// the samples to `audioSink` at once.
//
// Frame handles name shared textures the renderer lent. Every non-zero handle in an Events record belongs
// to the caller, who moves it (takeHere, takeForEngine) or closes it (closeRemoteHandle) in the same frame;
// handleCounts() shows that every handle received was moved or closed once.
//
// The program view's pictures may instead go on as they come (setProgramSink): the reader thread hands
// each handle to the sink, which moves it to the engine, so the graphics on air keep the renderer's rate
// whatever the operator's window draws; a busy machine slows the window first. So may the pictures of
// views that feed an engine lane (setFeedLane: graphics lanes, web inputs): the reader opens each, lends
// the engine a handle of it through the feed sink, and keeps it as the view's newest picture, which the
// next poll hands over already opened (Events::fed) for the window's own copy.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/services/renderer/renderer.h"

namespace sys {
class Child;
class SharedTexture;
}

namespace tavonel::renderer {

class GfxProcessClient final : public GfxViews {
 public:
  struct Events {
    uint64_t programFrame = 0;
    int32_t programWidth = 0, programHeight = 0;
    uint64_t previewFrame = 0, editorFrame = 0, thumbsFrame = 0, libraryFrame = 0, bibleFrame = 0;
    std::array<uint64_t, 3> layerFrames{};
    std::map<std::string, uint64_t> webFrames;
    std::vector<std::pair<std::string, nlohmann::json>> calls;
    nlohmann::json boxes;
    std::vector<nlohmann::json> pages;
    std::string libraryBg, libraryBgWhy;
    std::vector<std::pair<int32_t, std::string>> tileBgs;
    std::string editorBg, editorBgWhy;
    std::vector<std::string> offIds;
    bool pcapSeen = false;
    nlohmann::json pcap;
    bool pgfxSeen = false;
    nlohmann::json pgfx;
    std::vector<std::string> logLines;
    std::vector<nlohmann::json> bgMasks;
    bool reloaded = false;  // a view said it is ready again: its page was loaded again and knows nothing
    // The newest picture of each view that fed its lane since the last poll, opened here (its engine
    // handle already sent); letting go of it gives it back.
    std::map<std::string, std::shared_ptr<sys::SharedTexture>> fed;
  };
  struct HandleCounts {
    uint64_t received = 0;  // non-zero handles that reached an Events record
    uint64_t moved = 0;     // taken into this process or handed to the engine
    uint64_t closed = 0;    // given back to the renderer (including ones a newer frame replaced)
  };

  GfxProcessClient();
  ~GfxProcessClient();
  GfxProcessClient(const GfxProcessClient&) = delete;
  GfxProcessClient& operator=(const GfxProcessClient&) = delete;

  WebAudioSink audioSink;
  void setAudioSink(WebAudioSink sink) override { audioSink = std::move(sink); }

  // Takes each program-view handle on the reader thread as it comes (nullptr: they wait for poll again).
  // The sink owns every handle for which it returns true; one it refuses is given back to the renderer.
  // Any thread; once it returns, the old sink is no longer called. Stopping a running renderer forgets it.
  using ProgramSink = std::function<bool(uint64_t handle)>;
  void setProgramSink(ProgramSink sink);
  // Sends a lane's picture to the engine (false: not sent, the handle is given back); nullptr: no view
  // feeds the engine from the reader. Any thread; stopping a running renderer forgets it and the lanes.
  using FeedSink = std::function<bool(int32_t lane, uint64_t handle)>;
  void setFeedSink(FeedSink sink);
  // The engine lane a view's pictures feed as they come (lane < 0: none, they wait for poll again).
  void setFeedLane(const std::string& view, int32_t lane);
  // Program-view pictures that show less than generation gen of what the page was told (the "gen" of
  // a "gfx-state" message, echoed by every picture drawn after the page ran it) are given back to the
  // renderer on arrival, on the reader thread and in poll alike, until one that shows it comes; that
  // one and all after it go on as before. 0 lets them all through. Any thread.
  void holdProgramUntil(uint64_t gen);
  bool programHeld() const;

  bool start(const std::string& program, const std::string& page, int32_t width, int32_t height, int32_t fps,
             const std::string& cache, const std::string& log, const std::string& logos, const std::string& titles);
  // Tells the renderer to quit without waiting for it (it closes its browser meanwhile); stop() waits
  // what is left of the wait counted from here, so the time the renderer had meanwhile is not given twice.
  void askToQuit();
  void stop();
  void send(const nlohmann::json& command);
  Events poll();
  bool takeExited();
  bool isRunning() const override;
  bool allViewsReady() const override;
  int processId() const;

  // Moves a handle into this process: the texture opened here (the caller copies it and lets it go).
  std::shared_ptr<sys::SharedTexture> takeHere(uint64_t handle);
  // Moves a handle to the engine, which opens it by the same number; gives the number (0 for none).
  uint64_t takeForEngine(uint64_t handle);
  // Gives a handle back to the renderer unused.
  void closeRemoteHandle(uint64_t handle);
  HandleCounts handleCounts() const;

  // The sound line handling of the reader thread (public so its decoding can be tested on its own).
  void handleAudio(const std::string& line);

  // Command builders.
  void allowMedia(const std::vector<std::string>& paths);
  void startCallReturn(const std::string& name, int32_t width, int32_t height) override;
  void sendCallAudio(const std::string& inputId, const std::string& base64) override;
  void openAppView(const std::string& id, const std::string& page, int32_t width, int32_t height);
  void openWebView(const std::string& id, const std::string& url, int32_t width, int32_t height);
  void closeWebView(const std::string& id);
  void sendWebInput(const std::string& id, nlohmann::json request);
  void reloadWebView(const std::string& id);
  void runScript(const std::string& id, const std::string& script) override;
  void repaint(const std::string& view);
  void setVisible(const std::string& view, bool on);
  void post(const nlohmann::json& message, bool preview) override;
  void postToEditor(const nlohmann::json& message) override;
  void postToLibrary(const nlohmann::json& message);
  void postToThumbs(const nlohmann::json& message);
  void postToBible(const nlohmann::json& message) override;
  void postToLayer(int32_t layer, const nlohmann::json& message);

 private:
  void readEvents(int fd);
  bool toSink(const std::string& line);
  void flush();
  std::unique_ptr<sys::Child> process_;
  std::thread reader_;
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
  bool exited_ = false;
  std::atomic<bool> stopping_{false};
  std::chrono::steady_clock::time_point quitAsked_{};
  std::array<bool, 6> ready_{};
  std::string outbox_;
  bool outboxWarned_ = false;
  HandleCounts counts_;
  std::mutex sinkLock_;  // held while a sink runs, so setting one waits out a call in progress
  ProgramSink programSink_;
  FeedSink feedSink_;
  std::map<std::string, int32_t> feedLanes_;
  std::map<std::string, std::shared_ptr<sys::SharedTexture>> fed_;
  std::atomic<uint64_t> programHold_{0};
  bool heldBack(const nlohmann::json& frame);
  // Handles the sinks took (received and moved), refused (received and given back), and the fed
  // pictures that could not be opened (received, gone with their renderer).
  std::atomic<uint64_t> sunk_{0}, refused_{0}, lost_{0};
};

}  // namespace tavonel::renderer
