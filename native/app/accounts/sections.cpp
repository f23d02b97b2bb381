/*
 * Draws the destination editor's sections for platform accounts, the streamingchurch.tv sign-in
 * and the hosted Live TV channel. Each draw function runs once per pass and rebuilds its controls
 * from the shared Runtime, the destination's JSON record and, for Live TV, a card state kept
 * between frames. Service work is asked for by setting a field in r.requests; results and progress
 * are read back on later passes from r.accounts and r.liveTv. Choices that belong to the
 * destination are written straight into its record, and the returned bool tells the caller whether
 * the record changed. Live TV settings are not part of the record, so that section reports no
 * change.
 */
#include "app/accounts/sections.h"

#include <cfloat>
#include <cmath>

#include <imgui.h>

#include "app/services/accounts/accounts.h"
#include "app/net/http.h"
#include "app/net/json_http.h"
#include "app/net/service.h"
#include "app/services/destinations/destinations.h"
#include "app/shell/json_read.h"
#include "app/services/streaming/streaming.h"
#include "app/shell/text.h"
#include "app/ui/kit/draw.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::accounts {

using json = nlohmann::json;
namespace kit = ui::kit;

namespace {

// In seconds, on the same clock as the `now` passed in. Embed code copied at 20.0 reads "Copied"
// until 21.6.
constexpr double kCopiedSeconds = 1.6;

// Measured as the kit draws it: at the font's own size.
using ::tavonel::ui::kit::units::textWidth;

// Returns a pointer into r.accounts.platforms, or null when the id is not listed, as before the
// list has arrived. Use it within the same pass and don't keep it, since replacing the list would
// leave it dangling.
const json* platformEntry(const Runtime& r, const std::string& platform) {
  for (const json& p : r.accounts.platforms)
    if (p.is_object() && jsonStr(p, "id") == platform) return &p;
  return nullptr;
}

// A platform that is not listed, or has no "enabled" value, counts as not set up, so its sign-in
// button stays disabled until the service's list says otherwise.
bool signInSetUp(const Runtime& r, const std::string& platform) {
  const json* p = platformEntry(r, platform);
  return p && jsonBool(*p, "enabled", false);
}

// 0 stands for "no account, use a stream key". A missing value and one of the wrong type both give
// 0: "12" stored as a string is not accepted, 12 as a number is.
int64_t accountOf(const json& record) {
  const auto it = record.find("account");
  if (it == record.end() || !it->is_number_integer()) return 0;
  return it->get<int64_t>();
}

// The label does two jobs: it is the ImGui ID scope, so "##v" and "##copy" don't clash between
// rows, and it is the key stored in the marker. Labels must therefore differ within a card. The
// marker is shared by the card's rows and its embed block, so copying one item takes "Copied" away
// from the one before.
void copyRow(CopyMarker& marker, const std::string& label, const std::string& value, float width, double now) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  ImGui::PushID(label.c_str());
  kit::textAt(F.interRegular12, ImGui::GetCursorScreenPos(), kit::tokens.textDim, ui::tr(label));
  ImGui::Dummy(ImVec2(1, std::round(kit::fontPx(F.interRegular12) * 1.4f) + 4 * s));
  // Copied at 10.0, the button still reads "Copied" at 11.4 and is back to "Copy" at 11.5.
  const bool copied = marker.what == label && now - marker.at < 1.5;
  const std::string button = copied ? "Copied" : "Copy";
  // The button is measured first so the field can take what is left. At scale 1 with width 400 and
  // a 40 wide text, the button is 64 and the field 400 - 64 - 8 = 328.
  const float bw = 2 * 12 * s + textWidth(F.interMedium13, ui::tr(button));
  // InputText wants a writable buffer even when read-only, so it gets a local copy; size() + 1
  // counts the terminating zero. The clipboard is filled from the untouched value.
  std::string shown = value;
  kit::pushFieldStyle();
  ImGui::SetNextItemWidth(width - bw - 8 * s);
  ImGui::InputText("##v", shown.data(), shown.size() + 1, ImGuiInputTextFlags_ReadOnly);
  kit::popFieldStyle();
  ImGui::SameLine(0, 8 * s);
  if (kit::button((button + "##copy").c_str(), kit::Secondary, kit::DefaultSize, false, bw)) {
    ImGui::SetClipboardText(value.c_str());
    marker = {label, now};
  }
  ImGui::Dummy(ImVec2(0, 10 * s));
  ImGui::PopID();
}

