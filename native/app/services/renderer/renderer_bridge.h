#pragma once
// The frame loop's renderer section: keeps tavonel-gfx running (restarts with a back-off), tells it the
// show's graphics, gives the graphics layers and web inputs their engine lanes, and moves every picture
// the renderer announces to where it is used: the program view straight into the engine as the graphics
// overlay, the layer and web views into the engine's feed lanes and local pictures, the standing views
// into local pictures the interface draws. What the features call of it is RendererSection (renderer.h).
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
#include "app/services/renderer/renderer.h"
#include "app/services/renderer/segmentation.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::renderer {

class RendererBridge final : public RendererSection {
 public:
  explicit RendererBridge(GfxProcessClient& client, RendererPaths paths = {});
  void setPaths(RendererPaths paths) override { paths_ = std::move(paths); }
  void tick(AppState& state, const EngineLink& engine, const nlohmann::json& settings, double now,
            int64_t wallMs) override;
  void beginClose() override;
  void close() override;
  void setWebPlayers(WebPlayers* players) override { players_ = players; }
  bool hasWebPlayers() const override { return players_ != nullptr; }
  void setGraphicsPages(GraphicsPagesLink* link) override { editorLink_ = link; }
  void setLibraryPage(LibraryPageLink* link) override { libraryLink_ = link; }
  void setGuestViews(GuestViews* views) override { guests_ = views; }
  void setInputPictures(InputPictures pictures) override { inputPictures_ = std::move(pictures); }

  bool ready() const override { return readySeen_; }
  const std::vector<std::pair<std::string, nlohmann::json>>& pageReports() const override { return pageReports_; }
  void postGraphicData(const nlohmann::json& msg) override;
  void postToEditor(const nlohmann::json& msg) override { client_.postToEditor(msg); }
  const std::array<std::string, 3>& laneGraphics() const override { return laneGraphic_; }
  // The lane (3..7) of the web view of an input, -1 when it has none.
  int webLane(const std::string& viewId) const;
  int starts() const override { return starts_; }
  // How many "editor-ws" and "editor-ctl" messages the editor view was sent.
  int editorWorkspacesSent() const { return editorPage_.wsSent; }
  int editorControlsSent() const { return editorPage_.ctlCount; }
  // How many "editor-ws" messages the library view was sent.
  int libraryWorkspacesSent() const { return libraryPage_.wsSent; }
  double nextStart() const { return nextStart_; }

  BackgroundMasks& backgroundMasks() override { return backgroundMasks_; }
  const ViewPicture& previewPicture() const { return preview_; }
  void setBibleViewWanted(bool on) override { bibleWanted_ = on; }
  const ViewPicture& biblePicture() const override { return bible_; }
  const std::vector<nlohmann::json>& pageLists() const override { return pageLists_; }
  const ViewPicture& lanePicture(int lane) const override { return lanePictures_.at(static_cast<size_t>(lane)); }
  const ViewPicture* sourcePicture(const std::string& id) const override;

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
