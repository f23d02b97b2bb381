// The renderer section of the frame: supervision, graphics data, overlay, lanes and web views.
#include "app/services/renderer/renderer_bridge.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "app/services/renderer/section_parts.h"
#include "app/session/app_state.h"
#include "app/session/files.h"
#include "app/session/kinds.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "sys/texture.h"

namespace tavonel::renderer {

using nlohmann::json;

namespace {

// One advice for everyone: as root the browser runs with its sandbox off, so running as root is not what
// stops the graphics here (the log still says when it is so).
const char* kAdvice =
    "Graphics, the Bible, web inputs and Call inputs are paused. Tavonel keeps trying; if it stays like this, restart "
    "Tavonel.";

std::string handleText(uint64_t h) { return std::to_string(h); }

bool hour12(const json& settings) { return jsonStr(settings, "timeFormat") == "12h"; }

}  // namespace

std::set<std::string> rendererAllowedFiles(const AppState& st, const json& settings) {
  std::set<std::string> named;
  auto add = [&](const json& s) { collectAbsolutePath(named, s); };
  for (const Input& in : st.inputs) {
    const json& s = in.settings;
    if (const auto files = kindOf(in).rendererFiles) files(s, add);
    if (jsonMember(s, "slides").is_array())
      for (auto& x : jsonMember(s, "slides")) add(x);
  }
  for (auto& pl : jsonMember(settings, "playlists").is_array() ? jsonMember(settings, "playlists") : json::array())
    for (auto& it : jsonMember(pl, "items").is_array() ? jsonMember(pl, "items") : json::array()) add(jsonMember(it, "path"));
  for (auto& b : jsonMember(jsonMember(settings, "breaks"), "list").is_array() ? jsonMember(jsonMember(settings, "breaks"), "list")
                                                                        : json::array())
    for (auto& c : jsonMember(b, "clips").is_array() ? jsonMember(b, "clips") : json::array()) add(jsonMember(c, "path"));
  for (auto& blk : jsonMember(jsonMember(settings, "schedule"), "blocks").is_array()
                       ? jsonMember(jsonMember(settings, "schedule"), "blocks")
                       : json::array())
    if (jsonStr(jsonMember(blk, "source"), "type") == "file") add(jsonMember(jsonMember(blk, "source"), "path"));
  collectPathsDeep(named, jsonMember(settings, "squeezes"));
  collectPathsDeep(named, jsonMember(jsonMember(settings, "breaks"), "squeezes"));
  // The pictures the graphics themselves show (logos and images of their items).
  collectPathsDeep(named, jsonMember(st.setup, "graphics"));
  std::set<std::string> files;
  for (const std::string& p : named) {
    const std::string kind = st.builders.classifyMediaFile ? st.builders.classifyMediaFile(p) : "none";
    if (kind == "image" || kind == "video" || kind == "audio") files.insert(p);
  }
  return files;
}

namespace {

json graphicEntry(const AppState& st, const std::string& id) {
  const json* g = jsonFindById(jsonMember(st.setup, "graphics"), id);
  return g ? *g : json();
}

}  // namespace

std::set<std::string> inputsShownBy(const json& graphic) {
  std::set<std::string> ids;
  auto item = [&ids](const json& it) {
    const std::string type = jsonStr(it, "type");
    if (type == "pip") {
      if (const std::string id = jsonStr(it, "inputId"); !id.empty()) ids.insert(id);
    } else if (type == "vset" && jsonMember(it, "sources").is_array()) {
      for (const json& s : jsonMember(it, "sources"))
        if (s.is_string() && !s.get<std::string>().empty()) ids.insert(s.get<std::string>());
    }
  };
  item(graphic);
  if (jsonMember(graphic, "layers").is_array())
    for (const json& it : jsonMember(graphic, "layers"))
      if (it.is_object()) item(it);
  return ids;
}

OtherGraphics otherGraphicsOnAir(const AppState& st, const std::string& workspaceId, bool showOther) {
  OtherGraphics out;
  if (workspaceId.empty() || !showOther) return out;
  std::set<std::string> ids;
  for (const GfxSlotItem& slot : st.gfxSlots)
    if (slot.onAir && slot.overlayOf.empty() && !slot.graphicId.empty() && slot.graphicId != workspaceId) {
      out.list += slot.graphicId + ",";
      ids.insert(slot.graphicId);
    }
  const json& graphics = jsonMember(st.setup, "graphics");
  if (!ids.empty() && graphics.is_array())
    for (const json& g : graphics)
      if (g.is_object() && !g.contains("overlayOf") && g.contains("id") && g["id"].is_string() &&
          ids.count(g["id"].get<std::string>()))
        out.graphics.push_back(g);
  return out;
}

RendererPaths rendererPathsBeside(const std::string& programFolder, const std::string& dataFolder,
                                  const std::string& configFolder) {
  return RendererPaths{programFolder + "/tavonel-gfx", programFolder + "/assets/gfx/gfx-host.html", dataFolder,
                       configFolder};
}

bool rendererAvailable(const RendererPaths& paths) {
  std::error_code ec;
  return std::filesystem::is_regular_file(paths.program, ec) && std::filesystem::is_regular_file(paths.page, ec);
}

RendererBridge::RendererBridge(GfxProcessClient& client, RendererPaths paths)
    : client_(client), paths_(std::move(paths)) {}

int RendererBridge::webLane(const std::string& viewId) const {
  auto it = webViews_.find(viewId);
  return it == webViews_.end() ? -1 : it->second.lane;
}

const ViewPicture* RendererBridge::sourcePicture(const std::string& id) const {
  for (auto& [view, w] : webViews_)
    if (w.source == id) {
      auto it = webPictures_.find(view);
      return it == webPictures_.end() ? nullptr : &it->second;
    }
  for (size_t i = 0; i < 3; ++i)
    if (!laneGraphic_[i].empty() && laneGraphic_[i] == id) return &lanePictures_[i];
  return nullptr;
}

void RendererBridge::beginClose() { client_.askToQuit(); }
void RendererBridge::close() { client_.stop(); }

void RendererBridge::tick(AppState& st, const EngineLink& engine, const json& settings, double now, int64_t wallMs) {
  supervise(st, engine, now);
  ++ticks_;
  bool ready = client_.allViewsReady();
  if (ready) {
    sendGraphics(st, settings, wallMs, now);
    editorView(st, engine.ready && engine.ready());
    libraryView();
    pageQueues();
    sendInputPictures(st, now);
  } else {
    inputStampsSent_.clear();
    forgetEditorView();
    libraryPage_.forget();
  }
  // Handles of this frame are moved or closed below, ready or not.
  standingPictures();
  editorAnswers();
  libraryAnswers();
  feeds(engine);
  lanes(st, engine, settings, wallMs);
  webViews(st, engine, now);
  if (ready) wakeViews();
  else visibleViews_.clear();
  overlay(engine);
  pageLists_ = std::move(events_.pages);
  pageReports_ = std::move(events_.calls);
  events_ = GfxProcessClient::Events{};
}

void RendererBridge::supervise(AppState& st, const EngineLink& engine, double now) {
  if (client_.takeExited()) {
    nextStart_ = now + (starts_ < 5 ? 2.0 : 30.0);
    // Its last lines say why it ended (a browser that could not start); stopping would drop them.
    GfxProcessClient::Events last = client_.poll();
    for (auto& l : last.logLines) logInfo("graphics: " + l);
    for (uint64_t h : {last.programFrame, last.previewFrame, last.editorFrame, last.thumbsFrame, last.libraryFrame,
                       last.bibleFrame, last.layerFrames[0], last.layerFrames[1], last.layerFrames[2]})
      client_.closeRemoteHandle(h);
    for (auto& [id, h] : last.webFrames) client_.closeRemoteHandle(h);
    logWarn(starts_ <= 4 ? "the graphics host stopped; starting it again"
                         : "the graphics host stopped again; next try in 30 s");
    client_.stop();
    if (starts_ == 3 && !adviceShown_) {
      adviceShown_ = true;
      bool elevated = geteuid() == 0;
      logWarn(std::string("the graphics host keeps stopping") + (elevated ? " (Tavonel runs as administrator)" : ""));
      Notice n;
      n.level = 3;
      n.title = "Graphics could not start";
      n.body = kAdvice;
      n.seconds = 20;
      postNotice(st.notices, n);
    }
  }
  bool engineReady = engine.ready && engine.ready();
  if (!client_.isRunning() && engineReady && now >= nextStart_) {
    ++starts_;
    namespace fs = std::filesystem;
    fs::path data(paths_.dataFolder);
    fs::path cache = data / (starts_ < 3 ? "gfx-cache" : "gfx-cache-2");
    std::error_code ec;
    fs::create_directories(cache, ec);
    double rate = st.programFpsDen > 0 ? double(st.programFpsNum) / st.programFpsDen : 30.0;
    int fps = std::clamp(static_cast<int>(std::lround(rate)), 1, 60);
    std::string logos = (data / "logos").string() + "|" + (fs::path(paths_.configFolder) / "Tavonel" / "logos").string();
    bool ok = client_.start(paths_.program, paths_.page, st.programWidth, st.programHeight, fps, cache.string(),
                            (data / "logs" / "gfx.log").string(), logos, (data / "templates").string());
    if (ok)
      logInfo("graphics host started (" + std::to_string(st.programWidth) + "x" + std::to_string(st.programHeight) +
              ", " + std::to_string(fps) + " fps)");
    else
      logError("the graphics host could not start");
    readySeen_ = false;
  }
  events_ = client_.poll();

  std::function<void(const json&)> toEngine;
  if (engineReady) toEngine = engine.send;
  takeMasks(backgroundMasks_, events_.bgMasks, toEngine, st.notices);
  // The system check offers background blur once a mask has come back in this run.
  if (backgroundMasks_.started) st.segmenterStarted = true;
  if (engineReady) {
    auto portrait = [&](const json& d, bool slot) {
      json c = {{"cmd", "portrait_caption"}};
      if (slot) c["slot"] = 1;
      if (d.is_object() && d.contains("data") && d["data"].is_string()) {
        c["data"] = d["data"];
        c["w"] = jsonInt(d, "w", 0);
        c["h"] = jsonInt(d, "h", 0);
        c["dst"] = d.contains("dst") ? d["dst"] : json::array({0, 0, 0, 0});
      } else {
        c["data"] = "";
      }
      engine.send(c);
    };
    if (events_.pgfxSeen) portrait(events_.pgfx, true);
    if (events_.pcapSeen) portrait(events_.pcap, false);
  }
  for (auto& l : events_.logLines) logInfo("graphics: " + l);
  for (auto& id : events_.offIds)
    for (size_t i = 0; i < st.gfxSlots.size(); ++i)
      if (st.gfxSlots[i].onAir && st.gfxSlots[i].graphicId == id) st.setGraphicOn(static_cast<int32_t>(i), false);

  if (events_.reloaded && readySeen_) {
    // A page the browser loaded again (its page process died) has lost everything it was told. For
    // this frame the views count as not ready, so the next one tells them everything again, as after
    // a restart of the renderer.
    logWarn("graphics: a page of the graphics host was loaded again; its views are told everything again");
    readySeen_ = false;
    forgetLanes();
    inputStampsSent_.clear();
  } else if (client_.allViewsReady() && !readySeen_) {
    readySeen_ = true;
    readyEdgeFrame_ = true;
    inputStampsSent_.clear();
    gfxStateRestart_ = true;
    // Its pictures until it has run what is on air are of an empty page: Program keeps the last one it
    // has (the graphics as they stood) instead.
    stateGenDue_ = true;
    client_.holdProgramUntil(++stateGen_);
    holdSince_ = now;
    starts_ = 0;
    itemsDump_.clear();
    programStateDump_.clear();
    previewStateDump_.clear();
    editor_.release();
    library_.release();
    thumbs_.release();
    thumbSheets_ = 0;
    resendMedia_ = true;
    logInfo("graphics host ready");
  } else if (!client_.allViewsReady()) {
    readySeen_ = false;
  }
  if (readySeen_ && client_.programHeld() && now - holdSince_ > kHoldLimit) {
    // A page that never says it drew what is on air must not freeze the graphics on Program.
    client_.holdProgramUntil(0);
    // The pictures held meanwhile went back, and a page that stands still sends no new one by itself.
    client_.repaint("program");
    logWarn("graphics: the program page has not drawn the graphics on air in " + std::to_string(int(kHoldLimit)) +
            " s; Program takes its pictures as they come");
  }
}

void RendererBridge::postGraphicData(const json& msg) {
  client_.post(msg, false);
  client_.post(msg, true);
}

void RendererBridge::onAirTestAid(AppState& st, double now) {
  if (!onAirAidRead_) {
    onAirAidRead_ = true;
    onAirAidFrom_ = now;
    // A number of at most 7 characters; a longer text is unreadable and puts nothing on air.
    const std::string n = envFittingText("TAVONEL_GFX_ONAIR", 8);
    const long v = n.empty() ? 0 : std::strtol(n.c_str(), nullptr, 10);
    onAirAid_ = v > 0 ? static_cast<size_t>(v) : 0;
  }
  if (onAirAid_ == 0 || now - onAirAidFrom_ < 5 || st.gfxSlots.size() < onAirAid_) return;
  st.setGraphicOn(static_cast<int32_t>(onAirAid_ - 1), true);
  onAirAid_ = 0;
}

void RendererBridge::sendGraphics(AppState& st, const json& settings, int64_t wallMs, double now) {
  // Graphics items and the clock format, to the program and preview pages.
  json items = json::array();
  for (auto& g : jsonMember(st.setup, "graphics").is_array() ? jsonMember(st.setup, "graphics") : json::array())
    if (g.is_object() && !g.contains("overlayOf")) items.push_back(g);
  std::string dump = items.dump();
  if (dump != itemsDump_) {
    for (bool preview : {false, true}) {
      client_.post({{"type", "gfx-items"}, {"items", items}}, preview);
      client_.post({{"type", "gfx-data"}, {"hour12", hour12(settings)}}, preview);
    }
    itemsDump_ = dump;
  }

  // The file allow list and the squeezebacks, at most once a second unless a resend is due.
  if (resendMedia_ || now - mediaBuiltAt_ > 1.0) {
    mediaBuiltAt_ = now;
    auto files = rendererAllowedFiles(st, settings);
    std::string text;
    for (auto& f : files) text += f + "\n";
    if (text != allowText_ || resendMedia_) {
      client_.allowMedia(std::vector<std::string>(files.begin(), files.end()));
      allowText_ = text;
    }
    // The live list the playlists page edits (the settings hold the copy last stored).
    const json& live = jsonMember(jsonMember(st.setup, "breaks"), "squeezes");
    json squeezes = live.is_array() ? live : json::array();
    std::string sq = squeezes.dump();
    if (sq != squeezesDump_ || resendMedia_) {
      json msg = {{"type", "squeezes"}, {"list", squeezes}};
      client_.post(msg, false);
      client_.post(msg, true);
      client_.postToEditor(msg);
      client_.postToThumbs(msg);
      client_.postToLibrary(msg);
      if (editorLink_) editorLink_->squeezesSent();
      squeezesDump_ = sq;
    }
    resendMedia_ = false;
  }

  onAirTestAid(st, now);

  // Which graphics are on air, and since when.
  json list = json::array();
  for (auto& slot : st.gfxSlots) {
    if (slot.graphicId.empty() || !slot.overlayOf.empty()) continue;
    auto it = graphicSince_.find(slot.graphicId);
    if (it == graphicSince_.end() || it->second.first != slot.onAir)
      graphicSince_[slot.graphicId] = {slot.onAir, wallMs};
    json restart = nullptr;
    if (gfxStateRestart_ && slot.onAir) restart = 1;
    list.push_back(json::array({slot.graphicId, slot.onAir, graphicSince_[slot.graphicId].second, restart}));
  }
  dump = list.dump();
  if (dump != programStateDump_ || stateGenDue_) {
    json msg = {{"type", "gfx-state"}, {"list", list}};
    if (stateGenDue_) msg["gen"] = stateGen_;
    stateGenDue_ = false;
    client_.post(msg, false);
    programStateDump_ = dump;
    gfxStateRestart_ = false;
  }

  // The graphic on Preview (not while it is on air).
  json plist = json::array();
  if (st.previewGfx.empty()) {
    previewSince_ = {};
  } else if (!st.isGraphicOnAir(st.previewGfx)) {
    if (previewSince_.first != st.previewGfx) previewSince_ = {st.previewGfx, wallMs};
    plist.push_back(json::array({st.previewGfx, true, previewSince_.second, 1}));
  }
  dump = plist.dump();
  if (dump != previewStateDump_) {
    client_.post({{"type", "gfx-state"}, {"list", plist}}, true);
    previewStateDump_ = dump;
    preview_.name = plist.empty() ? std::string() : st.previewGfx;
  }
}

namespace {

void copyPicture(ViewPicture& pic, const sys::SharedTexture& t) {
  const auto& info = t.info();
  pic.width = info.width;
  pic.height = info.height;
  pic.rgba.assign(t.data(), t.data() + size_t(info.rowPitch) * info.height);
  ++pic.serial;
}

}  // namespace

void RendererBridge::copyInto(ViewPicture& pic, uint64_t handle) {
  if (auto t = client_.takeHere(handle)) copyPicture(pic, *t);
}

// Lanes' and web views' pictures go to the engine as they come, on the renderer client's reader, while
// the engine and every view are ready; this frame then only copies the newest for the window.
void RendererBridge::feeds(const EngineLink& engine) {
  const bool on = engine.sendFromAnyThread && engine.ready && engine.ready() && client_.allViewsReady();
  if (on == feedSinkOn_) return;
  feedSinkOn_ = on;
  if (!on) {
    client_.setFeedSink(nullptr);
    return;
  }
  client_.setFeedSink([send = engine.sendFromAnyThread](int32_t lane, uint64_t h) {
    return send({{"cmd", "feed_texture"}, {"lane", lane}, {"handle", handleText(h)}});
  });
}

void RendererBridge::standingPictures() {
  if (events_.previewFrame) copyInto(preview_, events_.previewFrame);
  if (events_.libraryFrame) copyInto(library_, events_.libraryFrame);
  if (events_.bibleFrame) copyInto(bible_, events_.bibleFrame);
  if (events_.thumbsFrame) {
    copyInto(thumbs_, events_.thumbsFrame);
    if (++thumbSheets_ == 1) logInfo("graphics: thumbnails drawn by the host");
  }
  if (events_.editorFrame) copyInto(editor_, events_.editorFrame);
}

void RendererBridge::forgetLanes() {
  for (size_t i = 0; i < 3; ++i) {
    client_.setFeedLane("lay" + std::to_string(i), -1);
    laneGraphic_[i].clear();
    laneItemsDump_[i].clear();
    lanePictures_[i].release();
  }
  lanesStarted_ = false;
}

void RendererBridge::lanes(AppState& st, const EngineLink& engine, const json& settings, int64_t wallMs) {
  bool engineReady = engine.ready && engine.ready();
  if (!client_.allViewsReady() || !engineReady) {
    forgetLanes();
  } else {
    // The graphics the show's inputs need, in input order without repeats.
    std::vector<std::string> needed;
    auto need = [&](const std::string& id) {
      if (!id.empty() && std::find(needed.begin(), needed.end(), id) == needed.end()) needed.push_back(id);
    };
    for (const Input& in : st.inputs) {
      const Composite composite = kindOf(in).composite;
      if (composite == Composite::Graphic) need(jsonStr(in.settings, "gfxId"));
      if (composite == Composite::Layers && jsonMember(in.settings, "layers").is_array())
        for (auto& l : jsonMember(in.settings, "layers")) {
          std::string src = jsonStr(l, "src");
          if (src.rfind("g:", 0) == 0 && jsonBool(l, "visible", true)) need(src.substr(2));
        }
    }
    std::array<std::string, 3> next{};
    for (size_t i = 0; i < 3; ++i)
      if (std::find(needed.begin(), needed.end(), laneGraphic_[i]) != needed.end()) next[i] = laneGraphic_[i];
    for (auto& id : needed) {
      if (std::find(next.begin(), next.end(), id) != next.end()) continue;
      for (auto& slot : next)
        if (slot.empty()) {
          slot = id;
          break;
        }
    }
    for (size_t i = 0; i < 3; ++i) {
      std::string view = "lay" + std::to_string(i);
      const std::string old = laneGraphic_[i];
      if (next[i] != old || !lanesStarted_) {
        if (!old.empty() && old != next[i]) engine.send({{"cmd", "feed_lane"}, {"id", "gfxlay:" + old}, {"lane", nullptr}});
        if (next[i] != old) {
          lanePictures_[i].release();
          laneItemsDump_[i].clear();
        }
        laneGraphic_[i] = next[i];
        client_.setVisible(view, !next[i].empty());
        if (!next[i].empty()) {
          engine.send({{"cmd", "feed_lane"}, {"id", "gfxlay:" + next[i]}, {"lane", i}});
          client_.repaint(view);
        }
        // After the lane's own command, on the same queue to the engine.
        client_.setFeedLane(view, next[i].empty() ? -1 : static_cast<int32_t>(i));
      }
      if (!laneGraphic_[i].empty()) {
        json entry = graphicEntry(st, laneGraphic_[i]);
        if (entry.is_object()) entry["duration"] = 0;
        std::string dump = entry.dump();
        if (dump != laneItemsDump_[i]) {
          client_.postToLayer(static_cast<int32_t>(i), {{"type", "gfx-items"}, {"items", json::array({entry})}});
          client_.postToLayer(static_cast<int32_t>(i), {{"type", "gfx-data"}, {"hour12", hour12(settings)}});
          client_.postToLayer(static_cast<int32_t>(i),
                              {{"type", "gfx-state"}, {"list", json::array({json::array({laneGraphic_[i], true, wallMs, 1})})}});
          laneItemsDump_[i] = dump;
          client_.repaint(view);
        }
      }
    }
    lanesStarted_ = true;
  }

  // Lane pictures: into this process, a handle of the same picture for the engine, and the local copy;
  // one the engine already has (it went as it came) only to the local copy.
  for (size_t i = 0; i < 3; ++i) {
    const auto fed = events_.fed.find("lay" + std::to_string(i));
    if (fed != events_.fed.end() && !laneGraphic_[i].empty() && engineReady) {
      copyPicture(lanePictures_[i], *fed->second);
      lanePictures_[i].name = laneGraphic_[i];
    }
    uint64_t h = events_.layerFrames[i];
    if (!h) continue;
    // One read before the lane's pictures began to go as they come is older than those.
    if (laneGraphic_[i].empty() || !engineReady || fed != events_.fed.end()) {
      client_.closeRemoteHandle(h);
      continue;
    }
    auto t = client_.takeHere(h);
    if (!t) continue;
    uint64_t forEngine = sys::lendSharedTexture(*t);
    if (forEngine) engine.send({{"cmd", "feed_texture"}, {"lane", i}, {"handle", handleText(forEngine)}});
    ViewPicture& pic = lanePictures_[i];
    pic.width = t->info().width;
    pic.height = t->info().height;
    pic.rgba.assign(t->data(), t->data() + size_t(t->info().rowPitch) * pic.height);
    pic.name = laneGraphic_[i];
    ++pic.serial;
  }
}

void RendererBridge::forgetWebViews() {
  for (const auto& [id, w] : webViews_) client_.setFeedLane("web:" + id, -1);
  webViews_.clear();
  webPictures_.clear();
}

std::string phoneStudioPage(const std::string& code, int32_t localPort, const std::string& token) {
  return "phone-studio.html#" + percentEncode(json{{"code", code}, {"port", localPort}, {"token", token}}.dump());
}

std::string callStudioPage(const SavedRoom& room, const std::string& roomId, const std::string& quality,
                           const std::string& inputId) {
  if (!room.found) return "call-studio.html";
  const json link = {{"server", room.server}, {"room", roomId}, {"token", room.token}, {"quality", quality},
                     {"id", inputId}};
  return "call-studio.html#" + percentEncode(link.dump());
}

void RendererBridge::webViews(AppState& st, const EngineLink& engine, double now) {
  bool engineReady = engine.ready && engine.ready();
  if (!client_.allViewsReady() || !engineReady) {
    forgetWebViews();
  } else {
    // What each view shows is its key: a view opens again only when its key changes. Web pages and
    // players open as outside addresses, a Zoom meeting at its host start page, the phone and call
    // studio pages as the renderer's own pages.
    enum class Shows { Address, Phone, Call, Zoom };
    struct Wanted {
      Shows shows = Shows::Address;
      std::string key, url, source;
      int32_t width = 1920, height = 1080;
      int index = -1;  // the input's place in the show; -1 for a player
    };
    std::map<std::string, Wanted> wanted;
    for (size_t i = 0; i < st.inputs.size(); ++i) {
      const Input& in = st.inputs[i];
      if (!in.hasSource || in.mediaMissing || in.id.empty()) continue;
      const int index = static_cast<int>(i);
      const int32_t width = jsonInt(in.settings, "width", 1920), height = jsonInt(in.settings, "height", 1080);
      const KindRow& kind = kindOf(in);
      if (kind.webPage) {
        const std::string url = jsonStr(in.settings, "url");
        wanted[in.id] = {Shows::Address, url + "|" + std::to_string(width) + "x" + std::to_string(height), url,
                         in.sourceId, width, height, index};
      } else if (kind.guest == Guest::Phone && st.phoneService.running && st.phoneService.localPort > 0) {
        // The receiver page answers its phone's offers over the phone service's loopback server.
        const std::string code = jsonStr(in.settings, "code"), token = jsonStr(in.settings, "token");
        if (code.empty() || token.empty()) continue;
        wanted[in.id] = {Shows::Phone, "phone|" + code + "|" + std::to_string(st.phoneService.localPort),
                         phoneStudioPage(code, st.phoneService.localPort, token), in.sourceId, 1920, 1080, index};
      } else if (kind.guest == Guest::Call) {
        const std::string room = jsonStr(in.settings, "roomId");
        if (room.empty()) continue;
        wanted[in.id] = {Shows::Call, "call|" + room, room, in.sourceId, 1920, 1080, index};
      } else if (kind.guest == Guest::Meeting) {
        const std::string start = guests_ ? guests_->zoomStart(in.id) : std::string();
        if (start.empty()) continue;
        wanted[in.id] = {Shows::Zoom, start, start, in.sourceId, width, height, index};
      }
    }
    // A player's view feeds the engine under the player's own key (a playlist deck's source id).
    if (players_)
      for (auto& [key, pl] : *players_)
        if (!key.empty())
          wanted[kPlayerPrefix + key] = {Shows::Address, pl.address + "|1920x1080", pl.address, key, 1920, 1080, -1};
    for (auto it = webViews_.begin(); it != webViews_.end();) {
      if (wanted.count(it->first)) {
        ++it;
        continue;
      }
      client_.closeWebView(it->first);
      client_.setFeedLane("web:" + it->first, -1);
      if (it->second.lane >= 0 && !it->second.source.empty())
        engine.send({{"cmd", "feed_lane"}, {"id", it->second.source}, {"lane", nullptr}});
      webPictures_.erase(it->first);
      it = webViews_.erase(it);
    }
    for (auto& [id, in] : wanted) {
      WebView& w = webViews_[id];
      if (in.key != w.key) {
        w.key = in.key;
        if (in.shows == Shows::Phone) {
          client_.openAppView(id, in.url, in.width, in.height);
        } else if (in.shows == Shows::Call) {
          Input& call = st.inputs[static_cast<size_t>(in.index)];
          const SavedRoom room = guests_ ? guests_->savedRoom(in.url) : SavedRoom{};
          if (!room.found) call.statusText = kCallMadeElsewhere;
          w.tally.clear();
          client_.openAppView(id, callStudioPage(room, in.url, jsonStringOr(call.settings, "quality", "720p"), id), 1920, 1080);
        } else {
          client_.openWebView(id, in.url, in.width, in.height);
        }
      }
      if (in.shows == Shows::Call) {
        const char* tally = in.index == st.programIndex ? "program" : in.index == st.previewIndex ? "preview" : "";
        if (w.tally != tally) {
          w.tally = tally;
          client_.runScript(id, std::string("window.tavonelTally&&window.tavonelTally('") + tally + "');");
        }
      }
      if (w.lane < 0) {
        std::set<int> taken;
        for (auto& [other, ow] : webViews_)
          if (ow.lane >= 0) taken.insert(ow.lane);
        for (int lane = 3; lane <= 7; ++lane)
          if (!taken.count(lane)) {
            w.lane = lane;
            w.source.clear();
            break;
          }
        if (w.lane < 0) continue;  // all five lanes are taken: it waits
      }
      if (w.source != in.source) {
        if (!w.source.empty()) engine.send({{"cmd", "feed_lane"}, {"id", w.source}, {"lane", nullptr}});
        w.source = in.source;
        // A page's sound reaches the mixer later than its pictures reach the engine: the engine holds them
        // for it.
        engine.send({{"cmd", "feed_lane"}, {"id", w.source}, {"lane", w.lane}, {"heard", true}});
        client_.setFeedLane("web:" + id, w.lane);  // after the lane's own command, on the same queue
        client_.repaint("web:" + id);
      }
    }
    drivePlayers(now);
    // The web-page window's requests.
    for (auto& r : st.webPageRequests) {
      std::string id = jsonStr(r, "id"), kind = jsonStr(r, "kind");
      if (id.empty()) continue;
      if (kind == "reload") client_.reloadWebView(id);
      else if (kind == "js") client_.runScript(id, jsonStr(r, "code"));
      else client_.sendWebInput(id, r);
    }
    st.webPageRequests.clear();
  }

  for (auto& [view, t] : events_.fed) {
    if (view.rfind("web:", 0) != 0) continue;
    const std::string id = view.substr(4);
    auto it = webViews_.find(id);
    if (it == webViews_.end() || !engineReady) continue;
    ViewPicture& pic = webPictures_[id];
    copyPicture(pic, *t);
    pic.name = it->second.source;
  }
  for (auto& [id, h] : events_.webFrames) {
    auto it = webViews_.find(id);
    if (it == webViews_.end() || !engineReady || events_.fed.count("web:" + id)) {
      client_.closeRemoteHandle(h);
      continue;
    }
    auto t = client_.takeHere(h);
    if (!t) continue;
    if (it->second.lane >= 0) {
      uint64_t forEngine = sys::lendSharedTexture(*t);
      if (forEngine)
        engine.send({{"cmd", "feed_texture"}, {"lane", it->second.lane}, {"handle", handleText(forEngine)}});
    }
    ViewPicture& pic = webPictures_[id];
    pic.width = t->info().width;
    pic.height = t->info().height;
    pic.rgba.assign(t->data(), t->data() + size_t(t->info().rowPitch) * pic.height);
    pic.name = it->second.source;
    ++pic.serial;
  }
}

void RendererBridge::drivePlayers(double now) {
  if (!players_) return;
  // What the pages report: the length once known, and the end of the video.
  for (auto& [view, data] : events_.calls) {
    if (view.compare(0, kPlayerPrefix.size(), kPlayerPrefix) != 0 || !data.is_object()) continue;
    auto pl = players_->find(view.substr(kPlayerPrefix.size()));
    if (pl == players_->end()) continue;
    double dur = jsonNum(data, "dur", 0);
    if (dur > 0 && std::isfinite(dur)) pl->second.duration = dur;
    if (jsonBool(data, "ended", false) && pl->second.playing) pl->second.ended = true;
  }
  auto open = [&](const std::string& key) { return webViews_.count(kPlayerPrefix + key) > 0; };
  for (auto& [key, pl] : *players_) {
    if (pl.jumpTo < 0 || !open(key)) continue;
    client_.runScript(kPlayerPrefix + key, playerSeekScript(pl.jumpTo, pl.playing));
    pl.jumpTo = -1;
  }
  if (now - playersPolledAt_ < 1.0) return;
  playersPolledAt_ = now;
  for (auto& [key, pl] : *players_)
    if (pl.duration <= 0 && open(key)) client_.runScript(kPlayerPrefix + key, kPlayerDurationScript);
  for (auto& [key, pl] : *players_)
    if (open(key)) client_.runScript(kPlayerPrefix + key, pl.playing ? kPlayerPlayScript : kPlayerPauseScript);
}

std::string playerSeekScript(double seconds, bool play) {
  char pos[64];
  std::snprintf(pos, sizeof pos, "%f", seconds);
  return std::string("(function(){var v=document.querySelector('video');if(v){v.currentTime=") + pos + ";" +
         (play ? "v.play();" : "") + "}})();";
}

void RendererBridge::wakeViews() {
  // The editor and thumbs views are drawn while the graphics page shows them, the library view (and the
  // thumbs for its overview) while the library page does, the Bible view while the Bible dock shows its
  // preview.
  const bool libraryOpen = libraryLink_ && libraryLink_->open();
  for (const char* v : {"editor", "thumbs", "library", "bible"}) {
    const std::string name = v;
    bool visible = name == "bible" && bibleWanted_;
    if (editorLink_ && name == "editor") visible = editorLink_->open();
    if (editorLink_ && name == "thumbs")
      visible = editorLink_->open() || editorLink_->thumbsWanted();
    if (name == "thumbs" && libraryOpen) visible = true;
    if (name == "library") visible = libraryOpen;
    auto it = visibleViews_.find(v);
    if (it != visibleViews_.end() && it->second == visible) continue;
    visibleViews_[v] = visible;
    client_.setVisible(v, visible);
    if (visible) client_.send({{"cmd", "post"}, {"view", v}, {"msg", {{"type", "wake"}}}});
  }
}

void RendererBridge::PageView::forget() {
  sent = ctlSent = false;
  key.clear();
  pictureKey.clear();
}

void RendererBridge::PageView::workspaceSent(const std::string& k, int64_t rev, uint64_t tick) {
  ++wsSent;
  if (!sameKey(k)) {
    pictureKey.clear();
    sentTick = tick;
  }
  sent = true;
  key = k;
  revision = rev;
}

std::optional<json> RendererBridge::PageView::controlsDue(const EditorViewWish& w) const {
  if (ctlSent && w.loop == loop && w.speed == speed && w.command.empty()) return std::nullopt;
  json ctl = {{"type", "editor-ctl"}, {"loop", w.loop}, {"speed", w.speed}};
  if (!w.command.empty()) ctl["cmd"] = w.command;
  return ctl;
}

void RendererBridge::PageView::controlsSent(const EditorViewWish& w) {
  ++ctlCount;
  ctlSent = true;
  loop = w.loop;
  speed = w.speed;
}

const ViewPicture* RendererBridge::PageView::shown(bool frameNow, uint64_t tick, const ViewPicture& picture) {
  if (frameNow && tick > sentTick) pictureKey = key;
  return !picture.empty() && !key.empty() && pictureKey == key ? &picture : nullptr;
}

void RendererBridge::forgetEditorView() {
  editorPage_.forget();
  editorOthers_.clear();
}

void RendererBridge::editorView(AppState& st, bool live) {
  if (!editorLink_) return;
  EditorViewWish w = editorLink_->request();
  const std::string key = w.shown && w.document ? w.key : std::string();
  OtherGraphics otherOnAir = otherGraphicsOnAir(st, key, w.showOtherOnAir);
  const std::string& others = otherOnAir.list;
  editorInputs_.clear();
  if (!key.empty()) {
    editorInputs_ = inputsShownBy(*w.document);
    for (const json& g : otherOnAir.graphics)
      for (const std::string& id : inputsShownBy(g)) editorInputs_.insert(id);
  }
  const bool same = editorPage_.sameKey(key);
  if (same && key.empty()) return;  // nothing shown, and the view knows it
  if (!same || w.revision != editorPage_.revision || w.showOtherOnAir != editorShowOther_ || others != editorOthers_) {
    json msg = {{"type", "editor-ws"}, {"ws", nullptr}};
    if (!key.empty()) {
      msg["ws"] = *w.document;
      msg["others"] = std::move(otherOnAir.graphics);
      json inputs = json::array();
      for (const Input& in : st.inputs) inputs.push_back({{"id", in.id}, {"name", in.name}});
      msg["inputs"] = std::move(inputs);
      msg["live"] = live;
      msg["editor"] = w.editorMode;
    }
    client_.postToEditor(msg);
    editorPage_.workspaceSent(key, w.revision, ticks_);
    editorShowOther_ = w.showOtherOnAir;
    editorOthers_ = otherOnAir.list;
  }
  if (key.empty()) return;
  if (auto ctl = editorPage_.controlsDue(w)) {
    client_.postToEditor(*ctl);
    editorPage_.controlsSent(w);
  }
}

void RendererBridge::sendInputPictures(const AppState& st, double now) {
  if (!inputPictures_ || now - inputPicturesAt_ < kInputPicturePeriod) return;
  inputPicturesAt_ = now;
  // What each view draws: Program the graphics on air, Preview the previewed one, the editor its
  // workspace and the others around it, each layer lane its graphic.
  std::map<std::string, std::set<std::string>> wanted;
  const json& graphics = jsonMember(st.setup, "graphics");
  if (graphics.is_array())
    for (const json& g : graphics) {
      if (!g.is_object() || g.contains("overlayOf")) continue;
      const std::string id = jsonStr(g, "id");
      if (id.empty()) continue;
      std::vector<std::string> views;
      if (st.isGraphicOnAir(id)) views.push_back("program");
      if (id == st.previewGfx) views.push_back("preview");
      for (size_t i = 0; i < laneGraphic_.size(); ++i)
        if (laneGraphic_[i] == id) views.push_back("lay" + std::to_string(i));
      if (views.empty()) continue;
      const std::set<std::string> ids = inputsShownBy(g);
      for (const std::string& v : views) wanted[v].insert(ids.begin(), ids.end());
    }
  if (!editorInputs_.empty()) wanted["editor"] = editorInputs_;
  std::map<std::string, InputPicture> pictures;
  for (auto& [view, ids] : wanted) {
    std::map<std::string, uint64_t>& sent = inputStampsSent_[view];
    json batch = json::object();
    for (const std::string& id : ids) {
      auto found = pictures.find(id);
      if (found == pictures.end()) found = pictures.emplace(id, inputPictures_(id)).first;
      const InputPicture& p = found->second;
      if (p.dataUrl.empty()) continue;
      auto at = sent.find(id);
      if (at != sent.end() && at->second == p.stamp) continue;
      sent[id] = p.stamp;
      batch[id] = p.dataUrl;
    }
    if (batch.empty()) continue;
    const json msg = {{"type", "gfx-data"}, {"inputs", std::move(batch)}};
    if (view == "program") client_.post(msg, false);
    else if (view == "preview") client_.post(msg, true);
    else if (view == "editor") client_.postToEditor(msg);
    else client_.postToLayer(view.back() - '0', msg);
  }
}

void RendererBridge::pageQueues() {
  // Also while the editor shows nothing: the main window's cards ask for thumbnails too.
  if (!editorLink_) return;
  for (auto& [itemId, vals] : editorLink_->takeData())
    client_.postToEditor({{"type", "gfx-data"}, {"live", {{"id", itemId}, {"vals", vals}}}});
  for (const json& c : editorLink_->takeThumbs()) client_.postToThumbs(c);
}

void RendererBridge::libraryView() {
  if (!libraryLink_) return;
  EditorViewWish w = libraryLink_->request();
  const std::string key = w.shown && w.document ? w.key : std::string();
  const bool same = libraryPage_.sameKey(key);
  if (same && key.empty()) return;
  if (!same || w.revision != libraryPage_.revision) {
    json msg = {{"type", "editor-ws"}, {"ws", nullptr}};
    if (!key.empty()) {
      msg["ws"] = {{"id", "library"}, {"layers", json::array({*w.document})}};
      msg["others"] = json::array();
      msg["editor"] = w.editorMode;
    }
    client_.postToLibrary(msg);
    libraryPage_.workspaceSent(key, w.revision, ticks_);
  }
  if (key.empty()) return;
  if (auto ctl = libraryPage_.controlsDue(w)) {
    client_.postToLibrary(*ctl);
    libraryPage_.controlsSent(w);
  }
}

void RendererBridge::libraryAnswers() {
  if (!libraryLink_) return;
  const ViewPicture* shown = libraryPage_.shown(events_.libraryFrame, ticks_, library_);
  libraryLink_->picture(shown);
  if (!events_.libraryBg.empty()) libraryLink_->stage(events_.libraryBg, events_.libraryBgWhy);
}

void RendererBridge::editorAnswers() {
  if (!editorLink_) return;
  const ViewPicture* shown = editorPage_.shown(events_.editorFrame, ticks_, editor_);
  editorLink_->picture(shown);
  if (!events_.editorBg.empty()) editorLink_->stage(events_.editorBg, events_.editorBgWhy);
  if (!events_.boxes.is_null()) editorLink_->geometry(events_.boxes);
  editorLink_->sheet(readySeen_ && !thumbs_.empty() ? &thumbs_ : nullptr, int32_t(thumbSheets_));
  for (const auto& [tile, answer] : events_.tileBgs) editorLink_->tileAnswer(tile, answer);
}

void RendererBridge::overlay(const EngineLink& engine) {
  bool engineReady = engine.ready && engine.ready();
  if (engineReady && client_.allViewsReady()) {
    // An engine that started again has none of the graphics on air, and a still lower third brings no
    // new picture by itself: the page's last one goes to the new engine. Not so for a renderer that
    // has just become ready: its last picture is of the page before it was told what is on air (no
    // graphics), and the page draws what it is told now by itself.
    bool repaintDue = false;
    if (!overlayAnnounced_) {
      engine.send({{"cmd", "switcher_set"}, {"overlay", true}});
      overlayAnnounced_ = true;
      repaintDue = !readyEdgeFrame_;
    }
    if (events_.programFrame && (programSinkOn_ || readyEdgeFrame_)) {
      // Read before the pictures began to go as they come: older than those already on their way. Or
      // drawn by a page that has just started and was not yet told what is on air: Program keeps the
      // last picture it has until the page draws the graphics again.
      client_.closeRemoteHandle(events_.programFrame);
    } else if (events_.programFrame) {
      uint64_t h = client_.takeForEngine(events_.programFrame);
      if (h) engine.send({{"cmd", "overlay_texture"}, {"handle", handleText(h)}});
    }
    // From now on the pictures go as they come (after this frame's, and after the announcement, on the
    // same queue to the engine): the operator's window gives way on a busy machine, the graphics on air
    // must not give way with it.
    if (engine.sendFromAnyThread && !programSinkOn_) {
      // A picture the engine cannot take (it has just stopped) goes back to the renderer: the few it
      // lends are all it has, and one lent for good is lost to the view for a while.
      client_.setProgramSink([send = engine.sendFromAnyThread](uint64_t h) {
        return send({{"cmd", "overlay_texture"}, {"handle", handleText(h)}});
      });
      programSinkOn_ = true;
    }
    // Asked for only now that the sink is armed: a repainted picture that came back before it would wait
    // for the next frame, which drops what the page drew before the pictures went as they come, and a
    // still page sends no other.
    if (repaintDue) {
      client_.repaint("program");
      if (!events_.programFrame) client_.repaint("program");
    }
  } else {
    overlayAnnounced_ = false;
    programSinkOn_ = false;
    client_.setProgramSink(nullptr);
    if (events_.programFrame) client_.closeRemoteHandle(events_.programFrame);
  }
  readyEdgeFrame_ = false;
}

}  // namespace tavonel::renderer
