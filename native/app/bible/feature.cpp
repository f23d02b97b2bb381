/*
 * Wires the Bible show into the host: its page, dock, shortcut, requests, lifecycle handlers and
 * per-frame steps all work on one BibleFeature object. In the event step the show ticks, the voice
 * follow runs on the result, and queued notices and log lines are handed out. The renderer step
 * then takes in page lists and posts the show's state, while the picture step brings the rendered
 * view back as the dock's preview texture. Messages to the renderer go out only when their content
 * differs from what was last sent, and that memory is wiped when the renderer restarts or is not
 * ready.
 */
#include "app/bible/feature.h"

#include <imgui.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/bible/dock.h"
#include "app/bible/show.h"
#include "app/bible/voice_feed.h"
#include "app/host/host.h"
#include "app/models/graphics/on_air_data.h"
#include "app/platform/audio/audio_io.h"
#include "app/services/add_inputs/add_inputs.h"
#include "app/services/docks/docks.h"
#include "app/services/picture_texture/picture_texture.h"
#include "app/services/renderer/renderer.h"
#include "app/services/speech/speech.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "app/shell/data_folder.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"

namespace tavonel::bible {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The built-in translations folder: walking up from the program's folder, the first "bibles" with a
// "kjv.json", or "assets/bibles" with one.
fs::path builtInFolder(const fs::path& exeFolder) {
  // With an error code passed, exists() answers false instead of throwing on a folder that can't
  // be read, so the walk simply goes on upwards.
  std::error_code ec;
  for (fs::path p = exeFolder; !p.empty(); p = p.parent_path()) {
    if (fs::exists(p / "bibles" / "kjv.json", ec)) return p / "bibles";
    if (fs::exists(p / "assets" / "bibles" / "kjv.json", ec)) return p / "assets" / "bibles";
    // The parent of a root folder is the root itself, so without this test the loop would never
    // end.
    if (p == p.parent_path()) break;
  }
  return {};
}

struct BibleFeature {
  BibleFeature(const std::string& exe, const std::string& data)
      : voice((fs::path(exe) / "speech").string(), (fs::path(data) / "speech").string(),
              (userConfigFolder() / "Tavonel" / "speech").string(), "bible voice") {}
  BibleShow show;
  // Hears the speaker for the voice follow; always the built-in recogniser, never the speech server.
  LiveCaptions voice;
  VoiceFeed voiceFeed;
  // What the renderer was last told (forgotten when it starts again).
  std::string displaySent, pagesKeySent, stageSent;
  // Starts at -1 so that a start count of 0 or more already differs on the first call.
  int rendererStarts = -1;
  // The operator's panel beside the switcher.
  BibleDockState dock;
  // The renderer's Bible view as a texture for the dock's preview card.
  renderer::PictureTexture texture;
};

// The order matters: page lists are taken in before the display state is built, so the state and
// the page text reflect lists that arrived in this frame.
void sendToRenderer(BibleFeature& b, renderer::GfxViews& client, renderer::RendererSection& bridge,
                    graphics::OnAirData& onAir) {
  BibleShow& show = b.show;
  // A restarted renderer has lost what it was told, so clearing the three strings makes the
  // current display, page request and stage go out again.
  if (bridge.starts() != b.rendererStarts || !bridge.ready()) {
    b.rendererStarts = bridge.starts();
    b.displaySent.clear();
    b.pagesKeySent.clear();
    b.stageSent.clear();
    if (!bridge.ready()) return;
  }
  for (const json& list : bridge.pageLists()) {
    if (!list.is_object() || !list.contains("key") || !list["key"].is_string()) continue;
    std::vector<std::string> pages;
    if (list.contains("pages") && list["pages"].is_array())
      for (const json& p : list["pages"])
        if (p.is_string()) pages.push_back(p.get<std::string>());
    // Counted here because the vector is moved away before the log line is written.
    const size_t count = pages.size();
    const std::string before = show.pagesKey;
    show.setPages(list["key"].get<std::string>(), std::move(pages));
    // The same list can come round again, so only a change of key is logged.
    if (show.shown && show.pagesKey != before && !show.pagesKey.empty())
      logInfo("bible: pages for " + show.shown->ref + ": " + std::to_string(count));
  }
  const json state = show.displayState();
  // While the show is still waiting for its last page, the display message is held back.
  // displaySent stays as it was, so the state goes out once the wait is over.
  if (!show.wantLastPage) {
    // The replace handler puts a substitute character in place of invalid UTF-8, where the default
    // would throw. The dump serves only for comparison; the message carries the json itself.
    const std::string dump = state.dump(-1, ' ', false, json::error_handler_t::replace);
    if (dump != b.displaySent) {
      const json msg = {{"type", "gfx-data"}, {"bible", state}};
      client.post(msg, false);
      client.post(msg, true);
      // The editor's stage shows the passage on air too, in the renderer's picture and in its own.
      client.postToEditor(msg);
      // The on-air copy also carries the page text, which the posted message does not.
      json shown = state;
      if (shown.is_object()) shown["pageText"] = show.pageText();
      graphics::setShownBible(onAir, shown);
      b.displaySent = dump;
    }
  }
  const json request = show.pagesRequest();
  const std::string key = request.is_object() ? request.value("key", std::string()) : std::string();
  // Each key is requested once in a row; a new request goes out when the key changes or after a
  // renderer restart.
  if (!key.empty() && key != b.pagesKeySent) {
    client.postToBible({{"type", "bible-pages"}, {"key", key}, {"layer", request["layer"]}, {"text", request["text"]}});
    b.pagesKeySent = key;
  }
  // The stage message feeds only the dock's preview, so it is skipped when no preview is wanted.
  // Unlike the display message it is not held back by wantLastPage.
  if (bibleDockWantsPreview(b.dock)) {
    const json stage = {{"type", "bible-stage"}, {"layer", show.layer()}, {"bible", state}};
    const std::string dump = stage.dump(-1, ' ', false, json::error_handler_t::replace);
    if (dump != b.stageSent) {
      client.postToBible(stage);
      b.stageSent = dump;
    }
  }
}

void uploadPreview(BibleFeature& b, const renderer::RendererSection& bridge) {
  if (bibleDockWantsPreview(b.dock)) b.texture.upload(bridge.biblePicture());
  // Texture and blend are handed over together, or both as null while there is no texture, so the
  // dock gets one never without the other.
  setBibleDockPreview(b.dock, b.texture.name ? b.texture.id() : nullptr,
                      b.texture.name ? renderer::premultipliedBlend : nullptr);
}

// The dock's pointers are cleared along with the texture, so that it does not draw with an id that
// no longer exists. The next uploadPreview hands over a new one.
void releaseTexture(BibleFeature& b) {
  b.texture.release();
  setBibleDockPreview(b.dock, nullptr, nullptr);
}

}  // namespace

