/*
 * Turns one record of the update's state into a page: a heading, a status line, the release notes,
 * a progress bar and the buttons. The page is laid out anew on each draw from the top down, where
 * the measured end of the status line sets the top of the notes and the notes take the height that
 * the bar and the button row leave. The texts and the primary button come from two functions that
 * only read the record. A click leaves a command word in the application state or asks for the
 * page to close; no download or install is started here.
 */
#include "app/updates/whatsnew_page.h"

#include <algorithm>

#include <imgui.h>

#include "app/ui/kit/kit.h"
#include "app/updates/texts.h"

namespace tavonel::updates {

namespace {

constexpr int kIconUpdate = 70, kIconNew = 49;

bool updateMode(const AppState::WhatsNew& w) { return w.mode == "update"; }
bool inProgress(const AppState::WhatsNew& w) { return w.updateState == "downloading" || w.updateState == "verifying"; }

}  // namespace

// The order of the tests matters: the running states come before canInstall, so an installable
// update that is already downloading does not offer "Download update" again. The progress labels
// carry an empty command, which drawWhatsNew draws as a disabled button.
PrimaryButton whatsNewPrimary(const AppState::WhatsNew& w) {
  if (w.updateState == "ready") return {"Restart and update", 170, "install"};
  if (w.updateState == "downloading") return {"Downloading " + std::to_string(w.progress) + " %", 170, ""};
  if (w.updateState == "verifying") return {"Checking\u2026", 170, ""};
  // A fetch that failed (a package refused by its checks among them) is not fetched again from here:
  // a new check looks at the release first and fetches it again while it is still offered.
  if (w.updateState == "error" && w.canInstall) return {"Check for updates", 170, "check"};
  if (w.canInstall) return {"Download update", 160, "download"};
  return {"Open download page", 180, "page"};
}

// Follows the same order as whatsNewPrimary, so the line and the button describe the same state.
// "downloading" and "verifying" share one text here, though the button tells them apart.
std::string whatsNewStatus(const AppState::WhatsNew& w) {
  if (!updateMode(w)) return "Tavonel was updated. Here is what changed.";
  if (w.updateState == "ready") return "Downloaded and checked. It installs when Tavonel restarts.";
  if (inProgress(w)) return "Downloading in the background. You can keep working.";
  if (w.updateState == "error" && w.canInstall)
    return "The update could not be downloaded: " + w.error + ". Check for updates to try again.";
  if (w.canInstall)
    return "You have " + w.currentVersion + ". The update downloads in the background and installs when Tavonel restarts.";
  return "Download the new version from tavonel.tv.";
}

void drawWhatsNew(ui::PageContext& ctx) {
  namespace kit = ui::kit;
  const AppState::WhatsNew& w = ctx.app.whatsNew;
  const bool update = updateMode(w);
  ctx.title = update ? "Update available \u2014 Tavonel" : "What's new \u2014 Tavonel";
  // The sizes below are written for scale 1 and multiplied by s; a new one left unscaled would
  // drift from the rest at other scales.
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const ImVec2 O = ImGui::GetCursorScreenPos();
  // A context without a size, 0 or less, falls back to the room left in the window.
  const float W = ctx.width > 0 ? ctx.width : ImGui::GetContentRegionAvail().x;
  const float H = ctx.height > 0 ? ctx.height : ImGui::GetContentRegionAvail().y;
  ImDrawList* dl = ImGui::GetWindowDrawList();

  // Badge, heading and the status line.
  const ImVec2 centre(O.x + 22 * s, O.y + 22 * s);
  dl->AddCircleFilled(centre, 22 * s, kit::colour(kit::tokens.primary, 0.18f), 32);
  kit::drawIcon(update ? kIconUpdate : kIconNew, centre, 20 * s, kit::tokens.primary);
  const std::string heading = update ? "Tavonel " + w.version + " is available" : "What's new in Tavonel " + w.version;
  kit::textAt(F.interSemiBold20, ImVec2(O.x + 56 * s, O.y + 2 * s), kit::tokens.text, heading);
  // The status line wraps within the page (a reason after a failed fetch makes it long); the notes
  // start below it.
  const float statusY = 2 * s + kit::fontPx(F.interSemiBold20) + 6 * s;
  const float statusW = std::max(W - 56 * s, 80 * s);
  ImGui::SetCursorScreenPos(ImVec2(O.x + 56 * s, O.y + statusY));
  kit::wrappedText(F.interRegular13, kit::tokens.textDim, whatsNewStatus(w).c_str(), statusW);
  // Read back from the cursor after the text, so it grows with the number of wrapped lines.
  const float statusBottom = ImGui::GetCursorScreenPos().y - O.y;

  // The notes.
  const bool bar = update && inProgress(w);
  // The floor of 60 keeps the notes clear of the badge, which is 44 high, even when the status is
  // one short line.
  const float notesTop = std::max(60 * s, statusBottom + 8 * s);
  // What is left after the button row (32), a gap (16) and, while fetching, the bar (22). At scale
  // 1 with H 420 and notesTop 60 that is 312, or 290 with the bar; it is held at 80 or more.
  const float notesH = std::max(80 * s, H - notesTop - (32 + 16) * s - (bar ? 22 * s : 0));
  ImGui::SetCursorScreenPos(ImVec2(O.x, O.y + notesTop));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, kit::colourVec(kit::tokens.panel));
  ImGui::PushStyleColor(ImGuiCol_Border, kit::colourVec(kit::tokens.line));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16 * s, 12 * s));
  ImGui::BeginChild("##notes", ImVec2(W, notesH), true, ImGuiWindowFlags_AlwaysUseWindowPadding);
  std::vector<NoteEntry> entries = parseReleaseNotes(w.notes);
  // Notes with no entries still get one line, so the panel is not blank.
  if (entries.empty()) {
    NoteEntry fallback{NoteKind::Paragraph, {}};
    fallback.text = "Improvements and fixes.";
    entries.push_back(std::move(fallback));
  }
  // Measured inside the child, so its padding is already taken off.
  const float inner = ImGui::GetContentRegionAvail().x;
  for (const NoteEntry& e : entries) {
    switch (e.kind) {
      case NoteKind::Blank:
        ImGui::Dummy(ImVec2(1, 8 * s));
        break;
      case NoteKind::Heading:
        kit::wrappedText(F.interSemiBold16, kit::tokens.text, e.text.c_str(), inner);
        ImGui::Dummy(ImVec2(1, 2 * s));
        break;
      case NoteKind::Bullet: {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddCircleFilled(
            ImVec2(at.x + 4 * s, at.y + 0.55f * kit::fontPx(F.interRegular13)), 2.5f * s, kit::colour(kit::tokens.primary));
        ImGui::SetCursorScreenPos(ImVec2(at.x + 16 * s, at.y));
        // The group keeps wrapped lines at the indented x; after EndGroup the next entry starts at
        // the left edge again.
        ImGui::BeginGroup();
        kit::wrappedText(F.interRegular13, kit::tokens.text, e.text.c_str(), inner - 16 * s);
        ImGui::EndGroup();
        ImGui::Dummy(ImVec2(1, 3 * s));
        break;
      }
      case NoteKind::Paragraph:
        kit::wrappedText(F.interRegular13, kit::tokens.textDim, e.text.c_str(), inner);
        ImGui::Dummy(ImVec2(1, 3 * s));
        break;
    }
  }
  // ImGui wants EndChild whatever BeginChild returned, and the pops must match the one style
  // variable and two colours pushed above.
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);

  if (bar) {
    ImGui::SetCursorScreenPos(ImVec2(O.x, O.y + notesTop + notesH + 10 * s));
    kit::progressBar(std::clamp(w.progress, 0, 100) / 100.0f, W);
  }

  // The buttons, from the right edge leftwards.
  const float rowTop = O.y + H - kit::controlHeight(kit::DefaultSize);
  float right = O.x + W;
  // Each call takes the next slot to the left and leaves a gap of 8. At scale 1 with O.x 0 and W
  // 600, widths 170 and 90 start at 430 and 332. The button drawn next must have the same width.
  auto place = [&](float width) {
    right -= width * s;
    ImGui::SetCursorScreenPos(ImVec2(right, rowTop));
    right -= 8 * s;
  };
  // In what's-new mode there is nothing to fetch, so one button closes the page and no command is
  // written.
  if (!update) {
    place(110);
    if (kit::button("Got it", kit::Primary, kit::DefaultSize, false, 110 * s)) ctx.close = true;
    return;
  }
  const PrimaryButton primary = whatsNewPrimary(w);
  place(primary.width);
  ImGui::BeginDisabled(primary.command.empty());
  if (kit::button((primary.label + "##primary").c_str(), kit::Primary, kit::DefaultSize, false, primary.width * s) &&
      !primary.command.empty())
    ctx.app.updateCommand = primary.command;
  ImGui::EndDisabled();
  place(90);
  // Closes the page without a command, so the update's state is left as it is; "Skip this version"
  // does the reverse and leaves closing to whoever handles the command.
  if (kit::button("Later", kit::Secondary, kit::DefaultSize, false, 90 * s)) ctx.close = true;
  ImGui::SetCursorScreenPos(ImVec2(O.x, rowTop));
  if (kit::button("Skip this version", kit::Ghost, kit::DefaultSize, false, 150 * s)) ctx.app.updateCommand = "skip";
}

}  // namespace tavonel::updates
