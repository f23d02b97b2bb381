/*
 * Draws the phone cards anew each frame from the application state. The section function asks for
 * the phone service and passes each phone input to the card function, which measures its text
 * column, paints the card and then reserves its area in the ImGui layout. One link string feeds
 * the QR code, the visible text and the clipboard, so the three agree; when it is empty, the card
 * shows a placeholder square instead. Measuring and painting are separate passes over the same
 * texts and gaps, so a change to one must be made in the other.
 */
#include "app/addinput/phone_list.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "app/session/kinds.h"
#include "app/shell/fonts.h"
#include "app/shell/notice.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/translation.h"

namespace tavonel::addinput {

namespace kit = ui::kit;

namespace {

std::string codeOf(const Input& input) {
  if (!input.settings.is_object()) return {};
  auto it = input.settings.find("code");
  return it != input.settings.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The second step is a single entry: no comma stands between its two literals, so they join. The
// texts are stored untranslated and go through ui::tr when measured and when drawn.
const char* const kSteps[] = {
    "1. Scan the code with the phone's camera app (same Wi-Fi, hotspot or network as this PC).",
    "2. The first time, the browser warns that the connection is not private: tap Advanced, then Continue (Chrome) or "
    "Show Details > visit this website (Safari). This is this PC's own certificate.",
    "3. Tap Start camera and allow the camera. Keep the page open while you are on air.",
};

// Must use the same font, size and wrap width as wrappedText, or the reserved height will not fit
// the drawn lines.
float wrappedHeight(ImFont* font, const std::string& text, float width) {
  return font->CalcTextSizeA(kit::fontPx(font), FLT_MAX, width, text.c_str()).y;
}

void wrappedText(ImFont* font, ImVec2 at, uint32_t rgb, const std::string& text, float width) {
  ImGui::GetWindowDrawList()->AddText(font, kit::fontPx(font), at, kit::colour(rgb), text.c_str(), nullptr, width);
}

void phoneCard(AppState& app, QrCodes& codes, const Input& input, float W) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const PhoneServiceState& service = app.phoneService;
  const std::string code = codeOf(input);
  const std::string link = phoneLink(service, code);
  // otherNetworks does not look at the running flag, so the empty link is what keeps the other
  // networks off the card while the service is stopped.
  const std::string others = link.empty() ? std::string() : otherNetworks(service, code);
  const float qr = 164 * s, pad = 16 * s;
  // The three pads are the left edge, the gap after the QR square and the right edge: W = 600 at
  // scale 1 gives 600 - 48 - 164 = 388. The floor of 40 units keeps the width positive, since
  // ImGui does not wrap at zero or less.
  const float colW = std::max(40 * s, W - 3 * pad - qr);
  ImFont* title = F.interSemiBold13;
  ImFont* body = F.interRegular12;
  ImFont* mono = F.monoRegular13;

  // The height is needed before anything is painted, because the panel has to lie beneath the
  // text. Each addend here has its counterpart in the `y` steps further down.
  float colH = 8 * s + kit::fontPx(title);
  if (!link.empty()) colH += 4 * s + kit::fontPx(mono);
  if (!others.empty()) colH += 4 * s + wrappedHeight(body, others, colW);
  colH += 8 * s;
  for (const char* step : kSteps) colH += 3 * s + wrappedHeight(body, ui::tr(step), colW);
  // The 32 units are the top and bottom pads. A short column still leaves room for the square: 164
  // + 32 = 196 at scale 1.
  const float H = std::max(colH, qr) + 32 * s;

  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  dl->AddRectFilled(o, ImVec2(o.x + W, o.y + H), kit::colour(kit::tokens.panel), 8 * s);
  dl->AddRect(o, ImVec2(o.x + W, o.y + H), kit::colour(kit::tokens.line), 8 * s);

  // The QR square: white, an 8-unit margin and a two-module quiet zone around the code.
  const ImVec2 q(o.x + pad, o.y + pad);
  if (!link.empty()) {
    const QrMatrix& m = codes.of(link);
    dl->AddRectFilled(q, ImVec2(q.x + qr, q.y + qr), kit::colour(0xffffff), 6 * s);
    if (m.size > 0) {
      // The 4 extra modules are the quiet zone, two on each side. For a 25-module code at scale 1
      // a module is 148 / 29, about 5.1 pixels, and the code starts about 18.2 pixels inside the
      // square.
      const float mod = (qr - 16 * s) / static_cast<float>(m.size + 4);
      const float x0 = q.x + 8 * s + 2 * mod, y0 = q.y + 8 * s + 2 * mod;
      for (int32_t y = 0; y < m.size; ++y) {
        for (int32_t x = 0; x < m.size; ++x) {
          if (m.dark(x, y)) {
            // Both edges are computed from the module index, so neighbouring modules share exactly
            // the same edge and rounding errors do not add up across the code.
            dl->AddRectFilled(ImVec2(x0 + x * mod, y0 + y * mod), ImVec2(x0 + (x + 1) * mod, y0 + (y + 1) * mod),
                              kit::colour(0x000000));
          }
        }
      }
    }
  } else {
    dl->AddRect(q, ImVec2(q.x + qr, q.y + qr), kit::colour(kit::tokens.line), 6 * s);
    // A running service without a link has found no network; one that is not running is shown as
    // starting.
    const std::string t = ui::tr(service.running ? "No network" : "Starting…");
    const ImVec2 ts = kit::units::measure(body, kit::fontPx(body), t);
    kit::textAt(body, ImVec2(q.x + (qr - ts.x) / 2, q.y + (qr - ts.y) / 2), kit::tokens.textFaint, t);
  }

  // The column: name, state, link, other networks, steps.
  const float cx = q.x + qr + pad;
  float y = o.y + pad + 8 * s;
  kit::textAt(title, ImVec2(cx, y), kit::tokens.text, input.name);
  const float nameW = kit::units::measure(title, kit::fontPx(title), input.name).x;
  const PhoneCardState st = phoneCardState(service, input, input.pageLive);
  const float dotX = cx + nameW + 12 * s;
  dl->AddCircleFilled(ImVec2(dotX + 4 * s, y + kit::fontPx(title) / 2), 4 * s, kit::colour(st.dot));
  kit::textAt(body, ImVec2(dotX + 14 * s, y + (kit::fontPx(title) - kit::fontPx(body)) / 2), kit::tokens.textDim, ui::tr(st.text));
  y += kit::fontPx(title);
  if (!link.empty()) {
    y += 4 * s;
    kit::textAt(mono, ImVec2(cx, y), kit::tokens.text, link);
    ImGui::SetCursorScreenPos(ImVec2(o.x + W - pad - 96 * s, y - 4 * s));
    // The button label is the same on every card, so the input's id is what tells the buttons
    // apart.
    ImGui::PushID(input.id.c_str());
    if (kit::button(ui::tr("Copy link").c_str(), kit::Secondary, kit::Small, false, 96 * s)) {
      copyToClipboard(link);
      postNotice(app.notices, "", 1, ui::tr("Phone link copied"), "", 2.0f);
    }
    ImGui::PopID();
    y += kit::fontPx(mono);
    if (!others.empty()) {
      y += 4 * s;
      wrappedText(body, ImVec2(cx, y), kit::tokens.textFaint, others, colW);
      y += wrappedHeight(body, others, colW);
    }
  }
  y += 8 * s;
  for (const char* step : kSteps) {
    const std::string t = ui::tr(step);
    y += 3 * s;
    wrappedText(body, ImVec2(cx, y), kit::tokens.textDim, t, colW);
    y += wrappedHeight(body, t, colW);
  }
  // The copy button moved the ImGui cursor. Going back to the origin and reserving W by H makes
  // the next item start below the whole card.
  ImGui::SetCursorScreenPos(o);
  ImGui::Dummy(ImVec2(W, H));
}

}  // namespace

// The first link counts as the main one: links A and B with code 7 give "A/p/7".
std::string phoneLink(const PhoneServiceState& service, const std::string& code) {
  if (!service.running || service.links.empty()) return {};
  return service.links.front() + "/p/" + code;
}

std::string otherNetworks(const PhoneServiceState& service, const std::string& code) {
  if (service.links.size() < 2) return {};
  std::string out = "Other networks of this PC:";
  // Starts after the main link and stops at index 3, so of five links the fifth is not listed.
  for (size_t i = 1; i < service.links.size() && i <= 3; ++i) out += "  " + service.links[i] + "/p/" + code;
  return out;
}

// The order sets the priority: a live page wins over an opened link, and both over waiting. The
// device name is added to the first two only, as in "Live · Phone A". The lookups use find, so
// asking for an unknown input adds no entry.
PhoneCardState phoneCardState(const PhoneServiceState& service, const Input& input, bool pageLive) {
  auto name = service.deviceNames.find(input.id);
  const std::string info = name == service.deviceNames.end() ? std::string() : name->second;
  const std::string suffix = info.empty() ? std::string() : " \u00b7 " + info;
  if (pageLive) return {"Live" + suffix, kit::tokens.live};
  auto opened = service.recentlyOpened.find(input.id);
  if (opened != service.recentlyOpened.end() && opened->second) return {"Phone opened the link" + suffix, kit::tokens.warn};
  return {"Waiting for the phone", kit::tokens.textFaint};
}

void phoneListSection(AppState& app, QrCodes& codes, float width) {
  const float s = kit::scale;
  // Set on every draw, even with no phone input in the list, so the service is already wanted
  // before the first phone is added.
  app.phoneServiceWanted = true;
  if (!app.phoneService.running && !app.phoneService.error.empty()) {
    kit::callout(("The phone server could not start: " + app.phoneService.error).c_str(), width);
    ImGui::Dummy(ImVec2(width, 12 * s));
  }
  bool any = false;
  for (const Input& input : app.inputs) {
    if (kindOf(input).guest != Guest::Phone) continue;
    // The gap goes before every card but the first, so three cards have two gaps.
    if (any) ImGui::Dummy(ImVec2(width, 12 * s));
    any = true;
    phoneCard(app, codes, input, width);
  }
  if (!any) {
    kit::hint(ui::tr("Add a phone camera below. Its QR code appears here.").c_str(), width);
    ImGui::Dummy(ImVec2(width, 12 * s));
  }
}

}  // namespace tavonel::addinput
