// The source manager with a previews section in place: slot labels, the moving picture in a source's
// slot, and slots cleared on close and on a failed re-open; a decoded picture its layer slot draws from
// in place.
#include <cstring>
#include <thread>

#include "compositor/compositor.h"
#include "core/sections.h"
#include "raster/gpu_lock.h"
#include "sources/engine_decoder.h"
#include "sources/manager.h"
#include "media_fixture.h"
#include "previews/previews.h"

namespace {

using namespace srctest;

struct Manager : EventLog {
  std::shared_ptr<engine::SourceTable> table = std::make_shared<engine::SourceTable>();
  std::shared_ptr<engine::PreviewsHolder> previews = std::make_shared<engine::PreviewsHolder>();
  std::shared_ptr<compositor::CompositorSlot> compositor = std::make_shared<compositor::CompositorSlot>();
  sys::Sender<engine::SourceRequest> tx;
  std::thread thread;

  Manager() {
    auto [etx, erx] = sys::makeChannel<engine::Event>();
    rx = std::move(erx);
    auto [rtx, rrx] = sys::makeChannel<engine::SourceRequest>();
    tx = std::move(rtx);
    compositor::compositor_thread(64, 36, compositor, stderr);
    thread = std::thread(engine::source_manager_thread, std::move(rrx), std::move(etx), table, previews, compositor);
  }
  ~Manager() {
    tx.reset();
    thread.join();
    engine::close_all_sources(*table, steady_clock::now() + seconds(5));
    engine::sources::wait_reader_threads(steady_clock::now() + seconds(5));
  }
  void open(const std::string& id, const std::string& ffmpeg, std::vector<std::string> input) {
    engine::SourceRequest r;
    r.open.id = id;
    r.open.ffmpeg = ffmpeg;
    r.open.input = std::move(input);
    r.open.max_width = 1280;
    r.open.max_height = 720;
    tx.send(std::move(r));
  }
  void close(const std::string& id) {
    engine::SourceRequest r;
    r.kind = engine::SourceRequest::Kind::Close;
    r.id = id;
    tx.send(std::move(r));
  }
};

struct Slot {
  uint32_t seq, len;
  std::string label;
  bool anyPixel;
};
Slot readSlot(sys::Section& s, uint32_t i) {
  uint64_t stride = engine::slot_stride(s.load32(8), s.load32(12));
  uint64_t off = 64 + i * stride;
  Slot r{s.load32(off), s.load32(off + 4), std::string(reinterpret_cast<char*>(s.data() + off + 8), 56), false};
  r.label = r.label.substr(0, r.label.find('\0'));
  for (uint64_t b = 0; b < uint64_t(s.load32(20)); ++b) r.anyPixel |= s.data()[off + 64 + b] != 0;
  return r;
}

TEST(SourceManager, SlotsAreLabelledFilledAndClearedOnCloseAndOnAFailedReopen) {
  ChildReaderOnly child_only;  // these read through the ffmpeg child
  TempFolder tmp("mgr");
  ASSERT_TRUE(makeClip(tmp.str("clip.mp4"), 10));
  auto section = engine::create_previews_section("tvn-t-srcmgr-" + std::to_string(getpid()), 64, 36);
  ASSERT_TRUE(section) << section.error;
  sys::Section& s = **section;
  Manager m;
  m.previews->section = *section;
  // The previews thread draws the source's cell, as the "previews" command starts it.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread previews([&] {
    auto [ptx, prx] = sys::makeChannel<engine::Event>();
    engine::previews::run({.events = ptx, .section = *section, .sources = m.table, .compositor = m.compositor,
                           .stop = stop, .fps = 30, .shared = std::make_shared<engine::PreviewsShared>()});
  });
  struct Join {
    std::shared_ptr<std::atomic<bool>> stop;
    std::thread& t;
    ~Join() {
      stop->store(true);
      t.join();
    }
  } join{stop, previews};

  m.open("cam", ffmpegPath(), {"-re", "-i", "file:" + tmp.str("clip.mp4")});
  EXPECT_EQ(m.wait("preview_slot"), R"({"event":"preview_slot","id":"cam","slot":0})");
  ASSERT_NE(m.wait("source_opened"), "");
  auto deadline = steady_clock::now() + seconds(20);
  Slot cam{};
  while (steady_clock::now() < deadline) {
    cam = readSlot(s, 0);
    if (cam.seq >= 4 && cam.seq % 2 == 0 && cam.anyPixel) break;
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_EQ(cam.label, "cam");
  EXPECT_EQ(cam.len, 3u);
  EXPECT_GE(cam.seq, 4u);  // pictures keep arriving
  EXPECT_TRUE(cam.anyPixel);

  // The composing thread's take: new pictures reach the layer upload, each once.
  int uploads = 0;
  uint64_t lastCount = 0;
  auto upload = [&](uint64_t layer, const engine::sources::SourcePicture& pic) {
    EXPECT_EQ(layer, 1u);
    EXPECT_EQ(pic.bytes.size(), 320u * 270u);
    EXPECT_GT(pic.count, lastCount);
    lastCount = pic.count;
    ++uploads;
  };
  for (int i = 0; i < 50; ++i) {
    engine::take_due_pictures(*m.table, steady_clock::now(), upload);
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_GT(uploads, 10);
  // A picture that did not change is not handed over again.
  auto now = steady_clock::now();
  engine::take_due_pictures(*m.table, now, upload);
  int before = uploads;
  engine::take_due_pictures(*m.table, now, upload);
  EXPECT_EQ(uploads, before);

  // Into the compositor: the source's picture fills its layer slot.
  auto layer = [&](uint64_t n) {
    std::lock_guard lk(m.compositor->mu);
    auto* b = &m.compositor->compositor->backend();
    return n < b->slots.size() ? b->slots[n] : compositor::LayerSlot{};
  };
  ASSERT_TRUE(m.compositor->compositor);
  auto toLayers = engine::compositor_layer_upload(m.compositor);
  for (int i = 0; i < 20 && layer(1).kind == compositor::SlotKind::Empty; ++i) {
    {
      std::lock_guard lk(m.table->mu);
      m.table->entries.at("cam").last_layer_picture = 0;  // hand the shown picture over again
    }
    engine::take_due_pictures(*m.table, steady_clock::now(), toLayers);
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(layer(1).kind, compositor::SlotKind::Picture);
  EXPECT_EQ(layer(1).width, 320u);
  EXPECT_EQ(layer(1).height, 180u);
  EXPECT_TRUE(layer(1).two_plane);

  std::string longId(60, 'x');
  m.open(longId, ffmpegPath(), {"-i", "file:" + tmp.str("missing.mp4")});
  EXPECT_NE(m.wait("preview_slot").find("\"id\":\"" + longId + "\",\"slot\":1"), std::string::npos);
  EXPECT_EQ(readSlot(s, 1).len, 56u);
  EXPECT_EQ(readSlot(s, 1).label, std::string(56, 'x'));

  // A re-open whose program cannot start leaves no label or picture behind in the slot.
  m.open("cam", tmp.str("no-ffmpeg"), {"-i", "x"});
  EXPECT_NE(m.wait("could not start FFmpeg"), "");
  EXPECT_EQ(layer(1).kind, compositor::SlotKind::Empty);  // its layer went with it
  Slot gone = readSlot(s, 0);
  EXPECT_EQ(gone.seq, 0u);
  EXPECT_EQ(gone.len, 0u);
  EXPECT_FALSE(gone.anyPixel);
  {
    std::lock_guard lk(m.table->mu);
    EXPECT_EQ(m.table->entries.count("cam"), 0u);
    EXPECT_EQ(m.table->entries.at(longId).layer, 2u);
  }
  m.open("new", ffmpegPath(), {"-i", "file:" + tmp.str("missing.mp4")});
  EXPECT_EQ(m.wait("preview_slot"), R"({"event":"preview_slot","id":"new","slot":0})");
  {
    std::lock_guard lk(m.table->mu);
    EXPECT_EQ(m.table->entries.at("new").layer, 1u);
  }
  EXPECT_EQ(readSlot(s, 0).label, "new");

  m.close(longId);
  m.open("after", ffmpegPath(), {"-i", "file:" + tmp.str("missing.mp4")});
  EXPECT_EQ(m.wait("preview_slot"), R"({"event":"preview_slot","id":"after","slot":1})");
  m.close("after");
  m.close("new");
  m.open("last", ffmpegPath(), {"-i", "file:" + tmp.str("missing.mp4")});
  EXPECT_EQ(m.wait("preview_slot"), R"({"event":"preview_slot","id":"last","slot":0})");
  Slot cleared = readSlot(s, 1);
  EXPECT_EQ(cleared.len, 0u);
  EXPECT_EQ(cleared.label, "");
}

// A layer slot's bytes (every plane), none for an empty slot.
std::vector<uint8_t> slotBytes(compositor::CompositorSlot& c, uint64_t n) {
  std::lock_guard lk(c.mu);
  auto& b = c.compositor->backend();
  if (n >= b.slots.size() || !b.slots[n].texture) return {};
  const raster::Texture& t = *b.slots[n].texture;
  return {t.data, t.data + t.slice_bytes};
}

// What a layer slot's texture borrowed, none when it has its own bytes.
std::shared_ptr<const void> slotBorrowed(compositor::CompositorSlot& c, uint64_t n) {
  std::lock_guard lk(c.mu);
  auto& b = c.compositor->backend();
  return n < b.slots.size() && b.slots[n].texture ? b.slots[n].texture->borrowed : nullptr;
}

// Takes the source's pictures through `upload` until `count` new ones went through it; false after 20 s.
bool takePictures(engine::SourceTable& table, const engine::LayerUpload& upload, int count) {
  int taken = 0;
  auto counting = [&](uint64_t layer, engine::sources::SourcePicture& pic) {
    upload(layer, pic);
    ++taken;
  };
  for (auto deadline = steady_clock::now() + seconds(20); taken < count; std::this_thread::sleep_for(milliseconds(5))) {
    if (steady_clock::now() > deadline) return false;
    engine::take_due_pictures(table, steady_clock::now(), counting);
  }
  return true;
}

TEST(SourceManager, ADecodedPictureItsSlotDrawsFromStaysAsItWasUntilTheSlotLetsGo) {
  TempFolder tmp("mgr-kept");
  ASSERT_TRUE(makeClip(tmp.str("clip.mp4"), 10));
  const std::string clip = "file:" + tmp.str("clip.mp4");
  Manager m;
  m.open("clip", ffmpegPath(), {"-re", "-i", clip});
  // The decoder may tell of its first picture before the manager has put the source in its table, which
  // the slot's event follows: both are waited for, in either order.
  ASSERT_TRUE(m.waitAll({"\"source_opened\"", "\"preview_slot\""}, 0));
  {
    std::lock_guard lk(m.table->mu);
    ASSERT_STREQ(m.table->entries.at("clip").source.reader->kind(), engine::sources::kEngineDecoderKind);
  }
  auto toLayers = engine::compositor_layer_upload(m.compositor);
  ASSERT_TRUE(takePictures(*m.table, toLayers, 1));
  ASSERT_TRUE(slotBorrowed(*m.compositor, 1));  // the slot draws from the decoded texture, not a copy of it
  const auto shown = slotBytes(*m.compositor, 1);
  ASSERT_EQ(shown.size(), 320u * 180u * 3 / 2);

  // Later pictures, each copied out of the decoder into a texture as they are taken into another layer,
  // never land in the texture the first slot still draws from.
  auto elsewhere = [&](uint64_t, engine::sources::SourcePicture& pic) { toLayers(40, pic); };
  ASSERT_TRUE(takePictures(*m.table, elsewhere, 12));
  EXPECT_NE(slotBytes(*m.compositor, 40), shown);  // the clip moves
  EXPECT_EQ(slotBytes(*m.compositor, 1), shown);

  // Reopened elsewhere in the file (a seek), the source keeps its layer and the layer its picture until
  // the new reader's first one is taken, though the old reader and its textures are gone.
  const size_t reopened = m.all.size();
  m.open("clip", ffmpegPath(), {"-re", "-ss", "5", "-i", clip});
  ASSERT_TRUE(m.waitAll({"\"source_opened\"", "\"preview_slot\""}, reopened));
  EXPECT_EQ(slotBytes(*m.compositor, 1), shown);
  std::weak_ptr<const void> held = slotBorrowed(*m.compositor, 1);
  ASSERT_TRUE(takePictures(*m.table, elsewhere, 3));
  EXPECT_EQ(slotBytes(*m.compositor, 1), shown);
  EXPECT_FALSE(held.expired());

  // Closed, the source's layer lets go of the picture, and nothing else holds it.
  m.close("clip");
  ASSERT_NE(m.wait(R"("event":"source_ended","id":"clip","reason":"closed")"), "");
  EXPECT_TRUE(slotBytes(*m.compositor, 1).empty());
  EXPECT_TRUE(held.expired());
}

}  // namespace
