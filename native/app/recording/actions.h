#pragma once
// The recordings' actions in the action table (app/host/actions.h): Record on / off as the Record
// button (with its graphics question), start and stop for rules that say which they want (no
// question: nobody is at the desk to answer), the Program screenshot and the instant replay's marks.
#include "app/host/actions.h"

namespace tavonel::recording {

void addActions(host::ActionTable& table);

}  // namespace tavonel::recording
