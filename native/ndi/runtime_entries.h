#pragma once
// The entry points of the project's own network video runtime, for the programs linked to it (its
// test sender and receiver, its tests and fuzz harness); the main program looks them up by name
// instead (app/platform/ndi/ndi_runtime.h).
#include "ndi/ndi_abi.h"

extern "C" {
bool NDIlib_initialize(void);
void* NDIlib_find_create_v2(const NdiFindSettings* settings);
bool NDIlib_find_wait_for_sources(void* finder, uint32_t timeoutMs);
const NdiSourceDesc* NDIlib_find_get_current_sources(void* finder, uint32_t* count);
void* NDIlib_recv_create_v3(const NdiRecvSettings* settings);
void NDIlib_recv_destroy(void* receiver);
int32_t NDIlib_recv_capture_v2(void* receiver, NdiVideoFrame* video, NdiAudioFrame* audio, NdiMetadataFrame* meta,
                               uint32_t timeoutMs);
void NDIlib_recv_free_video_v2(void* receiver, const NdiVideoFrame* video);
void NDIlib_recv_free_audio_v2(void* receiver, const NdiAudioFrame* audio);
bool NDIlib_recv_ptz_is_supported(void* receiver);
bool NDIlib_recv_ptz_zoom_speed(void* receiver, float speed);
void* NDIlib_send_create(const NdiSendSettings* settings);
void NDIlib_send_destroy(void* sender);
void NDIlib_send_send_video_v2(void* sender, const NdiVideoFrame* video);
void NDIlib_send_send_audio_v2(void* sender, const NdiAudioFrame* audio);
int32_t NDIlib_send_get_no_connections(void* sender, uint32_t timeoutMs);
// The test sender's oldest PTZ command not yet taken, as a line; its length, 0 when none.
int32_t tvndi_send_take_ptz(void* sender, char* out, int32_t capacity);
}
