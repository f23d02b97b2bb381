// The rules a source's readers follow, each on its own: the frame queue, the clocks, the choice of
// reader, the ffmpeg command line and the reading of ffmpeg's log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/sections.h"
#include "sources/engine_decoder.h"
#include "sources/ffmpeg_child.h"
#include "sources/manager.h"

namespace {

using namespace engine::sources;
using namespace std::chrono;
using engine::SourceParams;

sys::Instant t0() { return sys::Instant{} + hours(1); }

QueuedFrame frame(int due_ms, uint8_t fill, size_t n = 6) {
  return QueuedFrame{t0() + milliseconds(due_ms), 2, 2, std::vector<uint8_t>(n, fill)};
}

TEST(FrameQueue, AdvanceShowsTheNewestDuePictureAndRecyclesTheRest) {
  FrameQueue q;
  SourcePicture pic;
  pic.bytes = std::vector<uint8_t>(6, 9);  // an earlier picture
  for (int i = 0; i < 3; ++i) q.frames.push_back(frame(10 * i, static_cast<uint8_t>(i + 1)));
  q.frames.push_back(frame(100, 7));
  q.advance(pic, t0() + milliseconds(50));
  EXPECT_EQ(pic.count, 3u);
  EXPECT_EQ(pic.bytes, std::vector<uint8_t>(6, 3));
  EXPECT_EQ(q.frames.size(), 1u);
  EXPECT_EQ(q.spare.size(), 3u);  // two skipped pictures and the one replaced

  // Nothing due and nothing dropped: the picture is left alone.
  q.advance(pic, t0() + milliseconds(60));
  EXPECT_EQ(pic.count, 3u);

  // A first picture replaces an empty buffer, which is not kept.
  FrameQueue q2;
  SourcePicture empty;
  q2.frames.push_back(frame(0, 5));
  q2.advance(empty, t0());
  EXPECT_EQ(empty.count, 1u);
  EXPECT_TRUE(q2.spare.empty());
}

// A picture's bytes that a layer draws from where they lie (it holds their lease) are not filled with a
// later picture while it does, and outlive the queue and the picture they came from.
TEST(FrameQueue, BytesALayerHoldsAreNotFilledAgainAndOutliveTheirSource) {
  auto q = std::make_unique<FrameQueue>();
  auto pic = std::make_unique<SourcePicture>();
  auto leased = [&](int due_ms, uint8_t fill) {
    SpareBytes b = q->take_spare(6);
    std::fill(b.bytes.begin(), b.bytes.end(), fill);
    return QueuedFrame{t0() + milliseconds(due_ms), 2, 2, std::move(b.bytes), std::move(b.lease)};
  };
  q->frames.push_back(leased(0, 1));
  q->advance(*pic, t0());
  // The layer that takes the picture draws from its bytes, holding their lease.
  std::shared_ptr<const void> layer = engine::layer_picture(*pic).keep;
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer, pic->lease);
  const uint8_t* drawn = pic->bytes.data();
  q->frames.push_back(leased(10, 2));
  q->advance(*pic, t0() + milliseconds(10));
  ASSERT_EQ(q->spare.size(), 1u);
  EXPECT_FALSE(q->spare[0].free());
  // Held, the first picture's bytes stay as they are; the next picture gets other bytes.
  SpareBytes other = q->take_spare(6);
  EXPECT_NE(other.bytes.data(), drawn);
  EXPECT_EQ(q->spare.size(), 1u);
  EXPECT_EQ(drawn[0], 1);
  // Let go, they are the next to be filled.
  layer.reset();
  EXPECT_EQ(q->take_spare(6).bytes.data(), drawn);

  // Bytes still held when the queue and the picture go are freed with the last hold.
  layer = pic->lease;
  drawn = pic->bytes.data();
  q->frames.push_back(leased(20, 3));
  q.reset();
  pic.reset();
  const auto& parked = static_cast<const BytesLease*>(layer.get())->parked;
  EXPECT_EQ(parked.data(), drawn);
  EXPECT_EQ(parked, std::vector<uint8_t>(6, 2));
}

