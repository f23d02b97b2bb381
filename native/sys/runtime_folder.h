#pragma once
// The user's private runtime folder (0700: $XDG_RUNTIME_DIR/tavonel, else /tmp/tavonel-<uid>), where the
// main program and the card helper keep what only this user may reach: the single-instance lock and
// socket, the capture pipes, the relays' local sockets.
#include <filesystem>

#include "sys/result.h"

namespace sys {

// Created 0700 when missing, and closed up when it was left open; refused when another user owns it, or
// when the system's runtime folder it would sit in is open to others (then the one in /tmp is used).
Result<std::filesystem::path> runtimeFolder();

}  // namespace sys
