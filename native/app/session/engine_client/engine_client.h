#pragma once
// tavonel::EngineClient: the main program's handle on the media engine process.
//
// start      spawns tavonel-engine with its picture size and sound format, two pipes and a reader thread
// send       queues one command object (engine_commands.h) as one line; never waits on the engine
// poll       once per frame on the UI thread: handles every event line read since the last poll, then
//            reports an engine that ended (once, with its exit status)
// awaitMonitorPair  just before poll: while Program's or Preview's new picture has come without the
//            other of the same engine tick (announced back to back), waits for it, a few ms at most
// stop       "quit", up to 3000 ms for the engine to leave, then a kill; releases everything it lent us
//
// Besides the process it holds what the engine announced: its three start-up sections (opened by their
// announced names, magic and sizes checked), the monitor and portrait rings of shared textures (each
// index lent by the engine is given back as soon as a newer frame replaces it), the two thumbnail
// atlases, the previews section (slots copied only when their sequence is even and unchanged by the
// copy), the NDI section, and the results of source, output, device and switcher events.
//
// Registered secrets (stream keys, pass phrases, stream ids) are replaced by "•••", and the shared
// masker runs over the rest, in every engine line kept or logged and every logged command line.
// Command lines are logged when TAVONEL_LOG_COMMANDS is "1" when the client is made.
//
// Shared textures are opened through a TextureOpener given at construction, so the client does not
// depend on how a handle id becomes a texture in this process.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sys/clock.h"
#include "sys/result.h"

namespace sys {
class Section;
class Clock;
}

namespace tavonel {

using Json = nlohmann::json;

// A shared texture the client holds open. Dropping the last copy of `object` closes it.
struct HeldTexture {
  uint64_t id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::shared_ptr<void> object;
};
// Opens a shared texture by the handle id an engine event names, or gives the reason it cannot.
using TextureOpener = std::function<sys::Result<HeldTexture>(uint64_t id)>;
// Opens the engine's shared-memory textures by id (the normal opener).
TextureOpener sharedTextureOpener();
// An opener for which every open fails, so rings stay empty and thumbnails come through the
// previews section.
TextureOpener unavailableTextureOpener();

struct EngineSectionInfo {
  std::string name;  // "Local\..." as announced
  int32_t width = 0;
  int32_t height = 0;
  int32_t slots = 0;
};

// Frames per second over the last full second and the worst interval in it, for one monitor.
struct FrameIntervalMeter {
  double rate = 0;          // frames per second over the last full window
  double worst = 0;         // worst interval of the last full window, ms
  double count = 0;         // frames in the current window
  double lastInterval = 0;  // ms
  double lastTime = 0;      // ms; 0 before the first frame
  double windowStart = 0;   // ms; 0 before the first frame
  double currentWorst = 0;  // ms
  void tick(double nowMs);
};

struct EngineSwitcherStats {
  bool received = false;
  double arrivalMs = 0;
  int64_t frames = 0, late = 0;
  double renderMs = 0, worstMs = 0;
  int64_t repeats = 0, skips = 0, gfxNew = 0, gfxRepeats = 0, gfxDropped = 0;
  int64_t events = 0;
  int64_t vramMb = 0, vramBudgetMb = 0;
};

struct SourceEvent {
  std::string id;
  std::string what;  // "opened" or the end reason
};

struct ProgramShot {
  std::string path, error;
  int32_t width = 0, height = 0;
};

// A previews slot copied into memory for one key; `copies` counts the copies, so a reader knows when
// to upload it again.
struct PreviewCopy {
  int32_t slot = -1;
  uint32_t sequence = 0;  // last copied sequence (0: never copied)
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width x height x 4, rows width x 4 apart
  uint64_t copies = 0;
  bool held = false;  // the source reopened: its picture is the last one before, until a new one is drawn
};

// Counts of the monitor and thumbnail frames taken so far: a texture holds a newer picture when its
// count moved on, even when the engine lent the same index again.
struct PictureSerials {
  uint64_t program = 0, preview = 0, thumbs = 0, portrait = 0;
};

// Program's and Preview's pictures of one engine tick are announced one after the other, a moment apart.
// A frame that took the first alone would draw the second by itself a frame later: it waits instead,
// at most kPairWait after the first came, while the engine has lately sent its pictures in pairs. The
// reader thread notes each announcement as it comes; poll marks what it took.
struct MonitorPairing {
  static constexpr sys::Nanos kPairWait = std::chrono::milliseconds(4);
  static constexpr sys::Nanos kPairGap = std::chrono::milliseconds(8);  // further apart: not one tick's
  enum Which { Program, Preview };
  void arrived(Which which, sys::Instant at);
  void taken();
  // Whether a frame starting at `now` waits, and until when.
  bool waits(sys::Instant now, sys::Instant& until) const;

