// Events on the client side: monitor and portrait rings lent and given back, thumbnail atlases,
// previews and NDI sections read by their sequence rules, and the event results.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/engine_client/tests/engine_test_util.h"
#include "protocol/sections.h"
#include "sys/clock.h"
#include "sys/section.h"

namespace tavonel {
namespace {

using namespace std::chrono;
using systest::TempFolder;

// Shared textures as a test sees them: every open and close counted, some ids refused.
struct FakeTextures {
  // Ids listed here make the opener fail. A refused id is never added to `opened`, so refusals
  // don't disturb the count that open() gives.
  std::set<uint64_t> refused;
  std::vector<uint64_t> opened;
  // Held through a shared pointer because each texture's deleter takes its own copy, so the
  // counter stays valid for as long as any texture does, even past this struct.
  std::shared_ptr<int> closed = std::make_shared<int>(0);
  TextureOpener opener() {
    // The lambda keeps a plain pointer to this struct, so the struct has to stay in place and
    // outlive the client that was given the opener.
    return [this](uint64_t id) -> sys::Result<HeldTexture> {
      if (refused.count(id)) return sys::Result<HeldTexture>::fail("no such texture");
      opened.push_back(id);
      auto closedCount = closed;
      HeldTexture t;
      t.id = id;
      t.width = 64;
      t.height = 36;
      // The heap int has no meaning of its own; its deleter is what counts. It runs when the last
      // copy of the shared pointer goes, so a texture handed around by the client counts as closed
      // once, and only when nobody holds it any more.
      t.object = std::shared_ptr<void>(new int(0), [closedCount](void* p) {
        delete static_cast<int*>(p);
        ++*closedCount;
      });
      return sys::Result<HeldTexture>::ok(std::move(t));
    };
  }
  // Textures still held: successful opens minus closes. Three opened and one let go gives 2. Tests
  // expect 0 here after stop() to show that nothing stayed behind.
  int open() const { return static_cast<int>(opened.size()) - *closed; }
};

// A stand-in engine that writes down every command line it reads, so the releases the client sends
// are seen exactly as the engine would read them.
struct RecordingEngine {
  TempFolder t;
  std::string record = (t / "commands").string();
  // Builds a shell loop that appends each line to the record file and leaves at the first one
  // containing "quit" in quotes. `IFS=` and `-r` keep blanks and backslashes as they were sent, so
  // lines can be compared exactly. `t` and `record` are declared first because this initialiser
  // uses both.
  std::string path = tvtest::writeScript(
      t, "engine.sh",
      "while IFS= read -r l; do printf '%s\\n' \"$l\" >> '" + record +
          "'; case \"$l\" in *'\"quit\"'*) exit 0;; esac; done\n");
  // The lines read, without the final quit.
  std::vector<std::string> lines() const {
    // Splits the record at newlines; text after the last newline is dropped, so a half-written
    // command is not returned. The tests read it after stop(), when the client has no more
    // commands to send.
    std::vector<std::string> out;
    std::string all = systest::readFile(record), l;
    for (char ch : all) {
      if (ch != '\n') {
        l += ch;
        continue;
      }
      // Compared as a whole line, so only the bare quit command is left out; any other command
      // that merely contains the word would still be listed.
      if (l != R"({"cmd":"quit"})") out.push_back(l);
      l.clear();
    }
    return out;
  }
};

// A client on the recording engine, its textures counted.
struct RecordedClient {
  // The order of the members matters: the client is built last, from an opener that points into
  // `tex`, and is destroyed first, so its textures close while the counter and the engine's folder
  // still exist.
  FakeTextures tex;
  RecordingEngine eng;
  EngineClient c{tex.opener()};
  RecordedClient() { EXPECT_TRUE(c.start(eng.path, 16, 16)); }
};

// The ids travel as JSON strings, not numbers, which also lets a test send one that is not a
// number, such as "x1".
Json handles(std::initializer_list<const char*> ids) {
  Json a = Json::array();
  for (auto* s : ids) a.push_back(s);
  return a;
}

// Matches a whole line, not a part of one, so the text has to include the "id: " prefix the client
// puts in front of log lines.
bool hasLine(const EngineClient& c, const std::string& text) {
  for (const auto& l : c.engineLines())
    if (l == text) return true;
  return false;
}

TEST(EngineEvents, MonitorRingKeepsAnEmptyEntryForATextureThatCannotBeOpened) {
  // No engine is started here: events go straight into handleEvent(), so the test depends on no
  // process and no timing.
  FakeTextures tex;
  tex.refused = {12};
  EngineClient c(tex.opener());
  // Two of the four handles fail for different reasons: 12 is refused by the opener and "x1" is no
  // number. Both keep their place in the ring, because the engine names textures by index, and
  // dropping an entry would shift those after it: 13 has to stay at index 2.
  c.handleEvent({{"event", "monitor_textures"}, {"width", 1920}, {"height", 1080}, {"handles", handles({"11", "12", "13", "x1"})}});
  ASSERT_EQ(c.monitorRingSize(), 4u);
  c.handleEvent({{"event", "monitor_frame"}, {"which", "program"}, {"index", 0}});
  ASSERT_NE(c.programTexture(), nullptr);
  EXPECT_EQ(c.programTexture()->id, 11u);
  c.handleEvent({{"event", "monitor_frame"}, {"which", "preview"}, {"index", 1}});
  EXPECT_EQ(c.previewTexture(), nullptr) << "the entry that could not be opened shows nothing";
  c.handleEvent({{"event", "monitor_frame"}, {"which", "preview"}, {"index", 9}});
  EXPECT_EQ(c.previewTexture(), nullptr) << "an index outside the ring shows nothing";
  const auto& lines = c.engineLines();
  // Two failures and one summary. The three monitor_frame events above add no line, not even the
  // one with index 9.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "a monitor texture could not be opened");
  EXPECT_EQ(lines[1], "a monitor texture could not be opened");
  EXPECT_EQ(lines[2], "monitor textures: 4 at 1920x1080");
  // 11 and 13 are held.
  EXPECT_EQ(tex.open(), 2);

  // A new ring replaces the old one whole.
  c.handleEvent({{"event", "monitor_textures"}, {"width", 64}, {"height", 36}, {"handles", handles({"21"})}});
  // 11 and 13 were closed and 21 opened. The shown index goes back to -1 as well, since an index
  // into the old ring means nothing in the new one.
  EXPECT_EQ(tex.open(), 1);
  EXPECT_EQ(c.programIndex(), -1);
  // The portrait ring is separate from the monitor ring, but its rule for a refused texture is the
  // same: 12 fails again and still takes up one of the two entries.
  c.handleEvent({{"event", "portrait_textures"}, {"width", 360}, {"height", 640}, {"handles", handles({"31", "12"})}});
  EXPECT_EQ(c.portraitRingSize(), 2u);
  EXPECT_EQ(c.portraitWidth(), 360);
  EXPECT_EQ(c.engineLines().back(), "portrait monitor textures: 2 at 360x640");
  c.stop();
  EXPECT_EQ(tex.open(), 0) << "stop lets go of every texture";
  EXPECT_EQ(c.portraitWidth(), 0);
}

TEST(EngineEvents, LentMonitorIndexesAreGivenBackOnceNoMonitorShowsThem) {
  RecordedClient r;
  EngineClient& c = r.c;
  // Ids run one ahead of the indexes: index 3 holds id 4. The portrait ring starts at id 9, so its
  // index 2 holds id 11.
  c.handleEvent({{"event", "monitor_textures"}, {"width", 64}, {"height", 36},
                 {"handles", handles({"1", "2", "3", "4", "5", "6", "7", "8"})}});
  c.handleEvent({{"event", "portrait_textures"}, {"width", 360}, {"height", 640}, {"handles", handles({"9", "10", "11"})}});
  auto frame = [&](const char* which, int index) {
    c.handleEvent({{"event", "monitor_frame"}, {"which", which}, {"index", index}});
  };
  frame("program", 5);
  frame("preview", 3);
  frame("program", 3);  // gives back 5; 3 stays, Preview shows it
  frame("preview", 4);  // 3 is still on Program
  frame("program", 3);  // the engine lends the shown index again: nothing to give back
  EXPECT_EQ(c.programTexture()->id, 4u);
  frame("program", 6);  // gives back 3
  frame("portrait", 1);
  frame("portrait", 1);
  frame("portrait", 2);  // gives back portrait 1
  // The index still has to go back, or the engine would count it as lent for good. The release
  // names "program", not the unknown kind, as the last expected line shows.
  frame("thumbs", 7);    // a kind we do not show is given back at once
  frame("thumbs", -1);   // a missing index gives nothing back
  EXPECT_EQ(c.programIndex(), 6);
  EXPECT_EQ(c.previewIndex(), 4);
  EXPECT_EQ(c.portraitTexture()->id, 11u);
  c.stop();
  // Indexes 6 and 4 and portrait 2 are still on show at the end, and stop() sends no release for
  // them. The keys stand in alphabetical order because the JSON library sorts them when it writes
  // an object.
  EXPECT_EQ(r.eng.lines(), (std::vector<std::string>{
                             R"({"cmd":"monitor_release","index":5,"which":"program"})",
                             R"({"cmd":"monitor_release","index":3,"which":"program"})",
                             R"({"cmd":"monitor_release","index":1,"which":"portrait"})",
                             R"({"cmd":"monitor_release","index":7,"which":"program"})",
                         }));
  EXPECT_EQ(r.tex.open(), 0);
}

TEST(EngineEvents, ThumbnailAtlasesFreshCellsAndRelease) {
  RecordedClient r;
  EngineClient& c = r.c;
  c.handleEvent({{"event", "thumb_textures"}, {"handles", handles({"41", "42"})}, {"cols", 8}, {"rows", 9},
                 {"width", 160}, {"height", 90}});
  EXPECT_EQ(c.engineLines().back(), "thumbnail textures: 8x9 slots of 160x90");
  // The cell is known before any atlas is current, so the key is remembered but has no picture.
  // Slot 10 in an atlas of 8 columns is column 2, row 1: left 2/8, right 3/8, top 1/9, bottom 2/9,
  // the values checked below.
  c.handleEvent({{"event", "preview_slot"}, {"id", "s1"}, {"slot", 10}});
  EXPECT_TRUE(c.thumbnail("s1").empty()) << "no atlas is current yet";
  // Only 10 and 64 matter to the checks below. The others are out of range (8x9 gives cells 0 to
  // 71) or not whole numbers, and must not upset the good entries beside them. Cell 64 is the one
  // behind "@inspect".
  c.handleEvent({{"event", "thumb_frame"}, {"index", 0}, {"slots", Json::array({10, 64, 999, -1, "x", 3.5})}});
  auto th = c.thumbnail("s1");
  ASSERT_NE(th.atlas, nullptr);
  EXPECT_EQ(th.atlas->id, 41u);
  EXPECT_FLOAT_EQ(th.left, 0.25f);
  EXPECT_FLOAT_EQ(th.top, 1.0f / 9);
  EXPECT_FLOAT_EQ(th.right, 0.375f);
  EXPECT_FLOAT_EQ(th.bottom, 2.0f / 9);
  EXPECT_TRUE(c.thumbnail("s2").empty()) << "a key the engine never named";
  EXPECT_FALSE(c.thumbnail("@inspect").empty());

  // Inspecting a source makes cell 64 stale at once, without waiting for the engine; otherwise the
  // previously inspected picture would show under the new name until the next draw.
  c.inspect("s1", true, false);
  EXPECT_TRUE(c.thumbnail("@inspect").empty()) << "the old inspected picture is not shown";
  // Atlas 1 becomes current, so atlas 0 is given back. This is the single thumb_release expected
  // at the end.
  c.handleEvent({{"event", "thumb_frame"}, {"index", 1}, {"slots", Json::array({64})}});
  EXPECT_EQ(c.thumbnail("@inspect").atlas->id, 42u);
  // There are two atlases, so index 2 names none; the current one stays and no release is sent for
  // it.
  c.handleEvent({{"event", "thumb_frame"}, {"index", 2}});  // ignored
  c.handleEvent({{"event", "thumb_frame"}, {"index", 1}});  // same atlas: nothing to give back
  // A key moved to another cell waits for the engine to draw it there.
  c.handleEvent({{"event", "preview_slot"}, {"id", "s1"}, {"slot", 64}});
  EXPECT_TRUE(c.thumbnail("s1").empty());
  c.stop();
  EXPECT_EQ(r.eng.lines(), (std::vector<std::string>{
                             R"({"bars":true,"cmd":"inspect","feed":false,"id":"s1"})",
                             R"({"cmd":"thumb_release","index":0})",
                         }));
  EXPECT_EQ(r.tex.open(), 0);
}

// A source that reopens in its own cell, or comes back in the engine started after one that stopped,
// shows the picture it had, held, until it draws again; one that ends or is closed lets go of it.
TEST(EngineEvents, AReopenedSourceShowsItsLastPictureHeldUntilItDrawsAgain) {
  RecordedClient r;
  EngineClient& c = r.c;
  const auto atlases = [&](const char* a, const char* b) {
    c.handleEvent({{"event", "thumb_textures"}, {"handles", handles({a, b})}, {"cols", 8}, {"rows", 9}});
  };
  // Makes atlas `index` current and lists the cells drawn in it. With 8 columns a cell in the
  // first row has its left edge at cell / 8: 2 gives 0.25, 3 gives 0.375, 5 gives 0.625.
  const auto drawn = [&](int index, std::vector<int> cells) {
    c.handleEvent({{"event", "thumb_frame"}, {"index", index}, {"slots", cells}});
  };
  const auto slot = [&](const char* id, int cell) { c.handleEvent({{"event", "preview_slot"}, {"id", id}, {"slot", cell}}); };
  // What a card shows of a source: the atlas (0: none) and its cell's left edge (-1: none), and whether
  // it is held.
  struct Shown {
    uint64_t atlas;
    float left;
    bool held;
  };
  const auto shown = [&](const char* id) {
    ThumbnailView v = c.thumbnail(id);
    return Shown{v.atlas ? v.atlas->id : 0, v.atlas ? v.left : -1, v.held};
  };
  const auto expect = [&](const char* id, Shown want, const char* when) {
    const Shown got = shown(id);
    EXPECT_EQ(got.atlas, want.atlas) << id << ": " << when;
    EXPECT_FLOAT_EQ(got.left, want.left) << id << ": " << when;
    EXPECT_EQ(got.held, want.held) << id << ": " << when;
    // fresh() has to agree with the other two values: true only with an atlas and a picture that
    // is not held.
    EXPECT_EQ(c.thumbnail(id).fresh(), got.atlas != 0 && !got.held) << id << ": " << when;
  };
  atlases("41", "42");
  slot("s1", 2);
  slot("s2", 3);
  drawn(0, {2, 3});
  expect("s1", {41, 0.25f, false}, "drawn");

  // Naming the same cell again is how a reopening looks to the client. The cell is unchanged, yet
  // its picture now belongs to the earlier opening, so it is marked held.
  slot("s1", 2);
  expect("s1", {41, 0.25f, true}, "reopened in its cell, nothing drawn yet");
  // The view moves to atlas 42 along with the current index, but cell 2 is not among the drawn
  // ones, so s1 stays held. Being held depends on the source's own cell, not on a new atlas
  // arriving.
  drawn(1, {3});
  expect("s1", {42, 0.25f, true}, "another cell drawn");
  drawn(0, {2});
  expect("s1", {41, 0.25f, false}, "its first new picture");
  slot("s1", 2);
  c.handleEvent({{"event", "source_ended"}, {"id", "s1"}, {"reason", "could not start FFmpeg: gone"}});
  expect("s1", {41, 0.25f, false}, "the reopening failed: nothing is held for it");

  // The engine stops; the next one draws nothing of either source yet.
  c.stop();
  ASSERT_TRUE(c.start(r.eng.path, 16, 16));
  atlases("51", "52");
  // The sources get other cells in the new engine, 5 and 6. Their held pictures must keep the old
  // atlas and the old edges (cells 2 and 3), because nothing has been drawn in the new places.
  slot("s1", 5);
  slot("s2", 6);
  // The new atlas becomes current with no cell drawn, which must not be taken as a picture of
  // either source.
  drawn(0, {});
  expect("s1", {41, 0.25f, true}, "the stopped engine's last picture");
  expect("s2", {41, 0.375f, true}, "the stopped engine's last picture");
  // Each source leaves its held picture by itself: s1 switches to cell 5 of atlas 52 while s2
  // keeps pointing at atlas 41.
  drawn(1, {5});
  expect("s1", {52, 0.625f, false}, "drawn by the new engine");
  expect("s2", {41, 0.375f, true}, "still held");
  // Sending the close is enough; no event from the engine is needed before the held picture goes.
  c.send(cmdSourceClose("s2"));
  expect("s2", {0, -1, false}, "closed");
  c.stop();
}

TEST(EngineEvents, AtlasesThatCannotBeOpenedFallBackToThePreviewsCopies) {
  FakeTextures tex;
  tex.refused = {52};
  EngineClient c(tex.opener());
  // 51 opens and 52 does not. The pair is used whole or not at all, so 51 is closed again and the
  // count returns to 0.
  c.handleEvent({{"event", "thumb_textures"}, {"handles", handles({"51", "52"})}, {"cols", 8}, {"rows", 9}});
  EXPECT_EQ(c.engineLines().back(), "the thumbnail textures could not be opened; thumbnails come through memory");
  EXPECT_EQ(tex.open(), 0);
  c.handleEvent({{"event", "thumb_textures"}, {"handles", handles({"51"})}, {"cols", 8}, {"rows", 9}});
  EXPECT_EQ(tex.open(), 0) << "not two handles: no atlases";
}

// A previews section made here the way the engine makes it.
struct FakePreviews {
  std::string name = tvtest::uniqueName("pv");
  uint32_t w, h, slots;
  uint64_t stride;
  std::shared_ptr<sys::Section> sec;
  // 66 slots unless a test asks for fewer, numbered 0 to 65. The stride is worked out first
  // because the section's size and the slot offsets both depend on it.
  FakePreviews(uint32_t w_, uint32_t h_, uint32_t slots_ = 66) : w(w_), h(h_), slots(slots_) {
    stride = protocol::slot_stride(w, h);
    sec = *sys::createSection(name, protocol::picture_section_bytes(stride, slots));
    // The head at the start of the section repeats the sizes given in the event; its last value is
    // the byte count of one RGBA picture, 4 bytes a pixel.
    auto head = protocol::picture_head(protocol::kPreviewsMagic, w, h, slots, w * h * 4);
    std::memcpy(sec->data(), &head, sizeof head);
  }
  // Start of the slot's own head, whose first 32 bits are the sequence number. The pixels begin
  // right after that head.
  uint64_t at(uint32_t slot) const { return protocol::picture_slot_offset(stride, slot); }
  uint8_t* pixels(uint32_t slot) const { return sec->data() + at(slot) + sizeof(protocol::PreviewSlotHead); }
  // Pixels first, sequence last, so a reader that sees the new number finds the picture complete.
  // The slot is not marked odd meanwhile; a test that wants an unfinished picture passes an odd
  // number itself.
  void write(uint32_t slot, uint32_t seq, uint8_t value) {
    std::memset(pixels(slot), value, uint64_t(w) * h * 4);
    sec->store32(at(slot), seq);
  }
  // The announced name carries a `Local\` prefix although the section was created without one;
  // both must lead to the same section for the client to open it.
  Json ready() const {
    return {{"event", "previews_ready"}, {"os_name", "Local\\" + name}, {"width", w}, {"height", h}, {"slots", slots}};
  }
};

// True for an empty vector too, so callers check the size or the copy count as well.
bool uniform(const std::vector<uint8_t>& px, uint8_t v) {
  for (auto b : px)
    if (b != v) return false;
  return true;
}

TEST(EngineEvents, APreviewsSlotIsCopiedOnlyWhenItsSequenceIsEvenAndNew) {
  FakePreviews pv(4, 2);
  EngineClient c;
  c.handleEvent(pv.ready());
  c.handleEvent({{"event", "preview_slot"}, {"id", "s1"}, {"slot", 3}});
  c.handleEvent({{"event", "preview_slot"}, {"id", "s9"}, {"slot", 66}});  // outside the section: never read
  // Kept for the whole test: uploadPreviewSlot() updates this same record, and the later checks
  // see each new copy through this pointer.
  const PreviewCopy* rec = c.previewCopy("s1");
  ASSERT_NE(rec, nullptr);

  c.uploadPreviewSlot();
  EXPECT_EQ(rec->copies, 0u) << "sequence 0: nothing drawn yet";
  EXPECT_TRUE(c.thumbnail("s1").empty());
  pv.write(3, 7, 0x77);
  c.uploadPreviewSlot();
  EXPECT_EQ(rec->copies, 0u) << "odd: the engine is writing";
  pv.write(3, 8, 0x08);
  c.uploadPreviewSlot();
  ASSERT_EQ(rec->copies, 1u);
  EXPECT_EQ(rec->sequence, 8u);
  EXPECT_EQ(rec->rgba.size(), 4u * 2 * 4);
  EXPECT_TRUE(uniform(rec->rgba, 0x08));
  EXPECT_EQ(c.thumbnail("s1").copy, rec) << "without atlases thumbnails are the copies";
  c.uploadPreviewSlot();
  EXPECT_EQ(rec->copies, 1u) << "unchanged sequence: no copy";
  pv.write(3, 10, 0x0A);
  c.uploadPreviewSlot();
  EXPECT_EQ(rec->copies, 2u);
  EXPECT_TRUE(uniform(rec->rgba, 0x0A));
}

TEST(EngineEvents, CopiesTakenWhileTheEngineWritesAreNeverTorn) {
  FakePreviews pv(64, 32);
  EngineClient c;
  c.handleEvent(pv.ready());
  c.handleEvent({{"event", "preview_slot"}, {"id", "s1"}, {"slot", 5}});
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    uint32_t seq = 0;
    uint8_t* px = pv.pixels(5);
    size_t n = 64 * 32 * 4;
    while (!stop.load()) {
      // The slot's sequence protocol: odd on entry, the pixels, then the next even number. The
      // reader may keep a copy only if the number was even and did not change while it copied.
      pv.sec->store32(pv.at(5), ++seq);  // odd while writing
      // Ties the pixels to the number they are published under: with 5 stored, v is 3, and the
      // finished picture gets 6, where 6 / 2 is 3 again. The reader makes the same sum below, so a
      // byte from any neighbouring picture shows up. Both sides wrap at 256 alike.
      uint8_t v = static_cast<uint8_t>((seq + 1) / 2);
      // 8192 separate byte stores, so for a while the slot really holds a mix of two pictures.
      for (size_t i = 0; i < n; ++i) reinterpret_cast<std::atomic<uint8_t>*>(px + i)->store(v, std::memory_order_relaxed);
      pv.sec->store32(pv.at(5), ++seq);
      // The pause leaves the slot even for a while, so that the reader gets whole copies to check.
      std::this_thread::sleep_for(microseconds(200));
    }
  });
  const PreviewCopy* rec = c.previewCopy("s1");
  auto until = steady_clock::now() + milliseconds(400);
  uint64_t checked = 0;
  while (steady_clock::now() < until) {
    uint64_t before = rec->copies;
    c.uploadPreviewSlot();
    if (rec->copies != before) {
      ++checked;
      ASSERT_TRUE(uniform(rec->rgba, static_cast<uint8_t>(rec->sequence / 2))) << "torn copy at " << rec->sequence;
    }
  }
  stop = true;
  writer.join();
  // Without this the test would also pass if no copy had ever been taken.
  EXPECT_GT(checked, 0u);
}

