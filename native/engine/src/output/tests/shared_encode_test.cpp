// The shared encode's parts on their own: our transport-stream muxer byte by byte and under ffmpeg's own
// checks, the hub's cutting and delivery of access units, and an output's reading of its queue.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "output/encode_hub.h"
#include "output/encode_thread.h"
#include "output/h264_encoder.h"
#include "output/ts_mux.h"
#include "output_fixture.h"
#include "sys/channel.h"

using namespace engine;
using namespace engine::output;
using namespace std::chrono;

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int b : v) out.push_back(static_cast<uint8_t>(b));
  return out;
}

int pid(const uint8_t* p) { return ((p[1] & 0x1F) << 8) | p[2]; }

// The video PES bytes carried by the packets of one muxed picture, and the packets' shape.
struct Muxed {
  std::vector<const uint8_t*> video;
  std::vector<uint8_t> payload;
};

Muxed videoOf(const std::vector<uint8_t>& ts) {
  Muxed m;
  for (size_t at = 0; at < ts.size(); at += 188) {
    const uint8_t* p = ts.data() + at;
    EXPECT_EQ(p[0], 0x47);
    if (pid(p) != 0x100) continue;
    m.video.push_back(p);
    size_t start = 4;
    if (p[3] & 0x20) start = 5 + p[4];
    m.payload.insert(m.payload.end(), p + start, p + 188);
  }
  return m;
}

}  // namespace