// Lays out by absolute screen positions: icon, text and copy button on top, the code below them,
// then a row of tags with the preview button at its right. P anchors the top part and R the bottom
// row, so a change in height has to be carried through the later cursor moves.
void embedBlock(CopyMarker& marker, ui::PageContext& ctx, const json& channel, float width, double now) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const std::string code = jsonStr(channel, "embed_code"), url = jsonStr(channel, "embed_url");
  ImGui::PushStyleColor(ImGuiCol_ChildBg, kit::colourVec(kit::tokens.bg));
  kit::detail::beginFitChild("##embed", width, ImGui::GetStyle().WindowPadding);
  const float inner = ImGui::GetContentRegionAvail().x;
  const ImVec2 P = ImGui::GetCursorScreenPos();
  kit::drawIcon(33, ImVec2(P.x + 10 * s, P.y + 16 * s), 16 * s, kit::tokens.primary);
  const bool copied = marker.what == "embed" && now - marker.at < kCopiedSeconds;
  const std::string label = copied ? "Copied" : "Copy code";
  // Measured from "Copy code" even while "Copied" is shown, so neither the button nor the wrapping
  // of the paragraph beside it shifts after a click.
  const float bw = 2 * 12 * s + textWidth(F.interMedium13, ui::tr("Copy code"));
  ImGui::SetCursorScreenPos(ImVec2(P.x + 30 * s, P.y));
  ImGui::BeginGroup();
  kit::textAt(F.interSemiBold13, ImGui::GetCursorScreenPos(), kit::tokens.text, ui::tr("Website embed code"));
  ImGui::Dummy(ImVec2(1, std::round(kit::fontPx(F.interSemiBold13) * 1.4f)));
  // Wraps short of the copy button: at scale 1 with inner 600 and a 90 wide button, the text gets
  // 600 - 30 - 90 - 12 = 468.
  destinations::destParagraph(F.interRegular12, kit::tokens.textFaint,
                    "Paste this into your website's HTML where the player should appear. It fills the width of its space.",
                    inner - 30 * s - bw - 12 * s);
  ImGui::EndGroup();
  // Must be read straight after EndGroup, while the group is still ImGui's last item; the button
  // drawn next would replace it.
  const float groupBottom = ImGui::GetItemRectMax().y;
  ImGui::SetCursorScreenPos(ImVec2(P.x + inner - bw, P.y));
  if (kit::button((label + "##embedcopy").c_str(), kit::Primary, kit::DefaultSize, false, bw)) {
    ImGui::SetClipboardText(code.c_str());
    marker = {"embed", now};
  }
  // Starts the code below whichever is taller, the wrapped text or the 32 unit button. With P.y at
  // 100 and the text ending at 120, that is max(120, 132) + 8 = 140.
  ImGui::SetCursorScreenPos(ImVec2(P.x, std::max(groupBottom, P.y + 32 * s) + 8 * s));
  destinations::destParagraph(F.monoSemiBold12, kit::tokens.textDim, code, inner);
  ImGui::Dummy(ImVec2(0, 4 * s));
  const ImVec2 R = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float x = R.x;
  // The tags go directly to the draw list and take up no layout space. The preview button, or the
  // Dummy in the else branch, is what gives this row its height inside the child.
  for (const char* tag : {"Responsive", "16:9", "Fullscreen"}) {
    const std::string t = ui::tr(tag);
    const float w = textWidth(F.interRegular11, t) + 16 * s;
    dl->AddRectFilled(ImVec2(x, R.y + 6 * s), ImVec2(x + w, R.y + 26 * s), kit::colour(kit::tokens.panel2), 3 * s);
    kit::textAt(F.interRegular11, ImVec2(x + 8 * s, R.y + 6 * s + (20 * s - kit::fontPx(F.interRegular11)) / 2),
                kit::tokens.textDim, t);
    x += w + 6 * s;
  }
  if (!url.empty()) {
    const float pw = 2 * 12 * s + textWidth(F.interMedium13, ui::tr("Preview player"));
    ImGui::SetCursorScreenPos(ImVec2(R.x + inner - pw, R.y));
    // Only a secure address, or a plain one to this machine, is handed to the browser.
    if (kit::button("Preview player##preview", kit::Ghost, kit::DefaultSize, false, pw) && net::addressAllowed(url, true) &&
        ctx.request)
      ctx.request("url:" + url);
  } else {
    ImGui::Dummy(ImVec2(inner, 32 * s));
  }
  kit::detail::endFitChild();
  ImGui::PopStyleColor();
}

}  // namespace

