#pragma once
// The application state: the one record of the running show. It holds the Program format, the
// inputs, the 21 GFX slots, the transition and stinger settings, the master mixer, the T-bar, the
// notices and the session document `setup`, and offers the operations that change the show one step
// at a time. Only the user-interface thread touches it; nothing here is locked.
//
//   lookups        findInput, inputById, isGraphicOnAir, gfxSlotOf, addToActiveTab
//   the document   loadSession, readMixer, readStingers, toSessionJson, undoSnapshot
//                  (sessionToJson, writeMixer, applySessionInputs in session_doc.h)
//   inputs         addFileInput, addInput, addLayersInput, addMediaFile, addPlaylistInput, removeInput
//   graphics       rebuildGraphics, setGraphicOn, restoreGraphicsAfterBreak, removeGraphic, toggleGraphic,
//                  setGraphicSlot, putInputOnGfxSlot, takeInputOffGfx, squeezebackGraphic,
//                  onAirOverlaySources
//   mixer          ensureMixerChannel, ensureMixerBuses, addMixerChannel, normalizeMixerChannels
//   switcher       currentStingerSlot, swapProgramPreview, finishTbar
//
// Editing operations return a message for the operator (empty: nothing to say), never throw, and
// change nothing when an index, slot or id is out of range.
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/session/input.h"
#include "app/session/prompt.h"
#include "app/session/requests.h"
#include "app/shell/notice.h"

namespace tavonel {

struct GfxSlotItem {
  int32_t slot = 0;       // 1..21
  std::string name;       // empty: the slot is free
  bool onAir = false;
  std::string graphicId;  // "id" of the graphic in setup."graphics"
  std::string overlayOf;  // input id for an input overlay
};

struct InputTab {
  std::string id;  // "all" is the built-in tab and never listed
  std::string name;
  std::string color;
  std::vector<std::string> items;  // "i:" + input id
};

// One monitor's overlays: its safe-area guide and its scope ("none": off), saved per monitor key.
struct MonitorOverlay {
  std::string safe = "none";
  std::string scope = "none";
  bool zoom = false;  // vectorscope at 2X
};

struct StingerSlot {
  std::string file;  // empty: unused
  int32_t cutMs = 500;
};

// A sound device the engine can take whole, as its device list names it.
struct AudioDeviceRecord {
  std::string id, name;
  int32_t channels = 2;
};

// What the mixer shows of one device, desktop or exclusive channel.
struct ChannelStatus {
  float meterLeft = 0, meterRight = 0;
  int32_t state = 0;
  std::string text;
  float gainReduction = 0;  // dB the channel's compressor takes off now, 0 or below
};

// An audio plug-in the engine's last scan found.
struct PluginInfo {
  std::string path, id, name, vendor;
};

// One streaming destination as the destinations strip shows it.
struct DestinationState {
  std::string label;    // display name, with " · 9:16" for the portrait picture
  std::string colour;   // "#rrggbb" of its platform
  std::string logoKey;  // its platform preset id
  bool enabled = true;
  bool ready = false;
  std::string reason;   // why it is not ready
  // In a running stream: "connecting", "reconnecting", "live", "paused" or "stopped"; empty otherwise.
  std::string streamState;
  std::string streamDetail;  // why it reconnects or stopped
  int streamAttempt = 0;     // reconnect attempts
};

// One screen output (a full-screen window on another display) as the outputs panel shows it.
struct ScreenOutputState {
  std::string id, name, sourceLabel, displayLabel;
  bool showing = false;     // its "enabled"
  bool hasDisplay = false;  // its display is connected
  std::string status;      // "live" (showing), "warn" (switched on, but no display to show on) or empty (off)
  std::string statusText;  // "On screen", "On 2 screens", "No other display", "Display disconnected", "Off"
};

// The phone camera service as the pages show it, copied from the service about once a second.
struct PhoneServiceState {
  bool running = false;  // the phone-facing server and the local server both listen
  int32_t phonePort = 0, localPort = 0;
  std::vector<std::string> links;  // "https://<address>:<phone port>" per network address, main one first
  std::string error;               // empty while running
  std::map<std::string, std::string> deviceNames;  // input id -> the device name its phone sent last
  std::map<std::string, bool> recentlyOpened;      // input id -> its phone made a request within 12 s
};

struct AppState {
  AppState() = default;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  AppState(AppState&&) = default;
  AppState& operator=(AppState&&) = default;

