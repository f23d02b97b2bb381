// What the engine's events give the main program: its description and sections, the monitor and
// portrait rings, the thumbnail atlases, the previews and NDI sections, and the event results the
// frame loop takes. All of it runs on the UI thread. Event tags, member names and section layouts
// are the protocol's (native/protocol), as the engine writes them.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_client_state.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/shell/json_read.h"
#include "app/shell/text.h"
#include "protocol/events.h"
#include "protocol/handle.h"
#include "protocol/media_length.h"
#include "protocol/sections.h"

namespace tavonel {

namespace {

namespace ev = protocol::event;
using protocol::name_of;
using protocol::tag_of;

constexpr size_t kEngineLinesKept = 200;

// A handle travels as a decimal text; anything else opens nothing.
std::optional<uint64_t> handleOf(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  return protocol::read_handle(v.get_ref<const std::string&>());
}

// jsonInt's fallback makes a missing key 0, and a negative number is raised to 0 too: a plain cast
// would turn -1 into 4294967295 and give a section layout of absurd size.
uint32_t u32(const Json& ev, const char* key) {
  int32_t v = jsonInt(ev, key, 0);
  return v < 0 ? 0u : static_cast<uint32_t>(v);
}

// Reads byte counts, which may not fit the 32 bits of jsonInt. A number stored as unsigned is
// taken whole; a signed one below zero, a missing key or a fraction gives 0, which mapSection then
// refuses as the wrong size.
uint64_t u64(const Json& ev, const char* key) {
  auto it = ev.is_object() ? ev.find(key) : ev.end();
  if (it == ev.end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  int64_t v = it->get<int64_t>();
  return v < 0 ? 0 : static_cast<uint64_t>(v);
}

int64_t i64(const Json& ev, const char* key) {
  auto it = ev.is_object() ? ev.find(key) : ev.end();
  if (it == ev.end() || !it->is_number()) return 0;
  if (it->is_number_float()) return static_cast<int64_t>(it->get<double>());
  return it->get<int64_t>();
}

// Opens one announced start-up section: it must be exactly the size its announced layout needs and
// carry that layout's head, else it is not the engine we started, and a reader trusting it would read
// past the mapping. Gives the reason when it is not taken.
template <class Head>
std::string mapSection(const std::string& name, uint64_t announced, uint64_t bytes, const Head& want, bool writable,
                       std::shared_ptr<sys::Section>& into) {
  // The announcement is checked against its own layout before anything is opened, so a mismatch
  // costs no mapping.
  if (announced != bytes)
    return "announced as " + std::to_string(announced) + " bytes where its layout needs " + std::to_string(bytes);
  auto sec = sys::openSection(name, bytes, writable);
  if (!sec) return sec.error;
  // The size and the magic come first because head_of reads a whole Head from the mapping. Only
  // after all the checks is the section handed to the caller; on a failure `into` stays as it was.
  if ((*sec)->size() != bytes || !protocol::has_magic((*sec)->data(), want)) return "not the section announced";
  if (!protocol::same_layout(protocol::head_of<Head>((*sec)->data()), want))
    return "its head does not match the announcement";
  into = *sec;
  return {};
}

}  // namespace

// Times are in milliseconds. The first tick has no earlier one to measure from, so it only starts
// the window. A window closes on the first tick at least 1000 ms after its start, and the rate
// divides by the time really passed: 50 ticks over 1020 ms give 49.0. With no ticks coming, rate
// and worst keep their last values.
void FrameIntervalMeter::tick(double now) {
  if (lastTime > 0) {
    lastInterval = now - lastTime;
    currentWorst = std::max(currentWorst, lastInterval);
  }
  count += 1;
  lastTime = now;
  if (windowStart <= 0) windowStart = now;
  if (now - windowStart >= 1000) {
    worst = currentWorst;
    currentWorst = 0;
    rate = count * 1000.0 / (now - windowStart);
    count = 0;
    windowStart = now;
  }
}

// Drops the oldest lines first. handleEvent calls this once the handler is done, so a handler may
// log several lines and the limit is restored afterwards.
void EngineClient::State::trimLines() {
  while (engineLines.size() > kEngineLinesKept) engineLines.pop_front();
}

// The three sections of "ready", opened by their announced names.
void EngineClient::State::mapStartSections(const Json& e) {
  using R = ev::Ready;
  // Emptied before opening, so a section that fails leaves a null pointer and not the mapping of
  // an earlier engine.
  engineSec.reset();
  feedsSec.reset();
  audioOutSec.reset();
  // The expected head is built from the announcement's own numbers. It gives both the byte count
  // and the layout that mapSection compares, and the feeds section below takes its width, height
  // and pixel size from it.
  const protocol::EngineHead engine =
      protocol::engine_head(u32(e, name_of<&R::width>), u32(e, name_of<&R::height>), u32(e, name_of<&R::slots>),
                            u32(e, name_of<&R::audio_rate>), u32(e, name_of<&R::audio_channels>),
                            u32(e, name_of<&R::audio_capacity>));
  const protocol::SectionHead& picture = engine.head;
  const protocol::PictureHead feeds = protocol::picture_head(protocol::kFeedsMagic, picture.width, picture.height,
                                                             protocol::kFeedsSlots, picture.pixel_bytes);
  // An empty reason means the section opened. A failure is only logged, and the sections after it
  // are still tried.
  auto report = [&](const char* nameKey, const std::string& why) {
    if (!why.empty()) self->logEngineLine("the engine section " + jsonStr(e, nameKey) + " could not be opened: " + why);
  };
  report(name_of<&R::os_name>, mapSection(jsonStr(e, name_of<&R::os_name>), u64(e, name_of<&R::bytes>),
                                          protocol::engine_section_bytes(engine), engine, true, engineSec));
  report(name_of<&R::feeds_os_name>,
         mapSection(jsonStr(e, name_of<&R::feeds_os_name>), u64(e, name_of<&R::feeds_bytes>),
                    protocol::feeds_section_bytes(picture.width, picture.height), feeds, true, feedsSec));
  report(name_of<&R::audio_os_name>, mapSection(jsonStr(e, name_of<&R::audio_os_name>), u64(e, name_of<&R::audio_bytes>),
                                                protocol::kAudioOutBytes, protocol::audio_out_head(), false, audioOutSec));
}

// Program and Preview draw from the same ring, so an index of either goes back under the name
// "program". The index -1 means nothing is shown and sends nothing.
void EngineClient::State::releaseMonitor(int32_t index) {
  if (index < 0) return;
  self->send(cmdMonitorRelease("program", index));
}

// Drops our textures without telling the engine. The indexes go back to -1 with them, since an old
// index would otherwise point into whatever ring comes next.
void EngineClient::State::releaseRings() {
  monitorRing.clear();
  programIdx = previewIdx = -1;
  portraitRing.clear();
  portraitIdx = -1;
  portraitW = portraitH = 0;
}

// With atlasIdx at -1 thumbnail() stops looking at cells and turns to the copies from shared
// memory, so this is also how a failed opening falls back.
void EngineClient::State::releaseThumbTextures() {
  atlas[0] = {};
  atlas[1] = {};
  atlasIdx = -1;
  cols = rows = 0;
  fresh.clear();
}

// Sets aside what the sources last showed, so thumbnail() can go on showing it, marked held, while
// a new engine starts. It reads the atlas, the fresh flags and the keyed records, so it has to run
// before releaseThumbTextures and closePreviews empty them. Keys beginning with "@" are not
// sources and are left out.
void EngineClient::State::keepLastPictures() {
  std::map<std::string, int32_t> cells;
  // Only cells drawn since they were given to their key count. A cell that is not fresh may still
  // carry another source's picture.
  if (atlasIdx >= 0 && atlas[atlasIdx].object)
    for (const auto& [key, rec] : keyed)
      if (key.rfind('@', 0) != 0 && rec.slot >= 0 && static_cast<size_t>(rec.slot) < fresh.size() &&
          fresh[static_cast<size_t>(rec.slot)])
        cells[key] = rec.slot;
  // An engine that stopped before it drew anything leaves the pictures of the one before it in place.
  if (!cells.empty()) {
    // The cells are replaced as a whole because they only mean something together with the atlas
    // and the grid they were taken from. The copies below stand on their own, so those are
    // replaced key by key.
    lastCells = std::move(cells);
    lastAtlas = atlas[atlasIdx];
    lastCols = this->cols;
    lastRows = this->rows;
  }
  for (auto& [key, rec] : keyed) {
    // A sequence of 0 means no whole picture was ever copied for this key, so there is nothing to
    // keep and an older kept copy stays.
    if (key.rfind('@', 0) == 0 || rec.sequence == 0 || rec.rgba.empty()) continue;
    // The pixels are moved, not duplicated, so the record in keyed no longer has them. The slot is
    // cleared because the cell number belonged to the engine that drew it.
    PreviewCopy kept = std::move(rec);
    kept.slot = -1;
    kept.held = true;
    lastCopies[key] = std::move(kept);
  }
}

// The old atlas is let go with the last cell that refers to it; until then one remaining source
// keeps the whole texture alive.
void EngineClient::State::forgetLastPicture(const std::string& key) {
  lastCells.erase(key);
  lastCopies.erase(key);
  if (lastCells.empty()) lastAtlas = {};
}

// Looks the key up with find, so letting go of an unknown source does not create a record for it.
void EngineClient::State::letGoOf(const std::string& key) {
  if (auto rec = keyed.find(key); rec != keyed.end()) rec->second.held = false;
  forgetLastPicture(key);
}

// Clears the keyed records as well as the mapping, and with them each source's cell number. A
// caller that needs those must save them first, as onPreviewsReady does.
void EngineClient::State::closePreviews() {
  keyed.clear();
  previews.reset();
  pvWidth = pvHeight = pvSlots = 0;
  pvStride = 0;
}

// The pending slot belongs to the section being closed; left in place, it would be read from the
// next one.
void EngineClient::State::closeNdi() {
  ndi.reset();
  ndiPending = -1;
}

// ---- One handler per event ----

void EngineClient::State::onReady(const Json& e) {
  using R = ev::Ready;
  audioName = jsonStr(e, name_of<&R::audio_os_name>);
  video.name = jsonStr(e, name_of<&R::os_name>);
  video.width = jsonInt(e, name_of<&R::width>, 0);
  video.height = jsonInt(e, name_of<&R::height>, 0);
  video.slots = jsonInt(e, name_of<&R::slots>, 0);
  audioRate = jsonInt(e, name_of<&R::audio_rate>, 48000);
  audioChannels = jsonInt(e, name_of<&R::audio_channels>, 2);
  audioCapacity = jsonInt(e, name_of<&R::audio_capacity>, 0);
  // "ready" tells that the engine has announced itself, not that its sections opened:
  // mapStartSections only logs a failure, so a section pointer can still be null here.
  ready = true;
  status = "running";
  mapStartSections(e);
}

void EngineClient::State::onGpu(const Json& e) {
  const Json& name = jsonMember(e, name_of<&ev::Gpu::adapter>);
  const Json& error = jsonMember(e, name_of<&ev::Gpu::error>);
  // Each member is taken only when it is a text, so an event that brings just an error leaves the
  // known adapter name alone.
  if (name.is_string()) adapter = name.get<std::string>();
  if (error.is_string()) self->logEngineLine("GPU: " + error.get<std::string>());
}

void EngineClient::State::onMonitorTextures(const Json& e) { takeRing(e, false); }
void EngineClient::State::onPortraitTextures(const Json& e) { takeRing(e, true); }

// A new ring replaces the old one whole; an entry that cannot be opened stays, empty, so our indexes
// keep matching the engine's.
void EngineClient::State::takeRing(const Json& e, bool portrait) {
  using R = ev::MonitorTextures;
  // Both ring events are read through the member names of MonitorTextures. The build stops here if
  // their handles key ever differs.
  static_assert(std::string_view(name_of<&R::handles>) == name_of<&ev::PortraitTextures::handles>);
  auto& ring = portrait ? portraitRing : monitorRing;
  ring.clear();
  // The old indexes go with the old ring. Until a frame event names an index in the new one,
  // ringAt gives null and no undrawn texture is shown.
  if (portrait) portraitIdx = -1;
  else programIdx = previewIdx = -1;
  int32_t w = jsonInt(e, name_of<&R::width>, 0), h = jsonInt(e, name_of<&R::height>, 0);
  if (portrait) {
    portraitW = w;
    portraitH = h;
  } else {
    monitorWidth = w;
    monitorHeight = h;
  }
  const Json& handles = jsonMember(e, name_of<&R::handles>);
  // Handles that are not an array count as an empty list, which leaves an empty ring.
  for (const auto& hv : handles.is_array() ? handles : Json::array()) {
    auto id = handleOf(hv);
    sys::Result<HeldTexture> t = id ? opener(*id) : sys::Result<HeldTexture>::fail("not a handle");
    // A result can succeed and still hold no object, so both are tested before the texture is
    // taken.
    if (t && t->object) {
      ring.push_back(std::move(*t));
    } else {
      ring.push_back({});
      if (!portrait) self->logEngineLine("a monitor texture could not be opened");
    }
  }
  self->logEngineLine(std::string(portrait ? "portrait monitor textures: " : "monitor textures: ") +
                      std::to_string(ring.size()) + " at " + std::to_string(w) + "x" + std::to_string(h));
}

// An index is given back once no monitor shows it any more. The engine may lend the index we show
// again; giving that one back would let it draw over the picture on screen.
void EngineClient::State::onMonitorFrame(const Json& e) {
  int32_t n = jsonInt(e, name_of<&ev::MonitorFrame::index>, -1);
  std::string which = jsonStr(e, name_of<&ev::MonitorFrame::which>);
  double now = nowMs();
  if (which == "program") {
    // The old index goes back only when Preview does not show it and the new frame is not the same
    // one. Say both show 2: Program moving to 3 gives nothing back, since Preview still shows 2;
    // when Preview then moves to 4, its own branch finds 2 unused and releases it.
    if (programIdx >= 0 && programIdx != previewIdx && programIdx != n) releaseMonitor(programIdx);
    programIdx = n;
    ++serials.program;
    programMeter.tick(now);
    // Gaps over 80 ms are logged at most once in 10 seconds, and those between are counted. After
    // a line at 0 s, late frames at 3 s and 7 s only raise the count, and one at 12 s is logged
    // with "2 more late".
    if (programMeter.lastInterval > 80) {
      if (now - lastProgramWarn < 10000) {
        ++lateProgramUntold;
      } else {
        std::string line = "monitor: Program frame " + std::to_string(static_cast<int64_t>(programMeter.lastInterval)) +
                           " ms after the last";
        if (lateProgramUntold > 0)
          line += " (" + std::to_string(lateProgramUntold) + " more late since the last such line)";
        self->logEngineLine(line);
        lastProgramWarn = now;
        lateProgramUntold = 0;
      }
    }
  } else if (which == "preview") {
    if (previewIdx >= 0 && previewIdx != programIdx && previewIdx != n) releaseMonitor(previewIdx);
    previewIdx = n;
    ++serials.preview;
    previewMeter.tick(now);
    double iv = previewMeter.lastInterval;
    // Preview's limits are looser: only gaps between 150 ms and 3 s are logged, at most one in 5
    // seconds, and those passed over are not counted.
    if (iv > 150 && iv < 3000 && now - lastPreviewWarn > 5000) {
      lastPreviewWarn = now;
      self->logEngineLine("monitor: Preview frame " + std::to_string(static_cast<int64_t>(iv)) + " ms after the last");
    }
  } else if (which == "portrait") {
    // Portrait has a ring of its own with one viewer, so its index is compared with nothing but
    // the new one.
    if (portraitIdx >= 0 && portraitIdx != n) self->send(cmdMonitorRelease("portrait", portraitIdx));
    portraitIdx = n;
    ++serials.portrait;
  } else {
    // Nothing here will show a picture for an unknown monitor, so its index goes straight back to
    // the engine and is not left on loan.
    releaseMonitor(n);
  }
}

void EngineClient::State::onThumbTextures(const Json& e) {
  using R = ev::ThumbTextures;
  // The old atlases go first, so each early return below leaves no atlas, and thumbnails then come
  // from the copies uploadPreviewSlot makes.
  releaseThumbTextures();
  const Json& handles = jsonMember(e, name_of<&R::handles>);
  if (!handles.is_array() || handles.size() != 2) return;
  for (int i = 0; i < 2; ++i) {
    auto id = handleOf(handles[static_cast<size_t>(i)]);
    sys::Result<HeldTexture> t = id ? opener(*id) : sys::Result<HeldTexture>::fail("not a handle");
    if (!t || !t->object) {
      // The engine swaps between the two atlases, so one alone is of no use: if the second fails,
      // the first is dropped too.
      releaseThumbTextures();
      self->logEngineLine("the thumbnail textures could not be opened; thumbnails come through memory");
      return;
    }
    atlas[i] = std::move(*t);
  }
  cols = jsonInt(e, name_of<&R::cols>, 0);
  rows = jsonInt(e, name_of<&R::rows>, 0);
  // The product is taken in 64 bits, as two large 32-bit counts could overflow. A grid of 16 by 8
  // gives 128 flags, all false until a frame draws the cell; a product of zero or less, or of
  // 16777216 and up, gives no flags, so no cell counts as drawn.
  int64_t cells = static_cast<int64_t>(cols) * rows;
  fresh.assign(cells > 0 && cells < (1 << 24) ? static_cast<size_t>(cells) : 0, false);
  self->logEngineLine("thumbnail textures: " + std::to_string(cols) + "x" + std::to_string(rows) + " slots of " +
                      std::to_string(jsonInt(e, name_of<&R::width>, 0)) + "x" +
                      std::to_string(jsonInt(e, name_of<&R::height>, 0)));
}

void EngineClient::State::onThumbFrame(const Json& e) {
  int32_t i = jsonInt(e, name_of<&ev::ThumbFrame::index>, -1);
  // There are exactly two atlases, and this index is used on the array without another check.
  if (i != 0 && i != 1) return;
  const Json& slots = jsonMember(e, name_of<&ev::ThumbFrame::slots>);
  for (const auto& c : slots.is_array() ? slots : Json::array()) {
    if (!c.is_number_integer()) continue;
    int64_t cell = c.get<int64_t>();
    // The cell now holds its present key's picture. The loop below ends the held state of that key
    // and drops what was kept from before; forgetLastPicture does not touch keyed, so the loop can
    // go on.
    if (cell >= 0 && static_cast<uint64_t>(cell) < fresh.size()) fresh[static_cast<size_t>(cell)] = true;
    for (auto& [key, rec] : keyed)
      if (rec.slot == cell) {
        rec.held = false;
        forgetLastPicture(key);
      }
  }
  // The atlas shown until now goes back to the engine once another takes its place. The first
  // frame has none to return, and a repeat of the same index returns nothing, as it is still on
  // screen.
  if (atlasIdx >= 0 && atlasIdx != i) self->send(cmdThumbRelease(atlasIdx));
  atlasIdx = i;
  ++serials.thumbs;
}

void EngineClient::State::onPreviewSlot(const Json& e) {
  int32_t slot = jsonInt(e, name_of<&ev::PreviewSlot::slot>, -1);
  const std::string id = jsonStr(e, name_of<&ev::PreviewSlot::id>);
  // A key that held this cell before lets go of it: the cell is the new key's now.
  for (auto& [key, other] : keyed)
    if (key != id && other.slot == slot) other.slot = -1;
  PreviewCopy& rec = keyed[id];
  // Without atlases fresh is empty and this is false. In the reopened case below, a non-zero
  // sequence then tells whether the source has a picture to hold.
  const bool inFresh = slot >= 0 && static_cast<size_t>(slot) < fresh.size();
  if (slot >= 0 && rec.slot == slot) {
    // The same source reopened in its own cell: the engine leaves the cell's picture there, and it is
    // shown, held, until the reopened reader draws its first.
    rec.held = (inFresh && fresh[static_cast<size_t>(slot)]) || rec.sequence != 0;
    return;
  }
  // A slot of -1 arrives here as well: the key keeps its record but has no cell, and
  // uploadPreviewSlot passes it over.
  rec.slot = slot;
  rec.held = false;
  // The cell's old picture belongs to another key until the engine draws it again.
  if (inFresh) fresh[static_cast<size_t>(slot)] = false;
}

void EngineClient::State::onPreviewsReady(const Json& e) {
  using R = ev::PreviewsReady;
  // Sources keep their cells in a new section (the engine names each cell once per source, not per
  // section); only the copies start again.
  std::map<std::string, int32_t> cells;
  for (auto& [key, rec] : keyed) cells[key] = rec.slot;
  closePreviews();
  // These records start with sequence 0, so each slot with a finished picture is copied anew from
  // the new section.
  for (auto& [key, slot] : cells) keyed[key].slot = slot;
  // These two have fixed cells in the section, set here after the saved ones so that the fixed
  // numbers win.
  keyed["@program"].slot = static_cast<int32_t>(protocol::kProgramPreviewSlot);
  keyed["@preview"].slot = static_cast<int32_t>(protocol::kPreviewPreviewSlot);
  uint32_t w = u32(e, name_of<&R::width>), h = u32(e, name_of<&R::height>), slots = u32(e, name_of<&R::slots>);
  uint64_t stride = protocol::slot_stride(w, h);
  auto sec = sys::openSection(jsonStr(e, name_of<&R::os_name>), protocol::picture_section_bytes(stride, slots), false);
  // On a failure pvSlots stays 0 and the mapping null, so uploadPreviewSlot does nothing. The
  // cells restored above stay, and thumbnails from the atlas go on working.
  if (!sec || std::memcmp((*sec)->data(), protocol::kPreviewsMagic, 4) != 0) {
    self->logEngineLine("previews mapping could not be opened");
    return;
  }
  previews = *sec;
  pvWidth = w;
  pvHeight = h;
  pvSlots = slots;
  pvStride = stride;
}

void EngineClient::State::onNdiReady(const Json& e) {
  using R = ev::NdiReady;
  closeNdi();
  // No size is asked for here, so readNdiFrame measures each slot against the size of the mapping
  // before it reads.
  auto sec = sys::openSection(jsonStr(e, name_of<&R::os_name>), 0, false);
  if (!sec) self->logEngineLine("NDI mapping could not be opened");
  else ndi = *sec;
  ndiWidth = u32(e, name_of<&R::width>);
  ndiHeight = u32(e, name_of<&R::height>);
  // UYVY: two pixels in each four-byte unit of a row.
  ndiStride = protocol::slot_stride(ndiWidth / 2, ndiHeight);
}

// Only the newest slot is remembered. A frame that was not read before the next event is passed
// over, not queued.
void EngineClient::State::onNdiFrame(const Json& e) { ndiPending = jsonInt(e, name_of<&ev::NdiFrame::slot>, -1); }

void EngineClient::State::onSwitcherStats(const Json& e) {
  using R = ev::SwitcherStats;
  stats.received = true;
  stats.arrivalMs = nowMs();
  stats.frames = i64(e, name_of<&R::frames>);
  stats.late = i64(e, name_of<&R::late>);
  stats.renderMs = jsonNum(e, name_of<&R::render_ms>, 0);
  stats.worstMs = jsonNum(e, name_of<&R::worst_ms>, 0);
  stats.repeats = i64(e, name_of<&R::repeats>);
  stats.skips = i64(e, name_of<&R::skips>);
  stats.gfxNew = i64(e, name_of<&R::gfx_new>);
  stats.gfxRepeats = i64(e, name_of<&R::gfx_repeats>);
  stats.gfxDropped = i64(e, name_of<&R::gfx_dropped>);
  stats.vramMb = i64(e, name_of<&R::vram_mb>);
  stats.vramBudgetMb = i64(e, name_of<&R::vram_budget_mb>);
  stats.events += 1;
  // stats holds the newest event alone, while summary adds events up until the tenth writes one
  // log line. The worst time is a maximum, since a sum of worst times would mean nothing.
  summary.frames += stats.frames;
  summary.late += stats.late;
  summary.repeats += stats.repeats;
  summary.skips += stats.skips;
  summary.renderSum += stats.renderMs;
  summary.worst = std::max(summary.worst, stats.worstMs);
  // Ten events are counted, not ten seconds, so the "10 s" in the text holds while the engine
  // sends one a second. Render times adding up to 42.0 are logged as 4.2 ms. The summary is
  // cleared after the text is made from it.
  if (++summary.events >= 10) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "engine (10 s): %lld ticks, %lld late, Program's source %lld repeated / %lld skipped, render "
                  "%.1f ms (worst %.1f)",
                  static_cast<long long>(summary.frames), static_cast<long long>(summary.late),
                  static_cast<long long>(summary.repeats), static_cast<long long>(summary.skips),
                  summary.renderSum / 10.0, summary.worst);
    summary = {};
    self->logEngineLine(buf);
  }
}

