// The decoder layer on media the real ffmpeg makes: what opens and what is refused with which step,
// device pictures in 8 and 10 bits, software NV12 for live inputs, the packet queue's bound, seeking,
// pictures decoded ahead, device pictures kept past their release, damaged files, and the sound
// conversion to 48 kHz stereo.
#include "media/decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "main/tests/engine_test_kit.h"
#include "media/tests/rotated_mp4.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

using enginetest::runFfmpeg;
using systest::TempFolder;

struct Opened {
  media::ShimDecoder* d = nullptr;
  uint32_t w = 0, h = 0;
  std::string error;
  ~Opened() { media::shim_decoder_free(d); }
};

void open(Opened& o, const std::string& path, bool live, bool audio = false, const char* format = nullptr) {
  char err[256] = "";
  o.d = media::shim_decoder_open(path.c_str(), format, nullptr, live, audio, nullptr, &o.w, &o.h, err, sizeof err);
  o.error = err;
}

// Reads and decodes until the first picture: its kind (1 device, 2 software), or the failure.
int first_picture(media::ShimDecoder* d, media::ShimPicture& pic, double& t) {
  for (int i = 0; i < 2000; ++i) {
    int r = media::shim_decoder_read_packet(d);
    if (r < -1) return r;
    if (r == 2) continue;
    media::shim_decoder_send_packet(d, 1);
    int got = media::shim_decoder_receive_video(d, &pic, &t);
    if (got != 0) return got;
  }
  return 0;
}

bool make(const std::string& path, const std::vector<std::string>& video_args, const std::string& size = "322x182",
          const std::string& seconds = "2") {
  std::vector<std::string> a{"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-t", seconds};
  a.insert(a.end(), video_args.begin(), video_args.end());
  a.push_back(path);
  return runFfmpeg(a);
}

