// The General section: the input's name, fitting, category colour and marks (Source), and what clicks,
// transitions and the picture delay do with it (Behaviour). Members at their default are erased, so a
// document holds only what differs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include <imgui_internal.h>

#include "app/services/input_controls/input_controls.h"
#include "app/inputsettings/sections.h"
#include "app/pages/jog_wheel.h"
#include "app/platform/capture/camera_args.h"
#include "app/platform/capture/card_probe.h"
#include "app/session/app_state.h"
#include "app/session/kinds.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/dropdown.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

namespace {

bool fileLike(const Input& in, const json& settings) {
  // Either the input's own kind plays clips, or the kind named in its settings has a Trim section.
  // This decides on "Change source", the Trim card and the format text.
  return kindOf(in).clip || kindOf(jsonStringOr(settings, "kind", "")).sections.trim;
}

// A card drawn in place: content in front, the panel behind it once its height is known.
struct InlineCard {
  ImVec2 at;
  float width;
  ImGuiWindow* window;
  // The window's right edge before the card narrowed it, put back by end().
  float savedEdge;
  ImDrawListSplitter split;
  // Opens a group and a split of the draw list, so each card must be closed by one end() before
  // the next is opened.
  InlineCard(ImVec2 p, float w, const char* title) : at(p), width(w), window(ImGui::GetCurrentWindow()) {
    savedEdge = window->WorkRect.Max.x;
    // Widgets that take the width left to them stop at the card's padding instead of the window's
    // edge.
    window->WorkRect.Max.x = p.x + w - u(12);
    window->ContentRegionRect.Max.x = window->WorkRect.Max.x;
    // Channel 1 takes the content and channel 0 the panel. The panel is drawn last, when the
    // height is known, yet lands behind.
    split.Split(window->DrawList, 2);
    split.SetCurrentChannel(window->DrawList, 1);
    ImGui::SetCursorScreenPos(ImVec2(p.x + u(12), p.y + u(10)));
    ImGui::BeginGroup();
    if (title && *title) {
      ImFont* f = kit::fonts().interSemiBold11;
      spacedCaps(f, ImGui::GetCursorScreenPos(), title, kit::tokens.textDim, 1.0f);
      // The title is drawn without moving the cursor, so this reserves its line and the gap below
      // it.
      ImGui::Dummy(ImVec2(w - u(24), std::round(1.4f * kit::fontPx(f)) + u(2 + 8)));
    }
  }
  // The card's width less 12 units of padding on each side.
  float inner() const { return width - u(24); }
  float end() {
    // Closing the group makes it the last item, and its bottom edge gives the card's height below.
    ImGui::EndGroup();
    window->WorkRect.Max.x = savedEdge;
    window->ContentRegionRect.Max.x = savedEdge;
    const float height = ImGui::GetItemRectMax().y - at.y + u(10);
    split.SetCurrentChannel(window->DrawList, 0);
    window->DrawList->AddRectFilled(at, ImVec2(at.x + width, at.y + height), kit::colour(kit::tokens.panel));
    split.Merge(window->DrawList);
    return height;
  }
};

// Each column is a least width in unscaled units and a weight for sharing what is left after the
// 12-unit gaps. At scale 1, {460, 1.6} and {230, 1.0} in 962 leave 260 to spare, giving 620 and
// 330. With nothing to spare the least widths stand, even if they overrun. The list must not be
// empty.
std::vector<float> columnWidths(const std::vector<std::pair<float, float>>& cols, float available) {
  float minimum = 0, weights = 0;
  for (const auto& c : cols) minimum += c.first * kit::scale, weights += c.second;
  const float spare = available - minimum - u(12) * static_cast<float>(cols.size() - 1);
  std::vector<float> out;
  for (const auto& c : cols) out.push_back(c.first * kit::scale + (spare > 0 ? spare * c.second / weights : 0));
  return out;
}

bool actionButton(const char* id, int icon, const char* text) {
  ImFont* f = kit::fonts().interSemiBold12;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // 10 of padding, a 12-unit icon, a gap of 6, the text and 10 of padding again. The icon's centre
  // at 16 and the text at 28 below follow from these, so they change together.
  const ImVec2 size(kit::units::textWidth(f, text) + u(10 + 10 + 12 + 6), u(28));
  const bool pressed = ImGui::InvisibleButton(id, size);
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + size.x, p.y + size.y);
  dl->AddRectFilled(p, q, kit::colour(kit::tokens.panel2, ImGui::GetStyle().Alpha));
  if (hovered) dl->AddRect(p, q, kit::colour(kit::tokens.textFaint));
  const uint32_t ink = hovered ? kit::tokens.text : kit::tokens.textDim;
  kit::drawIcon(icon, ImVec2(p.x + u(16), p.y + size.y / 2), u(12), ink);
  kit::textAt(f, ImVec2(p.x + u(28), p.y + (size.y - kit::units::fontSize(f)) / 2), ink, text);
  return pressed;
}