TEST(FrameQueue, DroppedPicturesCountEvenWithNoneDue) {
  FrameQueue q;
  SourcePicture pic;
  q.dropped = 1;
  q.frames.push_back(frame(1000, 1));
  q.advance(pic, t0());
  EXPECT_EQ(pic.count, 1u);
  EXPECT_EQ(q.dropped, 0u);
  EXPECT_TRUE(pic.bytes.empty());
}

TEST(FrameClock, LearnsTheIntervalQuicklyThenSlowlyAndJumpsOnAStall) {
  FrameClock c;
  double q = 0;
  c.arrive(q);
  for (int i = 0; i < 29; ++i) c.arrive(q += 0.02);
  EXPECT_NEAR(c.k, 0.02, 0.0005);  // the first 30 pictures move K most of the way
  FrameClock slow;
  q = 0;
  slow.arrive(q);
  for (int i = 0; i < 29; ++i) slow.arrive(q += 1.0 / 30);
  for (int i = 0; i < 10; ++i) slow.arrive(q += 0.02);
  EXPECT_GT(slow.k, 0.028);  // later the estimate moves by 2 % a picture
  EXPECT_LT(slow.k, 1.0 / 30);

  double before = c.m;
  double due = c.arrive(q = c.l + 0.2);
  EXPECT_DOUBLE_EQ(c.m, q);  // |R| above 3 K: the phase jumps to the late arrival
  EXPECT_GT(c.m, before);
  EXPECT_DOUBLE_EQ(due, c.k + c.m);
}

TEST(SourceSound, ChunksKeepPartialFramesAndTheRingKeepsTwoSeconds) {
  SourceSound s;
  std::vector<float> f(144000 * 2, 0.5f);
  s.append(f.data(), 144000);
  EXPECT_EQ(s.total_frames, 144000u);
  EXPECT_EQ(s.samples.size(), kSoundKeepFloats);
}

TEST(SourceSound, FrameAtAndInstantOfFollowTheMarks) {
  SourceSound s;
  EXPECT_FALSE(s.frame_at(t0()));
  std::vector<float> f(48000 * 2, 0.f);
  s.append(f.data(), 48000);
  s.clock_start = t0();
  s.marks.push_back({0, 0.0, 0});
  s.marks.push_back({24000, 0.5, 0});
  // No offsets yet: the oldest buffered frame.
  EXPECT_EQ(s.frame_at(t0() + seconds(5)), 0u);
  s.offsets[0] = 0.0;
  EXPECT_EQ(s.frame_at(t0() + milliseconds(250)), 12000u);
  EXPECT_EQ(s.frame_at(t0() + milliseconds(750)), 36000u);
  EXPECT_EQ(s.frame_at(t0() + seconds(10)), 48000u);  // never beyond what arrived
  EXPECT_EQ(s.frame_at(t0() - seconds(1)), 0u);       // before the first mark: its position
  auto at = s.instant_of(36000);
  ASSERT_TRUE(at);
  EXPECT_EQ(duration_cast<milliseconds>(*at - t0()).count(), 750);
  SourceSound later;
  later.clock_start = t0();
  later.marks.push_back({100, 0.0, 0});
  later.offsets[0] = 0;
  EXPECT_FALSE(later.instant_of(50));  // before the first mark
  later.offsets.clear();
  EXPECT_FALSE(later.instant_of(150));
}

SourceParams params(std::vector<std::string> input, bool alpha = false, bool audio_only = false) {
  SourceParams p;
  p.id = "x";
  p.ffmpeg = "ffmpeg";
  p.input = std::move(input);
  p.max_width = 1280;
  p.max_height = 720;
  p.alpha = alpha;
  p.audio_only = audio_only;
  return p;
}

