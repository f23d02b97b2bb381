#pragma once
// The capture-card layer: what the program asks of a card driver, as plain C++ interfaces.
//
//   Driver            the driver as loaded: its API version (the API information object) and the
//                     iterator over the cards it sees
//   Card              one card: names, profile attributes, input, output
//   CardAttributes    integer and flag items read by their four-character codes ("vios", "peid" ...)
//   CardInput         capture: display modes, video and sound enabling, streams, the input callback
//   CardOutput        playout side: its display modes, which it plays in a pixel format, and scheduled
//                     playback of frames it made and of sound, completions told to an OutputCallback
//   CardKeyer         the output's keyer (fill and key, or the card's internal keyer)
//   InputCallback     what the card calls on its own threads: format changes and arrived frames
//   loadDriver ()     the driver to use: the simulated one when TAVONEL_DECKLINK_SIM names a card file
//                     (simulated_card.h), else the driver's own library opened at run time
//
// Calls answer with result codes in the driver's own convention (negative is failure); objects a call
// hands out are owned by the caller through std::unique_ptr. A card lives as long as its owner keeps it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavonel::platform::dl {

using Result = int32_t;
inline constexpr Result kOk = 0;
inline constexpr Result kFalse = 1;
inline constexpr Result kFail = static_cast<Result>(0x80004005u);
inline constexpr Result kNoInterface = static_cast<Result>(0x80004002u);
inline constexpr Result kPointer = static_cast<Result>(0x80004003u);
inline constexpr Result kInvalidArg = static_cast<Result>(0x80070057u);
inline constexpr Result kAccessDenied = static_cast<Result>(0x80070005u);
inline bool succeeded(Result r) { return r >= 0; }

constexpr uint32_t fourcc(const char (&c)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(c[2])) << 8) | static_cast<uint32_t>(static_cast<unsigned char>(c[3]));
}
std::string fourccText(uint32_t code);

// Display modes, pixel formats and field dominance.
inline constexpr uint32_t kModeUnknown = fourcc("iunk");
inline constexpr uint32_t kMode1080i50 = fourcc("Hi50");
inline constexpr uint32_t kPixel2vuy = fourcc("2vuy");
inline constexpr uint32_t kPixelBgra = fourcc("BGRA");
inline constexpr uint32_t kFieldLower = fourcc("lowr");
inline constexpr uint32_t kFieldUpper = fourcc("uppr");
inline constexpr uint32_t kFieldProgressive = fourcc("prog");

// Attribute items.
inline constexpr uint32_t kAttrVideoIo = fourcc("vios");  // bit 0 capture, bit 1 playback
inline constexpr uint32_t kAttrPersistentId = fourcc("peid");
inline constexpr uint32_t kAttrMaxAudioChannels = fourcc("mach");
inline constexpr uint32_t kAttrFormatDetection = fourcc("infd");
inline constexpr uint32_t kAttrExternalKeying = fourcc("keye");
inline constexpr uint32_t kAttrInternalKeying = fourcc("keyi");
inline constexpr uint32_t kApiVersion = fourcc("vers");
// Status items: the reference input locked (flag), its display mode (integer), the card's temperature.
inline constexpr uint32_t kStatusReferenceLocked = fourcc("refl");
inline constexpr uint32_t kStatusReferenceMode = fourcc("refm");
inline constexpr uint32_t kStatusTemperature = fourcc("Stmp");

// Video input flags, format-change events and detected-signal flags.
inline constexpr uint32_t kInputEnableFormatDetection = 1;
inline constexpr uint32_t kEventDisplayModeChanged = 1;
inline constexpr uint32_t kEventFieldDominanceChanged = 2;
inline constexpr uint32_t kEventColorspaceChanged = 4;
inline constexpr uint32_t kDetectedYCbCr422 = 1;
inline constexpr uint32_t kDetectedRgb444 = 2;
inline constexpr uint32_t kFrameHasNoInputSource = 0x80000000u;

