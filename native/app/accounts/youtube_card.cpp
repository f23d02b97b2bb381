/*
 * Draws the YouTube card in one pass per frame and writes edits straight into the page's settings
 * JSON. Each frame fetches the "youtube" object, draws the header, the two credential fields, the
 * disabled Connect button and the foldable help. A field reads its value from that object and
 * hands an edit to the store step, which seals the secret, writes the member and then reports the
 * change. Secret visibility and the last storage problem live in the run state, while the help's
 * open flag lives in the page state. Opening the console goes out as a "url:" request through the
 * page context.
 */
#include "app/accounts/youtube_card.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "app/pages/described.h"
#include "app/pages/page_text.h"
#include "app/shell/json_read.h"
#include "app/shell/secret.h"
#include "app/ui/kit/draw.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/kit.h"

namespace tavonel::accounts {

using json = nlohmann::json;
namespace kit = ui::kit;

namespace {

constexpr const char* kConsole = "https://console.cloud.google.com/projectcreate";

// Gives a pointer into the live settings, so writes through it change them directly. A missing or
// non-object "youtube" member is replaced by an empty object without reporting a change. Null
// means there are no settings to edit, and the callers below accept that.
json* youtubeOf(ui::PageContext& ctx) {
  if (!ctx.settings) return nullptr;
  json& s = *ctx.settings;
  if (!s.is_object()) return nullptr;
  json& y = s["youtube"];
  if (!y.is_object()) y = json::object();
  return &y;
}

// The secret is kept protected in the settings file and shown plain only in the field.
std::string shownValue(const json* y, const char* key, bool secret) {
  // Without settings the field shows empty; the matching edit is dropped in store().
  if (!y) return {};
  const std::string v = jsonStr(*y, key);
  return secret ? unprotectSecret(v) : v;
}

// Seals a secret before anything is written, so the settings object never holds the typed text of
// one. An empty result for non-empty text counts as a sealing failure, while clearing the field is
// a valid edit and stores what sealing an empty text gives.
void store(YouTubeCardRun& run, ui::PageContext& ctx, json* y, const char* key, const std::string& text, bool secret) {
  if (!y) return;
  std::string value = secret ? protectSecret(text) : text;
  // A secret that cannot be sealed is not stored in clear, and the one stored before stays.
  if (secret && !text.empty() && value.empty()) {
    run.storeProblem = "The client secret could not be stored protected, so it was not saved (" +
                     lastSecretKeyProblem() + ").";
    return;
  }
  // Only a secret that was accepted clears the message; editing the client id leaves it standing.
  if (secret) run.storeProblem.clear();
  (*y)[key] = std::move(value);
  // Reported after the write, and by the top-level member's name rather than by the edited key.
  if (ctx.settingsChanged) ctx.settingsChanged("youtube");
}

// Rounded to whole pixels: a 12 px font with factor 1.4 gives 16.8, so 17.
float lineOf(ImFont* f, float factor) { return std::round(kit::fontPx(f) * factor); }

// One labelled input, grouped so that the caller's SameLine can put the next field beside the
// whole of it. The key serves as the ID scope, because both fields use the same inner ID "##v".
void field(YouTubeCardRun& run, ui::PageContext& ctx, json* y, const char* label, const char* key, const char* placeholder, bool secret,
           float w) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  ImGui::PushID(key);
  ImGui::BeginGroup();
  kit::textAt(F.interRegular12, ImGui::GetCursorScreenPos(), kit::tokens.textDim, ui::tr(label));
  ImGui::Dummy(ImVec2(1, lineOf(F.interRegular12, 1.4f) + 6 * s));
  // Read from the settings each frame, so this code keeps no edit copy of its own that could drift
  // from them.
  std::string text = shownValue(y, key, secret);
  const bool hidden = secret && !run.secretShown;
  // A secret field gives up 40 units for the eye button and its gap: 376 wide at scale 1 leaves
  // 336 for the text.
  if (kit::textField("##v", &text, secret ? w - 32 * s - 8 * s : w, ui::tr(placeholder).c_str(), hidden))
    store(run, ctx, y, key, text, secret);
  if (secret) {
    ImGui::SameLine(0, 8 * s);
    if (kit::iconButton("##eye", 13, run.secretShown, "Show / hide")) run.secretShown = !run.secretShown;
  }
  ImGui::EndGroup();
  ImGui::PopID();
}

}  // namespace