TEST(ReaderChoice, FileAndLiveRequests) {
  auto dir = std::filesystem::temp_directory_path() / ("tv-src-rules-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string file = (dir / "clip.mp4").string();
  std::ofstream(file) << "x";
  ReaderEnv env;
  struct Case {
    std::vector<std::string> input;
    bool inside;  // the decoder inside the engine reads it
    double speed, start;
    bool loop;
  };
  const Case cases[] = {
      {{"-re", "-itsscale", "4", "-i", file}, true, 0.25, 0, false},
      {{"-re", "-itsscale", "0.5", "-i", file}, true, 1.0, 0, false},
      {{"-re", "-itsscale", "100", "-i", file}, true, 0.05, 0, false},
      {{"-re", "-itsscale", "0", "-i", file}, true, 1.0, 0, false},
      {{"-re", "-itsscale", "abc", "-ss", "12.5", "-i", file}, true, 1.0, 12.5, false},
      {{"-re", "-stream_loop", "-1", "-i", "file:" + file}, true, 1.0, 0, true},
      {{"-re", "-i", file, "-stream_loop"}, true, 1.0, 0, false},
      {{"-re", "-i", (dir / "missing.mp4").string()}, false, 0, 0, false},
      {{"-re", "-i", dir.string()}, false, 0, 0, false},
      {{"-f", "v4l2", "-i"}, false, 0, 0, false},
  };
  for (const auto& c : cases) {
    auto r = plan_engine_decode(params(c.input), env);
    ASSERT_EQ(r.has_value(), c.inside) << c.input[1];
    if (!r) continue;
    EXPECT_DOUBLE_EQ(r->speed, c.speed) << c.input[2];
    EXPECT_DOUBLE_EQ(r->start, c.start);
    EXPECT_EQ(r->loop, c.loop);
    EXPECT_FALSE(r->live);
  }
  EXPECT_FALSE(plan_engine_decode(params({"-re", "-i", file}, true), env));
  EXPECT_FALSE(plan_engine_decode(params({"-re", "-i", file}, false, true), env));
  env.engine_decode = "0";
  EXPECT_FALSE(plan_engine_decode(params({"-re", "-i", file}), env));
  env.engine_decode = "00";
  EXPECT_TRUE(plan_engine_decode(params({"-re", "-i", file}), env));

  auto live = plan_engine_decode(
      params({"-thread_queue_size", "512", "-f", "dshow", "-rtbufsize", "100M", "lone", "-video_size", "1280x720",
              "-i", "video=cam", "-x", "y"}),
      env);
  ASSERT_TRUE(live);
  EXPECT_TRUE(live->live);
  EXPECT_EQ(live->format, "dshow");
  EXPECT_EQ(live->input, "video=cam");
  std::vector<std::pair<std::string, std::string>> want{{"rtbufsize", "100M"}, {"video_size", "1280x720"}};
  EXPECT_EQ(live->options, want);
  env.live_decode = "0";
  EXPECT_FALSE(plan_engine_decode(params({"-i", "rtsp://cam"}), env));
  std::filesystem::remove_all(dir);
}

TEST(FfmpegArgs, PictureSoundAndHwaccelForms) {
  auto p = params({"-hwaccel", "auto", "-re", "-hwaccel", "d3d11va", "-i", "file:/a.mp4"});
  auto v = ffmpeg_args(p, true, "unix:/run/s");
  std::vector<std::string> want{"-hide_banner", "-loglevel", "info", "-nostdin", "-re", "-hwaccel", "d3d11va", "-i",
                                "file:/a.mp4", "-map", "0:v:0", "-an", "-vf",
                                "scale=w='min(1280,iw)':h='min(720,ih)':force_original_aspect_ratio=decrease:"
                                "force_divisible_by=2:out_color_matrix=bt709:out_range=tv,format=nv12,showinfo=checksum=0",
                                "-fps_mode", "passthrough",
                                "-f", "rawvideo", "pipe:1", "-map", "0:a:0", "-vn", "-af", "aresample=async=1000:min_hard_comp=0.01:first_pts=0",
                                "-f", "f32le", "-ar", "48000",
                                "-ac", "2", "-flush_packets", "1", "unix:/run/s"};
  EXPECT_EQ(v, want);
  EXPECT_EQ(ffmpeg_args(p, false, "")[4], "-hwaccel");  // kept when decoding on the GPU was not tried
  // Only a file read at its own pace with its sound has its pictures' times told.
  EXPECT_TRUE(timed_pictures(p, true));
  EXPECT_FALSE(timed_pictures(p, false));
  EXPECT_FALSE(timed_pictures(params({"-i", "srt://x"}), true));
  const auto untimed = ffmpeg_args(p, false, "");
  EXPECT_EQ(std::count(untimed.begin(), untimed.end(), "-fps_mode"), 0);
  auto last = ffmpeg_args(params({"-i", "x", "-hwaccel"}), true, "");
  EXPECT_EQ(std::count(last.begin(), last.end(), "-hwaccel"), 0);

  auto a = params({"-i", "x"}, true);
  EXPECT_EQ(ffmpeg_args(a, false, "")[10],
            "scale=w='min(1280,iw)':h='min(720,ih)':force_original_aspect_ratio=decrease:force_divisible_by=2,format=rgba");

  auto w = params({"-i", "song.mp3"}, false, true);
  w.max_width = 100;
  w.max_height = 4000;
  auto wv = ffmpeg_args(w, false, "");
  std::vector<std::string> tail{"-filter_complex",
                                "[0:a:0]showwaves=s=320x720:mode=cline:rate=30:colors=0x14b8a6,format=nv12[wave]",
                                "-map", "[wave]", "-an", "-f", "rawvideo", "pipe:1"};
  EXPECT_EQ(std::vector<std::string>(wv.begin() + 6, wv.end()), tail);
  // With its sound sent, the waveform is drawn from the sound as sent; read at its own pace, it is timed.
  w.input = {"-re", "-i", "song.mp3"};
  auto ws = ffmpeg_args(w, false, "unix:/run/s");
  EXPECT_EQ(ws[8],
            "[0:a:0]aresample=async=1000:min_hard_comp=0.01:first_pts=0,showwaves=s=320x720:mode=cline:rate=30:"
            "colors=0x14b8a6,format=nv12,showinfo=checksum=0[wave]");
  EXPECT_EQ(std::count(ws.begin(), ws.end(), "passthrough"), 1);
}

TEST(TimedPictures, TheLogTellsEachPicturesTimeAndTheClockKeepsToTheFilesTimeline) {
  EXPECT_EQ(picture_time("[Parsed_showinfo_2 @ 0x55b2803bdf80] n:  91 pts:  46530 pts_time:3.0293  pos: 324 fmt:rgba"),
            3.0293);
  EXPECT_FALSE(picture_time("[Parsed_showinfo_2 @ 0x55b2803bdf80] config in time_base: 1/15360, frame_rate: 30/1"));
  EXPECT_FALSE(picture_time("[Parsed_showinfo_2 @ 0x55b2] color_range:pc color_space:gbr"));
  EXPECT_FALSE(picture_time("frame=   10 fps=0.0 q=-0.0 size=N/A time=00:00:00.33 pts_time:1"));
  EXPECT_FALSE(picture_time("[Parsed_showinfo_2 @ 0x5] n: 1 pts: 5 pts_time:nan"));

  // Pictures a thirtieth apart that come 40 ms after their time, one of them 18 ms late, and the first
  // after a gap of 29 ms in the timeline (where ffmpeg goes round a looping file) handed on before it.
  TimedClock c;
  double t = 0, q = 0.04;
  EXPECT_DOUBLE_EQ(c.arrive(q, t), 0.04);
  for (int i = 1; i < 40; ++i) c.arrive(q + i / 30.0 + (i == 20 ? 0.018 : 0), t + i / 30.0);
  EXPECT_NEAR(c.origin, 0.04, 0.001) << "one late picture moved the origin";
  const double gap = 0.029;
  EXPECT_NEAR(c.arrive(q + 40 / 30.0, t + 40 / 30.0 + gap), 0.04, 0.001) << "the picture handed on early moved it";
  for (int i = 41; i < 80; ++i) c.arrive(q + i / 30.0 + gap, t + i / 30.0 + gap);
  EXPECT_NEAR(c.origin, 0.04, 0.001) << "the gap in the timeline moved the origin";
  // Pictures that come later for good (a machine that fell behind) move it after three.
  for (int i = 80; i < 82; ++i) c.arrive(q + i / 30.0 + gap + 0.05, t + i / 30.0 + gap);
  EXPECT_NEAR(c.origin, 0.04, 0.001);
  EXPECT_NEAR(c.arrive(q + 82 / 30.0 + gap + 0.05, t + 82 / 30.0 + gap), 0.09, 0.001);
}

TEST(LogScan, AnEndlessProgressLineKeepsItsLastRedraw) {
  auto redraws = [](int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "frame=" + std::to_string(i) + " speed=1x  \r";
    return s;
  };
  struct Case {
    std::string pending, kept;
  };
  const Case cases[] = {
      {redraws(1, 9), redraws(1, 9)},                              // short enough: all of it
      {redraws(1, 9) + "Error at", "\r" + redraws(9, 9) + "Error at"},  // the line that ends it begun
      {redraws(1, 9), "\r" + redraws(9, 9)},                       // a read ending just after a redraw
      {redraws(1, 9) + "frame=1", "\r" + redraws(9, 9) + "frame=1"},    // one ending inside the next
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string p = cases[i].pending;
    keep_last_redraw(p, i == 0 ? 4096 : 40);
    EXPECT_EQ(p, cases[i].kept) << i;
  }
  std::string endless(100, 'x');  // no redraw at all: the newest bytes
  keep_last_redraw(endless, 40);
  EXPECT_EQ(endless, std::string(40, 'x'));
}

TEST(LogScan, DurationSizeForwardingAndSummary) {
  LogScan s;
  scan_log_line(s, "Duration: N/A, bitrate: N/A");
  EXPECT_EQ(s.duration, 0);
  scan_log_line(s, "Duration: 00:01:30.50, start: 0.000000, bitrate: 1 kb/s");
  EXPECT_DOUBLE_EQ(s.duration, 90.5);
  scan_log_line(s, "Duration: 00:00:10.00, start: 0.000000");
  EXPECT_DOUBLE_EQ(s.duration, 90.5);

  // The input's own raw-video line is not the size of the pictures we read.
  auto in = scan_log_line(s, "Stream #0:0: Video: rawvideo (RGBA / 0x41424752), rgba, 1920x1080, 25 fps");
  EXPECT_FALSE(in.info);
  scan_log_line(s, "Output #0, rawvideo, to 'pipe:1':");
  auto none = scan_log_line(s, "Stream #0:0: Video: rawvideo (NV12 / 0x3231564E), nv12(tv, bt709), q=2-31");
  EXPECT_FALSE(none.info);
  auto out = scan_log_line(
      s, "Stream #0:0: Video: rawvideo (NV12 / 0x3231564E), nv12(tv, bt709, progressive), 1280x720 [SAR 1:1], 25 fps");
  ASSERT_TRUE(out.info);
  EXPECT_EQ(out.info->width, 1280u);
  EXPECT_EQ(out.info->height, 720u);
  EXPECT_DOUBLE_EQ(out.info->duration, 90.5);
  EXPECT_FALSE(scan_log_line(s, "Stream #1:0: Video: rawvideo, +640x+360").info);  // the first one wins
  EXPECT_TRUE(scan_log_line(s, "[h264 @ 0x1] Error while decoding").forward);
  EXPECT_TRUE(scan_log_line(s, "Warning: something").forward);
  EXPECT_FALSE(scan_log_line(s, "frame=  10 fps=0.0 q=-0.0\rframe=  20").forward);

  LogScan f;
  EXPECT_EQ(log_summary(f), "source failed to open: ");
  for (int i = 0; i < 10; ++i) scan_log_line(f, "line " + std::to_string(i));
  EXPECT_EQ(log_summary(f), "source failed to open: line 2 | line 3 | line 4 | line 5 | line 6 | line 7 | line 8 | line 9");
}

}  // namespace
