#include "app/settings_pages/feature.h"

#include <nlohmann/json.hpp>

#include "app/host/host.h"
#include "app/services/recording/recording.h"
#include "app/pages/described.h"
#include "app/settings_pages/language_page.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/settings_pages/settings_pages.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"

namespace tavonel::settings_pages {

namespace {

// "Continue" on the first start's language page: the language shown is the one kept (English when none
// was picked), and the page does not come again.
void languageChosen(Settings& settings) {
  if (!settings.document.is_object()) settings.document = nlohmann::json::object();
  const auto it = settings.document.find("language");
  if (it == settings.document.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    settings.document["language"] = "en";
  settings.save();
}

// The settings' encoder, when the encoder probe has found that this machine cannot use it.
struct EncoderWatch {
  std::string told;  // the encoder last said to be missing; empty while none is
  // What the last look went by: whether an encoder is missing changes only with the encoder asked for
  // or the adapter, once the probe is done, so the settings are not read again on every frame.
  bool looked = false;
  std::string requested, adapter;
};

void watchEncoder(EncoderWatch& w, host::FrameView& v) {
  if (!recording::encoderProbeDone()) return;
  std::string requested = jsonStr(jsonObjectMember(v.settings.document, "video"), "encoder");
  const std::string& adapter = v.engine.adapter();
  if (w.looked && requested == w.requested && adapter == w.adapter) return;
  w.looked = true;
  w.requested = std::move(requested);
  w.adapter = adapter;
  const std::string missing =
      recording::buildEncodeArgs(v.settings.document, v.format().fpsNum, v.format().fpsDen, w.adapter).unavailable;
  if (missing == w.told) return;
  w.told = missing;
  if (missing.empty()) return;
  const std::string name = recording::encoderLabel(missing);
  logWarn("encoder: the settings name " + missing + ", which this machine cannot use; libx264 encodes instead");
  postNotice(v.app.notices, "encoder", 2, "The encoder in the settings is not available here",
             name + " is not in this build or does not open on this machine, so recordings, streams and clips are "
                    "encoded by x264 (processor). Settings \u203a Encoder lists what works here.",
             12);
}

}  // namespace

void install(host::FeatureHost& host) {
  host.pages().add(ui::pageWindow(host.pages(), "settings",
                                  {.resizable = false, .maximizable = false, .minWidth = 760, .minHeight = 540}));
  ui::registerLanguagePage(host.pages(), host.keep<ui::LanguageChoice>());
  host.request("action:languageChosen", [](const std::string&, host::FrameView& v) {
    languageChosen(v.settings);
    v.host.closePage("language");
  });
  host.request("destinations", [](const std::string&, host::FrameView& v) { v.host.openPage("settings:destinations"); });
  // Both described pages hand their program-drawn blocks and buttons to the settings side: the add-input
  // page shares its destination-like blocks and special buttons.
  const ui::PageExtension settings = ui::settingsPageExtension(host.extensions<ui::DestinationSection>(),
                                                               host.extensions<ui::SettingsCard>(),
                                                               host.keep<ui::SettingsPagesMemory>());
  host.pages().extend("settings", settings);
  host.pages().extend("add-input", settings);
  // Which encoders open here is found once, beside the start-up; until then x264 is what encodes.
  recording::startEncoderProbe(host.start().ffmpegPath);
  host.step(host::Phase::Notices, [&w = host.keep<EncoderWatch>()](host::FrameView& v) { watchEncoder(w, v); });
}

}  // namespace tavonel::settings_pages
