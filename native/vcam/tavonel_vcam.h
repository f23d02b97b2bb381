#ifndef TAVONEL_VCAM_H
#define TAVONEL_VCAM_H
/* The virtual-camera library's reader of the main program's Program section ("TavonelVirtualCam_v1").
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

/* Opens the section by name (NULL for the main program's own), creating it when the main program has
 * not yet; NULL when it cannot be had. */
tvcam_reader* tvcam_open(const char* section_name);
int tvcam_read(tvcam_reader* reader, uint8_t* pixels, size_t capacity, tvcam_frame_info* info);
void tvcam_close(tvcam_reader* reader);

/* Writes (or removes) the per-user registration record naming the library; 0 on success. */
int tvcam_register(const char* library_path);
int tvcam_unregister(void);

#ifdef __cplusplus
}
#endif
#endif
