#pragma once
// The settings page's drop-down choices that stand for stored settings (Program size and frame rate,
// encoder, x264 preset, passthrough, fit, audio bitrate, recording format, spoken and interface
// language) and the output summary: what Program is, how it is encoded and the upload it needs.
//
//   settingsChoices ()                    the table of choice fields, built once
//   choiceView (settings, choice, labels) the values, the shown labels and the selected index
//   encoderChoiceView (settings, labels, usable)  the encoder field: only the encoders usable here, and
//                                         a stored one that is not, marked as such
//   applyChoice (settings, choice, i)     writes value i; true when it was a size or rate change
//   outputSummary (settings, usable)      the three columns of the summary
//   drawVideoSelect / drawOutputSummary   the drawing (settings-changed "settings" after a change)
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/pages/described.h"

namespace tavonel::ui {

struct SettingsChoice {
  std::string id, section, key;
  std::vector<std::string> values;
  bool numeric = false;
  std::string fallback;
};

const std::vector<SettingsChoice>& settingsChoices();
const SettingsChoice* findSettingsChoice(const std::string& id);

struct ChoiceView {
  std::vector<std::string> values, labels;
  int index = 0;
};
// Makes the choice's section an object when it is not (without a save).
ChoiceView choiceView(nlohmann::json& settings, const SettingsChoice& choice, std::vector<std::string> labels);
// `usable`: the encoders this machine can use (the encoder probe's list).
ChoiceView encoderChoiceView(nlohmann::json& settings, std::vector<std::string> labels,
                             const std::vector<std::string>& usable);
bool applyChoice(nlohmann::json& settings, const SettingsChoice& choice, const std::string& value);

struct OutputSummary {
  std::string output, outputSub, encode, encodeSub, upload, uploadSub, encodeTooltip;
  long uploadKbps = 0;
};
// The encoder it names is the one that encodes: the settings' when it is in `usable`, else x264.
OutputSummary outputSummary(const nlohmann::json& settings, const std::vector<std::string>& usable = {"libx264"});

bool drawVideoSelect(PageContext& ctx, const std::string& id, const nlohmann::json& field, float width);
void drawOutputSummary(HtmlPage& page, PageContext& ctx);

}  // namespace tavonel::ui
