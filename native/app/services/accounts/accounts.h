#pragma once
// Platform accounts as the rest of the program reaches them: the connections to the maker's web
// service and their tokens, the hosted Live TV channel, the platforms that give a destination its
// stream address at Go Live, and the frame's service tasks.
//
// The one header of this service that other folders include; the others are its inside.
#include "app/services/accounts/connections.h"
#include "app/services/accounts/live_tv.h"
#include "app/services/accounts/platforms.h"
#include "app/services/accounts/runtime.h"
