// Outputs at the module level, with the program feed driven by the test as the switcher will drive it,
// and the real ffmpeg writing the files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "compositor/compositor.h"
#include "output/direct_route.h"
#include "output/output.h"
#include "output/pipes.h"
#include "output/route.h"
#include "sources/manager.h"
#include "output_fixture.h"
#include "sys/lines.h"

using namespace std::chrono;
using engine::output::ProgramFeed;
using json = nlohmann::json;

namespace {

// A section, a feed and the event channel an output needs, with the events read back as JSON.
class OutputRig {
 public:
  OutputRig(uint32_t w, uint32_t h, const char* tag) : tmp(tag), dir(tmp.str()) {
    sys::ignoreSigpipe();
    params.width = w;
    params.height = h;
    params.base_name = std::string("tvn-o-") + tag + "-" + std::to_string(getpid());
    auto s = sys::createSection(params.base_name, engine::engine_section_bytes(params));
    if (!s) throw std::runtime_error(s.error);
    section = *s;
    feed = std::make_shared<ProgramFeed>();
    feed->width = w;
    feed->height = h;
    auto [tx, r] = sys::makeChannel<engine::Event>();
    compositor = std::make_shared<compositor::CompositorSlot>();
    ctx = engine::output::Context{section, params, feed, tx, compositor, nullptr, 0.1};
    rx = std::move(r);
  }
  engine::StartParams start(const std::string& id) {
    engine::StartParams p;
    p.id = id;
    p.ffmpeg = "ffmpeg";
    p.fps_num = 30;
    p.fps_den = 1;
    return p;
  }
  // Every event so far, and those that come within `wait`.
  std::vector<json> events(milliseconds wait = milliseconds(0)) {
    auto end = steady_clock::now() + wait;
    for (;;) {
      auto e = rx.recvFor(milliseconds(20));
      if (e) got.push_back(json::parse(e->line));
      else if (steady_clock::now() >= end) break;
    }
    return got;
  }
  static std::vector<json> of(const std::vector<json>& all, const std::string& kind) {
    std::vector<json> out;
    for (const auto& e : all)
      if (e["event"] == kind) out.push_back(e);
    return out;
  }
  // The one event of `kind` among `all`; null when there is none, or more than one.
  static json one(const std::vector<json>& all, const std::string& kind) {
    auto found = of(all, kind);
    return found.size() == 1 ? found[0] : json();
  }
  systest::TempFolder tmp;  // the test's files, gone with the rig
  const std::string dir;
  engine::EngineParams params;
  std::shared_ptr<sys::Section> section;
  std::shared_ptr<ProgramFeed> feed;
  std::shared_ptr<compositor::CompositorSlot> compositor;  // empty until compose() makes one
  void compose() { compositor::compositor_thread(params.width, params.height, compositor, nullptr); }
  engine::output::Context ctx;
  sys::Receiver<engine::Event> rx;
  std::vector<json> got;
};

// The switcher's part: a moving test pattern composed at 30 fps, handed over only while someone listens.
class PatternProducer {
 public:
  explicit PatternProducer(std::shared_ptr<ProgramFeed> f) : feed_(std::move(f)) {
    th_ = std::thread([this] {
      std::vector<uint8_t> bgra(static_cast<size_t>(feed_->width) * feed_->height * 4), scratch;
      auto start = steady_clock::now();
      for (uint64_t n = 0; !stop_; ++n) {
        std::this_thread::sleep_until(start + nanoseconds(n * 1000000000ull / 30));
        if (!engine::output::wants_program(*feed_)) continue;
        for (size_t i = 0; i < bgra.size(); i += 4) {
          size_t x = (i / 4) % feed_->width;
          bgra[i] = static_cast<uint8_t>(x + n * 8);
          bgra[i + 1] = static_cast<uint8_t>(n * 3);
          bgra[i + 2] = 200;
          bgra[i + 3] = 255;
        }
        engine::output::publish_rgba(feed_->program, bgra.data(), feed_->width, feed_->height, feed_->width * 4,
                                     engine::output::PixelOrder::Bgra, n * 1000000000ull / 30, scratch);
      }
    });
  }
  ~PatternProducer() {
    stop_ = true;
    th_.join();
  }

 private:
  std::shared_ptr<ProgramFeed> feed_;
  std::atomic<bool> stop_{false};
  std::thread th_;
};

std::string script(const std::string& dir, const std::string& body) {
  std::string path = dir + "/fake-ffmpeg";
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0700);
  return path;
}

}  // namespace