inline constexpr uint32_t kAudioSampleRate48k = 48000;
inline constexpr uint32_t kAudioSampleType16 = 16;

struct DisplayMode {
  uint32_t code = kModeUnknown;
  std::string name;
  int32_t width = 0, height = 0;
  int64_t frameDuration = 0, timeScale = 0;  // frames last frameDuration / timeScale seconds
  uint32_t fieldDominance = kFieldProgressive;
};

// A picture the card hands to the input callback; valid only during the call.
struct VideoFrame {
  virtual ~VideoFrame() = default;
  virtual uint32_t flags() const = 0;
  virtual int32_t width() const = 0;
  virtual int32_t height() const = 0;
  virtual int32_t rowBytes() const = 0;
  // The video buffer's read access: the bytes stay valid until endRead.
  virtual Result startRead(const uint8_t** bytes) = 0;
  virtual void endRead() = 0;
};

// Interleaved 16-bit sound of the channels the input was enabled with; valid only during the call.
struct AudioPacket {
  virtual ~AudioPacket() = default;
  virtual int64_t sampleFrameCount() const = 0;
  virtual Result bytes(const uint8_t** bytes) = 0;
};

struct InputCallback {
  virtual ~InputCallback() = default;
  // `newMode` may be null (the card saw a change it cannot name).
  virtual Result formatChanged(uint32_t events, const DisplayMode* newMode, uint32_t detectedFlags) = 0;
  // Either may be null.
  virtual Result frameArrived(VideoFrame* video, AudioPacket* audio) = 0;
};

struct CardInput {
  virtual ~CardInput() = default;
  virtual Result displayMode(uint32_t code, DisplayMode* out) = 0;
  virtual Result enableVideoInput(uint32_t mode, uint32_t pixelFormat, uint32_t flags) = 0;
  virtual Result disableVideoInput() = 0;
  virtual Result enableAudioInput(uint32_t sampleRate, uint32_t sampleType, uint32_t channels) = 0;
  virtual Result disableAudioInput() = 0;
  virtual Result startStreams() = 0;
  virtual Result stopStreams() = 0;
  virtual Result pauseStreams() = 0;
  virtual Result flushStreams() = 0;
  // Null unregisters; once setCallback(null) or stopStreams has returned, the card calls the old one no more.
  virtual Result setCallback(InputCallback* callback) = 0;
};

// A frame the output made for scheduled playback; the card holds it from scheduling to completion.
struct OutputFrame {
  virtual ~OutputFrame() = default;
  virtual int32_t width() const = 0;
  virtual int32_t height() const = 0;
  virtual int32_t rowBytes() const = 0;
  // The video buffer's write access: the bytes stay valid until endWrite.
  virtual Result startWrite(uint8_t** bytes) = 0;
  virtual void endWrite() = 0;
};

// How a scheduled frame ended.
inline constexpr uint32_t kCompletedOnTime = 0, kCompletedLate = 1, kCompletedDropped = 2, kCompletedFlushed = 3;

struct OutputCallback {
  virtual ~OutputCallback() = default;
  virtual Result frameCompleted(OutputFrame* frame, uint32_t result) = 0;
  virtual Result playbackStopped() = 0;
};

