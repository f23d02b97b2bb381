#pragma once
// One switcher input (`tavonel::Input`) and the reading of its stored description into the record.
//
//   Input            the record: its description (`settings`), engine source id, FFmpeg input
//                    arguments, transport, mixer state and flags
//   InputBuilders    the capture and replay helpers the reader calls (FFmpeg arguments per kind,
//                    slide and replay lookups); set once by the program entry, fakes in tests
//   readInput        description + position -> a fresh record with a new engine source id; what
//                    differs by kind is read by the kind's row (session/kinds/)
//   testGraphText    the FFmpeg graph of a "test" input, rebuilt from known generators only
//   testGraphIsSound whether that graph makes sound only
//   refusedTestGraph the sentence for a "test" graph outside the known generators (the input's refusal)
//   pictureDelayMs   how late the input's picture is shown, to meet its late sound ("videoDelayMs")
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel {

struct Input {
  int32_t num = 0;        // 1-based position in the input list
  std::string name;
  std::string kind;       // "file", "stream", "image", "gen", "test", "camera", ...
  std::string id;         // "in..." id, the key of every reference to the input
  std::string sourceId;   // engine source id "s<n>", new on every read
  std::vector<std::string> ffmpegArgs;
  bool hasSource = true;
  bool mediaMissing = false;
  std::string mediaPath;  // local file, web media address or device the input opens
  std::string audioDevice;
  nlohmann::json captureFormat;  // last capture "format" event; not an object: none yet
  bool captureFailed = false;
  bool useOwnCapture = false;
  bool ownCaptureFailed = false;
  bool useWindowGrabFallback = false;
  nlohmann::json settings;  // the stored description
  bool playing = false;
  bool loop = true;
  double duration = 0;
  double speed = 1.0;
  double trimIn = 0;
  double trimOut = 0;
  // The clip transport of a media file: the position at the last play, pause or seek and the clock
  // time of that moment; the engine never reports where it is, so the position is worked out.
  double playFrom = 0;
  double playClock = 0;
  bool restartFromStart = false;  // ran to its end: the next play starts over
  double haltAt = -1.0;           // a paused clip opened to show one picture is halted after this time
  double shownPosition = 0;       // position at the last frame step, for the main window
  double span = 0;                // seconds between Mark In and the end; 0 while unknown
  bool hasAudio = false;
  std::string activeSourceId;
  std::string statusText;  // shown on the card while the input is not live yet
  std::string refusal;     // why its stored description gives it no source (told when the project opens)
  bool pageLive = false;   // its call or phone page reports its far side connected
  float fader = 0.7f;
  bool mute = false;
  bool afv = true;
  float levelL = 0, levelR = 0;
  float gainReduction = 0;  // dB the channel's compressor takes off now, 0 or below
  bool probed = false;
  double frameRate = 0;  // the media file's pictures a second, once probed; 0 unknown
  bool hasAlpha = false;
  std::string videoDecoder;
  bool audioOnly = false;
  int64_t generatedAt = 0;
  // A playlist input's run as the playlist runtime last reported it (with playing, duration, trimIn,
  // trimOut, activeSourceId and statusText above): seconds played of the current item's marked span
  // and that span's length, the current item and the one that plays next.
  double playPosition = 0;
  double playLength = 0;
  std::string currentItemId;
  std::string nextItemId;
  std::string nextItemName;
};

// The picture delay of an input's settings: "videoDelayMs" rounded to whole milliseconds, 0 when it is
// not a number above 0, at most kMaxPictureDelayMs (the delayed copy's longest).
inline constexpr uint32_t kMaxPictureDelayMs = 10000;
uint32_t pictureDelayMs(const nlohmann::json& settings);

// Whether the engine opens a source for the input: it has one, and its media file is not missing.
inline bool opensSource(const Input& in) { return in.hasSource && !in.mediaMissing; }

using Args = std::vector<std::string>;

// What the input reader needs of the capture inputs and of instant replay. An empty member gives a
// neutral answer (no arguments, no match, -1, none), so a state without them still reads every
// document; the inputs then simply cannot be opened.
struct InputBuilders {
  // Arguments of a local media file or web media address ("-protocol_whitelist ... -i file:...").
  std::function<Args(const std::string& pathOrUrl)> mediaSourceArgs;
  // Arguments of the record's media file (mediaPath, loop, trimIn, trimOut, speed) from a position.
  std::function<Args(const Input& input, double startSeconds)> fileInputArgs;
  // A network stream at the address its kind names; a listening RTMP server only where the kind may ask.
  std::function<Args(const std::string& address, const nlohmann::json& settings, bool mayListen)> networkInputArgs;
  std::function<Args(const nlohmann::json& gen, const std::string& inputName, int width, int height,
                     int64_t nowSeconds)>
      generatedInputArgs;
  std::function<Args(int64_t display, int rate)> screenCaptureArgs;
  std::function<Args(int64_t window, int rate, bool fallback)> windowCaptureArgs;
  // A camera by device name in the capture mode its "camFormat" text names; audio empty: none.
  std::function<Args(const std::string& device, const std::string& camFormat, const std::string& audio)>
      cameraDeviceArgs;
  std::function<int64_t(const std::string& sourceId, const std::string& prefix)> sourceIdNumber;
  std::function<bool(const std::string& url)> isMediaFileUrl;
  std::function<int(const nlohmann::json& settings, int step, int explicitIndex)> stepSlideIndex;
  // "image", "video", "audio" or "none" for a file name.
  std::function<std::string(const std::string& path)> classifyMediaFile;
  // The replay input's current clip, null when it has none.
  std::function<nlohmann::json(const nlohmann::json& settings)> currentReplayClip;
  std::function<std::string(const nlohmann::json& clip)> replayClipPath;
  std::function<double(const nlohmann::json& speed)> replaySpeed;
};

// Reads one stored input at a 0-based position. Never throws: a value that is not an object reads
// as an empty description (no kind, no source, the name "Input").
Input readInput(const nlohmann::json& value, int position, const InputBuilders& builders);

// A "test" graph rebuilt from its parts: one generator of a fixed list with numeric, size, rate or
// colour parameters. Anything else (other filters, file or URL options, chains) gives "" and the
// input has no source: a project file must never make ffmpeg open files or hosts through it.
std::string testGraphText(const std::string& graph);
// Whether such a graph makes sound and no picture (sine, anullsrc, anoisesrc): its input is opened as a
// sound source. False for any graph testGraphText() refuses.
bool testGraphIsSound(const std::string& graph);
std::string refusedTestGraph(const std::string& graph);

}  // namespace tavonel