TEST(EngineEvents, APreviewsSectionSmallerThanAnnouncedIsNotRead) {
  FakePreviews pv(4, 2, 10);
  EngineClient c;
  Json ev = pv.ready();
  // The section has room for 10 slots and the event claims 66. Slot 60, used below, fits the claim
  // but lies past the real end, so trusting the event would mean reading outside the mapping.
  ev["slots"] = 66;
  c.handleEvent(ev);
  EXPECT_EQ(c.engineLines().back(), "previews mapping could not be opened");
  c.handleEvent({{"event", "preview_slot"}, {"id", "s1"}, {"slot", 60}});
  c.uploadPreviewSlot();
  EXPECT_EQ(c.previewCopy("s1")->copies, 0u);
}

TEST(EngineEvents, NdiFramesAreReadWhenWholeAndStayPendingWhileWritten) {
  std::string name = tvtest::uniqueName("ndi");
  uint32_t w = 8, h = 2;
  // UYVY takes 2 bytes a pixel while slot_stride counts 4 bytes a unit, so half the width is
  // passed: 8x2 pixels become 4x2 units, 32 bytes, the size expected of the frame below.
  uint64_t stride = protocol::slot_stride(w / 2, h);  // UYVY: two pixels a four-byte unit
  // Two slots, 0 and 1. No head is written here, unlike in FakePreviews; the picture's size
  // reaches the client through the event.
  auto sec = *sys::createSection(name, protocol::picture_section_bytes(stride, 2));
  EngineClient c;
  c.handleEvent({{"event", "ndi_ready"}, {"os_name", "Local\\" + name}, {"width", w}, {"height", h}});
  std::vector<uint8_t> out;
  int32_t ow = 0, oh = 0;
  EXPECT_FALSE(c.readNdiFrame(out, ow, oh)) << "no slot pending";
  c.handleEvent({{"event", "ndi_frame"}, {"slot", 1}});
  uint64_t at = protocol::picture_slot_offset(stride, 1);
  sec->store32(at, 5);
  // A failed read must not use up the pending slot: no second ndi_frame is sent before the read
  // that succeeds. That read clears it, so the one after returns false.
  EXPECT_FALSE(c.readNdiFrame(out, ow, oh)) << "odd three times";
  std::memset(sec->data() + at + sizeof(protocol::SlotHead), 0x42, w * h * 2);
  sec->store32(at, 6);
  ASSERT_TRUE(c.readNdiFrame(out, ow, oh)) << "the slot stayed pending";
  EXPECT_EQ(ow, 8);
  EXPECT_EQ(oh, 2);
  EXPECT_EQ(out.size(), 32u);
  EXPECT_TRUE(uniform(out, 0x42));
  EXPECT_FALSE(c.readNdiFrame(out, ow, oh)) << "taken";
  c.handleEvent({{"event", "ndi_frame"}, {"slot", 9}});
  EXPECT_FALSE(c.readNdiFrame(out, ow, oh)) << "a slot outside the section";
  c.handleEvent({{"event", "ndi_ready"}, {"os_name", "Local\\" + tvtest::uniqueName("none")}, {"width", w}, {"height", h}});
  EXPECT_EQ(c.engineLines().back(), "NDI mapping could not be opened");
}

