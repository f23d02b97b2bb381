// Video and output settings: the choice table, its reading and writing, and the output summary.
#include "app/settings_pages/video_settings.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "app/services/recording/recording.h"
#include "app/session/app_state.h"
#include "app/shell/notice.h"
#include "app/services/streaming/streaming.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/translation.h"
#include "app/ui/kit/units.h"
#include "app/shell/json_read.h"

namespace tavonel::ui {

using nlohmann::json;

namespace {

// A position in the interface language drop-down is an index into this list, so the order must
// match the field's options. The bound of 4 in drawVideoSelect is this list's length.
const std::vector<std::string> kLanguages = {"en", "pt", "es", "fr"};

// Reads through a double, so a stored 1920.7 becomes 1920. A number written as a string is not a
// number here and gives the fallback.
long intOr(const json& o, const char* key, long fallback) {
  const json& v = jsonMember(o, key);
  return v.is_number() ? static_cast<long>(v.get<double>()) : fallback;
}

// %g drops trailing zeros, so a stored 160.0 becomes "160" and matches the table's spelling.
std::string numberText(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Short names for the summary; an id that is not listed comes back unchanged, so the text is not
// blank for an unfamiliar encoder.
std::string encoderName(const std::string& id) {
  static const std::pair<const char*, const char*> names[] = {
      {"libx264", "x264 (CPU)"}, {"h264_nvenc", "NVENC"},           {"h264_amf", "AMF"},
      {"h264_qsv", "Quick Sync"}, {"h264_mf", "Media Foundation"}, {"h264_videotoolbox", "VideoToolbox"}};
  for (const auto& [k, v] : names) {
    if (id == k) return v;
  }
  return id;
}

}  // namespace

const std::vector<SettingsChoice>& settingsChoices() {
  // The id names the page's field, while section and key say where the value is stored:
  // audioBitrate lives at audio.bitrate. Resolution has no key because it is stored as width and
  // height. Labels are matched to values by position, so reordering values means reordering the
  // page's options too, and the first value is what shows when nothing matches.
  static const std::vector<SettingsChoice> table = {
      {"x264Preset", "video", "x264Preset", {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium"}, false,
       "veryfast"},
      {"audioBitrate", "audio", "bitrate", {"96", "128", "160", "192", "256", "320"}, true, "160"},
      {"spLang", "speech", "language", {"auto", "en", "pt", "es", "fr"}, false, "auto"},
      {"recordFormat", "record", "format", {"mkv", "mp4", "mov", "ts"}, false, "mkv"},
      {"encoder", "video", "encoder",
       {"libx264", "h264_nvenc", "h264_amf", "h264_qsv", "h264_mf", "h264_videotoolbox"}, false, "libx264"},
      {"passthrough", "video", "passthrough", {"auto", "off"}, false, "auto"},
      {"fps", "video", "fps", {"23.976", "24", "25", "29.97", "30", "50", "59.94", "60"}, true, "30"},
      {"fitMode", "video", "fitMode", {"fill", "fit", "stretch"}, false, "fill"},
      {"resolution", "video", "", {"3840x2160", "2560x1440", "1920x1080", "1600x900", "1280x720", "1080x1920"}, false,
       "1920x1080"},
  };
  return table;
}

// The pointer refers into the static table and stays valid for the rest of the run. An unknown id
// gives null, which drawVideoSelect takes as a field that is not its own.
const SettingsChoice* findSettingsChoice(const std::string& id) {
  for (const SettingsChoice& c : settingsChoices()) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// Turns the stored setting into text in `current`, in the spelling the table uses, then looks that
// text up to find the index. Each kind of choice differs just in how it gets that text.
ChoiceView choiceView(json& settings, const SettingsChoice& choice, std::vector<std::string> labels) {
  ChoiceView view;
  view.values = choice.values;
  // Indexing a JSON string or number by key throws, so anything that is not an object is replaced
  // first. A section "broken" becomes an empty object and every choice in it shows its default.
  if (!settings.is_object()) settings = json::object();
  json& section = settings[choice.section];
  if (!section.is_object()) section = json::object();
  std::string current;
  if (choice.id == "resolution") {
    current = std::to_string(intOr(section, "width", 1920)) + "x" + std::to_string(intOr(section, "height", 1080));
    if (std::find(view.values.begin(), view.values.end(), current) == view.values.end()) {
      // The labels must reach the number of listed values first, or the insert position would lie
      // past the end. Inserting there, instead of appending, keeps the new label at its value's
      // index even when more labels than values came in.
      if (labels.size() < view.values.size()) labels.resize(view.values.size());
      labels.insert(labels.begin() + static_cast<long>(view.values.size()),
                    std::to_string(intOr(section, "width", 1920)) + " × " + std::to_string(intOr(section, "height", 1080)));
      view.values.push_back(current);
    }
  } else if (choice.id == "passthrough") {
    const json& v = jsonMember(section, "passthrough");
    // Just the boolean false means off; a missing value or one of another type shows as auto.
    current = v.is_boolean() && !v.get<bool>() ? "off" : "auto";
  } else if (choice.id == "fps") {
    const json& v = jsonMember(section, "fps");
    const double fps = v.is_number() ? v.get<double>() : 30.0;
    // Picks the listed rate nearest to the stored one. The strict comparison keeps the earlier
    // entry on a tie: 24.5 is 0.5 from both 24 and 25 and shows as 24.
    double best = 1e9;
    for (const std::string& value : view.values) {
      const double d = std::fabs(std::strtod(value.c_str(), nullptr) - fps);
      if (d < best) {
        best = d;
        current = value;
      }
    }
  } else {
    const json& v = jsonMember(section, choice.key.c_str());
    // Strings and numbers are both accepted, so "160", 160 and 160.0 all select the same entry.
    // Any other type, or no value, falls back to the table's default.
    if (v.is_string()) {
      current = v.get<std::string>();
    } else if (v.is_number_integer()) {
      current = std::to_string(v.get<long long>());
    } else if (v.is_number()) {
      current = numberText(v.get<double>());
    } else {
      current = choice.fallback;
    }
  }
  // Without a match the index stays 0: a stored audio bitrate of 7 shows as 96, while the settings
  // keep the 7 until something is picked.
  for (size_t i = 0; i < view.values.size(); ++i) {
    if (view.values[i] == current) view.index = static_cast<int>(i);
  }
  // Every value needs a label slot, since encoderChoiceView reads labels by the value's index.
  if (labels.size() < view.values.size()) labels.resize(view.values.size());
  view.labels = std::move(labels);
  return view;
}

// Narrows the full encoder view to the usable ones and works out the index again for the shorter
// list.
ChoiceView encoderChoiceView(json& settings, std::vector<std::string> labels, const std::vector<std::string>& usable) {
  const ChoiceView all = choiceView(settings, *findSettingsChoice("encoder"), std::move(labels));
  ChoiceView v;
  const std::string& current = all.values[static_cast<size_t>(all.index)];
  const json& stored = jsonMember(jsonMember(settings, "video"), "encoder");
  // The raw stored text is kept apart from `current`, which is already the first table entry when
  // the stored id is not in the table. "auto" for example has `current` at libx264.
  const std::string named = stored.is_string() ? stored.get<std::string>() : current;
  for (size_t i = 0; i < all.values.size(); ++i) {
    if (std::find(usable.begin(), usable.end(), all.values[i]) == usable.end()) continue;
    // The size before the push is the position this entry is about to take. With h264_qsv stored
    // and libx264, h264_nvenc and h264_qsv usable, the index goes from 3 in the table to 2 here.
    if (all.values[i] == current) v.index = static_cast<int>(v.values.size());
    v.values.push_back(all.values[i]);
    v.labels.push_back(all.labels[i]);
  }
  // An encoder the settings name but this machine cannot use stays visible as what it is, so the
  // field says why x264 encodes; picking another replaces it.
  if (!named.empty() && named != "auto" && std::find(v.values.begin(), v.values.end(), named) == v.values.end()) {
    v.index = static_cast<int>(v.values.size());
    v.values.push_back(named);
    v.labels.push_back(recording::encoderLabel(named) + " (not available here)");
  }
  return v;
}

// Stores the pick in the form choiceView reads back. The value is not checked against the table,
// so callers pass one taken from a view.
bool applyChoice(json& settings, const SettingsChoice& choice, const std::string& value) {
  if (!settings.is_object()) settings = json::object();
  json& section = settings[choice.section];
  if (!section.is_object()) section = json::object();
  if (choice.id == "resolution") {
    int w = 1920, h = 1080;
    // A half-readable text such as "1280x" sets w and then fails on h, so both are reset together
    // and the stored size stays a matching pair.
    if (std::sscanf(value.c_str(), "%dx%d", &w, &h) != 2) {
      w = 1920;
      h = 1080;
    }
    section["width"] = w;
    section["height"] = h;
    return true;
  }
  if (choice.id == "passthrough") {
    section["passthrough"] = value != "off";
  } else if (choice.id == "encoder") {
    section["encoder"] = value;
    section["encoderAuto"] = false;
  } else if (choice.numeric) {
    const double v = std::strtod(value.c_str(), nullptr);
    // Whole numbers are stored as integers, so 160 does not turn into 160.0 in the settings;
    // 23.976 stays a double.
    if (v == std::floor(v)) {
      section[choice.key] = static_cast<long long>(v);
    } else {
      section[choice.key] = v;
    }
  } else {
    section[choice.key] = value;
  }
  return choice.id == "fps";
}

// Reads with defaults and changes nothing, unlike choiceView. The upload figure adds up the
// destinations that are switched on, with the portrait ones at their own video bitrate.
OutputSummary outputSummary(const json& settings, const std::vector<std::string>& usable) {
  const json& video = jsonMember(settings, "video");
  const long width = intOr(video, "width", 1920), height = intOr(video, "height", 1080);
  const long bitrate = intOr(video, "bitrate", 6000);
  const json& fpsv = jsonMember(video, "fps");
  const double fps = fpsv.is_number() ? fpsv.get<double>() : 30.0;
  std::string encoder = jsonMember(video, "encoder").is_string() ? jsonMember(video, "encoder").get<std::string>()
                                                              : "libx264";
  // A stored id outside the usable list, "auto" included, is replaced here so that the text and
  // the tooltip below name the same encoder.
  if (std::find(usable.begin(), usable.end(), encoder) == usable.end()) encoder = "libx264";
  const std::string preset = jsonMember(video, "x264Preset").is_string()
                                 ? jsonMember(video, "x264Preset").get<std::string>()
                                 : "veryfast";
  const json& pass = jsonMember(video, "passthrough");
  const bool passthroughOff = pass.is_boolean() && !pass.get<bool>();
  long audio = intOr(jsonMember(settings, "audio"), "bitrate", 160);
  if (audio < 1) audio = 160;
  long portrait = intOr(jsonMember(settings, "portrait"), "bitrate", 6000);
  if (portrait < 1) portrait = 6000;
  long count = 0, portraits = 0;
  const json& list = jsonMember(settings, "destinations");
  if (list.is_array()) {
    for (const json& d : list) {
      // One reading of "enabled" for the whole program: only false switches a destination off.
      if (!d.is_object() || !streaming::destinationEnabled(d)) continue;
      ++count;
      const json& pic = jsonMember(d, "picture");
      if (pic.is_string() && pic.get<std::string>() == "portrait") ++portraits;
    }
  }
  // Each destination carries its own copy of the sound. With no destination on, the figure is for
  // one. For example, two ordinary ones at 6000 and a portrait one at 4000, with 160 audio, give 2
  // × 6160 + 4160 = 16480.
  const long t = count == 0 ? bitrate + audio : (bitrate + audio) * (count - portraits) + portraits * (portrait + audio);
  OutputSummary s;
  // Adds a tenth to the bitrates: 16480 becomes 18128. 1.1 has no exact binary form, so the
  // product is rounded; cutting it off could lose one.
  s.uploadKbps = std::lround(1.1 * static_cast<double>(t));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%ld × %ld", width, height);
  s.output = buf;
  std::snprintf(buf, sizeof buf, "%g fps", fps);
  s.outputSub = buf;
  s.encode = streaming::formatBitrate(static_cast<int>(bitrate));
  const std::string audioText = " + " + std::to_string(audio) + " kbps audio";
  if (passthroughOff) {
    // The preset belongs to x264, so the other encoders are shown without one.
    s.encodeSub = encoderName(encoder) + (encoder == "libx264" ? " · " + preset : std::string()) + audioText;
    s.encodeTooltip = s.encodeSub;
  } else {
    s.encodeSub = "Passthrough" + audioText;
    s.encodeTooltip = "Passthrough: a video already in the right format is sent as it is (no second encode); otherwise " +
                      encoderName(encoder) + " encodes it. Sound: " + std::to_string(audio) + " kbps AAC.";
  }
  s.upload = "≈ " + streaming::formatBitrate(static_cast<int>(s.uploadKbps));
  s.uploadSub = count == 0 ? "per destination"
                : count == 1 ? "for 1 destination"
                             : "for " + std::to_string(count) + " destinations";
  if (portraits > 0) s.uploadSub += " (" + std::to_string(portraits) + " portrait)";
  return s;
}

// Returns true when the id is a field handled here, whether or not anything was picked, and false
// when there are no settings or the id is unknown.
bool drawVideoSelect(PageContext& ctx, const std::string& id, const json& field, float width) {
  if (!ctx.settings) return false;
  std::vector<std::string> labels;
  if (field.is_object() && field.contains("options")) {
    // Each option has to be a string, since get throws on another type.
    for (const json* o : listOf(field["options"])) labels.push_back(o->get<std::string>());
  }
  json& settings = *ctx.settings;
  // The interface language has no entry in the table: it is stored at the top level of the
  // settings, not inside a section. A missing or unknown code shows the first language.
  if (id == "uiLanguage") {
    const json& v = jsonMember(settings, "language");
    const std::string code = v.is_string() ? v.get<std::string>() : std::string();
    int index = 0;
    for (size_t i = 0; i < kLanguages.size(); ++i) {
      if (kLanguages[i] == code) index = static_cast<int>(i);
    }
    if (kit::combo("##sel", labels, &index, width) && index >= 0 && index < 4) {
      settings["language"] = kLanguages[static_cast<size_t>(index)];
      if (ctx.settingsChanged) ctx.settingsChanged("settings");
    }
    return true;
  }
  const SettingsChoice* choice = findSettingsChoice(id);
  if (!choice) return false;
  ChoiceView view = id == "encoder" ? encoderChoiceView(settings, labels, recording::usableEncoders())
                                    : choiceView(settings, *choice, labels);
  int index = view.index;
  // The drop-down works on the labels, and a field may bring more labels than there are values, so
  // the index is checked against the values before use.
  if (kit::combo("##sel", view.labels, &index, width) && index >= 0 &&
      static_cast<size_t>(index) < view.values.size()) {
    // The setting is written before settingsChanged is called, so whoever is told finds the new
    // value in place.
    const bool sizeOrRate = applyChoice(settings, *choice, view.values[static_cast<size_t>(index)]);
    if (ctx.settingsChanged) ctx.settingsChanged("settings");
    if (sizeOrRate) {
      postNotice(ctx.app.notices, "video-size", 0, "Program size and frame rate change the next time Tavonel starts", "",
                 6);
    }
  }
  return true;
}

// Paints the three columns straight into the window's draw list from one summary, then reserves
// the space they cover.
void drawOutputSummary(HtmlPage&, PageContext& ctx) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  // Missing or broken settings are drawn as an empty object, so the columns show the defaults.
  const json settings = ctx.settings && ctx.settings->is_object() ? *ctx.settings : json::object();
  const OutputSummary sum = outputSummary(settings, recording::usableEncoders());
  const float W = std::min(880 * s, ImGui::GetContentRegionAvail().x);
  const float capH = std::round(kit::fontPx(F.interSemiBold11) * 1.4f);
  const float valH = std::round(kit::fontPx(F.interSemiBold20) * 1.4f);
  const float subH = std::round(kit::fontPx(F.interRegular12) * 1.4f);
  // These gaps and line heights are the ones the text positions below add up from; a change to one
  // needs the same change in the other.
  const float H = 16 * s + capH + 4 * s + valH + 4 * s + subH + 16 * s;
  const ImVec2 O = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(O, ImVec2(O.x + W, O.y + H), kit::colour(kit::tokens.panel));
  const float CW = W / 3;
  const std::string cols[3][3] = {{"Output", sum.output, sum.outputSub},
                                  {"Encode", sum.encode, sum.encodeSub},
                                  {"Upload needed", sum.upload, sum.uploadSub}};
  for (int c = 0; c < 3; ++c) {
    const float x = O.x + CW * c;
    if (c > 0) dl->AddLine(ImVec2(x, O.y), ImVec2(x, O.y + H), kit::colour(kit::tokens.line));
    float cx = x + 16 * s;
    const std::string caption = toUpperUtf8(tr(cols[c][0]));
    // The caption is drawn one character at a time to put extra space between letters. Stepping by
    // whole UTF-8 characters keeps accented letters intact, and the minimum of 1 makes sure the
    // loop moves on.
    for (size_t i = 0; i < caption.size();) {
      const int n = std::max(1, utf8CharLength(caption.c_str() + i));
      const std::string ch = caption.substr(i, static_cast<size_t>(n));
      kit::textAt(F.interSemiBold11, ImVec2(cx, O.y + 16 * s), kit::tokens.textFaint, ch);
      cx += kit::units::textWidth(F.interSemiBold11, ch) + 0.66f * s;
      i += static_cast<size_t>(n);
    }
    kit::textAt(F.interSemiBold20, ImVec2(x + 16 * s, O.y + 16 * s + capH + 4 * s), kit::tokens.text, cols[c][1]);
    std::string sub = tr(cols[c][2]);
    const float room = CW - 32 * s;
    const float px = kit::fontPx(F.interRegular12);
    bool cut = false;
    // Shortens the line from the end until it fits together with the dots. It stops below four
    // bytes, so a very narrow column cannot empty the text.
    while (sub.size() >= 4 && F.interRegular12->CalcTextSizeA(px, FLT_MAX, 0, (sub + "...").c_str()).x > room) {
      // Taking off one byte can leave part of a longer character behind. For the three bytes of
      // "≈", this removes the last, the loop the middle one and the check after it the lead byte,
      // so the text does not end in a broken character.
      sub.pop_back();
      while (!sub.empty() && (static_cast<unsigned char>(sub.back()) & 0xC0) == 0x80) sub.pop_back();
      if (!sub.empty() && static_cast<unsigned char>(sub.back()) >= 0xC0) sub.pop_back();
      cut = true;
    }
    if (cut) sub += "...";
    kit::textAt(F.interRegular12, ImVec2(x + 16 * s, O.y + 16 * s + capH + 4 * s + valH + 4 * s), kit::tokens.textDim, sub);
    if (ImGui::IsMouseHoveringRect(ImVec2(x, O.y), ImVec2(x + CW, O.y + H))) {
      // The encode column explains itself on hover in any case; the other two show their full text
      // when it was shortened.
      if (c == 1) ImGui::SetTooltip("%s", tr(sum.encodeTooltip).c_str());
      else if (cut) ImGui::SetTooltip("%s", tr(cols[c][2]).c_str());
    }
  }
  // Drawing into the draw list does not move the layout cursor, so without this the next item
  // would land on top of the panel.
  ImGui::Dummy(ImVec2(W, H));
}

}  // namespace tavonel::ui
