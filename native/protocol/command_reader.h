#pragma once
// The engine's strict reader of command lines: one JSON value per line into one `Command`.
//
// A line is an object whose "cmd" member names the command (it may stand anywhere among the
// members), or a sequence whose first element names it and whose further elements are the members
// in table order. The result is the command with every default filled in, or the reason the line
// cannot be read: the texts the main program shows after "bad command: ", exact and stable.
#include <optional>
#include <string>
#include <string_view>

#include "protocol/commands.h"

namespace protocol {

struct ReadResult {
  std::optional<Command> command;
  std::string reason;  // set when command is empty; the caller prefixes "bad command: "
};

// Reads one line (without its line end). Keeps no state between calls; never throws for bad input.
ReadResult read_command(std::string_view line);

}  // namespace protocol