TEST(EngineEvents, SourceOutputAndDeviceResults) {
  EngineClient c;
  // Has to come before the events, since the log and error texts below are expected to be masked
  // when they are stored.
  c.setSecrets({"s3cr3t-key"});
  c.handleEvent({{"event", "source_opened"}, {"id", "s1"}, {"width", 1280}, {"height", 720}, {"duration", 12.5}});
  c.handleEvent({{"event", "source_opened"}, {"id", "s1"}, {"width", 1280}, {"height", 720}, {"duration", 0}});
  c.handleEvent({{"event", "source_ended"}, {"id", "s2"}});
  EXPECT_TRUE(c.isSourceOpen("s1"));
  EXPECT_EQ(c.sourceSize("s1"), std::make_pair(1280, 720));
  EXPECT_DOUBLE_EQ(c.sourceDuration("s1"), 12.5) << "a duration of 0 is not stored";
  EXPECT_EQ(c.sourceSize("zz"), std::make_pair(0, 0));
  // Without a reason in the event the stored reason falls back to "ended", while the engine line
  // keeps the empty text after its colon.
  EXPECT_EQ(c.endReason("s2"), "ended");
  EXPECT_EQ(c.engineLines().back(), "source s2 ended: ");
  auto se = c.takeSourceEvents();
  ASSERT_EQ(se.size(), 3u);
  EXPECT_EQ(se[2].what, "ended");
  EXPECT_TRUE(c.takeSourceEvents().empty());

  c.handleEvent({{"event", "log"}, {"id", "s1"}, {"line", "engine: slow frame 90 ms"}});
  EXPECT_EQ(c.engineLines().back(), "s1: slow frame 90 ms") << "the engine named once";
  // An encoder progress line from a replay input is left out of the engine lines; the real error
  // after it, from the same id, is kept.
  c.handleEvent({{"event", "log"}, {"id", "replay-in1"}, {"line", "frame=  100 fps=30"}});
  c.handleEvent({{"event", "log"}, {"id", "replay-in1"}, {"line", "Invalid data found"}});
  // The key is hidden in two ways: inside a stream address the last part becomes *** together with
  // the colon after it, while in plain text, as in the next event, three bullets take its place.
  c.handleEvent({{"event", "log"}, {"id", "stream"}, {"line", "rtmp://x/live2/s3cr3t-key: Connection refused"}});
  c.handleEvent({{"event", "error"}, {"message", "cannot open s3cr3t-key"}});
  c.handleEvent({{"event", "sink"}, {"id", "rec1"}, {"path", "/run/x"}});
  c.handleEvent({{"event", "capture"}, {"id", "c1"}, {"ok", true}});
  c.handleEvent({{"event", "display_closed"}, {"id", "scr-1"}});
  c.handleEvent({{"event", "program_shot"}, {"path", "/w/program-shot.rgba"}, {"width", 1920}, {"height", 1080}});
  c.handleEvent({{"event", "call_ready"}, {"os_name", "Local\\c"}});
  c.handleEvent({{"event", "gpu"}, {"adapter", "software"}, {"error", "no hardware device"}});
  // An unknown event and a value that is not an object both have to pass without adding a line or
  // an entry to any queue.
  c.handleEvent({{"event", "no_such_event"}});
  c.handleEvent(Json::array());

  const auto& lines = c.engineLines();
  // The error and the GPU line stand next to each other, so the sink, capture, display, shot and
  // call events between them added no engine line.
  std::vector<std::string> tail(lines.end() - 4, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"replay-in1: Invalid data found",
                                            "stream: rtmp://x/live2/*** Connection refused",
                                            "error: cannot open \xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2",
                                            "GPU: no hardware device"}));
  EXPECT_FALSE(hasLine(c, "replay-in1: frame=  100 fps=30"));
  // The stream's log line, the error and the sink event, in the order they came. The replay's
  // error is not among them; it goes only to the engine lines.
  auto outs = c.takeOutputEvents();
  ASSERT_EQ(outs.size(), 3u);
  EXPECT_EQ(outs[0]["line"], "rtmp://x/live2/*** Connection refused");
  EXPECT_EQ(outs[1]["message"], "cannot open \xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
  EXPECT_EQ(outs[2]["event"], "sink");
  EXPECT_EQ(c.takeDeviceEvents().size(), 1u);
  EXPECT_EQ(c.takeClosedDisplays(), std::vector<std::string>{"scr-1"});
  auto shots = c.takeProgramShots();
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].width, 1920);
  EXPECT_EQ(shots[0].error, "");
  EXPECT_EQ(c.takeCallReady()["os_name"], "Local\\c");
  EXPECT_TRUE(c.takeCallReady().is_null());
  EXPECT_EQ(c.adapter(), "software");
}

