/*
 * Checks how a media file is examined: ffmpeg's stream listing is parsed into a ProbeResult, which
 * later decides the decoder placed before the input. The parser tests work on fixed text, while
 * the probe tests run real ffmpeg or small shell scripts in its place. probeMedia does not wait;
 * it returns false until a result is ready, so the tests ask again until it returns true. Results
 * are kept by path, size, write time and kind, and the slots for running probes are limited, so
 * the order and timing of calls matter in these tests.
 */
#include "app/platform/capture/media_probe.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/platform/capture/input_args.h"
#include "app/shell/log.h"
#include "test_util.h"

using namespace tavonel::platform;
namespace fs = std::filesystem;

namespace {

// isImage goes into the parser; the fields after it are what should come out. An empty decoder
// means that ffmpeg's own choice is kept.
struct ListingCase {
  const char* name;
  std::string listing;
  bool isImage;
  bool video, audio, alpha;
  const char* codec;
  const char* pixfmt;
  const char* decoder;
};

// The brackets of this line hold text of their own and the pixel format has a suffix in
// parentheses, so the parser has to strip both to get "h264" and "yuv420p".
const std::string kH264 =
    "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 64x64 [SAR 1:1 DAR "
    "1:1], 10 kb/s, 25 fps, 25 tbr, 12800 tbn (default)\n";
const std::string kAac = "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp\n";

}  // namespace

TEST(StreamListing, ReadsVideoSoundAlphaAndDecoder) {
  // Alpha is found in two ways: from the pixel format, or from an alpha_mode tag under a vp8 or
  // vp9 stream. In the second case the listing still says yuv420p, and a libvpx decoder is named
  // because it is the one that delivers the alpha. The tag counts only for the stream it stands
  // under, and pal8 counts only for pictures.
  const ListingCase cases[] = {
      {"h264 and aac", "Input #0, mov\n" + kH264 + kAac, false, true, true, false, "h264", "yuv420p", ""},
      {"vp9 with alpha_mode", "  Stream #0:0: Video: vp9 (Profile 0), yuv420p(tv, progressive), 64x64, SAR 1:1\n"
                              "    Metadata:\n      alpha_mode      : 1\n",
       false, true, false, true, "vp9", "yuv420p", "libvpx-vp9"},
      {"vp8 with alpha_mode, CRLF", "  Stream #0:0: Video: vp8, yuv420p(progressive), 64x64\r\n    ALPHA_MODE : 1\r\n",
       false, true, false, true, "vp8", "yuv420p", "libvpx"},
      {"alpha_mode on h264 changes nothing", kH264 + "      alpha_mode      : 1\n", false, true, false, false, "h264",
       "yuv420p", ""},
      {"alpha_mode after a sound stream does not count",
       "  Stream #0:0: Video: vp9, yuv420p, 64x64\n" + kAac + "      alpha_mode      : 1\n", false, true, true, false,
       "vp9", "yuv420p", ""},
      {"cover art is not video",
       "  Stream #0:0: Audio: mp3, 44100 Hz, stereo, fltp, 128 kb/s\n"
       "  Stream #0:1: Video: png, rgba(pc), 64x64, 90k tbr, 90k tbn (attached pic)\n",
       false, false, true, false, "", "", ""},
      {"pal8 picture has alpha", "  Stream #0:0: Video: png, pal8(pc), 64x64, 25 tbr\n", true, true, false, true, "png",
       "pal8", ""},
      {"pal8 as video has none", "  Stream #0:0: Video: png, pal8(pc), 64x64, 25 tbr\n", false, true, false, false,
       "png", "pal8", ""},
      {"alpha prefix, any case", "  Stream #0:0: Video: prores (4444), yuva444p12le(tv), 64x64\n", false, true, false,
       true, "prores", "yuva444p12le", ""},
      {"capital GBRAP", "  Stream #0:0: Video: ffv1, GBRAP, 64x64\n", false, true, false, true, "ffv1", "GBRAP", ""},
      {"only the first video stream decides",
       "  Stream #0:0: Video: h264, yuv420p, 64x64\n  Stream #0:1: Video: qtrle, argb, 64x64\n", false, true, false,
       false, "h264", "yuv420p", ""},
      {"nothing readable", "/x/y: No such file or directory\n", false, false, false, false, "", "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeResult r = parseStreamListing(c.listing, c.isImage);
    EXPECT_EQ(r.hasVideo, c.video);
    EXPECT_EQ(r.hasAudio, c.audio);
    EXPECT_EQ(r.hasAlpha, c.alpha);
    EXPECT_EQ(r.codec, c.codec);
    EXPECT_EQ(r.pixelFormat, c.pixfmt);
    EXPECT_EQ(r.decoder, c.decoder);
  }
}

TEST(StreamListing, ReadsTheFrameRateOfTheFirstVideoStream) {
  // The fps field is preferred and tbr stands in when it is missing. Values such as 90k or 1k are
  // time bases and not playing rates and give 0, as do cover art and files with sound only.
  const std::pair<std::string, double> cases[] = {
      {kH264 + kAac, 25},
      {"  Stream #0:0: Video: h264 (High), yuv420p(tv, bt709), 1920x1080, 29.97 fps, 29.97 tbr, 30k tbn\n", 29.97},
      {"  Stream #0:0: Video: h264, yuv420p, 1280x720, 60 tbr, 1k tbn\n", 60},  // no fps field: the guessed rate
      {"  Stream #0:0: Video: mjpeg, yuvj420p(pc), 64x64, 90k tbr, 90k tbn (attached pic)\n" + kAac, 0},
      {"  Stream #0:0: Video: h264, yuv420p, 64x64, 1k tbr\n", 0},  // not a rate a picture plays at
      {kAac, 0},
  };
  for (const auto& [listing, rate] : cases) EXPECT_DOUBLE_EQ(parseStreamListing(listing, false).frameRate, rate) << listing;
  // The same kind of line has 25 tbr, but with the image flag set the rate is ignored.
  EXPECT_EQ(parseStreamListing("  Stream #0:0: Video: png, rgba(pc), 64x64, 25 tbr, 25 tbn\n", true).frameRate, 0)
      << "a picture has no frame rate";
}

TEST(StreamListing, FieldsSplitOutsideBracketsOnly) {
  // A split at every comma would give six pieces here; counting brackets gives three.
  auto f = splitStreamFields("h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, progressive), 64x64 [SAR 1:1, x]");
  // Stops the test on a wrong count, because the checks below index into the list.
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1], "yuv420p(tv, bt709, progressive)");
  EXPECT_EQ(f[2], "64x64 [SAR 1:1, x]");
  // Empty text gives no fields, not one empty field.
  EXPECT_TRUE(splitStreamFields("").empty());
}