bool fittedCombo(const char* id, const std::vector<std::string>& options, int& index) {
  float widest = 0;
  // Measuring all the options keeps the box the same width whichever one is chosen.
  for (const std::string& o : options) widest = std::max(widest, kit::units::textWidth(kit::fonts().interRegular13, o));
  return kit::combo(id, options, &index, widest + u(8 + 8 + 24));
}

// The position is the number stored as "cat", so reordering the colours would recolour inputs
// already saved. Position 0 stands for no category and is drawn as a hatched box.
constexpr uint32_t kCategoryColours[8] = {0, 0xef4444, 0xf97316, 0xeab308, 0x22c55e, 0x2dd4bf, 0x3b82f6, 0xa855f7};

void categorySwatches(SecCtx& s, float x, float top) {
  // Read once before the loop, so a click moves the ring on the next frame.
  const int c = static_cast<int>(jsonNum(s.settings, "cat", 0));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (int i = 0; i < 8; ++i) {
    // The eight buttons share the label "##cat"; the pushed number tells them apart.
    ImGui::PushID(i);
    const ImVec2 a(x + u(static_cast<float>(i) * 30), top + u(3)), b(a.x + u(24), a.y + u(24));
    ImGui::SetCursorScreenPos(a);
    if (ImGui::InvisibleButton("##cat", ImVec2(u(24), u(24)))) {
      writeCategory(s.settings, i);
      s.changed();
    }
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
      if (i == 0) ImGui::SetTooltip("%s", "No colour");
      else ImGui::SetTooltip("Category %d", i);
    }
    if (i > 0) {
      dl->AddRectFilled(a, b, kit::colour(kCategoryColours[i]));
    } else {
      dl->PushClipRect(a, b, true);
      // The slanted lines start one box width to the left so that they also cover the upper left
      // corner. The clip rectangle cuts off what sticks out on both sides.
      for (float k = -u(24); k < u(24); k += u(5))
        dl->AddLine(ImVec2(a.x + k, b.y), ImVec2(a.x + k + u(24), a.y), kit::colour(0x3a475a));
      dl->PopClipRect();
    }
    dl->AddRect(a, b, kit::colour(0xffffff, 0.18f));
    // The chosen swatch keeps the primary colour while hovered; the fainter ring shows only on the
    // others.
    if (i == c || hovered)
      dl->AddRect(ImVec2(a.x - u(3), a.y - u(3)), ImVec2(b.x + u(3), b.y + u(3)),
                  kit::colour(i == c ? kit::tokens.primary : kit::tokens.textFaint), 0, 0, u(2));
    ImGui::PopID();
  }
}