  // Program format and lists
  int32_t programWidth = 1920, programHeight = 1080;
  int32_t programFpsNum = 30, programFpsDen = 1;
  std::vector<Input> inputs;
  std::vector<GfxSlotItem> gfxSlots;

  // Breaks: the break chip's view (written by the playout runtime each frame) and its requests
  std::string breakStatus = "Breaks off";
  bool breakOnAir = false;
  bool breakPending = false;
  bool breaksArmed = false;
  std::string breakOnAirId;                 // "id" of the break on air
  std::map<std::string, int64_t> dueTimes;  // break or squeezeback id -> next due, seconds since 1970 (0: none)
  std::string breakRequest;                 // id of a break to run now; taken by the next break step

  PhoneServiceState phoneService;
  bool phoneServiceWanted = false;  // one frame: a page shows phone links, so the service runs

  // Switcher
  std::string previewGfx;
  std::vector<InputTab> inputTabs;
  std::string activeTab = "all";
  bool inputTabsChanged = false;
  std::string lastPreviewGfx;
  int32_t previewIndex = 1;
  int32_t programIndex = 0;
  int32_t fxMs = 600;
  std::string fx = "Fade";  // a transition label
  std::array<std::string, 2> fxQuick{"Fade", "Wipe"};
  std::array<StingerSlot, 8> stingers{};

  // Audio
  float masterFader = 0.7f;
  bool masterMute = false;
  bool masterMonitor = false;
  std::vector<AudioDeviceRecord> renderDevices, captureDevices;  // the engine's last device lists
  bool deviceListsReceived = false;
  bool deviceListsWanted = false;  // one-frame flag: a page shows the device lists
  std::string exclusiveOutStatus;  // empty: playing or off
  std::array<std::array<int32_t, 2>, 4> busMeters{};
  std::map<std::string, ChannelStatus> channelStatus;  // mixer channel id -> meters and status text
  int32_t takeSoundMs = 0;  // transition length the last take left for the sound to follow (read once)
  // Audio plug-ins: what the engine reported (kept by the frame loop) and the slot popup's requests.
  std::vector<PluginInfo> pluginCatalogue;
  bool pluginScanDone = false;                      // a plugin_list answer arrived
  bool pluginScanWanted = false;                    // one frame: a slot popup is open
  std::set<std::string> openPluginSlots;            // slot keys the engine reports open
  std::map<std::string, std::string> pluginFailures;  // slot key -> why it did not open
  std::vector<std::string> pluginEditorRequests;    // one frame: slots whose editor the operator asked for

  // T-bar
  double tbarPosition = 0;
  int32_t tbarTarget = -1;
  std::string tbarKind;

  // The switcher view and the transition bar: what they show, and the one-frame requests they raise
  // for the frame loop to act on after the present
  bool quickPlayRequested = false;    // QUICK PLAY / TAKE OFF, a quick transition, the "take" shortcut
  bool cutRequested = false;          // CUT
  bool tbarMoved = false;             // the T-bar was dragged this frame (tbarPosition holds where)
  bool tbarReleased = false;          // the T-bar was let go this frame
  double onAirSince = -1;             // interface seconds the stream went live; -1: none
  float previewLevelL = 0, previewLevelR = 0;  // linear amplitudes of the monitors' meters
  float programLevelL = 0, programLevelR = 0;
  int32_t baySideWidth = 0;           // side panel width in units; 0: the default
  bool baySideHidden = false;
  bool viewSettingsDirty = false;     // the side panel or an overlay changed: the frame loop saves them
  std::map<std::string, MonitorOverlay> monitorOverlays;  // "pvw", "portrait"
  bool portraitShown = false;         // the portrait monitor shares the Program area
  bool capturingShortcut = false;     // a shortcut field listens: no key acts on the show
  RequestQueue requests;              // page-request texts and typed requests, served in order
  bool quitRequested = false;  // File > Quit, Ctrl+Q: the window's own close

  // Requests of the interface that the frame loop and the project host take up
  struct InputRequest {
    int32_t index = -1;
    std::string kind;  // "slide": the new slide number of a slides input
    double value = 0;
  };
  std::vector<InputRequest> inputRequests;
  std::string webPageInput;                     // input the web-page window shows
  std::vector<nlohmann::json> webPageRequests;  // its pointer, key and script requests, oldest first

