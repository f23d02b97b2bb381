#pragma once
// The highlights' action in the action table (app/host/actions.h): a mark at this moment of the
// recording.
#include "app/host/actions.h"

namespace tavonel::highlights {

void addActions(host::ActionTable& table);

}  // namespace tavonel::highlights
