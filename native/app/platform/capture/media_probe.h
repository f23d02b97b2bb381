#pragma once
// Media probe: what a media file or picture holds (video, sound, transparency and the decoder that keeps
// the transparency), learnt once per file version by running ffmpeg on it and reading its stream listing.
//
// probeMedia never blocks: it answers at once with the finished result or false ("not yet"), and the
// caller asks again on a later frame. At most four probes run at a time; a fifth file is simply asked
// again later. Also: the media kind of a file by its extension and the file picker's patterns.
#include <cstdint>
#include <string>
#include <vector>

namespace tavonel::platform {

struct ProbeResult {
  bool hasVideo = false;    // a video stream that is not an attached picture
  bool hasAudio = false;    // a sound stream
  bool hasAlpha = false;    // the first video stream carries transparency
  std::string codec;        // codec of the first video stream (h264, vp9, png ...)
  std::string pixelFormat;  // its pixel format (yuv420p, yuva420p, pal8 ...)
  std::string decoder;      // decoder to force for the alpha to survive ("libvpx-vp9", "libvpx"), or empty
  double frameRate = 0;     // pictures a second of the first video stream ("fps", else "tbr"); 0 unknown or a still
};

// True with the result once the file's probe has finished; false while it runs or could not start yet.
bool probeMedia(const std::string& ffmpegPath, const std::string& mediaPath, bool isImage, ProbeResult& out);

// "-c:v" and the decoder put in front of the first "-i"; unchanged without a decoder or an "-i".
std::vector<std::string> insertVideoDecoder(std::vector<std::string> args, const ProbeResult& probe);

// The cache key of one file version: path, size, last-write time (Windows file-time ticks) and i/v.
std::string probeCacheKey(const std::string& mediaPath, bool isImage);
// The parse of an ffmpeg stream listing.
ProbeResult parseStreamListing(const std::string& listing, bool isImage);
// The comma-separated fields of a stream description; commas inside () and [] do not split.
std::vector<std::string> splitStreamFields(const std::string& text);
// The ffmpeg arguments that print the stream listing of a file or web media address.
std::vector<std::string> probeCommand(const std::string& ffmpegPath, const std::string& mediaPath);

enum class MediaKind { None = 0, Video = 1, Audio = 2, Image = 3 };

// Lower-cased extension after the last dot of the file name; empty when there is none.
std::string fileExtension(const std::string& path);
MediaKind mediaKindOfFile(const std::string& path);
// The kind as the input reader names it: "image", "video", "audio" or "none".
std::string mediaClassOfFile(const std::string& path);
// "*.mp4;*.m4v;..." for a kind; None gives video, audio and image patterns together.
std::string mediaFilePatterns(MediaKind kind);

}  // namespace tavonel::platform
