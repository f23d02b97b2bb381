#pragma once
// Go Live's actions in the action table (app/host/actions.h): on / off as the Go Live button, and start
// and stop for rules that say which they want.
#include "app/host/actions.h"

namespace tavonel::streaming {

void addActions(host::ActionTable& table);

}  // namespace tavonel::streaming
