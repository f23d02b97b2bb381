#pragma once
// What the frame does with the Zoom events it takes: a deletion's outcome goes to the log, a meeting
// page's report shows on the status line of the zoom input whose id named it.
#include <vector>

#include "app/zoom/zoom.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::zoom {

void showZoomEvents(AppState& app, const std::vector<ZoomEvent>& events);

}  // namespace tavonel::zoom
