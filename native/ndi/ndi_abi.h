#pragma once
// The C interface of the network video runtime as the program calls it: the entry points are looked
// up by name at run time (app/platform/ndi/ndi_runtime.h), so nothing here is linked. The project's
// own runtime (ndi/runtime) exports the same entry points over these declarations.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Four-character codes of the picture layouts used here.
#define TVNDI_FOURCC(a, b, c, d) \
  ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | ((uint32_t)(uint8_t)(d) << 24))
enum {
  kNdiFourccUyvy = TVNDI_FOURCC('U', 'Y', 'V', 'Y'),
  kNdiFourccBgra = TVNDI_FOURCC('B', 'G', 'R', 'A'),
  kNdiFourccBgrx = TVNDI_FOURCC('B', 'G', 'R', 'X'),
};

// What a capture call delivered.
enum {
  kNdiFrameNone = 0,
  kNdiFrameVideo = 1,
  kNdiFrameAudio = 2,
  kNdiFrameMetadata = 3,
  kNdiFrameError = 4,
  kNdiFrameStatusChange = 100,
};

enum { kNdiColourBgrxBgra = 0, kNdiColourUyvyBgra = 1 };
enum { kNdiBandwidthLowest = 0, kNdiBandwidthAudioOnly = 10, kNdiBandwidthHighest = 100 };
enum { kNdiProgressive = 1 };
// "Let the runtime make the timecode up."
#define TVNDI_SYNTHESIZE_TIMECODE INT64_MAX

typedef struct NdiSourceDesc {
  const char* name;  // "MACHINE (stream)"
  const char* url;   // may be null
} NdiSourceDesc;

typedef struct NdiFindSettings {
  bool showLocalSources;
  const char* groups;    // null: the default groups
  const char* extraIps;  // null: none
} NdiFindSettings;

typedef struct NdiRecvSettings {
  NdiSourceDesc source;
  int32_t colourFormat;
  int32_t bandwidth;
  bool allowVideoFields;
  const char* receiverName;
} NdiRecvSettings;

typedef struct NdiVideoFrame {
  int32_t width, height;
  uint32_t fourcc;
  int32_t rateN, rateD;
  float aspect;  // 0: square pixels
  int32_t frameFormat;
  int64_t timecode;
  uint8_t* data;
  int32_t lineStride;  // bytes; 0: packed
  const char* metadata;
  int64_t timestamp;
} NdiVideoFrame;

typedef struct NdiAudioFrame {
  int32_t sampleRate, channels, samples;
  int64_t timecode;
  float* data;  // planar, one plane of `samples` floats per channel
  int32_t channelStride;  // bytes between planes
  const char* metadata;
  int64_t timestamp;
} NdiAudioFrame;

typedef struct NdiMetadataFrame {
  int32_t length;
  int64_t timecode;
  char* data;
} NdiMetadataFrame;

typedef struct NdiSendSettings {
  const char* name;
  const char* groups;
  bool clockVideo, clockAudio;
} NdiSendSettings;

typedef bool (*NdiInitializeFn)(void);
typedef void* (*NdiFindCreateFn)(const NdiFindSettings*);
typedef bool (*NdiFindWaitFn)(void*, uint32_t timeoutMs);
typedef const NdiSourceDesc* (*NdiFindSourcesFn)(void*, uint32_t* count);
typedef void* (*NdiRecvCreateFn)(const NdiRecvSettings*);
typedef void (*NdiRecvDestroyFn)(void*);
typedef int32_t (*NdiRecvCaptureFn)(void*, NdiVideoFrame*, NdiAudioFrame*, NdiMetadataFrame*, uint32_t timeoutMs);
typedef void (*NdiRecvFreeVideoFn)(void*, const NdiVideoFrame*);
typedef void (*NdiRecvFreeAudioFn)(void*, const NdiAudioFrame*);
typedef bool (*NdiPtzSupportedFn)(void*);
typedef bool (*NdiPtzPanTiltFn)(void*, float pan, float tilt);
typedef bool (*NdiPtzZoomFn)(void*, float speed);
typedef bool (*NdiPtzStoreFn)(void*, int32_t preset);
typedef bool (*NdiPtzRecallFn)(void*, int32_t preset, float speed);
typedef void* (*NdiSendCreateFn)(const NdiSendSettings*);
typedef void (*NdiSendDestroyFn)(void*);
typedef void (*NdiSendVideoFn)(void*, const NdiVideoFrame*);
typedef void (*NdiSendAudioFn)(void*, const NdiAudioFrame*);
typedef int32_t (*NdiSendConnectionsFn)(void*, uint32_t timeoutMs);

#ifdef __cplusplus
}
#endif