void EngineClient::State::onSourceOpened(const Json& e) {
  using R = ev::SourceOpened;
  std::string id = jsonStr(e, name_of<&R::id>);
  // A source reported open again while still listed must not appear twice; its old end reason is
  // erased below so that it no longer reads as ended.
  if (std::find(openSources.begin(), openSources.end(), id) == openSources.end()) openSources.push_back(id);
  endReasons.erase(id);
  const Json& duration = jsonMember(e, name_of<&R::duration>);
  // A length that mediaLength does not accept is not stored, so sourceDuration gives the earlier
  // value, or 0 when there was none.
  if (duration.is_number() && mediaLength(duration.get<double>()) > 0) durations[id] = duration.get<double>();
  sizes[id] = {jsonInt(e, name_of<&R::width>, 0), jsonInt(e, name_of<&R::height>, 0)};
  sourceEvents.push_back({id, "opened"});
}

void EngineClient::State::onSourceEnded(const Json& e) {
  using R = ev::SourceEnded;
  std::string id = jsonStr(e, name_of<&R::id>);
  // Only the open list loses the source. Its size and duration stay, so sourceSize and
  // sourceDuration still answer after the end.
  openSources.erase(std::remove(openSources.begin(), openSources.end(), id), openSources.end());
  std::string reason = jsonStringOr(e, name_of<&R::reason>, "ended");
  endReasons[id] = reason;
  // A source that could not open, or ended, draws nothing new: its held picture goes with it. "closed"
  // is the end of a reader the source's own reopening replaced, or of a close, which let go already.
  if (reason != "closed") letGoOf(id);
  sourceEvents.push_back({id, reason});
  self->logEngineLine("source " + id + " ended: " + jsonStr(e, name_of<&R::reason>));
}