TEST(TsMuxer, OddPayloadSizesFillPacketsExactly) {
  struct Case {
    size_t au;
    size_t packets;
    int last_adaptation;  // adaptation_field_length of the last packet, -1 for none
  };
  // P = au + 14: 176 fits the first packet; then the remainder decides the next packet's shape.
  const Case cases[] = {{1, 1, 168}, {162, 1, 7}, {163, 2, 182}, {162 + 183, 2, 0}, {162 + 184, 2, -1},
                        {162 + 185, 3, 182}, {5000, 1 + (5000 - 162 + 183) / 184, -2}};
  for (const auto& c : cases) {
    TsMuxer mux(30, 1, 0, 0);
    std::vector<uint8_t> au(c.au);
    for (size_t i = 0; i < au.size(); ++i) au[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<uint8_t> out;
    mux.mux(au.data(), au.size(), 0, out);
    ASSERT_EQ(out.size() % 188, 0u);
    auto m = videoOf(out);
    ASSERT_EQ(m.video.size(), c.packets) << c.au;
    EXPECT_EQ(m.video[0][1], 0x41);  // payload unit start
    EXPECT_EQ(m.video[0][5], 0x10);  // PCR present
    const uint8_t* last = m.video.back();
    if (c.last_adaptation == -1) { EXPECT_EQ(last[3] & 0x30, 0x10) << c.au; }
    if (c.last_adaptation >= 0 && c.packets > 1) { EXPECT_EQ(last[4], c.last_adaptation) << c.au; }
    if (c.packets == 1 && c.last_adaptation >= 0) { EXPECT_EQ(last[4], c.last_adaptation) << c.au; }
    ASSERT_EQ(m.payload.size(), c.au + 14) << c.au;
    EXPECT_TRUE(std::equal(au.begin(), au.end(), m.payload.begin() + 14)) << c.au;
  }
}

TEST(TsMuxer, TablesCountersAndClocks) {
  TsMuxer mux(30, 1, 0, 100);
  std::vector<uint8_t> au(50, 0xAB);
  std::vector<std::vector<uint8_t>> pics;
  for (int i = 0; i < 31; ++i) {
    std::vector<uint8_t> out;
    mux.mux(au.data(), au.size(), 100 + i, out);
    pics.push_back(out);
  }
  // Tables on pictures 0 and 30 only; their fixed sections with the right CRCs.
  EXPECT_EQ(pics[0].size(), 3 * 188u);
  EXPECT_EQ(pics[29].size(), 188u);
  EXPECT_EQ(pics[30].size(), 3 * 188u);
  EXPECT_EQ(pid(pics[0].data()), 0);
  EXPECT_EQ(pics[0][17], 0x2A);
  EXPECT_EQ(pics[0][20], 0xB2);
  EXPECT_EQ(pid(pics[0].data() + 188), 0x1000);
  EXPECT_EQ(pics[30][3], 0x11);  // the PAT's second appearance
  // Video continuity counters run 0..15 and wrap.
  for (int i = 0; i < 31; ++i) EXPECT_EQ(videoOf(pics[i]).video[0][3] & 0x0F, i % 16) << i;
  // PTS one second ahead of the first frame, PCR 100 ms before it.
  auto pts = [](const uint8_t* pes) {
    return (uint64_t(pes[9] & 0x0E) << 29) | (uint64_t(pes[10]) << 22) | (uint64_t(pes[11] >> 1) << 15) |
           (uint64_t(pes[12]) << 7) | (pes[13] >> 1);
  };
  auto pcr = [](const uint8_t* p) {
    return (uint64_t(p[6]) << 25) | (uint64_t(p[7]) << 17) | (uint64_t(p[8]) << 9) | (uint64_t(p[9]) << 1) |
           (p[10] >> 7);
  };
  EXPECT_EQ(pts(videoOf(pics[0]).payload.data()), 90000u);
  EXPECT_EQ(pts(videoOf(pics[1]).payload.data()), 93000u);
  EXPECT_EQ(pcr(videoOf(pics[0]).video[0]), 81000u);
  EXPECT_EQ(pcr(videoOf(pics[1]).video[0]), 84000u);
  TsMuxer delayed(30, 1, 15, 100);
  std::vector<uint8_t> out;
  delayed.mux(au.data(), au.size(), 100, out);
  EXPECT_EQ(pts(videoOf(out).payload.data()), 135000u);
}

// A minute of real H.264 through the hub and our muxer: ffmpeg reads it without one complaint about
// continuity, clocks or tables, at the frame rate and with every frame.
TEST(TsMuxer, AMinuteOfEncodedPicturesPassesFfmpegsChecks) {
  systest::TempFolder tmp{"ts"};
  const std::string dir = tmp.str();
  std::string file = dir + "/minute.ts";
  auto enc = H264Encoder::make(64, 48, 64, 48, 30, 1, 300000);
  ASSERT_TRUE(enc) << enc.error;
  encode_hub::Hub hub;
  auto q = std::make_shared<encode_hub::PacketQueue>();
  hub.subscribers.push_back({q, "t"});
  encode_hub::PublishState st;
  TsMuxer mux(30, 1, 0, 0);
  std::ofstream f(file, std::ios::binary);
  std::vector<uint8_t> rgba(64 * 48 * 4);
  auto drain = [&] {
    encode_hub::HubPacket p;
    while (q->pop(p, milliseconds(0)) == encode_hub::PacketQueue::Pop::Packet) {
      std::vector<uint8_t> out;
      mux.mux(p.bytes->data(), p.bytes->size(), p.frame_index, out);
      f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    }
  };
  for (uint64_t n = 0; n < 1800; ++n) {
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i + n * 3);
    auto b = (*enc)->encode_rgba(rgba);
    ASSERT_TRUE(b) << b.error;
    encode_hub::publish(hub, *b, n, st);
    drain();
  }
  auto rest = (*enc)->flush();
  ASSERT_TRUE(rest) << rest.error;
  encode_hub::publish(hub, *rest, 1800, st);
  drain();
  f.close();
  sys::SpawnOptions o{.out = sys::Stdio::Null, .err = sys::Stdio::Pipe};
  auto c = sys::spawn({"ffmpeg", "-v", "warning", "-i", file, "-f", "null", "-"}, o);
  ASSERT_TRUE(c);
  std::string err;
  char buf[4096];
  for (ssize_t n; (n = read((*c)->stderrFd(), buf, sizeof buf)) > 0;) err.append(buf, static_cast<size_t>(n));
  (*c)->wait();
  EXPECT_EQ(err, "");
  auto pr = outtest::probe(file);
  EXPECT_EQ(pr.frames, 1800);
  EXPECT_EQ(pr.rate, "30/1");
}

