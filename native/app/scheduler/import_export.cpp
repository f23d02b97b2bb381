#include "app/scheduler/import_export.h"

#include <imgui.h>

#include "app/scheduler/schedule_import_dialog.h"

namespace tavonel::scheduler {

void openScheduleImport(ui::PageContext&) { requestScheduleImport(); }

// Called from the button's click: the menu opens under the button, 6 units below its row.
void openScheduleTemplateMenu(ScheduleFiles& files) {
  files.menuWanted = true;
  files.menuX = ImGui::GetItemRectMin().x;
  files.menuY = ImGui::GetItemRectMax().y + 6;
  files.menuInPage = true;
}

}  // namespace tavonel::scheduler
