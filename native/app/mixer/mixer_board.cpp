/*
 * Lays out the mixer page on ImGui each frame and carries edits back to the session. drawMixerPage
 * paints the heading, the two page buttons and the panel, then hands the panel's rectangle to
 * mixerBoard. Input and master strips get pointers straight into the application state, while
 * device strips work on local copies that go back into the setup document when the strip reports a
 * change. Those reports merge into one bool, which the page turns into a single "setup" notice per
 * frame. registerMixerPages must run before the host can show these pages.
 */
#include "app/mixer/mixer_board.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/mixer/audio_fx_page.h"
#include "app/mixer/audio_strips.h"
#include "app/mixer/buses_page.h"
#include "app/mixer/drawing.h"
#include "app/services/mixer_strips/mixer_strips.h"
#include "app/pages/page_host.h"
#include "app/pages/registry.h"
#include "app/pages/tours.h"
#include "app/session/app_state.h"
#include "app/session/channel_kinds.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

using namespace mixer_strips;

namespace {

using namespace mixer_drawing;

// Gatekeeper for the device loop in mixerBoard: a channel that passes has a non-empty string "id",
// so the loop can read it without further checks. Types are tested before get_ref, which throws
// when the stored type differs.
bool isDeviceChannel(const json& ch) {
  if (!ch.is_object()) return false;
  auto k = ch.find("kind"), id = ch.find("id");
  if (k == ch.end() || !k->is_string() || id == ch.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
    return false;
  return channelKindOf(k->get_ref<const std::string&>()).soundDevice;
}

}  // namespace

bool mixerBoard(AppState& app, const std::function<void(const std::string&)>& request, ImVec2 topLeft, float width,
                float height) {
  // 118 units at the right are kept for the master strip, which starts 12 units after the divider;
  // the channel area gets the rest.
  const float M = u(12 + 92 + 14);
  const float S = height - u(24);
  bool changed = false;

  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(8));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, kit::colourVec(0x3a475a));
  ImGui::SetCursorScreenPos(topLeft);
  // ImGui reads a zero or negative child size as "fill what is left", so both sides are held at 1
  // pixel or more.
  ImGui::BeginChild("##channels", ImVec2(std::max(width - M, 1.0f), std::max(height, 1.0f)), false,
                    ImGuiWindowFlags_HorizontalScrollbar);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // ImGui knows the scroll range from the content laid out in the previous frame, so strips
  // shorten for the scrollbar one frame after the row outgrows the area. The 8 units taken off
  // match the ScrollbarSize pushed above.
  const bool scrolls = ImGui::GetScrollMaxX() > 0;
  const float stripH = scrolls ? S - u(8) : S;
  int k = 0;
  // Captures k by reference, so each call gives the place of the next strip: with k = 2 it is 14 +
  // 200 = 214 units right of the origin. The origin moves with the scroll position, and so do the
  // strips.
  auto at = [&]() { return ImVec2(origin.x + u(14) + u(100) * static_cast<float>(k), origin.y + u(12)); };

  for (size_t i = 0; i < app.inputs.size(); ++i) {
    Input& in = app.inputs[i];
    if (!in.hasAudio) continue;
    ImGui::PushID(in.id.c_str());
    const json& ch = mixerChannelOf(app, in);  // read only: drawing leaves the show saved
    StripInfo info;
    info.stripKind = 0;
    info.fxOn = channelFxLit(ch);
    const std::string fxRequest = "audio-fx:id:" + in.id;
    // The request text is copied but `request` is held by reference, so this callback must not be
    // used after mixerBoard returns.
    info.onFx = [&request, fxRequest] {
      if (request) request(fxRequest);
    };
    const bool onProgram = static_cast<int32_t>(i) == app.programIndex || static_cast<int32_t>(i) == app.tbarTarget;
    if (mixerStrip("##s", in.name, &in.fader, &in.mute, &in.afv, onProgram, in.levelL, in.levelR, at(), stripH, info))
      changed = true;
    ImGui::PopID();
    ++k;
  }

  // Each level is checked before it is indexed: operator[] on a mutable json would add a missing
  // key to the document, and throws on a value of the wrong type.
  if (app.setup.is_object() && app.setup.contains("mixer") && app.setup["mixer"].is_object() &&
      app.setup["mixer"].contains("channels") && app.setup["mixer"]["channels"].is_array()) {
    for (json& ch : app.setup["mixer"]["channels"]) {
      if (!isDeviceChannel(ch)) continue;
      const std::string id = ch["id"].get<std::string>();
      // The document stores the fader upside down: "pos" 0 is the top. A missing or non-numeric
      // "pos" counts as 0.3, giving fader 0.7, which is 0 dB; a "pos" of 1.4 is clamped to 1 and
      // gives 0.
      float value = 1 - std::clamp(ch.contains("pos") && ch["pos"].is_number() ? ch["pos"].get<float>() : 0.3f, 0.0f, 1.0f);
      bool muted = ch.contains("mute") && ch["mute"].is_boolean() && ch["mute"].get<bool>();
      bool follows = false;
      ChannelStatus status;
      if (auto s = app.channelStatus.find(id); s != app.channelStatus.end()) status = s->second;
      StripInfo info;
      info.isDevice = true;
      info.problemText = status.text;
      info.fxOn = channelFxLit(ch);
      // The extra "ch:" keeps a device channel apart from an input that has the same id.
      const std::string fxRequest = "audio-fx:id:ch:" + id;
      info.onFx = [&request, fxRequest] {
        if (request) request(fxRequest);
      };
      ImGui::PushID(id.c_str());
      if (mixerStrip("##d", channelName(ch), &value, &muted, &follows, true, status.meterLeft, status.meterRight, at(),
                     stripH, info)) {
        // Rounding to four decimals hides float noise: fader 0.7f gives 0.300000012, which is
        // stored as 0.3. Writing only on a change leaves an untouched channel as it was loaded.
        ch["pos"] = std::round((1 - static_cast<double>(value)) * 10000) / 10000;
        ch["mute"] = muted;
        changed = true;
      }
      ImGui::PopID();
      ++k;
    }
  }

  if (k == 0)
    kit::textAt(kit::fonts().interRegular13 ? kit::fonts().interRegular13 : ImGui::GetFont(),
                ImVec2(origin.x + u(20), origin.y + u(24)), tokens.textDim,
                tr("No inputs with sound yet. Add a video, a stream or a microphone."));
  // Strips are placed by absolute position, so this one item spans the whole row and gives the
  // child its scroll width: five strips make 20 + 500 = 520 units.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(u(20) + u(100) * static_cast<float>(k), std::max(S, 1.0f)));
  ImGui::EndChild();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(2);

  // Fetched after EndChild, so the divider and the master belong to the outer window and stay put
  // while the channels scroll. The master uses the full height S because no scrollbar lies under
  // it.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float lx = topLeft.x + width - M;
  dl->AddLine(ImVec2(lx, topLeft.y), ImVec2(lx, topLeft.y + height), kit::colour(tokens.line), 1);
  StripInfo master;
  master.stripKind = 1;
  if (mixerStrip("##master", "Master", &app.masterFader, &app.masterMute, nullptr, true, app.programLevelL,
                 app.programLevelR, ImVec2(lx + u(12), topLeft.y + u(12)), S, master))
    changed = true;
  return changed;
}