TEST(Output, RecordsFiveSecondsOfTheProgramFeedWithSound) {
  OutputRig rig(320, 240, "rec");
  std::string file = rig.dir + "/program.mp4";
  rig.compose();
  PatternProducer producer(rig.feed);
  outtest::SectionWriter sound(rig.section, rig.params, 30);
  auto p = rig.start("rec1");
  p.source = "@program";
  p.encode = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"};
  p.output = {"-f", "mp4", file};
  auto t0 = steady_clock::now();
  auto o = engine::output::start_output(p, rig.ctx);
  ASSERT_TRUE(o) << o.error;
  EXPECT_EQ(rig.feed->program_consumers.load(), 1u);
  std::this_thread::sleep_until(t0 + milliseconds(4950));
  (*o)->stop(10);
  EXPECT_EQ(rig.feed->program_consumers.load(), 0u);

  auto ev = rig.events();
  auto started = OutputRig::of(ev, "started");
  ASSERT_EQ(started.size(), 1u);
  // Converted to NV12 by the compositor already: ffmpeg gets no conversion filter.
  EXPECT_EQ(started[0]["args"].dump().find("\"-vf\""), std::string::npos) << started[0]["args"];
  auto stats = OutputRig::of(ev, "stats");
  ASSERT_GE(stats.size(), 2u);
  // The last report, about four seconds in: an encoder slow to take its first frame (a loaded machine)
  // holds the first report back to a frame or two, and the frames owed are written right after it.
  EXPECT_GE(stats.back()["frames"].get<int>(), 55) << stats.front() << " " << stats.back();
  EXPECT_GE(stats.back()["fresh"].get<int>(), 15) << stats.back();  // producer and reader beat at the same rate
  EXPECT_EQ(OutputRig::one(ev, "ended")["code"], 0);
  EXPECT_EQ(ev.back()["event"], "ended");
  bool linedUp = false;
  for (const auto& e : OutputRig::of(ev, "log"))
    if (e["line"].get<std::string>().rfind("engine audio: lined up with the picture (", 0) == 0) linedUp = true;
  EXPECT_TRUE(linedUp);

  auto pr = outtest::probe(file);
  std::printf("recording: %ld frames at %s, sound %.3f s\n", pr.frames, pr.rate.c_str(), pr.audio_s);
  EXPECT_EQ(pr.rate, "30/1");
  EXPECT_GE(pr.frames, 145);  // 150 unless the machine delays the stop
  EXPECT_LE(pr.frames, 155);
  EXPECT_NEAR(pr.audio_s, pr.frames / 30.0, 0.3);
}