// With null settings the card still draws, with empty fields. The style colour and the child
// opened here must be closed in reverse order at the end, so an early return in between would
// unbalance ImGui's stacks.
void drawYouTubeCard(YouTubeCardRun& run, YouTubeCardState& state, ui::PageContext& ctx, float width) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  json* y = youtubeOf(ctx);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, kit::colourVec(kit::tokens.panel));
  kit::detail::beginFitChild("##yt", width, ImVec2(18 * s, 18 * s));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float W = ImGui::GetContentRegionAvail().x;
  {
    // Uses the window's own position and width, not the content region, so the line spans the
    // padding too.
    const ImVec2 win = ImGui::GetWindowPos();
    dl->AddRectFilled(win, ImVec2(win.x + ImGui::GetWindowWidth(), win.y + 1), kit::detail::faded(kit::tokens.line));
  }
  // Header: the tile, title and line, the status pill.
  const ImVec2 O = ImGui::GetCursorScreenPos();
  dl->AddRectFilledMultiColor(O, ImVec2(O.x + 34 * s, O.y + 34 * s), kit::detail::faded(0xFF4D4D), kit::detail::faded(0xFF4D4D),
                              kit::detail::faded(0xD90000), kit::detail::faded(0xD90000));
  kit::drawIcon(17, ImVec2(O.x + 17 * s, O.y + 17 * s), 19 * s, 0xFFFFFF);
  const float titleH = lineOf(F.interSemiBold13, 1.0f), subH = lineOf(F.interRegular12, 1.0f);
  kit::textAt(F.interSemiBold13, ImVec2(O.x + 34 * s + 12 * s, O.y), kit::tokens.text, ui::tr("YouTube account"));
  kit::textAt(F.interRegular12, ImVec2(O.x + 34 * s + 12 * s, O.y + titleH + 2 * s), kit::tokens.textDim,
              ui::tr("Connect your channel to read its live comments."));
  const std::string pill = ui::tr("Not connected");
  ImGui::PushFont(F.interRegular12);
  // CalcTextSize measures with the current font, hence the push around it; 24 units are the 12 of
  // padding on each side.
  const float pillW = ImGui::CalcTextSize(pill.c_str()).x + 24 * s;
  ImGui::PopFont();
  // Right-aligned in the content and centred on the 34-unit tile: (34 - 24) / 2 puts it 5 units
  // down.
  const ImVec2 P(O.x + W - pillW, O.y + (34 * s - 24 * s) / 2);
  dl->AddRectFilled(P, ImVec2(P.x + pillW, P.y + 24 * s), kit::detail::faded(kit::tokens.bg), 12 * s);
  dl->AddRect(P, ImVec2(P.x + pillW, P.y + 24 * s), kit::detail::faded(kit::tokens.line), 12 * s);
  kit::textAt(F.interRegular12, ImVec2(P.x + 12 * s, P.y + (24 * s - kit::fontPx(F.interRegular12)) / 2),
              kit::tokens.textDim, pill);
  // Draw-list shapes take no layout space, so this reserves the header: the taller of text and
  // tile, plus a 16-unit gap.
  ImGui::Dummy(ImVec2(W, std::max(titleH + subH + 2 * s, 34 * s) + 16 * s));
  // The client of the operator's own.
  const float half = (W - 12 * s) / 2;
  field(run, ctx, y, "Google OAuth Client ID", "clientId", "xxxxxxxx.apps.googleusercontent.com", false, half);
  ImGui::SameLine(0, 12 * s);
  field(run, ctx, y, "Client Secret", "clientSecret", "Client secret", true, half);
  if (!run.storeProblem.empty()) {
    ImGui::Dummy(ImVec2(0, 6 * s));
    ui::drawParagraph(F.interRegular12, run.storeProblem, kit::tokens.pgm, W, 1.4f, true);
  }
  ImGui::Dummy(ImVec2(0, 10 * s));
  {
    // Asked inside the scope, where the button still counts as disabled and the scope names what is missing.
    kit::NotYet later("YouTube sign-in comes with the platform sign-in work");
    kit::button("Connect YouTube##ytconnect", kit::Primary);
    kit::notYetTooltip();
  }
  ImGui::Dummy(ImVec2(0, 10 * s));
  const ImVec2 L = ImGui::GetCursorScreenPos();
  dl->AddRectFilled(L, ImVec2(L.x + W, L.y + 1), kit::detail::faded(kit::tokens.line));
  ImGui::Dummy(ImVec2(W, 1 + 12 * s));
  // The help, opened and closed by its line.
  const std::string toggle = ui::tr("How to get a Client ID & Secret (free, ~5 minutes)");
  ImGui::PushFont(F.interRegular13);
  const float tw = ImGui::CalcTextSize(toggle.c_str()).x;
  const float lh = kit::fontPx(F.interRegular13) * 1.4f;
  ImGui::PopFont();
  const ImVec2 H = ImGui::GetCursorScreenPos();
  const float cy = H.y + lh / 2, tri = 4 * s;
  const ImU32 primary = kit::detail::faded(kit::tokens.primary);
  // The arrow points down while the help is open and right while it is closed.
  if (state.helpOpen)
    dl->AddTriangleFilled(ImVec2(H.x, cy - tri / 2), ImVec2(H.x + 2 * tri, cy - tri / 2), ImVec2(H.x + tri, cy + tri),
                          primary);
  else
    dl->AddTriangleFilled(ImVec2(H.x + tri / 2, cy - tri), ImVec2(H.x + tri / 2, cy + tri), ImVec2(H.x + 2 * tri, cy),
                          primary);
  kit::textAt(F.interRegular13, ImVec2(H.x + 14 * s, H.y + (lh - kit::fontPx(F.interRegular13)) / 2),
              kit::tokens.primary, toggle);
  // Laid over the arrow and text drawn above, 14 units being the arrow's column. The flag flips
  // before the test below, so the help opens or closes in the same frame.
  if (ImGui::InvisibleButton("##ythelp", ImVec2(tw + 14 * s, lh))) state.helpOpen = !state.helpOpen;
  if (state.helpOpen) {
    ImGui::Dummy(ImVec2(0, 10 * s));
    // Parsed once, when the help is first drawn open, and kept for later frames.
    static const json steps = json::parse(R"([
      [{"t":"Open "},{"t":"Google Cloud Console","a":true},{"t":" and create a project."}],
      [{"t":"In “APIs & Services → Library”, enable the "},{"t":"YouTube Data API v3","b":true},{"t":"."}],
      [{"t":"In “APIs & Services → OAuth consent screen”, choose "},{"t":"External","b":true},
       {"t":", add yourself as a Test user, and add the scope "},{"t":"youtube.readonly","code":true},{"t":"."}],
      [{"t":"In “Credentials → Create credentials → OAuth client ID”, pick "},{"t":"Desktop app","b":true},{"t":"."}],
      [{"t":"Copy the Client ID and Client Secret it shows into the fields above, then click Connect."}]])");
    for (size_t i = 0; i < steps.size(); ++i) {
      const ImVec2 S = ImGui::GetCursorScreenPos();
      const std::string number = std::to_string(i + 1) + ".";
      ImGui::PushFont(F.interRegular12);
      const float nw = ImGui::CalcTextSize(number.c_str()).x;
      ImGui::PopFont();
      const float line = kit::fontPx(F.interRegular12) * 1.6f;
      // Right-aligns the number to end 4 units before the text column at 20, so a number 9 wide
      // starts at 7.
      kit::textAt(F.interRegular12, ImVec2(S.x + 20 * s - 4 * s - nw, S.y + (line - kit::fontPx(F.interRegular12)) / 2),
                  kit::tokens.textDim, number);
      ImGui::SetCursorScreenPos(ImVec2(S.x + 20 * s, S.y + (line - kit::fontPx(F.interRegular12) * 1.45f) / 2));
      ImGui::PushID(static_cast<int>(i));
      // The group turns all the runs of a step into one item, which the click test and the
      // rectangle read below rely on. Another item submitted after EndGroup would take its place.
      ImGui::BeginGroup();
      ui::drawRuns(steps[i], F.interRegular12, F.interSemiBold12, kit::tokens.textDim, W - 20 * s, true, 1.45f);
      ImGui::EndGroup();
      // Anywhere on the first step's text opens the console.
      if (i == 0 && ImGui::IsItemClicked() && ctx.request) ctx.request(std::string("url:") + kConsole);
      ImGui::PopID();
      // The next step starts below the wrapped text or one full line, whichever is lower.
      ImGui::SetCursorScreenPos(ImVec2(S.x, std::max(ImGui::GetItemRectMax().y, S.y + line)));
      ImGui::Dummy(ImVec2(0, 0));
    }
    ImGui::Dummy(ImVec2(0, 6 * s));
    ui::drawParagraph(F.interRegular12,
                      "Tavonel opens your browser to sign in to YouTube and only ever reads chat — it never posts. "
                      "Your login is stored on this PC.",
                      kit::tokens.textFaint, W, 1.45f, true);
  } else {
    ImGui::Dummy(ImVec2(0, 0));
  }
  kit::detail::endFitChild();
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 16 * s));
}

}  // namespace tavonel::accounts
