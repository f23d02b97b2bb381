#pragma once
// The mixer's actions in the action table (app/host/actions.h): a channel's mute, its audio-follows-
// video and its fader, and the master fader. A channel is named by its mixer channel id or its input's
// id; a fader's call value is its level 0..1.
#include "app/host/actions.h"

namespace tavonel::mixer {

void addActions(host::ActionTable& table);

}  // namespace tavonel::mixer
