#pragma once
// The inside of EngineClient, shared by the process side (engine_client.cpp) and the event side
// (engine_events.cpp). Not for other code.
#include <atomic>
#include <condition_variable>
#include <map>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/session/engine_client/engine_client.h"
#include "sys/process.h"
#include "sys/section.h"

namespace tavonel {

struct EngineClient::State {
  EngineClient* self = nullptr;
  TextureOpener opener;
  bool logCommands = false;

  // Process and pipes. The reader thread touches only `outFd`, its own buffer, `inbox` (under `mu`)
  // and `stoppedReading`; the writer thread only `inFd` and `outbox` (under `wmu`).
  std::unique_ptr<sys::Child> child;
  // The base name of the running engine's sections, so what a dead engine leaves behind can be removed.
  std::string engineBase;
  std::vector<std::pair<std::string, std::string>> startEnv;
  std::vector<std::string> startUnset;
  void sweepDeadEngine();
  std::thread reader, writer;
  std::mutex mu;
  std::deque<std::string> inbox;
  std::function<void()> wake;  // under `mu`; called on the reader thread
  MonitorPairing pairing;      // under `mu`
  std::condition_variable linesCame;
  std::atomic<bool> stoppedReading{false};
  std::atomic<bool> stopIo{false};
  std::mutex wmu;
  std::condition_variable wcv;
  std::deque<std::string> outbox;
  size_t outboxBytes = 0;
  bool writerStop = false;
  bool writerFailed = false;
  bool writing = false;  // an engine's writer runs: lines queued now reach that engine
  bool dropWarned = false;

  bool exited = false;
  uint32_t exitCode = 0;
  std::string status = "not started";
  bool ready = false;
  uint64_t starts = 0;  // engines started: a new one is a new engine even under a pid seen before
  bool startFailed = false;  // the last start could not run the program
  std::string adapter;

  // The engine description of "ready".
  EngineSectionInfo video;
  std::string audioName;
  int32_t audioRate = 48000, audioChannels = 2, audioCapacity = 0;
  std::shared_ptr<sys::Section> engineSec, feedsSec, audioOutSec;

  std::vector<std::string> secrets;
  std::deque<std::string> engineLines;

  // Monitor and portrait rings: an entry without object could not be opened.
  std::vector<HeldTexture> monitorRing;
  int32_t monitorWidth = 0, monitorHeight = 0;
  int32_t programIdx = -1, previewIdx = -1;
  std::vector<HeldTexture> portraitRing;
  int32_t portraitIdx = -1, portraitW = 0, portraitH = 0;

  // Thumbnail atlases.
  HeldTexture atlas[2];
  int32_t atlasIdx = -1, cols = 0, rows = 0;
  std::vector<bool> fresh;

  // What an engine that stopped last showed of each source: its atlas with each source's cell, and the
  // sources' previews copies. They are shown, held, until the source draws again in the next engine.
  HeldTexture lastAtlas;
  int32_t lastCols = 0, lastRows = 0;
  std::map<std::string, int32_t> lastCells;
  std::map<std::string, PreviewCopy> lastCopies;
  void keepLastPictures();
  void forgetLastPicture(const std::string& key);
  void letGoOf(const std::string& key);

  // Keyed previews slots and the previews section.
  std::map<std::string, PreviewCopy> keyed;
  std::vector<uint8_t> scratch;  // the copy in progress, kept to spare an allocation per picture
  std::shared_ptr<sys::Section> previews;
  uint32_t pvWidth = 0, pvHeight = 0, pvSlots = 0;
  uint64_t pvStride = 0;

  // NDI section.
  std::shared_ptr<sys::Section> ndi;
  uint32_t ndiWidth = 0, ndiHeight = 0;
  int32_t ndiPending = -1;
  uint64_t ndiStride = 0;

  // Sources and pending event lists.
  std::vector<std::string> openSources;
  std::map<std::string, std::pair<int32_t, int32_t>> sizes;
  std::map<std::string, double> durations;
  std::map<std::string, std::string> endReasons;
  std::vector<SourceEvent> sourceEvents;
  std::vector<Json> outputEvents, deviceEvents;
  std::vector<ProgramShot> shots;
  std::vector<std::string> closedDisplays;
  Json callReady;

  EngineSwitcherStats stats;
  struct Summary {
    int64_t frames = 0, late = 0, repeats = 0, skips = 0, events = 0;
    double renderSum = 0, worst = 0;
  } summary;

  FrameIntervalMeter programMeter, previewMeter;
  PictureSerials serials;
  double lastPreviewWarn = 0;
  // Late Program frames: one line at most every 10 s, counting the ones it stayed quiet about.
  double lastProgramWarn = -1e300;
  int64_t lateProgramUntold = 0;
  std::function<double()> nowMs;

  // engine_events.cpp: handleEvent finds the handler of an event by its tag.
  void handleEvent(const Json& ev);
  void onReady(const Json& ev);
  void onGpu(const Json& ev);
  void onMonitorTextures(const Json& ev);
  void onPortraitTextures(const Json& ev);
  void takeRing(const Json& ev, bool portrait);
  void onMonitorFrame(const Json& ev);
  void onThumbTextures(const Json& ev);
  void onThumbFrame(const Json& ev);
  void onPreviewSlot(const Json& ev);
  void onPreviewsReady(const Json& ev);
  void onNdiReady(const Json& ev);
  void onNdiFrame(const Json& ev);
  void onSwitcherStats(const Json& ev);
  void onSourceOpened(const Json& ev);
  void onSourceEnded(const Json& ev);
  void onDisplayClosed(const Json& ev);
  void onCallReady(const Json& ev);
  void onProgramShot(const Json& ev);
  void onLog(const Json& ev);
  void onError(const Json& ev);
  void keepOutputEvent(const Json& ev);
  void keepDeviceEvent(const Json& ev);
  void releaseMonitor(int32_t index);
  void releaseRings();
  void releaseThumbTextures();
  void closePreviews();
  void closeNdi();
  void mapStartSections(const Json& ev);
  void trimLines();
};

}  // namespace tavonel