TEST(EncodeHub, CutsAccessUnitsNumbersThemAndCarriesParameterSets) {
  // Two pictures in one encoder output: AUD, SPS, PPS, IDR slice; then a non-IDR slice (first_mb 0).
  auto two = bytes({0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 0x88, 4,
                    0, 0, 1, 0x41, 0x9A, 5});
  EXPECT_EQ(encode_hub::split_access_units(two).size(), 2u);
  // A second slice of the same picture (first_mb not 0) stays with its picture.
  auto sliced = bytes({0, 0, 1, 0x65, 0x88, 1, 0, 0, 1, 0x65, 0x10, 2});
  EXPECT_EQ(encode_hub::split_access_units(sliced).size(), 1u);
  EXPECT_EQ(encode_hub::split_access_units(bytes({1, 2})).size(), 1u);

  encode_hub::Hub hub;
  auto q = std::make_shared<encode_hub::PacketQueue>();
  hub.subscribers.push_back({q, "a"});
  encode_hub::PublishState st;
  encode_hub::publish(hub, two, 10, st);
  // An IDR access unit without parameter sets, after an AUD: the cached SPS and PPS go in after the AUD.
  auto idr = bytes({0, 0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x65, 0x88, 9});
  encode_hub::publish(hub, idr, 11, st);
  encode_hub::publish(hub, idr, 5, st);  // an index that would go backwards moves on instead
  encode_hub::HubPacket p[4];
  for (auto& x : p) ASSERT_EQ(q->pop(x, milliseconds(0)), encode_hub::PacketQueue::Pop::Packet);
  EXPECT_EQ(p[0].frame_index, 9u);
  EXPECT_EQ(p[1].frame_index, 10u);
  EXPECT_EQ(p[2].frame_index, 11u);
  EXPECT_EQ(p[3].frame_index, 12u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i].sequence, uint64_t(i));
  EXPECT_TRUE(p[0].key);
  EXPECT_FALSE(p[1].key);
  EXPECT_TRUE(p[2].key);
  auto want = bytes({0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 0x88, 9});
  EXPECT_EQ(*p[2].bytes, want);
}

TEST(EncodeHub, ASlowSubscriberLosesOnlyItsOwnPackets) {
  encode_hub::Hub hub;
  auto slow = std::make_shared<encode_hub::PacketQueue>(), fast = std::make_shared<encode_hub::PacketQueue>();
  hub.subscribers.push_back({slow, "slow"});
  hub.subscribers.push_back({fast, "fast"});
  encode_hub::PublishState st;
  auto pic = bytes({0, 0, 1, 0x41, 0x9A, 1});
  uint64_t got = 0;
  encode_hub::HubPacket x;
  for (uint64_t n = 0; n < 700; ++n) {
    encode_hub::publish(hub, pic, n, st);
    while (fast->pop(x, milliseconds(0)) == encode_hub::PacketQueue::Pop::Packet) EXPECT_EQ(x.sequence, got++);
  }
  EXPECT_EQ(got, 700u);
  uint64_t queued = 0;
  while (slow->pop(x, milliseconds(0)) == encode_hub::PacketQueue::Pop::Packet) ++queued;
  EXPECT_EQ(queued, encode_hub::PacketQueue::kCapacity);
  // A receiver that is gone is dropped from the list at the next publish.
  slow->drop_receiver();
  encode_hub::publish(hub, pic, 700, st);
  EXPECT_EQ(hub.subscribers.size(), 1u);
}