TEST(Output, DelayedPicturesAndBlackBeforeTheFirst) {
  OutputRig rig(64, 48, "delay");
  rig.compose();
  std::vector<uint8_t> pic;
  engine::output::nv12_black(64, 48, pic);
  std::fill(pic.begin(), pic.begin() + 64 * 48, 50);
  engine::output::publish_nv12(rig.feed->program, pic, 0);

  auto run = [&](const std::string& id, std::optional<std::string> source, uint32_t delayMs, bool later) {
    auto p = rig.start(id);
    p.source = std::move(source);
    p.video_delay_ms = delayMs;
    p.no_audio = true;
    // At a constant rate: a slot an ffmpeg behind the show was given no picture of its own for is the
    // picture before it again, so a frame's place in the file is its slot.
    p.encode = {"-c:v", "rawvideo", "-pix_fmt", "nv12", "-fps_mode", "cfr", "-r", "30"};
    const std::string path = rig.dir + "/" + id + ".nv12";
    // Each frame reaches the file as it is written, so the test can wait for pictures rather than for
    // time, which a loaded machine stretches.
    p.output = {"-flush_packets", "1", "-f", "rawvideo", path};
    auto o = engine::output::start_output(p, rig.ctx);
    EXPECT_TRUE(o) << o.error;
    auto framesWritten = [&] {
      std::error_code ec;
      auto n = std::filesystem::file_size(path, ec);
      return ec ? 0 : n / (64 * 48 * 3 / 2);
    };
    auto waitFrames = [&](uintmax_t n) {
      for (auto end = steady_clock::now() + std::chrono::seconds(30); framesWritten() < n && steady_clock::now() < end;)
        std::this_thread::sleep_for(milliseconds(10));
    };
    waitFrames(14);
    const uintmax_t before = framesWritten();
    if (later) {
      std::vector<uint8_t> next;
      engine::output::nv12_black(64, 48, next);
      std::fill(next.begin(), next.begin() + 64 * 48, 100);
      engine::output::publish_nv12(rig.feed->program, next, 1);
    }
    // The file trails the ticks by what the encoder still holds, which a loaded machine makes many frames:
    // the new picture is waited for as the file shows it, not for a count of frames after its publishing.
    auto lastLuma = [&] {
      const uintmax_t n = framesWritten();
      std::ifstream f(path, std::ios::binary);
      if (n == 0 || !f.seekg(static_cast<std::streamoff>((n - 1) * (64 * 48 * 3 / 2)))) return -1;
      return f.get();
    };
    waitFrames(before + 10);
    for (auto end = steady_clock::now() + std::chrono::seconds(30); later && lastLuma() != 100 && steady_clock::now() < end;)
      std::this_thread::sleep_for(milliseconds(10));
    (*o)->stop(10);
    std::ifstream f(rig.dir + "/" + id + ".nv12", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
    std::vector<int> luma;
    for (size_t at = 0; at + 64 * 48 * 3 / 2 <= bytes.size(); at += 64 * 48 * 3 / 2) luma.push_back(bytes[at]);
    return std::make_tuple(luma, bytes, before);
  };

  // 100 ms at 30 fps is three frames: the first picture goes out four times before the queue moves.
  auto [delayed, bytes, before] = run("d", "@program", 100, true);
  ASSERT_GE(delayed.size(), 12u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(delayed[i], 50) << i;
  EXPECT_EQ(delayed.back(), 100);
  size_t firstNew = std::find(delayed.begin(), delayed.end(), 100) - delayed.begin();
  EXPECT_GE(firstNew, before + 3);  // three frames of delay after the picture was published

  // A tap that never had a picture gives NV12 black.
  auto [black, raw, unused] = run("c", "@clean", 0, false);
  ASSERT_GE(black.size(), 10u);
  EXPECT_EQ(raw[0], 16);
  EXPECT_EQ(raw[64 * 48], 128);
  EXPECT_EQ(raw.back(), 128);
  EXPECT_EQ(rig.feed->clean_consumers.load(), 0u);
}

TEST(Output, FfmpegThatWillNotFinishIsKilledAndEndsWithCodeOne) {
  OutputRig rig(64, 48, "kill");
  auto p = rig.start("k");
  p.ffmpeg = script(rig.dir, "exec sleep 30");
  auto o = engine::output::start_output(p, rig.ctx);
  ASSERT_TRUE(o) << o.error;
  auto t = steady_clock::now();
  (*o)->stop(0.5);
  EXPECT_LT(steady_clock::now() - t, seconds(5));
  EXPECT_EQ(OutputRig::one(rig.events(), "ended")["code"], 1);
}

TEST(Output, AWriterHeldBackAtTheStopStillGivesTheFramesItOwes) {
  // An encoder that reads nothing for three seconds (a busy machine, an ffmpeg slow to start) holds the
  // pictures back. Stopped at two seconds, the file still gets two seconds of picture, every slot's own:
  // with less, its picture would end before its sound.
  OutputRig rig(320, 240, "owed");
  const std::string file = rig.dir + "/owed.mkv";
  outtest::SectionWriter writer(rig.section, rig.params, 30);
  auto p = rig.start("w");
  p.gpu = false;
  p.no_audio = true;
  p.ffmpeg = script(rig.dir, "sleep 3; exec ffmpeg \"$@\"");
  p.encode = {"-c:v", "libx264", "-preset", "ultrafast"};
  p.output = {"-f", "matroska", file};
  auto t0 = steady_clock::now();
  auto o = engine::output::start_output(p, rig.ctx);
  ASSERT_TRUE(o) << o.error;
  // The frames owed are counted from the writer's own start, which follows the encoder's spawn: on a busy
  // machine that is a tenth of a second or more after t0. The writer's thread may start a frame or two
  // after the start returns.
  const double started = duration<double>(steady_clock::now() - t0).count();
  std::this_thread::sleep_until(t0 + milliseconds(2000));
  const double stoppedAt = duration<double>(steady_clock::now() - t0).count();
  (*o)->stop(10);
  EXPECT_EQ(OutputRig::one(rig.events(), "ended")["code"], 0);
  const auto pr = outtest::probe(file);
  const double shown = stoppedAt - started;
  EXPECT_GE(pr.frames, long(shown * 30) - 2) << "started at " << started << " s, stopped at " << stoppedAt << " s";
  EXPECT_LE(pr.frames, long(stoppedAt * 30) + 2);
}

TEST(Output, FfmpegGoneBeforeOpeningItsPipesEndsOnItsOwn) {
  OutputRig rig(64, 48, "gone");
  auto p = rig.start("g");
  p.ffmpeg = script(rig.dir, "echo 'broken  \r  twice ' >&2; exit 3");
  p.file = "sink";
  auto o = engine::output::start_output(p, rig.ctx);
  ASSERT_TRUE(o) << o.error;
  auto ev = rig.events(milliseconds(1500));
  EXPECT_EQ(OutputRig::one(ev, "ended")["code"], 3);
  std::vector<std::string> lines;
  for (const auto& e : OutputRig::of(ev, "log")) lines.push_back(e["line"]);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "broken"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "twice"), lines.end());
  auto sink = OutputRig::of(ev, "sink");
  ASSERT_EQ(sink.size(), 1u);
  auto t = steady_clock::now();
  (*o)->stop(10);
  EXPECT_LT(steady_clock::now() - t, seconds(2));
  // Neither pipe is left behind.
  EXPECT_FALSE(std::filesystem::exists(sink[0]["path"].get<std::string>()));
  for (const auto& f : std::filesystem::directory_iterator(*engine::output::runtime_dir()))
    EXPECT_EQ(f.path().filename().string().find("-" + std::to_string(getpid()) + "-g-"), std::string::npos);
}