TEST(EngineEvents, SwitcherStatsAreSummedEveryTenEvents) {
  EngineClient c;
  for (int i = 0; i < 10; ++i) {
    // Nothing is written until the tenth event completes the sum.
    EXPECT_EQ(c.engineLines().size(), 0u);
    c.handleEvent({{"event", "switcher_stats"}, {"frames", 30}, {"late", i == 3 ? 2 : 0}, {"render_ms", 4.0},
                   {"worst_ms", i == 5 ? 19.25 : 6.0}, {"repeats", 1}, {"skips", 0}});
  }
  ASSERT_EQ(c.engineLines().size(), 1u);
  // Frames, late ones and repeats are added up (10 x 30, 2, 10 x 1), the render time is averaged
  // and the worst is the highest seen. 19.25 comes out as 19.2 because exact halves round to the
  // even digit.
  EXPECT_EQ(c.engineLines().back(),
            "engine (10 s): 300 ticks, 2 late, Program's source 10 repeated / 0 skipped, render 4.0 ms (worst 19.2)");
  // The count of events runs on, but `frames` is the last event's value, 30, not the sum of 300.
  EXPECT_EQ(c.switcherStats().events, 10);
  EXPECT_EQ(c.switcherStats().frames, 30);
}

TEST(EngineEvents, EngineLinesKeepTheLast200) {
  EngineClient c;
  for (int i = 0; i < 250; ++i) c.handleEvent({{"event", "log"}, {"id", "record"}, {"line", std::to_string(i)}});
  ASSERT_EQ(c.engineLines().size(), 200u);
  EXPECT_EQ(c.engineLines().front(), "record: 50");
}

