#pragma once
// Highlights as the rest of the program reaches them: the store of marks, marking in the frame, clip
// export and the export runner.
//
// The one header of this service that other folders include; the others are its inside.
#include "app/services/highlights/clip_runner.h"
#include "app/services/highlights/export.h"
#include "app/services/highlights/marking.h"
#include "app/services/highlights/store.h"
