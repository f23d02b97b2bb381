#pragma once
// The splash as the rest of the program reaches it: the window shown from early start-up until the
// main window is ready, and the native host with its dialogs.
//
// The one header of this service that other folders include; the others are its inside.
#include "app/services/splash/native_dialogs.h"
#include "app/services/splash/native_host.h"
#include "app/services/splash/splash_window.h"
