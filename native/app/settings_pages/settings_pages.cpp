// The settings page's hooks: which described block or field the program draws itself.
#include "app/settings_pages/settings_pages.h"

#include "app/settings_pages/destinations.h"
#include "app/settings_pages/remote_sections.h"
#include "app/settings_pages/shortcuts_editor.h"
#include "app/settings_pages/special_fields.h"
#include "app/settings_pages/video_settings.h"

namespace tavonel::ui {

using nlohmann::json;

namespace {

std::string textOf(const json& o, const char* key) {
  if (!o.is_object()) return {};
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool drawBlock(HtmlPage& page, PageContext& ctx, const json& block, float width) {
  if (textOf(block, "cls") == "dest-layout") {
    destList(page, ctx, width);
    return true;
  }
  if (textOf(block, "kind") == "dynamic") {
    const std::string id = textOf(block, "id");
    if (id == "scList") {
      drawShortcutsEditor(page, ctx, width);
      return true;
    }
    if (id == "scFixed") {
      drawFixedShortcuts(member(member(page.description, "lists"), "scFixed"), width);
      return true;
    }
    return drawRemoteSection(page, ctx, id, width);
  }
  if (textOf(block, "kind") == "summary") {
    drawOutputSummary(page, ctx);
    return true;
  }
  return false;
}

bool drawSettingsField(HtmlPage& page, PageContext& ctx, const std::string& id, const json& field, float width) {
  if (textOf(field, "kind") == "select" && drawVideoSelect(ctx, id, field, width)) return true;
  return drawSpecialField(page, ctx, id, field, width);
}

}  // namespace

DescribedHooks settingsPageHooks() {
  DescribedHooks hooks;
  hooks.block = drawBlock;
  hooks.field = drawSettingsField;
  hooks.action = specialButton;
  return hooks;
}

}  // namespace tavonel::ui
