#pragma once
// The mixer's strips as the rest of the program reaches them: the console-style strip and its widgets,
// and the mixer views the main window shows, which the mixer feature fills.
//
// The one header of this service that other folders include; the others are its inside.
#include "app/services/mixer_strips/strip_widgets.h"
#include "app/services/mixer_strips/views.h"
