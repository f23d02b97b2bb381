/*
 * Once a frame, scheduleImportExport collects what the pickers and the "Replace the week?" prompt
 * have answered and acts on it. An import goes from the picked path through readScheduleFile and
 * importScheduleFile into files.pendingImport, then to applyImportedProgrammes, either at once for
 * an empty week or in a later frame after the prompt. An export starts with files.exportThisWeek,
 * set when the save picker is requested and read when its path comes back. ScheduleFiles carries
 * this state between frames, so the requests, the menu and the step must share one instance.
 */
#include "app/scheduler/schedule_import_dialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "app/pages/page_host.h"
#include "app/scheduler/schedule_edit.h"
#include "app/scheduler/schedule_export.h"
#include "app/scheduler/schedule_import.h"
#include "app/session/app_state.h"
#include "app/session/files.h"
#include "app/shell/helpers.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "app/window/pickers.h"
#include "app/workbook/writer.h"

namespace tavonel::scheduler {

using nlohmann::json;

namespace {

void notice(ui::PageContext& page, int level, std::string title, std::string body, float seconds) {
  postNotice(page.app.notices, Notice{"", level, std::move(title), std::move(body), seconds, -1, ""});
}

// A schedule with no "blocks" array counts as empty too, so a caller may use "blocks" as an array
// once this returns false.
bool weekIsEmpty(const json& schedule) {
  return !schedule.is_object() || !schedule.contains("blocks") || !schedule["blocks"].is_array() ||
         schedule["blocks"].empty();
}

int programmeCount(const json* schedule) {
  return schedule && !weekIsEmpty(*schedule) ? static_cast<int>((*schedule)["blocks"].size()) : 0;
}

void takeImport(ui::PageContext& page, ScheduleEdits& edits, ScheduleFiles& files) {
  std::vector<std::string> picked;
  // False means no answer in this frame; true with an empty list means the picker was closed
  // without a choice.
  if (!platform::takePickedFiles("sch-import", &picked)) return;
  if (picked.empty()) {
    logInfo("Scheduler: import cancelled");
    return;
  }
  const std::string& path = picked.front();
  logInfo("Scheduler: import from " + path);
  std::string bytes;
  // `bytes` is filled on Read alone; both other results end the import here and leave an earlier
  // pendingImport as it was.
  switch (readScheduleFile(pathFromUtf8(path), bytes)) {
    case FileRead::TooBig:
      notice(page, 3, "That file is too big for a schedule (over 20 MB).", "", 6);
      return;
    case FileRead::NotOpened:
      notice(page, 3, "That file could not be opened.", path, 6);
      return;
    case FileRead::Read:
      break;
  }
  const std::string name = pathToUtf8(pathFromUtf8(path).filename());
  const ScheduleImport result = importScheduleFile(bytes, name, files.ids);
  logInfo("Scheduler: import \"" + name + "\": " + std::to_string(result.blocks.size()) + " programme(s), " +
          std::to_string(result.warnings.size()) + " warning(s)" + (result.error.empty() ? "" : ", " + result.error));
  if (!result.error.empty()) {
    notice(page, 3, result.error, "", 7);
    return;
  }
  if (result.blocks.empty()) {
    // With no programmes but a warning, the first warning is shown, since it says more than the
    // general sentence.
    notice(page, 2, result.warnings.empty() ? "No programmes were found in that file." : result.warnings.front(), "", 7);
    return;
  }
  json* schedule = scheduleDocument(page, edits);
  if (!schedule) return;
  // Stored before the branch because the prompt is answered in a later frame, when `result` is
  // gone; the direct way applies the same object.
  files.pendingImport = json{{"file", name}, {"blocks", result.blocks}, {"warnings", result.warnings}};
  if (weekIsEmpty(*schedule)) {
    applyImportedProgrammes(page, edits, *schedule, files.pendingImport);
    files.pendingImport = nullptr;
    return;
  }
  const size_t n = result.blocks.size();
  Prompt& prompt = page.app.prompts;
  prompt.reset();
  prompt.title = "Replace the week?";
  prompt.text = "\"" + name + "\" has " + std::to_string(n) + " programme" + (n == 1 ? "" : "s") + ".";
  prompt.detail = "They replace the programmes on the grid now. Ctrl+Z undoes it.";
  // takeAnswer depends on this order: answer 0 is "Replace". It finds the answer under the
  // prompt's id, so the two must change together.
  prompt.buttons = {"Replace", "Cancel"};
  prompt.id = "sch-replace";
}

void takeAnswer(ui::PageContext& page, ScheduleEdits& edits, ScheduleFiles& files) {
  const auto it = page.app.promptAnswers.find("sch-replace");
  if (it == page.app.promptAnswers.end()) return;
  const int answer = it->second;
  // Erased before it is acted on, so one click is applied once and not again in the next frame.
  page.app.promptAnswers.erase(it);
  // A answer other than 0 falls through and drops the import; the is_object test covers an answer
  // that arrives when nothing is waiting.
  if (answer == 0 && files.pendingImport.is_object()) {
    if (json* schedule = scheduleDocument(page, edits)) applyImportedProgrammes(page, edits, *schedule, files.pendingImport);
  }
  files.pendingImport = nullptr;
}

void takeExport(ui::PageContext& page, ScheduleEdits& edits, ScheduleFiles& files) {
  std::vector<std::string> picked;
  if (!platform::takePickedFiles("sch-export", &picked) || picked.empty()) return;
  const std::string& path = picked.front();
  // Stays an empty array for the template, and also when the week has no programmes by the time
  // the path comes back.
  json blocks = json::array();
  if (files.exportThisWeek) {
    if (json* schedule = scheduleDocument(page, edits); schedule && !weekIsEmpty(*schedule)) blocks = (*schedule)["blocks"];
  }
  const std::filesystem::path target = pathFromUtf8(path);
  // Written whole or not at all: a failed save keeps the file that was there, and says why it failed.
  if (const std::string failure = workbook::saveWorkbookFile(target, writeScheduleXlsx(blocks)); !failure.empty()) {
    notice(page, 3, failure, path, 7);
    return;
  }
  logInfo("Scheduler: saved " + path);
  notice(page, 1, "Saved " + pathToUtf8(target.filename()) + ". Fill it in and use Import Excel / CSV.", "", 6);
  // The saved file's folder, through the frame's file manager request, which says what stands in the way.
  page.app.requests.post(RevealFile{path});
}

}  // namespace

// The size is tested by path before opening, and again while reading. `bytes` is assigned at the
// very end, so on TooBig or NotOpened the caller's string is unchanged.
FileRead readScheduleFile(const std::filesystem::path& path, std::string& bytes, uint64_t cap) {
  struct stat st {};
  // A failed stat is not reported here: the open below then decides. With the default cap,
  // 20971520 bytes pass and 20971521 are TooBig.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > cap)
    return FileRead::TooBig;
  // Non-blocking, so a pipe or a device named by the picker cannot hold the interface; only plain files.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FileRead::NotOpened;
  // Asks the open descriptor, not the path, so the kind and size belong to the file that is really
  // read even if the path changed after the stat.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileRead::NotOpened;
  }
  std::string out;
  // Limited by the cap, so a file that grew between the two measurements cannot cause a larger
  // reservation; a file of 3000 bytes reserves 3001.
  out.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), cap)) + 1);
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal has delivered nothing and is no failure, so it is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return FileRead::NotOpened;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // Tested after each chunk, so `out` passes the cap by at most one buffer, 65536 bytes.
    if (out.size() > cap) {  // grew since it was measured
      ::close(fd);
      return FileRead::TooBig;
    }
  }
  ::close(fd);
  bytes = std::move(out);
  return FileRead::Read;
}

