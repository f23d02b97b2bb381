#pragma once
// The players' actions in the action table (app/host/actions.h): play and pause an input (target: its
// id), a playlist through the playlist runner's commands, a media clip through the clip players.
#include "app/host/actions.h"

namespace tavonel::playout {

void addActions(host::ActionTable& table);

}  // namespace tavonel::playout