void EngineClient::State::onDisplayClosed(const Json& e) {
  closedDisplays.push_back(jsonStr(e, name_of<&ev::DisplayClosed::id>));
}

// A single place, not a queue: a second event before takeCallReady replaces the first.
void EngineClient::State::onCallReady(const Json& e) { callReady = e; }

void EngineClient::State::onProgramShot(const Json& e) {
  using R = ev::ProgramShot;
  ProgramShot shot;
  shot.path = jsonStr(e, name_of<&R::path>);
  shot.width = jsonInt(e, name_of<&R::width>, 0);
  shot.height = jsonInt(e, name_of<&R::height>, 0);
  const Json& error = jsonMember(e, name_of<&R::error>);
  // The error is set only from a text, so a null or missing member leaves it empty.
  if (error.is_string()) shot.error = error.get<std::string>();
  shots.push_back(std::move(shot));
}

// Replay outputs log every ffmpeg line; only their faults reach the engine lines unless asked for.
void EngineClient::State::onLog(const Json& e) {
  using R = ev::Log;
  std::string id = jsonStr(e, name_of<&R::id>), line = jsonStr(e, name_of<&R::line>);
  // The engine's own notes begin "engine: ", which our log line already says once.
  const std::string said = id + ": " + (startsWith(line, "engine: ") ? line.substr(8) : line);
  // The searched words lack their first letter so that "Error" and "error", or "Invalid" and
  // "invalid", both match. Setting TAVONEL_REPLAY_LOG to any value lets every replay line through.
  if (!startsWith(id, "replay-") || std::getenv("TAVONEL_REPLAY_LOG") != nullptr) {
    self->logEngineLine(said);
  } else if (line.find("rror") != std::string::npos || line.find("fail") != std::string::npos ||
             line.find("nvalid") != std::string::npos) {
    self->logEngineLine(said);
  }
  // These outputs also report to the frame loop. It gets a copy of the event with the line
  // redacted, since the event itself is const.
  if (id == "record" || id == "stream" || id == "precord" || id == "pstream") {
    Json copy = e;
    copy[name_of<&R::line>] = self->redact(line);
    outputEvents.push_back(std::move(copy));
  }
}

