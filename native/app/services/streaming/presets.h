#pragma once
// Streaming destinations: the platform presets and the destination record, as the face declares them,
// and what only the service reads of a record.
//
//   jsonNumOrString        a numeric member, also written as a text that begins with a number ("350ms")
#include <nlohmann/json_fwd.hpp>

#include "app/services/streaming/streaming.h"
#include "app/shell/helpers.h"

namespace tavonel::streaming {

double jsonNumOrString(const nlohmann::json& value, const char* member);

using tavonel::trimSpace;

}  // namespace tavonel::streaming
