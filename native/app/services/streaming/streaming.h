#pragma once
// Streaming as the rest of the program reaches it: destination presets and their addresses, the
// connection test, upload advice and Go Live. The stream arguments, failure sentences, relays, the
// RTMP writer and the fan-out stay behind it.
//
// The one header of this service that other folders include; the others are its inside.
#include "app/services/streaming/addresses.h"
#include "app/services/streaming/bandwidth.h"
#include "app/services/streaming/connection_test.h"
#include "app/services/streaming/golive.h"
#include "app/services/streaming/presets.h"
