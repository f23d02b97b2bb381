// The settings page's hooks: which described block or field the program draws itself.
#include "app/settings_pages/settings_pages.h"

#include "app/services/destinations/destinations.h"
#include "app/settings_pages/remote_sections.h"
#include "app/settings_pages/shortcuts_editor.h"
#include "app/settings_pages/special_fields.h"
#include "app/settings_pages/speech_section.h"
#include "app/settings_pages/video_settings.h"
#include "app/shell/json_read.h"

namespace tavonel::ui {

using nlohmann::json;

namespace {

// Tries the block's class first, then its kind, and stops at the first match. False tells the
// caller that nothing was drawn here.
bool drawBlock(HtmlPage& page, PageContext& ctx, const json& block, float width,
               const std::vector<DestinationSection>& sections, const std::vector<SettingsCard>& cards,
               QrCodes& remoteCodes) {
  if (jsonStr(block, "cls") == "dest-layout") {
    destinations::destList(page, ctx, width, sections);
    return true;
  }
  if (jsonStr(block, "kind") == "dynamic") {
    const std::string id = jsonStr(block, "id");
    if (id == "scList") {
      drawShortcutsEditor(page, ctx, width);
      return true;
    }
    if (id == "spList") {
      const nlohmann::json& lists = member(page.description, "lists");
      // `lists` is const, so indexing a missing key would not create it and is undefined in
      // nlohmann::json; the key has to be confirmed first.
      if (!lists.is_object() || !lists.contains("spList")) return false;
      speechEngineSection(page, ctx, lists["spList"], width);
      return true;
    }
    if (id == "scFixed") {
      drawFixedShortcuts(member(member(page.description, "lists"), "scFixed"), width);
      return true;
    }
    // Any other dynamic id is left to the remote sections, whose false for an unknown id is passed
    // on.
    return drawRemoteSection(page, ctx, remoteCodes, id, width);
  }
  if (jsonStr(block, "kind") == "card") {
    const std::string id = jsonStr(block, "id");
    for (const SettingsCard& card : cards)
      if (card.id == id && card.draw) {
        card.draw(page, ctx, width);
        return true;
      }
    return false;
  }
  if (jsonStr(block, "kind") == "summary") {
    drawOutputSummary(page, ctx);
    return true;
  }
  return false;
}

bool drawSettingsField(HtmlPage& page, PageContext& ctx, SoundDeviceList& playback, const std::string& id,
                       const json& field, float width) {
  // A select is offered to the video settings first; if they decline it, it goes on to the special
  // fields like every other kind.
  if (jsonStr(field, "kind") == "select" && drawVideoSelect(ctx, id, field, width)) return true;
  return drawSpecialField(page, ctx, playback, id, field, width);
}

}  // namespace

PageExtension settingsPageExtension(const std::vector<DestinationSection>& sections,
                                    const std::vector<SettingsCard>& cards, SettingsPagesMemory& memory) {
  PageExtension e;
  // The lists are captured by reference, so cards and sections added after this call still appear.
  // The memory is shared in the same way, which keeps the QR codes and the playback list from one
  // frame to the next.
  e.block = [&sections, &cards, &memory](HtmlPage& page, PageContext& ctx, const json& block, float width) {
    return drawBlock(page, ctx, block, width, sections, cards, memory.remoteCodes);
  };
  e.settingField = [&memory](HtmlPage& page, PageContext& ctx, const std::string& id, const json& field, float width) {
    return drawSettingsField(page, ctx, memory.playback, id, field, width);
  };
  e.action = specialButton;
  return e;
}

}  // namespace tavonel::ui
