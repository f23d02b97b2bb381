#pragma once
// Picture files for the interface: decoding image bytes into RGBA pixels, JPEG encoding for thumbnails
// and previews sent elsewhere, PNG screenshots with an error text that names the failing step, and
// picture files loaded into OpenGL textures for Dear ImGui.
//
// Pixel buffers are width x height x 4 bytes, rows top-down without padding. None of these functions
// throws; each reports failure by its result and keeps no state between calls.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ImDrawData;
struct ImGuiContext;

namespace tavonel {

// Largest side of a picture file that becomes a texture.
constexpr int kMaxTextureSide = 8192;

// Largest side of a picture any show or setting may hand the decoder; its header is read first, so a
// larger one is refused before a pixel is made.
constexpr int kLargestPictureSource = 16384;

// PNG, JPEG and WebP, and through the small fallback decoder BMP, GIF (first frame), TGA and PSD.
// A non-zero largestSide scales a larger picture down (area average) to fit it, each side at least 1.
// A picture whose header claims a side over largestSource is refused without being decoded.
bool decodeImage(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& pixels, int& width,
                 int& height, int largestSide = 0, int largestSource = kLargestPictureSource);

// JPEG bytes of the picture; quality 0..1 (clamped); alpha is dropped. Empty on failure.
std::vector<std::uint8_t> encodeJpeg(const std::uint8_t* pixels, int width, int height, float quality,
                                     bool bgraOrder);

// PNG bytes of RGBA pixels; empty on failure.
std::vector<std::uint8_t> encodePng(const std::vector<std::uint8_t>& rgba, int width, int height);

// Writes RGBA pixels as a PNG file. Empty text on success, otherwise the failing step in the form of
// failureText ("opening the file failed (0x80070005)") or "no picture" / "PNG format refused".
// A file this call created is removed when any step fails; a file that was already there is never deleted.
std::string savePng(const std::string& path, const std::uint8_t* rgba, int width, int height);

// "<step> failed (0x%08lx)".
std::string failureText(const std::string& step, std::uint32_t code);
// The Windows-style result code of an errno value, so callers can tell "access denied" (0x80070005)
// from other failures the way users of the screenshot messages expect.
std::uint32_t resultCodeOfErrno(int err);

// A picture file on the GPU. `texture` is an OpenGL texture name, usable as an ImTextureID.
struct ImageTexture {
  unsigned texture = 0;
  int width = 0;
  int height = 0;

  // Needs the window's GL context current. Fails (and leaves the object empty) for unreadable files and
  // pictures larger than kMaxTextureSide in either direction.
  bool loadFile(const std::string& path);
  void release();
  void* id() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(texture)); }
};

// Rows of 4-byte pixels (RGBA, or BGRA with `bgra`) `pitch` bytes apart into the texture `name`, made
// on first use and resized when the picture's size changes (`width`/`height` hold the texture's); one
// texture is updated in place, so what draws it keeps its name. Needs the window's GL context current.
void uploadPixels(unsigned& name, int& width, int& height, const std::uint8_t* pixels, int w, int h, std::size_t pitch,
                  bool bgra);

// Rows of 4-byte pixels `pitch` bytes apart scaled to dw x dh into `out` (dw * 4 bytes a row), each
// output pixel mixed from the four source pixels nearest its centre as a texture's linear filter
// would: a picture uploaded at the size it is drawn then needs no filtering when it is drawn.
// With `swapRedBlue` the output has red and blue trade places (RGBA in, BGRA out and the other way).
void scalePixelsLinear(const std::uint8_t* pixels, int w, int h, std::size_t pitch, std::uint8_t* out, int dw, int dh,
                       bool swapRedBlue);

// Rows of 4-byte pixels into the rectangle at (x, y) of the texture `name`, which must already hold a
// picture of at least that extent (uploadPixels made it): a picture that changes in parts sends only
// those. Moves the texture's upload mark like uploadPixels.
void uploadPixelsAt(unsigned name, int x, int y, const std::uint8_t* pixels, int w, int h, std::size_t pitch, bool bgra);

// A 64-bit hash of rows of 4-byte pixels `pitch` bytes apart, fast enough to run over every new
// monitor picture: an upload whose pixels hash as the last one's is skipped (an engine that sends the
// same black or still picture at its rate then costs the interface nothing).
std::uint64_t pixelsHash(const std::uint8_t* pixels, int w, int h, std::size_t pitch);

// Counts every change of a texture's pixels made through the window (uploads, new textures), so the
// frame can tell a picture that only looks the same from one whose textures moved underneath it.
// Whoever writes texture pixels with GL directly calls noteTextureUpload().
void noteTextureUpload();
std::uint64_t textureUploads();
// The upload count right after the last upload into texture `name` through uploadPixels (0: none), and
// how many uploads named no texture: the frame redraws only where changed textures are drawn, and
// everything after an upload it cannot place.
std::uint64_t textureUploadMark(unsigned name);
std::uint64_t unplacedTextureUploads();

// The sizes textures are drawn at: every window notes its draw data before it renders it, and a
// picture that changes each frame (a monitor) is then uploaded at the size it is shown, in texels,
// instead of at its own. takeDrawnSize gives the largest size texture `name` was drawn at since the
// last take (INT_MAX both ways where a draw could not be measured), 0 x 0 where it was not drawn; only
// textures asked about once are measured from then on.
void noteDrawnSizes(const ImDrawData* data);
// Draws what a window's own interface built this frame into the current GL context, its sizes noted;
// the caller's interface stays current. The interface's renderer is shared by every window.
void renderWindowDrawData(ImGuiContext* context);
void takeDrawnSize(unsigned name, int& width, int& height);

// Reads a whole file; false when it cannot be read.
bool readFileBytes(const std::string& path, std::vector<std::uint8_t>& out);

}  // namespace tavonel