TEST(Output, FailedStartsGiveEverythingBack) {
  OutputRig rig(64, 48, "fail");
  rig.compose();
  struct Case {
    std::function<void(engine::StartParams&)> edit;
    std::string error;
  };
  std::vector<Case> cases = {
      {[](auto& p) { p.fps_den = 0; }, "bad frame rate"},
      {[](auto& p) { p.fps_num = 0; }, "bad frame rate"},
      {[](auto& p) { p.source = "@portrait"; },
       "portrait output unavailable: it needs GPU encoding (AMD AMF, NVIDIA NVENC or Intel Quick Sync) with "
       "\"Engine mixes on the GPU\""},
      {[](auto& p) {
         p.source = "@portrait";
         p.d3d11_encode = true;
         p.encode = {"-c:v", "mpeg4"};
       },
       "portrait output unavailable: it needs GPU encoding (AMD AMF, NVIDIA NVENC or Intel Quick Sync) with "
       "\"Engine mixes on the GPU\""},
      {[](auto& p) {
         p.source = "@program";
         p.ffmpeg = "/nonexistent/ffmpeg";
       },
       "No such file or directory (os error 2)"},
  };
  for (auto& c : cases) {
    auto p = rig.start("f");
    c.edit(p);
    auto o = engine::output::start_output(p, rig.ctx);
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error, c.error);
    EXPECT_EQ(rig.feed->program_consumers.load(), 0u);
  }
  for (const auto& f : std::filesystem::directory_iterator(*engine::output::runtime_dir()))
    EXPECT_EQ(f.path().filename().string().find("-" + std::to_string(getpid()) + "-f-"), std::string::npos);
}

// The portrait output is the shared encode's: with the software encoder it starts there at the asked
// size (made even), takes the switcher's portrait picture while it runs and gives it back at its stop;
// without a compositor it is refused with the reason.
TEST(Output, PortraitRunsThroughTheSharedEncode) {
  OutputRig bare(64, 48, "pbare");
  auto refused = bare.start("p0");
  refused.source = "@portrait";
  refused.d3d11_encode = true;
  refused.no_audio = true;
  refused.encode = {"-c:v", "libx264"};
  bare.ctx.compositor = nullptr;
  auto none = engine::output::start_output(refused, bare.ctx);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error, "portrait output unavailable: the engine compositor is not Direct3D 11");

  OutputRig rig(64, 48, "portrait");
  rig.compose();
  auto p = rig.start("precord");
  p.source = "@portrait";
  p.d3d11_encode = true;
  p.no_audio = true;
  p.width = 73;
  p.height = 128;
  p.encode = {"-c:v", "libx264", "-b:v", "1000k"};
  p.output = {"-f", "null", "-"};
  auto o = engine::output::start_output(p, rig.ctx);
  ASSERT_TRUE(o) << o.error;
  EXPECT_TRUE((*o)->direct_encode());
  EXPECT_EQ(rig.feed->portrait_consumers.load(), 1u);
  EXPECT_EQ(rig.feed->portrait_width.load(), 72u);
  EXPECT_EQ(rig.feed->portrait_height.load(), 128u);
  (*o)->stop(10);
  o->reset();
  EXPECT_EQ(rig.feed->portrait_consumers.load(), 0u);
  EXPECT_EQ(engine::output::portrait_size(std::nullopt, std::nullopt), (std::pair<uint32_t, uint32_t>{1080, 1920}));
  EXPECT_EQ(engine::output::portrait_size(5, 9999), (std::pair<uint32_t, uint32_t>{16, 4096}));
}

// The portrait route takes each new picture of the mailbox once, at its own size only, black before the
// first; the switcher gets a buffer back to fill; the newest picture stays in the mailbox for the route
// after it, as at its start.
TEST(Output, PortraitRouteTakesEachPictureOnceAndLeavesTheNewest) {
  engine::output::RouteInputs in;
  in.feed = std::make_shared<ProgramFeed>();
  auto& box = in.feed->portrait;
  std::vector<uint8_t> switcher;
  auto publish = [&](uint8_t level, size_t size) {
    switcher.assign(size, level);
    engine::output::publish_nv12(box, switcher, 0);
  };
  auto route = engine::output::from_portrait(in, 4, 2);  // 12 bytes a picture
  auto f = route->next();
  EXPECT_FALSE(f.fresh);
  EXPECT_EQ(*f.bytes, (std::vector<uint8_t>{16, 16, 16, 16, 16, 16, 16, 16, 128, 128, 128, 128}));
  publish(9, 20);  // another size's picture is not this route's
  EXPECT_FALSE(route->next().fresh);
  EXPECT_EQ(route->next().bytes->front(), 16);
  for (uint8_t level : {1, 2, 3}) {
    publish(level, 12);
    f = route->next();
    EXPECT_TRUE(f.fresh);
    EXPECT_EQ(*f.bytes, std::vector<uint8_t>(12, level));
    f = route->next();
    EXPECT_FALSE(f.fresh);
    EXPECT_EQ(*f.bytes, std::vector<uint8_t>(12, level));
  }
  route.reset();
  EXPECT_EQ(box.frame, std::vector<uint8_t>(12, 3));
  route = engine::output::from_portrait(in, 4, 2);
  f = route->next();
  EXPECT_TRUE(f.fresh);
  EXPECT_EQ(*f.bytes, std::vector<uint8_t>(12, 3));
}