TEST(MediaProbe, DecoderGoesBeforeTheFirstInput) {
  ProbeResult p;
  p.decoder = "libvpx-vp9";
  std::vector<std::string> args{"-re", "-i", "file:/a", "-i", "b"};
  // In ffmpeg -c:v before an -i selects the decoder of that input, and after the last input it
  // would select an encoder. Only the first input gets it; the second stays as it was.
  EXPECT_EQ(insertVideoDecoder(args, p),
            (std::vector<std::string>{"-re", "-c:v", "libvpx-vp9", "-i", "file:/a", "-i", "b"}));
  // Without an -i, or without a decoder to force, the arguments come back unchanged.
  EXPECT_EQ(insertVideoDecoder({"-re"}, p), std::vector<std::string>{"-re"});
  EXPECT_EQ(insertVideoDecoder(args, ProbeResult{}), args);
}

TEST(MediaProbe, KindsAndPatternsByExtension) {
  const std::pair<const char*, const char*> extensions[] = {
      {"/a.b/clip", ""}, {"/x/CLIP.MP4", "mp4"}, {".png", "png"}, {"a.", ""}, {"C:\\a.b\\clip", ""}};
  for (const auto& [path, extension] : extensions) EXPECT_EQ(fileExtension(path), extension) << path;
  const std::pair<const char*, MediaKind> kinds[] = {
      {"/x/a.WebM", MediaKind::Video}, {"/x/a.flac", MediaKind::Audio}, {"/x/a.tiff", MediaKind::Image}, {"/x/a.txt", MediaKind::None}};
  for (const auto& [path, kind] : kinds) EXPECT_EQ(mediaKindOfFile(path), kind) << path;
  EXPECT_EQ(mediaFilePatterns(MediaKind::Image), "*.png;*.jpg;*.jpeg;*.webp;*.gif;*.bmp;*.avif;*.tif;*.tiff");
  // None stands for all kinds together, in the order video, sound, pictures. The two searches
  // below look at the seams, where a missing semicolon would join two patterns into one.
  std::string all = mediaFilePatterns(MediaKind::None);
  EXPECT_EQ(all.rfind("*.mp4;*.m4v", 0), 0u);
  EXPECT_NE(all.find("*.dv;*.mp3"), std::string::npos);
  EXPECT_NE(all.find("*.aiff;*.png"), std::string::npos);
}