TEST(EngineEvents, LateMonitorFramesAreNoted) {
  sys::FakeClock clock;
  EngineClient c(unavailableTextureOpener(), clock);
  auto frame = [&](const char* which, int ms) {
    clock.advance(milliseconds(ms));
    // Index -1 names no texture, and no ring was announced; the intervals are measured all the
    // same.
    c.handleEvent({{"event", "monitor_frame"}, {"which", which}, {"index", -1}});
  };
  frame("program", 0);
  frame("program", 33);
  frame("program", 120);
  frame("preview", 0);
  frame("preview", 200);   // noted
  frame("preview", 400);   // within 5 s of the last note: quiet
  frame("preview", 5000);  // 3000 ms or more: a pause, not a late frame
  frame("preview", 300);   // noted: the last note is more than 5 s old
  EXPECT_EQ(c.engineLines(), (std::deque<std::string>{"monitor: Program frame 120 ms after the last",
                                                      "monitor: Preview frame 200 ms after the last",
                                                      "monitor: Preview frame 300 ms after the last"}));
  // Each monitor is timed by itself: the clock has moved on by almost 6 s through the Preview
  // frames, yet Program still reports the interval before its own last frame.
  EXPECT_DOUBLE_EQ(c.programMeter().lastInterval, 120);
  // Late Program frames: one line in 10 s, the next telling how many went untold.
  for (int i = 0; i < 30; ++i) frame("program", 100);   // 3 s: quiet, 30 untold
  frame("program", 33);
  // Program's first line was written at 153 ms on this clock. This frame arrives at 11086 ms,
  // 10933 ms later, so a line is due again.
  frame("program", 2000);  // more than 10 s after the first line: told with the count
  // Comes right after a told line, so it adds none.
  frame("program", 90);
  EXPECT_EQ(c.engineLines().size(), 4u);
  EXPECT_EQ(c.engineLines().back(), "monitor: Program frame 2000 ms after the last (30 more late since the last such line)");
}