void EngineClient::State::onError(const Json& e) {
  std::string message = jsonStr(e, name_of<&ev::Error::message>);
  self->logEngineLine("error: " + message);
  Json copy = e;
  copy[name_of<&ev::Error::message>] = self->redact(message);
  outputEvents.push_back(std::move(copy));
}

// Sink, started and ended events share one queue with the log lines and errors kept above, so the
// frame loop gets them in the order the engine sent them.
void EngineClient::State::keepOutputEvent(const Json& e) { outputEvents.push_back(e); }
void EngineClient::State::keepDeviceEvent(const Json& e) { deviceEvents.push_back(e); }

void EngineClient::State::handleEvent(const Json& e) {
  using Handler = void (State::*)(const Json&);
  // Built once, on the first event. The keys are views, so they rely on the tags living as long as
  // the program. Adding an event takes a handler with this same signature and a row here.
  static const std::unordered_map<std::string_view, Handler> handlers = {
      {tag_of<ev::Ready>, &State::onReady},
      {tag_of<ev::Gpu>, &State::onGpu},
      {tag_of<ev::MonitorTextures>, &State::onMonitorTextures},
      {tag_of<ev::PortraitTextures>, &State::onPortraitTextures},
      {tag_of<ev::MonitorFrame>, &State::onMonitorFrame},
      {tag_of<ev::ThumbTextures>, &State::onThumbTextures},
      {tag_of<ev::ThumbFrame>, &State::onThumbFrame},
      {tag_of<ev::PreviewSlot>, &State::onPreviewSlot},
      {tag_of<ev::PreviewsReady>, &State::onPreviewsReady},
      {tag_of<ev::NdiReady>, &State::onNdiReady},
      {tag_of<ev::NdiFrame>, &State::onNdiFrame},
      {tag_of<ev::SwitcherStats>, &State::onSwitcherStats},
      {tag_of<ev::SourceOpened>, &State::onSourceOpened},
      {tag_of<ev::SourceEnded>, &State::onSourceEnded},
      {tag_of<ev::DisplayClosed>, &State::onDisplayClosed},
      {tag_of<ev::CallReady>, &State::onCallReady},
      {tag_of<ev::ProgramShot>, &State::onProgramShot},
      {tag_of<ev::Log>, &State::onLog},
      {tag_of<ev::Error>, &State::onError},
      // Results the frame loop takes as they came.
      {tag_of<ev::Sink>, &State::keepOutputEvent},
      {tag_of<ev::Started>, &State::keepOutputEvent},
      {tag_of<ev::Ended>, &State::keepOutputEvent},
      {tag_of<ev::AudioDevices>, &State::keepDeviceEvent},
      {tag_of<ev::SoundOutput>, &State::keepDeviceEvent},
      {tag_of<ev::Capture>, &State::keepDeviceEvent},
      {tag_of<ev::PluginList>, &State::keepDeviceEvent},
      {tag_of<ev::PluginOpened>, &State::keepDeviceEvent},
      {tag_of<ev::PluginFailed>, &State::keepDeviceEvent},
      {tag_of<ev::PluginState>, &State::keepDeviceEvent},
  };
  const std::string tag = jsonStr(e, protocol::kEventTagKey);
  // An event with an unknown or missing tag is passed over without a word.
  if (auto it = handlers.find(tag); it != handlers.end()) (this->*(it->second))(e);
  trimLines();
}