TEST(EncodeHub, SameIdReplacesAndTheLastOutputStopsItsHub) {
  auto ran = std::make_shared<std::atomic<bool>>(true);
  auto hub = std::make_shared<encode_hub::Hub>();
  hub->width = 64, hub->height = 48, hub->fps_num = 30, hub->fps_den = 1, hub->kind = encode_hub::SourceKind::Clean;
  auto q1 = std::make_shared<encode_hub::PacketQueue>();
  hub->subscribers.push_back({q1, "x"});
  std::thread t([hub, ran] {
    while (!hub->stopped.load()) std::this_thread::sleep_for(milliseconds(5));
    ran->store(false);
  });
  encode_hub::add("clean", hub, std::move(t));
  encode_hub::Match m{64, 48, 30, 1, encode_hub::SourceKind::Clean};
  auto q2 = std::make_shared<encode_hub::PacketQueue>();
  EXPECT_EQ(encode_hub::join("clean", m, {q2, "x"}).hub, hub);
  EXPECT_EQ(hub->subscribers.size(), 1u);
  encode_hub::HubPacket p;
  EXPECT_EQ(q1->pop(p, milliseconds(0)), encode_hub::PacketQueue::Pop::Closed);
  EXPECT_TRUE(encode_hub::any_registered());
  encode_hub::unsubscribe("x");
  EXPECT_FALSE(ran->load());
  EXPECT_FALSE(encode_hub::any_registered());
  EXPECT_EQ(q2->pop(p, milliseconds(0)), encode_hub::PacketQueue::Pop::Closed);
}

// An output's thread: waits for a key frame, reports a gap once and waits again, and writes only
// whole pictures starting at key frames.
TEST(EncodedVideoThread, GapsWaitForTheNextKeyFrame) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto q = std::make_shared<encode_hub::PacketQueue>();
  auto [tx, rx] = sys::makeChannel<Event>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  EncodedVideoJob j;
  j.queue = q;
  j.events = tx;
  j.id = "o";
  j.owner = stop;
  j.stop = stop.get();
  j.hub_key = "main";
  j.fd = fds[1];
  j.fps_num = 30;
  j.fps_den = 1;
  auto au = std::make_shared<const std::vector<uint8_t>>(20, 0x55);
  auto push = [&](uint64_t seq, bool key) { q->push({au, seq, seq, key}); };
  push(0, false);  // before the first key frame: dropped
  push(1, true);
  push(2, false);
  push(7, false);  // a gap of 4 after 2 (3..6 missing): dropped until the key frame
  push(8, true);
  q->close();
  std::thread t(encoded_video_thread, std::move(j));
  t.join();
  std::string all;
  while (auto e = rx.tryRecv()) all += e->line + "\n";
  EXPECT_NE(all.find("engine: this output missed 4 frames (it fell behind); waiting for a keyframe"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("engine: waited 2 frames for a keyframe"), std::string::npos) << all;
  EXPECT_NE(all.find("engine: the shared encoder stopped"), std::string::npos) << all;
  std::vector<uint8_t> ts(64 * 188);
  ssize_t n = read(fds[0], ts.data(), ts.size());
  close(fds[0]);
  // Tables and one packet for the first picture, one packet each for the next two.
  EXPECT_EQ(n, 5 * 188);
}

TEST(SharedEncodeClock, DueTimesAndLateJumpsStayExactForWeeks) {
  EXPECT_EQ(due_ns(30, 30000, 1001), 1001000000u);
  EXPECT_EQ(frame_at(1001000000u, 30000, 1001), 30u);
  // Thirty days of 60000/1001: 64-bit products would have overflowed long before.
  const uint64_t month = 30ull * 24 * 3600 * 1000000000ull;
  EXPECT_EQ(frame_at(month, 60000, 1001), month / 1000000000ull * 60000 / 1001);
  EXPECT_NEAR(static_cast<double>(due_ns(frame_at(month, 60000, 1001), 60000, 1001)), static_cast<double>(month), 2e7);
}