TEST(FfmpegDecoder, OpensCodecsTheDeviceTakesAndRefusesTheRestWithTheStep) {
  TempFolder tmp("open");
  const std::string h264 = tmp.str("a.mp4"), ten = tmp.str("ten.mp4"), mjpeg = tmp.str("m.avi"), rot = tmp.str("rot.mp4");
  ASSERT_TRUE(make(h264, {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
  ASSERT_TRUE(make(ten, {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le"}));
  ASSERT_TRUE(make(mjpeg, {"-c:v", "mjpeg", "-pix_fmt", "yuvj422p"}));
  ASSERT_TRUE(make(rot, {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
  ASSERT_TRUE(mediatest::rotate_mp4(rot));

  struct Case {
    std::string path;
    bool live;
    std::string error;     // the open's failure, or empty
    uint32_t format = 0;   // the first picture's format when it opens
    int kind = 0;
  };
  const Case cases[] = {
      {"file:" + h264, false, "", media::kPictureNv12, 1},
      {ten, false, "", media::kPictureP010, 1},
      {mjpeg, false, "the engine does not decode this codec"},
      {mjpeg, true, "", media::kPictureNv12, 2},  // live: decoded in software into NV12
      {rot, false, "rotated video"},
      {rot, true, "", media::kPictureNv12, 1},  // a live input's turn is not ours to refuse
      {tmp.str("missing.mp4"), false, "open: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.live ? " live" : ""));
    Opened o;
    open(o, c.path, c.live);
    if (!c.error.empty()) {
      EXPECT_EQ(o.d, nullptr);
      EXPECT_EQ(o.error, c.error);
      continue;
    }
    ASSERT_NE(o.d, nullptr) << o.error;
    EXPECT_EQ(o.w, 322u);
    EXPECT_EQ(o.h, 182u);
    EXPECT_NEAR(media::shim_decoder_frame_period(o.d), 0.04, 1e-9);
    EXPECT_NEAR(media::shim_decoder_duration(o.d), 2.0, 0.1);
    media::ShimPicture pic;
    double t = -5;
    ASSERT_EQ(first_picture(o.d, pic, t), c.kind);
    EXPECT_EQ(pic.format, c.format);
    EXPECT_EQ(pic.width, 322u);
    EXPECT_NEAR(t, 0.0, 1e-6);
    if (!c.live) { EXPECT_EQ(media::shim_decoder_probe(o.d), 1); }
  }
  Opened m;
  open(m, mjpeg, true);
  ASSERT_NE(m.d, nullptr);
  // The probe asks for device pictures; a software decoder's are not.
  EXPECT_EQ(media::shim_decoder_probe(m.d), AVERROR(ENOSYS));
}

TEST(FfmpegDecoder, OddSizesComeOutEvenAndTinyPicturesGiveNothing) {
  TempFolder tmp("odd");
  const std::string odd = tmp.str("odd.mkv"), tiny = tmp.str("tiny.mkv");
  ASSERT_TRUE(make(odd, {"-c:v", "ffv1"}, "1921x1081", "0.2"));
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "color=c=white:s=2x2:r=25", "-t", "0.2", "-vf", "scale=1:1", "-c:v",
                         "ffv1", "-pix_fmt", "gray", tiny}));
  Opened o;
  open(o, odd, true);
  ASSERT_NE(o.d, nullptr) << o.error;
  EXPECT_EQ(o.w, 1920u);
  EXPECT_EQ(o.h, 1080u);
  media::ShimPicture pic;
  double t;
  ASSERT_EQ(first_picture(o.d, pic, t), 2);
  EXPECT_EQ(pic.width, 1920u);
  EXPECT_EQ(pic.height, 1080u);
  EXPECT_EQ(pic.stride[0], 1920);
  // testsrc2's picture in limited-range luma: nothing below 16 or above 235.
  const uint8_t* y = pic.data[0];
  uint8_t lo = 255, hi = 0;
  for (size_t i = 0; i < 1920u * 1080u; i += 97) lo = std::min(lo, y[i]), hi = std::max(hi, y[i]);
  EXPECT_GE(lo, 16);
  EXPECT_LE(hi, 235);

  Opened t1;
  open(t1, tiny, true);
  ASSERT_NE(t1.d, nullptr) << t1.error;
  EXPECT_EQ(first_picture(t1.d, pic, t), -1);  // every picture dropped, then the end
}

TEST(FfmpegDecoder, ANamedFormatFindsTheDeviceInputs) {
  // The device inputs' library is opened when a format is first named: a generated picture opens
  // through it as a live input, and a name no library knows is refused with the step.
  Opened o;
  open(o, "testsrc2=size=64x36:rate=25", true, false, "lavfi");
  ASSERT_NE(o.d, nullptr) << o.error;
  media::ShimPicture pic;
  double t = 0;
  EXPECT_EQ(first_picture(o.d, pic, t), 2);
  EXPECT_EQ(pic.width, 64u);
  EXPECT_EQ(pic.height, 36u);
  Opened unknown;
  open(unknown, "anything", true, false, "no-such-format");
  EXPECT_EQ(unknown.d, nullptr);
  EXPECT_NE(unknown.error.find("unknown input format"), std::string::npos) << unknown.error;
}

TEST(FfmpegDecoder, TheQueueHoldsFiveHundredTwelveAndSeekingEmptiesIt) {
  TempFolder tmp("queue");
  const std::string f = tmp.str("long.mp4");
  ASSERT_TRUE(make(f, {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}, "64x36", "24"));
  Opened o;
  open(o, f, false);
  ASSERT_NE(o.d, nullptr) << o.error;
  int queued = 0;
  while (queued < media::kQueueSlots) {
    ASSERT_EQ(media::shim_decoder_read_packet(o.d), 1);
    queued = media::shim_decoder_queue_packet(o.d);
  }
  EXPECT_EQ(queued, 512);
  ASSERT_EQ(media::shim_decoder_read_packet(o.d), 1);
  EXPECT_EQ(media::shim_decoder_queue_packet(o.d), -1);  // refused, still pending: it can be sent directly
  EXPECT_EQ(media::shim_decoder_send_packet(o.d, 1), 0);
  EXPECT_EQ(media::shim_decoder_queued_count(o.d), 512);

  EXPECT_GE(media::shim_decoder_seek(o.d, 12.0), 0);
  EXPECT_EQ(media::shim_decoder_queued_count(o.d), 0);
  media::ShimPicture pic;
  double t = 0;
  ASSERT_EQ(first_picture(o.d, pic, t), 1);
  EXPECT_LE(t, 12.0);  // a backward seek lands on the key picture at or before the place
  EXPECT_GT(t, 1.0);
}

// Every picture of a file as (time, a hash of its luma), read the plain way or decoding ahead: packets
// are queued as they come and, ahead, up to four pictures are decoded and kept before any is received.
std::vector<std::pair<double, uint64_t>> all_pictures(media::ShimDecoder* d, bool ahead) {
  std::vector<std::pair<double, uint64_t>> out;
  auto take = [&]() -> int {
    media::ShimPicture pic;
    double t = 0;
    int r = media::shim_decoder_receive_video(d, &pic, &t);
    if (r != 1) return r;
    uint64_t h = 1469598103934665603ull;
    for (uint32_t y = 0; y < pic.height; ++y)
      for (uint32_t x = 0; x < pic.width; ++x) h = (h ^ pic.data[0][y * pic.stride[0] + x]) * 1099511628211ull;
    out.emplace_back(t, h);
    media::shim_decoder_release_video(d);
    return 1;
  };
  bool ended = false;
  for (int guard = 0; guard < 100000; ++guard) {
    if (!ended) {
      int r = media::shim_decoder_read_packet(d);
      if (r == 1 && media::shim_decoder_queue_packet(d) < 0) media::shim_decoder_send_packet(d, 1);
      if (r == -1) ended = true;
      if (r < -1) break;
      if (r == 1 && media::shim_decoder_queued_count(d) < 8) continue;
    }
    if (ahead)
      while (media::shim_decoder_held_count(d) < 4 && media::shim_decoder_decode_ahead(d) == 1) {
      }
    if (media::shim_decoder_held_count(d) == 0) {
      if (media::shim_decoder_queued_count(d) > 0) media::shim_decoder_send_queued(d);
      else if (ended) media::shim_decoder_drain_video(d);
    }
    int r;
    while ((r = take()) == 1) {
    }
    if (r == -1 || r < -1) break;
  }
  return out;
}

TEST(FfmpegDecoder, PicturesDecodedAheadComeOutAsTheyWouldAndASeekDropsThem) {
  TempFolder tmp("ahead");
  const std::string f = tmp.str("b.mp4");
  // Pictures out of order in the stream (B-frames), as most files have them.
  ASSERT_TRUE(make(f, {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-pix_fmt", "yuv420p"}, "64x36", "3"));
  Opened plain, ahead;
  open(plain, f, false);
  open(ahead, f, false);
  ASSERT_NE(plain.d, nullptr) << plain.error;
  ASSERT_NE(ahead.d, nullptr) << ahead.error;
  auto want = all_pictures(plain.d, false);
  ASSERT_EQ(want.size(), 75u);
  EXPECT_EQ(all_pictures(ahead.d, true), want);

  // Pictures kept from before a seek never come out after it.
  ASSERT_GE(media::shim_decoder_seek(ahead.d, 0), 0);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(media::shim_decoder_read_packet(ahead.d), 1);
    media::shim_decoder_queue_packet(ahead.d);
  }
  while (media::shim_decoder_held_count(ahead.d) < 3) ASSERT_EQ(media::shim_decoder_decode_ahead(ahead.d), 1);
  ASSERT_GE(media::shim_decoder_seek(ahead.d, 0), 0);
  EXPECT_EQ(media::shim_decoder_held_count(ahead.d), 0);
  media::ShimPicture pic;
  double t = -1;
  ASSERT_EQ(first_picture(ahead.d, pic, t), 1);
  EXPECT_NEAR(t, 0.0, 1e-6);
}

// A picture's planes as rows of its visible width, packed: Y, then chroma.
std::vector<uint8_t> planes_of(const media::ShimPicture& p) {
  std::vector<uint8_t> out;
  for (int i = 0; i < p.planes; ++i) {
    const uint32_t rows = i ? p.height / 2 : p.height, bytes = i && p.planes == 3 ? p.width / 2 : p.width;
    for (uint32_t y = 0; y < rows; ++y) {
      const uint8_t* row = p.data[i] + static_cast<ptrdiff_t>(y) * p.stride[i];
      out.insert(out.end(), row, row + bytes);
    }
  }
  return out;
}

TEST(FfmpegDecoder, AKeptPictureStaysAsItWasThroughLaterDecodesASeekAndTheDecodersEnd) {
  TempFolder tmp("kept");
  const std::string f = tmp.str("k.mp4");
  // Large enough for the test picture's moving parts to change every picture's luma.
  ASSERT_TRUE(make(f, {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-pix_fmt", "yuv420p"}, "320x180", "3"));
  Opened o;
  open(o, f, false);
  ASSERT_NE(o.d, nullptr) << o.error;
  media::ShimPicture first;
  double t = -1;
  ASSERT_EQ(first_picture(o.d, first, t), 1);
  auto kept = media::shim_decoder_keep_video(o.d);
  ASSERT_TRUE(kept);
  const auto want = planes_of(first);
  uint64_t h = 1469598103934665603ull;
  for (uint32_t y = 0; y < first.height; ++y)
    for (uint32_t x = 0; x < first.width; ++x) h = (h ^ first.data[0][y * first.stride[0] + x]) * 1099511628211ull;
  media::shim_decoder_release_video(o.d);

  // The rest of the file, decoding ahead as the engine does: every later picture differs from the first,
  // and none is decoded into its memory.
  auto rest = all_pictures(o.d, true);
  ASSERT_EQ(rest.size(), 74u);
  for (auto& [at, other] : rest) EXPECT_NE(other, h) << at;
  EXPECT_EQ(planes_of(first), want);

  // Decoded again after a seek, the same picture comes out elsewhere and the kept one is untouched.
  ASSERT_GE(media::shim_decoder_seek(o.d, 0), 0);
  media::ShimPicture again;
  ASSERT_EQ(first_picture(o.d, again, t), 1);
  EXPECT_EQ(planes_of(again), want);
  EXPECT_NE(again.data[0], first.data[0]);
  media::shim_decoder_release_video(o.d);

  // The kept picture outlives its decoder.
  media::shim_decoder_free(o.d);
  o.d = nullptr;
  EXPECT_EQ(planes_of(first), want);
  kept.reset();
}

TEST(FfmpegDecoder, DamagedFilesEndOrFailWithoutHarm) {
  TempFolder tmp("damaged");
  const std::string whole = tmp.str("whole.mp4"), cut = tmp.str("cut.mp4"), noise = tmp.str("noise.mp4");
  const std::string ts = tmp.str("whole.ts"), cut_ts = tmp.str("cut.ts");
  ASSERT_TRUE(make(whole, {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
  ASSERT_TRUE(make(ts, {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
  auto truncate_to = [](const std::string& from, const std::string& to, double part) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(to, std::ios::binary) << bytes.substr(0, static_cast<size_t>(bytes.size() * part));
  };
  truncate_to(whole, cut, 0.5);  // the index at the end is gone
  truncate_to(ts, cut_ts, 0.5);  // a stream cut mid-way
  {
    std::ofstream n(noise, std::ios::binary);
    for (int i = 0; i < 20000; ++i) n.put(static_cast<char>((i * 7919) ^ (i >> 3)));
  }
  for (const std::string& p : {cut, cut_ts, noise}) {
    SCOPED_TRACE(p);
    Opened o;
    open(o, p, false, true);
    if (!o.d) {
      EXPECT_FALSE(o.error.empty());
      continue;
    }
    int pictures = 0;
    for (int i = 0; i < 5000; ++i) {
      int r = media::shim_decoder_read_packet(o.d);
      if (r == -1 || r < -1) break;
      media::shim_decoder_send_packet(o.d, r);
      media::ShimPicture pic;
      double t;
      while (media::shim_decoder_receive_video(o.d, &pic, &t) > 0) ++pictures;
    }
    if (p == cut_ts) { EXPECT_GT(pictures, 0); }
  }
}

TEST(FfmpegDecoder, SoundComesOutAsStereoAt48kJoinedAcrossChunks) {
  // A 1 kHz mono tone at 44100 Hz, fed in chunks of odd lengths, must be one continuous 1 kHz tone at
  // 48000 Hz in both channels: no step where one chunk ends and the next begins.
  media::Resampler rs;
  std::vector<float> out;
  int fed = 0;
  for (int n : {1024, 333, 1, 2047, 512, 1000}) {
    std::vector<float> mono(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) mono[i] = static_cast<float>(std::sin(2 * M_PI * 1000.0 * (fed + i) / 44100.0));
    fed += n;
    std::vector<float> chunk(static_cast<size_t>(2 * media::resample_capacity(44100, n)));
    int m = 0;
    media::resample_chunk(rs, 44100, mono.data(), mono.data(), n, chunk.data(), &m);
    ASSERT_LE(m, media::resample_capacity(44100, n));
    out.insert(out.end(), chunk.begin(), chunk.begin() + 2 * m);
  }
  size_t frames = out.size() / 2;
  EXPECT_NEAR(static_cast<double>(frames), fed * 48000.0 / 44100.0, 3.0);
  for (size_t i = 0; i < frames; ++i) {
    ASSERT_EQ(out[2 * i], out[2 * i + 1]);
    // Frame i of the output sits at i x 44100 / 48000 input frames.
    double expect = std::sin(2 * M_PI * 1000.0 * (i * 44100.0 / 48000.0) / 44100.0);
    ASSERT_NEAR(out[2 * i], expect, 0.01) << "frame " << i;
  }
  // At 48000 Hz the frames pass as they are.
  media::Resampler same;
  float l[3] = {0.1f, 0.2f, 0.3f}, r[3] = {-0.1f, -0.2f, -0.3f}, o[2 * 5];
  int m = 0;
  media::resample_chunk(same, 48000, l, r, 3, o, &m);
  ASSERT_EQ(m, 3);
  EXPECT_EQ(o[4], 0.3f);
  EXPECT_EQ(o[5], -0.3f);
}

TEST(FfmpegDecoder, FileSoundDecodesThroughTheLayer) {
  TempFolder tmp("sound");
  // Whole samples of one mono channel (read sample by sample) and planar float stereo whose right
  // channel is silent (read where it lies): each comes out as a second of 48 kHz stereo, its channels
  // where they were.
  struct Case {
    const char *name, *codec, *layout;
    bool mono;
    long slack;  // frames the codec adds (AAC's priming and last frame) or leaves out
  };
  const Case cases[] = {
      {"mono.mkv", "pcm_s16le", "sin(2*PI*500*t)", true, 600},
      {"stereo.mkv", "aac", "sin(2*PI*500*t)|0", false, 3 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string f = tmp.str(c.name);
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=25", "-f", "lavfi", "-i",
                           std::string("aevalsrc=exprs='") + c.layout + "':s=44100", "-t", "1", "-c:v", "libx264",
                           "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", c.codec, f}));
    Opened o;
    open(o, f, false, true);
    ASSERT_NE(o.d, nullptr) << o.error;
    ASSERT_TRUE(media::shim_decoder_has_audio(o.d));
    long frames = 0;
    double left = 0, right = 0, apart = 0;
    for (;;) {
      int r = media::shim_decoder_read_packet(o.d);
      if (r != 1 && r != 2) break;
      if (r != 2) continue;
      media::shim_decoder_send_packet(o.d, 2);
      const float* s;
      int n;
      double t;
      while (media::shim_decoder_receive_audio(o.d, &s, &n, &t) == 1) {
        frames += n;
        for (int i = 0; i < n; ++i) {
          left += s[2 * i] * s[2 * i], right += s[2 * i + 1] * s[2 * i + 1];
          apart += std::fabs(s[2 * i] - s[2 * i + 1]);
        }
      }
    }
    EXPECT_NEAR(frames, 48000, c.slack);
    EXPECT_GT(left, 1000.0);  // a full-scale sine: about half a unit of energy a frame
    if (c.mono) {
      EXPECT_EQ(apart, 0.0);
    } else {
      EXPECT_LT(right, left * 1e-3);
    }
  }
}

}  // namespace
