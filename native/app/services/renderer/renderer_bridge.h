#pragma once
// The frame loop's renderer section: keeps tavonel-gfx running (restarts with a back-off), tells it the
// show's graphics, gives the graphics layers and web inputs their engine lanes, and moves every picture
// the renderer announces to where it is used: the program view straight into the engine as the graphics
// overlay, the layer and web views into the engine's feed lanes and local pictures, the standing views
// into local pictures the interface draws.
//
//   tick (state, engine, settings, now, wall ms)   once per frame, after the engine's supervision
//   close ()                                       at closing: stops the renderer ("quit", 3 s, kill)
//   setWebPlayers (players)                        the web players (playlist decks) to show and drive
//
// The engine is reached through EngineLink only (is it ready, send one command), so the section runs
// against the real engine client or a test's stand-in alike. `now` is the interface clock in seconds;
// the wall clock (ms since 1970) stamps graphics that go on air.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/services/renderer/gfx_client.h"
#include "app/services/renderer/segmentation.h"
#include "app/services/renderer/view_links.h"
#include "app/services/renderer/web_players.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::renderer {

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

class RendererBridge {
 public:
  explicit RendererBridge(GfxProcessClient& client, RendererPaths paths = {});
  // Where the renderer is, before the first tick.
  void setPaths(RendererPaths paths) { paths_ = std::move(paths); }
  void tick(AppState& state, const EngineLink& engine, const nlohmann::json& settings, double now, int64_t wallMs);
  // The renderer's browser takes a while to close: beginClose() lets it start while the rest of the
  // program ends, close() waits for it (and does both when nothing began).
  void beginClose();
  void close();
  // The web players the section shows and drives (owned by the caller, who outlives the section's use).
  void setWebPlayers(WebPlayers* players) { players_ = players; }
  bool hasWebPlayers() const { return players_ != nullptr; }
  // The editor page's wishes and answers (owned by the caller, who outlives the section's use).
  void setGraphicsPages(GraphicsPagesLink* link) { editorLink_ = link; }
  void setLibraryPage(LibraryPageLink* link) { libraryLink_ = link; }
  // The guest inputs' side (owned by the caller, who outlives the section's use).
  void setGuestViews(GuestViews* views) { guests_ = views; }
  // The pictures of the inputs that graphics show; none: the pages show their boxes' own look.
  void setInputPictures(InputPictures pictures) { inputPictures_ = std::move(pictures); }

  bool ready() const { return readySeen_; }
  // What the call and phone pages reported in the last tick (view id, data), for the calls' step.
  const std::vector<std::pair<std::string, nlohmann::json>>& pageReports() const { return pageReports_; }
  // Graphic data a feature keeps current on the on-air pages ("gfx-data"): program first, then preview.
  void postGraphicData(const nlohmann::json& msg);
  // The same for the editor view, whose stage shows what is on air.
  void postToEditor(const nlohmann::json& msg) { client_.postToEditor(msg); }
  // Lane 0..2: the graphic id it draws, empty when free.
  const std::array<std::string, 3>& laneGraphics() const { return laneGraphic_; }
  // The lane (3..7) of the web view of an input, -1 when it has none.
  int webLane(const std::string& viewId) const;
  int starts() const { return starts_; }
  // How many "editor-ws" and "editor-ctl" messages the editor view was sent.
  int editorWorkspacesSent() const { return editorPage_.wsSent; }
  int editorControlsSent() const { return editorPage_.ctlCount; }
  // How many "editor-ws" messages the library view was sent.
  int libraryWorkspacesSent() const { return libraryPage_.wsSent; }
  double nextStart() const { return nextStart_; }

  // The background blur's person masks: the effects step keeps a source's entry while its background is
  // on and posts its frames; each tick hands the answers to the engine.
  BackgroundMasks& backgroundMasks() { return backgroundMasks_; }
  const ViewPicture& previewPicture() const { return preview_; }
  // The Bible view: drawn while a feature asks for its picture; the page lists it answered this frame.
  void setBibleViewWanted(bool on) { bibleWanted_ = on; }
  const ViewPicture& biblePicture() const { return bible_; }
  const std::vector<nlohmann::json>& pageLists() const { return pageLists_; }
  const ViewPicture& lanePicture(int lane) const { return lanePictures_.at(static_cast<size_t>(lane)); }
  // The picture of an engine source fed by a web view or a graphics layer (by source or graphic id).
  const ViewPicture* sourcePicture(const std::string& id) const;