// ---- Accessors and take-operations ----

bool EngineClient::isSourceOpen(const std::string& id) const {
  const auto& v = s_->openSources;
  return std::find(v.begin(), v.end(), id) != v.end();
}

// An unknown source gives 0 by 0, which is also what an opening without a size stores, so the
// caller cannot tell the two apart.
std::pair<int32_t, int32_t> EngineClient::sourceSize(const std::string& id) const {
  auto it = s_->sizes.find(id);
  return it == s_->sizes.end() ? std::pair<int32_t, int32_t>{0, 0} : it->second;
}

double EngineClient::sourceDuration(const std::string& id) const {
  auto it = s_->durations.find(id);
  return it == s_->durations.end() ? 0.0 : it->second;
}

std::string EngineClient::endReason(const std::string& id) const {
  auto it = s_->endReasons.find(id);
  return it == s_->endReasons.end() ? std::string() : it->second;
}

// Each take swaps an empty list in, so an event is handed out once and whoever takes it has to
// deal with it.
std::vector<SourceEvent> EngineClient::takeSourceEvents() { return std::exchange(s_->sourceEvents, {}); }
std::vector<Json> EngineClient::takeOutputEvents() { return std::exchange(s_->outputEvents, {}); }
std::vector<Json> EngineClient::takeDeviceEvents() { return std::exchange(s_->deviceEvents, {}); }
std::vector<ProgramShot> EngineClient::takeProgramShots() { return std::exchange(s_->shots, {}); }
std::vector<std::string> EngineClient::takeClosedDisplays() { return std::exchange(s_->closedDisplays, {}); }
// Gives null when no call event has come since the last take.
Json EngineClient::takeCallReady() { return std::exchange(s_->callReady, nullptr); }
const EngineSwitcherStats& EngineClient::switcherStats() const { return s_->stats; }

