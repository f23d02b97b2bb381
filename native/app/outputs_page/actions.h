#pragma once
// The data-driven graphics' actions in the action table (app/host/actions.h): the next and the
// previous row of the graphics on air, stepped by this feature's step.
#include "app/host/actions.h"

namespace tavonel::outputs_page {

void addActions(host::ActionTable& table);

}  // namespace tavonel::outputs_page