TEST(H264Encoder, RefusesBadSizesAndNamesEveryFailedCandidate) {
  for (auto [w, h, num] : {std::tuple{1919u, 1080u, 30u}, {15u, 16u, 30u}, {64u, 48u, 0u}}) {
    auto e = H264Encoder::make(w, h, w, h, num, 1, 1000000);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error, "the encoder requires even dimensions >= 16 and a valid frame rate");
  }
  auto enc = H264Encoder::make(64, 48, 64, 48, 30, 1, 1000000);
  ASSERT_TRUE(enc) << enc.error;
  auto r = (*enc)->encode_rgba(std::vector<uint8_t>(64 * 48 * 4 + 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error, "expected 12288 RGBA bytes, got 12289");
  // Only the named encoder is tried; any other value of the variable is ignored.
  EXPECT_EQ(encoder_candidates("h264_nvenc").size(), 1u);
  EXPECT_EQ(encoder_candidates("x264").size(), 5u);
  EXPECT_STREQ(encoder_candidates(nullptr).back().name, "libx264");
  setenv("TAVONEL_ENGINE_ENCODER", "h264_amf", 1);
  auto amf = H264Encoder::make(64, 48, 64, 48, 30, 1, 1000000);
  unsetenv("TAVONEL_ENGINE_ENCODER");
  ASSERT_FALSE(amf);
  EXPECT_EQ(amf.error.rfind("open a GPU encoder: h264_amf: ", 0), 0u) << amf.error;
  EXPECT_EQ(fit_1080(3840, 2160), (std::pair<uint32_t, uint32_t>{1920, 1080}));
}

namespace {

// The encoded pictures of `frames` copies of one picture, decoded back to NV12 by ffmpeg: the last one.
std::vector<uint8_t> round_trip(H264Encoder& enc, const std::vector<uint8_t>& picture, bool rgba, const std::string& file) {
  std::ofstream f(file, std::ios::binary);
  for (int n = 0; n < 10; ++n) {
    auto b = rgba ? enc.encode_rgba(picture) : enc.encode_nv12(picture);
    EXPECT_TRUE(b) << b.error;
    if (b) f.write(reinterpret_cast<const char*>(b->data()), std::streamsize(b->size()));
  }
  auto rest = enc.flush();
  EXPECT_TRUE(rest) << rest.error;
  if (rest) f.write(reinterpret_cast<const char*>(rest->data()), std::streamsize(rest->size()));
  f.close();
  const std::string out = file + ".nv12";
  auto c = sys::spawn({"ffmpeg", "-v", "error", "-y", "-f", "h264", "-i", file, "-f", "rawvideo", "-pix_fmt", "nv12", out});
  if (!c) return {};
  (*c)->wait();
  std::ifstream in(out, std::ios::binary);
  std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), {});
  const size_t one = size_t(enc.encode_width()) * enc.encode_height() * 3 / 2;
  return all.size() >= one ? std::vector<uint8_t>(all.end() - std::ptrdiff_t(one), all.end()) : std::vector<uint8_t>{};
}

}  // namespace