namespace {
// Null covers the three ways to have no picture: index -1, an index past the ring, and an entry
// that could not be opened. The pointer leads into the ring itself, so it must not be kept across
// a new ring event or releaseRings.
const HeldTexture* ringAt(const std::vector<HeldTexture>& ring, int32_t i) {
  if (i < 0 || static_cast<size_t>(i) >= ring.size() || !ring[static_cast<size_t>(i)].object) return nullptr;
  return &ring[static_cast<size_t>(i)];
}
}  // namespace

const PictureSerials& EngineClient::pictureSerials() const { return s_->serials; }
const HeldTexture* EngineClient::thumbAtlas() const {
  const State& s = *s_;
  if (s.atlasIdx < 0 || !s.atlas[s.atlasIdx].object) return nullptr;
  return &s.atlas[s.atlasIdx];
}
int32_t EngineClient::thumbColumns() const { return s_->cols; }
int32_t EngineClient::thumbRows() const { return s_->rows; }

const HeldTexture* EngineClient::programTexture() const { return ringAt(s_->monitorRing, s_->programIdx); }
const HeldTexture* EngineClient::previewTexture() const { return ringAt(s_->monitorRing, s_->previewIdx); }
const HeldTexture* EngineClient::portraitTexture() const { return ringAt(s_->portraitRing, s_->portraitIdx); }
// The index is given as the engine sent it, even where programTexture() is null because that entry
// is empty.
int32_t EngineClient::programIndex() const { return s_->programIdx; }
int32_t EngineClient::previewIndex() const { return s_->previewIdx; }
int32_t EngineClient::portraitIndex() const { return s_->portraitIdx; }
size_t EngineClient::monitorRingSize() const { return s_->monitorRing.size(); }
size_t EngineClient::portraitRingSize() const { return s_->portraitRing.size(); }
int32_t EngineClient::portraitWidth() const { return s_->portraitW; }
int32_t EngineClient::portraitHeight() const { return s_->portraitH; }
const FrameIntervalMeter& EngineClient::programMeter() const { return s_->programMeter; }
const FrameIntervalMeter& EngineClient::previewMeter() const { return s_->previewMeter; }