void nameField(SecCtx& s, float x, float top, float right, std::string& buffer) {
  ImFont* f = kit::fonts().interRegular12;
  ImGui::SetCursorScreenPos(ImVec2(x, top + u(1)));
  ImGui::PushFont(f);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, kit::colourVec(kit::tokens.panel2));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(u(8), (u(28) - kit::units::fontSize(f)) / 2));
  ImGui::SetNextItemWidth(right - x);
  // With this flag the field returns true on Enter rather than on each keystroke, so half-typed
  // names are not written.
  const bool enter = kit::inputString("##name", &buffer, ImGuiInputTextFlags_EnterReturnsTrue);
  // Catches an edit ended by leaving the field. It asks about the last item, so it has to follow
  // the input directly.
  const bool left = ImGui::IsItemDeactivatedAfterEdit();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  if (!enter && !left) return;
  if (commitName(s.input, buffer)) s.changed();
  else buffer = s.input.name;
}

// The sizes and rates the device offers, read by the capture-mode probe (once a run, off the interface
// thread), after "Automatic (recommended)"; the common ones while the probe has not answered. A change
// is written, and the input opens afresh in it.
void captureFormatRow(SecCtx& s, float x, float top) {
  const std::string current = jsonStr(s.settings, "camFormat");
  std::vector<platform::CaptureMode> modes;
  const bool known = platform::cardModes(jsonStr(s.settings, "device"), modes);
  const auto choices = platform::captureFormatChoices(known, platform::captureModeChoices(modes), current);
  std::vector<std::string> labels;
  for (const auto& c : choices) labels.push_back(c.second);
  int index = platform::captureFormatIndex(choices, current);
  ImGui::SetCursorScreenPos(ImVec2(x, top + u(1)));
  // The index is checked before it is used on `choices` below.
  if (!fittedCombo("##camfmt", labels, index) || index < 0 || static_cast<size_t>(index) >= choices.size()) return;
  // Choosing the format already in use must not stop and reopen a running capture.
  if (choices[static_cast<size_t>(index)].first == current) return;
  // Written before the request is made, because its handler reopens the input and reads
  // "camFormat" from these settings.
  writeCaptureFormat(s.settings, choices[static_cast<size_t>(index)].first);
  s.changed();
  if (s.ctx.request) s.ctx.request("action:captureFormat:" + s.input.id);
}

void sourceRow(const char* label, const std::string& value, float inner) {
  ImFont* lf = kit::fonts().interRegular12;
  ImFont* vf = kit::fonts().interSemiBold12;
  const float h = std::round(1.4f * kit::fontPx(lf)) + u(6);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  kit::textAt(lf, ImVec2(p.x, p.y + (h - kit::units::fontSize(lf)) / 2), kit::tokens.textDim, label);
  // The value is set against the right edge by taking off its own width.
  kit::textAt(vf, ImVec2(p.x + inner - kit::units::textWidth(vf, value), p.y + (h - kit::units::fontSize(vf)) / 2),
              kit::tokens.text, value);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Dashes of 3 units every 5, the last one cut at the row's end.
  for (float x = 0; x < inner; x += u(5))
    dl->AddLine(ImVec2(p.x + x, p.y + h), ImVec2(p.x + std::min(x + u(3), inner), p.y + h), kit::colour(kit::tokens.line));
  // Text and dashes go straight to the draw list, so this moves the cursor on to the next row.
  ImGui::Dummy(ImVec2(inner, h + u(4)));
}

void faintLine(const std::string& text, float inner) { wrappedText(text, inner, false, kit::colour(kit::tokens.textFaint)); }