TEST(Output, PipesArePrivateAndGoneOnceOpened) {
  auto dir = engine::output::runtime_dir();
  ASSERT_TRUE(dir) << dir.error;
  struct stat st {};
  ASSERT_EQ(lstat(dir->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, getuid());

  auto a = engine::output::create_pipe("audio", "../same id");
  auto b = engine::output::create_pipe("audio", "../same id");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(std::filesystem::path(a->path).parent_path().string(), *dir);
  EXPECT_NE(a->path, b->path);
  ASSERT_EQ(lstat(a->path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(a->path.find("tavonel-audio-" + std::to_string(getpid()) + "-%2E%2E%2Fsame%20id-"), std::string::npos);

  // A reader arrives: the writer connects, the name goes, the bytes flow.
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    int fd = open(a->path.c_str(), O_RDONLY | O_CLOEXEC);
    char c = 0;
    EXPECT_EQ(read(fd, &c, 1), 1);
    EXPECT_EQ(c, 'x');
    close(fd);
  });
  auto w = engine::output::connect_pipe(*a, stop);
  ASSERT_TRUE(w) << w.error;
  EXPECT_FALSE(std::filesystem::exists(a->path));
  EXPECT_EQ(write(*w, "x", 1), 1);
  reader.join();
  close(*w);

  // No reader ever: the stop flag ends the wait quietly and the name goes too.
  std::thread raise([&] {
    std::this_thread::sleep_for(milliseconds(100));
    stop = true;
  });
  auto none = engine::output::connect_pipe(*b, stop);
  raise.join();
  EXPECT_FALSE(none);
  EXPECT_EQ(none.error, "");
  EXPECT_FALSE(std::filesystem::exists(b->path));
}

// Waits (a busy machine may take long) until ffmpeg has written `bytes` bytes to the file.
static void waitForBytes(const std::string& path, size_t bytes) {
  std::error_code ec;
  for (auto end = steady_clock::now() + seconds(30); steady_clock::now() < end;) {
    if (std::filesystem::file_size(path, ec) >= bytes && !ec) return;
    std::this_thread::sleep_for(milliseconds(50));
  }
}

// Once ffmpeg has written ten frames of `frame` bytes to `path`, stops the output and gives the last
// whole frame of the file; empty when fewer than ten came.
static std::vector<uint8_t> lastOfTenFrames(engine::output::Output& o, const std::string& path, size_t frame) {
  waitForBytes(path, frame * 10);
  o.stop(10);
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  if (bytes.size() < frame * 10) return {};
  const auto end = bytes.begin() + std::ptrdiff_t(bytes.size() / frame * frame);
  return std::vector<uint8_t>(end - std::ptrdiff_t(frame), end);
}

TEST(Output, ASourceIsFittedIntoTheFrame) {
  OutputRig rig(320, 240, "fit");
  rig.compose();
  // A portrait source of 90 x 160 held at mid grey: scaled by 1.5 and centred, with bars left and right.
  auto table = std::make_shared<engine::SourceTable>();
  auto pic = std::make_shared<engine::sources::SourcePicture>();
  pic->width = 90;
  pic->height = 160;
  engine::output::nv12_black(90, 160, pic->bytes);
  std::fill(pic->bytes.begin(), pic->bytes.begin() + 90 * 160, 126);
  pic->count = 1;
  engine::SourceEntry entry;
  entry.source.picture = pic;
  entry.layer = 1;
  table->entries.emplace("cam", std::move(entry));
  rig.ctx.sources = table;

  auto p = rig.start("iso");
  p.source = "cam";
  p.no_audio = true;
  p.encode = {"-c:v", "rawvideo"};
  p.output = {"-f", "rawvideo", rig.dir + "/iso.nv12"};
  auto o = engine::output::start_output(p, rig.ctx);
  ASSERT_TRUE(o) << o.error;
  const size_t frame = 320 * 240 * 3 / 2;
  const auto last = lastOfTenFrames(**o, rig.dir + "/iso.nv12", frame);
  ASSERT_EQ(last.size(), frame);
  auto at = [&](int x, int y) { return static_cast<int>(last[y * 320 + x]); };
  // w' = 135 / 320 of the width, left at (1 - w') / 2 = 92.5 pixels.
  EXPECT_NEAR(at(10, 120), 16, 2);
  EXPECT_NEAR(at(90, 120), 16, 2);
  EXPECT_NEAR(at(96, 120), 126, 3);
  EXPECT_NEAR(at(160, 5), 126, 3);
  EXPECT_NEAR(at(223, 120), 126, 3);
  EXPECT_NEAR(at(230, 120), 16, 2);
  EXPECT_NEAR(at(310, 120), 16, 2);
  EXPECT_EQ(OutputRig::one(rig.events(), "ended")["code"], 0);
}

TEST(Output, AFileThatCannotBeWrittenIsToldOnceAndFfmpegEnds) {
  OutputRig rig(64, 48, "nofile");
  std::string path = rig.dir + "/missing/folder/out.ts";
  auto p = rig.start("nf");
  p.no_audio = true;
  p.file = path;
  p.encode = {"-c:v", "libx264", "-preset", "ultrafast"};
  p.output = {"-f", "mpegts", "pipe:1"};
  auto o = engine::output::start_output(p, rig.ctx);
  ASSERT_TRUE(o) << o.error;
  // ffmpeg's next write to its closed output fails and it ends by itself.
  auto deadline = steady_clock::now() + seconds(20);
  while (OutputRig::of(rig.events(milliseconds(100)), "ended").empty() && steady_clock::now() < deadline) {
  }
  (*o)->stop(10);
  auto ev = rig.events();
  int told = 0;
  for (const auto& e : OutputRig::of(ev, "log"))
    if (e["line"].get<std::string>().rfind("file write failed (" + path + "): No such file or directory", 0) == 0) ++told;
  EXPECT_EQ(told, 1);
  auto ended = OutputRig::of(ev, "ended");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_NE(ended[0]["code"], 0);
}

TEST(Output, WithoutTheGpuConversionSectionFramesGoOutAsTheyAre) {
  OutputRig rig(64, 48, "rgba");
  rig.compose();  // there, but not asked for
  outtest::SectionWriter writer(rig.section, rig.params, 30);
  auto p = rig.start("r");
  p.gpu = false;
  p.no_audio = true;
  p.out_pix_fmt = "rgba";
  p.encode = {"-c:v", "rawvideo"};
  p.output = {"-f", "rawvideo", rig.dir + "/r.rgba"};
  auto o = engine::output::start_output(p, rig.ctx);
  ASSERT_TRUE(o) << o.error;
  const auto& args = (*o)->args();
  const auto vf = std::find(args.begin(), args.end(), "-vf");
  ASSERT_NE(vf, args.end());
  EXPECT_EQ(*(vf + 1), "scale=out_color_matrix=bt709:out_range=tv,format=rgba");
  const size_t frame = 64 * 48 * 4;
  const auto last = lastOfTenFrames(**o, rig.dir + "/r.rgba", frame);
  ASSERT_EQ(last.size(), frame);
  int bar = 0;
  for (size_t i = 0; i < frame; i += 4) {
    const uint8_t* q = last.data() + i;
    size_t x = (i / 4) % 64, y = (i / 4) / 64;
    bool isBar = q[0] == 255 && q[1] == 255 && q[2] == 255;
    bar += isBar;
    if (!isBar) {
      ASSERT_EQ(q[0], x) << i;
      ASSERT_EQ(q[1], y) << i;
      ASSERT_EQ(q[2], 128) << i;
    }
    ASSERT_EQ(q[3], 255);
  }
  EXPECT_EQ(bar, 8 * 48);
}

namespace {

// The switcher and the sound of the main program on one clock: Program black with `flash` white pictures
// once a second (from frame 15, 45, ...), and silence with a 10 ms click where each white run begins.
// Each tick's picture reaches the feed `compose` after its tick began, as the switcher's do once it has
// composed them, and carries the tick's time. The sound ring's first frame is the show's sound at
// `soundFrom`, as when the main program begins writing it after the first tick.
class FlashAndClick {
 public:
  FlashAndClick(std::shared_ptr<ProgramFeed> f, std::shared_ptr<sys::Section> s, engine::EngineParams p,
                milliseconds compose = milliseconds(20), int flash = 1, milliseconds soundFrom = milliseconds(0))
      : feed_(std::move(f)), s_(std::move(s)), p_(p), compose_(compose), flash_(flash),
        soundFrom_(static_cast<uint64_t>(soundFrom.count()) * 48) {
    th_ = std::thread([this] { loop(); });
  }
  ~FlashAndClick() {
    stop_ = true;
    th_.join();
  }

 private:
  void loop() {
    const uint32_t W = feed_->width, H = feed_->height;
    std::vector<uint8_t> black(size_t(W) * H * 4, 0), white(size_t(W) * H * 4, 255), scratch;
    for (size_t i = 3; i < black.size(); i += 4) black[i] = 255;
    auto* ring = reinterpret_cast<float*>(s_->data() + engine::engine_audio_ring_offset(p_));
    const auto start = steady_clock::now();
    uint64_t frame = 0, sample = 0;
    while (!stop_) {
      const auto now = steady_clock::now();
      const auto el = static_cast<uint64_t>(duration_cast<microseconds>(now - start).count());
      for (; start + nanoseconds(frame * 1000000000ull / 30) + compose_ <= now; ++frame)
        engine::output::publish_rgba(feed_->program, (frame % 30 >= 15 && frame % 30 < 15u + flash_ ? white : black).data(),
                                     W, H, W * 4, engine::output::PixelOrder::Rgba, frame * 1000000000ull / 30, scratch,
                                     start + nanoseconds(frame * 1000000000ull / 30));
      for (; soundFrom_ + sample < el * 48 / 1000; ++sample) {
        // Frame 15 of each second begins at half a second.
        const uint64_t inSecond = (soundFrom_ + sample) % 48000;
        const float v = inSecond >= 24000 && inSecond < 24480 ? 0.5f : 0.0f;
        for (uint32_t c = 0; c < p_.audio_channels; ++c) ring[(sample % p_.audio_capacity) * p_.audio_channels + c] = v;
      }
      s_->store32(44, static_cast<uint32_t>(sample));
      std::this_thread::sleep_for(milliseconds(2));
    }
  }
  std::shared_ptr<ProgramFeed> feed_;
  std::shared_ptr<sys::Section> s_;
  engine::EngineParams p_;
  milliseconds compose_;
  uint64_t flash_, soundFrom_;  // the show's sound frame the ring begins with
  std::atomic<bool> stop_{false};
  std::thread th_;
};

// A file of FlashAndClick's show as a player has it: each picture's time and whether it is white, and the
// clicks' times, where the decoded sound rises after a silence.
struct FlashesAndClicks {
  std::vector<std::pair<double, bool>> pictures;
  std::vector<double> clicks;
  double video_s = 0, audio_s = 0;  // each stream's end
  // The starts of the white runs.
  std::vector<double> flashes() const {
    std::vector<double> out;
    for (size_t i = 0; i < pictures.size(); ++i)
      if (pictures[i].second && (i == 0 || !pictures[i - 1].second)) out.push_back(pictures[i].first);
    return out;
  }
};

FlashesAndClicks flashesAndClicks(const std::string& file) {
  FlashesAndClicks r;
  // The decoded pictures in order, with their packets' times (no B-frames: in the same order).
  const std::string gray = outtest::run({"ffmpeg", "-v", "error", "-i", file, "-vf", "scale=4:4,format=gray", "-fps_mode",
                                         "passthrough", "-f", "rawvideo", "-"});
  std::vector<double> pts;
  {
    std::istringstream in(outtest::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "packet=pts_time,duration_time", "-of", "csv=p=0", file}));
    for (std::string l; std::getline(in, l);) {
      if (l.empty()) continue;
      pts.push_back(std::atof(l.c_str()));
      const size_t comma = l.find(',');
      if (comma != std::string::npos) r.video_s = std::max(r.video_s, pts.back() + std::atof(l.c_str() + comma + 1));
    }
    std::sort(pts.begin(), pts.end());
  }
  if (gray.size() != pts.size() * 16) {
    ADD_FAILURE() << gray.size() << " bytes of pictures for " << pts.size() << " packets";
    return r;
  }
  for (size_t i = 0; i < pts.size(); ++i) r.pictures.emplace_back(pts[i], static_cast<uint8_t>(gray[i * 16 + 5]) > 128);
  // The decoded sound starts with the first decoded frame: the sound encoder's priming before it is a
  // packet the decoder drops.
  const std::string pcm = outtest::run({"ffmpeg", "-v", "error", "-i", file, "-map", "0:a:0", "-ac", "1", "-ar", "48000",
                                        "-f", "f32le", "-"});
  const double soundStart = std::atof(outtest::run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                                    "frame=pts_time", "-of", "csv=p=0", "-read_intervals", "%+#1", file})
                                          .c_str());
  const auto* f = reinterpret_cast<const float*>(pcm.data());
  for (size_t i = 0, quiet = 4800; i < pcm.size() / 4; ++i) {
    if (std::fabs(f[i]) > 0.25f) {
      if (quiet >= 4800) r.clicks.push_back(soundStart + double(i) / 48000);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  r.audio_s = soundStart + double(pcm.size() / 4) / 48000;
  return r;
}

}  // namespace