// Tries the live picture first, from the atlas when there is one and else from the copied slot,
// and then what the last engine left. A result with neither atlas nor copy means there is nothing
// to show. Its pointers lead into the client's state, so they are for use at once.
ThumbnailView EngineClient::thumbnail(const std::string& key) const {
  const State& s = *s_;
  ThumbnailView out;
  // Turns a cell number into texture coordinates, counting along the rows. In a grid of 16 by 8,
  // cell 37 is column 5 of row 2: left 0.3125, top 0.25, right 0.375, bottom 0.375. Both counts
  // must be above zero, which each caller checks first.
  auto cellOf = [&out](const HeldTexture& atlas, int32_t cell, int32_t cols, int32_t rows) {
    out.atlas = &atlas;
    out.left = static_cast<float>(cell % cols) / static_cast<float>(cols);
    out.top = static_cast<float>(cell / cols) / static_cast<float>(rows);
    out.right = out.left + 1.0f / static_cast<float>(cols);
    out.bottom = out.top + 1.0f / static_cast<float>(rows);
  };
  // What the engine before this one last showed of the source, until it draws again.
  auto last = [&]() -> ThumbnailView {
    if (auto c = s.lastCells.find(key); c != s.lastCells.end() && s.lastAtlas.object && s.lastCols > 0 &&
                                        s.lastRows > 0 && c->second < s.lastCols * s.lastRows) {
      cellOf(s.lastAtlas, c->second, s.lastCols, s.lastRows);
      out.held = true;
    } else if (auto k = s.lastCopies.find(key); k != s.lastCopies.end()) {
      out.copy = &k->second;
      out.held = true;
    }
    return out;
  };
  auto rec = s.keyed.find(key);
  int32_t cell;
  // The inspection needs no keyed record, so rec may be the end iterator from here on and is
  // tested before each use.
  if (key == "@inspect") cell = 64;
  else if (rec != s.keyed.end()) cell = rec->second.slot;
  else return last();
  // Program and Preview have cells in the previews section only; cell 64 of the atlas is the inspection's.
  const bool monitorCell = key == "@program" || key == "@preview";
  if (!monitorCell && s.atlasIdx >= 0 && s.atlas[s.atlasIdx].object) {
    // While an atlas is live, an undrawn cell goes to the kept picture and not to the shared
    // memory copy. The range tests come before fresh is read, since a slot may be -1 or lie
    // outside the grid.
    if (cell < 0 || s.cols <= 0 || s.rows <= 0 || static_cast<int64_t>(cell) >= static_cast<int64_t>(s.cols) * s.rows ||
        static_cast<size_t>(cell) >= s.fresh.size() || !s.fresh[static_cast<size_t>(cell)])
      return last();
    cellOf(s.atlas[s.atlasIdx], cell, s.cols, s.rows);
    out.held = rec != s.keyed.end() && rec->second.held;
    return out;
  }
  // A non-zero sequence means at least one whole picture was copied, so the pixels are there to
  // show.
  if (rec != s.keyed.end() && rec->second.sequence != 0) {
    out.copy = &rec->second;
    out.held = rec->second.held;
    return out;
  }
  return last();
}

