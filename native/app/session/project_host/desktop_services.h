#pragma once
// The host's services as the running program provides them: the main window's file dialogs, the
// file system and the user's Videos folder. A test copy (TAVONEL_BACKGROUND "1") answers every
// dialog with TAVONEL_TEST_PICK when it is set, without showing one.
#include "app/session/project_host/host_status.h"

namespace tavonel {

HostServices desktopHostServices();

}  // namespace tavonel