void requestScheduleImport() {
  platform::requestOpenFiles("sch-import", "Import a programme schedule",
                             {{"Excel or CSV", "*.xlsx;*.xlsm;*.csv;*.xls"}, {"All files", "*.*"}});
}

void requestScheduleExport(ScheduleFiles& files, bool thisWeek) {
  // The picker's answer brings just a path, so the kind of export has to be remembered here for
  // takeExport.
  files.exportThisWeek = thisWeek;
  if (thisWeek) {
    platform::requestSaveFile("sch-export", "Save the weekly schedule", "Programme schedule.xlsx",
                              {{"Excel Workbook", "*.xlsx"}});
  } else {
    platform::requestSaveFile("sch-export", "Save the schedule template", "Programme schedule template.xlsx",
                              {{"Excel Workbook", "*.xlsx"}});
  }
}

void scheduleImportExport(ui::PageContext& page, ScheduleEdits& edits, ScheduleFiles& files) {
  takeImport(page, edits, files);
  takeAnswer(page, edits, files);
  takeExport(page, edits, files);
}

void drawScheduleTemplateMenu(ui::PageContext& page, ScheduleEdits& edits, ScheduleFiles& files, bool inPage) {
  // The page's button gives its place in the page's own window: opened in another one, the menu would
  // show there, under the page, at the wrong place.
  if (files.menuWanted && files.menuInPage == inPage) {
    // Cleared at once so the popup is opened in one frame; left set, it would open again after the
    // user closed it.
    files.menuWanted = false;
    ImGui::OpenPopup("##tplmenu");
    ImGui::SetNextWindowPos(ImVec2(files.menuX, files.menuY));
  }
  // Pushed before BeginPopup, which reads the padding as the window begins, and outside its
  // branch, so the pop at the end matches whether or not the menu is open.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
  if (ImGui::BeginPopup("##tplmenu")) {
    const int n = programmeCount(scheduleDocument(page, edits));
    // Draws one two-line entry: an unlabelled Selectable takes the click, and both texts are
    // painted over its rectangle. The pushed id keeps the two "##row" items apart.
    const auto row = [](const char* id, const char* label, const std::string& description, bool enabled) {
      if (!enabled) ImGui::BeginDisabled();
      ImGui::PushID(id);
      // The wider text sets the width, plus 8 pixels on both sides. With a line height of 20 the
      // row is 48 high and the second line runs from 25 to 45, so it fits inside.
      const float width = std::max(ImGui::CalcTextSize(label).x, ImGui::CalcTextSize(description.c_str()).x) + 16;
      const bool chosen = ImGui::Selectable("##row", false, 0, ImVec2(width, ImGui::GetTextLineHeight() * 2.4f));
      // Refers to the last item submitted, so it must directly follow the Selectable.
      const ImVec2 min = ImGui::GetItemRectMin();
      ImDrawList* dl = ImGui::GetWindowDrawList();
      dl->AddText(ImVec2(min.x + 8, min.y + 2), ImGui::GetColorU32(ImGuiCol_Text), label);
      dl->AddText(ImVec2(min.x + 8, min.y + 2 + ImGui::GetTextLineHeight() * 1.15f),
                  ImGui::GetColorU32(ImGuiCol_TextDisabled), description.c_str());
      ImGui::PopID();
      if (!enabled) ImGui::EndDisabled();
      return chosen && enabled;
    };
    if (row("##tplempty", "Empty template", "Days and half-hours with a few examples to replace", true)) {
      requestScheduleExport(files, false);
      ImGui::CloseCurrentPopup();
    }
    if (row("##tplweek", "This week's schedule",
            n > 0 ? std::to_string(n) + (n == 1 ? " programme, with its colour" : " programmes, with their colours")
                  : "Nothing on the grid yet",
            n > 0)) {
      requestScheduleExport(files, true);
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar();
}

}  // namespace tavonel::scheduler
