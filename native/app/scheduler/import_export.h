#pragma once
// The scheduler page's file buttons hand over to the schedule's import and export: "Import Excel /
// CSV" asks for a workbook or CSV file to read into the week, "Excel template" offers the empty
// template or this week's schedule to save.
namespace tavonel::ui {
struct PageContext;
}

namespace tavonel::scheduler {

void openScheduleImport(ui::PageContext& ctx);
void openScheduleTemplateMenu(ui::PageContext& ctx);

}  // namespace tavonel::scheduler