// Program's pictures reach the feed some milliseconds after their ticks began, once composed. An output's
// clock begins with a tick and each slot waits for its tick's picture, so with the sound lined up with the
// clock's slot of the first picture the file has (on the shared route not with when that picture came out
// of the encoder, which holds pictures back for its look-ahead), each white picture of the file comes with
// its click, on either route. A clock of its own would have held each tick's picture up to a frame late,
// a slot that came before the picture a frame more. The sound ring begins a little after the picture, as
// after an engine restart: it is lined up from its first frame, silence before it.
TEST(Output, EachRoutesPicturesKeepTheirSound) {
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared route" : "ffmpeg route");
    OutputRig rig(160, 96, "flash");
    const std::string file = rig.dir + "/flash.mp4";
    rig.compose();
    FlashAndClick show(rig.feed, rig.section, rig.params, milliseconds(20), 1, milliseconds(300));
    auto p = rig.start("flash");
    p.source = "@program";
    p.d3d11_encode = shared;
    p.encode = {"-c:v", "libx264", "-preset", "veryfast", "-b:v", "500k", "-c:a", "aac", "-b:a", "128k"};
    p.output = {"-f", "mp4", file};
    auto o = engine::output::start_output(p, rig.ctx);
    ASSERT_TRUE(o) << o.error;
    ASSERT_EQ((*o)->direct_encode(), shared);
    // Four white pictures' worth of show.
    for (int stats = 0; stats < 2;) {
      auto ev = rig.rx.recvFor(seconds(20));
      ASSERT_TRUE(ev);
      if (ev->line.find("\"event\":\"stats\"") != std::string::npos) ++stats;
    }
    (*o)->stop(10);

    const FlashesAndClicks got = flashesAndClicks(file);
    const std::vector<double> flashes = got.flashes();
    ASSERT_GE(flashes.size(), 2u) << got.pictures.size() << " pictures";
    std::string offsets;
    for (double t : flashes) {
      auto near = std::min_element(got.clicks.begin(), got.clicks.end(),
                                   [t](double a, double b) { return std::fabs(a - t) < std::fabs(b - t); });
      ASSERT_NE(near, got.clicks.end());
      EXPECT_NEAR(*near, t, 1.0 / 30) << "the white picture at " << t << " s";
      char at[48];
      std::snprintf(at, sizeof at, " %ld (at %.3f s)", std::lround((*near - t) * 1000), t);
      offsets += at;
    }
    std::printf("%s: sound after picture (ms):%s\n", shared ? "shared route" : "ffmpeg route", offsets.c_str());
  }
}