void install(host::FeatureHost& host) {
  host.pages().add(ui::pageWindow(host.pages(), "bible", {.minWidth = 920, .minHeight = 600}));
  // The callbacks below capture this object by reference, so it has to live as long as the host
  // may call them.
  BibleFeature& b = host.keep<BibleFeature>(host.start().exeFolder, host.start().dataFolder);
  renderer::Renderer& gfx = host.service<renderer::Renderer>();
  Settings& settings = host.objects().settings;
  b.show.folders = {builtInFolder(host.start().exeFolder), fs::path(host.start().dataFolder) / "bibles",
                    userConfigFolder() / "Tavonel" / "bibles"};
  auto save = [&settings] {
    // Without a settings path there is no file to write, so changes then stay in memory.
    if (!settings.path.empty()) settings.save();
  };
  b.show.attach(&host.objects().app, &settings.document, save);
  attachBibleDock(b.dock, &b.show, &settings.document, save);
  BibleDockState& dock = b.dock;
  // The add-input page's Bible form lists what the show has.
  AddInputBibleLists& lists = host.service<AddInputBibleLists>();
  lists.translations = [&b] {
    // The form can ask for its lists before anything else has started the show, so both list
    // callbacks start it first.
    b.show.ensureStarted();
    AddInputBibleLists::Choices out;
    for (const bible::TranslationInfo& t : b.show.translations) out.push_back({t.id, t.shortName + " \u2014 " + t.name});
    return out;
  };
  lists.templates = [&b] {
    b.show.ensureStarted();
    return b.show.bibleTemplates();
  };
  host.extend(docks::SideDock{"bible", 45, "Bible Show (Ctrl+B)", [&dock] { toggleBibleDock(dock); },
                              [&dock] { return isBibleDockOpen(dock); }, [&dock] { return isBibleOnAir(dock); },
                              [&dock](float available) { return bibleDockWidth(dock, available); },
                              [&dock](AppState& app, ImVec2 position, ImVec2 size) {
                                drawBibleDock(dock, app, position, size);
                              },
                              "BIBLE SHOW"});
  host.actions().add(
      host::listedAction("bibleDock",
                         [&dock](host::FrameView& f, const host::ActionCall&) { bibleDockShortcut(dock, f.app); }));

  // First thing of the frame's Bible work: loads, the position save, timers; then the voice follow, then
  // the queued texts.
  host.step(host::Phase::EngineEvents, [&b](host::FrameView& f) {
    b.show.tick(f.t);
    // The links are built anew each frame. Without an audio service both functions stay empty, and
    // runBibleVoiceStep has to cope with that.
    VoiceLinks links;
    if (platform::AudioIo* io = f.host.find<platform::AudioIo>()) {
      links.setTap = [io](const std::string& key) { io->setTap(key, kVoiceTap); };
      links.takeTap = [io](std::vector<float>& out) { io->takeTap(out, kVoiceTap); };
    }
    setBibleDockVoiceStatus(b.dock, runBibleVoiceStep(b.show, b.voice, b.voiceFeed, links, f.app, f.t));
    for (std::string& text : b.show.takeNotices()) postNotice(f.app.notices, "", 0, std::move(text), "", 5);
    for (const std::string& line : b.show.takeLogLines()) logInfo(line);
  });
  host.step(host::Phase::InterfacePictures, [&b, &gfx](host::FrameView&) { uploadPreview(b, gfx.bridge); });
  host.on(host::Lifecycle::DeviceLost, [&b](host::FrameView&) { releaseTexture(b); });
  host.on(host::Lifecycle::Teardown, [&b](host::FrameView&) { releaseTexture(b); });
  host.on(host::Lifecycle::Closing, [&b](host::FrameView&) { b.voice.setEnabled(false); });

  host.request("bible", [&dock](const std::string&, host::FrameView&) { setBibleDockOpen(dock, true); });
  host.request("bible:setup:", [&b](const std::string& doc, host::FrameView&) {
    // Exceptions are turned off for the parse: malformed text gives a discarded value, which is
    // not an object, so the request is ignored.
    const json parsed = json::parse(doc, nullptr, false);
    if (parsed.is_object()) b.show.setupFromAddInput(parsed);
  });

  graphics::OnAirData& onAir = host.service<graphics::OnAirData>();
  host.step(host::Phase::Renderer, [&b, &gfx, &onAir](host::FrameView&) {
    // The view is asked for before the messages go out, since the stage message is meant for that
    // view.
    gfx.bridge.setBibleViewWanted(bibleDockWantsPreview(b.dock));
    sendToRenderer(b, gfx.client, gfx.bridge, onAir);
  });
}

}  // namespace tavonel::bible
