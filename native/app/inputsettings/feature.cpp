#include "app/inputsettings/feature.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/host/host.h"
#include "app/inputsettings/memory.h"
#include "app/inputsettings/picture_feed.h"
#include "app/inputsettings/sections.h"
#include "app/inputsettings/window.h"
#include "app/pages/page_host.h"
#include "app/services/captures/captures.h"
#include "app/services/renderer/renderer.h"
#include "app/session/app_state.h"
#include "app/shell/data_folder.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/window/pickers.h"

namespace tavonel::inputsettings {

namespace {

// The inputs waiting for a pick asked under `tag` + their id: each the picker has answered leaves the
// set, and the first path chosen (none when the pick was cancelled) goes to `apply`, whose change of
// the input counts as a change of the setup.
void takePicks(std::set<std::string>& waiting, const std::string& tag, host::FrameView& f,
               bool (*apply)(AppState&, const std::string& inputId, const std::string& path)) {
  for (auto it = waiting.begin(); it != waiting.end();) {
    std::vector<std::string> picked;
    if (!platform::takePickedFiles(tag + *it, &picked)) {
      ++it;
      continue;
    }
    if (!picked.empty() && apply(f.app, *it, picked.front()) && f.host.pages().settingsChanged)
      f.host.pages().settingsChanged("setup");
    it = waiting.erase(it);
  }
}

}  // namespace

void install(host::FeatureHost& host) {
  host.pages().add(ui::pageWindow(host.pages(), "input-settings", {.minWidth = 960, .minHeight = 620}));
  // What the window remembers between frames, for the whole run.
  ui::InputSettingsMemory& memory = host.keep<ui::InputSettingsMemory>();
  ui::registerInputSettingsPage(host.pages(), memory);
  // "input-settings:3": the page of the third input.
  host.request("input-settings:", [](const std::string& n, host::FrameView& v) {
    const int index = std::atoi(n.c_str()) - 1;
    if (index < 0 || static_cast<size_t>(index) >= v.app.inputs.size()) return;
    v.app.pages.inputSettingsId = v.app.inputs[static_cast<size_t>(index)].id;
    v.host.openPage("input-settings");
  });
  // The window's waveform and the picture its analyses asked for, made before it draws this frame.
  WaveformFeed& waveform = host.keep<WaveformFeed>();
  PictureReadbacks& pictureReadbacks = host.keep<PictureReadbacks>();
  host.step(host::Phase::InterfacePictures, [&waveform, &memory, &pictureReadbacks](host::FrameView& f) {
    feedInputWaveform(waveform, memory.preview, f.app, f.engine, f.t);
    feedPicture(f.app, f.engine, pictureReadbacks);
  });
  // The Background card says when background blur cannot work here: its segmenter is not beside the
  // renderer's pages, or it could not start.
  const renderer::RendererPaths paths =
      renderer::rendererPathsBeside(host.start().exeFolder, host.start().dataFolder, userConfigFolder().string());
  const bool segmenter = renderer::segmenterInstalled(std::filesystem::path(paths.page).parent_path().string());
  renderer::Renderer& gfx = host.service<renderer::Renderer>();
  host.step(host::Phase::InterfacePictures, [&memory, &gfx, segmenter](host::FrameView&) {
    const std::string& error = gfx.bridge.backgroundMasks().error;
    memory.backgroundUnavailable =
        !error.empty() ? error : segmenter ? std::string() : "the person segmenter is not installed beside the graphics host";
  });
  // "Choose folder" of the ISO section: the folder picked is written into the input it was asked for.
  auto& isoFolders = host.keep<std::set<std::string>>();
  host.request("action:isoFolder:", [&isoFolders](const std::string& inputId, host::FrameView&) {
    if (inputId.empty()) return;
    isoFolders.insert(inputId);
    platform::requestFolder("isoFolder:" + inputId, "Choose the ISO recording folder");
  });
  host.step(host::Phase::Requests,
            [&isoFolders](host::FrameView& f) { takePicks(isoFolders, "isoFolder:", f, ui::writeIsoFolder); });
  // "Change source" of the General section: the media file picked replaces the input's file.
  auto& sourceChanges = host.keep<std::set<std::string>>();
  host.request("action:changeSource:", [&sourceChanges](const std::string& inputId, host::FrameView&) {
    if (inputId.empty()) return;
    sourceChanges.insert(inputId);
    platform::requestOpenFiles("changeSource:" + inputId, "Change source", platform::mediaFileTypes());
  });
  host.step(host::Phase::Requests,
            [&sourceChanges](host::FrameView& f) { takePicks(sourceChanges, "changeSource:", f, ui::replaceMediaSource); });
  // "Capture format" of the General section: the camera's capture in the earlier format stops and the
  // input opens afresh in the one chosen (its capture starts again in it where the program captures it).
  CaptureRoutes& routes = host.service<CaptureRoutes>();
  host.request("action:captureFormat:", [&routes](const std::string& inputId, host::FrameView& v) {
    const Input* in = v.app.inputById(inputId);
    if (!in || !ui::choosesCaptureFormat(*in)) return;
    for (CaptureController* c : {routes.cards, routes.cameras})
      if (c && c->runsCaptureFor(inputId)) c->stop(inputId);
    ui::reopenInCaptureFormat(v.app, inputId);
    const std::string format = jsonStr(in->settings, "camFormat");
    logInfo("camera \"" + in->name + "\": capture format " + (format.empty() ? std::string("automatic") : format));
  });
  host.on(host::Lifecycle::DeviceLost,
          [&waveform, &memory](host::FrameView&) { releaseInputWaveform(waveform, memory.preview); });
  host.on(host::Lifecycle::Teardown,
          [&waveform, &memory](host::FrameView&) { releaseInputWaveform(waveform, memory.preview); });
}

}  // namespace tavonel::inputsettings
