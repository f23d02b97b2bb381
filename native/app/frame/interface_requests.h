#pragma once
// What the frame loop does with the main window's requests that no other part serves yet, and with the
// files a second start handed over.
//
//   keepShortcutBindings    phase 16: AppState::shortcutBindings follows the settings' "shortcuts"
//                           (an empty object when there are none), copied only when they differ
//   takeHandedFile          phase 20: the oldest handed file, one a frame: ".tavo" and ".tvnt" files
//                           become the graphics library's import request, anything else a project to
//                           open (the next waits while one waits to be opened)
//   takeToastActions        phase 20: "shot:<path>" opens the screenshot (else shows its folder),
//                           "schedule-sources" opens the scheduler page
//   serveOpenProjectPath    phase 25: waits while a prompt is up (a handed-over file is not lost);
//                           refused while on air; a missing file asks "Project not found"; else the
//                           unsaved changes are asked about and the project opens
//   clearInterfaceRequests  phase 27: the one-frame requests end with the frame, served or not; a
//                           keyboard page request nothing served is logged
#include <string>
#include <vector>

namespace tavonel {

struct AppState;
struct ProjectHost;
struct Settings;

void keepShortcutBindings(AppState& app, const Settings& settings);
bool takeHandedFile(AppState& app, std::vector<std::string>& pendingOpen);
void takeToastActions(AppState& app, std::string& noticeAction);
void serveOpenProjectPath(AppState& app, ProjectHost& project);
void clearInterfaceRequests(AppState& app);

}  // namespace tavonel