void EngineClient::inspect(const std::string& sourceId, bool bars, bool feed) {
  send(cmdInspect(sourceId, bars, feed));
  // Cell 64 still has the picture inspected before. Marking it undrawn keeps that from showing
  // under the new source until a thumbnail frame lists the cell again. An atlas of 64 cells or
  // fewer has no such cell.
  if (s_->fresh.size() > 64) s_->fresh[64] = false;
}

// Copies the pending frame out of shared memory while the engine may be writing it. The slot's
// counter is odd during a write, so a copy counts only when the counter is even and the same
// before and after: 8 and 8 is whole, 8 and 10 is tried again. When this returns false, `out` may
// already hold part of a picture.
bool EngineClient::readNdiFrame(std::vector<uint8_t>& out, int32_t& width, int32_t& height) {
  State& s = *s_;
  if (!s.ndi || s.ndiPending < 0) return false;
  uint64_t off = protocol::picture_slot_offset(s.ndiStride, static_cast<uint32_t>(s.ndiPending));
  uint64_t pixels = off + sizeof(protocol::SlotHead);
  // UYVY takes two bytes a pixel, so 1920 by 1080 is 4147200 bytes. The product is made in 64 bits
  // before it is compared with the mapping.
  uint64_t bytes = static_cast<uint64_t>(s.ndiWidth) * s.ndiHeight * 2;
  if (pixels + bytes > s.ndi->size()) return false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    uint32_t seq = s.ndi->load32(off);
    if (seq & 1) continue;
    out.resize(bytes);
    std::memcpy(out.data(), s.ndi->data() + pixels, bytes);
    // Keeps the copy's reads ahead of the second look at the counter; otherwise that look could
    // happen early and miss a write that tore the picture.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s.ndi->load32(off) == seq) {
      // Cleared only on success, so each frame is given once. After three failed tries the slot
      // stays pending and the next call tries it again.
      s.ndiPending = -1;
      width = static_cast<int32_t>(s.ndiWidth);
      height = static_cast<int32_t>(s.ndiHeight);
      return true;
    }
  }
  return false;
}

// Brings the copies up to date with the previews section, for each key that has a slot in it. The
// counter works as in readNdiFrame, but a slot gets one try per call.
void EngineClient::uploadPreviewSlot() {
  State& s = *s_;
  if (!s.previews) return;
  size_t bytes = static_cast<size_t>(s.pvWidth) * s.pvHeight * 4;
  for (auto& [key, rec] : s.keyed) {
    if (rec.slot < 0 || static_cast<uint32_t>(rec.slot) >= s.pvSlots) continue;
    uint64_t off = protocol::picture_slot_offset(s.pvStride, static_cast<uint32_t>(rec.slot));
    uint32_t seq = s.previews->load32(off);
    // An odd counter is a write in progress, and an equal one is the picture we already have. A
    // slot still at 0 matches a new record's 0, so an undrawn slot is not copied.
    if ((seq & 1) != 0 || seq == rec.sequence) continue;
    // Copy aside and keep the copy only when the engine did not write the slot meanwhile, so a torn
    // picture never replaces a whole one; the slot is copied again on a later frame.
    s.scratch.resize(bytes);
    std::memcpy(s.scratch.data(), s.previews->data() + off + sizeof(protocol::PreviewSlotHead), bytes);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s.previews->load32(off) != seq) continue;
    // The swap hands the old pixels back as the next scratch buffer, so steady copying reuses
    // memory and does not allocate for each picture.
    rec.rgba.swap(s.scratch);
    rec.width = s.pvWidth;
    rec.height = s.pvHeight;
    rec.sequence = seq;
    rec.copies += 1;
    // A live picture has arrived, so the one kept from before is no longer needed for this key.
    rec.held = false;
    s.forgetLastPicture(key);
  }
}

// Null means the key is unknown. A record that is found may still have no pixels, which its
// sequence of 0 tells, and closePreviews ends the life of the pointer.
const PreviewCopy* EngineClient::previewCopy(const std::string& key) const {
  auto it = s_->keyed.find(key);
  return it == s_->keyed.end() ? nullptr : &it->second;
}

}  // namespace tavonel