// Chooses the destinations that get the account section; install passes it as that section's test.
// A platform added here also needs its own branch in drawAccountBlock if it has settings beyond
// the account itself.
bool hasAccountBlock(const json& record) {
  const std::string p = jsonStr(record, "platform");
  return p == "youtube" || p == "facebook" || p == "twitch" || p == "restream";
}

// The service's label wins when there is one. The fixed names cover the time before the platform
// list is loaded, and an id found in neither place is shown as it is, so the result is empty only
// for an empty id.
std::string platformDisplayName(const Runtime& r, const std::string& platform) {
  if (const json* p = platformEntry(r, platform); p && !jsonStr(*p, "label").empty()) return jsonStr(*p, "label");
  if (platform == "youtube") return "YouTube";
  if (platform == "twitch") return "Twitch";
  if (platform == "facebook") return "Facebook";
  if (platform == "restream") return "Restream";
  return platform;
}

// Draws in order: account choice, sign-in and sign-out, one status paragraph, then either the
// stream key fields or the platform's own settings. The record is edited in place, and `changed`
// gathers the edits from all the steps, including a stale account being dropped without any click.
bool drawAccountBlock(Runtime& r, ui::PageContext& ctx, json& record, float width) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  AccountsState& a = r.accounts;
  bool changed = false;
  // Asks again on each pass until the accounts are loaded or a task is busy; setting the flag
  // repeatedly costs nothing.
  if (!a.loaded && !a.busy) r.requests.accountsRefresh = true;
  const std::string platform = jsonStr(record, "platform"), id = jsonStr(record, "id");
  const std::string display = platformDisplayName(r, platform);
  // The first entry, with an empty id, is always present and means "no account". Code below relies
  // on it being at index 0.
  std::vector<std::pair<std::string, std::string>> choices = {{"", "Use a stream key instead"}};
  for (const json& c : a.connections) {
    if (!c.is_object() || jsonStr(c, "platform") != platform) continue;
    const auto cid = c.find("id");
    // Connections without an integer id are left out, because the id is stored in the record as a
    // number and converted back from its text form when chosen.
    if (cid == c.end() || !cid->is_number_integer()) continue;
    std::string name = jsonStr(c, "name");
    if (name.empty()) name = display + " account";
    choices.push_back({std::to_string(cid->get<int64_t>()), name});
  }
  int64_t account = accountOf(record);
  // Drops an account that is no longer among this platform's connections: with 7 saved and only 3
  // and 9 listed, the record falls back to a stream key. Waiting for `loaded` matters, since the
  // list is empty before that and a good choice would be erased.
  if (account != 0 && a.loaded) {
    bool listed = false;
    for (const auto& ch : choices) listed |= ch.first == std::to_string(account);
    if (!listed) {
      record.erase("account");
      account = 0;
      changed = true;
    }
  }
  // More than one, because the stream key entry is always counted.
  const bool hasConnection = choices.size() > 1;
  if (hasConnection) {
    destinations::fieldLabel("Account");
    std::vector<std::string> labels;
    int index = 0;
    for (size_t i = 0; i < choices.size(); ++i) {
      labels.push_back(choices[i].second);
      if (account != 0 && choices[i].first == std::to_string(account)) index = static_cast<int>(i);
    }
    // Index 0 has to erase the key instead of converting it: std::stoll throws on an empty string.
    // The account is then read again so that the rest of this pass already follows the new choice.
    if (kit::combo("##acct", labels, &index, width) && index >= 0 && static_cast<size_t>(index) < choices.size()) {
      if (index == 0) record.erase("account");
      else record["account"] = std::stoll(choices[static_cast<size_t>(index)].first);
      account = accountOf(record);
      changed = true;
    }
    ImGui::Dummy(ImVec2(0, 16 * s));
  }
  // Both platform and destination must match, so a second destination on the same platform doesn't
  // claim to be waiting for a sign-in started from another one.
  const bool waiting = a.signInPlatform == platform && a.signInDest == id;
  const bool setUp = signInSetUp(r, platform);
  const std::string label = waiting          ? "Waiting for the browser…"
                            : !hasConnection ? "Sign in with " + display
                                             : "Sign in another " + display + " account";
  ImGui::BeginDisabled(!setUp || waiting || a.busy);
  // The request carries both parts joined by a bar, for example "twitch|d2" for the destination
  // with id d2.
  if (kit::button((label + "##signin").c_str(), hasConnection ? kit::Secondary : kit::Primary))
    r.requests.signIn = platform + "|" + id;
  ImGui::EndDisabled();
  if (account != 0) {
    ImGui::SameLine(0, 8 * s);
    if (kit::button("Sign out##signout", kit::Ghost)) r.requests.signOut = account;
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", ui::tr("Signs this account out on every PC that uses it").c_str());
  }
  ImGui::Dummy(ImVec2(0, 8 * s));
  std::string status;
  bool isError = false;
  // One message at most, by priority: an error, then the wait for the browser, then the hint for a
  // destination without an account. "Not set up" appears only once loading has finished, because
  // before that every platform looks disabled. With an account chosen and nothing pending, the
  // status stays empty and takes no space.
  if (!a.error.empty()) {
    status = a.error;
    isError = true;
  } else if (!a.loaded || setUp) {
    if (waiting)
      status = "Finish signing in to " + display + " in your browser. Tavonel picks the account up as soon as you approve it.";
    else if (account == 0)
      status = std::string("Sign in and Tavonel fetches where to stream each time you go live") +
               (platform == "youtube" ? ", making a new YouTube broadcast." : ".");
  } else {
    status = display + " sign-in is not set up on " + net::kServiceHost + " yet. Paste a stream key for now.";
  }
  if (!status.empty()) {
    destinations::destParagraph(F.interRegular12, isError ? kit::tokens.pgm : kit::tokens.textFaint, status, width);
    ImGui::Dummy(ImVec2(0, 16 * s));
  }
  // Without an account the stream address and key are typed by hand. Everything below this return
  // may count on a non-zero account.
  if (account == 0) {
    destinations::destRtmpFields(ctx, record, width, &changed);
    return changed;
  }
  if (platform == "youtube") {
    changed |= destinations::destTextField(ctx, record,
                                 {"Broadcast title", "ytTitle", width, "Live with Tavonel · the date", false, "",
                                  "Each Go Live makes a new broadcast with this title. It starts and ends with your stream."});
    changed |= destinations::destChoiceField(record, "Visibility", "ytPrivacy",
                                   {{"public", "Public"}, {"unlisted", "Unlisted"}, {"private", "Private"}}, width,
                                   "unlisted", false);
    bool kids = jsonBool(record, "ytKids", false);
    if (kit::labeledToggle("Made for kids", &kids)) {
      record["ytKids"] = kids;
      changed = true;
    }
    ImGui::Dummy(ImVec2(0, 16 * s));
    // The broadcast the last Go Live made, so the operator can open its watch page.
    if (const std::string& watch = r.youTubeBroadcast.watchUrl; !watch.empty()) {
      destinations::fieldLabel("Last broadcast");
      if (kit::button((watch + "##lastbc").c_str(), kit::Ghost) && ctx.request) ctx.request("url:" + watch);
      ImGui::Dummy(ImVec2(0, 16 * s));
    }
  } else if (platform == "facebook") {
    // "me" is the profile and the default target; the other entries are Pages, listed per account
    // under its id as text, so account 42 is looked up as "42".
    std::vector<std::pair<std::string, std::string>> targets = {{"me", "Your profile"}};
    const std::string target = jsonStr(record, "fbTarget");
    const auto pages = a.fbPages.find(std::to_string(account));
    const bool pagesKnown = pages != a.fbPages.end();
    // No request is made while fbPagesAccount already names this account, which keeps the redraws
    // from asking again every frame.
    if (!pagesKnown && a.fbPagesAccount != account) r.requests.fbPages = account;
    if (pagesKnown && pages->is_array())
      for (const json& p : *pages) targets.push_back({jsonStr(p, "id"), jsonStr(p, "name") + " (Page)"});
    // Until the Pages are known, a saved Page would be missing from the choices. It is added from
    // the id and name kept in the record so the field can still show it.
    if (!pagesKnown && !target.empty() && target != "me") {
      const std::string name = jsonStr(record, "fbTargetName");
      targets.push_back({target, (name.empty() ? std::string("A Page") : name) + " (Page)"});
    }
    if (destinations::destChoiceField(record, "Go live on", "fbTarget", targets, width, "me", false)) {
      const std::string now = jsonStr(record, "fbTarget");
      std::string name;
      // Takes the 7 characters of " (Page)" off again before saving: "Youth (Page)" has 12 and
      // becomes "Youth". Each target but "me" is built with that ending, so the subtraction can't
      // go below zero; choosing "me" stores an empty name. Changing the ending means changing the
      // 7 as well.
      for (const auto& t : targets)
        if (t.first == now && now != "me") name = t.second.substr(0, t.second.size() - 7);
      record["fbTargetName"] = name;
      changed = true;
    }
    changed |= destinations::destTextField(ctx, record, {"Live video title", "fbTitle", width, "Shown with your live video on Facebook"});
    destinations::destParagraph(F.interRegular12, kit::tokens.textDim,
                      "Each Go Live makes a new Facebook live video that starts with your stream.", width);
    ImGui::Dummy(ImVec2(0, 16 * s));
  } else if (platform == "twitch") {
    destinations::destParagraph(F.interRegular12, kit::tokens.textDim,
                      "Tavonel fetches your Twitch stream key each time you go live. The title and category are set on Twitch.",
                      width);
    ImGui::Dummy(ImVec2(0, 16 * s));
  } else if (platform == "restream") {
    destinations::destParagraph(F.interRegular12, kit::tokens.textDim,
                      "Restream passes the stream on to every channel you turned on in Restream.", width);
    ImGui::Dummy(ImVec2(0, 16 * s));
  }
  return changed;
}

