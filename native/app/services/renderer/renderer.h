#pragma once
// The graphics renderer as every feature reaches it: host.service<renderer::Renderer>() is the one
// client of tavonel-gfx and the frame's renderer section over it, made by whichever feature asks first.
// The renderer feature says where the renderer is, ticks the section and closes it; the others post to
// the renderer's views (client), read what the section took from it last (bridge) or hand the section
// their views' wishes (setGraphicsPages, setLibraryPage, setWebPlayers, setGuestViews). Web views'
// sound goes to client.setAudioSink, set before the first tick.
//
// The service's face, the one header of it other folders include: what the features call on the client
// (GfxViews) and on the section (RendererSection), the links a page or the calls' side implements, the
// web players, the web-page window's arithmetic and the background masks' table. The client and the
// section themselves are the service's own, held here behind pointers.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel {
struct AppState;
}

namespace tavonel::renderer {

// What the graphics pages and the renderer section exchange about the renderer's views: the picture a
// view last drew (ViewPicture), what a page wants its view to show this frame (EditorViewWish), and the
// hooks through which the section asks for it and hands back its answers (GraphicsPagesLink for the
// editor's "editor" and "thumbs" views, LibraryPageLink for the library's "library" view). A page fills
// its link and gives it to the section (RendererSection::setGraphicsPages, setLibraryPage).
//
// A picture copied out of a renderer view for the interface: RGBA, premultiplied, rows width x 4 apart.
struct ViewPicture {
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  uint64_t serial = 0;  // goes up with every new picture
  std::string name;
  void release() {
    rgba.clear();
    width = height = 0;
  }
  bool empty() const { return rgba.empty(); }
};

// What the graphics editor page wants of the renderer's "editor" and "thumbs" views this frame (asked
// after the interface is drawn), and where the views' answers go. Set by the editor's feature; without
// it the views rest.
struct EditorViewWish {
  bool shown = false;
  const nlohmann::json* document = nullptr;  // borrowed for the call; copied only when sent
  std::string key;
  int64_t revision = 0;
  bool showOtherOnAir = false;
  bool loop = false;
  double speed = 1.0;
  std::string command;  // one-shot
  bool editorMode = true;
};
// The editor page's side of its views, which the section asks once a tick. `open` and `request` are the
// page's to answer; the answers it leaves unheard do nothing.
class GraphicsPagesLink {
 public:
  virtual ~GraphicsPagesLink() = default;
  virtual bool open() = 0;                // the page is open: the view is visible
  virtual EditorViewWish request() = 0;   // moves the one-shot command out
  // Live field values for template items: (item id, values), moved out.
  virtual std::vector<std::pair<std::string, nlohmann::json>> takeData() { return {}; }
  // The view's latest picture when it shows the key last sent, else null; valid until the next tick.
  virtual void picture(const ViewPicture*) {}
  virtual void stage(const std::string& /*name*/, const std::string& /*why*/) {}
  virtual void geometry(const nlohmann::json&) {}
  // Thumbnails: the "thumbs" view stays visible while wanted; its commands, moved out; its sheet (null
  // when none) with the count of sheets it drew; its "tilebg" answers in arrival order.
  virtual bool thumbsWanted() { return false; }
  virtual std::vector<nlohmann::json> takeThumbs() { return {}; }
  virtual void sheet(const ViewPicture*, int32_t /*frame*/) {}
  virtual void tileAnswer(int32_t /*tile*/, const std::string& /*answer*/) {}
  // A changed squeezeback list was posted to the views, the "thumbs" view included.
  virtual void squeezesSent() {}
};

// The graphics library page's wishes of the renderer's "library" view and where its answers go; the
// document is the previewed entry's sample item, shown as a workspace of that one item.
class LibraryPageLink {
 public:
  virtual ~LibraryPageLink() = default;
  virtual bool open() = 0;               // the page is open: the view (and the thumbs view) is visible
  virtual EditorViewWish request() = 0;  // moves the one-shot command out
  virtual void picture(const ViewPicture*) {}  // as the editor's
  virtual void stage(const std::string& /*name*/, const std::string& /*why*/) {}
};

// Video players drawn by web views of the graphics renderer: a playlist deck that shows an online video
// is one of them, keyed by the deck's engine source id. The playlist runtime makes and drops entries and
// reads `duration` and `ended`; the renderer section opens a view "yt:" + key for each, feeds the view
// into the engine under the key, plays, pauses and seeks the page's video, and writes back what the page
// reports. Main thread only.
struct WebPlayer {
  std::string address;  // the page the view loads
  bool playing = false;
  std::string videoId;
  double jumpTo = -1;   // seconds to jump to; -1 none (set back to -1 once sent)
  double duration = 0;  // seconds, as the page reports it; 0 until then
  bool ended = false;   // the page's video reached its end; the runtime clears it once it has acted
  double openedAt = -1; // interface clock when the page was asked for; -1 once its length came or it gave up
};
using WebPlayers = std::map<std::string, WebPlayer>;

// The view id of a player is this prefix and the player's key.
inline const std::string kPlayerPrefix = "yt:";

// The web-page window's arithmetic and queue: the window turns pointer, wheel and key use over a web
// input's picture into requests in the application state, which the renderer section forwards as "input",
// "web-js" and "web-reload" commands after the frame.
//
//   webModifiers      Shift, Ctrl, Alt and the held buttons as the renderer's "mods" flags
//   pageCoordinates   a mouse position over the shown picture as a pixel of the page
//   queueWebInput     stamps a request with its input id and queues it
uint32_t webModifiers(bool shift, bool ctrl, bool alt, bool left, bool middle, bool right);
std::pair<int32_t, int32_t> pageCoordinates(float mouseX, float mouseY, float left, float top, float width, float height,
                                            int32_t pageWidth, int32_t pageHeight);
void queueWebInput(AppState& state, const std::string& inputId, nlohmann::json request);

// Person masks for background blur, which the effects step and the renderer section share
// (segmentation.h has how the section hands the masks on):
//
//   BackgroundMasks               per engine source with an active background: is a frame out, and when
//                                 it went; and the segmenter's start error (no frames while one is kept)
//   segmentationDue (source, now) a frame may go: a gap after the last (66 ms while Program keeps its
//                                 ticks), and its mask back or 1 s gone
//   paceSegmentation (...)        the gap, from the engine's one-second statistics: the masks come less
//                                 often while Program has late ticks, so the segmenter gives way first
//   segmentationPixels (...)      the 256 x 144 RGBA frame of a read-back picture
//   segmentationPost / forgetPost the two messages to the renderer's program view
//   segmenterInstalled (folder)   the segmenter's files are beside the renderer's pages (the build
//                                 fetched them); whether it runs shows once it answers (started, error)
inline constexpr int kSegmentationWidth = 256, kSegmentationHeight = 144;
inline constexpr int64_t kSegmentationGapMs = 66;
inline constexpr int64_t kSegmentationWaitMs = 1000;
inline constexpr int64_t kSegmentationSlowestGapMs = 1000;

struct SegmentationSource {
  bool frameSent = false;  // a frame is out and its mask has not come back
  int64_t lastFrameMs = -1;  // steady ms; -1 before the first
  bool firstMaskLogged = false;
};

struct BackgroundMasks {
  std::map<std::string, SegmentationSource> sources;  // by engine source id
  std::string error;                                  // the segmenter could not start: why
  bool started = false;                               // the segmenter has answered with a mask this run
  // The gap after each mask, and the engine statistics it was last paced by (their count).
  int64_t gapMs = kSegmentationGapMs;
  int64_t statsSeen = 0;
  int64_t pacedLogAt = -60;  // the statistics at which a change of pace was last logged
};

bool segmentationDue(const SegmentationSource& source, int64_t nowMs, int64_t gapMs = kSegmentationGapMs);

// Paces the frames by the engine's newest one-second statistics (the `events`-th, with its late ticks):
// after a second with a late tick the gap doubles, up to a second; after a second with none it comes
// back half the way to kSegmentationGapMs. The same statistics twice change nothing.
void paceSegmentation(BackgroundMasks& table, int64_t events, int64_t late);
bool segmenterInstalled(const std::string& pagesFolder);

// Each output pixel the mean of 2 x 2 samples of a 512 x 288 grid laid over the picture (sample
// positions held inside it), red and blue swapped from a B, G, R, A picture, alpha 255. Rows of `width`
// pixels, packed. Empty for an empty picture.
std::vector<uint8_t> segmentationPixels(const uint8_t* pixels, int width, int height, bool bgra);

nlohmann::json segmentationPost(const std::string& key, const std::vector<uint8_t>& rgba);
nlohmann::json forgetPost(const std::string& key);

struct EngineLink {
  std::function<bool()> ready;
  std::function<void(const nlohmann::json&)> send;
  // send from another thread (EngineClient::sendFromAnyThread: false when it was dropped); when set, the
  // pictures of the program view and of the views that feed lanes (graphics lanes, web inputs) go to the
  // engine as the renderer hands them out instead of once a frame.
  std::function<bool(const nlohmann::json&)> sendFromAnyThread;
};

struct RendererPaths {
  std::string program;     // tavonel-gfx
  std::string page;        // the host page, gfx-host.html
  std::string dataFolder;  // gfx-cache, gfx-cache-2, logs/gfx.log, logos, templates below it
  std::string configFolder;  // its "Tavonel/logos" is the second logo folder
};

// The renderer beside the main program: "tavonel-gfx" and "assets/gfx/gfx-host.html" in its folder.
RendererPaths rendererPathsBeside(const std::string& programFolder, const std::string& dataFolder,
                                  const std::string& configFolder);
// A Call input's room as this PC saved it; not found when it was made on another PC.
struct SavedRoom {
  std::string server, token;
  bool found = false;
};
// What the guest inputs' views need from the calls' side, which implements it: the saved room of a Call
// input and the page that starts a Zoom input's meeting as its host (empty while there is none).
class GuestViews {
 public:
  virtual ~GuestViews() = default;
  virtual SavedRoom savedRoom(const std::string& roomId) = 0;
  virtual std::string zoomStart(const std::string& inputId) = 0;
};
// Both files are there (decided once at start; without them the renderer section does not run).
bool rendererAvailable(const RendererPaths& paths);
// A picture of an input as the pages show it (a JPEG or PNG data URL) and a stamp that changes with
// its pixels; an empty URL while the input has no picture.
struct InputPicture {
  std::string dataUrl;
  uint64_t stamp = 0;
};
using InputPictures = std::function<InputPicture(const std::string& inputId)>;

// Receives the sound of a web view: the view id (after "web:"), interleaved stereo floats, frame count.
using WebAudioSink = std::function<void(const std::string& viewId, const float* samples, uint32_t frames)>;

// The renderer's views as the features post to them (GfxProcessClient, the service's client of
// tavonel-gfx, is the one that does it).
class GfxViews {
 public:
  virtual ~GfxViews() = default;
  // Where web views' sound goes (the reader thread calls it); set before the first tick.
  virtual void setAudioSink(WebAudioSink sink) = 0;
  virtual bool isRunning() const = 0;
  virtual bool allViewsReady() const = 0;
  virtual void startCallReturn(const std::string& name, int32_t width, int32_t height) = 0;
  virtual void sendCallAudio(const std::string& inputId, const std::string& base64) = 0;
  virtual void runScript(const std::string& id, const std::string& script) = 0;
  virtual void post(const nlohmann::json& message, bool preview) = 0;
  virtual void postToEditor(const nlohmann::json& message) = 0;
  virtual void postToBible(const nlohmann::json& message) = 0;
};

// The frame's renderer section as the features reach it (RendererBridge, the service's own, is it).
//
//   tick (state, engine, settings, now, wall ms)   once per frame, after the engine's supervision
//   close ()                                       at closing: stops the renderer ("quit", 3 s, kill)
//   setWebPlayers (players)                        the web players (playlist decks) to show and drive
//
// The engine is reached through EngineLink only (is it ready, send one command), so the section runs
// against the real engine client or a test's stand-in alike. `now` is the interface clock in seconds;
// the wall clock (ms since 1970) stamps graphics that go on air.
class RendererSection {
 public:
  virtual ~RendererSection() = default;
  // Where the renderer is, before the first tick.
  virtual void setPaths(RendererPaths paths) = 0;
  virtual void tick(AppState& state, const EngineLink& engine, const nlohmann::json& settings, double now,
                    int64_t wallMs) = 0;
  // The renderer's browser takes a while to close: beginClose() lets it start while the rest of the
  // program ends, close() waits for it (and does both when nothing began).
  virtual void beginClose() = 0;
  virtual void close() = 0;
  // The web players the section shows and drives (owned by the caller, who outlives the section's use).
  virtual void setWebPlayers(WebPlayers* players) = 0;
  virtual bool hasWebPlayers() const = 0;
  // The editor page's wishes and answers (owned by the caller, who outlives the section's use).
  virtual void setGraphicsPages(GraphicsPagesLink* link) = 0;
  virtual void setLibraryPage(LibraryPageLink* link) = 0;
  // The guest inputs' side (owned by the caller, who outlives the section's use).
  virtual void setGuestViews(GuestViews* views) = 0;
  // The pictures of the inputs that graphics show; none: the pages show their boxes' own look.
  virtual void setInputPictures(InputPictures pictures) = 0;