void drawMixerPage(PageContext& ctx) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(u(8), 0));
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float px = o.x, py = o.y, Wp = ctx.width, Hp = ctx.height;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(o, ImVec2(px + Wp, py + Hp), kit::colour(0x0a0b0d));

  ImFont* titleFont = kit::fonts().interSemiBold16 ? kit::fonts().interSemiBold16 : ImGui::GetFont();
  ImFont* subFont = kit::fonts().interRegular12 ? kit::fonts().interRegular12 : ImGui::GetFont();
  const float Lt = std::round(kit::fontPx(titleFont) * 1.2f), Ls = std::round(kit::fontPx(subFont) * 1.4f);
  kit::textAt(titleFont, ImVec2(px + u(18), py + u(12) + (Lt - titleFont->FontSize) / 2), tokens.text,
              tr("Audio Mixer"));
  kit::textAt(subFont, ImVec2(px + u(18), py + u(16) + Lt + (Ls - subFont->FontSize) / 2), tokens.textDim,
              tr("Channel faders, mute and AUTO \xe2\x80\x94 same mix as Switcher Audio"));
  const float h = py + u(16) + Lt + Ls;

  const float A = Wp - u(24);
  const float wFx = engravedButtonWidth("AUDIO FX"), wBus = engravedButtonWidth("BUSES");
  const ImVec2 busAt(px + u(12) + A - u(6) - wFx - u(8) - wBus, h - u(28));
  ImGui::SetCursorScreenPos(busAt);
  // The tooltip literal is split because a hex escape takes in every hex digit that follows, and
  // "D" is one. The button comes first in the condition so that it is drawn even when no request
  // callback is set.
  if (engravedButton("##buses", "BUSES", "Buses A\xe2\x80\x93" "D: sends and output routing") && ctx.request)
    ctx.request("buses");
  // Reads the rectangle of the last ImGui item, so it has to follow its button directly.
  tourTarget("openBuses", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ImGui::SetCursorScreenPos(ImVec2(px + u(12) + A - u(6) - wFx, h - u(28)));
  if (engravedButton("##fx", "AUDIO FX", "Delay, noise gate, EQ and compressor per channel") && ctx.request)
    ctx.request("audio-fx");
  tourTarget("openFx", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());

  const float T = h + u(8);
  const ImVec2 bMin(px + u(12), T), bMax(px + u(12) + A, py + Hp - u(12));
  dl->AddRectFilled(bMin, bMax, kit::colour(0x11151b));
  tourTarget("mixerRoot", bMin, bMax);
  // mixerBoard stands first in the condition because it also does the drawing; a page without a
  // settingsChanged callback still shows the board.
  if (mixerBoard(ctx.app, ctx.request, bMin, bMax.x - bMin.x, bMax.y - bMin.y) && ctx.settingsChanged)
    ctx.settingsChanged("setup");

  ImGui::SetCursorScreenPos(ImVec2(px, py + Hp));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopStyleVar();
}

void registerMixerPages(PageHost& host, FxPageMemory& fxPage) {
  host.body("mixer", drawMixerPage);
  host.body("buses", drawAudioBuses);
  // The page memory is captured by reference and must live as long as the host can draw this page.
  host.body("audio-fx", [&fxPage](PageContext& ctx) { drawAudioFx(ctx, fxPage); });
}

}  // namespace tavonel::ui