 private:
  struct WebView {
    std::string key;
    std::string source;  // engine source id bound to the lane
    std::string tally;   // a call page's tally as last sent
    int lane = -1;
  };
  void supervise(AppState& st, const EngineLink& engine, double now);
  void sendGraphics(AppState& st, const nlohmann::json& settings, int64_t wallMs, double now);
  void onAirTestAid(AppState& st, double now);
  void lanes(AppState& st, const EngineLink& engine, const nlohmann::json& settings, int64_t wallMs);
  void webViews(AppState& st, const EngineLink& engine, double now);
  void drivePlayers(double now);
  void standingPictures();
  void overlay(const EngineLink& engine);
  void feeds(const EngineLink& engine);
  void wakeViews();
  void editorView(AppState& st, bool live);
  void sendInputPictures(const AppState& st, double now);
  void pageQueues();
  void editorAnswers();
  void libraryView();
  void libraryAnswers();
  void forgetEditorView();
  void copyInto(ViewPicture& pic, uint64_t handle);
  void forgetLanes();
  void forgetWebViews();

  GfxProcessClient& client_;
  RendererPaths paths_;
  GfxProcessClient::Events events_;

  // Supervision.
  double nextStart_ = 0;
  int starts_ = 0;
  bool adviceShown_ = false;
  bool readySeen_ = false;
  std::vector<std::pair<std::string, nlohmann::json>> pageReports_;
  bool resendMedia_ = false;
  bool gfxStateRestart_ = false;
  // TAVONEL_GFX_ONAIR (a test aid): graphic N (from 1) goes on air once, 5 s after the graphics were
  // first sent; 0 when unset or used.
  bool onAirAidRead_ = false;
  size_t onAirAid_ = 0;
  double onAirAidFrom_ = 0;
  // Each time the views become ready the program page is told what is on air under a new generation,
  // and Program takes none of its pictures until one shows that generation (or holdLimit_ has passed).
  uint64_t stateGen_ = 0;
  bool stateGenDue_ = false;
  double holdSince_ = 0;
  static constexpr double kHoldLimit = 5.0;
  BackgroundMasks backgroundMasks_;

  // Graphics data.
  std::string itemsDump_, programStateDump_, previewStateDump_, allowText_, squeezesDump_;
  double mediaBuiltAt_ = -1e9;
  std::map<std::string, std::pair<bool, int64_t>> graphicSince_;
  std::pair<std::string, int64_t> previewSince_;

  // Lanes and pictures.
  std::array<std::string, 3> laneGraphic_{}, laneItemsDump_{};
  bool lanesStarted_ = false;
  std::array<ViewPicture, 3> lanePictures_{};
  ViewPicture preview_, editor_, library_, bible_, thumbs_;
  uint64_t thumbSheets_ = 0;
  bool overlayAnnounced_ = false;
  bool programSinkOn_ = false;  // the program view's pictures go to the engine as they come
  bool readyEdgeFrame_ = false;  // the views have just become ready (again)
  bool feedSinkOn_ = false;     // so do the pictures of the views that feed engine lanes
  std::map<std::string, bool> visibleViews_;
  bool bibleWanted_ = false;
  std::vector<nlohmann::json> pageLists_;  // the renderer's page lists of the last tick

  // Web views.
  std::map<std::string, WebView> webViews_;
  std::map<std::string, ViewPicture> webPictures_;
  WebPlayers* players_ = nullptr;
  GuestViews* guests_ = nullptr;

  // A page's view (the editor's, the library's): what it was last sent, and whether its picture shows it.
  struct PageView {
    bool sent = false, ctlSent = false, loop = false;
    std::string key, pictureKey;
    int64_t revision = 0;
    double speed = 1.0;
    uint64_t sentTick = 0;
    int wsSent = 0, ctlCount = 0;

    // The renderer knows nothing of what the view was sent.
    void forget();
    // Whether the wish shows something else than was last sent.
    bool sameKey(const std::string& k) const { return sent && k == key; }
    // A workspace went out showing `k` at `rev`; a new key waits for a frame drawn after this tick.
    void workspaceSent(const std::string& k, int64_t rev, uint64_t tick);
    // The view's loop, speed and command as the wish has them, when they are not what it was last sent.
    std::optional<nlohmann::json> controlsDue(const EditorViewWish& w) const;
    void controlsSent(const EditorViewWish& w);
    // The picture when it shows the key sent; a frame drawn after the key went out shows that key.
    const ViewPicture* shown(bool frameNow, uint64_t tick, const ViewPicture& picture);
  };

  // The editor view, with the other graphics it was last sent around its workspace.
  GraphicsPagesLink* editorLink_ = nullptr;
  PageView editorPage_;
  std::string editorOthers_;
  bool editorShowOther_ = false;
  uint64_t ticks_ = 0;

  // Pictures of the inputs graphics show: the stamp each view was last sent, by view and input id.
  InputPictures inputPictures_;
  double inputPicturesAt_ = -1e9;
  std::set<std::string> editorInputs_;
  std::map<std::string, std::map<std::string, uint64_t>> inputStampsSent_;

  // The library view, likewise.
  LibraryPageLink* libraryLink_ = nullptr;
  PageView libraryPage_;
  double playersPolledAt_ = -1e9;
};

}  // namespace tavonel::renderer