  virtual bool ready() const = 0;
  virtual int starts() const = 0;
  // What the call and phone pages reported in the last tick (view id, data), for the calls' step.
  virtual const std::vector<std::pair<std::string, nlohmann::json>>& pageReports() const = 0;
  // Graphic data a feature keeps current on the on-air pages ("gfx-data"): program first, then preview.
  virtual void postGraphicData(const nlohmann::json& msg) = 0;
  // The same for the editor view, whose stage shows what is on air.
  virtual void postToEditor(const nlohmann::json& msg) = 0;
  // Lane 0..2: the graphic id it draws, empty when free.
  virtual const std::array<std::string, 3>& laneGraphics() const = 0;
  virtual const ViewPicture& lanePicture(int lane) const = 0;
  // The picture of an engine source fed by a web view or a graphics layer (by source or graphic id).
  virtual const ViewPicture* sourcePicture(const std::string& id) const = 0;
  // The background blur's person masks: the effects step keeps a source's entry while its background is
  // on and posts its frames; each tick hands the answers to the engine.
  virtual BackgroundMasks& backgroundMasks() = 0;
  // The Bible view: drawn while a feature asks for its picture; the page lists it answered this frame.
  virtual void setBibleViewWanted(bool on) = 0;
  virtual const ViewPicture& biblePicture() const = 0;
  virtual const std::vector<nlohmann::json>& pageLists() const = 0;
};

class GfxProcessClient;
class RendererBridge;

struct Renderer {
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

 private:
  std::unique_ptr<GfxProcessClient> client_;
  std::unique_ptr<RendererBridge> bridge_;

 public:
  GfxViews& client;
  RendererSection& bridge;
  bool available = false;  // tavonel-gfx and its page are beside the program (the renderer feature says)
};

}  // namespace tavonel::renderer