TEST(MediaProbe, KeyChangesWhenTheFileIsWrittenAgain) {
  auto dir = captest::tempFolder("key");
  auto f = dir / "a.bin";
  std::ofstream(f) << "1";
  std::string k1 = probeCacheKey(f.string(), false);
  // The key ends in v or i, so the same file asked for as a video and as a picture has two
  // separate results.
  EXPECT_EQ(k1.substr(k1.size() - 2), "|v");
  EXPECT_EQ(probeCacheKey(f.string(), true).substr(k1.size() - 2), "|i");
  // The file grows from one byte to two, so the key changes even if both writes fall within one
  // tick of the file clock.
  std::ofstream(f) << "22";
  EXPECT_NE(probeCacheKey(f.string(), false), k1);
  // A missing file still gets a key: size 0 and the smallest 64-bit number as its time. When the
  // file appears later the key is different.
  EXPECT_EQ(probeCacheKey((dir / "missing").string(), false), (dir / "missing").string() + "|0|-9223372036854775808|v");
  fs::remove_all(dir);
}

namespace {

// Asks every 20 ms until the result is there or the time is up. Asking again is more than waiting:
// a file that found no free slot gets its probe started only by a later call.
bool waitProbe(const std::string& ffmpegPath, const std::string& path, bool isImage, ProbeResult& r, int seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (probeMedia(ffmpegPath, path, isImage, r)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

TEST(MediaProbe, RealFfmpegOnGeneratedFiles) {
  ASSERT_FALSE(captest::ffmpeg().empty()) << "ffmpeg is not installed";
  auto dir = captest::tempFolder("probe");
  // `make` holds the ffmpeg arguments that create the file; the fields after it are the result
  // expected from probing it.
  struct Fixture {
    std::string file;
    std::vector<std::string> make;
    bool isImage, video, audio, alpha;
    const char* codec;
    const char* decoder;
  };
  const std::string src = "testsrc2=s=64x64:r=10:d=1";
  // The order matters: results[4] further down has to be the vp9 file with alpha, and fixtures[0]
  // the plain video.
  std::vector<Fixture> fixtures{
      {"video only.mp4", {"-f", "lavfi", "-i", src, "-c:v", "libx264", "-pix_fmt", "yuv420p"}, false, true, false,
       false, "h264", ""},
      {"sound only.wav", {"-f", "lavfi", "-i", "sine=d=1"}, false, false, true, false, "", ""},
      {"alpha qtrle.mov", {"-f", "lavfi", "-i", src, "-vf", "format=argb", "-c:v", "qtrle"}, false, true, false, true,
       "qtrle", ""},
      {"alpha png.mov", {"-f", "lavfi", "-i", src, "-vf", "format=rgba", "-c:v", "png"}, false, true, false, true,
       "png", ""},
      {"vp9 alpha.webm",
       {"-f", "lavfi", "-i", src, "-vf", "format=yuva420p", "-c:v", "libvpx-vp9", "-auto-alt-ref", "0"}, false, true,
       false, true, "vp9", "libvpx-vp9"},
      {"-dash, 'quote'.mp4",
       {"-f", "lavfi", "-i", src, "-f", "lavfi", "-i", "sine=d=1", "-c:v", "libx264", "-c:a", "aac", "-shortest"},
       false, true, true, false, "h264", ""},
      {"palette.png", {"-f", "lavfi", "-i", "testsrc2=s=64x64", "-frames:v", "1", "-pix_fmt", "pal8"}, true, true,
       false, true, "png", ""},
  };
  for (auto& f : fixtures) ASSERT_TRUE(captest::makeMedia(f.make, dir / f.file)) << f.file;
  // Opened before the first probe, since the log checks below read lines that are written while
  // the probing goes on.
  ASSERT_TRUE(tavonel::openLog(dir / "logs" / "tavonel.log"));
  // Ask for all at once, as the interface does frame after frame; at most four run, the rest follow.
  std::vector<bool> done(fixtures.size());
  std::vector<ProbeResult> results(fixtures.size());
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < until) {
    bool all = true;
    for (size_t i = 0; i < fixtures.size(); ++i) {
      // A file that is done is not asked for again, so its entry in results stays as it was
      // filled.
      if (!done[i]) done[i] = probeMedia(captest::ffmpeg(), (dir / fixtures[i].file).string(), fixtures[i].isImage,
                                         results[i]);
      all = all && done[i];
    }
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  for (size_t i = 0; i < fixtures.size(); ++i) {
    SCOPED_TRACE(fixtures[i].file);
    ASSERT_TRUE(done[i]);
    EXPECT_EQ(results[i].hasVideo, fixtures[i].video);
    EXPECT_EQ(results[i].hasAudio, fixtures[i].audio);
    EXPECT_EQ(results[i].hasAlpha, fixtures[i].alpha);
    EXPECT_EQ(results[i].codec, fixtures[i].codec);
    EXPECT_EQ(results[i].decoder, fixtures[i].decoder);
  }
  // The log is closed before it is read back, so its lines are in the file.
  tavonel::closeLog();
  std::ifstream logFile(dir / "logs" / "tavonel.log");
  std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  // A file with alpha is logged with its codec and pixel format, and with the decoder if one is
  // forced. The plain video must not appear at all.
  EXPECT_NE(log.find("[info] media: \"" + (dir / "alpha qtrle.mov").string() +
                     "\" has transparency (qtrle, argb): it keeps its alpha\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("vp9 alpha.webm\" has transparency (vp9, yuv420p, decoded with libvpx-vp9): it keeps its alpha"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("video only.mp4"), std::string::npos);
  // The forced decoder keeps the alpha: ffmpeg decodes the WebM's picture with transparency.
  {
    tavonel::platform::MediaClip clip;
    clip.path = (dir / "vp9 alpha.webm").string();
    auto args = insertVideoDecoder(fileInputArgs(clip, 0), results[4]);
    std::vector<std::string> argv{captest::ffmpeg(), "-hide_banner", "-nostdin"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"-frames:v", "1", "-f", "null", "-"});
    auto out = runChildCollect(argv, std::chrono::seconds(60));
    EXPECT_EQ(out.exitCode, 0) << out.text;
    // This is the line for the null output, which shows the format after decoding. It says
    // yuva420p, although the listing of the input says yuv420p.
    EXPECT_NE(out.text.find("Stream #0:0: Video: wrapped_avframe, yuva420p"), std::string::npos) << out.text;
  }
  // Cached: answered at once, even with a program that no longer exists.
  ProbeResult again;
  // The program is not part of the cache key, so a path that cannot be started makes no difference
  // to a file already probed.
  EXPECT_TRUE(probeMedia("/nonexistent/ffmpeg", (dir / fixtures[0].file).string(), false, again));
  EXPECT_TRUE(again.hasVideo);
  fs::remove_all(dir);
}

TEST(MediaProbe, FifthFileWaitsForAFreeSlotAndANewVersionIsProbedAgain) {
  auto dir = captest::tempFolder("slots");
  auto log = dir / "calls.log";
  auto fake = dir / "fake-ffmpeg";
  // Logs its last argument (the file), holds its slot a while, then prints a video listing.
  captest::writeScript(fake, "for a; do last=\"$a\"; done\necho \"$last\" >> '" + log.string() +
                                 "'\nsleep 3\necho '  Stream #0:0: Video: h264, yuv420p, 64x64' >&2\n");
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) {
    files.push_back((dir / ("f" + std::to_string(i) + ".mp4")).string());
    std::ofstream(files.back()) << i;
  }
  ProbeResult r;
  // The first four calls start a probe each and the fifth finds no slot. All return false, because
  // no probe can be done yet.
  for (auto& f : files) EXPECT_FALSE(probeMedia(fake.string(), f, false, r));
  auto lines = [&] {
    std::ifstream in(log);
    int n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
  };
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(waitProbe(fake.string(), files[i], false, r, 30));
  EXPECT_TRUE(r.hasVideo);
  // Leaves time for a fifth probe to write its line, if one had been started by itself when a slot
  // became free.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(lines(), 4);  // the fifth was not queued: it starts only when asked again
  ASSERT_TRUE(waitProbe(fake.string(), files[4], false, r, 30));
  EXPECT_EQ(lines(), 5);
  // The same path written again is a new version: probed once more.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Both the size, from 1 byte to 9, and the write time change, so the old result no longer
  // matches the key.
  std::ofstream(files[0]) << "rewritten";
  // False shows that the old result is not given out while the new version is being probed.
  EXPECT_FALSE(probeMedia(fake.string(), files[0], false, r));
  ASSERT_TRUE(waitProbe(fake.string(), files[0], false, r, 30));
  EXPECT_EQ(lines(), 6);
  fs::remove_all(dir);
}

TEST(MediaProbe, HungProbeIsKilledAtItsLimitAndWhatItPrintedCounts) {
  auto dir = captest::tempFolder("hung");
  auto fake = dir / "fake-ffmpeg";
  auto file = dir / "stalled.mp4";
  std::ofstream(file) << "x";
  // The stream line is written at once and the script then stalls for 120 s, far longer than the
  // test waits.
  captest::writeScript(fake, "echo '  Stream #0:0: Audio: aac, 48000 Hz, stereo' >&2\nsleep 120\n");
  ProbeResult r;
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitProbe(fake.string(), file.string(), false, r, 90));
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The script alone would need 120 s, so an answer before 60 s means that the probe was cut off,
  // and 14 s or more means that it was given its time. The sound stream below comes from the text
  // printed before that.
  EXPECT_GE(took, 14.0);
  EXPECT_LT(took, 60.0);
  EXPECT_TRUE(r.hasAudio);
  EXPECT_FALSE(r.hasVideo);
  fs::remove_all(dir);
}

TEST(MediaProbe, ProgramThatCannotStartGivesAnEmptyDoneResult) {
  auto dir = captest::tempFolder("nostart");
  auto file = dir / "a.mp4";
  std::ofstream(file) << "x";
  ProbeResult r;
  // Set beforehand to show that the result is overwritten and does not just stay at its defaults.
  r.hasVideo = true;
  // A failed start counts as done: probeMedia returns true with nothing found, so a caller that
  // polls does not go on forever.
  ASSERT_TRUE(waitProbe((dir / "no-such-ffmpeg").string(), file.string(), false, r, 30));
  EXPECT_FALSE(r.hasVideo);
  EXPECT_FALSE(r.hasAudio);
  fs::remove_all(dir);
}

TEST(MediaProbe, CommandNamesLocalFilesSafely) {
  // The relative name starts with a dash. It becomes an absolute path behind file:, so ffmpeg
  // cannot take it for an option; a web address is passed on as it is.
  auto argv = probeCommand("ffmpeg", "-rel dir/a.mp4");
  // Guards the fixed indexes below: 3 and 4 are the whitelist option and its value, 6 is the
  // input.
  ASSERT_EQ(argv.size(), 7u);
  EXPECT_EQ(argv[3], "-protocol_whitelist");
  EXPECT_EQ(argv[4], "file");
  EXPECT_EQ(argv[6], "file:" + (fs::current_path() / "-rel dir/a.mp4").string());
  auto web = probeCommand("ffmpeg", "https://h/x.mp4");
  EXPECT_EQ(web[4], "http,https,tcp,tls,crypto");
  EXPECT_EQ(web[6], "https://h/x.mp4");
}

TEST(MediaProbe, OnlyTheFirst256KiBOfAListingCount) {
  auto dir = captest::tempFolder("cap");
  auto fake = dir / "fake-ffmpeg";
  auto file = dir / "chatty.mkv";
  std::ofstream(file) << "x";
  // The video line comes first, then 300000 characters that push the sound line past the limit of
  // 256 * 1024 = 262144 bytes.
  captest::writeScript(fake,
                       "echo '  Stream #0:0: Video: h264, yuv420p, 64x64' >&2\n"
                       "head -c 300000 /dev/zero | tr '\\0' 'x' >&2\n"
                       "echo >&2\necho '  Stream #0:1: Audio: aac, 48000 Hz, stereo' >&2\nsleep 60\n");
  auto out = runChildCollect({fake.string()}, std::chrono::seconds(30), 262144);
  // The text is cut at exactly the limit, not at the end of a line or of a read block.
  EXPECT_EQ(out.text.size(), 262144u);
  EXPECT_FALSE(out.timedOut);  // it stops on its closed pipe instead of waiting for the limit
  ProbeResult r;
  ASSERT_TRUE(waitProbe(fake.string(), file.string(), false, r, 60));
  // The video line lies before the cut and counts. The sound line comes after it, so the file is
  // reported without sound.
  EXPECT_TRUE(r.hasVideo);
  EXPECT_FALSE(r.hasAudio);
  fs::remove_all(dir);
}