// Draws the Source tab and returns the screen height at which its last card ends, for whatever is
// placed below.
float sourceTab(SecCtx& s, std::string& nameBuffer) {
  const float AW = s.width;
  const ImVec2 o = s.origin;
  // 702 units is the least width at which both columns and their gap fit. Below it the cards
  // stack, each over the full width.
  const bool twoColumns = AW >= u(460 + 230 + 12);
  const std::vector<float> widths = twoColumns ? columnWidths({{460, 1.6f}, {230, 1.0f}}, AW) : std::vector<float>{AW, AW};

  InlineCard first(o, widths[0], nullptr);
  const float IW = first.inner();
  ImVec2 row = ImGui::GetCursorScreenPos();
  const float left = row.x;
  nameField(s, rowLabel("Name", 150), row.y, left + IW, nameBuffer);

  row.y += u(30 + 8);
  ImGui::SetCursorScreenPos(row);
  ImGui::Dummy(ImVec2(IW, 0));
  ImGui::SetCursorScreenPos(row);
  {
    const float x = rowLabel("Aspect ratio", 150);
    const std::string aspect = jsonStringOr(s.look, "aspect", "source");
    // An unknown or missing value shows as "Source". The order must match the labels below and the
    // table in writeAspect.
    int index = aspect == "stretch" ? 1 : aspect == "letterbox" ? 2 : aspect == "crop" ? 3 : 0;
    ImGui::SetCursorScreenPos(ImVec2(x, row.y + u(1)));
    if (segmentedChoice("##aspect", {"Source", "Stretch", "Letterbox", "Crop to fill"}, index)) {
      writeAspect(s.look, index);
      s.changed();
    }
  }

  row.y += u(30 + 8);
  ImGui::SetCursorScreenPos(row);
  categorySwatches(s, rowLabel("Category colour", 150), row.y);

  if (choosesCaptureFormat(s.input)) {
    row.y += u(30 + 8);
    ImGui::SetCursorScreenPos(row);
    captureFormatRow(s, rowLabel("Capture format", 150), row.y);
  }

  row.y += u(30 + 8);
  ImGui::SetCursorScreenPos(row);
  if (actionButton("##audio", 30, "Audio settings") && s.ctx.request) s.ctx.request("mixer");
  if (fileLike(s.input, s.settings)) {
    ImGui::SameLine(0, u(6));
    // The request only asks for a file picker. The chosen path is applied in a later frame, when
    // the picker has answered.
    if (actionButton("##change", 8, "Change source") && s.ctx.request)
      s.ctx.request("action:changeSource:" + s.input.id);
  }
  ImGui::SetCursorScreenPos(ImVec2(left, row.y + u(28)));
  // An item of no height at the foot of the buttons stretches the group down to there, which end()
  // measures.
  ImGui::Dummy(ImVec2(IW, 0));
  // The first card is closed before the second opens: its height places the second when they are
  // stacked.
  const float h1 = first.end();

  const ImVec2 at2 = twoColumns ? ImVec2(o.x + widths[0] + u(12), o.y) : ImVec2(o.x, o.y + h1 + u(12));
  InlineCard second(at2, widths[1], "Source");
  const float inner = second.inner();
  const int w = s.picture.width, h = s.picture.height;
  sourceRow("Source aspect ratio", sourceAspectText(w, h), inner);
  sourceRow("Resolution", w ? std::to_string(w) + " \xc3\x97 " + std::to_string(h) : "\xe2\x80\x94", inner);
  char rate[32];
  // %g leaves out needless zeros: 25 shows as "25 fps" and 29.97 as "29.97 fps".
  std::snprintf(rate, sizeof rate, "%g fps", s.input.frameRate);
  sourceRow("Frame rate", s.input.frameRate > 0 ? std::string(rate) : "\xe2\x80\x94", inner);
  sourceRow("Format", formatText(s.input), inner);
  const float h2 = second.end();
  float bottom = twoColumns ? o.y + std::max(h1, h2) : at2.y + h2;

  // Marks: only for a media file or address whose length is known.
  const double duration = s.input.duration;
  if (fileLike(s.input, s.settings) && jsonBool(s.settings, "file", false) && duration > 0) {
    InlineCard trim(ImVec2(o.x, bottom + u(12)), AW, "Trim");
    // The length rounded down to a tenth of a second, 12.37 to 12.3, as the range of both wheels.
    const float D = static_cast<float>(std::floor(duration * 10) / 10);
    float in = static_cast<float>(jsonNum(s.settings, "trimIn", 0));
    float out = static_cast<float>(jsonNum(s.settings, "trimOut", 0));
    ImGui::PushItemWidth(AW - u(24));
    if (kit::jogWheel("##in", "Mark In", in, 0, D, 0.1f, 0, formatClock(in), 56, 76, 20)) {
      writeMarkIn(s.settings, in, D);
      // Read back rather than copied from `in`, since writeMarkIn may have lowered or erased the
      // mark. The input and its settings then agree, with an erased mark reading as 0.
      s.input.trimIn = jsonNum(s.settings, "trimIn", 0);
      s.changed();
    }
    vspace(8);
    // A Mark Out of 0 means the end of the file, so it is shown as a word and not as a time.
    const std::string outText = out > 0 ? formatClock(out) : "End";
    if (kit::jogWheel("##out", "Mark Out", out, 0, D, 0.1f, 0, outText, 56, 76, 20)) {
      writeMarkOut(s.settings, out);
      s.input.trimOut = jsonNum(s.settings, "trimOut", 0);
      s.changed();
    }
    ImGui::PopItemWidth();
    vspace(8);
    faintLine("Plays only between the marks (of " + formatClock(D) +
                  "); looping repeats that part. Mark Out at 0 plays to the end.",
              trim.inner());
    const float ht = trim.end();
    bottom = bottom + u(12) + ht;
  }
  return bottom;
}

