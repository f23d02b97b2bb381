#include "app/speech/feature.h"
#include "app/speech/actions.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/services/highlights/highlights.h"
#include "app/host/host.h"
#include "app/pages/page_host.h"
#include "app/platform/audio/audio_io.h"
#include "app/services/recording/recording.h"
#include "app/services/renderer/renderer.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "app/shell/data_folder.h"
#include "app/shell/helpers.h"
#include "app/services/streaming/streaming.h"
#include "app/services/speech/speech.h"

namespace tavonel::speech {

namespace {

// The mixer's listener tap the captions hear.
constexpr int kCaptionTap = 0;

struct Captions {
  Captions(const std::string& exe, const std::string& data)
      : captions((std::filesystem::path(exe) / "speech").string(), (std::filesystem::path(data) / "speech").string(),
                 (userConfigFolder() / "Tavonel" / "speech").string(), "captions") {
    captions.setWhisperFolder((std::filesystem::path(exe) / "whisper").string());
  }
  LiveCaptions captions;
  CaptionLog log;
  CaptionsFrame frame;
  bool rendererWasReady = false;
  double heardAt = 0;  // the time of the last line handed to the highlights
};

}  // namespace

void install(host::FeatureHost& host) {
  Captions& c = host.keep<Captions>(host.start().exeFolder, host.start().dataFolder);
  addActions(host.actions());
  const bool testAid = captionTestEnabled();
  const std::string exeFolder = host.start().exeFolder, dataFolder = host.start().dataFolder;

  // The notice that asks for the speech model offers its download.
  host.step(host::Phase::Notices, [](host::FrameView& f) {
    if (f.noticeAction != "captions-model") return;
    f.app.requests.post(SpeechModelDownload{});
    f.noticeAction.clear();
  });
  // A caption file joins its recording's entry in the highlight log, so highlight clips can burn it in;
  // the log is read and written back whole, as every other writer of it does.
  const auto toHighlightLog = [storePath = (std::filesystem::path(dataFolder) / "highlights.json").string()](
                                  const std::string& recording, const std::string& srt) {
    nlohmann::json log = highlights::readHighlightSessions(storePath);
    highlights::attachCaptionFile(log, recording, srt);
    highlights::writeJsonFileAtomic(storePath, log);
  };
  // After the renderer's own step, so a renderer that just became ready is told the caption views.
  auto& toggles = host.held<CaptionsToggle>(host::Phase::Renderer);
  auto& models = host.held<SpeechModelDownload>(host::Phase::Renderer);
  host.step(host::Phase::Renderer, [&c, &toggles, &models, testAid, exeFolder, dataFolder,
                                    toHighlightLog](host::FrameView& f) {
    // A download asked while the renderer is not ready waits for it.
    if (models.takeAny(f.app.requests)) c.frame.modelAsked = true;
    if (toggles.takeAny(f.app.requests)) {
      toggleCaptions(f.app, f.settings.document, [&f](const std::string& s) { f.host.pages().settingsChanged(s); });
    }
    renderer::Renderer& shared = f.host.service<renderer::Renderer>();
    renderer::RendererSection* bridge = &shared.bridge;
    renderer::GfxViews* gfx = &shared.client;
    const bool ready = bridge && gfx && bridge->ready();
    if (!ready) {
      c.rendererWasReady = false;
      return;
    }
    if (!c.rendererWasReady) c.frame.resend = true;
    c.rendererWasReady = true;

    CaptionsLinks links;
    links.post = [gfx](const nlohmann::json& m) { gfx->post(m, false); };
    if (platform::AudioIo* io = f.host.find<platform::AudioIo>()) {
      links.setTap = [io](const std::string& target) { io->setTap(target, kCaptionTap); };
      links.takeTap = [io](std::vector<float>& out) { io->takeTap(out, kCaptionTap); };
    }
    links.settingsChanged = [&f](const std::string& s) { f.host.pages().settingsChanged(s); };
    if (const recording::RecordingRuntime* rec = f.host.find<recording::RecordingRuntime>()) {
      // A recording that an engine restart interrupted goes on, as if paused until its next part runs.
      links.recording = rec->programStatus().isRecording() || rec->programStatus().isResumingAfterEngine();
      links.paused = rec->programStatus().isPaused() || rec->programStatus().isResumingAfterEngine();
      links.programPath = rec->programStatus().currentFile();
      if (rec->portraitStatus().isRecording()) links.portraitPath = rec->portraitStatus().currentFile();
      const recording::PortraitConfig portrait = recording::portraitConfigFromSettings(f.settings.document);
      const streaming::GoLive* live = f.host.find<streaming::GoLive>();
      links.portraitWanted =
          portrait.enabled || rec->portraitStatus().isRecording() || (live && live->portraitRunning());
      const auto [w, h] = recording::portraitSize(portrait.size);
      links.portraitWidth = w;
      links.portraitHeight = h;
    }
    links.dataFolder = dataFolder;
    links.exeFolder = exeFolder;
    links.testAid = testAid;
    // Through the highlights' own writes when they run, so the two never write the log over each other.
    if (auto* marks = f.host.find<highlights::HighlightRuntime>())
      links.savedFile = [marks](const std::string& recording, const std::string& srt) {
        nlohmann::json log = highlights::readHighlightStore(*marks);
        highlights::attachCaptionFile(log, recording, srt);
        highlights::writeHighlightStore(*marks, std::move(log));
      };
    else
      links.savedFile = toHighlightLog;
    runCaptionsStep(c.captions, c.log, c.frame, links, f.app, f.settings.document, f.t);
    // A highlight marked in the next few seconds carries what was just said.
    if (c.frame.lastTextAt != c.heardAt && !c.frame.lastText.empty()) {
      c.heardAt = c.frame.lastTextAt;
      if (auto* marks = f.host.find<highlights::HighlightRuntime>())
        highlights::noteCaptionHeard(*marks, c.frame.lastText, c.frame.lastTextAt);
    }
  });
  host.on(host::Lifecycle::Closing, [&c](host::FrameView&) { c.captions.setEnabled(false); });
}

}  // namespace tavonel::speech
