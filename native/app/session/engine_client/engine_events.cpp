// What the engine's events give the main program: its description and sections, the monitor and
// portrait rings, the thumbnail atlases, the previews and NDI sections, and the event results the
// frame loop takes. All of it runs on the UI thread.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_client_state.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/shell/json_read.h"

namespace tavonel {

namespace {

constexpr size_t kEngineLinesKept = 200;
constexpr uint64_t kAudioOutBytes = 12290112;

// A handle travels as the decimal text of an unsigned 64-bit number; anything else opens nothing.
std::optional<uint64_t> parseHandle(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  const auto& t = v.get_ref<const std::string&>();
  if (t.empty() || t.size() > 20) return std::nullopt;
  uint64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// Picture slots of the start-up sections: a 64-byte head and W x H x 4 bytes, rounded up to 64.
uint64_t slotStride(uint64_t w, uint64_t h) { return (w * h * 4 + 64 + 63) / 64 * 64; }

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

uint32_t u32(const Json& ev, const char* key) {
  int32_t v = jsonInt(ev, key, 0);
  return v < 0 ? 0u : static_cast<uint32_t>(v);
}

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

}  // namespace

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

void EngineClient::State::trimLines() {
  while (engineLines.size() > kEngineLinesKept) engineLines.pop_front();
}

// The three sections of "ready", opened by their announced names. Each must be exactly the size its
// announced layout needs and carry its magic and head words; anything else is not the engine we
// started, and a reader trusting it would read past the mapping.
void EngineClient::State::mapStartSections(const Json& ev) {
  engineSec.reset();
  feedsSec.reset();
  audioOutSec.reset();
  uint64_t w = u32(ev, "width"), h = u32(ev, "height"), slots = u32(ev, "slots");
  uint64_t stride = slotStride(w, h);
  uint64_t engineBytes = 256 + slots * stride + static_cast<uint64_t>(u32(ev, "audio_capacity")) *
                                                    u32(ev, "audio_channels") * 4;
  struct Want {
    const char* nameKey;
    const char* bytesKey;
    uint64_t bytes;
    const char* magic;
    bool writable;
    std::vector<std::pair<uint64_t, uint64_t>> words;
    std::shared_ptr<sys::Section>* into;
  };
  Want wants[] = {
      {"os_name", "bytes", engineBytes, "TVNE", true,
       {{4, 1}, {8, w}, {12, h}, {16, slots}, {32, u32(ev, "audio_rate")}, {36, u32(ev, "audio_channels")},
        {40, u32(ev, "audio_capacity")}},
       &engineSec},
      {"feeds_os_name", "feeds_bytes", 64 + 4 * stride, "TVNF", true, {{4, 1}, {8, w}, {12, h}, {16, 4}}, &feedsSec},
      {"audio_os_name", "audio_bytes", kAudioOutBytes, "TVNA", false, {{4, 1}, {8, 32}}, &audioOutSec},
  };
  for (auto& x : wants) {
    std::string name = jsonStr(ev, x.nameKey);
    std::string why;
    if (u64(ev, x.bytesKey) != x.bytes) {
      why = "announced as " + std::to_string(u64(ev, x.bytesKey)) + " bytes where its layout needs " +
            std::to_string(x.bytes);
    } else if (auto sec = sys::openSection(name, x.bytes, x.writable); !sec) {
      why = sec.error;
    } else if ((*sec)->size() != x.bytes || std::memcmp((*sec)->data(), x.magic, 4) != 0) {
      why = "not the section announced";
    } else {
      bool ok = true;
      for (auto [off, v] : x.words) ok = ok && (*sec)->load32(off) == v;
      if (ok) *x.into = *sec;
      else why = "its head does not match the announcement";
    }
    if (!why.empty()) self->logEngineLine("the engine section " + name + " could not be opened: " + why);
  }
}

void EngineClient::State::releaseMonitor(int32_t index) {
  if (index < 0) return;
  self->send(cmdMonitorRelease("program", index));
}

void EngineClient::State::releaseRings() {
  monitorRing.clear();
  programIdx = previewIdx = -1;
  portraitRing.clear();
  portraitIdx = -1;
  portraitW = portraitH = 0;
}

void EngineClient::State::releaseThumbTextures() {
  atlas[0] = {};
  atlas[1] = {};
  atlasIdx = -1;
  cols = rows = 0;
  fresh.clear();
}

void EngineClient::State::closePreviews() {
  keyed.clear();
  previews.reset();
  pvWidth = pvHeight = pvSlots = 0;
  pvStride = 0;
}

void EngineClient::State::closeNdi() {
  ndi.reset();
  ndiPending = -1;
}

void EngineClient::State::handleEvent(const Json& ev) {
  std::string kind = jsonStr(ev, "event");

  if (kind == "ready") {
    audioName = jsonStr(ev, "audio_os_name");
    video.name = jsonStr(ev, "os_name");
    video.width = jsonInt(ev, "width", 0);
    video.height = jsonInt(ev, "height", 0);
    video.slots = jsonInt(ev, "slots", 0);
    audioRate = jsonInt(ev, "audio_rate", 48000);
    audioChannels = jsonInt(ev, "audio_channels", 2);
    audioCapacity = jsonInt(ev, "audio_capacity", 0);
    ready = true;
    status = "running";
    mapStartSections(ev);
  } else if (kind == "gpu") {
    if (ev.contains("adapter") && ev["adapter"].is_string()) adapter = ev["adapter"].get<std::string>();
    if (ev.contains("error") && ev["error"].is_string()) self->logEngineLine("GPU: " + ev["error"].get<std::string>());
  } else if (kind == "monitor_textures" || kind == "portrait_textures") {
    bool portrait = kind == "portrait_textures";
    auto& ring = portrait ? portraitRing : monitorRing;
    ring.clear();
    if (portrait) portraitIdx = -1;
    else programIdx = previewIdx = -1;
    int32_t w = jsonInt(ev, "width", 0), h = jsonInt(ev, "height", 0);
    if (portrait) {
      portraitW = w;
      portraitH = h;
    } else {
      monitorWidth = w;
      monitorHeight = h;
    }
    auto handles = ev.is_object() && ev.contains("handles") && ev["handles"].is_array() ? ev["handles"] : Json::array();
    for (const auto& hv : handles) {
      auto id = parseHandle(hv);
      sys::Result<HeldTexture> t = id ? opener(*id) : sys::Result<HeldTexture>::fail("not a handle");
      if (t && t->object) {
        ring.push_back(std::move(*t));
      } else {
        // An empty entry keeps our indexes matching the engine's.
        ring.push_back({});
        if (!portrait) self->logEngineLine("a monitor texture could not be opened");
      }
    }
    self->logEngineLine(std::string(portrait ? "portrait monitor textures: " : "monitor textures: ") +
                        std::to_string(ring.size()) + " at " + std::to_string(w) + "x" + std::to_string(h));
  } else if (kind == "monitor_frame") {
    int32_t n = jsonInt(ev, "index", -1);
    std::string which = jsonStr(ev, "which");
    double now = nowMs();
    // An index is given back once no monitor shows it any more. The engine may lend the index we
    // show again; giving that one back would let it draw over the picture on screen.
    if (which == "program") {
      if (programIdx >= 0 && programIdx != previewIdx && programIdx != n) releaseMonitor(programIdx);
      programIdx = n;
      programMeter.tick(now);
      if (programMeter.lastInterval > 80) {
        self->logEngineLine("monitor: Program frame " + std::to_string(static_cast<int64_t>(programMeter.lastInterval)) +
                            " ms after the last");
      }
    } else if (which == "preview") {
      if (previewIdx >= 0 && previewIdx != programIdx && previewIdx != n) releaseMonitor(previewIdx);
      previewIdx = n;
      previewMeter.tick(now);
      double iv = previewMeter.lastInterval;
      if (iv > 150 && iv < 3000 && now - lastPreviewWarn > 5000) {
        lastPreviewWarn = now;
        self->logEngineLine("monitor: Preview frame " + std::to_string(static_cast<int64_t>(iv)) + " ms after the last");
      }
    } else if (which == "portrait") {
      if (portraitIdx >= 0 && portraitIdx != n) self->send(cmdMonitorRelease("portrait", portraitIdx));
      portraitIdx = n;
    } else {
      releaseMonitor(n);
    }
  } else if (kind == "thumb_textures") {
    releaseThumbTextures();
    if (!ev.contains("handles") || !ev["handles"].is_array() || ev["handles"].size() != 2) return trimLines();
    for (int i = 0; i < 2; ++i) {
      auto id = parseHandle(ev["handles"][static_cast<size_t>(i)]);
      sys::Result<HeldTexture> t = id ? opener(*id) : sys::Result<HeldTexture>::fail("not a handle");
      if (!t || !t->object) {
        releaseThumbTextures();
        self->logEngineLine("the thumbnail textures could not be opened; thumbnails come through memory");
        return trimLines();
      }
      atlas[i] = std::move(*t);
    }
    cols = jsonInt(ev, "cols", 0);
    rows = jsonInt(ev, "rows", 0);
    int64_t cells = static_cast<int64_t>(cols) * rows;
    fresh.assign(cells > 0 && cells < (1 << 24) ? static_cast<size_t>(cells) : 0, false);
    self->logEngineLine("thumbnail textures: " + std::to_string(cols) + "x" + std::to_string(rows) + " slots of " +
                        std::to_string(jsonInt(ev, "width", 0)) + "x" + std::to_string(jsonInt(ev, "height", 0)));
  } else if (kind == "thumb_frame") {
    int32_t i = jsonInt(ev, "index", -1);
    if (i == 0 || i == 1) {
      if (ev.contains("slots") && ev["slots"].is_array()) {
        for (const auto& c : ev["slots"]) {
          if (!c.is_number_integer()) continue;
          int64_t cell = c.get<int64_t>();
          if (cell >= 0 && static_cast<uint64_t>(cell) < fresh.size()) fresh[static_cast<size_t>(cell)] = true;
        }
      }
      if (atlasIdx >= 0 && atlasIdx != i) self->send(cmdThumbRelease(atlasIdx));
      atlasIdx = i;
    }
  } else if (kind == "preview_slot") {
    int32_t slot = jsonInt(ev, "slot", -1);
    PreviewCopy& rec = keyed[jsonStr(ev, "id")];
    rec.slot = slot;
    // The cell's old picture belongs to another key until the engine draws it again.
    if (slot >= 0 && static_cast<size_t>(slot) < fresh.size()) fresh[static_cast<size_t>(slot)] = false;
  } else if (kind == "previews_ready") {
    closePreviews();
    std::string name = jsonStr(ev, "os_name");
    uint32_t w = u32(ev, "width"), h = u32(ev, "height"), slots = u32(ev, "slots");
    uint64_t stride = (static_cast<uint64_t>(w) * h * 4 + 127) / 64 * 64;
    uint64_t need = 64 + static_cast<uint64_t>(slots) * stride;
    auto sec = sys::openSection(name, need, false);
    if (!sec || std::memcmp((*sec)->data(), "TVNP", 4) != 0) {
      self->logEngineLine("previews mapping could not be opened");
    } else {
      previews = *sec;
      pvWidth = w;
      pvHeight = h;
      pvSlots = slots;
      pvStride = stride;
    }
  } else if (kind == "ndi_ready") {
    closeNdi();
    auto sec = sys::openSection(jsonStr(ev, "os_name"), 0, false);
    if (!sec) {
      self->logEngineLine("NDI mapping could not be opened");
      closeNdi();
    } else {
      ndi = *sec;
    }
    ndiWidth = u32(ev, "width");
    ndiHeight = u32(ev, "height");
    ndiStride = (static_cast<uint64_t>(ndiHeight) * (ndiWidth / 2) * 4 + 127) / 64 * 64;
  } else if (kind == "ndi_frame") {
    ndiPending = jsonInt(ev, "slot", -1);
  } else if (kind == "switcher_stats") {
    stats.received = true;
    stats.arrivalMs = nowMs();
    stats.frames = i64(ev, "frames");
    stats.late = i64(ev, "late");
    stats.renderMs = jsonNum(ev, "render_ms", 0);
    stats.worstMs = jsonNum(ev, "worst_ms", 0);
    stats.repeats = i64(ev, "repeats");
    stats.skips = i64(ev, "skips");
    stats.gfxNew = i64(ev, "gfx_new");
    stats.gfxRepeats = i64(ev, "gfx_repeats");
    stats.gfxDropped = i64(ev, "gfx_dropped");
    stats.vramMb = i64(ev, "vram_mb");
    stats.vramBudgetMb = i64(ev, "vram_budget_mb");
    stats.events += 1;
    summary.frames += stats.frames;
    summary.late += stats.late;
    summary.repeats += stats.repeats;
    summary.skips += stats.skips;
    summary.renderSum += stats.renderMs;
    summary.worst = std::max(summary.worst, stats.worstMs);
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
  } else if (kind == "source_opened") {
    std::string id = jsonStr(ev, "id");
    if (std::find(openSources.begin(), openSources.end(), id) == openSources.end()) openSources.push_back(id);
    endReasons.erase(id);
    if (ev.contains("duration") && ev["duration"].is_number() && ev["duration"].get<double>() > 0)
      durations[id] = ev["duration"].get<double>();
    sizes[id] = {jsonInt(ev, "width", 0), jsonInt(ev, "height", 0)};
    sourceEvents.push_back({id, "opened"});
  } else if (kind == "source_ended") {
    std::string id = jsonStr(ev, "id");
    openSources.erase(std::remove(openSources.begin(), openSources.end(), id), openSources.end());
    std::string reason = jsonStringOr(ev, "reason", "ended");
    endReasons[id] = reason;
    sourceEvents.push_back({id, reason});
    self->logEngineLine("source " + id + " ended: " + jsonStr(ev, "reason"));
  } else if (kind == "display_closed") {
    closedDisplays.push_back(jsonStr(ev, "id"));
  } else if (kind == "call_ready") {
    callReady = ev;
  } else if (kind == "program_shot") {
    ProgramShot shot;
    shot.path = jsonStr(ev, "path");
    shot.width = jsonInt(ev, "width", 0);
    shot.height = jsonInt(ev, "height", 0);
    if (ev.contains("error") && ev["error"].is_string()) shot.error = ev["error"].get<std::string>();
    shots.push_back(std::move(shot));
  } else if (kind == "log") {
    std::string id = jsonStr(ev, "id"), line = jsonStr(ev, "line");
    if (!startsWith(id, "replay-") || std::getenv("TAVONEL_REPLAY_LOG") != nullptr) {
      self->logEngineLine(id + ": " + line);
    } else if (line.find("rror") != std::string::npos || line.find("fail") != std::string::npos ||
               line.find("nvalid") != std::string::npos) {
      self->logEngineLine(id + ": " + line);
    }
    if (id == "record" || id == "stream" || id == "precord" || id == "pstream") {
      Json copy = ev;
      copy["line"] = self->redact(line);
      outputEvents.push_back(std::move(copy));
    }
  } else if (kind == "error") {
    std::string message = jsonStr(ev, "message");
    self->logEngineLine("error: " + message);
    Json copy = ev;
    copy["message"] = self->redact(message);
    outputEvents.push_back(std::move(copy));
  } else if (kind == "sink" || kind == "started" || kind == "ended") {
    outputEvents.push_back(ev);
  } else if (kind == "audio_devices" || kind == "wasapi_output" || kind == "capture" || kind == "plugin_list" ||
             kind == "plugin_opened" || kind == "plugin_failed" || kind == "plugin_state") {
    deviceEvents.push_back(ev);
  }
  trimLines();
}

// ---- Accessors and take-operations ----

bool EngineClient::isSourceOpen(const std::string& id) const {
  const auto& v = s_->openSources;
  return std::find(v.begin(), v.end(), id) != v.end();
}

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

std::vector<SourceEvent> EngineClient::takeSourceEvents() { return std::exchange(s_->sourceEvents, {}); }
std::vector<Json> EngineClient::takeOutputEvents() { return std::exchange(s_->outputEvents, {}); }
std::vector<Json> EngineClient::takeDeviceEvents() { return std::exchange(s_->deviceEvents, {}); }
std::vector<ProgramShot> EngineClient::takeProgramShots() { return std::exchange(s_->shots, {}); }
std::vector<std::string> EngineClient::takeClosedDisplays() { return std::exchange(s_->closedDisplays, {}); }
Json EngineClient::takeCallReady() { return std::exchange(s_->callReady, nullptr); }
const EngineSwitcherStats& EngineClient::switcherStats() const { return s_->stats; }

namespace {
const HeldTexture* ringAt(const std::vector<HeldTexture>& ring, int32_t i) {
  if (i < 0 || static_cast<size_t>(i) >= ring.size() || !ring[static_cast<size_t>(i)].object) return nullptr;
  return &ring[static_cast<size_t>(i)];
}
}  // namespace

const HeldTexture* EngineClient::programTexture() const { return ringAt(s_->monitorRing, s_->programIdx); }
const HeldTexture* EngineClient::previewTexture() const { return ringAt(s_->monitorRing, s_->previewIdx); }
const HeldTexture* EngineClient::portraitTexture() const { return ringAt(s_->portraitRing, s_->portraitIdx); }
int32_t EngineClient::programIndex() const { return s_->programIdx; }
int32_t EngineClient::previewIndex() const { return s_->previewIdx; }
int32_t EngineClient::portraitIndex() const { return s_->portraitIdx; }
size_t EngineClient::monitorRingSize() const { return s_->monitorRing.size(); }
size_t EngineClient::portraitRingSize() const { return s_->portraitRing.size(); }
int32_t EngineClient::portraitWidth() const { return s_->portraitW; }
int32_t EngineClient::portraitHeight() const { return s_->portraitH; }
const FrameIntervalMeter& EngineClient::programMeter() const { return s_->programMeter; }
const FrameIntervalMeter& EngineClient::previewMeter() const { return s_->previewMeter; }

ThumbnailView EngineClient::thumbnail(const std::string& key) const {
  const State& s = *s_;
  ThumbnailView out;
  auto rec = s.keyed.find(key);
  int32_t cell;
  if (key == "@inspect") cell = 64;
  else if (rec != s.keyed.end()) cell = rec->second.slot;
  else return out;
  if (s.atlasIdx >= 0 && s.atlas[s.atlasIdx].object) {
    if (cell < 0 || s.cols <= 0 || s.rows <= 0 || static_cast<int64_t>(cell) >= static_cast<int64_t>(s.cols) * s.rows ||
        static_cast<size_t>(cell) >= s.fresh.size() || !s.fresh[static_cast<size_t>(cell)])
      return out;
    out.atlas = &s.atlas[s.atlasIdx];
    out.left = static_cast<float>(cell % s.cols) / static_cast<float>(s.cols);
    out.top = static_cast<float>(cell / s.cols) / static_cast<float>(s.rows);
    out.right = out.left + 1.0f / static_cast<float>(s.cols);
    out.bottom = out.top + 1.0f / static_cast<float>(s.rows);
    return out;
  }
  if (rec != s.keyed.end() && rec->second.sequence != 0) out.copy = &rec->second;
  return out;
}

void EngineClient::inspect(const std::string& sourceId, bool bars, bool feed) {
  send(cmdInspect(sourceId, bars, feed));
  if (s_->fresh.size() > 64) s_->fresh[64] = false;
}

bool EngineClient::readNdiFrame(std::vector<uint8_t>& out, int32_t& width, int32_t& height) {
  State& s = *s_;
  if (!s.ndi || s.ndiPending < 0) return false;
  uint64_t off = 64 + static_cast<uint64_t>(s.ndiPending) * s.ndiStride;
  uint64_t bytes = static_cast<uint64_t>(s.ndiWidth) * s.ndiHeight * 2;
  if (off + 64 + bytes > s.ndi->size()) return false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    uint32_t seq = s.ndi->load32(off);
    if (seq & 1) continue;
    out.resize(bytes);
    std::memcpy(out.data(), s.ndi->data() + off + 64, bytes);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s.ndi->load32(off) == seq) {
      s.ndiPending = -1;
      width = static_cast<int32_t>(s.ndiWidth);
      height = static_cast<int32_t>(s.ndiHeight);
      return true;
    }
  }
  return false;
}