  // More one-frame requests of pages, menus and shortcuts; the frame loop reads and clears each in one
  // place after the present.
  std::string cutGraphicId;          // graphic last switched by CUT, for the graphics state to report
  std::string openProjectPath;       // a project to open (recent list, command)
  // Pictures of inputs for the pages' analyses: the ids asked for in this frame (the Input Settings
  // window and the feed editor each keep a request of their own, so both are served in one frame);
  // the frame answers each in lastPictures (RGBA, 160 wide) before the pages next draw.
  std::set<std::string> picturesWanted;
  struct InputPicture {
    std::string inputId;
    int width = 0, height = 0;
    int serial = 0;  // counts up with every new picture of the input
    std::vector<uint8_t> rgba;
  };
  std::map<std::string, InputPicture> lastPictures;  // by input id
  std::string removeRecentPath;      // drop this file from the recent-project list
  bool dropHover = false;            // files are being dragged over the main window
  int32_t monitorCount = 1;

  // What a request fills in before it opens a page; the pages read (and clear) them.
  struct PageTargets {
    std::string playlistsTab;
    std::string squeezeId;           // the squeeze designer's squeezeback
    std::string createKind;          // "playlist" or "workspace"
    std::string feedInputId, feedTab;
    std::string feedDragInputId;     // input whose shape the feed editor drags now: its tracking waits
    std::string inputSettingsId;     // the input settings page's input (input id)
    std::string audioFxChannel;
    std::string layersEditId;       // the Layers input the Layers page edits
    bool layersNew = false;
    std::string pickedMediaPath;     // the add-input page's picked media file
    nlohmann::json pickedImage;      // {"for": request key, "path": file}, null when none
    nlohmann::json playlistPick;     // {"for": playlist id, "files": [...]}, null when none
    // Where files dropped on the window become clips instead of inputs: the playlists page's clip
    // list (window pixels) and its target ("playlist:" + id); set by every drawing, cleared each frame.
    std::string dropTarget;
    float dropArea[4] = {0, 0, 0, 0};
  } pages;
  // The one-shot face scan the Track section or the feed editor asked for (a new ask replaces one not
  // yet taken up), and each input's last scan status, written by the frame loop.
  struct FaceScanRequest {
    std::string inputId;  // empty: none
    std::string kind;     // "blur", "pixelate" or "solid"
  } faceScanRequest;
  std::map<std::string, std::string> faceScanStatus;
  bool barsPreview = false;          // one frame: colour bars through the edited input's look (cleared each frame)
  // The system check's one-frame requests.
  struct SystemCheckRequests {
    bool run = false, upload = false, apply = false, fixPower = false, fixGpuScheduling = false, copy = false;
    nlohmann::json applyPayload;
  } systemCheck;
  // The system check page's document, rebuilt by the check's step while the page is open.
  nlohmann::json sysCheckView;
  // The renderer's person segmenter has sent a mask this run, so background blur can be offered.
  bool segmenterStarted = false;

  // Prompt, notices and project
  Prompt prompts;
  std::map<std::string, int32_t> promptAnswers;
  Notices notices;
  std::vector<std::string> dismissedNotices;
  std::string projectPath;
  std::string projectName = "Untitled";
  bool projectDirty = false;
  std::vector<std::string> recentProjects;
  bool undoAvailable = false;
  bool redoAvailable = false;

  // On air
  bool onAir = false;      // the Program stream is live
  bool recording = false;  // Program is being recorded
  int32_t vcamState = 0;       // the virtual camera: 0 off, 1 on without a reader, 2 on and shown by an app
  bool vcamRegistered = false;  // the camera library is registered for this user
  std::string ndiUnavailable;                    // why NDI outputs cannot send; empty when they can
  std::map<std::string, std::string> ndiStatus;  // NDI output id -> its status line
  std::map<std::string, int32_t> ndiReceivers;   // NDI output id -> the receivers connected to it
  // The card output, filled by its controller each frame before the pages are drawn: whether the card
  // layer can play out here, whether a card scan runs, the last scan's answer (null until one finished)
  // and the player's status object.
  bool externalOutputAvailable = false;
  bool cardScanRunning = false;
  nlohmann::json outputCards;
  nlohmann::json decklinkState = nlohmann::json::object({{"state", "off"}});
  // What the Program recorder shows: starting until its file opens, paused, seconds recorded.
  bool recordingStarting = false;
  bool recordingPaused = false;
  double recordingElapsed = 0;
  nlohmann::json setup;  // the session document, live form
  // The graphics library's entries (graphics/template_files.h): null until the first scan delivered,
  // then an array. Pages read it; only the library's loader replaces it.
  nlohmann::json graphicsLibrary;
  bool graphicsHeld = false;  // an advert break plays: graphics requests wait for its end
  std::vector<std::string> heldGraphics;

