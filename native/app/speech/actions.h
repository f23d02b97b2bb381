#pragma once
// The live captions' action in the action table (app/host/actions.h): captions on / off.
#include "app/host/actions.h"

namespace tavonel::speech {

void addActions(host::ActionTable& table);

}  // namespace tavonel::speech
