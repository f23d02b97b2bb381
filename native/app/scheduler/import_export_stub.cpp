// Placeholders until the schedule's import and export dialogs arrive: the buttons do nothing yet.
#include "app/scheduler/import_export.h"

namespace tavonel::scheduler {

void openScheduleImport(ui::PageContext&) {}
void openScheduleTemplateMenu(ui::PageContext&) {}

}  // namespace tavonel::scheduler