// Sign-in progress, error and channel list are matched by the destination's id, so several
// destinations of this kind keep their states apart. The button needs both fields filled in and is
// disabled while this destination is signing in.
bool drawSctvBlock(Runtime& r, ui::PageContext& ctx, json& record, float width) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  AccountsState& a = r.accounts;
  const std::string id = jsonStr(record, "id");
  bool changed = false;
  changed |= destinations::destTextField(ctx, record, {"Username", "sctvUser", width, "Your streamingchurch.tv username"});
  changed |= destinations::destTextField(ctx, record,
                               {"Password", "sctvPass", width, "Your streamingchurch.tv password", false, "", "", true});
  const bool signingIn = a.sctvSigningIn == id;
  ImGui::BeginDisabled(signingIn || destinations::destFieldText(record, "sctvUser").empty() ||
                       destinations::destFieldText(record, "sctvPass").empty());
  if (kit::button(signingIn ? "Signing in…##sctv" : "Sign in##sctv", kit::Primary)) r.requests.sctvSignIn = id;
  ImGui::EndDisabled();
  ImGui::Dummy(ImVec2(0, 12 * s));
  if (a.sctvErrorDest == id && !a.sctvError.empty()) {
    destinations::destParagraph(F.interRegular12, kit::tokens.pgm, a.sctvError, width);
    ImGui::Dummy(ImVec2(0, 12 * s));
  }
  const auto channels = a.sctvChannels.find(id);
  // The list must not be empty here, since choices[0] supplies the default channel.
  if (channels != a.sctvChannels.end() && channels->is_array() && !channels->empty()) {
    std::vector<std::pair<std::string, std::string>> choices;
    for (const json& c : *channels) choices.push_back({jsonStr(c, "id"), jsonStr(c, "name")});
    if (destinations::destChoiceField(record, "Channel", "sctvChannel", choices, width, choices[0].first, false)) {
      // The name is saved next to the id so the branch below can show the chosen channel on a
      // later run, when no channel list is held. If the name is empty, that branch shows the id.
      const std::string now = jsonStr(record, "sctvChannel");
      for (const auto& c : choices)
        if (c.first == now) record["sctvChannelName"] = c.second;
      changed = true;
    }
  } else if (!jsonStr(record, "sctvChannel").empty()) {
    destinations::fieldLabel("Channel");
    std::string name = jsonStr(record, "sctvChannelName");
    if (name.empty()) name = jsonStr(record, "sctvChannel");
    destinations::destParagraph(F.interRegular13, kit::tokens.text, name, width);
    destinations::fieldHint("Sign in again to choose another channel.", width);
    ImGui::Dummy(ImVec2(0, 16 * s));
  }
  return changed;
}