  // The punch-in as the portrait step left it this frame: zooming now, and the watched sound's level.
  bool punchInUnderWay = false;
  float punchWatchedLevel = 0;
  // Live captions: what the frame copies from the recogniser every frame for the pages, and the pages'
  // requests to it (a model id to download or remove), served after the frame.
  struct SpeechStatus {
    int32_t state = 0;  // 0 off, 1 speech model needed, 2 downloading, 3 starting, 4 listening, 5 error
    std::string status, heard;
    float level = 0;
    uint64_t bytesDone = 0, bytesTotal = 0;
    std::string captionError;
    bool whisperPresent = false;
    std::map<std::string, bool> installedModels;
    uint64_t voskBytes = 0;  // the size of the recogniser's model archive
  };
  SpeechStatus speechStatus;
  std::string modelDownloading, modelDownloadError, modelLastAsked;
  std::string modelDownloadRequest, modelRemoveRequest;
  int32_t replayMarkRequest = 0;       // 1 Mark In, 2 Mark Out and save
  // Highlights: marks can be made now (recording, or streaming with the live buffer), and how many
  // the open session holds; written every frame by the highlights.
  bool highlightsAvailable = false;
  int32_t highlightCount = 0;
  // The running clip save's mark id with its percent (0..99), refilled every frame; thumbnails of
  // marks by key (mark id, "|landscape" added for the landscape picture): JPEG bytes, empty for none.
  std::map<std::string, int32_t> highlightSaveProgress;
  std::map<std::string, std::string> highlightThumbnails;
  // Instant replay: the running per-input buffers (rebuilt every frame), the buffer marked from ("*":
  // every ready one), Mark In on the interface clock (-1: none), the status line and the running save.
  struct ReplayBufferInfo {
    std::string inputId, name;
    int32_t seconds = 10;
    bool ready = false;  // the engine reported the buffer started
  };
  std::vector<ReplayBufferInfo> replayBuffers;
  std::string replaySource = "*";
  double replayMarkIn = -1;
  std::string replayStatus;
  bool replaySaving = false;
  // PTZ cameras: commands for a camera input from pages and shortcuts, and requests to add a shot input
  // for a camera's preset; both served and emptied by the frame loop after the frame.
  struct PtzCommand {
    std::string inputId, command;
    nlohmann::json args = nlohmann::json::object();
  };
  std::vector<PtzCommand> ptzCommands;
  struct PtzShotRequest {
    std::string cameraId;
    int32_t preset = 1;
  };
  std::vector<PtzShotRequest> ptzShotRequests;
  int32_t dataRowStep = 0;             // +1 / -1: the data-driven graphics' next or previous row
  std::string noticeAction;            // id of the notice whose button was chosen
  nlohmann::json shortcutBindings = nlohmann::json::object();  // the settings' "shortcuts", kept equal
  // The remote-control sections of the settings page read these; the frame loop keeps them current.
  bool webRemoteRunning = false;
  int32_t webRemotePort = 0;
  int32_t webRemoteListeners = 0;  // open event streams; 0 while the server does not run
  std::string webRemoteStatus;     // why the server could not start; empty when it is off or runs
  std::vector<std::string> webRemoteAddresses;  // "http://<address>:<port>", one per network address
  std::vector<std::string> midiInputNames;      // the open MIDI inputs
  std::string midiLearnTarget;                  // "id" of the MIDI mapping waiting for a control
  std::string twitchChatChannel;  // the channel the Twitch chat reader reads; empty while it reads none
  int32_t twitchChatState = 0;    // 2 reading, 1 and 3 connecting again, 0 stopped

