#pragma once
// The commands as the engine takes them: the protocol's records, its strict reader and the handle
// texts some commands carry (native/protocol), named inside the engine without their namespace.
#include "protocol/command_reader.h"
#include "protocol/commands.h"
#include "protocol/handle.h"

namespace engine {

using namespace protocol;

}  // namespace engine