float behaviourTab(SecCtx& s) {
  const ImVec2 o = s.origin;
  const std::vector<float> widths = columnWidths({{460, 1.6f}, {230, 1.0f}}, s.width);

  InlineCard clicks(o, widths[0], "Clicks");
  const float IW = clicks.inner();
  ImVec2 row = ImGui::GetCursorScreenPos();
  {
    const float x = rowLabel("Mouse click", 150);
    const std::string a = jsonStringOr(s.settings, "clickAct", "preview");
    // A missing or unknown action shows as "Preview", the default, which writeClickAction stores
    // by erasing the member.
    int index = a == "program" ? 1 : a == "none" ? 2 : 0;
    ImGui::SetCursorScreenPos(ImVec2(x, row.y + u(1)));
    if (fittedCombo("##click", {"Preview", "Cut to Program", "Nothing"}, index)) {
      writeClickAction(s.settings, index);
      s.changed();
    }
  }
  row.y += u(30 + 8);
  ImGui::SetCursorScreenPos(row);
  {
    const float x = rowLabel("Double-click", 150);
    const std::string a = jsonStringOr(s.settings, "dblAct", "auto");
    // The first entry stores nothing and follows the default, while "Open Input settings" is
    // stored as an explicit choice.
    int index = a == "settings" ? 1 : a == "program" ? 2 : a == "preview" ? 3 : a == "none" ? 4 : 0;
    ImGui::SetCursorScreenPos(ImVec2(x, row.y + u(1)));
    if (fittedCombo("##dbl", {"Default (Input settings)", "Open Input settings", "Cut to Program", "Preview", "Nothing"},
                    index)) {
      writeDoubleClickAction(s.settings, index);
      s.changed();
    }
  }
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + u(30)));
  ImGui::Dummy(ImVec2(IW, 0));
  const float h1 = clicks.end();

  InlineCard behaviour(ImVec2(o.x + widths[0] + u(12), o.y), widths[1], "Behaviour");
  const float IW2 = behaviour.inner();
  const float CW = (IW2 - u(16)) / 2;
  const ImVec2 content = ImGui::GetCursorScreenPos();
  // Each column keeps its own height, so a label that wraps in one does not push down the rows of
  // the other.
  float columnY[2] = {content.y, content.y};
  int n = 0;
  // Rows go left and right in turn by the order of the calls. The write runs only when the row is
  // switched, and the setup is then reported as changed.
  auto place = [&](const char* id, const char* label, bool value, bool enabled, const std::function<void(bool)>& write) {
    const int col = n % 2;
    ImGui::SetCursorScreenPos(ImVec2(content.x + (CW + u(16)) * static_cast<float>(col), columnY[col]));
    if (toggleRow(id, label, &value, CW, enabled)) {
      write(value);
      notifySetupChanged(s.ctx);
    }
    columnY[col] = ImGui::GetItemRectMax().y + u(10);
    ++n;
  };
  place("##mirror", "Mirror", jsonBool(s.look, "mirror", false), true, [&](bool v) {
    if (v) s.look["mirror"] = true;
    else s.look.erase("mirror");
  });
  // Kept on the input itself, unlike the other switches, which live in the look or the settings.
  // It is disabled for an input without sound.
  place("##afv", "Automatically mix audio", s.input.afv, s.input.hasAudio, [&](bool v) { s.input.afv = v; });
  if (kindOf(s.input).clip) {
    // On is the default here, so on erases the member and off is stored. "autoRestart" below is
    // off by default and works the other way round.
    place("##ap", "Automatically play with transition", jsonBool(s.settings, "autoPlay", true), true, [&](bool v) {
      if (v) s.settings.erase("autoPlay");
      else s.settings["autoPlay"] = false;
    });
    place("##ar", "Automatically restart with transition", jsonBool(s.settings, "autoRestart", false), true,
          [&](bool v) {
            if (v) s.settings["autoRestart"] = true;
            else s.settings.erase("autoRestart");
          });
    place("##apa", "Automatically pause after transition", jsonBool(s.settings, "autoPause", true), true, [&](bool v) {
      if (v) s.settings.erase("autoPause");
      else s.settings["autoPause"] = false;
    });
  }
  // Takes back the gap added after the last row, so the card ends right below the longer column.
  ImGui::SetCursorScreenPos(ImVec2(content.x, std::max(columnY[0], columnY[1]) - u(10)));
  ImGui::Dummy(ImVec2(IW2, 0));
  const float h2 = behaviour.end();
  float bottom = o.y + std::max(h1, h2);

  // Goes by the kind named in the settings, not by that of the input as the clip switches above
  // do.
  if (kindOf(jsonStringOr(s.settings, "kind", "")).sections.pictureDelay) {
    InlineCard delay(ImVec2(o.x, bottom + u(12)), s.width, "Picture delay");
    float ms = static_cast<float>(jsonNum(s.settings, "videoDelayMs", 0));
    const std::string text = std::to_string(static_cast<int>(ms)) + " ms";
    if (kit::jogWheel("##delay", "Delay", ms, 0, 2000, 10, 0, text, 56, 76, 20)) {
      writeDelay(s.settings, ms);
      s.changed();
    }
    vspace(8);
    faintLine("Delays only the picture (on Preview, Program, ISO and replay). To delay sound instead, use the "
              "channel's FX \xe2\x86\x92 Delay in the mixer.",
              delay.inner());
    bottom += u(12) + delay.end();
  }
  return bottom;
}

}  // namespace

