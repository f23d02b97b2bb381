#pragma once
// The host's services as the running program provides them: the file dialog it is handed (the program
// entry passes the window's pickers, so the host never reaches into the window), the file system and
// the user's Videos folder. A test copy (TAVONEL_BACKGROUND "1") answers every dialog with
// TAVONEL_TEST_PICK when it is set, without showing one.
#include <functional>
#include <string>
#include <vector>

#include "app/session/project_host/host_status.h"

namespace tavonel {

// A modal file dialog: the chosen path, or empty when cancelled (the signature of HostServices::pickFile).
using FileDialog = std::function<std::string(bool save, const std::string& title, const std::vector<FileFilter>& filters,
                                             const std::string& fileName, const std::string& startFolder)>;

// Without a dialog every pick that the test aid does not answer is a cancel.
HostServices desktopHostServices(FileDialog dialog);

}  // namespace tavonel