  // The header, the destinations strip, the outputs panel and the status bar: what they show (filled
  // by the frame loop) and their one-frame requests.
  bool simpleViewOn = false;
  bool streamConnecting = false;
  std::string recordFormatLabel = "MKV";
  std::string encoderSummary;  // "x264 · 6000 kbps"; empty: none shown
  std::string updateLabel, updateTooltip;
  bool updateReady = false;
  bool updateClicked = false;
  // The "whatsnew" page reads this record (the updates step fills it) and leaves one word for the
  // step in `updateCommand` ("install", "download", "page" or "skip").
  struct WhatsNew {
    std::string mode;  // "update"; anything else: what changed in the version now running
    std::string version, notes, currentVersion, updateState;
    int32_t progress = 0;
    bool canInstall = false;
    std::string error;  // why the last fetch failed (state "error")
  };
  WhatsNew whatsNew;
  std::string updateCommand;
  // The About page's update section, rebuilt by the updates step whenever the updater changes: the
  // version of this build, the check's outcome (title and detail), the button beside it, and the status
  // line (its short text, its longer explanation, and whether clicking it acts).
  struct AboutUpdate {
    std::string version;
    bool checking = false;
    std::string title, detail, button;
    std::string line, lineDetail;
    bool lineActs = false;
  };
  AboutUpdate aboutUpdate;
  bool updateChecking = false;           // an update check runs
  std::vector<DestinationState> destinationStates;
  std::vector<ScreenOutputState> screenOutputs;
  std::string screenOutputToggle;  // id of the output to show or hide

  // The capture and replay helpers the input reader calls (set by the program entry).
  InputBuilders builders;

  // Lookups
  int32_t findInput(const std::string& id) const;
  Input* inputById(const std::string& id);  // null when no input has it
  const Input* inputById(const std::string& id) const;
  bool isGraphicOnAir(const std::string& graphicId) const;
  int32_t gfxSlotOf(const std::string& graphicId) const;
  void addToActiveTab(const std::string& key);

  // The session document
  void loadSession(const nlohmann::json& document);
  void readMixer();
  void readStingers(const nlohmann::json& switcher);
  nlohmann::json toSessionJson() const;
  std::string undoSnapshot() const;

  // Inputs. The returned pointer is valid until `inputs` next changes size.
  Input* addFileInput(const std::string& path);
  Input* addInput(nlohmann::json description);
  Input* addLayersInput();
  Input* addMediaFile(const std::string& path);  // null, adding nothing, for a file of no known class
  Input* addPlaylistInput(const std::string& playlistId, const std::string& name);
  void removeInput(int32_t index);

  // Graphics
  void rebuildGraphics();
  void reloadGraphics() { rebuildGraphics(); }
  void setGraphicOn(int32_t slotIndex, bool on);
  void restoreGraphicsAfterBreak(const std::vector<int32_t>& onAirPositions);
  void removeGraphic(const std::string& graphicId);
  std::string toggleGraphic(const std::string& graphicId);
  std::string setGraphicSlot(const std::string& graphicId, int32_t slot);
  std::string putInputOnGfxSlot(int32_t inputIndex, int32_t slot);
  std::string takeInputOffGfx(int32_t inputIndex);
  std::string squeezebackGraphic(const std::string& sqId, const std::string& name, bool* existed = nullptr);
  std::vector<std::string> onAirOverlaySources() const;

  // Mixer
  nlohmann::json& ensureMixerChannel(const Input& input);
  nlohmann::json& ensureMixerBuses();
  std::string addMixerChannel(const std::string& kind, const std::string& device, int32_t pair,
                              const std::string& name);
  void normalizeMixerChannels();

  // Switcher
  int32_t currentStingerSlot() const;
  // The input a deck key of slot n (1-based) stands for: the first input numbered n, else the n-th
  // input, else -1.
  int32_t inputForSlot(int32_t n) const {
    for (size_t i = 0; i < inputs.size(); ++i)
      if (inputs[i].num == n) return static_cast<int32_t>(i);
    return n >= 1 && n - 1 < static_cast<int32_t>(inputs.size()) ? n - 1 : -1;
  }
  void swapProgramPreview();
  // Ends a running T-bar move. Completed, its target goes to Program and the old Program to Preview,
  // unless a Preview chosen during the move (neither the target nor the new Program) stays there.
  void finishTbar(bool completed);
};

}  // namespace tavonel