// An ffmpeg that takes its pictures slower than the show (here at about 17 a second of the show's 30, its
// input read at 400 kB/s): the file still holds the whole show, each picture at its own time and its sound
// with it; the pictures ffmpeg had no time for are left to the one before them, and the output says once
// that it gives way in quality to keep the show.
TEST(Output, AnFfmpegThatCannotKeepUpKeepsTheShowAndItsSound) {
  OutputRig rig(160, 96, "slowraw");
  const std::string file = rig.dir + "/slow.mp4";
  rig.compose();
  // Six white pictures a second, so that the pictures ffmpeg gets still show them.
  FlashAndClick show(rig.feed, rig.section, rig.params, milliseconds(20), 6);
  auto p = rig.start("slow");
  p.source = "@program";
  p.ffmpeg = outtest::slowFfmpeg(rig.dir, 40000);
  p.encode = {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};
  p.output = {"-f", "mp4", file};
  const auto t0 = steady_clock::now();
  auto o = engine::output::start_output(p, rig.ctx);
  ASSERT_TRUE(o) << o.error;
  ASSERT_FALSE((*o)->direct_encode());
  bool told = false;
  for (auto end = t0 + seconds(30); !told && steady_clock::now() < end;)
    for (const auto& e : OutputRig::of(rig.events(milliseconds(50)), "log"))
      told = told || e["line"].get<std::string>().rfind(protocol::event::kOutputBehind, 0) == 0;
  ASSERT_TRUE(told) << "the slowed ffmpeg kept up";
  std::this_thread::sleep_until(std::max(steady_clock::now(), t0 + seconds(6)));
  const double shown = duration<double>(steady_clock::now() - t0).count();
  (*o)->stop(10);

  const auto ev = rig.events();
  EXPECT_EQ(OutputRig::one(ev, "ended")["code"], 0);
  int tellings = 0;
  for (const auto& e : OutputRig::of(ev, "log")) {
    const std::string line = e["line"];
    if (line.rfind(protocol::event::kOutputBehind, 0) != 0) continue;
    ++tellings;
    EXPECT_EQ(line, std::string(protocol::event::kOutputBehind) +
                        ": its encoder cannot keep up with the show, so it gives way in quality (pictures repeated); "
                        "the file keeps the whole show, its picture and sound together");
  }
  EXPECT_EQ(tellings, 1);

  const FlashesAndClicks got = flashesAndClicks(file);
  std::printf("slow ffmpeg: %.3f s of show, picture %.3f s in %zu pictures, sound %.3f s, %zu clicks\n", shown,
              got.video_s, got.pictures.size(), got.audio_s, got.clicks.size());
  EXPECT_NEAR(got.video_s, shown, 1.0);
  EXPECT_NEAR(got.audio_s, got.video_s, 1.0 / 30 + 1024.0 / 48000);
  EXPECT_LT(double(got.pictures.size()), got.video_s * 30 * 0.9) << "every picture went to ffmpeg";
  ASSERT_GE(got.clicks.size(), 4u);
  // Each picture shows what Program showed at its time, as the sound tells that time: white from a
  // click for six frames, within a frame either way.
  auto whiteAt = [&](double t) {
    for (double c : got.clicks)
      if (t >= c && t < c + 6.0 / 30) return true;
    return false;
  };
  size_t white = 0;
  for (const auto& [t, isWhite] : got.pictures) {
    white += isWhite;
    const bool could = whiteAt(t) || whiteAt(t - 1.0 / 30) || whiteAt(t + 1.0 / 30);
    const bool couldNot = !whiteAt(t) || !whiteAt(t - 1.0 / 30) || !whiteAt(t + 1.0 / 30);
    EXPECT_TRUE(isWhite ? could : couldNot) << "the " << (isWhite ? "white" : "black") << " picture at " << t << " s";
  }
  EXPECT_GE(white, got.clicks.size());
}