struct CardOutput {
  virtual ~CardOutput() = default;
  virtual Result displayMode(uint32_t code, DisplayMode* out) = 0;
  virtual Result enableVideoOutput(uint32_t mode, uint32_t flags) = 0;
  virtual Result disableVideoOutput() = 0;
  virtual Result createVideoFrame(int32_t width, int32_t height, int32_t rowBytes, uint32_t pixelFormat,
                                  uint32_t flags, std::shared_ptr<OutputFrame>* out) = 0;
  virtual Result scheduleVideoFrame(const std::shared_ptr<OutputFrame>& frame, int64_t displayTime,
                                    int64_t duration, int64_t timeScale) = 0;
  virtual Result bufferedVideoFrameCount(uint32_t* out) = 0;
  // The playback clock in timeScale units and its speed (0 while stopped).
  virtual Result scheduledStreamTime(int64_t timeScale, int64_t* time, double* speed) = 0;
  // Null unregisters; once it has returned, the card calls the old one no more.
  virtual Result setCallback(OutputCallback* callback) = 0;
  virtual Result startScheduledPlayback(int64_t startTime, int64_t timeScale, double speed) = 0;
  virtual Result stopScheduledPlayback(int64_t stopTime, int64_t timeScale) = 0;
  virtual Result enableAudioOutput(uint32_t sampleRate, uint32_t sampleType, uint32_t channels) = 0;
  virtual Result disableAudioOutput() = 0;
  virtual Result beginAudioPreroll() = 0;
  virtual Result endAudioPreroll() = 0;
  // Interleaved 16-bit sound of the enabled channels at streamTime (in timeScale units).
  virtual Result scheduleAudioSamples(const int16_t* samples, uint32_t frames, int64_t streamTime, int64_t timeScale,
                                      uint32_t* written) = 0;
  virtual Result bufferedAudioSampleFrameCount(uint32_t* out) = 0;
  // The output's display-mode iterator, in the card's order; kFail when the card has none.
  virtual Result displayModes(std::vector<DisplayMode>* out) = 0;
  // Whether the output plays `mode` in `pixelFormat` (connection 0 = unspecified, conversion 0 = none).
  virtual Result supportsVideoMode(uint32_t connection, uint32_t mode, uint32_t pixelFormat, uint32_t conversion,
                                   uint32_t flags, uint32_t* actualMode, bool* supported) = 0;
};

struct CardKeyer {
  virtual ~CardKeyer() = default;
  virtual Result enable(bool external) = 0;
  virtual Result setLevel(uint8_t level) = 0;
  virtual Result disable() = 0;
};

struct CardAttributes {
  virtual ~CardAttributes() = default;
  virtual Result integer(uint32_t item, int64_t* out) = 0;
  virtual Result flag(uint32_t item, bool* out) = 0;
};

// What the card tells of itself while it runs; a read fails when the card cannot tell.
struct CardStatus {
  virtual ~CardStatus() = default;
  virtual Result integer(uint32_t item, int64_t* out) = 0;
  virtual Result flag(uint32_t item, bool* out) = 0;
};

struct Card {
  virtual ~Card() = default;
  // Null when the card offers no status.
  virtual std::unique_ptr<CardStatus> status() { return nullptr; }
  virtual Result displayName(std::string* out) = 0;
  virtual Result modelName(std::string* out) = 0;
  // Null when the card does not have that side or those attributes.
  virtual std::unique_ptr<CardAttributes> attributes() = 0;
  virtual std::unique_ptr<CardInput> input() = 0;
  virtual std::unique_ptr<CardOutput> output() = 0;
  virtual std::unique_ptr<CardKeyer> keyer() = 0;
};

struct CardIterator {
  virtual ~CardIterator() = default;
  // kOk with the next card; anything else ends the walk.
  virtual Result next(std::unique_ptr<Card>* card) = 0;
};

struct Driver {
  virtual ~Driver() = default;
  // The API information object: kOk with the version number (major in bits 24-31, minor 16-23, point 8-15),
  // a failure when the driver offers no such object.
  virtual Result apiVersion(int64_t* version) = 0;
  // Null when the iterator cannot be created.
  virtual std::unique_ptr<CardIterator> iterator() = 0;
};

// The driver to use; null when none is installed. Test aid: TAVONEL_DECKLINK_SIM names a JSON card file
// (simulated_card.h) and picks the simulated driver; TAVONEL_DECKLINK_LIBRARY names the driver library to
// open in place of the usual one. Unset, the driver's own library is looked for by the usual search.
std::shared_ptr<Driver> loadDriver();

// The driver library at `path`: null when it cannot be opened or does not offer the driver's entry point.
std::shared_ptr<Driver> openDriverLibrary(const std::string& path);

}  // namespace tavonel::platform::dl