void writeAspect(json& look, int index) {
  // The empty first slot lets the choice's index be used directly; index 0 and anything out of
  // range erase the member instead.
  static const char* kAspects[] = {nullptr, "stretch", "letterbox", "crop"};
  if (index >= 1 && index <= 3) look["aspect"] = kAspects[index];
  else look.erase("aspect");
}

// Camera inputs with a named device that are not flagged as NDI. The handler of the
// "captureFormat" request applies the same test, so the row and the request stay in step.
bool choosesCaptureFormat(const Input& in) {
  return kindOf(in).route == SourceRoute::Camera && !jsonBool(in.settings, "ndi", false) &&
         !jsonStr(in.settings, "device").empty();
}

void writeCaptureFormat(json& settings, const std::string& value) {
  // Writing a member by name into JSON of another type, such as an array, would throw.
  if (!settings.is_object()) settings = json::object();
  // Text that does not parse as a capture mode is not stored; the missing member is what the log
  // calls "automatic".
  if (platform::parseCaptureMode(value).ok) settings["camFormat"] = value;
  else settings.erase("camFormat");
}

void writeCategory(json& settings, int swatch) {
  // Swatch 0 is "No colour" and is stored as no member at all.
  if (swatch >= 1 && swatch <= 7) settings["cat"] = swatch;
  else settings.erase("cat");
}

