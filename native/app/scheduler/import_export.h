#pragma once
// What the scheduler page's header buttons open: "Import" the picker of a workbook or CSV to import,
// "Excel template" the menu of the two workbooks to save (the empty template, this week's schedule).
// The answers are collected by the scheduler feature's frame step (schedule_import_dialog.h).
namespace tavonel::ui {
struct PageContext;
}

namespace tavonel::scheduler {

struct ScheduleFiles;

void openScheduleImport(ui::PageContext& ctx);
void openScheduleTemplateMenu(ScheduleFiles& files);

}  // namespace tavonel::scheduler