// The channel belongs to the service and not to one destination, so edits leave as requests and
// the card keeps only the typed name and the copy marker between frames. The watch, stream and
// embed parts need a channel in the answer; the name field and the new key button need only
// `loaded`.
bool drawLiveTvSection(Runtime& r, LiveTvCardState& card, ui::PageContext& ctx, float width, double now) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  LiveTvState& lt = r.liveTv;
  if (!lt.loaded && !lt.busy) r.requests.liveTvFetch = true;
  // Points into lt.answer, so it is valid only for this pass and must be looked up again on the
  // next.
  const json* channel = nullptr;
  if (lt.answer.is_object()) {
    const auto it = lt.answer.find("channel");
    if (it != lt.answer.end() && it->is_object()) channel = &*it;
  }
  if (channel) {
    // Refills the name field only when the service's name or watch link differs from what was last
    // seen. If the service says "Grace" and the operator has typed "Hope", the key is unchanged
    // and the typing survives each redraw.
    const std::string key = jsonStr(*channel, "name") + "|" + jsonStr(*channel, "watch_url");
    if (key != card.name.seen) {
      card.name.seen = key;
      card.name.name = cutOnCharacter(jsonStr(*channel, "name"), kChannelNameBytes);
    }
  }
  ImGui::PushStyleColor(ImGuiCol_ChildBg, kit::colourVec(kit::tokens.panel));
  kit::detail::beginFitChild("##livetv", width, ImVec2(14 * s, 14 * s));
  // Vertical spacing is 0 inside the card, so the gaps between rows come from the Dummy calls. It
  // is pushed after the child begins and must be popped before the child ends, as ImGui expects
  // the style stack to balance within a window.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8 * s, 0));
  const float inner = ImGui::GetContentRegionAvail().x;
  const ImVec2 T = ImGui::GetCursorScreenPos();
  kit::textAt(F.interSemiBold13, ImVec2(T.x, T.y + (24 * s - kit::fontPx(F.interSemiBold13)) / 2), kit::tokens.text,
              ui::tr("Tavonel Live TV"));
  ImGui::Dummy(ImVec2(inner, 24 * s + 10 * s));
  if (!lt.error.empty()) {
    destinations::destParagraph(F.interRegular12, kit::tokens.pgm, lt.error, inner);
    ImGui::Dummy(ImVec2(0, 10 * s));
  }
  if (channel) {
    if (const std::string w = jsonStr(*channel, "watch_url"); !w.empty())
      copyRow(card.copied, "Watch link (phones and browsers)", w, inner, now);
    if (const std::string h = jsonStr(*channel, "hls_url"); !h.empty())
      copyRow(card.copied, "Stream link for your own app (HLS)", h, inner, now);
    if (!jsonStr(*channel, "embed_code").empty()) {
      embedBlock(card.copied, ctx, *channel, inner, now);
      ImGui::Dummy(ImVec2(0, 10 * s));
    }
  }
  if (lt.loaded) {
    kit::textAt(F.interRegular12, ImGui::GetCursorScreenPos(), kit::tokens.textDim, ui::tr("Channel name"));
    ImGui::Dummy(ImVec2(1, std::round(kit::fontPx(F.interRegular12) * 1.4f) + 4 * s));
    const float sw = 2 * 12 * s + textWidth(F.interMedium13, ui::tr("Save"));
    std::string typed = card.name.name;
    if (kit::textField("##ltvname", &typed, inner - sw - 8 * s, "Shown on your watch page"))
      card.name.name = cutOnCharacter(typed, kChannelNameBytes);
    ImGui::SameLine(0, 8 * s);
    ImGui::BeginDisabled(lt.busy);
    if (kit::button("Save##ltvsave", kit::Secondary, kit::DefaultSize, false, sw)) {
      // A name made only of blanks trims to nothing and is not sent, so Save then does nothing.
      const std::string name = net::trimBlanks(card.name.name);
      if (!name.empty()) r.requests.liveTvName = name;
    }
    ImGui::EndDisabled();
    ImGui::Dummy(ImVec2(0, 10 * s));
  }
  ImGui::BeginDisabled(lt.busy);
  if (kit::button(lt.busy ? "Checking…##ltvrefresh" : "Refresh##ltvrefresh", kit::Secondary)) r.requests.liveTvFetch = true;
  ImGui::EndDisabled();
  if (lt.loaded) {
    ImGui::SameLine(0, 8 * s);
    ImGui::BeginDisabled(lt.busy);
    if (kit::button("New stream key##ltvkey", kit::Secondary)) r.requests.liveTvNewKey = true;
    ImGui::EndDisabled();
    // AllowWhenDisabled lets the warning about the live stream stopping show even while the button
    // is greyed out by a running task.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", ui::tr("Use this if your stream key may have leaked. A stream that is live now will stop "
                                     "and must be started again.")
                                  .c_str());
  }
  ImGui::PopStyleVar();
  kit::detail::endFitChild();
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 16 * s));
  // The destination record is not passed in at all, so there is never a change to report.
  return false;
}

}  // namespace tavonel::accounts
