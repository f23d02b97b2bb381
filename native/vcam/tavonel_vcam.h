#ifndef TAVONEL_VCAM_H
#define TAVONEL_VCAM_H
/* The virtual-camera library's reader of the main program's Program section ("TavonelVirtualCam_v1-<uid>",
 * the user's own: see protocol/vcam_section.h, which also names the TAVONEL_VCAM_SECTION test aid).
 *
 * A host opens a reader and asks for frames at its own pace. Every read attempt stamps the reader tick,
 * which is how the main program learns that somebody shows the camera and starts writing pictures. A
 * frame is handed over only when its slot held the same complete sequence before and after the copy,
 * so a reader that stalls while the writer laps it never shows a torn picture.
 * Pixels are R, G, B and a fourth byte hosts ignore, rows top first, width * 4 bytes a row. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tvcam_reader tvcam_reader;

typedef struct {
  uint32_t width, height; /* 1..1920 x 1..1080 */
  uint32_t frame;         /* the writer's frame number */
  uint32_t slot;          /* frame mod 3 */
  uint32_t rate_num, rate_den;
} tvcam_frame_info;

enum {
  TVCAM_STOPPED = 0, /* no feed: no writer, camera switched off, or the writer went quiet (show black) */
  TVCAM_FRAME = 1,   /* a new frame was copied */
  TVCAM_SAME = 2,    /* no newer frame than the last one handed over */
  TVCAM_BUSY = 3,    /* the frame was being replaced; ask again */
  TVCAM_SMALL = 4    /* the buffer is smaller than width * height * 4; info tells the size */
};

/* Opens the section by name (NULL or "" for this user's main program's own), creating it when the main
 * program has not yet; NULL when it cannot be had. */
tvcam_reader* tvcam_open(const char* section_name);
int tvcam_read(tvcam_reader* reader, uint8_t* pixels, size_t capacity, tvcam_frame_info* info);
void tvcam_close(tvcam_reader* reader);

/* The camera's picture formats. A host picks one of the offered types (three sizes times NV12, YUY2 and
 * I420, in that order) and connects; each sample is then Program scaled to that size and converted to
 * BT.601 studio-range YUV. Frame intervals are in 100-ns units: 166666..2000000, 0 meaning 333333. */
enum { TVCAM_NV12 = 0, TVCAM_YUY2 = 1, TVCAM_I420 = 2 };
enum { TVCAM_TYPE_COUNT = 9 };

typedef struct {
  uint32_t width, height;
  uint32_t format;      /* TVCAM_NV12, TVCAM_YUY2 or TVCAM_I420 */
  uint32_t fourcc;      /* "NV12", "YUY2" or "I420" as a little-endian word */
  uint32_t bit_count;   /* 12 or 16 */
  uint32_t image_bytes; /* one sample */
  int64_t interval;     /* 100-ns units per frame */
  uint32_t bit_rate;    /* image_bytes * 8 * 10^7 / interval, truncated */
} tvcam_media_type;

/* Offered type `index` (0..8) at `interval` (0: 333333); 0 on success, -1 for a bad index or interval. */
int tvcam_type(uint32_t index, int64_t interval, tvcam_media_type* out);
/* The format index a type asks for, or -1 when the camera does not offer it. */
int tvcam_match_type(const tvcam_media_type* type);
uint32_t tvcam_image_size(uint32_t format, uint32_t width, uint32_t height);
/* Scales an R, G, B, x picture to width x height and writes it in `format`; no source gives black. */
void tvcam_convert(const uint8_t* src, int32_t src_width, int32_t src_height, uint8_t* dst, uint32_t width,
                   uint32_t height, uint32_t format);
void tvcam_fill_black(uint8_t* dst, uint32_t width, uint32_t height, uint32_t format);

/* A connection in one type: the samples a host receives. */
typedef struct tvcam_stream tvcam_stream;
/* NULL when the type is not offered or the section cannot be had. */
tvcam_stream* tvcam_connect(const char* section_name, const tvcam_media_type* type);
/* Fills one sample of the connected type's image_bytes and stamps its times (start, start + interval).
 * 1: a new picture; 0: the last picture again; -1: no live feed (black once the feed went away).
 * TVCAM_SMALL (4) when capacity is below image_bytes: nothing written. */
int tvcam_sample(tvcam_stream* stream, uint8_t* dst, size_t capacity, int64_t* start, int64_t* end);
void tvcam_disconnect(tvcam_stream* stream);

/* Writes (or removes) the per-user registration record naming the library; 0 on success. */
int tvcam_register(const char* library_path);
int tvcam_unregister(void);

/* Feeding a video output device, so that every program of the desktop sees the camera: a v4l2loopback
 * node (any V4L2 node that takes video output), or, for a raw stream, a named pipe or a plain file.
 * `error` (may be NULL) receives a sentence when something fails. */
typedef struct tvcam_output tvcam_output;
/* The first /dev/video node that takes video output, written into `path`; 0 when there is none. */
int tvcam_output_find(char* path, size_t size);
/* Opens the node for samples of `type` (its format set on a V4L2 node); NULL on failure. */
tvcam_output* tvcam_output_open(const char* path, const tvcam_media_type* type, char* error, size_t error_size);
/* Writes one sample of image_bytes; 0, or -1 when the node no longer takes it. */
int tvcam_output_write(tvcam_output* output, const uint8_t* sample, char* error, size_t error_size);
void tvcam_output_close(tvcam_output* output);

/* A thread that hands every sample of a connection in type `type_index` to an output node at the
 * type's interval, until it is stopped or the node fails (then running turns 0 and error tells why). */
typedef struct tvcam_feed tvcam_feed;
tvcam_feed* tvcam_feed_start(const char* section_name, const char* path, uint32_t type_index, int64_t interval,
                             char* error, size_t error_size);
int tvcam_feed_running(tvcam_feed* feed);
/* Samples written so far. */
uint64_t tvcam_feed_samples(tvcam_feed* feed);
/* The reason the feed ended, or an empty text. */
const char* tvcam_feed_error(tvcam_feed* feed);
void tvcam_feed_stop(tvcam_feed* feed);

#ifdef __cplusplus
}
#endif
#endif