TEST(H264Encoder, PicturesKeepTheirColoursWhetherRgbaOrNv12AtTheSizeOrScaled) {
  // Four bars of BT.709 colours: what the NV12 conversion of Program gives them in limited range.
  struct Bar {
    uint8_t r, g, b, y, cb, cr;
  };
  const Bar bars[] = {{255, 0, 0, 63, 102, 240}, {0, 255, 0, 173, 42, 26}, {0, 0, 255, 32, 240, 118}, {128, 128, 128, 126, 128, 128}};
  auto rgba_of = [&](uint32_t w, uint32_t h) {
    std::vector<uint8_t> v(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const Bar& b = bars[x * 4 / w];
        uint8_t* p = &v[(size_t(y) * w + x) * 4];
        p[0] = b.r, p[1] = b.g, p[2] = b.b, p[3] = 255;
      }
    return v;
  };
  auto nv12_of = [&](uint32_t w, uint32_t h) {
    std::vector<uint8_t> v(size_t(w) * h * 3 / 2);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) v[size_t(y) * w + x] = bars[x * 4 / w].y;
    for (uint32_t y = 0; y < h / 2; ++y)
      for (uint32_t x = 0; x < w / 2; ++x) {
        v[size_t(w) * h + size_t(y) * w + 2 * x] = bars[2 * x * 4 / w].cb;
        v[size_t(w) * h + size_t(y) * w + 2 * x + 1] = bars[2 * x * 4 / w].cr;
      }
    return v;
  };
  systest::TempFolder tmp{"colours"};
  const std::string dir = tmp.str();
  struct Case {
    const char* name;
    uint32_t in_w, in_h, enc_w, enc_h;
    bool rgba;
  };
  for (const Case& k : {Case{"RGBA at the encode size", 128, 64, 128, 64, true}, Case{"NV12", 128, 64, 128, 64, false},
                        Case{"RGBA made smaller", 256, 128, 128, 64, true}}) {
    SCOPED_TRACE(k.name);
    auto enc = H264Encoder::make(k.in_w, k.in_h, k.enc_w, k.enc_h, 30, 1, 4000000);
    ASSERT_TRUE(enc) << enc.error;
    const auto got = round_trip(**enc, k.rgba ? rgba_of(k.in_w, k.in_h) : nv12_of(k.enc_w, k.enc_h), k.rgba, dir + "/c.h264");
    ASSERT_FALSE(got.empty());
    const uint32_t w = k.enc_w, h = k.enc_h;
    for (int i = 0; i < 4; ++i) {
      // The middle of each bar, away from the edges the codec softens.
      const uint32_t x = w * uint32_t(2 * i + 1) / 8, y = h / 2;
      const uint8_t* uv = &got[size_t(w) * h + size_t(y / 2) * w + (x & ~1u)];
      EXPECT_NEAR(got[size_t(y) * w + x], bars[i].y, 3) << "bar " << i;
      EXPECT_NEAR(uv[0], bars[i].cb, 3) << "bar " << i;
      EXPECT_NEAR(uv[1], bars[i].cr, 3) << "bar " << i;
    }
  }
}

// The encoder takes each picture as it is when it is given: the caller fills the same buffer with the
// next one at once (the portrait route hands its buffer straight back to the switcher), and every picture
// still decodes as its own, never as what the buffer held later.
TEST(H264Encoder, EachPictureIsTheBuffersContentWhenItWasGiven) {
  constexpr uint32_t W = 128, H = 64;
  constexpr int kPictures = 12;
  auto enc = H264Encoder::make(W, H, W, H, 30, 1, 4000000);
  ASSERT_TRUE(enc) << enc.error;
  systest::TempFolder tmp{"reused"};
  const std::string file = tmp.str() + "/r.h264", out = file + ".nv12";
  std::ofstream f(file, std::ios::binary);
  auto write = [&](const sys::Result<std::vector<uint8_t>>& b) {
    ASSERT_TRUE(b) << b.error;
    f.write(reinterpret_cast<const char*>(b->data()), std::streamsize(b->size()));
  };
  std::vector<uint8_t> buffer(size_t(W) * H * 3 / 2);
  auto level = [](int n) { return uint8_t(40 + 15 * n); };
  for (int n = 0; n < kPictures; ++n) {
    std::fill(buffer.begin(), buffer.begin() + W * H, level(n));
    std::fill(buffer.begin() + W * H, buffer.end(), uint8_t(128));
    write((*enc)->encode_nv12(buffer));
    std::fill(buffer.begin(), buffer.end(), uint8_t(235));
  }
  write((*enc)->flush());
  f.close();
  auto c = sys::spawn({"ffmpeg", "-v", "error", "-y", "-f", "h264", "-i", file, "-f", "rawvideo", "-pix_fmt", "nv12", out});
  ASSERT_TRUE(c);
  (*c)->wait();
  std::ifstream in(out, std::ios::binary);
  const std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), {});
  const size_t one = size_t(W) * H * 3 / 2;
  ASSERT_EQ(all.size(), one * kPictures);
  for (int n = 0; n < kPictures; ++n)
    EXPECT_NEAR(all[size_t(n) * one + size_t(H / 2) * W + W / 2], level(n), 3) << "picture " << n;
}
