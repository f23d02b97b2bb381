#pragma once
// The portrait output's action in the action table (app/host/actions.h): the punch-in, served by the
// portrait output's step as the Punch-in button is.
#include "app/host/actions.h"

namespace tavonel::portrait {

void addActions(host::ActionTable& table);

}  // namespace tavonel::portrait