void EngineClient::uploadPreviewSlot() {
  State& s = *s_;
  if (!s.previews) return;
  size_t bytes = static_cast<size_t>(s.pvWidth) * s.pvHeight * 4;
  for (auto& [key, rec] : s.keyed) {
    if (rec.slot < 0 || static_cast<uint32_t>(rec.slot) >= s.pvSlots) continue;
    uint64_t off = 64 + static_cast<uint64_t>(rec.slot) * s.pvStride;
    uint32_t seq = s.previews->load32(off);
    if ((seq & 1) != 0 || seq == rec.sequence) continue;
    // Copy aside and keep the copy only when the engine did not write the slot meanwhile, so a torn
    // picture never replaces a whole one; the slot is copied again on a later frame.
    s.scratch.resize(bytes);
    std::memcpy(s.scratch.data(), s.previews->data() + off + 64, bytes);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s.previews->load32(off) != seq) continue;
    rec.rgba.swap(s.scratch);
    rec.width = s.pvWidth;
    rec.height = s.pvHeight;
    rec.sequence = seq;
    rec.copies += 1;
  }
}

const PreviewCopy* EngineClient::previewCopy(const std::string& key) const {
  auto it = s_->keyed.find(key);
  return it == s_->keyed.end() ? nullptr : &it->second;
}

}  // namespace tavonel