 private:
  bool open_ = false;       // a picture came whose partner has not
  Which openWhich_ = Program;
  sys::Instant openAt_{};
  bool openTaken_ = false;  // poll took it already: the frame drew it alone, nothing to wait for
  bool paired_ = false;     // the last tick's pictures came as a pair
};

// Where a key's thumbnail is: a cell of the current atlas, or the key's own previews copy. A held view
// shows the picture the source had before it reopened; the reopened reader has drawn none of its own yet.
struct ThumbnailView {
  const HeldTexture* atlas = nullptr;
  const PreviewCopy* copy = nullptr;
  float left = 0, top = 0, right = 1, bottom = 1;
  bool held = false;
  bool empty() const { return atlas == nullptr && copy == nullptr; }
  bool fresh() const { return !empty() && !held; }
};

class EngineClient {
 public:
  // The clock times the monitor frames and statistics (the real monotonic clock unless a test gives one).
  explicit EngineClient(TextureOpener opener = sharedTextureOpener());
  EngineClient(TextureOpener opener, const sys::Clock& clock);
  ~EngineClient();
  EngineClient(const EngineClient&) = delete;
  EngineClient& operator=(const EngineClient&) = delete;

  // Stops any running engine, then starts `programPath` with "--width W --height H --audio-rate 48000
  // --audio-channels 2" in the program's folder. `shmBase` (tests) adds "--shm <base>".
  bool start(const std::string& programPath, int32_t width, int32_t height, const std::string& shmBase = {});
  // Variables set in (and removed from) the environment of every engine started from now on, on top of
  // the program's own; the program's environment itself is never changed while threads run.
  void setStartEnvironment(std::vector<std::pair<std::string, std::string>> set, std::vector<std::string> unset);
  void stop();
  void send(const Json& command);
  // send for threads other than the frame loop's (a command that must not wait for the next frame);
  // dropped when no engine runs or takes commands, so it never reaches an engine started later. False
  // when it was dropped (what it hands over stays the caller's).
  bool sendFromAnyThread(const Json& command);
  void poll();
  void awaitMonitorPair();
  // Called on the reader thread whenever event lines arrived for poll, and once when the engine's
  // output ends, so an interface that sleeps while nothing happens wakes for them.
  void setWake(std::function<void()> wake);
  // What poll does with one event line's value (UI thread).
  void handleEvent(const Json& event);

  bool isReady() const;
  // The last start could not run the program (missing rights, not a program): it will not get ready.
  bool startFailed() const;
  const std::string& status() const;
  bool takeExited();
  uint32_t exitCode() const;
  int processId() const;  // 0 while none runs
  // The engines started so far: it moves with every start, so a new engine is known as one even when
  // the system gives it the process id of an engine before it.
  uint64_t startCount() const;
  EngineSectionInfo videoSection() const;
  const std::string& audioSectionName() const;
  int32_t audioRate() const;
  int32_t audioChannels() const;
  int32_t audioCapacity() const;
  // The start-up sections, mapped after "ready" (null when missing or not as announced).
  std::shared_ptr<sys::Section> engineSection() const;
  std::shared_ptr<sys::Section> feedsSection() const;
  std::shared_ptr<sys::Section> audioOutSection() const;
  const std::string& adapter() const;

  void setSecrets(std::vector<std::string> secrets);
  std::string redact(std::string_view text) const;
  void logEngineLine(std::string_view text);
  const std::deque<std::string>& engineLines() const;

  // Event results.
  bool isSourceOpen(const std::string& id) const;
  std::pair<int32_t, int32_t> sourceSize(const std::string& id) const;
  double sourceDuration(const std::string& id) const;
  std::string endReason(const std::string& id) const;
  std::vector<SourceEvent> takeSourceEvents();
  std::vector<Json> takeOutputEvents();
  std::vector<Json> takeDeviceEvents();
  std::vector<ProgramShot> takeProgramShots();
  std::vector<std::string> takeClosedDisplays();
  Json takeCallReady();
  const EngineSwitcherStats& switcherStats() const;

  // Monitors: the texture at the current index, or null (no index, index out of the ring, or a
  // ring entry that could not be opened).
  const HeldTexture* programTexture() const;
  const HeldTexture* previewTexture() const;
  const HeldTexture* portraitTexture() const;
  int32_t programIndex() const;
  int32_t previewIndex() const;
  int32_t portraitIndex() const;
  size_t monitorRingSize() const;
  size_t portraitRingSize() const;
  int32_t portraitWidth() const;
  int32_t portraitHeight() const;
  const FrameIntervalMeter& programMeter() const;
  const FrameIntervalMeter& previewMeter() const;

  const PictureSerials& pictureSerials() const;
  // The atlas texture the main program holds now (null without one) and its grid.
  const HeldTexture* thumbAtlas() const;
  int32_t thumbColumns() const;
  int32_t thumbRows() const;

  // Where a key's thumbnail is: a source id, "@inspect" (the inspection cell), or "@program" and
  // "@preview" (their previews cells, copied while there is no monitor ring).
  ThumbnailView thumbnail(const std::string& key) const;
  void inspect(const std::string& sourceId, bool bars, bool feed);
  // Copies the pending NDI picture (UYVY, width x height x 2 bytes); false when none is ready.
  bool readNdiFrame(std::vector<uint8_t>& out, int32_t& width, int32_t& height);
  // Once per frame: copies every keyed previews slot whose sequence moved on.
  void uploadPreviewSlot();
  const PreviewCopy* previewCopy(const std::string& key) const;

  struct State;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace tavonel