TEST(EngineEvents, FrameIntervalMeterWindows) {
  FrameIntervalMeter m;
  // The first tick has nothing before it, so it only opens the window and leaves the interval at
  // 0.
  m.tick(1000);
  EXPECT_EQ(m.lastInterval, 0);
  m.tick(1040);
  m.tick(1140);
  EXPECT_DOUBLE_EQ(m.lastInterval, 100);
  EXPECT_EQ(m.rate, 0) << "no full window yet";
  // Closes the window that opened at 1000: four ticks in one second, the opening one included,
  // give a rate of 4.0. The worst interval is 2000 - 1140 = 860, and the count starts over.
  m.tick(2000);
  EXPECT_DOUBLE_EQ(m.rate, 4.0);
  EXPECT_DOUBLE_EQ(m.worst, 860);
  EXPECT_EQ(m.count, 0);
}

TEST(EngineEvents, ReadyWithSectionsThatAreNotAsAnnouncedLeavesThemUnmapped) {
  std::string base = tvtest::uniqueName("fake");
  // The section exists and really has 1000 bytes, but three 64x36 RGBA pictures alone need 27648,
  // so the sizes in the event cannot fit in it.
  auto sec = *sys::createSection(base, 1000);
  std::memcpy(sec->data(), "TVNE", 4);
  EngineClient c;
  c.handleEvent({{"event", "ready"}, {"os_name", "Local\\" + base}, {"bytes", 1000}, {"width", 64}, {"height", 36},
                 {"slots", 3}, {"audio_capacity", 96000}, {"audio_channels", 2}, {"audio_rate", 48000},
                 {"feeds_os_name", "Local\\" + base + "-fd"}, {"feeds_bytes", 5}, {"audio_os_name", "Local\\nothing"},
                 {"audio_bytes", 12290112}});
  // The engine counts as ready even though none of its three sections could be mapped, so callers
  // have to check a section before they use it.
  EXPECT_TRUE(c.isReady());
  EXPECT_FALSE(c.engineSection());
  EXPECT_FALSE(c.feedsSection());
  EXPECT_FALSE(c.audioOutSection());
  ASSERT_GE(c.engineLines().size(), 3u);
  EXPECT_NE(c.engineLines()[0].find("could not be opened: announced as 1000 bytes"), std::string::npos)
      << c.engineLines()[0];
}

}  // namespace
}  // namespace tavonel
