// The settings page's hooks: which described block or field the program draws itself.
#include "app/settings_pages/settings_pages.h"

#include "app/settings_pages/destinations.h"
#include "app/settings_pages/remote_sections.h"
#include "app/settings_pages/shortcuts_editor.h"
#include "app/settings_pages/special_fields.h"
#include "app/settings_pages/speech_section.h"
#include "app/settings_pages/video_settings.h"
#include "app/shell/json_read.h"

namespace tavonel::ui {

using nlohmann::json;

namespace {

bool drawBlock(HtmlPage& page, PageContext& ctx, const json& block, float width) {
  if (jsonStr(block, "cls") == "dest-layout") {
    destList(page, ctx, width);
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
      if (!lists.is_object() || !lists.contains("spList")) return false;
      speechEngineSection(page, ctx, lists["spList"], width);
      return true;
    }
    if (id == "scFixed") {
      drawFixedShortcuts(member(member(page.description, "lists"), "scFixed"), width);
      return true;
    }
    return drawRemoteSection(page, ctx, id, width);
  }
  if (jsonStr(block, "kind") == "card") {
    const auto card = settingsCards().find(jsonStr(block, "id"));
    if (card == settingsCards().end() || !card->second) return false;
    card->second(page, ctx, width);
    return true;
  }
  if (jsonStr(block, "kind") == "summary") {
    drawOutputSummary(page, ctx);
    return true;
  }
  return false;
}

bool drawSettingsField(HtmlPage& page, PageContext& ctx, const std::string& id, const json& field, float width) {
  if (jsonStr(field, "kind") == "select" && drawVideoSelect(ctx, id, field, width)) return true;
  return drawSpecialField(page, ctx, id, field, width);
}

}  // namespace

std::map<std::string, SettingsCard>& settingsCards() {
  static std::map<std::string, SettingsCard> cards;
  return cards;
}

DescribedHooks settingsPageHooks() {
  DescribedHooks hooks;
  hooks.block = drawBlock;
  hooks.field = drawSettingsField;
  hooks.action = specialButton;
  return hooks;
}

}  // namespace tavonel::ui