// Holds Mark In at least half a second before Mark Out, or before the end when there is none. With
// Mark Out at 10, a Mark In of 12 is stored as 9.5. The mark being set gives way and the other
// stays where it is.
void writeMarkIn(json& settings, double in, double duration) {
  const double out = jsonNum(settings, "trimOut", 0);
  // A mark held below a short Mark Out would go negative: that is no mark at all.
  const double mark = std::min(in, (out > 0 ? out : duration) - 0.5);
  if (in > 0 && mark > 0) settings["trimIn"] = mark;
  else settings.erase("trimIn");
}

void writeMarkOut(json& settings, double out) {
  const double in = jsonNum(settings, "trimIn", 0);
  // The counterpart of the limit in writeMarkIn: with Mark In at 4, a Mark Out of 2 is stored as
  // 4.5. Zero erases the mark, so play runs to the end.
  if (out > 0) settings["trimOut"] = std::max(out, in + 0.5);
  else settings.erase("trimOut");
}

void writeClickAction(json& settings, int index) {
  if (index == 1) settings["clickAct"] = "program";
  else if (index == 2) settings["clickAct"] = "none";
  else settings.erase("clickAct");
}

void writeDoubleClickAction(json& settings, int index) {
  // The positions follow the entries of the double-click box in behaviourTab, so both must be
  // reordered together.
  static const char* kActions[] = {nullptr, "settings", "program", "preview", "none"};
  if (index >= 1 && index <= 4) settings["dblAct"] = kActions[index];
  else settings.erase("dblAct");
}

void writeDelay(json& settings, float ms) {
  // Stored in whole milliseconds, fractions dropped: 125.7 becomes 125, and anything below 1
  // counts as no delay.
  const int v = static_cast<int>(ms);
  if (v > 0) settings["videoDelayMs"] = v;
  else settings.erase("videoDelayMs");
}

// Trailing spaces and tabs are cut and leading ones kept. A name with nothing left returns false
// and changes nothing, which tells nameField to restore its text.
bool commitName(Input& input, const std::string& text) {
  std::string name = text;
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  if (name.empty()) return false;
  input.name = name;
  if (!input.settings.is_object()) input.settings = json::object();
  // The name is held both on the input and in its settings, so the two are written together.
  input.settings["name"] = name;
  return true;
}

std::string formatClock(double seconds) {
  const int minutes = static_cast<int>(seconds / 60);
  char buf[32];
  // Seconds are padded to two digits and one decimal: 65 gives "1:05.0". Minutes are not carried
  // into hours, so 3725 gives "62:05.0".
  std::snprintf(buf, sizeof buf, "%d:%04.1f", minutes, std::fmod(seconds, 60.0));
  return buf;
}

std::string sourceAspectText(int width, int height) {
  // A size not known yet gives a dash, and the divisions below need both sides above zero.
  if (width <= 0 || height <= 0) return "\xe2\x80\x94";
  const int g = std::gcd(width, height);
  char buf[32];
  // 1920 by 1080 reduces by 120 to "16:9". 1366 by 768 reduces only to 683:384, too unwieldy to
  // read, so it is shown as "1.78:1".
  if (width / g <= 64) std::snprintf(buf, sizeof buf, "%d:%d", width / g, height / g);
  else std::snprintf(buf, sizeof buf, "%.2f:1", static_cast<double>(width) / height);
  return buf;
}

std::string formatText(const Input& input) {
  if (!fileLike(input, input.settings)) return "\xe2\x80\x94";
  const size_t dot = input.mediaPath.rfind('.');
  if (dot == std::string::npos) return "\xe2\x80\x94";
  std::string ext = input.mediaPath.substr(dot + 1);
  // A slash after the last dot means that the dot belongs to a folder or host, as in "v1.2/a".
  // Long endings are not taken for an extension either.
  if (ext.empty() || ext.size() > 5 || ext.find('/') != std::string::npos) return "\xe2\x80\x94";
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext + " file";
}

float generalSection(SecCtx& s, const std::string& tab, std::string& nameBuffer) {
  // Any tab name other than "behaviour" shows the Source tab, the only one that uses the name
  // buffer.
  return tab == "behaviour" ? behaviourTab(s) : sourceTab(s, nameBuffer);
}

}  // namespace tavonel::ui
